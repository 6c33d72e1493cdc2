# Console threads, message queues, timers and console time, the run state and the service
# callbacks.
target_sources(runtime PRIVATE
  clock.cpp run_state.cpp callbacks.cpp threads.cpp messages.cpp timers.cpp)
