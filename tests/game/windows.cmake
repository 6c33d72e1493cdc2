# The window engine of the front end: window stack, element scripts, window input and focus, with
# the window fixture that places windows, element scripts and a scripted pad for the screens' tests.
add_library(frontend_test_fixture STATIC frontend/window_fixture.cpp)
target_link_libraries(frontend_test_fixture PUBLIC game_test_support)
velk_test(frontend_windows SOURCES frontend/windows_test.cpp DEPS frontend_test_fixture SANITIZE)
