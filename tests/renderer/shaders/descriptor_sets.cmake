# Descriptor-set layouts and pipeline layouts; creation on lavapipe with the validation layer on.
velk_test(gpu_descriptor_sets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/descriptor_sets_test.cpp
  DEPS descriptor_sets rhi_vulkan)
