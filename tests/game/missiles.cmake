# Trailed projectiles and steerable missiles on the real process passes, generator, math library,
# effect spawner, pads and instant shots, with a scripted grid cast and recorders for the view
# masks, the model queues and the player camera.
velk_test(world_missiles SOURCES weapons/trail_projectiles_test.cpp weapons/missiles_test.cpp
          DEPS game_test_support EXACT SANITIZE)
