velk_test(runtime_scheduler SOURCES scheduler_test.cpp run_state_test.cpp DEPS test_support runtime)
velk_test(runtime_messages SOURCES messages_test.cpp DEPS test_support runtime)
velk_test(runtime_timers SOURCES timers_test.cpp DEPS test_support runtime)
