velk_test(runtime_float_convert SOURCES float_convert_test.cpp DEPS runtime)
