# Shared compile settings and helpers for every target of the tree.

add_compile_options(-Wall -Wextra)

# mold, where it is installed (./velk installs it), links the test programs several times faster
# than the system linker.
find_program(VELK_MOLD mold)
if(VELK_MOLD AND NOT VELK_NO_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

if(VELK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # The sanitizers' static check records hold millions of pointers; in a position-independent
  # program each needs a load-time relocation record (about 70 MB per test program).
  add_link_options(-fsanitize=address,undefined -no-pie)
  # The sanitizers' reports need file and line, which the line tables alone give; the full debug
  # information of every object would double this build's size and link time.
  add_compile_options($<$<CONFIG:Debug>:-g1>)
  # Linked programs keep their debug information compressed.
  add_link_options(-Wl,--compress-debug-sections=zlib)
else()
  # The optimised build keeps the full debug information of each object beside it (<object>.dwo),
  # where debuggers find it, instead of copying it into every program that links the object: the
  # programs stay small and link in a fraction of the time.
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-gsplit-dwarf>)
  # It keeps every type, function, line and variable, but not the tracking of where each variable
  # lives at each instruction of optimised code, which costs about a sixth of the optimised build's
  # compile time; the code generated is the same.
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-fno-var-tracking>)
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

# Sources per unity batch of the libraries that are not translated code, and of the test programs:
# one batch parses the headers its sources share once.
set(VELK_UNITY_BATCH 16 CACHE STRING "Sources per unity batch of a library")
set(VELK_TEST_UNITY_BATCH 32 CACHE STRING "Sources per unity batch of a test program")

function(velk_exact_target target)
  target_compile_options(${target} PRIVATE ${VELK_EXACT_FLAGS})
endfunction()

# ------------------------------------------------------------------------------------------------
# Header views. No target sees the source tree as a whole: sources include headers by their path
# from the tree's root (#include "runtime/quorl.h"), and that path resolves only through the view
# of the header's folder, which the folder's libraries hand to the targets that link them. A view
# is a folder of the build tree with a link to each header of one source folder (not of its
# sub-folders, which have views of their own). So a source that includes a header of a folder its
# target does not link fails to compile.
#
# A folder whose libraries offer the others only part of their headers names that part with
# velk_public_headers(...) before its first library: those headers form the folder's public view,
# and the rest stay in the folder's own view, which its libraries compile with and which the
# interface target <library>_internals hands to that library's tests.

# velk_public_headers(h ...): the headers of this folder that other folders may include.
function(velk_public_headers)
  set_property(DIRECTORY PROPERTY VELK_PUBLIC_HEADERS ${ARGN})
  set_property(DIRECTORY PROPERTY VELK_PUBLIC_HEADERS_SET TRUE)
endfunction()

