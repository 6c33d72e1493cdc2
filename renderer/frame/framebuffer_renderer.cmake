# The framebuffer renderer: the draw records of each framebuffer pair (pipeline choice, scaled
# viewports and scissors, clears, vertex depth-test passes), the texture indices of the frame's
# tiles, the draw-data upload, the GPU vertex passes and the recording into the render targets.
velk_library(framebuffer_renderer
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/framebuffer_draw_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/framebuffer_renderer.cpp
  PUBLIC_DEPS frame_blocks raster_shaders vexel_shaders vexel_display)
