# The tools' presets and the draw-call preset library, which the State owns and its flush asks;
# their JSON form (nlohmann-json, kept in the sources) and the draw-call library editor, which
# brings its Dear ImGui window forward.
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_PRESET_IMGUI REQUIRED IMPORTED_TARGET imgui)
target_sources(vexel_display PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/presets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/draw_call_library_editor.cpp)
target_link_libraries(vexel_display PUBLIC nlohmann_json::nlohmann_json PRIVATE PkgConfig::VELK_PRESET_IMGUI)
