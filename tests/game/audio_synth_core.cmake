# The synthesizer's set-up, its frame pull without effect and the per-voice chain.
velk_test(audio_synth_core
  SOURCES audio/synth_fixture.cpp audio/synth_setup_test.cpp audio/voice_chain_test.cpp
  DEPS game_test_support EXACT SANITIZE)
