# The backend's sources, for the build on a Mac and for the syntax check
# elsewhere.
set(ORVANE_MACOS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/application_shell.mm
  ${CMAKE_CURRENT_LIST_DIR}/location_services.mm
  ${CMAKE_CURRENT_LIST_DIR}/main.mm
  ${CMAKE_CURRENT_LIST_DIR}/notification_center.mm
  ${CMAKE_CURRENT_LIST_DIR}/standard_error.mm
)

# macOS is POSIX: the pieces of platform/posix the layer stands on (the
# diagnostic rule, the standard descriptors, the report's writer and the wall
# clock), the same ones the other layers use.
set(ORVANE_MACOS_POSIX_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../posix/present_moment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../posix/standard_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../posix/standard_streams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../posix/write_standard_output.cpp
)
