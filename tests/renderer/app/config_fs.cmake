# Renderer configuration, utilities and render workers; folder and zip texture-pack file systems.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_RCFG_TEST_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(VELK_RCFG_TEST_ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(VELK_RCFG_TEST_LIBZIP REQUIRED IMPORTED_TARGET libzip)
# Test archives for the pack tests of this folder: by hand from the zip format, or by libzip.
velk_library(test_zip_writer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/zip_writer.cpp
  DEPS PkgConfig::VELK_RCFG_TEST_ZLIB PkgConfig::VELK_RCFG_TEST_ZSTD PkgConfig::VELK_RCFG_TEST_LIBZIP)
velk_test(renderer_config_fs SANITIZE
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/user_configuration_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_utilities_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_system_directory_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_system_zip_test.cpp
  DEPS renderer_config texture_pack_fs test_support test_zip_writer platform renderer_fake_rhi
  DEFINES VELK_RCFG_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
