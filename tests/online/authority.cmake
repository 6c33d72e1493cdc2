# The dedicated authority: its start and seat service in the test process and through the
# program's start-up; its tick loop over a fake match, its recovery, and a killed authority that
# resumes between processes. The fake match and the seat clients are shared with the dedicated
# client's tests.
velk_library(online_authority_test_support
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/authority_fixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_match.cpp
  PUBLIC_DEPS online_authority online_test_relay test_support)

velk_test(dedicated_authority_seats
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dedicated_authority_seats_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dedicated_startup_test.cpp
    ${VELK_ROOT}/tests/app/fake_runtime.cpp
    ${VELK_ROOT}/app/rom_digest.cpp
  DEPS online_authority_test_support app_entry
  TIMEOUT 180
  SANITIZE
  DEFINES VELK_TEST_HOST="$<TARGET_FILE:velkor_test_host>"
  DEPENDS velkor_test_host)

velk_test(dedicated_authority_ticks
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dedicated_authority_ticks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/authority_processes_test.cpp
  DEPS online_authority_test_support
  TIMEOUT 300
  SANITIZE)

# Speed of the authority's work per tick and of the state digest (not a test):
# build-*/tests/online/bench_authority_tick.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_authority_tick ${CMAKE_CURRENT_LIST_DIR}/authority_tick_bench.cpp)
  target_link_libraries(bench_authority_tick PRIVATE online_authority_store online_gameplay xxhash benchmark::benchmark)
endif()
