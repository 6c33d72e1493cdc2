# The tools' texture manager: requests and dumps over a State the tests fill, and whole frames
# through the flush on lavapipe with the renderer rig.
find_package(nlohmann_json 3 REQUIRED)
velk_test(tools_textures SANITIZE
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/texture_manager_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/texture_requests_gpu_test.cpp
  DEPS vexel_texture_manager vexel_flush renderer_rig tmem_hasher test_support rhi_vulkan
    nlohmann_json::nlohmann_json
  TIMEOUT 600)
