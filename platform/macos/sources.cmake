# The backend's sources, for the build on a Mac and for the syntax check
# elsewhere.
set(ORVANE_MACOS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/application_shell.mm
  ${CMAKE_CURRENT_LIST_DIR}/location_services.mm
  ${CMAKE_CURRENT_LIST_DIR}/main.mm
  ${CMAKE_CURRENT_LIST_DIR}/notification_center.mm
  ${CMAKE_CURRENT_LIST_DIR}/standard_error.mm
)
