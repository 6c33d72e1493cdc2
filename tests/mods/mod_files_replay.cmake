# Replay of the mod file reader fuzz inputs (tests/mods/fuzz): every seed, saved corpus input and
# crash input runs through the fuzz targets in the ordinary and the sanitizer build.
velk_test(mod_files_replay SANITIZE
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/mod_files_replay_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/targets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fuzz/seeds.cpp
  DEPS mods mod_test_support test_zip_writer platform nlohmann_json::nlohmann_json
  DEFINES VELK_MOD_FUZZ_DIR="${CMAKE_CURRENT_LIST_DIR}/fuzz")
