# The allocator of the heap inside console memory, on its own so the runtime places it without
# linking the manager.
velk_library(mods_heap SOURCES rdram_heap.cpp)
