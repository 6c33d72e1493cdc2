# The Direct3D 12 back end. Off Windows it builds over vkd3d (Direct3D 12 on Vulkan) when that
# library is found, with an adapter and swap-chain layer of our own in place of DXGI. Resources
# are placed by the range allocator of renderer/rhi, which the Vulkan back end uses too.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(VELK_VKD3D QUIET IMPORTED_TARGET libvkd3d)
endif()
if(WIN32 OR VELK_VKD3D_FOUND)
  find_package(SDL2 REQUIRED CONFIG)
  velk_library(rhi_d3d12 SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/d3d12_helpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/d3d12_memory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/d3d12_device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/d3d12_resources.cpp
    ${CMAKE_CURRENT_LIST_DIR}/d3d12_pipelines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/d3d12_commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/d3d12_raytracing.cpp
    PUBLIC_DEPS rhi)
  if(WIN32)
    target_sources(rhi_d3d12 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/d3d12_dxgi.cpp)
    target_link_libraries(rhi_d3d12 PRIVATE d3d12 dxgi dxguid)
  else()
    target_sources(rhi_d3d12 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/d3d12_vkd3d.cpp)
    target_link_libraries(rhi_d3d12 PRIVATE ${CMAKE_DL_LIBS} SDL2::SDL2)
    target_link_libraries(rhi_d3d12 PUBLIC PkgConfig::VELK_VKD3D)
    target_compile_definitions(rhi_d3d12 PUBLIC VKD3D_WIN32_WCHAR)
  endif()
  # The API objects are COM objects with C vtables (vkd3d's): no C++ type information to check.
  if(VELK_SANITIZE)
    target_compile_options(rhi_d3d12 PUBLIC -fno-sanitize=vptr)
  endif()
endif()
# d3d12_vkd3d.cpp defines the interface identifiers (INITGUID before the first Direct3D header).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/d3d12_vkd3d.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
