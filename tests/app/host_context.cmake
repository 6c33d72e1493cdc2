# The application renderer context: the settings onto the renderer's configuration (no device);
# the Context on lavapipe (validation on) with a real SDL Vulkan window, run on a private Xvfb when
# no display is set.
velk_test(host_context_settings SANITIZE SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_settings_test.cpp
  DEPS app_renderer_settings)
velk_window_test(host_context_window
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_context_test.cpp ${CMAKE_CURRENT_LIST_DIR}/null_runtime.cpp
  DEPS app_host_context vexel_application runtime test_support platform
  PROGRAM app_null_runtime)
# The Context under the runtime: a synthetic game's boot whose Gfx Thread creates, drives and ends it.
velk_window_test(host_context_boot
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_context_boot_test.cpp ${CMAKE_CURRENT_LIST_DIR}/null_runtime.cpp
  DEPS app_host_context vexel_application runtime test_support platform
  PROGRAM app_null_runtime)
