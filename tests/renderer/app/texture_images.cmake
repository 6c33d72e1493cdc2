# Replacement images (DDS, PNG, the low-mip cache) on the recording fake of the RHI, with the
# replay of the texture-pack fuzz inputs; the same images on lavapipe.
velk_library(test_image_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_files.cpp)
set(VELK_PACK_FUZZ_SUPPORT
  ${CMAKE_CURRENT_LIST_DIR}/fuzz/targets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fuzz/seeds.cpp)
set(VELK_PACK_FUZZ_DEPS
  replacement_images texture_pack_fs texture_replacements renderer_fake_rhi test_image_files test_zip_writer)
velk_test(texture_images SANITIZE
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/texture_images_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/low_mip_cache_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pack_fuzz_replay_test.cpp
    ${VELK_PACK_FUZZ_SUPPORT}
  DEPS ${VELK_PACK_FUZZ_DEPS}
  DEFINES VELK_PACK_FUZZ_DIR="${CMAKE_CURRENT_LIST_DIR}/fuzz")

# Regenerates the seed corpus in the source tree after a change of the file builders (built on
# demand, not by the default build):
#   ninja -C build texture_packs_write_corpus && build/tests/renderer/app/texture_packs_write_corpus tests/renderer/app/fuzz/corpus
add_executable(texture_packs_write_corpus EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/fuzz/write_corpus.cpp ${VELK_PACK_FUZZ_SUPPORT})
target_link_libraries(texture_packs_write_corpus PRIVATE ${VELK_PACK_FUZZ_DEPS})

velk_test(texture_images_gpu SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_images_gpu_test.cpp
  DEPS replacement_images rhi_vulkan renderer_config renderer_test_support test_image_files)

# uploadDDS of a 1024 x 1024 BC1 file with its mips into host memory against memcpy of the file
# (not a test: run it by hand).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_dds_upload ${CMAKE_CURRENT_LIST_DIR}/dds_upload_bench.cpp)
  target_link_libraries(bench_dds_upload PRIVATE replacement_images renderer_fake_rhi test_image_files
    benchmark::benchmark)
endif()
