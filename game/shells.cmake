# Flying shells (process kind 37), the hit message of projectiles and shots, instant shots, their
# fragment shots (kind 39) and tracers (kind 50).
target_sources(game_system PRIVATE weapons/projectile_hits.cpp weapons/shells.cpp weapons/instant_shots.cpp)
