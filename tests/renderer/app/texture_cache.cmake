# The texture cache on the recording fake of the RHI.
velk_test(texture_cache SANITIZE
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/texture_map_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_cache_test.cpp
  DEPS vexel_texture_cache renderer_fake_rhi)
