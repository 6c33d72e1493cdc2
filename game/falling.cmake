# Falling objects (kind 48) and toppling parts (kind 49): spawns, updates, messages and draws.
target_sources(game_system PRIVATE objects/falling.cpp)
