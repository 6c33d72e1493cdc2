# Effects, projectiles, particles, map and random items, the level-item spawner and the object
# kinds it places: sources go here, rows into weapons/functions.cpp.
