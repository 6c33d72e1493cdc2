# The gameplay state of console memory: capture, apply, region digests and the state checksum.
# No game, SDL or socket dependency: it works on a view of the console memory image.
velk_library(online_gameplay
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gameplay_state.cpp
  PUBLIC_DEPS online_wire online_state_digest runtime)
