# Audio output and the input callbacks, with SDL's dummy and disk drivers, virtual controllers
# and a recording audio device.
find_package(SDL2 REQUIRED CONFIG)
velk_test(host_input_audio SANITIZE
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/audio_output_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_callbacks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_runtime.cpp
    ${VELK_ROOT}/app/rom_digest.cpp
  DEPS app_entry test_support SDL2::SDL2)
