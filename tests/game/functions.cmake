velk_test(game_functions SOURCES functions_test.cpp DEPS game test_support)
