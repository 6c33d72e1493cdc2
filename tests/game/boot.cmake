# The boot chain, main loop, per-frame step and game-mode set-up, against recording fakes; the
# boot on the runtime with a fake renderer context.
add_library(boot_test_fixture STATIC boot/fixture.cpp)
target_link_libraries(boot_test_fixture PUBLIC game_test_support)
velk_test(game_boot SOURCES boot/boot_test.cpp boot/boot_runtime_test.cpp DEPS boot_test_fixture xxhash SANITIZE)
velk_test(game_frame SOURCES boot/frame_test.cpp DEPS boot_test_fixture SANITIZE)
velk_test(game_setup SOURCES boot/setup_test.cpp DEPS boot_test_fixture SANITIZE)
