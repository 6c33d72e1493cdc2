# The shader library's set-up on lavapipe with the validation layer on.
velk_test(gpu_shader_library SOURCES ${CMAKE_CURRENT_LIST_DIR}/shader_library_test.cpp DEPS vexel_shaders rhi_vulkan)
