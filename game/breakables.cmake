# Breakable scenery: props (kind 14), breakable objects (kinds 22 and 32), breakable items (kinds 24
# and 25) and shattering items (kind 26).
target_sources(game_system PRIVATE weapons/breakable_props.cpp objects/breakable_objects.cpp
                                   objects/breakable_items.cpp objects/shattering_items.cpp)
