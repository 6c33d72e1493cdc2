# The settings overlay and its lobby panel on an ImGui context without a render back end, over a
# Context without a renderer; and the overlay in the running program on lavapipe, on a private Xvfb
# when no display is set.
velk_library(imgui_test_frames SOURCES ${CMAKE_CURRENT_LIST_DIR}/imgui_frames.cpp
  PUBLIC_DEPS vexel_imgui SDL2::SDL2)
velk_test(host_overlay SANITIZE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_overlay_test.cpp ${CMAKE_CURRENT_LIST_DIR}/null_runtime.cpp
  DEPS app_host_context vexel_application imgui_test_frames test_support
  PROGRAM app_null_runtime)
velk_window_test(host_overlay_window
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/overlay_window_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_runtime.cpp
    ${VELK_ROOT}/app/rom_digest.cpp
  DEPS app_entry app_host_context vexel_application test_support platform
  DEFINES VELK_ROM_SHA256="${VELK_TEST_ROM_SHA256}")
velk_test(host_lobby_panel SANITIZE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lobby_panel_test.cpp ${CMAKE_CURRENT_LIST_DIR}/null_runtime.cpp
  DEPS app_host_context vexel_application imgui_test_frames online_test_relay online_net
    test_support
  PROGRAM app_null_runtime)
