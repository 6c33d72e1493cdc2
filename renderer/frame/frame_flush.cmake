# The display-list State's GPU side and its frame flush: render parameters, uploads, the replay
# of the frame's TMEM loads, rendering the frame into RDRAM, materials and the hand-off; and the
# screen update, which publishes what a VI update shows on the present queue.
velk_library(vexel_flush
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/frame_flush.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_to_ram.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screen_update.cpp
    ${CMAKE_CURRENT_LIST_DIR}/state_setup.cpp
  PUBLIC_DEPS framebuffer_renderer raster_shaders vexel_display vexel_vi vexel_workload vexel_present vexel_editor
    vexel_texture_manager vexel_debugger)

# The game editor: the inspector frame the flush draws in developer mode or while the host's
# interface is active, and its rules (no ImGui in those).
velk_library(vexel_editor_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_editor_rules.cpp PUBLIC_DEPS rhi)
velk_library(vexel_editor SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_editor.cpp
  PUBLIC_DEPS vexel_editor_rules vexel_present vexel_workload raster_shaders)
