#include "tests/game/units/weapon_world.h"
