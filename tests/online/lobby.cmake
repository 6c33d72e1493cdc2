# Tests of the lobby service's client through libcurl (OpenSSL makes them a TLS server whose
# certificate no client trusts), and the small HTTP server on 127.0.0.1 that the online tests
# share for it.
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS SSL)
velk_library(online_test_http_server
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_http_server.cpp
  PUBLIC_DEPS Threads::Threads)

velk_test(online_lobby_client
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lobby_client_test.cpp
  DEPS online_lobby online_test_http_server OpenSSL::SSL
  TIMEOUT 120
  SANITIZE)
