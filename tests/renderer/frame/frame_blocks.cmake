# The frame pipeline's building blocks; the GPU tests run on lavapipe with the validation layer on.
velk_test(platform_clock SOURCES ${CMAKE_CURRENT_LIST_DIR}/precise_clock_test.cpp DEPS frame_blocks)
velk_test(gpu_uploader SOURCES ${CMAKE_CURRENT_LIST_DIR}/buffer_uploader_test.cpp DEPS frame_blocks rhi_vulkan)
velk_test(gpu_texture_pool SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_pool_test.cpp DEPS frame_blocks rhi_vulkan)
velk_test(gpu_render_targets SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_target_test.cpp DEPS frame_blocks rhi_vulkan)
# The copy passes with the built-in pipelines of the shader library.
velk_test(gpu_render_target_passes SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_target_passes_test.cpp
  DEPS frame_blocks vexel_shaders rhi_vulkan)
