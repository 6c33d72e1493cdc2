# Ribbon display lists and the rippled copies of effect models (world-object kinds).
target_sources(game_system PRIVATE objects/ribbons.cpp)
