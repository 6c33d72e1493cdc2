if(TARGET rhi_d3d12)
  velk_test(rhi_d3d12_helpers SOURCES ${CMAKE_CURRENT_LIST_DIR}/d3d12_helpers_test.cpp DEPS rhi_d3d12)
endif()
