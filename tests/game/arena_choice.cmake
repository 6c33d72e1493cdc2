# The arena choice on synthetic map windows and entry lists of the window fixture, with the real
# callers: the main menu's dispatcher, the vehicle screen's window and presses through the window
# engine.
velk_test(frontend_arena SOURCES frontend/arena_test.cpp DEPS frontend_test_fixture SANITIZE)
