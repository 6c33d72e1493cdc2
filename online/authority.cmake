# The dedicated authority: its start, the seat service over the relay, the tick loop that owns
# the game thread and the public authority's lobby presence, over the tick store, the gameplay
# state, the lobby-service client and the game's boot seams.
velk_library(online_authority
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/authority_start.cpp
    ${CMAKE_CURRENT_LIST_DIR}/authority_seats.cpp
    ${CMAKE_CURRENT_LIST_DIR}/authority_ticks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/authority_public.cpp
  DEPS online_dedicated_client
  PUBLIC_DEPS online_net online_authority_store online_lobby online_gameplay game runtime)
