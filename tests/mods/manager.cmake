find_package(nlohmann_json 3 REQUIRED)

velk_test(mod_manager
  SOURCES manager_test.cpp
  DEPS mods)

velk_test(mod_manifest
  SOURCES manifest_test.cpp config_store_test.cpp
  DEPS mods test_support nlohmann_json::nlohmann_json)
