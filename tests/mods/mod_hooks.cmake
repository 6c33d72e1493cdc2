# Hook slots, events and their dispatchers; the functions exported to mods; the game start with
# the mod manager installed.
# hooks_test.cpp replaces operator new to count allocations, as the allocation probe of the
# other mod tests does: a program of its own.
velk_test(mod_hooks_events
  SOURCES hooks_test.cpp
  DEPS mods test_support
  SANITIZE
  PROGRAM mods_hooks)

velk_test(mod_exports
  SOURCES exports_test.cpp
  DEPS mods test_support
  SANITIZE)

velk_test(mod_boot
  SOURCES mod_boot_test.cpp
  DEPS mods mod_test_support test_support xxhash)

# run_hook on an empty slot and with one function against a plain context copy and an indirect
# call (not a test: run it by hand).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_mod_hooks ${CMAKE_CURRENT_LIST_DIR}/hooks_bench.cpp)
  target_link_libraries(bench_mod_hooks PRIVATE mods benchmark::benchmark)
endif()
