# The synthesizer's client and voice calls and its frame driver, with a voice's sound through the
# audio microcode.
velk_test(audio_synth_frame SOURCES audio/synth_voices_test.cpp audio/audio_frame_test.cpp
  DEPS audio_synth_fixture EXACT SANITIZE)
