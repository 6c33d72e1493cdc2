velk_test(mod_discovery
  SOURCES discovery_test.cpp
  DEPS mods test_support mod_allocation_probe mod_zip_writer test_zip_writer PkgConfig::VELK_MODPKG_TEST_LIBZIP)

velk_test(mod_list_file
  SOURCES mod_list_test.cpp
  DEPS mods test_support)

velk_test(mod_saver
  SOURCES saver_test.cpp
  DEPS mods test_support
  SANITIZE)
