# The gameplay state: capture, apply and the region digests against a reference.
velk_test(online_gameplay_state
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameplay_state_test.cpp
  DEPS online_gameplay
  SANITIZE)

# Speed of the per-frame region digests and of the state digest (not a test):
# build-*/tests/online/bench_gameplay_state.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_gameplay_state ${CMAKE_CURRENT_LIST_DIR}/gameplay_state_bench.cpp)
  target_link_libraries(bench_gameplay_state PRIVATE online_gameplay xxhash benchmark::benchmark)
endif()
