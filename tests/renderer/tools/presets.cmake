# The presets and the draw-call preset library: their JSON form, the key and its hash, matching,
# the editor in a headless ImGui frame, and material and light presets through the real flush on
# lavapipe with the renderer rig (the queue's frame maps included).
find_package(nlohmann_json 3 REQUIRED)
velk_test(tools_presets SANITIZE
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/presets_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/presets_gpu_test.cpp
  DEPS vexel_display vexel_flush renderer_rig renderer_test_support rhi_vulkan imgui_test_frames
    nlohmann_json::nlohmann_json xxhash
  TIMEOUT 600)
# The gizmo context's frame cycle, layers and ordering.
velk_test(tools_gizmo SANITIZE SOURCES ${CMAKE_CURRENT_LIST_DIR}/gizmo_test.cpp DEPS vexel_gizmo)

# The flush's preset lookup of a resolved key against XXH3-64 of its bytes (not a test: run it by
# hand).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_preset_lookup ${CMAKE_CURRENT_LIST_DIR}/preset_lookup_bench.cpp)
  target_link_libraries(bench_preset_lookup PRIVATE vexel_display xxhash benchmark::benchmark)
endif()
