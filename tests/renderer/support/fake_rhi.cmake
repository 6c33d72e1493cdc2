# A recording fake of the render hardware interface for the tests that run without a GPU.
velk_library(renderer_fake_rhi SOURCES ${CMAKE_CURRENT_LIST_DIR}/fake_rhi.cpp PUBLIC_DEPS rhi)
