# The game's math library: angles, sine table, random numbers, vectors, headings and matrices.
target_sources(game_system PRIVATE system/math.cpp system/sdk.cpp)
