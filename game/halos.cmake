# Halos, the level texture and its colours, hit marks, flashes and grey puffs (world-object kinds),
# and the animated texture image (kind 9).
target_sources(game_system PRIVATE objects/halos.cpp objects/hit_marks.cpp objects/flashes.cpp objects/puffs.cpp
                                   weapons/texture_image.cpp)
