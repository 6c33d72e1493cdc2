# The unit table (creation, groups, taking away), damage and destruction with their scoring,
# wrecks and dropped items, and the spawn-spot test, teleport, warp, hit window, the unit's sounds
# and step operations.
target_sources(game_system PRIVATE units/unit_records.cpp units/unit_damage.cpp units/unit_services.cpp)
