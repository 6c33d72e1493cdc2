# The tools' texture manager: texture requests to the texture cache, once per hash until it is
# evicted, and the texture dumps.
find_package(nlohmann_json 3 REQUIRED)
velk_library(vexel_texture_manager
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/texture_manager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_dump.cpp
  DEPS nlohmann_json::nlohmann_json tmem_hasher platform
  PUBLIC_DEPS vexel_display)
