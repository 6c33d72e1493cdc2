# Reading a code mod's symbol and binary files into the translator's context and placing its
# sections in console memory.
target_sources(mods PRIVATE code_files.cpp)
target_link_libraries(mods PUBLIC mipsforge)
