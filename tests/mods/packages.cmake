find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_MODPKG_TEST_LIBZIP REQUIRED IMPORTED_TARGET libzip)
# Packaged mods written for tests.
add_library(mod_zip_writer STATIC support/zip_writer.cpp)
velk_test_compile_options(mod_zip_writer)
target_link_libraries(mod_zip_writer PUBLIC GTest::gtest PRIVATE PkgConfig::VELK_MODPKG_TEST_LIBZIP)

velk_test(mod_discovery
  SOURCES discovery_test.cpp
  DEPS mods test_support mod_allocation_probe mod_zip_writer PkgConfig::VELK_MODPKG_TEST_LIBZIP)

velk_test(mod_list_file
  SOURCES mod_list_test.cpp
  DEPS mods test_support)

velk_test(mod_saver
  SOURCES saver_test.cpp
  DEPS mods test_support
  SANITIZE)
