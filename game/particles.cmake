# Particles (process kind 64), the bursts that throw them and the vertex bounds of model parts.
target_sources(game_system PRIVATE weapons/particles.cpp)
