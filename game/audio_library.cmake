# The audio heap and the standard audio library's shared records and routines.
target_sources(game_system PRIVATE audio/heap.cpp audio/library.cpp)
