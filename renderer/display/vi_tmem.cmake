# The video interface's register snapshot with its derived values and history (plain arithmetic,
# read by the display-list state and the output draw).
velk_library(vexel_vi EXACT SOURCES ${CMAKE_CURRENT_LIST_DIR}/vi_registers.cpp)
# Texture identity: the hash of what a tile reads from texture memory. The hasher compiles XXH3
# inline: the digests are the library's.
velk_library(tmem_hasher SOURCES ${CMAKE_CURRENT_LIST_DIR}/tmem_hasher.cpp PUBLIC_DEPS render_records)
