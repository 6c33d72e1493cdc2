# The music player, the synthesizer and the audio thread, and the console kit's routines.
target_sources(game_system PRIVATE audio/kit/memory.cpp audio/kit/matrix.cpp)
