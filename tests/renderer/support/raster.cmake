# The raster programs' CPU reference joins the references; the raster harness draws through the
# raster pipelines on a device.
target_sources(renderer_test_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/raster_reference.cpp)
add_library(raster_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/raster_harness.cpp)
target_link_libraries(raster_test_support PUBLIC raster_shaders frame_blocks renderer_config GTest::gtest)
