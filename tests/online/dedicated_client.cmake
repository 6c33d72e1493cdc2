# The dedicated client: against an authority the test plays with raw frames over the test relay,
# and as a child process that follows the tick-loop tests' authority child through a kill.
velk_test(dedicated_client
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dedicated_client_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/client_processes_test.cpp
    ${VELK_ROOT}/tests/app/fake_runtime.cpp
    ${VELK_ROOT}/app/rom_digest.cpp
  DEPS online_authority_test_support online_dedicated_client app_entry
  TIMEOUT 300
  SANITIZE
  # The authority child is a test of this folder's program.
  DEFINES VELK_AUTHORITY_PROGRAM="$<TARGET_FILE:tests_online>")
