# The title screen set, the main menu with its choice dispatcher and match options, and the option
# screen, on synthetic windows of the window fixture, with the real callers in the front end's
# frame step and the game-mode set-up.
velk_test(frontend_menus SOURCES frontend/menus_test.cpp DEPS frontend_test_fixture SANITIZE)
