# Without a macOS SDK the backend cannot be built. Instead every source file
# is parsed and type-checked by clang against the declaration-only headers in
# sdk-declarations/, one CTest test per file.
include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)

find_program(ORVANE_CLANGXX NAMES clang++ clang++-14 DOC "clang++ for the macOS syntax check")
if(NOT ORVANE_CLANGXX)
  message(STATUS "clang++ not found: the macOS backend's syntax check is left out")
  return()
endif()

set(ORVANE_MACOS_CHECK_FLAGS
  -std=c++20 -x objective-c++ -fobjc-arc -fblocks -fobjc-runtime=macosx-12.0 -fsyntax-only
  -Wall -Wextra -Wpedantic
  -I${CMAKE_CURRENT_LIST_DIR}/sdk-declarations -I${PROJECT_SOURCE_DIR})
if(ORVANE_WARNINGS_AS_ERRORS)
  list(APPEND ORVANE_MACOS_CHECK_FLAGS -Werror)
endif()

foreach(source IN LISTS ORVANE_MACOS_SOURCES)
  get_filename_component(name ${source} NAME_WE)
  add_test(NAME MacosSyntax.${name} COMMAND ${ORVANE_CLANGXX} ${ORVANE_MACOS_CHECK_FLAGS} ${source})
  set_tests_properties(MacosSyntax.${name} PROPERTIES LABELS macos)
endforeach()
