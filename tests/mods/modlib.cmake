# Code mods made runnable from native libraries (tests/mods/native), loaded through the product's
# loading sequence from a mods folder.
velk_test(mod_native_libs
  SOURCES native_libs_test.cpp
  DEPS mod_load_fixture mod_test_support
  DEPENDS offline_good offline_no_version offline_version_2 offline_no_section_addresses
          offline_short_imports extra_library
  DEFINES VELK_NATIVE_MODS="${VELK_NATIVE_MOD_DIR}")

# Replacements and hooks on game functions: a synthetic game section of native functions built as
# the game's are, and the real game's math.
velk_library(patch_game EXACT PATCHABLE SOURCES patch_game.cpp PUBLIC_DEPS runtime)
velk_test(mod_patching
  SOURCES patching_test.cpp
  DEPS mod_load_fixture mod_test_support patch_game game game_internals
  SANITIZE)
