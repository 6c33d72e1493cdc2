velk_test(runtime_services SOURCES services_test.cpp DEPS test_support runtime)
velk_test(runtime_vi SOURCES vi_test.cpp DEPS test_support runtime)
velk_test(runtime_input_audio SOURCES input_audio_test.cpp DEPS test_support runtime)
