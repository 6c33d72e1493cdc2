# The collision grid's shape tests, its overlap and point queries and its segment cast.
target_sources(game_system PRIVATE collision/shapes.cpp collision/queries.cpp collision/cast.cpp)
