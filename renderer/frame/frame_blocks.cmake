# GPU building blocks of the frame pipeline: the renderer's clock and precise sleep, the buffer
# uploaders, the texture pool and render targets with their manager and framebuffer cache.
velk_library(frame_blocks
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/buffer_uploader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/precise_clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/render_target.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_pool.cpp
  DEPS xxhash
  PUBLIC_DEPS rhi renderer_config vexel_display descriptor_sets)
# render_target.cpp has file-local helpers of the names framebuffer_manager.cpp uses.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/render_target.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
