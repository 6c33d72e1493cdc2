# Tests of the authority's tick store, its journal and snapshot files, and the control record.
velk_test(authority_store
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/authority_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/authority_crash_test.cpp
  DEPS online_authority_store test_support
  TIMEOUT 120)
