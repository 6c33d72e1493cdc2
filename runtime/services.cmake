# Service threads (Gfx, SP Task, VI), signal-processor tasks, the video interface, controllers,
# rumble and the audio interface. The stick conversion computes as the console does.
target_sources(runtime PRIVATE
  services.cpp rsp.cpp video.cpp controllers.cpp audio.cpp stick.cpp)
set_source_files_properties(stick.cpp PROPERTIES COMPILE_OPTIONS "${VELK_EXACT_FLAGS}")
