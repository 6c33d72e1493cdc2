# Destructible buildings (kind 21): spawn, fall and sinking, draw per state, messages.
target_sources(game_system PRIVATE objects/destructible_buildings.cpp)
