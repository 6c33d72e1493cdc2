# Console threads, message queues, timers and console time, the run state and the service
# callbacks.
target_sources(runtime PRIVATE
  clock.cpp run_state.cpp callbacks.cpp threads.cpp messages.cpp timers.cpp)
# The services' sources each widen console addresses through a file-local helper of one name.
set_source_files_properties(threads.cpp messages.cpp timers.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
