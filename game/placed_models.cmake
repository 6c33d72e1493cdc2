# Flickering objects (kind 30) and placed models (kind 31).
target_sources(game_system PRIVATE objects/placed_models.cpp)
