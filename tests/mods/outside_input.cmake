# Hostile mod files in child processes: refusals in one line, peak memory, the error box of a
# failed start and BPS patches that do not give what they declare.
pkg_check_modules(VELK_MOD_TEST_ZLIB REQUIRED IMPORTED_TARGET zlib)
velk_test(outside_input_mods
  SOURCES outside_input_test.cpp
  DEPS mods mod_load_fixture mod_test_support test_zip_writer runtime PkgConfig::VELK_MOD_TEST_ZLIB
  SANITIZE)
