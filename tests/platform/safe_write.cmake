velk_test(platform_safe_write SOURCES ${CMAKE_CURRENT_LIST_DIR}/safe_write_test.cpp DEPS test_support platform SANITIZE)
