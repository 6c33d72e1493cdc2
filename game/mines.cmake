# Mines (kind 34) and drop patterns (kind 40): spawn, arming, set-off, explosion, rise and shots,
# messages, draw and the grid's reclaim.
target_sources(game_system PRIVATE objects/mines.cpp)
