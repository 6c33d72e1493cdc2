# The relay client: the UDP transport to the relay (POSIX sockets) and the relay session over it.
velk_library(online_net
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/udp_online_io.cpp
    ${CMAKE_CURRENT_LIST_DIR}/relay_session.cpp
  PUBLIC_DEPS online_wire)
# Lockstep play over the relay the synchronized cold boot bound: the poll and frame input
# exchange, the frame barrier with its checksum comparison, the gameplay epochs and the trace.
velk_library(online_lockstep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lockstep_session.cpp
  DEPS runtime platform
  PUBLIC_DEPS online_boot_relay online_gameplay online_net)
