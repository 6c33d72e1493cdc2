# Cartridge reads, LZARI expansion and the code scrambles of the game's system layer.
target_sources(game_system PRIVATE system/lzari.cpp system/scramble.cpp system/romread.cpp)
