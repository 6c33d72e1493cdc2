# Mod symbol files and the placement of code mods in console memory; the mod test support: a
# symbol-file writer, and the MIPS fixtures made from programs of the cross toolchain.
include(${CMAKE_SOURCE_DIR}/cmake/VelkMipsFixtures.cmake)

add_library(mod_test_support STATIC support/symbol_writer.cpp support/mips_elf.cpp support/elf_to_mod.cpp)
velk_test_compile_options(mod_test_support)
# Replaces operator new: only for the test programs that measure their allocations.
add_library(mod_allocation_probe STATIC support/allocation_probe.cpp)
velk_test_compile_options(mod_allocation_probe)
add_executable(mod_fixture_tool support/mod_fixture_tool.cpp)
target_link_libraries(mod_fixture_tool PRIVATE mod_test_support)

velk_mips_fixture(switch_table SOURCES mips/switch_table.c mips/bump_scores.S SIDE mips/switch_table.side)
velk_mips_fixture(wide_registers SOURCES mips/wide_registers.c SIDE mips/wide_registers.side ABI o64)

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
