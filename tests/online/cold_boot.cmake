# The pre-boot relay and the synchronized cold boot: in-process against a peer the test plays,
# and between two re-runs of the test program through the host's per-iteration callback.
find_package(SDL2 REQUIRED CONFIG)
velk_test(online_cold_boot
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cold_boot_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cold_boot_processes_test.cpp
    ${VELK_ROOT}/tests/app/fake_runtime.cpp
    ${VELK_ROOT}/app/rom_digest.cpp
  DEPS online_boot_relay online_lockstep online_test_relay app_entry test_support SDL2::SDL2
  TIMEOUT 120
  SANITIZE)
