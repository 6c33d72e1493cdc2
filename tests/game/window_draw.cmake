# Window drawing and the front end's and the HUD's frame steps with the window clock, on the window
# fixture, with the real callers in the game's frame step and mode set-up.
velk_test(frontend_draw SOURCES frontend/draw_test.cpp DEPS frontend_test_fixture SANITIZE)
