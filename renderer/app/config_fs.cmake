# The file systems beneath texture packs (folders and zip archives).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_RCFG_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(VELK_RCFG_ZSTD REQUIRED IMPORTED_TARGET libzstd)

velk_library(texture_pack_fs
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/file_system_directory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_system_zip.cpp
  DEPS zip_reader PkgConfig::VELK_RCFG_ZLIB PkgConfig::VELK_RCFG_ZSTD)
