velk_test(display_rsp SANITIZE SOURCES rsp_test.cpp DEPS vexel_display xxhash)
