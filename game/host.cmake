# Host routines in the game's function table and the aborting stand-ins of the console-library
# internals that are not emulated.
target_sources(game_system PRIVATE host/internals.cpp host/functions.cpp)
