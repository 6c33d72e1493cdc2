# Mod symbol files and the placement of code mods in console memory.
velk_test(mod_symbol_file
  SOURCES symbol_file_test.cpp
  DEPS mods mod_test_support mod_allocation_probe
  SANITIZE)

set(_velk_placement_fixtures)
if(VELK_HAVE_MIPS_TOOLCHAIN)
  set(_velk_placement_fixtures DEPENDS mips_fixture_switch_table mips_fixture_wide_registers
    DEFINES VELK_MIPS_FIXTURES="${VELK_MIPS_FIXTURE_ROOT}")
endif()
velk_test(mod_code_placement
  SOURCES code_placement_test.cpp
  DEPS mods mod_test_support test_support
  SANITIZE ${_velk_placement_fixtures})
