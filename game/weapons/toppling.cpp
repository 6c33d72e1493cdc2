// Toppling level objects (kind 15): the spawn with its slot and box, the topple, the fall with its
// lean on obstacles and the end in the slot, the texture frames, the messages and the draw.
#include "game/weapons/toppling.h"

#include <cmath>

#include "game/audio/contract.h"
#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/weapons/breakables.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/level_item_support.h"
#include "game/weapons/level_items.h"
#include "runtime/float_convert.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace tt = toppling;
namespace td = toppling_data;
namespace li = level_items;
namespace bk = breakables;
namespace slot_f = scene::zone_item_slot;
namespace gc = collision::grid_contact;

// The topple() helper calls this address with the record, the heading and the bursts flag, the
// same three arguments in the same order that toppleItemObject15 reads.
constexpr uint32_t kTopple = 0x800E2018;
constexpr uint32_t kAsinAngle16 = 0x8009D578, kSetMatrixYawTranslationXZ = 0x8009EF4C;
constexpr uint32_t kBroadcastAreaMessage = 0x800A2C6C;
constexpr uint32_t kRecordBytes = 60;  // what the spawn asks of the pool (not read)
// The value of the record's entry field that stands for no grid entry; the topple skips the
// release when it finds it.
constexpr uint32_t kNoEntry = 0xFFFF;
// The collision box reaches 10 units to both sides of the placement on both ground axes, so it is
// 20 by 20 and its height comes from the part.
constexpr int32_t kHalfSide = 10;
constexpr uint32_t kBoxFlags = 0x800;
constexpr uint8_t kHeightClass = 2;
// Angles are 16-bit with 0x10000 to a full turn, so 0x800 is 11.25 degrees per update and 0x3FFF
// is just short of a quarter turn. An unobstructed fall starts at 1, reaches 0x3801 after seven
// updates and 0x4001 on the eighth, which counts as flat.
constexpr uint32_t kFallStep = 0x800, kLeanStep = 0x400, kFlat = 0x3FFF;
constexpr uint32_t kCastMask = 0x403;
constexpr uint32_t kStrikeRadius = 100, kStrikeCode = 1, kStrikeAmount = 127, kStrikeMask = 0x100;
// An eighth of a turn, 45 degrees, between the two bursts of a standing object.
constexpr uint32_t kSecondBurstTurn = 0x2000;
constexpr uint32_t kBurstFlags = 8, kMarkedBurstFlags = 64;
constexpr uint32_t kCue = 39;
// Where the texture frame's remainder is taken.
constexpr uint32_t kFrameRemainderCheck = 0x800E1BF8;

uint32_t slot_of(const uint8_t* rdram, uint32_t r) { return rd32(rdram, r + tt::kSlot); }
uint8_t state_of(const uint8_t* rdram, uint32_t r) { return rd8(rdram, r + tt::kState); }

// The slot's view bits all set; a slot of 0 is never written through.
void show_in_all_views(uint8_t* rdram, uint32_t slot) {
  // The low four bits hold the texture frame that the standing update writes, so they must
  // survive: 0x03 becomes 0xF3.
  if (slot != 0) wr8(rdram, slot + slot_f::kViews, static_cast<uint8_t>(rd8(rdram, slot + slot_f::kViews) | 0xF0));
}

// countTextureImages of the standing part's first ModelPart's display list; 0 when a link is
// missing.
uint32_t texture_frame_count(uint8_t* rdram, quorl_context* ctx, uint32_t part_entry) {
  // A 0 is carried along the chain instead of being read through. The resulting count of 0 later
  // makes the standing update leave the slot's frame bits alone.
  const uint32_t model = part_entry == 0 ? 0 : rd32(rdram, part_entry + scene::scene_object::kFirstModel);
  const uint32_t first = model == 0 ? 0 : rd32(rdram, model + scene::scene_model::kFirstPart);
  const uint32_t list = first == 0 ? 0 : rd32(rdram, first + scene::scene_part::kTexture);
  if (list == 0) return 0;
  return call(rdram, ctx, scene::kCountTextureImages, {list});
}

