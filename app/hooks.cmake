# The cartridge's display-list patches and the host's bodies of the game's native hooks. Part of
# app_entry (entry.cmake), whose services record they use; the hooks compute with the
# translated game's flags.
target_sources(app_entry PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/viewport_patches.cpp
  ${CMAKE_CURRENT_LIST_DIR}/native_hooks.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/native_hooks.cpp
  PROPERTIES COMPILE_OPTIONS "${VELK_EXACT_FLAGS}")
target_link_libraries(app_entry PRIVATE online_gameplay online_state_digest)
