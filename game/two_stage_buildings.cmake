# Two-stage buildings (kind 12) and the marker items of level-item type 31.
target_sources(game_system PRIVATE weapons/two_stage_buildings.cpp)
