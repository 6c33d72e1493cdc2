# The homing projectile of unit weapon 8 (process kind 44): launch, target choice, steering, hits,
# trail and draw.
target_sources(game_system PRIVATE objects/homing.cpp)
