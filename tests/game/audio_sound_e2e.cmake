# The game's sound end to end: a synthetic game's cue through soundInit, the player, audio thread 3,
# the scheduler's SP task with the host's microcode lookup, the runtime's audio interface and the
# host's SDL output on SDL's disk driver, with the real runtime behind the host (as velkor has it).
find_package(SDL2 REQUIRED CONFIG)
velk_test(audio_sound_e2e SANITIZE
  SOURCES audio/sound_e2e_test.cpp ${CMAKE_SOURCE_DIR}/app/runtime_standin.cpp
    ${CMAKE_SOURCE_DIR}/app/rom_digest.cpp
  DEPS audio_player_fixture app_entry mods runtime SDL2::SDL2)
