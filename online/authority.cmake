# The dedicated authority: its start, the seat service over the relay and the tick loop that owns
# the game thread, over the tick store, the gameplay state and the game's boot seams.
velk_library(online_authority
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/authority_start.cpp
    ${CMAKE_CURRENT_LIST_DIR}/authority_seats.cpp
    ${CMAKE_CURRENT_LIST_DIR}/authority_ticks.cpp
  DEPS online_dedicated_client
  PUBLIC_DEPS online_net online_authority_store online_gameplay game_system runtime)
