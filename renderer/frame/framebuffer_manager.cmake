# The framebuffer manager's GPU side and the pixel storage of each emulated framebuffer.
target_sources(frame_blocks PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/framebuffer_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/framebuffer_storage.cpp)
