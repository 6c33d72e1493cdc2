# The music player: its entry points, the tick and channel interpreter, the channel choice of cue
# and song starts and the sequence command handlers.
target_sources(game_system PRIVATE audio/player_core.cpp audio/sequence_commands.cpp audio/player_interface.cpp)
