# The players and teams of every game mode, and unit loss, the camera follower, respawn and unit
# choice, with fixture players, units and a level with the real collision grid (also under the
# real process updates, rule check, round settlement and game-mode set-up).
velk_test(game_unit_loss SOURCES units/unit_loss_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(game_player_setup SOURCES units/player_setup_test.cpp DEPS game_test_support EXACT SANITIZE)
