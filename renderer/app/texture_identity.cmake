# A texture pack's database and the resolution of its entries to the pack's files (the hash of
# what a tile reads from texture memory is renderer/display's).
find_package(nlohmann_json 3 REQUIRED)

velk_library(texture_replacements
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/replacement_database.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replacement_paths.cpp
  DEPS rhi
  PUBLIC_DEPS nlohmann_json::nlohmann_json)
