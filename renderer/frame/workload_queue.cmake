# The workload queue: the ring of Workloads between the display-list State and the GPU, its
# workload and idle threads, the record it shares with the State and the present thread, the
# frame maps and the processing of each Workload into the shared render targets.
velk_library(vexel_workload
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/frame_map.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_matching.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shared_queue_resources.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transform_passes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workload_processing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workload_queue.cpp
  DEPS xxhash
  PUBLIC_DEPS framebuffer_renderer frame_blocks vexel_display)
