# The relay client's tests, and the small test relay that the online tests share.
velk_library(online_test_relay
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_relay.cpp
  PUBLIC_DEPS online_wire Threads::Threads)

velk_test(relay_session
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/udp_online_io_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/relay_session_test.cpp
  DEPS online_net online_test_relay
  TIMEOUT 60
  SANITIZE)
