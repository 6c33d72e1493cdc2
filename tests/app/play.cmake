# The program as a player runs it: velkor_play_test_host (the program's entry with the real
# runtime, game, host services and renderer context, accepting the synthetic cartridge of
# tests/app/play_cartridge.cpp, whose graphics microcode it names F3DEX2 in the renderer's microcode
# database) in its window on lavapipe and headless, and the velkor program without a cartridge. The window runs on a private Xvfb when no display is set.
find_package(SDL2 REQUIRED CONFIG)

# The digest of the synthetic cartridge that play_cartridge() builds.
set(VELK_PLAY_ROM_SHA256 "75ff204f8b0357f9382d3e86d1746107674ec1f799d78494a3211eb43b26ba48")

add_executable(velkor_play_test_host
  ${VELK_ROOT}/app/main.cpp
  ${VELK_ROOT}/app/rom_digest.cpp
  ${VELK_ROOT}/app/runtime_adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/play_reporter.cpp)
target_compile_definitions(velkor_play_test_host PRIVATE VELK_ROM_SHA256="${VELK_PLAY_ROM_SHA256}")
add_library(play_cartridge STATIC ${CMAKE_CURRENT_LIST_DIR}/play_cartridge.cpp)
target_link_libraries(play_cartridge PUBLIC game_test_support)
target_link_libraries(velkor_play_test_host PRIVATE app_entry app_host_context app_settings game mods runtime platform
  vexel_workload vexel_display vexel_application vexel_imgui play_cartridge xxhash)

# Lavapipe with the validation layer on; on a private Xvfb when no display is set.
velk_window_test(host_play
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/play_test.cpp ${VELK_ROOT}/app/rom_digest.cpp
  DEPS play_cartridge app_entry test_support
  DEFINES VELK_PLAY_ROM_SHA256="${VELK_PLAY_ROM_SHA256}"
  VELK_PLAY_TEST_HOST="$<TARGET_FILE:velkor_play_test_host>"
  VELK_PROGRAM="$<TARGET_FILE:velkor>"
  DEPENDS velkor_play_test_host velkor)

# What the player sees: the window's pixels read from the X server (xwd), keys through XTEST
# (xdotool).
velk_window_test(host_screen
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/screen_test.cpp
  DEPS play_cartridge test_support
  DEFINES VELK_PLAY_TEST_HOST="$<TARGET_FILE:velkor_play_test_host>"
  DEPENDS velkor_play_test_host)
