# Loading the enabled mods at game start, and the BPS patches of cartridge patch mods.
target_sources(mods PRIVATE loading.cpp bps.cpp)
