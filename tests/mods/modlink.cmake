# Linking mods' code: imports, callbacks and section addresses between cross-compiled mods, the
# runtime and the base game.
if(VELK_HAVE_MIPS_TOOLCHAIN)
  velk_test(mod_linking
    SOURCES linking_test.cpp
    DEPS mod_load_fixture mod_test_support
    DEPENDS mips_fixture_link_a mips_fixture_link_b extra_library
    DEFINES VELK_MIPS_FIXTURES="${VELK_MIPS_FIXTURE_ROOT}" VELK_NATIVE_MODS="${VELK_NATIVE_MOD_DIR}")
endif()
