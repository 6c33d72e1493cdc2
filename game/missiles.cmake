# Trailed projectiles (process kind 38) and steerable missiles (process kind 11).
target_sources(game_system PRIVATE weapons/trail_projectiles.cpp weapons/missiles.cpp)
