# The synthesizer's client and voice calls and its frame driver.
target_sources(game_system PRIVATE audio/synth_voices.cpp audio/audio_frame.cpp)
