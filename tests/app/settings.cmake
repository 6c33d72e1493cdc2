# Settings record and settings.ini, key and controller bindings, the data folder.
find_package(SDL2 REQUIRED CONFIG)
velk_test(host_settings
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bindings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/data_folder_test.cpp
  DEPS app_settings test_support SDL2::SDL2
  DEFINES VELK_SETTINGS_GOLDEN="${CMAKE_CURRENT_LIST_DIR}/data/settings_defaults.ini")
