# The music player's audio manager: frame lengths, the sample DMA cache against a synthetic
# cartridge, the start-up, the audio thread's frame loop, the scheduler hooks and the byte helpers.
velk_test(audio_manager SOURCES audio/audio_manager_test.cpp DEPS game_test_support EXACT SANITIZE)
