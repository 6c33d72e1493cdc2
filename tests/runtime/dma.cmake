velk_test(runtime_dma SOURCES dma_test.cpp DEPS test_support runtime)
velk_test(runtime_saves SOURCES saves_test.cpp DEPS test_support runtime)
velk_test(runtime_pak SOURCES pak_test.cpp DEPS test_support runtime)
