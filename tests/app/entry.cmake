# Program entry, command line, registration, the per-iteration callback, the headless renderer,
# cartridge verification and the host's routines in the game's function table.
find_package(SDL2 REQUIRED CONFIG)

# The digest of the synthetic cartridge of tests/app/fake_runtime.cpp.
set(VELK_TEST_ROM_SHA256 "7c35d85864246f3f2c5c89af68edfb2f017339ffe375227d19b8b8670cb810a8")

# The program's entry with a recording runtime, the synthetic cartridge's digest and the faults
# its tests ask for (tests/app/test_host_faults.cpp).
add_executable(velkor_test_host
  ${VELK_ROOT}/app/main.cpp
  ${VELK_ROOT}/app/rom_digest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_runtime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_host_faults.cpp)
target_compile_definitions(velkor_test_host PRIVATE VELK_ROM_SHA256="${VELK_TEST_ROM_SHA256}")
target_link_libraries(velkor_test_host PRIVATE app_entry test_support)

velk_test(host_entry
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/entry_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_runtime.cpp
    ${VELK_ROOT}/app/rom_digest.cpp
  DEPS app_entry test_support SDL2::SDL2
  DEFINES VELK_ROM_SHA256="${VELK_TEST_ROM_SHA256}"
  VELK_TEST_HOST="$<TARGET_FILE:velkor_test_host>"
  DEPENDS velkor_test_host)

# One start, instrumented: the cartridge image is read, checked and hashed once.
velk_test(host_startup_once
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/startup_once_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fake_runtime.cpp
    ${VELK_ROOT}/app/rom_digest.cpp
  DEPS app_entry test_support SDL2::SDL2
  DEFINES VELK_ROM_SHA256="${VELK_TEST_ROM_SHA256}")
