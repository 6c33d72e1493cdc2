# The world draw pass over the zone item slots of each view, and the colour of a colour id.
target_sources(game_system PRIVATE scene/world_draw.cpp scene/colour_ids.cpp)
