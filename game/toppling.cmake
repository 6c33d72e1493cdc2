# Toppling level objects (kind 15): spawn from level-item type 4, topple, fall, messages and draw.
target_sources(game_system PRIVATE weapons/toppling.cpp)
