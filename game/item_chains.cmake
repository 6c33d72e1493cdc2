# Moving item chains (kind 1) and their cars (kind 2): spawn, motion, boxes, sound, fates and draw.
target_sources(game_system PRIVATE objects/item_chains.cpp)
