# The heap inside console memory for mods and its allocator.
target_sources(runtime PRIVATE heap.cpp rdram_heap.cpp)
