# The music player's audio manager: frame lengths, the sample DMA cache against a synthetic
# cartridge, the start-up, the audio thread's frame loop (with recorders and over the real
# synthesizer and frame driver), the scheduler hooks and the byte helpers.
velk_test(audio_manager SOURCES audio/audio_manager_test.cpp audio/audio_thread_test.cpp
  DEPS audio_synth_fixture EXACT SANITIZE)
