# The relay client: the UDP transport to the relay (POSIX sockets) and the relay session over it.
velk_library(online_net
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/udp_online_io.cpp
    ${CMAKE_CURRENT_LIST_DIR}/relay_session.cpp
  PUBLIC_DEPS online_wire)
