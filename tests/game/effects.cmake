# The effect spawner with the debris pieces it bursts, and the sequences, emitters and keyframed
# sprites, on the real process pool, generator and math library.
velk_test(world_effect_spawner SOURCES weapons/effect_spawner_test.cpp objects/debris_test.cpp
          DEPS game_test_support EXACT SANITIZE)
velk_test(world_effect_sequences SOURCES weapons/effect_sequences_test.cpp weapons/keyframed_effects_test.cpp
          DEPS game_test_support EXACT SANITIZE)
