# Unit generators (kind 13): spawn, update with the shared budgets, set-up relinking, stop, pad draw.
target_sources(game_system PRIVATE weapons/unit_generators.cpp)
