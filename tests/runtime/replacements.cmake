velk_test(runtime_replacements SOURCES replacements_test.cpp DEPS test_support runtime)
