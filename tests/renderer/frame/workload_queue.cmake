# The workload queue on lavapipe: the ring and its threads with a present side the test drives,
# the configuration snapshot, the pacing of generated frames, frame maps and the processing of
# recorded frames into the shared render targets; and the first picture through the whole
# pipeline, from a graphics task to the render target.
velk_test(gpu_workload_queue SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_workload_queue_test.cpp
  DEPS vexel_workload renderer_rig renderer_test_support rhi_vulkan TIMEOUT 120)
velk_test(gpu_first_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_first_frame_test.cpp
  DEPS vexel_workload renderer_rig renderer_test_support rhi_vulkan TIMEOUT 120)
# Generated frames as the player sees them: 60 Hz over a 30 Hz game, a triangle whose vertices
# move by themselves drawn half-way, read back from a real window.
velk_window_test(interpolation_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/interpolation_window_test.cpp)
