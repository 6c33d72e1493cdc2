# Shared compile settings and helpers for every target of the tree.

add_compile_options(-Wall -Wextra)

# mold, where it is installed (./velk installs it), links the many test programs several times
# faster than the system linker.
find_program(VELK_MOLD mold)
if(VELK_MOLD AND NOT VELK_NO_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# Every test program carries most of the tree (the whole translated game for many), so the linked
# programs keep their debug information compressed: uncompressed, the two builds' programs took
# about 22 GB of disk.
add_link_options(-Wl,--compress-debug-sections=zlib)

if(VELK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The sanitizers' static check records hold millions of pointers; in a position-independent
  # program each needs a load-time relocation record (about 70 MB per test program).
  add_link_options(-fsanitize=address,undefined -no-pie)
endif()

# Code that has to compute exactly as the console does (the translated game, the runtime's
# library replacements, the audio microcode and translator output) is built with these flags.
# This is the one list; the floating-point probe test compiles with it too.
set(VELK_EXACT_FLAGS -ffp-contract=off -frounding-math -fno-strict-aliasing -fwrapv)

# Code whose native entries mods overwrite with a jump (translated game functions, the runtime's
# replacement routines): each function starts on 16 bytes and stays opaque to its callers, as
# GCC's noipa makes it (no inlining, cloning, merging or inter-procedural analysis of callees).
# Functions declared inline still inline.
set(VELK_PATCHABLE_FLAGS -falign-functions=16 -fno-ipa-icf -fno-ipa-ra -fno-ipa-modref -fno-ipa-pure-const
  -fno-ipa-reference -fno-ipa-sra -fno-ipa-cp -fno-ipa-cp-clone -fno-ipa-bit-cp -fno-ipa-vrp
  -fno-ipa-stack-alignment -fno-partial-inlining -fno-inline-functions -fno-inline-small-functions
  -fno-inline-functions-called-once)

function(velk_exact_target target)
  target_compile_options(${target} PRIVATE ${VELK_EXACT_FLAGS})
endfunction()

# velk_library(NAME [EXACT] [PATCHABLE] SOURCES ... [DEPS ...]): a static library of one folder.
function(velk_library name)
  cmake_parse_arguments(ARG "EXACT;PATCHABLE" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(ARG_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  endif()
  if(ARG_PUBLIC_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS})
  endif()
  if(ARG_EXACT)
    velk_exact_target(${name})
  endif()
  if(ARG_PATCHABLE)
    target_compile_options(${name} PRIVATE ${VELK_PATCHABLE_FLAGS})
  endif()
endfunction()

# velk_test(NAME SOURCES ... [DEPS ...] [EXACT] [SANITIZE] [LABELS ...]): one GoogleTest program,
# one CTest entry named NAME so that `ctest -R NAME` selects it. SANITIZE (implied for runtime_*
# tests) also runs it in the AddressSanitizer/UBSan build of `./velk test`.
function(velk_test name)
  cmake_parse_arguments(ARG "EXACT;SANITIZE" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(ARG_SANITIZE OR name MATCHES "^runtime_")
    set_property(GLOBAL APPEND PROPERTY VELK_SANITIZED_TESTS ${name})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  velk_test_compile_options(${name})
  if(ARG_EXACT)
    velk_exact_target(${name})
    target_precompile_headers(${name} REUSE_FROM velk_test_pch_exact)
  else()
    target_precompile_headers(${name} REUSE_FROM velk_test_pch)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# Each folder's CMakeLists.txt calls velk_include_parts(): every <feature>.cmake file beside it is
# included, so independent features of one folder never edit the same build file.
macro(velk_include_parts)
  file(GLOB _velk_parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _velk_parts)
  foreach(_velk_part IN LISTS _velk_parts)
    include(${_velk_part})
  endforeach()
endmacro()

# Adds every sub-folder (of the listed names) that has a CMakeLists.txt.
macro(velk_add_subfolders)
  foreach(_velk_sub ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_velk_sub}/CMakeLists.txt)
      add_subdirectory(${_velk_sub})
    endif()
  endforeach()
endmacro()

# Test code is compiled with less optimisation and line-only debug information in the optimised
# build: it halves the compile time of the GoogleTest-heavy sources, keeps file and line in every
# backtrace, and changes nothing of the code under test, whose libraries keep their own flags.
function(velk_test_compile_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1 -g1>)
endfunction()

# GoogleTest, GoogleMock and the standard library headers every test uses, parsed once per build
# instead of once per test source; test programs built with the translated-code flags share a
# second copy made with those flags. Called once, before the first velk_test.
function(velk_test_precompiled_headers)
  set(headers <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <atomic> <chrono> <cstdint>
    <cstring> <functional> <map> <memory> <mutex> <optional> <string> <thread> <vector>)
  # Made as small programs, so the header is compiled with the executables' own flags (-fPIE).
  file(WRITE ${CMAKE_BINARY_DIR}/velk_test_pch.cpp "// the precompiled header's own source\n")
  foreach(pch velk_test_pch velk_test_pch_exact)
    add_executable(${pch} EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/velk_test_pch.cpp)
    target_link_libraries(${pch} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
    target_precompile_headers(${pch} PRIVATE ${headers})
    velk_test_compile_options(${pch})
  endforeach()
  velk_exact_target(velk_test_pch_exact)
endfunction()
