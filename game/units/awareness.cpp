// The unit type radii of the mode set-up and the awareness scan: every unit's enemies in sight and
// allies in contact, kept up to date over a fixed table of all unit pairs, 69 pairs a frame.
#include <cmath>

#include "game/collision/contract.h"
#include "game/units/behaviour.h"
#include "runtime/float_convert.h"

namespace game::units {

namespace {

namespace u = unit_record;
namespace bu = behaviour_unit;
namespace aw = awareness;

void clear_bits(uint8_t* rdram, uint32_t word, uint32_t bits) { wr32(rdram, word, rd32(rdram, word) & ~bits); }
void set_bits(uint8_t* rdram, uint32_t word, uint32_t bits) { wr32(rdram, word, rd32(rdram, word) | bits); }

// Takes each of the two units out of the other's mask at `field`.
void unlink(uint8_t* rdram, uint32_t e, uint32_t f, uint32_t field) {
  // The bits come from the records themselves, and both directions are cleared, so neither unit
  // keeps a one-sided link in this mask.
  clear_bits(rdram, e + field, rd32(rdram, f + u::kSlotBit));
  clear_bits(rdram, f + field, rd32(rdram, e + u::kSlotBit));
}

float distance_between(const uint8_t* rdram, uint32_t e, uint32_t f) {
  return octagonal_distance(rdram, rdf(rdram, e + u::kPosition), rdf(rdram, e + u::kPosition + 4),
                            rdf(rdram, f + u::kPosition), rdf(rdram, f + u::kPosition + 4),
                            {aw::kDistanceA, aw::kDistanceB});
}

bool in_ambush(const uint8_t* rdram, uint32_t unit) {
  const uint32_t state = rd32(rdram, unit + u::kBehaviourState);
  return state == bu::kAmbushStates[0] || state == bu::kAmbushStates[1];
}

// Whether F, seen from E, is in clear view: a segment cast between their aim points that meets
// nothing but F itself. The GridContact goes to `contact` on the console stack.
bool clear_view(uint8_t* rdram, quorl_context* ctx, uint32_t e, uint32_t f, uint32_t contact) {
  // The contact record is read only after a reported hit, so the order of the two tests matters.
  // E's own process is ignored by the cast.
  return !segment_hits(rdram, ctx, e + u::kAimPoint, f + u::kAimPoint, aw::kCastMask, rd8(rdram, e + u::kZone),
                       rd32(rdram, e + u::kProcess), contact) ||
         rd32(rdram, contact + collision::grid_contact::kOwner) == rd32(rdram, f + u::kProcess);
}

// One pair of the scan; `busy` is the batch flag.
void scan_pair(uint8_t* rdram, quorl_context* ctx, uint32_t e, uint32_t f, bool& busy, uint32_t contact) {
  const uint32_t ef = rd32(rdram, e + u::kFlags), ff = rd32(rdram, f + u::kFlags);
  // This comes before the pad test, so a pair of pad-driven units also loses its links once one of
  // them is dead.
  if ((ef & u::kAlive) == 0 || (ff & u::kAlive) == 0) {
    unlink(rdram, e, f, bu::kContactMask);
    unlink(rdram, e, f, bu::kSightMask);
    return;
  }
  const bool e_pad = (ef & u::kPadDriven) != 0, f_pad = (ff & u::kPadDriven) != 0;
  // Two living pad-driven units are left out of the scan, and their masks stay as they are.
  if (e_pad && f_pad) return;
  // Set before the team test, so an allied computer pair counts too. The flag stays set for the
  // rest of the batch and widens or narrows the ambush range of this pair and later ones.
  if (!e_pad && !f_pad) busy = true;
  const bool same_zone = rd8(rdram, e + u::kZone) == rd8(rdram, f + u::kZone);
  if (unit_team(rdram, e) == unit_team(rdram, f)) {
    const float d = distance_between(rdram, e, f);
    // A distance equal to the contact range still counts as contact.
    if (d > rdf(rdram, aw::kContactRange) || !same_zone) {
      unlink(rdram, e, f, bu::kContactMask);
    } else {
      set_bits(rdram, e + bu::kContactMask, rd32(rdram, f + u::kSlotBit));
      set_bits(rdram, f + bu::kContactMask, rd32(rdram, e + u::kSlotBit));
    }
    return;
  }
  const float re = rdf(rdram, e + bu::kEngagementRange), rf = rdf(rdram, f + bu::kEngagementRange);
  // The larger range serves both directions: with ranges 400 and 700, both units may see each
  // other up to 700.
  float view = re > rf ? re : rf;
  // One unit in ambush is enough. The ambush range then replaces the view range for both
  // directions, and the choice depends on pairs met earlier in the batch.
  if (view < rdf(rdram, aw::kAmbushBelow) && (in_ambush(rdram, e) || in_ambush(rdram, f))) {
    view = rdf(rdram, busy ? aw::kAmbushRangeBusy : aw::kAmbushRange);
  }
  const float d = distance_between(rdram, e, f);
  // The cheap tests run first, so the segment cast is made only for pairs near enough and in the
  // same zone. One cast from E to F decides for both directions.
  if (d > view || !same_zone || !clear_view(rdram, ctx, e, f, contact)) {
    unlink(rdram, e, f, bu::kSightMask);
    return;
  }
  // Sight can be one-way: a unit flagged as not seen still gets the other's bit in its own mask,
  // while its bit is cleared, not just left unset, to drop an earlier sighting.
  auto see = [&](uint32_t viewer, uint32_t seen, uint32_t seen_flags) {
    const uint32_t bit = rd32(rdram, seen + u::kSlotBit);
    if ((seen_flags & bu::kNotSeen) != 0) {
      clear_bits(rdram, viewer + bu::kSightMask, bit);
    } else {
      set_bits(rdram, viewer + bu::kSightMask, bit);
    }
  };
  see(e, f, ff);
  see(f, e, ef);
}

}  // namespace

void computeUnitTypeRadii(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  initAngleCurve(rdram, ctx);
  buildUnitPairTable(rdram, ctx);
  for (uint32_t t = 0; t < static_cast<uint32_t>(unit_type::kCount); ++t) {
    const uint32_t type = unit_type::kTable + unit_type::kBytes * t;
    uint32_t limits[4];  // |x limit 1|, |x limit 2|, |y limit 1|, |y limit 2|
    for (uint32_t i = 0; i < 4; ++i) {
      // The signed half word is widened before it is negated, so -32768 becomes 32768 without
      // overflow.
      const int32_t v = rds16(rdram, type + unit_type::kBox + 2 * i);
      limits[i] = static_cast<uint32_t>(v < 0 ? -v : v);
    }
    // The radius reaches the farthest corner of the box. Limits -30, 40, -20, 30 give 40 and 30, a
    // squared sum of 2500 and radius 50; the smallest half extent is 20.
    const uint32_t xm = limits[0] > limits[1] ? limits[0] : limits[1];
    const uint32_t ym = limits[2] > limits[3] ? limits[2] : limits[3];
    // The sum of the squares as the console's signed word, then the square root in single precision.
    const float squared = static_cast<float>(static_cast<int32_t>(xm * xm + ym * ym));
    const uint32_t radius = static_cast<uint32_t>(quorl::trunc_w_s(std::sqrt(squared)));
    uint32_t smallest = limits[0];
    for (uint32_t v : limits) smallest = v < smallest ? v : smallest;
    wr16(rdram, type + unit_type::kRadius, static_cast<uint16_t>(radius));
    wr16(rdram, type + unit_type::kHalfExtent, static_cast<uint16_t>(smallest));
  }
}

void initAngleCurve(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, buildAngleCurve, {aw::kAngleCurve, 0, 0x4000});
}

