velk_test(runtime_scheduler SOURCES scheduler_test.cpp DEPS test_support runtime)
