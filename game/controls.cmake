# The control set-up panels with the player bindings they give a match, and the Controller Pak
# save block with the control configurations.
target_sources(game_system PRIVATE frontend/control_panels.cpp frontend/save_block.cpp)
