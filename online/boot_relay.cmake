# The pre-boot relay and the synchronized cold boot handshake, over the relay client. Its periodic
# messages read the runtime's clock.
velk_library(online_boot_relay
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/boot_relay.cpp
  DEPS runtime
  PUBLIC_DEPS online_net)
