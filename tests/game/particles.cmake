# Particles and bursts on the real process pool, generator, math library and spawner, with
# recorders for the view mask and the model queues.
velk_test(world_particles SOURCES weapons/particles_test.cpp DEPS game_test_support EXACT SANITIZE)
