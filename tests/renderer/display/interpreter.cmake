velk_test(display_fixedrect SOURCES fixed_rect_test.cpp DEPS vexel_display)
velk_test(display_microcode SOURCES microcode_test.cpp DEPS vexel_display test_support xxhash)
velk_test(display_walker SOURCES walker_test.cpp DEPS vexel_display test_support xxhash)
