# The draw of process kind 4: the unit with its parts, shadow, sequences, trail and fade.
target_sources(game_system PRIVATE units/unit_draw.cpp)
