# The heap inside console memory for mods; the allocator is the mod system's mods_heap.
target_sources(runtime PRIVATE heap.cpp)
target_link_libraries(runtime PUBLIC mods_heap)
