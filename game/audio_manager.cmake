# The music player's audio manager: the audio thread, the frame lengths and the sample DMA cache.
target_sources(game_system PRIVATE audio/audio_manager.cpp)
