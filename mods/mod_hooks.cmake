# Hook slots and events with their dispatchers, the product's code steps, and the functions
# exported to mods.
target_sources(mods PRIVATE hooks.cpp code_steps.cpp exports.cpp)
