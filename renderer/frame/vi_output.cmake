# The video interface: the register snapshot with its derived values and history (plain
# arithmetic, read by the display-list state too), and the output draw into the window.
velk_library(vexel_vi EXACT SOURCES ${CMAKE_CURRENT_LIST_DIR}/vi_registers.cpp)
velk_library(vexel_vi_output EXACT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vi_renderer.cpp
  PUBLIC_DEPS vexel_vi rhi descriptor_sets vexel_shaders)
