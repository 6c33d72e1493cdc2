// Contact boxes (kind 17): the spawn with its positions and box, and the contact answers.
#include "game/weapons/contact_boxes.h"

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/units/contract.h"
#include "game/weapons/breakables.h"
#include "game/weapons/contract.h"
#include "game/weapons/counted_support.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/level_items.h"

namespace game::weapons {

namespace {

namespace cb = contact_box;
namespace li = level_items;
using counted::s16_word;
using counted::sword;

// Places an invisible box on the grid and hands units that touch it a list of positions. The spawn
// collects the positions into the record and registers the box with the record as its owner; a
// contact then answers with an address inside that record, so nothing is copied and the list lives
// only as long as the record.
constexpr uint32_t kRecordBytes = 60;  // what the spawn asks of the pool
constexpr int32_t kHalfWidth = 140, kHalfWidthZone0 = 90, kHalfDepth = 60, kTop = 300;
constexpr uint32_t kBoxFlags = 0x2000;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

void contact(uint8_t* rdram, uint32_t r, uint32_t sender, uint32_t answer) {
  if (breakables::sender_kind(rdram, sender) == breakables::kUnitKind) {
    // The owned word is followed to a unit only after the kind test, as other senders need not
    // have one there.
    const uint32_t unit = rd32(rdram, sender + process_record::kOwned);
    const uint32_t group = rd32(rdram, unit + units::unit_record::kGroup);
    if (group == 0 || group == 3) {
      wr32(rdram, answer, cb::kAnswerTouched);
      wr32(rdram, answer + cb::kAnswerList, r + cb::kFirstPosition);
      return;
    }
  }
  // Only the first word is written here; the list word at +8 keeps its old value.
  wr32(rdram, answer, cb::kAnswerOther);
}

}  // namespace

void spawnItemType8(uint8_t* rdram, quorl_context* ctx) {
  const li::SpawnArgs a = li::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x50);
  const uint32_t r = effects::spawn(rdram, ctx, kContactBoxKind, kRecordBytes);
  if (r == 0) return;
  call(rdram, ctx, kCollectItemPartPositions, {a.directory, a.package, rd32(rdram, a.entry + 4), r + cb::kFirstPosition},
       {1});
  // Entries are 12 bytes, so the second group starts at 0x0C + 12 = 0x18, and four of them end at
  // 60, the record's size.
  call(rdram, ctx, kCollectItemPartPositions,
       {a.directory, a.package, rd32(rdram, a.entry + 8), r + cb::kOtherPositions}, {3});
  // Zone 0 gets a box 180 wide, other zones 280.
  const int32_t w = a.zone != 0 ? kHalfWidth : kHalfWidthZone0;
  call(rdram, ctx, collision::kGridRegister,
       {r, s16_word(rdf(rdram, a.position)), s16_word(rdf(rdram, a.position + 4)), 0},
       {sword(-w), sword(w), sword(-kHalfDepth), sword(kHalfDepth), 0, sword(kTop), a.heading, kBoxFlags, a.zone});
}

void itemObject17Contact(uint8_t* rdram, quorl_context* ctx) { contact(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 3)); }

void itemObject17Message(uint8_t* rdram, quorl_context* ctx) {
  if (arg(ctx, 2) != breakables::kContact) return;
  // No Frame is opened here, so sp is still the caller's and +0x10 is the fifth argument.
  const uint32_t answer = rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10);
  contact(rdram, arg(ctx, 0), arg(ctx, 1), answer);
}

}  // namespace game::weapons
