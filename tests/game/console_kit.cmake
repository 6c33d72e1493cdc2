# The console kit: formatted output with the library routines behind it, and the math routines.
velk_test(console_kit_format SOURCES audio/kit_format_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(console_kit_math SOURCES audio/kit_math_test.cpp DEPS game_test_support EXACT SANITIZE)
