velk_test(display_rdp SANITIZE SOURCES rdp_test.cpp DEPS vexel_display test_support xxhash)
