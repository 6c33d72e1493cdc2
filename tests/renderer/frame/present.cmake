# The present side on lavapipe: the screen update publishing into the present ring (no window);
# and the present queue drawing into a real SDL window, read back through the present hook. The
# window test needs a display: without one it runs under xvfb-run -a, and fails when no window can
# be made.
velk_test(display_screen_update SOURCES ${CMAKE_CURRENT_LIST_DIR}/screen_update_test.cpp
  DEPS vexel_flush renderer_rig renderer_test_support rhi_vulkan TIMEOUT 120)

find_package(SDL2 REQUIRED CONFIG)
add_executable(present_window ${CMAKE_CURRENT_LIST_DIR}/present_window_test.cpp)
target_link_libraries(present_window PRIVATE vexel_flush renderer_rig renderer_test_support rhi_vulkan SDL2::SDL2
  GTest::gtest GTest::gtest_main GTest::gmock)
velk_test_compile_options(present_window)
target_precompile_headers(present_window REUSE_FROM velk_test_pch)
add_test(NAME present_window
  COMMAND sh -c "if [ -z \"$DISPLAY\" ] && command -v xvfb-run >/dev/null 2>&1; then exec xvfb-run -a \"$0\"; else exec \"$0\"; fi"
          $<TARGET_FILE:present_window>)
set_tests_properties(present_window PROPERTIES TIMEOUT 300)
