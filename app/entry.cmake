# Program entry and start-up, game registration, the main thread's per-iteration callback, the
# headless renderer context and the cartridge image check.
find_package(SDL2 REQUIRED CONFIG)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

# The SHA-256 digest of the supported cartridge image, set by whoever builds a release. Empty:
# every image is refused with the digest message.
set(VELK_ROM_SHA256 "" CACHE STRING
  "SHA-256 of the supported cartridge image (64 lower-case hexadecimal characters)")
if(NOT VELK_ROM_SHA256 STREQUAL "" AND NOT VELK_ROM_SHA256 MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "VELK_ROM_SHA256 must be 64 lower-case hexadecimal characters")
endif()
string(LENGTH "${VELK_ROM_SHA256}" _velk_rom_sha256_length)
if(NOT VELK_ROM_SHA256 STREQUAL "" AND NOT _velk_rom_sha256_length EQUAL 64)
  message(FATAL_ERROR "VELK_ROM_SHA256 must be 64 lower-case hexadecimal characters")
endif()

# The runtime calls the host makes, behind the interface a test replaces; every program that
# links it defines `app::default_runtime`.
velk_library(app_runtime_api
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/runtime_api.cpp
  PUBLIC_DEPS runtime)

velk_library(app_entry
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/host_services.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lobby_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cold_boot_services.cpp
    ${CMAKE_CURRENT_LIST_DIR}/authority_services.cpp
    ${CMAKE_CURRENT_LIST_DIR}/client_services.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host_callbacks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fatal_report.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_events.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rom_verify.cpp
    ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
  DEPS SDL2::SDL2 OpenSSL::Crypto app_texture_packs app_host_context online_lobby online_boot_relay online_authority online_dedicated_client
  PUBLIC_DEPS app_runtime_api app_settings game runtime platform)

