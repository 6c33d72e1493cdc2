# The unit table, damage and destruction, and the spawn-spot test, teleport, warp, hit window,
# sounds and step operations, on a level with the real collision grid and recorders for the
# services around a unit (also under the real initProcessHandlers).
velk_test(game_unit_records SOURCES units/unit_records_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(game_unit_damage SOURCES units/unit_damage_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(game_unit_services SOURCES units/unit_services_test.cpp DEPS game_test_support EXACT SANITIZE)
