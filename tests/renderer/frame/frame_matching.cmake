# Frame matching on the CPU: Workloads built field by field in a queue that is never started, the
# vertex-delta upload over the recording fake device.
velk_test(frame_matching SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_matching_test.cpp
  DEPS vexel_workload renderer_fake_rhi SANITIZE)
