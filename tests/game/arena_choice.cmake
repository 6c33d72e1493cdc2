# The arena choice on synthetic map windows and entry lists of the window fixture, with the real
# callers: the main menu's dispatcher, the vehicle screen's window and presses through the window
# engine.
velk_test(frontend_arena SOURCES frontend/arena_test.cpp DEPS frontend_test_fixture SANITIZE)
# The front end from the title screen to a match start on the real boot: the game on the runtime
# over a synthetic cartridge, driven by a scripted controller with a Controller Pak, with stand-ins
# for the screens that are not built yet.
velk_test(frontend_boot SOURCES frontend/boot_test.cpp DEPS frontend_test_fixture SANITIZE)
