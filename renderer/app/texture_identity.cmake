# Texture identity: the hash of what a tile reads from texture memory; a texture pack's database
# and the resolution of its entries to the pack's files.
find_package(nlohmann_json 3 REQUIRED)

# The hasher compiles XXH3 inline: the digests are the library's.
velk_library(tmem_hasher SOURCES ${CMAKE_CURRENT_LIST_DIR}/tmem_hasher.cpp)

velk_library(texture_replacements
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/replacement_database.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replacement_paths.cpp
  PUBLIC_DEPS nlohmann_json::nlohmann_json)
