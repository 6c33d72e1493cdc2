# The dedicated client: a player's copy joined to a dedicated authority, over the relay client,
# the state piece assembler and the gameplay state. Its waits read the runtime's clock interface.
velk_library(online_dedicated_client
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dedicated_client.cpp
  PUBLIC_DEPS online_net online_gameplay runtime)
