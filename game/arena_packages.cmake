# The game arena and the relocatable packages: the directory and its lists, the display-list fixes
# of resource blocks and the external-resource table.
target_sources(game_system PRIVATE scene/arena.cpp scene/display_lists.cpp scene/directory.cpp)
