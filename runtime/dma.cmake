# Cartridge DMA, save memory and the save writer, the safe-write helpers, Controller Pak emulation.
target_sources(runtime PRIVATE pi.cpp saves.cpp safe_file.cpp controller_pak.cpp)
