# Subdivided curves (kind 18): point rules, subdivision passes, spawn, update and draw.
target_sources(game_system PRIVATE weapons/curves.cpp)
