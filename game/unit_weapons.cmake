# A unit's weapons: firing the seventeen weapon ids with the muzzle point and colour sequences, and
# the two weapon slots with reload, ammunition, weapon order and grants.
target_sources(game_system PRIVATE units/unit_weapons.cpp units/weapon_slots.cpp)
