# TMEM hashing, the pack database and replacement path resolution.
velk_test(texture_identity SANITIZE
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tmem_hasher_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replacement_database_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replacement_paths_test.cpp
  DEPS tmem_hasher texture_replacements texture_pack_fs test_support test_zip_writer xxhash
  DEFINES VELK_TEXID_DATA="${CMAKE_CURRENT_LIST_DIR}/data")

# Speed of the hasher against one XXH3 pass over all of texture memory (not a test: run it by hand).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_tmem_hash ${CMAKE_CURRENT_LIST_DIR}/tmem_hasher_bench.cpp)
  target_link_libraries(bench_tmem_hash PRIVATE tmem_hasher xxhash benchmark::benchmark)
endif()

# Resolving folder packs of 1,000 to 20,000 PNGs against the same images in a ".vxz" (not a test:
# run it by hand).
if(benchmark_FOUND)
  find_package(nlohmann_json 3 REQUIRED)
  add_executable(bench_pack_resolve ${CMAKE_CURRENT_LIST_DIR}/pack_resolve_bench.cpp)
  target_link_libraries(bench_pack_resolve PRIVATE texture_replacements texture_pack_fs test_support test_zip_writer
    nlohmann_json::nlohmann_json benchmark::benchmark)
endif()
