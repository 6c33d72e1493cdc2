# Framebuffer pixel storage and the framebuffer manager's operations with the built-in programs.
velk_test(gpu_framebuffer_storage SOURCES ${CMAKE_CURRENT_LIST_DIR}/framebuffer_storage_test.cpp
  DEPS frame_blocks vexel_shaders rhi_vulkan renderer_test_support)
