# Lockstep play in the test process: two sessions over the test relay, each with its own console
# memory, or one against a peer the test plays by hand; and between two re-runs of the test
# program through the synchronized cold boot into a Context without renderer.
find_package(SDL2 REQUIRED CONFIG)
velk_library(online_lockstep_test_support
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/lockstep_fixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lockstep_processes.cpp
  PUBLIC_DEPS online_lockstep online_authority_test_support app_entry SDL2::SDL2)
# The recording runtime and the cartridge digest go into the test program beside the tests (as
# the other tests of the folder that start the program's entry have them).
set(_velk_lockstep_runtime ${VELK_ROOT}/tests/app/fake_runtime.cpp ${VELK_ROOT}/app/rom_digest.cpp)

velk_test(online_lockstep_input
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lockstep_input_test.cpp ${_velk_lockstep_runtime}
  DEPS online_lockstep_test_support
  TIMEOUT 240
  SANITIZE)

velk_test(online_lockstep_barrier
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lockstep_barrier_test.cpp ${_velk_lockstep_runtime}
  DEPS online_lockstep_test_support
  TIMEOUT 240
  SANITIZE)
