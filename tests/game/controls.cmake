# The control set-up panels, the player bindings and the Controller Pak save block, on synthetic
# panels, presets and tables of the window fixture.
velk_test(frontend_controls SOURCES frontend/controls_test.cpp DEPS frontend_test_fixture SANITIZE)
