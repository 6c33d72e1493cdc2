# The shared 64-bit state digest of gameplay states.
velk_library(online_state_digest SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_digest.cpp)
