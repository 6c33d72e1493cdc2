# Mines and drop patterns: messages by sender, code, state and type; multi-frame runs through the
# update and draw passes with recording shots and grid; drop-pattern runs; the grid's reclaim
# through the process manager; one scripted run made twice.
velk_test(world_mines SOURCES objects/mines_test.cpp DEPS boot_test_fixture EXACT SANITIZE)
