# The debugger in headless ImGui frames over Workloads the tests build: its region (tints, views,
# statistics, warnings, free camera, F4) and the record the State copies into each Workload.
find_package(SDL2 REQUIRED CONFIG)
velk_test(tools_debugger SANITIZE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/debugger_test.cpp
  DEPS vexel_debugger vexel_flush imgui_test_frames SDL2::SDL2)
