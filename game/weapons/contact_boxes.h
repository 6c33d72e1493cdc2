#pragma once
// Contact boxes (process kind 17, level-item type 8): an invisible box on the collision grid that
// holds up to four positions taken from other placements of the level item. A unit whose group
// word is 0 or 3 that touches it gets the answer 8 and the address of the position list; any other
// toucher gets 2. The box has no update and no draw, and stays until the pool is cleared.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kContactBoxKind = 17;

// ItemObjectKind17: four position entries of collectItemPartPositions (f32 x, f32 y, u16 heading,
// byte zone); entries no placement filled keep the record's old words.
namespace contact_box {
constexpr uint32_t kFirstPosition = 0x0C;   // entry 0, from the placements of entry word +4
constexpr uint32_t kOtherPositions = 0x18;  // entries 1..3, from those of entry word +8
constexpr uint32_t kAnswerTouched = 8, kAnswerOther = 2;
constexpr uint32_t kAnswerList = 8;  // answer word +8: the address of entry 0
}  // namespace contact_box

void spawnItemType8(uint8_t* rdram, quorl_context* ctx);       // 0x800E56D0
void itemObject17Contact(uint8_t* rdram, quorl_context* ctx);  // 0x800E5804
void itemObject17Message(uint8_t* rdram, quorl_context* ctx);  // 0x800E5860

}  // namespace game::weapons
