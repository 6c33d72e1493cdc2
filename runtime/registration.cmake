# Game registration, the stored cartridge image and the runtime's access to the mod manager.
target_sources(runtime PRIVATE registration.cpp rom_image.cpp mod_access.cpp)
target_link_libraries(runtime PUBLIC mods_version PRIVATE xxhash)
