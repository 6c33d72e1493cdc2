# The online wire codecs: relay envelope and link, game frames and payloads, chunked messages,
# epoch chunks and acknowledgements, seat input windows and state piece assembly. Pure code
# without I/O and without SDL, socket or game dependencies, so the fuzz build compiles these
# sources alone.
set(VELK_ONLINE_WIRE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/relay_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/game_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chunked_message.cpp
  ${CMAKE_CURRENT_LIST_DIR}/epoch_frames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/seat_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_pieces.cpp)
velk_library(online_wire SOURCES ${VELK_ONLINE_WIRE_SOURCES})
