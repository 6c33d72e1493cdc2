# The safe write of a whole file: temporary file, flush, rename, sync of the folder.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/safe_write.cpp)
