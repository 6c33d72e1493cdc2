# Scene lights, the level environment with its zone tests, level items and level lighting, and the
# collision grid's pool, cells, buckets and registration.
target_sources(game_system PRIVATE scene/lights.cpp scene/level_env.cpp collision/grid.cpp)
