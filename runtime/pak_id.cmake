# The identity check of an emulated Controller Pak (the game's pak identity check asks it).
target_sources(runtime PRIVATE controller_pak_id.cpp)
