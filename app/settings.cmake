# The host's settings record and settings.ini, the live record and its hand-over, the key and
# controller bindings, the data folder.
find_package(SDL2 REQUIRED CONFIG)
velk_library(app_settings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/live_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bindings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/data_folder.cpp
  DEPS SDL2::SDL2
  PUBLIC_DEPS platform)
