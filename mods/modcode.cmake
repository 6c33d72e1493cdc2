# Mod code handles: a mod's code translated at load time or taken from its native library.
find_package(fmt REQUIRED)
target_sources(mods PRIVATE code_handle.cpp native_library.cpp linking.cpp base_hooks.cpp)
target_link_libraries(mods PUBLIC mipsforge_live PRIVATE fmt::fmt)
