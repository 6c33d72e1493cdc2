# The texture cache: its texture map with the loaded replacement images, the batched TMEM upload
# thread and the stream workers.
velk_library(vexel_texture_cache
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/replacement_map.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_map.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_cache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_upload.cpp
  DEPS xxhash
  PUBLIC_DEPS renderer_config descriptor_sets texture_replacements replacement_images rhi)
