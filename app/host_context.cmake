# The application renderer context: the renderer application driven by the runtime's graphics
# thread and configured from the host's settings, with the settings overlay it draws, the lobby
# panel of the overlay's Online tab, the online tasks the panel starts and the synchronized
# restart into an online session.
find_package(SDL2 REQUIRED CONFIG)
velk_library(app_renderer_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_settings.cpp
  PUBLIC_DEPS app_settings renderer_config)
velk_library(app_host_context
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/host_context.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_overlay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lobby_panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/online_tasks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/online_restart.cpp
  DEPS SDL2::SDL2 vexel_application vexel_imgui app_texture_pack_refresh online_net online_dedicated_client
  PUBLIC_DEPS app_renderer_settings app_settings app_texture_packs app_runtime_api online_lobby online_lockstep runtime)
# Both panels draw their section titles through a file-local helper of one name.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/lobby_panel.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
