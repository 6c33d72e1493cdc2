# Timed model effects, light and flash effects on the real spawner, process passes, math library,
# area messages and view overlays, with recorders for the view mask, the model queues and lights.
velk_test(world_timed_effects SOURCES weapons/timed_effects_test.cpp weapons/light_effects_test.cpp
          DEPS game_test_support EXACT SANITIZE)
