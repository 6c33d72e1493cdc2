# Counted objects (kind 7) and their markers (kind 20): spawners, slots, chains, set-up counts, the
# kind-7 handlers, carrying and delivery; and the goal zones (kind 19) that take them in.
target_sources(game_system PRIVATE weapons/counted_objects.cpp weapons/counted_handlers.cpp objects/goal_zones.cpp)