void topple(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t heading, uint32_t bursts) {
  call(rdram, ctx, kTopple, {r, heading, bursts});
}

// Kind 28 and units topple the object along the heading in the contact data, with bursts. The
// stream kind only turns a standing object into a marked one, so further stream contacts change
// nothing and a later hit or blast can still topple it.
void contact(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t sender, uint32_t data, uint32_t answer) {
  const uint32_t kind = bk::sender_kind(rdram, sender);
  const uint8_t state = state_of(rdram, r);
  if (kind == bk::kKind28 || kind == bk::kUnitKind) {
    if (state == tt::kFalling) return;
    // Only a unit gets an answer, and only while the object is not yet falling; otherwise the
    // answer word keeps what the caller put there.
    if (kind == bk::kUnitKind) wr32(rdram, answer, tt::kStandingAnswer);
    topple(rdram, ctx, r, rd16(rdram, data + bk::kContactHeading), 1);
  } else if (kind == bk::kStreamKind && state == tt::kStanding) {
    wr8(rdram, r + tt::kState, tt::kMarkedState);
    const uint32_t slot = slot_of(rdram, r);
    // The slot shows the marked part from here on. The update has no branch for the marked state,
    // so the texture frame stays where it was.
    if (slot != 0) wr32(rdram, slot + slot_f::kPart, rd32(rdram, r + tt::kMarked));
  }
}

void area_query(uint8_t* rdram, uint32_t r, uint32_t data, uint32_t answer) {
  // A falling object gives no answer, so it stops being found as soon as the topple sets its
  // state.
  if (state_of(rdram, r) == tt::kFalling) return;
  bk::answer_area_query(rdram, data, answer, rd8(rdram, r + tt::kZone), r + tt::kPosition);
}

// A broadcast or wave: the object falls away from its point, without bursts.
void blast(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t data) {
  if (state_of(rdram, r) == tt::kFalling) return;
  topple(rdram, ctx, r, bk::heading_between(rdram, ctx, data, r + tt::kPosition), 0);
}

struct Tip {
  float x, y;
};
// The ground point under the object's top when it leans by `reach` along the fall heading. Heading
// 0 points along +y and 0x4000 along +x, so a reach of 50 at heading 0 moves only y, by 50.
Tip tip_of(uint8_t* rdram, quorl_context* ctx, uint32_t r, float reach) {
  const uint32_t heading = rd16(rdram, r + tt::kFallHeading);
  const float x = rdf(rdram, r + tt::kPosition) + reach * sin16(rdram, ctx, heading);
  const float y = rdf(rdram, r + tt::kPosition + 4) + reach * cos16(rdram, ctx, heading);
  return {x, y};
}

// The two-dimensional cast from the position to the tip; true on a hit.
bool cast_to(uint8_t* rdram, quorl_context* ctx, uint32_t r, const Tip& tip, uint32_t to, uint32_t contact) {
  // The end point takes the position's own height, which keeps the segment level. It also stays in
  // `to` after the call, where lie_flat later finds the tip of the last cast.
  wrf(rdram, to, tip.x);
  wrf(rdram, to + 4, tip.y);
  wrf(rdram, to + 8, rdf(rdram, r + tt::kPosition + 8));
  wr16(rdram, collision::grid::kVerticalTestSwitch, 0);
  return (call(rdram, ctx, collision::kGridSegmentCast, {r + tt::kPosition, to, kCastMask, rd8(rdram, r + tt::kZone)},
               {0, 0, contact}) &
          0xFFFF) != 0;
}

// The swing direction from the first hit's surface normal.
uint8_t swing_from(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t contact) {
  const float nx = rdf(rdram, contact + gc::kNormal);
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, contact + gc::kNormal + 4));
  uint32_t a = call(rdram, ctx, kAcosAngle16) & 0xFFFF;
  // The arc cosine of the normal's y covers only half a circle, so a negative x selects the other
  // half. The result is a heading in the same sense as tip_of uses.
  if (nx < 0.0f) a = (0u - a) & 0xFFFF;
  // Picks the side that turns away from facing the surface. For a normal of (0, -1) the angle is
  // 0x8000: heading 0x1000 gives 0x9000 and so 1, which increases the heading, while 0xF000 gives
  // 0x7000 and so 2, which decreases it.
  return ((rd16(rdram, r + tt::kFallHeading) - a) & 0xFFFF) <= 0x8000 ? 2 : 1;
}

