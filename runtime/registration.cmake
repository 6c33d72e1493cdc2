# Game registration, the stored cartridge image, the runtime's access to the mod manager and the
# version records it shares with the mods.
target_sources(runtime PRIVATE registration.cpp rom_image.cpp mod_access.cpp version.cpp)
target_link_libraries(runtime PRIVATE xxhash)
