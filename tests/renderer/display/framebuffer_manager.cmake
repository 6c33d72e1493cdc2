# The framebuffer manager's CPU side, alone and under the display-list interpreter.
velk_test(framebuffer_manager SANITIZE SOURCES ${CMAKE_CURRENT_LIST_DIR}/framebuffer_manager_test.cpp
  DEPS vexel_display xxhash)
