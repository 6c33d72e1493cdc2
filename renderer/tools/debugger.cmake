# The debugger on the game editor's "Debugger" tab: the frame inspector with its tints, lists and
# tree of draw calls, picking and the pick popup, each call's contents, and the texture
# replacement panel. State::setup installs it.
find_package(PkgConfig REQUIRED)
find_package(SDL2 REQUIRED CONFIG)
pkg_check_modules(VELK_DEBUGGER_IMGUI REQUIRED IMPORTED_TARGET imgui)
velk_library(vexel_debugger
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/debugger.cpp
    ${CMAKE_CURRENT_LIST_DIR}/debugger_contents.cpp
    ${CMAKE_CURRENT_LIST_DIR}/debugger_texts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_replacement_panel.cpp
  DEPS PkgConfig::VELK_DEBUGGER_IMGUI SDL2::SDL2 raster_shaders platform
  PUBLIC_DEPS vexel_display)