// The fall angle leaning on the hit: asin of the lean distance over the height.
uint32_t lean_angle(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t contact) {
  const float dx = rdf(rdram, contact + gc::kPoint) - rdf(rdram, r + tt::kPosition);
  const float dy = rdf(rdram, contact + gc::kPoint + 4) - rdf(rdram, r + tt::kPosition + 4);
  const float ax = std::fabs(dx), ay = std::fabs(dy);
  float big, small;
  uint32_t factor, divisor;
  // The distance to the hit is estimated without a square root, as the larger component plus a
  // scaled share of the smaller one. The sign of the smaller component selects the constants;
  // equal components take this branch, and a zero counts as not positive.
  if (ay <= ax) {
    big = ax;
    small = ay;
    factor = dy > 0.0f ? td::kFactorYPositive : td::kFactorYOther;
    divisor = dy > 0.0f ? td::kDivisorPositive : td::kDivisorOther;
  } else {
    big = ay;
    small = ax;
    factor = dx > 0.0f ? td::kFactorXPositive : td::kFactorXOther;
    divisor = dx > 0.0f ? td::kDivisorPositive : td::kDivisorOther;
  }
  const float lean = small * rdf(rdram, factor) / rdf(rdram, divisor);
  // The object is the hypotenuse and the distance the opposite side: a height of 100 touching
  // something 50 away leans at asin(0.5), 30 degrees or 0x1555.
  quorl::set_fpr_f32(ctx, 12, (big + lean) / rdf(rdram, r + tt::kHeight));
  return call(rdram, ctx, kAsinAngle16) & 0xFFFF;
}

// Lying flat: the slot shows the fallen part where the object fell, and the grid around the tip is
// struck.
void lie_flat(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t verdict, uint32_t tip, uint32_t m) {
  // The verdict is set even without a slot, so the process ends either way; only the lasting
  // picture of the fallen part depends on the slot.
  wr32(rdram, verdict, 1);
  const uint32_t slot = slot_of(rdram, r);
  if (slot != 0) {
    wr8(rdram, slot + slot_f::kDrawMode, 0);
    wr32(rdram, slot + slot_f::kPart, rd32(rdram, r + tt::kFallen));
    call(rdram, ctx, kSetIdentityMatrix, {m});
    call(rdram, ctx, kSetMatrixYawTranslationXZ,
         {m, rd32(rdram, r + tt::kPosition), rd32(rdram, r + tt::kPosition + 4), rd16(rdram, r + tt::kFallHeading)});
    // The float matrix in the frame is converted into the start of the slot itself, so it has to
    // be complete by now.
    call(rdram, ctx, audio::kMatrixFloatToFixed, {m, slot});
  }
  // The tip's x and y are still those of the last cast_to, so this may run only after a cast; the
  // height is taken from the position again.
  wr32(rdram, tip + 8, rd32(rdram, r + tt::kPosition + 8));
  call(rdram, ctx, kBroadcastAreaMessage, {rd8(rdram, r + tt::kZone), tip, kStrikeRadius, kStrikeCode},
       {kStrikeAmount, kStrikeMask});
}

