#pragma once
// A service that one game subsystem offers the others: its console address and its own name.
// Each game folder lists what it offers in its contract.h, with the register convention of every
// service and the layout of the records that other subsystems read. Translated code reaches a
// service through the function map, like every call of the game:
//     call(rdram, ctx, units::kCreateUnit, {params});
// so a service works the same whether its folder registers its translation or a test puts a fake
// at its address.
//
// The conventions of the contracts: arguments travel in a0..a3 and then in the stack words from
// sp+0x10, results in v0 (f0 for a float) unless a service's line says otherwise. Floats that come
// first are in f12 and f14; any other float arrives as its bits in an integer register or stack
// word.
#include <cstdint>

namespace game {

struct Service {
  uint32_t vram;     // console address
  const char* name;  // the function's name
};

}  // namespace game
