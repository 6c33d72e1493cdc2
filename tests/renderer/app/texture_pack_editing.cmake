# Editing a texture pack loaded into the texture cache and saving its database, on the recording
# fake of the RHI with the real image readers and pack file systems.
find_package(nlohmann_json 3 REQUIRED)
velk_test(texture_pack_editing SANITIZE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_pack_editing_test.cpp
  DEPS vexel_texture_cache texture_pack_fs renderer_fake_rhi test_image_files test_zip_writer test_support
    nlohmann_json::nlohmann_json)
