# The team set-up and the vehicle choice on synthetic team and vehicle windows of the window
# fixture, with the real callers: the main menu's dispatcher through the front end's frame step,
# the team panels' confirmation and the vehicle screen's panels.
velk_test(frontend_teams SOURCES frontend/teams_test.cpp DEPS frontend_test_fixture SANITIZE)
