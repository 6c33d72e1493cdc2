# Mod code translated at load time: MIPS fixtures loaded as mods' code and run against the same C
# compiled for the host.
include(${CMAKE_SOURCE_DIR}/cmake/VelkMipsFixtures.cmake)

velk_mips_fixture(live_code SOURCES mips/live_code.c mips/weighted_bits.S SIDE mips/live_code.side)
velk_mips_fixture(live_code_o64 SOURCES mips/live_code.c mips/weighted_bits.S SIDE mips/live_code_o64.side ABI o64
  OPTIONS -DLIVE_CODE_WIDE)
velk_mips_fixture(checked_divide SOURCES mips/checked_divide.c SIDE mips/checked_divide.side
  OPTIONS -mcheck-zero-division)

# The fixtures' C for the host, with the exact flags and without vectorising (the benchmark's
# reference is the code a plain build of it gives).
velk_library(live_code_native EXACT SOURCES ${CMAKE_CURRENT_LIST_DIR}/translator/live_code_native.cpp)
target_compile_options(live_code_native PRIVATE -O2 -fno-tree-vectorize)

add_library(live_code_fixture STATIC translator/live_code_fixture.cpp)
target_link_libraries(live_code_fixture PUBLIC mods)
velk_test_compile_options(live_code_fixture)

if(VELK_HAVE_MIPS_TOOLCHAIN)
  velk_test(live_code
    SOURCES translator/live_code_test.cpp
    DEPS live_code_fixture live_code_native test_support
  DEPENDS mips_fixture_live_code mips_fixture_live_code_o64 mips_fixture_checked_divide
  DEFINES VELK_MIPS_FIXTURES="${VELK_MIPS_FIXTURE_ROOT}")
endif()

# Translation speed and the translated code against the host's (not a test: run it by hand).
find_package(benchmark QUIET)
if(benchmark_FOUND AND VELK_HAVE_MIPS_TOOLCHAIN)
  add_executable(bench_live_translator ${CMAKE_CURRENT_LIST_DIR}/translator/live_translator_bench.cpp)
  target_link_libraries(bench_live_translator PRIVATE live_code_fixture live_code_native test_support
                        benchmark::benchmark)
  add_dependencies(bench_live_translator mips_fixture_live_code mips_fixture_live_code_o64)
  target_compile_definitions(bench_live_translator PRIVATE VELK_MIPS_FIXTURES="${VELK_MIPS_FIXTURE_ROOT}")
endif()
