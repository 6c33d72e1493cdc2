# The in-game HUD on synthetic game data of the window fixture: radar, view markers, HUD words and
# windows, the energy bar, messages and the objective panel, with their real callers.
velk_test(frontend_hud SOURCES frontend/hud_test.cpp DEPS frontend_test_fixture SANITIZE)
# The unit choice windows, the pause screen with its item handlers and the briefing windows.
velk_test(frontend_pause SOURCES frontend/pause_test.cpp DEPS frontend_test_fixture SANITIZE)
