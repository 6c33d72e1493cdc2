# The renderer rig: the display-list side as the renderer application sets it up (worker,
# uploaders, recording texture cache and manager, configuration, a set-up State, optionally with the
# workload queue and the record it shares), for GPU tests.
add_library(renderer_rig STATIC ${CMAKE_CURRENT_LIST_DIR}/renderer_rig.cpp)
target_link_libraries(renderer_rig PUBLIC vexel_flush xxhash)
