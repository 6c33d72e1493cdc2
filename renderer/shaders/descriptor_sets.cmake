# Descriptor-set layouts of the built-in and raster shaders and the pipeline-layout builder.
velk_library(descriptor_sets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/descriptor_sets.cpp
  PUBLIC_DEPS rhi)
