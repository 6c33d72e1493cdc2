# The synthesizer's effect bus (the pull with the delay-line reverb and chorus, its sound through
# the audio microcode, the synthesizer's own effect constructor and parameter handler) and the music
# player's reverb presets.
velk_test(audio_effect_reverb SOURCES audio/effect_bus_test.cpp audio/reverb_presets_test.cpp
  DEPS audio_synth_fixture EXACT SANITIZE)
