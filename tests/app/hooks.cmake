# The cartridge's display-list patches (on synthetic images and as on_init on the runtime) and the
# host's native hook bodies under the game's callers, with fakes of the online slots.
velk_test(host_hooks SANITIZE
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/viewport_patches_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/native_hooks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_runtime.cpp
    ${VELK_ROOT}/app/rom_digest.cpp
  DEPS app_entry boot_test_fixture online_state_digest test_support
  DEFINES VELK_ROM_SHA256="${VELK_TEST_ROM_SHA256}")
