# Replacement images: DDS and PNG files and the low-mip cache turned into GPU textures and their
# recorded copies.
velk_library(replacement_images
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/texture_images.cpp
    ${CMAKE_CURRENT_LIST_DIR}/block_decode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/png_decode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/low_mip_cache.cpp
  PUBLIC_DEPS rhi render_records)
# stb_image hands memcpy a null buffer with a length of 0 for a PNG's empty data chunks, which
# copies nothing; the sanitizers are not to stop there.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/png_decode.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=nonnull-attribute)
# low_mip_cache.cpp has file-local helpers of the names texture_images.cpp uses.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/low_mip_cache.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