// The record {+0 start angle, +4 span, +8 scale, +0xC offset}. Nothing evaluates the curve, so the
// scale and the offset stay 0.
void buildAngleCurve(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t record = arg(ctx, r_a0);
  const uint16_t start = static_cast<uint16_t>(arg(ctx, r_a1)), end = static_cast<uint16_t>(arg(ctx, r_a2));
  wr16(rdram, record, start);
  // The span wraps in 16 bits, so an arc across zero works: start 0xF000 and end 0x1000 give
  // 0x2000.
  wrf(rdram, record + 4, static_cast<float>(static_cast<uint16_t>(end - start)));
  wrf(rdram, record + 8, 0.0f);
  wrf(rdram, record + 0xC, 0.0f);
}

void buildUnitPairTable(uint8_t* rdram, quorl_context* /*ctx*/) {
  uint32_t pair = 0;
  // Each unordered pair is stored once with the lower slot first, starting with (0, 1), so no unit
  // is paired with itself.
  for (uint8_t i = 0; i < u::kCount - 1; ++i) {
    for (uint8_t j = static_cast<uint8_t>(i + 1); j < u::kCount; ++j, ++pair) {
      wr8(rdram, aw::kPairs + 2 * pair, i);
      wr8(rdram, aw::kPairs + 2 * pair + 1, j);
    }
  }
  // The cursor names the pair scanned last, so starting at the final pair makes the first scan
  // wrap to pair 0.
  wr16(rdram, aw::kPairCursor, static_cast<uint16_t>(aw::kPairCount - 1));
  wr32(rdram, aw::kPriorityMask, 0);
}

