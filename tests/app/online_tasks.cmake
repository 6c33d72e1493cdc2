# The Context's online tasks and the synchronized restart: a Context without renderer against the
# online tests' loopback HTTP server and test relay, with the recording runtime; the restart
# starts a stub program that writes what it was given.
add_executable(online_restart_stub ${CMAKE_CURRENT_LIST_DIR}/restart_stub.cpp)
velk_test(online_tasks_restart
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/online_tasks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_runtime.cpp
    ${VELK_ROOT}/app/rom_digest.cpp
  DEPS app_entry app_host_context online_test_http_server online_test_relay test_support
  TIMEOUT 120
  SANITIZE
  DEFINES VELK_RESTART_STUB="$<TARGET_FILE:online_restart_stub>"
  DEPENDS online_restart_stub)
