# The views with their wedge tests and masks (also under the real drawGameFrame), the occlusion
# buffers (also with views rebuilt by the real updateViewCameras), and the per-view model queues on
# the real draw queues and FramePool (also flushed by the real drawGameFrame).
velk_test(game_views SOURCES scene/views_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(game_occlusion SOURCES scene/occlusion_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(game_model_queues SOURCES scene/model_queues_test.cpp DEPS game_test_support EXACT SANITIZE)
# Benchmark of the view culling and the per-view queueing (not a test):
# build-*/tests/game/bench_view_culling.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_view_culling scene/view_culling_bench.cpp)
  target_link_libraries(bench_view_culling PRIVATE game_test_support benchmark::benchmark)
endif()
