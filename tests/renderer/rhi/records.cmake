velk_test(rhi_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/records_test.cpp DEPS rhi)
