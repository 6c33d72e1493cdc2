# The frame record, the display-list State's recording of draw calls, projections and framebuffer
# pairs, and the seams to the framebuffer manager and the developer tools.
target_sources(vexel_display PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/draw_call.cpp
  ${CMAKE_CURRENT_LIST_DIR}/draw_call_recording.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_dialog_linux.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framebuffer_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workload_helpers.cpp)
target_link_libraries(vexel_display PUBLIC renderer_config)
