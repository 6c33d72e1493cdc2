# The unit draw with synthetic unit types and part lists, fixture units and recording view masks
# and model queues, and through the real drawProcesses.
velk_test(game_draw_units SOURCES units/unit_draw_test.cpp DEPS game_test_support EXACT SANITIZE)
