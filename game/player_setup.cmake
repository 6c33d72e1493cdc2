# The players and teams of every game mode, and what happens when a player loses a unit: the
# camera follower, the home target with the unit-choice layout, the unit choice and respawn, the
# standing, limits and walks over a player's units, and the weapon order list.
target_sources(game_system PRIVATE units/player_setup.cpp units/unit_loss.cpp)
