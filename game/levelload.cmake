# Loading a level: the model and level package loaders and the level set-up with its passes over
# the unit types' models.
target_sources(game_system PRIVATE scene/level_load.cpp scene/level_setup.cpp)
