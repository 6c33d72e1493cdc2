# The per-level lookups (package ranges, texts, time limits) and the area messages.
target_sources(game_system PRIVATE objects/level_lookups.cpp objects/area_messages.cpp)
