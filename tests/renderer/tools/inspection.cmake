# The debugger's texts and picking: name tables, combiner formulas, viewport rectangles, the calls
# under a point and the pick popup in headless ImGui frames.
velk_test(tools_inspection SANITIZE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/inspection_test.cpp
  DEPS vexel_debugger imgui_test_frames)
