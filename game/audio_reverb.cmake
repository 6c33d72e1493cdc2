# The synthesizer's effect bus (the delay-line reverb and chorus pull) and the music player's
# reverb presets.
target_sources(game_system PRIVATE audio/effect_bus.cpp audio/reverb_presets.cpp)
