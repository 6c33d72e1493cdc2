# The bouncing projectile (kind 36) and the growing blast (kind 42): spawn, flight, bounces, end
# and draw.
target_sources(game_system PRIVATE objects/bouncing.cpp)
