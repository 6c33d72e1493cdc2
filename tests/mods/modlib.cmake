# Code mods made runnable from native libraries: libraries built from the test tree's C sources,
# one per variant, loaded through the product's loading sequence from a mods folder.
set(VELK_NATIVE_MOD_DIR ${CMAKE_BINARY_DIR}/native_mods)
function(velk_native_mod_library name source)
  add_library(${name} MODULE ${CMAKE_CURRENT_LIST_DIR}/${source})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${VELK_NATIVE_MOD_DIR})
  target_compile_definitions(${name} PRIVATE ${ARGN})
endfunction()
velk_native_mod_library(offline_good native/offline_mod.c API_VERSION=1 IMPORT_SLOTS=2)
velk_native_mod_library(offline_no_version native/offline_mod.c IMPORT_SLOTS=2)
velk_native_mod_library(offline_version_2 native/offline_mod.c API_VERSION=2 IMPORT_SLOTS=2)
velk_native_mod_library(offline_no_section_addresses native/offline_mod.c API_VERSION=1 IMPORT_SLOTS=2
  NO_SECTION_ADDRESSES)
velk_native_mod_library(offline_short_imports native/offline_mod.c API_VERSION=1 IMPORT_SLOTS=1)
velk_native_mod_library(extra_library native/extra_library.c)

# A mods folder loaded by the product's steps (tests/mods/support/mods_folder.h).
add_library(mod_load_fixture STATIC support/mods_folder.cpp)
velk_test_compile_options(mod_load_fixture)
target_link_libraries(mod_load_fixture PUBLIC mods test_support mod_zip_writer GTest::gtest)

velk_test(mod_native_libs
  SOURCES native_libs_test.cpp
  DEPS mod_load_fixture mod_test_support
  DEPENDS offline_good offline_no_version offline_version_2 offline_no_section_addresses
                 offline_short_imports extra_library
  DEFINES VELK_NATIVE_MODS="${VELK_NATIVE_MOD_DIR}")

# Replacements and hooks on game functions: a synthetic game section of native functions built as
# the game's are, and the real game's math.
velk_library(patch_game EXACT PATCHABLE SOURCES ${CMAKE_CURRENT_LIST_DIR}/patch_game.cpp PUBLIC_DEPS runtime)
velk_test(mod_patching
  SOURCES patching_test.cpp
  DEPS mod_load_fixture mod_test_support patch_game game game_internals
  SANITIZE)
