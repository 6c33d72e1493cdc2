# The effect spawner and its definitions, effect sequences and emitters, keyframed sprite effects,
# and the debris pieces of effect kind 9.
target_sources(game_system PRIVATE weapons/effect_spawner.cpp weapons/effect_sequences.cpp
                                   weapons/keyframed_effects.cpp objects/debris.cpp)
