# The audio heap on its own and under the sound start-up, and the standard audio library's list
# links, byte copy, low-pass set-up, delay modulation and effect construction and parameters.
velk_test(audio_heap_records SOURCES audio/heap_records_test.cpp DEPS game_test_support EXACT SANITIZE)
