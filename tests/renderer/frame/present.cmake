# The game editor's rules (CPU); the present side on lavapipe: the screen update publishing into
# the present ring (no window); and, in a real SDL window read back through the present hook, the
# present queue, the inspector host and the game editor. A window test needs a display: without one it runs on
# a private Xvfb (tests/support/with_display.sh), and fails when no window can be made.
velk_test(editor_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_rules_test.cpp DEPS vexel_editor_rules)
velk_test(display_screen_update SOURCES ${CMAKE_CURRENT_LIST_DIR}/screen_update_test.cpp
  DEPS vexel_flush renderer_rig renderer_test_support rhi_vulkan TIMEOUT 120)

find_package(SDL2 REQUIRED CONFIG)
function(velk_window_test name)
  cmake_parse_arguments(ARG "" "PROGRAM" "SOURCES;DEPS;DEFINES;DEPENDS" ${ARGN})
  if(ARG_PROGRAM)
    set(ARG_PROGRAM PROGRAM ${ARG_PROGRAM})
  endif()
  velk_test(${name} SOURCES ${ARG_SOURCES} ${ARG_PROGRAM}
    DEPS vexel_flush renderer_rig renderer_test_support rhi_vulkan SDL2::SDL2 ${ARG_DEPS}
    DEFINES ${ARG_DEFINES} DEPENDS ${ARG_DEPENDS}
    WRAPPER sh ${VELK_ROOT}/tests/support/with_display.sh)
endfunction()

velk_window_test(present_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/present_window_test.cpp)
velk_window_test(inspector_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/inspector_window_test.cpp
  DEPS test_support vexel_gizmo platform)
velk_window_test(editor_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/editor_window_test.cpp)
# Which image the present side is offered: present early at the flush, the workload thread's
# pair walk, and pending operations of a frame without pairs (lavapipe, no window).
velk_test(workload_present_choice SOURCES ${CMAKE_CURRENT_LIST_DIR}/workload_present_choice_test.cpp
  DEPS vexel_flush renderer_rig renderer_test_support rhi_vulkan TIMEOUT 120)
