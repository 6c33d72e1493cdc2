# The game arena under its callers, the package directory and its builders over synthetic packages,
# the display-list fixes and the external-resource table.
velk_test(game_arena_packages SOURCES scene/arena_test.cpp scene/packages_test.cpp DEPS game_test_support SANITIZE)
