#pragma once
// What the level-item routines and the spawn dispatcher share: reads of the package records, the
// height class of a part, and the game data they compare with.
#include <cstdint>

#include "game/console_call.h"
#include "runtime/float_convert.h"
#include "runtime/quorl.h"

namespace game::weapons {

// A part index of an item entry that names no part.
constexpr uint32_t kNoPart = 0xFFFF;
// The doubles above which a boundary-flagged part gets class 131: itemPartAngleClass's and the
// dispatcher's own copy of the test.
constexpr uint32_t kItemClassLimit = 0x80075948;
constexpr uint32_t kDispatchClassLimit = 0x80075A08;

// Stack argument n of the caller (0 = sp+0x10), read before the callee lowers sp.
inline uint32_t stack_word(const uint8_t* rdram, const quorl_context* ctx, uint32_t n) {
  return rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10 + 4 * n);
}

// A float cut toward zero, as a word.
inline uint32_t trunc_word(float v) { return static_cast<uint32_t>(quorl::trunc_w_s(v)); }

// The package's PackageDescriptor.
uint32_t descriptor_of(const uint8_t* rdram, uint32_t directory, uint32_t package);
// The box (object entry) of a part of the package.
uint32_t part_box_of(const uint8_t* rdram, uint32_t directory, uint32_t package, uint32_t part);
// The SceneObject of a part of the package; 0 for kNoPart.
uint32_t part_entry_of(const uint8_t* rdram, uint32_t directory, uint32_t package, uint32_t part);
// The LevelZone of the loaded level.
uint32_t zone_record(const uint8_t* rdram, uint32_t directory, uint32_t zone);
// The height class of the part's top at the placement height: 1, 2, 3, or with the flag 129, 130,
// 131 (the latter above the double at `limit`); 1 for kNoPart, whose box is not read.
uint32_t height_class(const uint8_t* rdram, uint32_t directory, uint32_t package, uint32_t part, uint32_t flag,
                      float height, uint32_t zone, uint32_t limit);

}  // namespace game::weapons
