# Texture packs loaded into the texture cache on the recording fake of the RHI, with the real
# image readers and pack file systems; the display side's hash lookups through it.
find_package(nlohmann_json 3 REQUIRED)
velk_test(texture_packs SANITIZE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_packs_test.cpp
  DEPS vexel_texture_cache vexel_display tmem_hasher texture_pack_fs renderer_fake_rhi test_image_files test_zip_writer
    test_support nlohmann_json::nlohmann_json)
