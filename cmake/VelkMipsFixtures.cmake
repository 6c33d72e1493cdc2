# MIPS programs built as code mod fixtures by Debian's cross toolchain (binutils-mips-linux-gnu,
# gcc-mips-linux-gnu), for tests only; the product never needs it.
#
# velk_mips_fixture(NAME SOURCES file.c|file.S ... SIDE file.side [ABI o64] [LINK_ADDRESS addr]
#                   [OPTIONS compiler options ...])
# compiles the sources for the console's processor (32-bit registers; ABI o64 for 64-bit ones;
# OPTIONS come last, so they may undo a default such as -mno-check-zero-division),
# links them at LINK_ADDRESS (0x80400000) with their relocations kept, and turns the program into
# a mod's "mod_syms.bin" and "mod_binary.bin" in ${VELK_MIPS_FIXTURE_ROOT}/NAME/, beside NAME.elf
# (tests/mods/support/elf_to_mod.h: the side list). The files are made by target
# mips_fixture_NAME. Without the toolchain VELK_HAVE_MIPS_TOOLCHAIN is off and nothing is made.
include_guard(GLOBAL)

find_program(VELK_MIPS_GCC mips-linux-gnu-gcc)
find_program(VELK_MIPS_LD mips-linux-gnu-ld)
if(VELK_MIPS_GCC AND VELK_MIPS_LD)
  set(VELK_HAVE_MIPS_TOOLCHAIN ON)
else()
  set(VELK_HAVE_MIPS_TOOLCHAIN OFF)
  message(STATUS "No MIPS cross toolchain (mips-linux-gnu-gcc, mips-linux-gnu-ld): "
                 "the mod tests made from MIPS programs are left out")
endif()
set(VELK_MIPS_FIXTURE_ROOT ${VELK_BUILD_ROOT}/mips_fixtures)

function(velk_mips_fixture name)
  cmake_parse_arguments(ARG "" "SIDE;ABI;LINK_ADDRESS" "SOURCES;OPTIONS" ${ARGN})
  if(NOT VELK_HAVE_MIPS_TOOLCHAIN)
    return()
  endif()
  if(NOT ARG_LINK_ADDRESS)
    set(ARG_LINK_ADDRESS 0x80400000)
  endif()
  # No sibling calls: the load-time translator takes a `j` out of a function only to a function of
  # the mod itself, so calls to the game, imports and events must stay `jal`.
  set(flags -march=vr4300 -mno-abicalls -fno-pic -G0 -mno-check-zero-division -ffreestanding -O2
    -fno-asynchronous-unwind-tables -fno-optimize-sibling-calls)
  if(ARG_ABI STREQUAL "o64")
    list(APPEND flags -mabi=o64)
  else()
    list(APPEND flags -mabi=32 -mfp32)
  endif()
  list(APPEND flags ${ARG_OPTIONS})
  set(dir ${VELK_MIPS_FIXTURE_ROOT}/${name})
  file(MAKE_DIRECTORY ${dir})
  get_filename_component(side ${ARG_SIDE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})

  set(objects)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
    get_filename_component(base ${source} NAME)
    set(object ${dir}/${base}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${VELK_MIPS_GCC} ${flags} -c ${source} -o ${object}
      DEPENDS ${source}
      COMMENT "MIPS fixture ${name}: compiling ${base}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()

  add_custom_command(OUTPUT ${dir}/${name}.ld
    COMMAND mod_fixture_tool script ${side} ${ARG_LINK_ADDRESS} ${dir}/${name}.ld
    DEPENDS ${side} mod_fixture_tool
    VERBATIM)
  add_custom_command(OUTPUT ${dir}/${name}.elf
    COMMAND ${VELK_MIPS_LD} -EB -T ${dir}/${name}.ld --emit-relocs -o ${dir}/${name}.elf ${objects}
    DEPENDS ${objects} ${dir}/${name}.ld
    COMMENT "MIPS fixture ${name}: linking"
    VERBATIM)
  add_custom_command(OUTPUT ${dir}/mod_syms.bin ${dir}/mod_binary.bin
    COMMAND mod_fixture_tool convert ${dir}/${name}.elf ${side} ${dir}/mod_syms.bin ${dir}/mod_binary.bin
    DEPENDS ${dir}/${name}.elf ${side} mod_fixture_tool
    COMMENT "MIPS fixture ${name}: mod files"
    VERBATIM)
  add_custom_target(mips_fixture_${name} DEPENDS ${dir}/mod_syms.bin ${dir}/mod_binary.bin)
endfunction()
