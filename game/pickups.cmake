# The unit-type chooser of a player (kind 6), map items (kind 10) and random items (kind 8).
target_sources(game_system PRIVATE weapons/unit_chooser.cpp weapons/map_items.cpp weapons/random_items.cpp)