void scanUnitAwareness(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x60);
  // The 36-byte contact lies above the outgoing argument words and ends at 0x44, inside the
  // 0x60-byte frame.
  const uint32_t contact = frame(0x20);
  bool busy = false;
  // Four batches of 69 cover the 276 pairs, so a mask bit can be several calls old.
  for (int n = 0; n < aw::kPairsPerBatch; ++n) {
    uint32_t cursor = rd16(rdram, aw::kPairCursor) + 1u;
    if (cursor >= aw::kPairCount) cursor = 0;
    wr16(rdram, aw::kPairCursor, static_cast<uint16_t>(cursor));
    const uint32_t e = unit_address(rd8(rdram, aw::kPairs + 2 * cursor));
    const uint32_t f = unit_address(rd8(rdram, aw::kPairs + 2 * cursor + 1));
    scan_pair(rdram, ctx, e, f, busy, contact);
  }
}

void forgetUnitAwareness(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t bit = rd32(rdram, unit + u::kSlotBit);
  for (uint32_t field : {bu::kContactMask, bu::kSightMask}) {
    // The partners are found through the unit's own mask, which must therefore be read before it
    // is zeroed below.
    const uint32_t mask = rd32(rdram, unit + field);
    for (uint32_t n = 0; n < static_cast<uint32_t>(u::kCount); ++n) {
      if ((mask & (1u << n)) != 0) clear_bits(rdram, unit_address(n) + field, bit);
    }
    wr32(rdram, unit + field, 0);
  }
}

void collectUnitsFromMask(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t list = arg(ctx, r_a0), mask = arg(ctx, r_a1), team = arg(ctx, r_a2);
  const bool same = arg(ctx, r_a3) != 0;
  // This function opens no frame, so sp is still the caller's and the fifth argument lies at
  // +0x10.
  const bool others = rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10) != 0;
  uint32_t count = 0;
  for (uint32_t n = 0; n < static_cast<uint32_t>(u::kCount); ++n) {
    const uint32_t unit = unit_address(n);
    if ((mask & (1u << n)) == 0 || (rd32(rdram, unit + u::kFlags) & u::kAlive) == 0) continue;
    const bool ally = unit_team(rdram, unit) == team;
    // Entries start after the count word and stay in slot order. The count is written last, and is
    // 0 when nothing qualifies.
    if ((ally && same) || (!ally && others)) wr32(rdram, list + 4 + 4 * count++, unit);
  }
  wr32(rdram, list, count);
}

void lowestSetBit(uint8_t* /*rdram*/, quorl_context* ctx) {
  const uint32_t mask = arg(ctx, r_a0);
  uint32_t n = 0;
  while (n < 32 && (mask & (1u << n)) == 0) ++n;
  set_v0(ctx, n);
}

void unitFromMask(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t mask = arg(ctx, r_a0);
  // Zero must be caught here, since lowestSetBit would return 32, which is no slot of the unit
  // table.
  if (mask == 0) {
    set_v0(ctx, 0);
    return;
  }
  Frame frame(rdram, ctx, 0x18);
  set_v0(ctx, unit_address(call(rdram, ctx, lowestSetBit, {mask})));
}

void appendToUnitList(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t list = arg(ctx, r_a0);
  // The old count is also the index of the free entry: with 2 entries the new one goes to +0xC.
  // The caller provides the room.
  const uint32_t count = rd32(rdram, list);
  wr32(rdram, list + 4 + 4 * count, arg(ctx, r_a1));
  wr32(rdram, list, count + 1);
}

void removeFromUnitList(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t list = arg(ctx, r_a0), index = arg(ctx, r_a1);
  // The list must not be empty and the index must be below the count. Removing index 0 from {A, B,
  // C} leaves {C, B} and returns A, so order is not kept and a caller walking forward must look at
  // the same index again.
  const uint32_t last = rd32(rdram, list) - 1;
  const uint32_t removed = rd32(rdram, list + 4 + 4 * index);
  wr32(rdram, list + 4 + 4 * index, rd32(rdram, list + 4 + 4 * last));
  wr32(rdram, list, last);
  set_v0(ctx, removed);
}

}  // namespace game::units