// One update of the fall: advance the angle, test the line to the tip, and on a hit first try to
// turn aside, then lean on the obstacle if the turned line is blocked too.
void fall(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t verdict) {
  Frame frame(rdram, ctx, 0xB0);
  const uint32_t tip_at = frame(0x20), contact = frame(0x30), m = frame(0x58);
  const uint32_t angle = (rd16(rdram, r + tt::kFallAngle) + kFallStep) & 0xFFFF;
  wr16(rdram, r + tt::kFallAngle, static_cast<uint16_t>(angle));
  // The horizontal length of the tilted object: a height of 100 at 0x2000, 45 degrees, reaches
  // about 70.7.
  const float reach = rdf(rdram, r + tt::kHeight) * sin16(rdram, ctx, angle);
  Tip tip = tip_of(rdram, ctx, r, reach);
  if (cast_to(rdram, ctx, r, tip, tip_at, contact)) {
    // The direction is chosen at the first hit and then kept, since 0 means not chosen yet.
    // Choosing anew at later hits could turn the object back and forth between two surfaces.
    if (rd8(rdram, r + tt::kSwing) == 0) wr8(rdram, r + tt::kSwing, swing_from(rdram, ctx, r, contact));
    // Subtraction is done by unsigned wrap and cut to 16 bits on storing, so heading 0x0200 turned
    // down by 0x400 becomes 0xFE00.
    const uint32_t turn = rd8(rdram, r + tt::kSwing) == 1 ? kLeanStep : 0u - kLeanStep;
    wr16(rdram, r + tt::kFallHeading, static_cast<uint16_t>(rd16(rdram, r + tt::kFallHeading) + turn));
    tip = tip_of(rdram, ctx, r, reach);
    if (cast_to(rdram, ctx, r, tip, tip_at, contact)) {
      // This replaces the angle advanced above, but the turned heading stays. The next update
      // advances from the lean angle and turns further, so the object slides along the obstacle
      // until its way is free.
      wr16(rdram, r + tt::kFallAngle, static_cast<uint16_t>(lean_angle(rdram, ctx, r, contact)));
    }
  }
  // The stored angle is read back instead of the local one, because a lean may just have changed
  // it.
  if (rd16(rdram, r + tt::kFallAngle) > kFlat) lie_flat(rdram, ctx, r, verdict, tip_at, m);
  show_in_all_views(rdram, slot_of(rdram, r));
}

}  // namespace

void itemObject15Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  const uint8_t state = state_of(rdram, r);
  if (state == tt::kStanding) {
    const int32_t frames = rd8(rdram, r + tt::kFrames);
    const uint32_t slot = slot_of(rdram, r);
    // A frame count of 0 must leave here, as it is the divisor of the remainder below.
    if (frames == 0 || slot == 0) return;
    const uint32_t frame = static_cast<uint32_t>(rem_s32(frame_counter(rdram), frames, kFrameRemainderCheck));
    // Only the low four bits change. With 4 frames, counter 10 gives frame 2, and a byte of 0xF1
    // becomes 0xF2.
    wr8(rdram, slot + slot_f::kViews, static_cast<uint8_t>((rd8(rdram, slot + slot_f::kViews) & 0xF0) | (frame & 0x0F)));
  } else if (state == tt::kFalling) {
    fall(rdram, ctx, r, verdict);
  }
}

void toppleItemObject15(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), heading = arg(ctx, 1) & 0xFFFF, bursts = arg(ctx, 2) & 0xFF;
  const uint8_t state = state_of(rdram, r);
  // A second topple must not restart the angle, and it must not release the grid entry again,
  // since the entry field is not cleared after the release.
  if (state == tt::kFalling) return;
  Frame frame(rdram, ctx, 0x38);
  const uint32_t burst = rd32(rdram, r + tt::kBurst), p = r + tt::kPosition;
  const uint32_t zone = rd8(rdram, r + tt::kZone), placed = rd16(rdram, r + tt::kHeading);
  if (bursts != 0 && burst != 0) {
    // The bursts depend on the state before the topple: two for a standing object, one with other
    // flags for a marked one.
    if (state == tt::kStanding) {
      call(rdram, ctx, kParticleBurst, {burst, p, placed, zone}, {0, kBurstFlags, 0, 0, 0});
      call(rdram, ctx, kParticleBurst, {burst, p, (placed + kSecondBurstTurn) & 0xFFFF, zone}, {0, kBurstFlags, 0, 0, 0});
    } else if (state == tt::kMarkedState) {
      call(rdram, ctx, kParticleBurst, {burst, p, placed, zone}, {0, kMarkedBurstFlags, 0, 0, 0});
    }
  }
  bk::play_cue(rdram, ctx, kCue, p, zone);
  wr8(rdram, r + tt::kState, tt::kFalling);
  wr16(rdram, r + tt::kFallHeading, static_cast<uint16_t>(heading));
  wr16(rdram, r + tt::kFallAngle, 1);
  const uint32_t slot = slot_of(rdram, r);
  // Draw mode 2 lasts for the fall; lie_flat sets it back to 0 when the fallen part goes into the
  // slot.
  if (slot != 0) wr8(rdram, slot + slot_f::kDrawMode, 2);
  show_in_all_views(rdram, slot);
  const uint32_t entry = rd16(rdram, r + tt::kEntry);
  // The box registered at the spawn surrounds the very point from which the fall casts its
  // segments, so it is given up before the first fall update.
  if (entry != kNoEntry) call(rdram, ctx, collision::kGridRelease, {entry});
}

