# The host's lobby calls against the online tests' loopback HTTP server: the live services record
# in the test process, and the dedicated join of velkor_test_host through start-up.
velk_test(online_lobby_client_startup
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/lobby_startup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_runtime.cpp
    ${VELK_ROOT}/app/rom_digest.cpp
  DEPS app_entry online_lobby test_support online_test_http_server
  TIMEOUT 120
  SANITIZE
  DEFINES VELK_ROM_SHA256="${VELK_TEST_ROM_SHA256}"
  VELK_TEST_HOST="$<TARGET_FILE:velkor_test_host>"
  DEPENDS velkor_test_host)
