# Trail sparks: process kind 43 and effect kind 12.
target_sources(game_system PRIVATE weapons/trail_sparks.cpp)
