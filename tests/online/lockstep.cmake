# Lockstep play in the test process: two sessions over the test relay, each with its own console
# memory, or one against a peer the test plays by hand; and between two re-runs of the test
# program through the synchronized cold boot into a Context without renderer.
find_package(SDL2 REQUIRED CONFIG)
velk_library(online_lockstep_test_support
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/lockstep_fixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lockstep_processes.cpp
    ${CMAKE_SOURCE_DIR}/tests/app/fake_runtime.cpp
    ${CMAKE_SOURCE_DIR}/app/rom_digest.cpp
  PUBLIC_DEPS online_lockstep online_authority_test_support app_entry SDL2::SDL2)

velk_test(online_lockstep_input
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lockstep_input_test.cpp
  DEPS online_lockstep_test_support
  TIMEOUT 240
  SANITIZE)

velk_test(online_lockstep_barrier
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lockstep_barrier_test.cpp
  DEPS online_lockstep_test_support
  TIMEOUT 240
  SANITIZE)
