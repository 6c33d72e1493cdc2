# The renderer's user configuration, thread and timing utilities and render workers, which every
# part of the renderer uses.
find_package(nlohmann_json 3 REQUIRED)
velk_library(renderer_config
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/user_configuration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_utilities.cpp
  DEPS nlohmann_json::nlohmann_json platform
  PUBLIC_DEPS rhi)
