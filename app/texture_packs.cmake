# The host's texture packs: installing a ".vxz" into the data folder's "texture-packs", listing
# that folder, and the refresh that loads the listed packs into the renderer's texture cache.
velk_library(app_texture_packs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_packs.cpp
  DEPS texture_pack_fs platform)
velk_library(app_texture_pack_refresh
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_pack_refresh.cpp
  DEPS vexel_texture_cache
  PUBLIC_DEPS app_texture_packs)
