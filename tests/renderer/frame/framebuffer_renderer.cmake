# The framebuffer renderer: its CPU rules, and whole frames recorded by the display-list State
# drawn into render targets on lavapipe.
velk_test(fbrenderer_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/fbrenderer_rules_test.cpp DEPS framebuffer_renderer
  SANITIZE)
velk_test(gpu_fbrenderer SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_fbrenderer_test.cpp
  DEPS framebuffer_renderer vexel_flush vexel_display renderer_rig rhi_vulkan TIMEOUT 600)
