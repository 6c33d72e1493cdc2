# Unit generators through the real pool, relinking and update and draw passes.
velk_test(world_generators SOURCES weapons/unit_generators_test.cpp DEPS game_test_support EXACT SANITIZE)
