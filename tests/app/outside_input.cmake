# Files from outside the program: hostile settings, save and Controller Pak files, writers killed
# at random points, and start-ups on a data folder with the wrong kinds of files or held by another
# running program; and mods a player makes or breaks, met by the real program (runtime, game and
# mod system) on the play cartridge.
velk_test(outside_input_host
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/outside_input_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/outside_input_mods_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_runtime.cpp
    ${VELK_ROOT}/app/rom_digest.cpp
  DEPS app_entry mods test_support vexel_application vexel_texture_cache vexel_shaders renderer_fake_rhi
       play_cartridge xxhash test_zip_writer
  DEFINES VELK_ROM_SHA256="${VELK_TEST_ROM_SHA256}"
  VELK_TEST_HOST="$<TARGET_FILE:velkor_test_host>"
  VELK_PLAY_TEST_HOST="$<TARGET_FILE:velkor_play_test_host>"
  DEPENDS velkor_test_host velkor_play_test_host)
