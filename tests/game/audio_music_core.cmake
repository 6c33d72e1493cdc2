# The music player: its tick and channel interpreter, the channel choice and a cue's sound through
# the synthesizer and the audio microcode, with the fixture of the player as its start-up leaves
# it; and the sequence command handlers.
add_library(audio_player_fixture STATIC audio/player_fixture.cpp)
target_link_libraries(audio_player_fixture PUBLIC audio_synth_fixture)
velk_test(audio_music_core SOURCES audio/player_core_test.cpp DEPS audio_player_fixture EXACT SANITIZE)
velk_test(audio_sequence_commands SOURCES audio/sequence_commands_test.cpp DEPS audio_player_fixture EXACT SANITIZE)
velk_test(audio_player_interface SOURCES audio/player_interface_test.cpp DEPS audio_player_fixture EXACT SANITIZE)
