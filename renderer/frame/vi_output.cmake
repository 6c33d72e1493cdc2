# The video interface's output draw into the window (over the register snapshot of
# renderer/display).
velk_library(vexel_vi_output EXACT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vi_renderer.cpp
  PUBLIC_DEPS vexel_vi rhi descriptor_sets vexel_shaders)
