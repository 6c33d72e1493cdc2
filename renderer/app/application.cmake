# The renderer application: its set-up decisions (plain rules), and the object that sets up, drives
# and ends the whole renderer for the host.
velk_library(vexel_application_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/application_rules.cpp
  PUBLIC_DEPS renderer_config rhi)

find_package(SDL2 REQUIRED CONFIG)
velk_library(vexel_application
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/application.cpp
    ${CMAKE_CURRENT_LIST_DIR}/application_operations.cpp
  DEPS SDL2::SDL2 platform rhi_vulkan
  PUBLIC_DEPS vexel_application_rules vexel_flush vexel_texture_cache)
if(TARGET rhi_d3d12)
  target_link_libraries(vexel_application PRIVATE rhi_d3d12)
  target_compile_definitions(vexel_application PRIVATE VELK_HAS_D3D12)
endif()
