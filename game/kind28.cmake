# Kind-28 objects (level-item type 32): spawn, owner counts, probes, update and match score, and
# their damage, messages and draw.
target_sources(game_system PRIVATE objects/kind28_motion.cpp objects/kind28_damage.cpp)
