# The renderer application: its set-up rules and data folder (no device); then set-up, teardown and
# the operations on lavapipe (validation on) with a real SDL Vulkan window, run on a private Xvfb
# when no display is set.
velk_test(renderer_app_rules SANITIZE SOURCES ${CMAKE_CURRENT_LIST_DIR}/application_rules_test.cpp
  DEPS vexel_application test_support)
find_package(SDL2 REQUIRED CONFIG)
set(_velk_window_d3d12)
if(TARGET rhi_d3d12)
  set(_velk_window_d3d12 DEFINES VELK_HAS_D3D12)
endif()
velk_window_test(renderer_app_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/application_window_test.cpp
  DEPS vexel_application test_support platform ${_velk_window_d3d12})
