# Flying shells and instant shots with their fragments and tracers, on the real process pool,
# generator, math library and effect spawner, with a scripted grid cast.
velk_test(world_shell37 SOURCES weapons/shell37_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(world_instant_shots SOURCES weapons/instant_shots_test.cpp DEPS game_test_support EXACT SANITIZE)
