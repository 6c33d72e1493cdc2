velk_test(display_recording SANITIZE SOURCES recording_test.cpp DEPS vexel_display xxhash)
