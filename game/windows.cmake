# The window engine of the front end and the HUD: window stack, element scripts, pad input and focus.
target_sources(game_system PRIVATE frontend/window_stack.cpp frontend/element_scripts.cpp
                                   frontend/window_input.cpp)
