# The host's texture packs: install, listing and the refresh into a texture cache on the
# recording fake of the RHI; the install of a lone ".vxz" argument through velkor_test_host.
find_package(nlohmann_json 3 REQUIRED)
velk_test(host_texture_packs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_packs_test.cpp
  DEPS app_texture_pack_refresh vexel_texture_cache renderer_fake_rhi test_image_files test_zip_writer
    test_support nlohmann_json::nlohmann_json
  DEFINES VELK_TEST_HOST="$<TARGET_FILE:velkor_test_host>"
  DEPENDS velkor_test_host)