void itemObject15Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  const uint8_t state = state_of(rdram, r);
  const uint32_t slot = slot_of(rdram, r);
  if (state == tt::kStanding || slot == 0) return;
  const uint32_t zone = rd8(rdram, r + tt::kZone);
  // The views that show the zone, limited to those in the slot's high four bits: zone views 0x3
  // with a byte of 0x52 leave 0x3 & 0x5, view mask 0x1.
  const uint32_t mask = rd8(rdram, scene::view_record::kZoneViews + zone) & (rd8(rdram, slot + slot_f::kViews) >> 4);
  if (mask == 0) return;
  Frame frame(rdram, ctx, 0x100);
  const uint32_t a = frame(0x20), b = frame(0x68), c = frame(0xB0);
  const uint32_t p = r + tt::kPosition;
  const uint32_t mark = rd32(rdram, r + tt::kMarkModel);
  // With a mark model, a marked object draws just that model here, at its placed heading, and the
  // fall matrix is not needed.
  if (state == tt::kMarkedState && mark != 0) {
    call(rdram, ctx, kSetIdentityMatrix, {a});
    wr32(rdram, a + 0x40, 0);
    call(rdram, ctx, kSetMatrixYawAndTranslation, {a, rd32(rdram, p), rd32(rdram, p + 8), rd32(rdram, p + 4)},
         {rd16(rdram, r + tt::kHeading)});
    call(rdram, ctx, scene::kQueueModelForViews, {mark, 0, a, 0}, {1, 0, mask});
    return;
  }
  const uint32_t heading = rd16(rdram, r + tt::kFallHeading), placed = rd16(rdram, r + tt::kHeading);
  const uint32_t turn = heading >= placed ? heading - placed : placed - heading;
  call(rdram, ctx, kSetIdentityMatrix, {a});
  call(rdram, ctx, kSetMatrixYawAndTranslation, {a, rd32(rdram, p), 0, rd32(rdram, p + 4)}, {turn});
  call(rdram, ctx, kRotateMatrixX, {a, b, rd16(rdram, r + tt::kFallAngle)});
  call(rdram, ctx, kRotateMatrixY, {b, c, heading});
  // Byte 52 is element 13, the height of the translation row. The first matrix was given height 0,
  // so the real height goes in after both rotations.
  wr32(rdram, c + 52, rd32(rdram, p + 8));
  // The rotation writes the sixteen elements only: the cache word is cleared so that the queue
  // converts this matrix instead of taking what the stack held there as its fixed-point copy.
  wr32(rdram, c + 0x40, 0);
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, p});
  // The marked part is also what falls when a standing object is toppled without having been
  // marked.
  call(rdram, ctx, scene::kQueueModelForViews, {rd32(rdram, r + tt::kMarked), lights, c, 0}, {0, 0, mask});
}

