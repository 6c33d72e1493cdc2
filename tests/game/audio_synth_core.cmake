# The synthesizer's set-up, its frame pull without effect and the per-voice chain (its lists also
# run by the audio microcode), with the fixture that builds the synthesizer as the front end sizes
# it for the tests of the audio path.
add_library(audio_synth_fixture STATIC audio/synth_fixture.cpp)
target_link_libraries(audio_synth_fixture PUBLIC game_test_support)
velk_test(audio_synth_core SOURCES audio/synth_setup_test.cpp audio/voice_chain_test.cpp
  audio/synth_pcm_test.cpp
  DEPS audio_synth_fixture EXACT SANITIZE)
