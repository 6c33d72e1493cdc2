# Audio output and the input callbacks: the game's sound through SDL's queue device, keyboard,
# mouse and game controllers as console pads. Part of app_entry (entry.cmake, included before
# this file), whose start-up state and per-iteration callback they share.
target_sources(app_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/audio_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_callbacks.cpp)