# Makes (or brings up to date) the view ${VELK_BUILD_ROOT}/include/<name>/<folder>/ holding a link
# to each of <headers> of <folder> (relative to the tree's root) and nothing else.
function(_velk_make_view name folder out)
  set(root ${VELK_BUILD_ROOT}/include/${name})
  set(dir ${root}/${folder})
  # The view replaces and removes files in its folder: it must be a folder of the build tree.
  cmake_path(IS_PREFIX root "${dir}" NORMALIZE inside)
  if(NOT inside OR folder MATCHES "^\\.\\.(/|$)")
    message(FATAL_ERROR "The header view of ${folder} would be ${dir}, outside ${root}: "
                        "the source folder is not inside the tree ${VELK_ROOT}")
  endif()
  file(MAKE_DIRECTORY ${dir})
  file(GLOB existing LIST_DIRECTORIES false ${dir}/*)
  set(wanted)
  foreach(header IN LISTS ARGN)
    list(APPEND wanted ${dir}/${header})
    if(NOT EXISTS ${VELK_ROOT}/${folder}/${header})
      message(FATAL_ERROR "${folder}: header ${header} does not exist")
    endif()
    if(NOT IS_SYMLINK ${dir}/${header})
      file(CREATE_LINK ${VELK_ROOT}/${folder}/${header} ${dir}/${header} SYMBOLIC COPY_ON_ERROR)
    endif()
  endforeach()
  foreach(link IN LISTS existing)
    if(NOT link IN_LIST wanted)
      file(REMOVE ${link})
    endif()
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# The views of the current source folder: <public> for other folders, <all> for the folder itself.
function(_velk_folder_views public all)
  file(RELATIVE_PATH folder ${VELK_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "." key ${folder})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  _velk_make_view(${key} ${folder} all_root ${headers})
  get_property(subset_set DIRECTORY PROPERTY VELK_PUBLIC_HEADERS_SET)
  if(subset_set)
    get_property(subset DIRECTORY PROPERTY VELK_PUBLIC_HEADERS)
    _velk_make_view(${key}.public ${folder} public_root ${subset})
  else()
    set(public_root ${all_root})
  endif()
  set(${public} ${public_root} PARENT_SCOPE)
  set(${all} ${all_root} PARENT_SCOPE)
endfunction()

# The whole test tree, for test programs and test-support libraries (tests may include any test
# header; product headers still come only through the views of what they link).
function(_velk_test_tree_target)
  if(TARGET velk_test_tree)
    return()
  endif()
  set(root ${VELK_BUILD_ROOT}/include/tests-tree)
  file(MAKE_DIRECTORY ${root})
  if(NOT IS_SYMLINK ${root}/tests)
    file(CREATE_LINK ${VELK_ROOT}/tests ${root}/tests SYMBOLIC)
  endif()
  add_library(velk_test_tree INTERFACE)
  target_include_directories(velk_test_tree INTERFACE ${root})
endfunction()

function(_velk_in_tests out)
  file(RELATIVE_PATH folder ${VELK_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^tests(/|$)")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# velk_headers(target): gives a target made with add_library/add_executable its folder's views
# (the public one to what links it, its own for itself), as velk_library does.
function(velk_headers target)
  _velk_in_tests(in_tests)
  if(in_tests)
    _velk_test_tree_target()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE velk_test_tree)
    else()
      target_link_libraries(${target} PUBLIC velk_test_tree)
    endif()
    return()
  endif()
  _velk_folder_views(public all)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" OR type STREQUAL "MODULE_LIBRARY")
    target_include_directories(${target} PRIVATE ${all})
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${public})
  else()
    target_include_directories(${target} PUBLIC ${public})
    if(NOT public STREQUAL all)
      target_include_directories(${target} PRIVATE ${all})
      add_library(${target}_internals INTERFACE)
      target_include_directories(${target}_internals INTERFACE ${all})
      target_link_libraries(${target}_internals INTERFACE ${target})
    endif()
  endif()
endfunction()

# velk_library(NAME [EXACT] [PATCHABLE] [INTERFACE] SOURCES ... [DEPS ...] [PUBLIC_DEPS ...]):
# a static library of one folder (the folder whose CMakeLists.txt defines it), with the folder's
# views. It is built in unity batches of VELK_UNITY_BATCH sources, but for translated code
# (PATCHABLE), whose sources keep file-local helpers of the same names; a source that cannot
# share a batch says so with the source property SKIP_UNITY_BUILD_INCLUSION. A library of the
# test tree is compiled as test code.
function(velk_library name)
  cmake_parse_arguments(ARG "EXACT;PATCHABLE;INTERFACE" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  if(ARG_INTERFACE)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
    velk_headers(${name})
    return()
  endif()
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
  if(NOT ARG_PATCHABLE)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELK_UNITY_BATCH})
  endif()
  _velk_folder_target(${name})
endfunction()

# velk_executable(NAME SOURCES ... [DEPS ...]): a program of one folder, with the folder's view.
function(velk_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  _velk_folder_target(${name})
endfunction()

# The views of a library or program of this folder; test code's compile options in the test tree.
function(_velk_folder_target name)
  velk_headers(${name})
  _velk_in_tests(in_tests)
  if(in_tests)
    velk_test_compile_options(${name})
  endif()
endfunction()

# ------------------------------------------------------------------------------------------------
# Tests. Each test folder builds one test program (or a few, where a group of its tests must not
# share a program with the others: a fake of a library the rest link for real). The program holds
# the test sources of every velk_test of the folder, built in unity batches, and CTest runs it
# once per velk_test, named NAME, for the tests of that velk_test's sources (tests/support/
# test_main.cpp). So `ctest -R NAME` selects what it always selected.
#
# velk_test(NAME SOURCES ... [DEPS ...] [EXACT] [SANITIZE] [LABELS ...] [TIMEOUT s]
#           [PROGRAM group] [DEFINES NAME=value ...] [DEPENDS target ...] [WRAPPER command ...])
#   DEPS are linked into the program; DEFINES apply to the whole program (two tests of one
#   program may not give one name two values); DEPENDS are built before the program; WRAPPER runs
#   the program (e.g. sh tests/support/with_display.sh). SANITIZE (implied for runtime_* tests)
#   also builds and runs the test in the AddressSanitizer/UBSan build of `./velk test`; that build
#   defines only such tests. Sources that are not test sources (support code) may be listed by
#   several tests and are built once.
function(velk_test name)
  cmake_parse_arguments(ARG "EXACT;SANITIZE" "TIMEOUT;PROGRAM" "SOURCES;DEPS;LABELS;DEFINES;DEPENDS;WRAPPER" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "velk_test(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(name MATCHES "^runtime_")
    set(ARG_SANITIZE TRUE)
  endif()
  if(VELK_SANITIZE AND NOT ARG_SANITIZE)
    return()
  endif()
  if(ARG_SANITIZE)
    set_property(GLOBAL APPEND PROPERTY VELK_SANITIZED_TESTS ${name})
  endif()
  file(RELATIVE_PATH folder ${VELK_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^tests/?" "" folder "${folder}")
  string(REPLACE "/" "_" group "${folder}")
  if(ARG_PROGRAM)
    set(group ${ARG_PROGRAM})
  endif()
  set(program tests_${group})
  set(sources)
  foreach(source IN LISTS ARG_SOURCES)
    if(NOT source MATCHES "^\\$<" AND NOT IS_ABSOLUTE ${source})
      set(source ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
    list(APPEND sources ${source})
  endforeach()
  get_property(programs DIRECTORY PROPERTY VELK_TEST_PROGRAMS)
  if(NOT program IN_LIST programs)
    set_property(DIRECTORY APPEND PROPERTY VELK_TEST_PROGRAMS ${program})
    if(NOT programs)
      cmake_language(DEFER CALL _velk_test_programs)
    endif()
  endif()
  set_property(DIRECTORY APPEND PROPERTY VELK_TESTS_OF_${program} ${name})
  foreach(field SOURCES DEPS LABELS DEFINES DEPENDS WRAPPER TIMEOUT)
    if(field STREQUAL "SOURCES")
      set(value ${sources})
    else()
      set(value ${ARG_${field}})
    endif()
    set_property(DIRECTORY PROPERTY VELK_TEST_${name}_${field} ${value})
  endforeach()
  set_property(DIRECTORY PROPERTY VELK_TEST_${name}_EXACT ${ARG_EXACT})
endfunction()

# Makes the folder's test programs and their CTest entries (called at the end of the folder).
function(_velk_test_programs)
  get_property(programs DIRECTORY PROPERTY VELK_TEST_PROGRAMS)
  foreach(program IN LISTS programs)
    get_property(tests DIRECTORY PROPERTY VELK_TESTS_OF_${program})
    set(sources)
    set(deps)
    set(defines)
    set(depends)
    set(exact FALSE)
    foreach(test IN LISTS tests)
      get_property(test_sources DIRECTORY PROPERTY VELK_TEST_${test}_SOURCES)
      get_property(test_deps DIRECTORY PROPERTY VELK_TEST_${test}_DEPS)
      get_property(test_defines DIRECTORY PROPERTY VELK_TEST_${test}_DEFINES)
      get_property(test_depends DIRECTORY PROPERTY VELK_TEST_${test}_DEPENDS)
      get_property(test_exact DIRECTORY PROPERTY VELK_TEST_${test}_EXACT)
      list(APPEND sources ${test_sources})
      list(APPEND deps ${test_deps})
      list(APPEND depends ${test_depends})
      if(test_exact)
        set(exact TRUE)
      endif()
      foreach(define IN LISTS test_defines)
        string(REGEX REPLACE "=.*" "" define_name "${define}")
        if(DEFINED _velk_define_${define_name} AND NOT _velk_define_${define_name} STREQUAL define)
          message(FATAL_ERROR "${program}: ${test} defines ${define}, another test of the program "
                              "${_velk_define_${define_name}}; give one of them a PROGRAM of its own")
        endif()
        set(_velk_define_${define_name} "${define}")
        list(APPEND defines ${define})
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES sources)
    list(REMOVE_DUPLICATES deps)
    list(REMOVE_DUPLICATES defines)
    add_executable(${program} ${sources})
    target_link_libraries(${program} PRIVATE ${deps} velk_test_main GTest::gtest GTest::gmock)
    velk_headers(${program})
    velk_test_compile_options(${program})
    if(defines)
      target_compile_definitions(${program} PRIVATE ${defines})
    endif()
    if(depends)
      list(REMOVE_DUPLICATES depends)
      add_dependencies(${program} ${depends})
    endif()
    if(exact)
      velk_exact_target(${program})
      target_precompile_headers(${program} REUSE_FROM velk_test_pch_exact)
    else()
      target_precompile_headers(${program} REUSE_FROM velk_test_pch)
    endif()
    set_target_properties(${program} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELK_TEST_UNITY_BATCH})
    if(VELK_SANITIZE)
      set_property(GLOBAL APPEND PROPERTY VELK_SANITIZED_PROGRAMS ${program})
    endif()
    foreach(test IN LISTS tests)
      get_property(test_sources DIRECTORY PROPERTY VELK_TEST_${test}_SOURCES)
      get_property(wrapper DIRECTORY PROPERTY VELK_TEST_${test}_WRAPPER)
      get_property(labels DIRECTORY PROPERTY VELK_TEST_${test}_LABELS)
      get_property(timeout DIRECTORY PROPERTY VELK_TEST_${test}_TIMEOUT)
      set(selection)
      foreach(source IN LISTS test_sources)
        if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|c)$")
          continue()
        endif()
        file(RELATIVE_PATH relative ${VELK_ROOT} ${source})
        list(APPEND selection ${relative})
      endforeach()
      list(JOIN selection "," selection)
      add_test(NAME ${test} COMMAND ${wrapper} $<TARGET_FILE:${program}> --velk_sources=${selection})
      if(NOT timeout)
        set(timeout 300)
      endif()
      set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
      if(labels)
        set_tests_properties(${test} PROPERTIES LABELS "${labels}")
      endif()
    endforeach()
  endforeach()
endfunction()

# Adds every sub-folder (of the listed names) that has a CMakeLists.txt.
macro(velk_add_subfolders)
  foreach(_velk_sub ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_velk_sub}/CMakeLists.txt)
      add_subdirectory(${_velk_sub})
    endif()
  endforeach()
endmacro()

# Each folder's CMakeLists.txt may keep independent features in <feature>.cmake files beside it
# and include them all with velk_include_parts().
macro(velk_include_parts)
  file(GLOB _velk_parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _velk_parts)
  foreach(_velk_part IN LISTS _velk_parts)
    include(${_velk_part})
  endforeach()
endmacro()

# Test code is compiled without optimisation and with line-only debug information in the
# optimised build: it takes about a third of the compile time of the GoogleTest-heavy sources off
# (a half against -O2), keeps file and line in every backtrace, and changes nothing of the code
# under test, whose libraries keep their own flags.
function(velk_test_compile_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0 -g1>)
endfunction()

# GoogleTest, GoogleMock and the standard library headers every test uses, parsed once per build
# instead of once per test source; test programs built with the translated-code flags share a
# second copy made with those flags. Called once, before the first velk_test.
function(velk_test_precompiled_headers)
  set(headers <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <atomic> <chrono> <cstdint>
    <cstring> <functional> <map> <memory> <mutex> <optional> <string> <thread> <vector>)
  # Made as small programs, so the header is compiled with the executables' own flags (-fPIE).
  file(WRITE ${VELK_BUILD_ROOT}/velk_test_pch.cpp "// the precompiled header's own source\n")
  foreach(pch velk_test_pch velk_test_pch_exact)
    add_executable(${pch} EXCLUDE_FROM_ALL ${VELK_BUILD_ROOT}/velk_test_pch.cpp)
    target_link_libraries(${pch} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
    target_precompile_headers(${pch} PRIVATE ${headers})
    velk_test_compile_options(${pch})
  endforeach()
  velk_exact_target(velk_test_pch_exact)
endfunction()
