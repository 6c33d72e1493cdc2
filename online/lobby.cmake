# The lobby service's client: its HTTP transport over libcurl and the protocol's requests and
# answer checks.
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

# Where the lobby service lives unless "VELK_MASTER_URL" says otherwise. The default names a host
# that never resolves, so a build without a service fails to connect instead of contacting anyone.
set(VELK_MASTER_BASE_URL "https://lobby.invalid/api/v1" CACHE STRING
  "Built-in lobby-service base URL (HTTPS, no trailing slash)")
if(NOT VELK_MASTER_BASE_URL MATCHES "^https://[^/]" OR VELK_MASTER_BASE_URL MATCHES "/$")
  message(FATAL_ERROR "VELK_MASTER_BASE_URL must be an HTTPS URL without a trailing slash")
endif()

velk_library(online_lobby
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/http_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/master_client.cpp
    ${CMAKE_CURRENT_LIST_DIR}/service_text.cpp
  DEPS CURL::libcurl
  PUBLIC_DEPS nlohmann_json::nlohmann_json)
target_compile_definitions(online_lobby PRIVATE VELK_MASTER_BASE_URL="${VELK_MASTER_BASE_URL}")
