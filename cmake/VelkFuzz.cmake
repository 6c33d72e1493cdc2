# What the fuzz builds share. Each is a small project of its own (tests/online/fuzz,
# tests/renderer/app/fuzz) that compiles only the code it fuzzes, with clang++ and libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer. A project sets VELK_ROOT (the tree's root) and
# VELK_FUZZ_SECONDS, then includes this file after its project() line.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "the fuzz build needs clang++ (libFuzzer): -DCMAKE_CXX_COMPILER=clang++-14")
endif()
include_directories(${VELK_ROOT})
enable_testing()

set(VELK_FUZZ_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_compile_options(-Wall -Wextra ${VELK_FUZZ_SANITIZE})
add_link_options(-fsanitize=address,undefined)

# The libraries' own build files are included with this stand-in of the tree's helper: a library
# is built only where a fuzz target needs it, and sources named relative to a build file are
# found beside it.
function(velk_library name)
  cmake_parse_arguments(ARG "EXACT" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  set(sources)
  foreach(source IN LISTS ARG_SOURCES)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${CMAKE_CURRENT_LIST_DIR}/${source})
    endif()
    list(APPEND sources ${source})
  endforeach()
  add_library(${name} STATIC EXCLUDE_FROM_ALL ${sources})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} PUBLIC ${ARG_PUBLIC_DEPS})
endfunction()

# velk_fuzz_targets(PREFIX p MAIN source LIBRARY library TARGETS t...): for each
# target one libFuzzer program and one CTest test <p><t>, built from MAIN with VELK_FUZZ_TARGET
# naming the target. The test runs for VELK_FUZZ_SECONDS from the seed corpus in corpus/<t>
# beside the project; new inputs go to the build folder, crash inputs to its artifacts/.
function(velk_fuzz_targets)
  cmake_parse_arguments(ARG "" "PREFIX;MAIN;LIBRARY" "TARGETS" ${ARGN})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/artifacts)
  math(EXPR limit "${VELK_FUZZ_SECONDS} + 120")
  foreach(target IN LISTS ARG_TARGETS)
    set(exe ${ARG_PREFIX}${target})
    add_executable(${exe} ${ARG_MAIN})
    target_compile_definitions(${exe} PRIVATE VELK_FUZZ_TARGET="${target}")
    target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${exe} PRIVATE ${ARG_LIBRARY})
    set(work ${CMAKE_BINARY_DIR}/corpus/${target})
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${exe}
      COMMAND ${exe} -max_total_time=${VELK_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
              -print_final_stats=1 -artifact_prefix=${CMAKE_BINARY_DIR}/artifacts/${target}-
              ${work} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${target})
    set_tests_properties(${exe} PROPERTIES TIMEOUT ${limit}
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endforeach()
endfunction()
