# The game's synthesizer: set-up, the bus pull without effect and the per-voice chain.
target_sources(game_system PRIVATE audio/synth_setup.cpp audio/voice_chain.cpp)
