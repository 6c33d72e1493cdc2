# The Controller Pak screens: the operation stack and its step, the screen opener, the pak windows'
# button handler, the directory scan and the file list.
target_sources(game_system PRIVATE frontend/pak_screens.cpp)
