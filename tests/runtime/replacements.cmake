velk_test(runtime_replacements SOURCES replacements_test.cpp DEPS test_support runtime)
velk_test(runtime_boot SOURCES boot_test.cpp DEPS test_support runtime mods xxhash)
