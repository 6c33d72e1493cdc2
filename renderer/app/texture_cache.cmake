# The texture cache: its texture map with the loaded replacement images, the batched TMEM upload
# thread, the stream workers, the loading of texture packs and the editing of a loaded one.
find_package(nlohmann_json 3 REQUIRED)
velk_library(vexel_texture_cache
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/replacement_map.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_map.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_cache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_upload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_packs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_pack_editing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_pack_state.cpp
  DEPS xxhash tmem_hasher texture_pack_fs nlohmann_json::nlohmann_json platform
  PUBLIC_DEPS renderer_config descriptor_sets texture_replacements replacement_images vexel_display rhi)
