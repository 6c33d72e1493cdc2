# The public dedicated authority against the loopback lobby service and the test relay, in the
# test process and through the program's start-up.
velk_test(dedicated_authority_public
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dedicated_authority_public_test.cpp
    ${VELK_ROOT}/tests/app/fake_runtime.cpp
    ${VELK_ROOT}/app/rom_digest.cpp
  DEPS online_authority_test_support online_test_http_server app_entry
  TIMEOUT 180
  SANITIZE
  DEFINES VELK_TEST_HOST="$<TARGET_FILE:velkor_test_host>"
  DEPENDS velkor_test_host)
