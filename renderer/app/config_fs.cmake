# The renderer's user configuration, thread and timing utilities and render workers; and the
# file systems beneath texture packs (folders and zip archives).
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_RCFG_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(VELK_RCFG_ZSTD REQUIRED IMPORTED_TARGET libzstd)

velk_library(renderer_config
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/user_configuration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_utilities.cpp
  DEPS nlohmann_json::nlohmann_json platform
  PUBLIC_DEPS rhi)

velk_library(texture_pack_fs
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/file_system_directory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_system_zip.cpp
  DEPS zip_reader PkgConfig::VELK_RCFG_ZLIB PkgConfig::VELK_RCFG_ZSTD)
