# The host's native hooks that translated game code calls, as slots with offline defaults.
target_sources(game_system PRIVATE hooks.cpp)
