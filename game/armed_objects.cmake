# Armed objects (kind 16) and the deploying guns of kind 41: the spawn, pose, firing, damage,
# messages, capture, update and draw.
target_sources(game_system PRIVATE weapons/armed_objects.cpp weapons/armed_update.cpp)
