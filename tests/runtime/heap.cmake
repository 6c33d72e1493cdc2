velk_test(runtime_heap SOURCES heap_test.cpp DEPS test_support runtime)
