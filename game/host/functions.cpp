#include "game/functions.h"

#include "game/host/internals.h"
#include "runtime/replacements.h"

#include <algorithm>

namespace game {

// Slots of game routines that run host code: the empty ones (size 0 marks a slot the runtime
// fills with its own replacement) and the status-register read.
std::span<const GameFunction> host_functions() {
  static const std::vector<GameFunction> table = {
      {0x80078DFC, shared_noop, 28},          {0x80078E18, shared_noop, 28},
      {0x8007919C, shared_noop, 196},         {0x80079260, shared_noop, 772},
      {0x8007D694, shared_noop, 8},           {0x8007D710, shared_noop, 8},
      {0x80082B60, shared_noop, 8},           {0x80082D60, shared_noop, 8},
      {0x80082FE0, shared_noop, 8},           {0x80087C30, shared_noop, 8},
      {0x8009A6F0, shared_noop, 8},           {0x800E9444, shared_noop, 8},
      {0x80104FA0, shared_noop, 16},          {0x80104FB0, shared_noop, 1332},
      {0x80105DA0, read_status_register, 16}, {0x80105DB0, shared_noop, 0},
      {0x80105DD0, shared_noop, 0},           {0x80105DF0, shared_noop, 0},
      {0x80105EA0, shared_noop, 0},           {0x8010CFA0, shared_noop, 0},
      {0x8010F014, shared_noop, 8},           {0x8010F01C, shared_noop, 8},
      {0x8010F024, shared_noop, 8},           {0x8010F02C, shared_noop, 8},
      {0x8010F5F0, shared_noop, 0},           {0x8010F8F0, shared_noop, 0},
      {0x801100A0, shared_noop, 0},           {0x801101FC, shared_noop, 0},
      {0x801104A0, shared_noop, 0},           {0x80110760, shared_noop, 8},
      {0x801108A0, shared_noop, 8},           {0x80111560, shared_noop, 0},
      {0x80112060, shared_noop, 0},           {0x801120E0, shared_noop, 0},
      {0x80113338, shared_noop, 8},
  };
  return table;
}

// The runtime's replacements of the console library, at their console addresses (size 0). The
// empty ones that the host table already lists with its shared no-op are left to that table.
std::span<const GameFunction> replacement_functions() {
  static const std::vector<GameFunction> table = [] {
    const std::span<const GameFunction> host = host_functions();
    std::vector<GameFunction> out;
    for (const tessim::ReplacementSlot& slot : tessim::replacement_slots()) {
      const bool listed = std::any_of(host.begin(), host.end(),
                                      [&](const GameFunction& f) { return f.vram == slot.vram; });
      if (!listed) out.push_back({slot.vram, slot.func, 0});
    }
    return out;
  }();
  return table;
}

}  // namespace game
