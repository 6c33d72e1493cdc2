velk_test(display_tables SANITIZE SOURCES tables_test.cpp DEPS vexel_display xxhash)
velk_test(display_extended SANITIZE SOURCES extended_test.cpp DEPS vexel_display xxhash)
