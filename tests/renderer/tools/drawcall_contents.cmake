# A draw call's contents in the debugger and the texture replacement panel, in headless ImGui
# frames with a fake texture cache and a file dialog back end of the test's own.
velk_test(tools_drawcall_contents SANITIZE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/drawcall_contents_test.cpp
  DEPS vexel_debugger imgui_test_frames raster_shaders)
