# Code entry: the code-entry window's keyboard, the special words, the custom vehicle codes and
# the player set-up records.
target_sources(game_system PRIVATE frontend/code_entry.cpp frontend/entry_codes.cpp)
