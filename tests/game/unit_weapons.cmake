# Firing the weapon ids of a unit and its weapon slots, reload, ammunition and grants, with
# synthetic unit types, constants and weapon table, and recording spawners.
velk_test(game_unit_fire SOURCES units/unit_fire_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(game_weapon_slots SOURCES units/weapon_slots_test.cpp DEPS game_test_support EXACT SANITIZE)
