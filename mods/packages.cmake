# Mod packages and the scan of the mods folder, the mod list file and the configuration saver.
target_sources(mods PRIVATE packages.cpp mod_list.cpp)
target_link_libraries(mods PUBLIC zip_reader)