void spawnItemType4(uint8_t* rdram, quorl_context* ctx) {
  const li::SpawnArgs a = li::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x48);
  const uint32_t r = spawn(rdram, ctx, kTopplingKind, kRecordBytes);
  // Without a record nothing has been taken yet, neither slot nor grid entry, so there is nothing
  // to give back.
  if (r == 0) return;
  // Part numbers in the placement entry: +2 standing, +4 marked, +6 fallen, +8 burst, +0x0A mark
  // model. The byte at +0x0C asks for texture animation.
  const uint32_t standing = rd16(rdram, a.entry + 2);
  const uint32_t s = li::part_entry(rdram, ctx, a, standing);
  // A missing standing part has no box to read: height 0.
  const int32_t top = standing == kNoPart
                          ? 0
                          : rds16(rdram, part_box_of(rdram, a.directory, a.package, standing) + part_box::kTop);
  wr32(rdram, r + tt::kFallen, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 6)));
  wr32(rdram, r + tt::kMarked, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 4)));
  wr32(rdram, r + tt::kBurst, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 8)));
  wr32(rdram, r + tt::kMarkModel, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 0x0A)));
  wr32(rdram, r + tt::kSlot, li::take_slot(rdram, ctx, a, s, 0, li::kAllViews, kHeightClass));
  // Narrows to 16 bits and extends the sign back to a word, so that -10 is passed as 0xFFFFFFF6.
  const auto s16 = [](int32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); };
  // The box stands on the placement and runs from 0 to the part's top. Coordinates are cut toward
  // zero, 12.7 to 12, and the returned entry is kept as a halfword, to be compared with kNoEntry.
  const uint32_t entry =
      call(rdram, ctx, collision::kGridRegister,
           {r, s16(quorl::trunc_w_s(rdf(rdram, a.position))), s16(quorl::trunc_w_s(rdf(rdram, a.position + 4))), 0},
           {s16(-kHalfSide), s16(kHalfSide), s16(-kHalfSide), s16(kHalfSide), 0, s16(top), a.heading, kBoxFlags, a.zone}) &
      0xFFFF;
  wr16(rdram, r + tt::kEntry, static_cast<uint16_t>(entry));
  wr16(rdram, r + tt::kHeading, static_cast<uint16_t>(a.heading));
  // The marked part without a mark model is drawn upright at the placement until a topple.
  wr16(rdram, r + tt::kFallHeading, static_cast<uint16_t>(a.heading));
  wr8(rdram, r + tt::kZone, static_cast<uint8_t>(a.zone));
  wr8(rdram, r + tt::kState, tt::kStanding);
  wr16(rdram, r + tt::kFallAngle, 0);
  // The box top doubles as the length of the falling object, from which the reach and the lean
  // angle are computed.
  wrf(rdram, r + tt::kHeight, static_cast<float>(top));
  copy_vec3(rdram, r + tt::kPosition, a.position);
  wr8(rdram, r + tt::kSwing, 0);
  const uint32_t frames = rd8(rdram, a.entry + 0x0C) != 0 ? texture_frame_count(rdram, ctx, s) : 0;
  wr8(rdram, r + tt::kFrames, static_cast<uint8_t>(frames));
}

void itemObject15Contact(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  contact(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}

void itemObject15AreaQuery(uint8_t* rdram, quorl_context* ctx) { area_query(rdram, arg(ctx, 0), arg(ctx, 2), arg(ctx, 3)); }

void itemObject15Blast(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  blast(rdram, ctx, arg(ctx, 0), arg(ctx, 2));
}

void itemObject15Message(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), sender = arg(ctx, 1), code = arg(ctx, 2), data = arg(ctx, 3);
  // The fifth argument lies on the caller's stack, so it is read before the frame moves the stack
  // pointer.
  const uint32_t answer = stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  // The same helpers serve the separate handlers above. Here the code takes the third argument,
  // which moves data to the fourth and the answer to the stack.
  switch (code) {
    case bk::kContact:
      return contact(rdram, ctx, r, sender, data, answer);
    case bk::kBroadcast:
    case bk::kAreaWave:
      return blast(rdram, ctx, r, data);
    case bk::kAreaQuery:
      return area_query(rdram, r, data, answer);
    default:
      return;
  }
}

}  // namespace game::weapons
