# Replacement images: DDS and PNG files and the low-mip cache turned into GPU textures and their
# recorded copies.
velk_library(texture_images
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/texture_images.cpp
    ${CMAKE_CURRENT_LIST_DIR}/png_decode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/low_mip_cache.cpp
  PUBLIC_DEPS rhi)
