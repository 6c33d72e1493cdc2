# Mod code handles: a mod's code translated at load time.
find_package(fmt REQUIRED)
target_sources(mods PRIVATE code_handle.cpp)
target_link_libraries(mods PUBLIC mipsforge_live PRIVATE fmt::fmt)
