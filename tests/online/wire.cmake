# Tests of the online wire codecs, and the replay of the fuzz corpus and saved crash inputs.
set(VELK_WIRE_FUZZ_SUPPORT
  ${CMAKE_CURRENT_LIST_DIR}/fuzz/targets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fuzz/seeds.cpp)

velk_test(online_codecs
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/relay_link_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/game_frame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chunked_message_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/seat_window_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/state_pieces_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/round_trip_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/corpus_replay_test.cpp
    ${VELK_WIRE_FUZZ_SUPPORT}
  DEPS online_wire
  SANITIZE
  DEFINES VELK_WIRE_FUZZ_DIR="${CMAKE_CURRENT_LIST_DIR}/fuzz")

# Regenerates the seed corpus in the source tree after a wire format change (built on demand, not
# by the default build):
#   ninja -C build online_codecs_write_corpus && build/tests/online/online_codecs_write_corpus tests/online/fuzz/corpus
add_executable(online_codecs_write_corpus EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/fuzz/write_corpus.cpp ${VELK_WIRE_FUZZ_SUPPORT})
target_link_libraries(online_codecs_write_corpus PRIVATE online_wire)
