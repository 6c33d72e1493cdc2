# The dedicated authority's memory of a match: the tick store with its journal and snapshot
# files, and the control record of a public authority.
find_package(nlohmann_json 3 REQUIRED)
velk_library(online_authority_store
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/authority_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/authority_control.cpp
  DEPS nlohmann_json::nlohmann_json platform
  PUBLIC_DEPS online_wire online_state_digest)
