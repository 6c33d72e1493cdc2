// Hit marks on units (process kind 57) and the game-mode registration of their model with the
// level texture.
#include "game/objects/hit_marks.h"

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/hooks.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/effect_support.h"

namespace game::objects {

namespace {

using namespace weapons::effects;
namespace hm = hit_mark;
namespace u = units::unit_record;

constexpr uint32_t kCopyMatrixScaled = 0x8009F444;

constexpr uint32_t kMarkBytes = 48;  // what the spawn asks of the pool (not read)
constexpr uint32_t kMatrixBytes = 68;
// Angles wrap at 65536, so 0x2AAB = 10923 is a sixth of a turn, about 60 degrees.
constexpr uint16_t kFullTilt = 0x2AAB;
constexpr uint32_t kRadius = 0x41F00000;  // 30.0f
constexpr uint32_t kOpaqueAlpha = 90;
constexpr uint32_t kCombine[2] = {0xFC6164A0, 0xF3FCF2FD};
constexpr uint32_t kOtherMode[2] = {0xE200001C, 0xC8104A50};
constexpr uint32_t kGSetPrimColor = 0xFA000000, kGSetEnvColor = 0xFB000000;

// The unit of a mark's owner, 0 when the owner no longer carries one or was reused.
uint32_t live_unit(const uint8_t* rdram, uint32_t r) {
  const uint32_t owner = rd32(rdram, r + hm::kOwner);
  const uint32_t unit = rd32(rdram, owner + process_record::kOwned);
  // A nonzero unit is not proof enough: a record reused for another process may own one too, so
  // the serial noted at the spawn has to match as well.
  if (unit == 0 || rd32(rdram, owner + process_record::kSerial) != rd32(rdram, r + hm::kSerial)) return 0;
  return unit;
}

uint32_t heading_of(uint8_t* rdram, quorl_context* ctx, uint32_t vector) {
  return call(rdram, ctx, kApproxHeading, {vector}) & 0xFFFF;
}

// A colour byte on its way from the base value to the end colour: base + (end - base) u with
// u = (t - offset) / divisor and the end colour and the split from the game data.
uint32_t fade_byte(const uint8_t* rdram, uint32_t base, float t, uint32_t offset, uint32_t divisor, uint32_t end,
                   uint32_t split) {
  // With base 200, end 100 and u = 0.5 the result is 150. Nothing clamps u, and the mask keeps
  // just the low 8 bits, so the game data has to hold the sum within 0 to 255.
  const float b = static_cast<float>(base);
  const float u = (t - rdf(rdram, offset)) / rdf(rdram, divisor);
  return trunc_unsigned(b + u * (rdf(rdram, end) - b), rdf(rdram, split)) & 0xFF;
}

}  // namespace

// Takes the owner's process record, the address of the hit point, the hit amount and an optional
// address for a heading. Returns 0 on success and also when the owner has no unit, in which case
// no record is taken; 0xFFFFFFFF means that the spawn gave no record.
void spawnObjectKind57(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t owner = arg(ctx, 0), point = arg(ctx, 1), heading_out = arg(ctx, 3);
  const int32_t amount = static_cast<int32_t>(arg(ctx, 2));
  Frame frame(rdram, ctx, 0x30);
  const uint32_t unit = rd32(rdram, owner + process_record::kOwned);
  if (unit == 0) return set_v0(ctx, 0);
  const uint32_t r = spawn(rdram, ctx, kHitMarkKind, kMarkBytes);
  if (r == 0) return set_v0(ctx, 0xFFFFFFFF);

  // The offset lives in the console stack frame because the calls take addresses in rdram.
  // Rotating it by the unit's heading puts it in the unit's frame, and objectKind57Draw turns it
  // back with whatever heading the unit has by then.
  const uint32_t offset = frame(0x18);
  wrf(rdram, offset, rdf(rdram, point) - rdf(rdram, unit + u::kPosition));
  wrf(rdram, offset + 4, rdf(rdram, point + 4) - rdf(rdram, unit + u::kPosition + 4));
  call(rdram, ctx, collision::kRotateVec2ByAngle, {offset, rd16(rdram, unit + u::kHeading), r + hm::kOffset});
  const float dz = rdf(rdram, point + 8) - rdf(rdram, unit + u::kPosition + 8);
  wrf(rdram, r + hm::kHeight, dz);
  // No tilt below the lower bound, the full tilt from the upper bound on, and a straight ramp
  // between: halfway through the range gives half the tilt factor.
  uint16_t tilt = 0;
  if (dz >= rdf(rdram, kMarkTiltUpper)) {
    tilt = kFullTilt;
  } else if (!(dz < rdf(rdram, kMarkTiltLower))) {
    const float v = ((dz - rdf(rdram, kMarkTiltLower)) / rdf(rdram, kMarkTiltRange)) * rdf(rdram, kMarkTiltFactor);
    tilt = static_cast<uint16_t>(trunc_unsigned(v, rdf(rdram, kMarkTiltSplit)));
  }
  wr16(rdram, r + hm::kTilt, tilt);
  // Must follow the rotation above, since it reads the offset already turned into the unit's
  // frame.
  wr16(rdram, r + hm::kHeading, static_cast<uint16_t>(heading_of(rdram, ctx, r + hm::kOffset)));
  wr32(rdram, r + hm::kOwner, owner);
  wr32(rdram, r + hm::kTime, rd32(rdram, kMarkStartTime));
  wr32(rdram, r + hm::kSerial, rd32(rdram, owner + process_record::kSerial));

  // The colour is fixed here, so later changes of the unit's points do not alter this mark. At 0
  // points red comes from its offset alone and green and blue are 0.
  const float c = static_cast<float>(rds32(rdram, unit + u::kShieldPoints)) / rdf(rdram, kMarkColourDivisor);
  const uint32_t red = trunc_unsigned(c * rdf(rdram, kMarkRedFactor) + rdf(rdram, kMarkRedOffset), rdf(rdram, kMarkRedSplit));
  const uint32_t green = trunc_unsigned(c * rdf(rdram, kMarkGreenFactor), rdf(rdram, kMarkGreenSplit));
  const uint32_t blue = trunc_unsigned(c * rdf(rdram, kMarkBlueFactor), rdf(rdram, kMarkBlueSplit));
  wr8(rdram, r + hm::kColour, static_cast<uint8_t>(red));
  wr8(rdram, r + hm::kColour + 1, static_cast<uint8_t>(green));
  wr8(rdram, r + hm::kColour + 2, static_cast<uint8_t>(blue));

  float scale;
  // Amounts up to 5 take the small scale and those from 50 the large one. The ramp counts from 1:
  // amount 6 gives 1 / divisor and 49 gives 44 / divisor, before the factor and the offset.
  if (amount >= kMarkLargeAmount) {
    scale = rdf(rdram, kMarkLargeScale);
  } else if (amount < kMarkRampStart) {
    scale = rdf(rdram, kMarkSmallScale);
  } else {
    scale = (static_cast<float>(amount - (kMarkRampStart - 1)) / rdf(rdram, kMarkScaleDivisor)) *
                rdf(rdram, kMarkScaleFactor) +
            rdf(rdram, kMarkScaleOffset);
  }
  wrf(rdram, r + hm::kScale, scale);
  // Uses the unrotated offset, so the caller gets a world heading, unlike the one stored in the
  // record.
  if (heading_out != 0) wr16(rdram, heading_out, static_cast<uint16_t>(heading_of(rdram, ctx, offset)));
  set_v0(ctx, 0);
}

void objectKind57Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  if (live_unit(rdram, r) != 0) {
    frame_accumulator_hook(rdram, ctx);
    // The hook leaves its time step in float register 2. A step equal to the time left ends the
    // mark, so a time that is stored back stays above 0.
    const float step = quorl::fpr_f32(ctx, 2), left = rdf(rdram, r + hm::kTime);
    if (step < left) return wrf(rdram, r + hm::kTime, left - step);
  }
  wr32(rdram, verdict, 1);
}

void objectKind57Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0xE8);
  const uint32_t m1 = frame(0x20), m2 = frame(0x68), p = frame(0xB0), commands = frame(0xC0);
  copy_words(rdram, m1, kMarkMatrixTemplate1, kMatrixBytes);
  copy_words(rdram, m2, kMarkMatrixTemplate2, kMatrixBytes);
  const uint32_t unit = live_unit(rdram, r);
  if (unit == 0) return;
  const uint32_t heading = rd16(rdram, unit + u::kHeading);
  // Undoes the spawn's rotation: 0xFFFF - heading is the opposite turn to within one angle unit,
  // for example 0x4000 becomes 0xBFFF.
  call(rdram, ctx, collision::kRotateVec2ByAngle, {r + hm::kOffset, (0xFFFFu - heading) & 0xFFFF, p});
  wrf(rdram, p, rdf(rdram, p) + rdf(rdram, unit + u::kPosition));
  wrf(rdram, p + 4, rdf(rdram, p + 4) + rdf(rdram, unit + u::kPosition + 4));
  wrf(rdram, p + 8, rdf(rdram, unit + u::kPosition + 8) + rdf(rdram, r + hm::kHeight));
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, p));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, p + 4));
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, kRadius, rd8(rdram, unit + u::kZone)}) & 0xFF;
  if (mask == 0) return;

  // Each step reads the matrix the previous one wrote, from m2 to m1, back to m2 and ending in m1,
  // which is the one queued. Adding or removing a step changes which matrix holds the result.
  call(rdram, ctx, kSetIdentityMatrix, {m2});
  call(rdram, ctx, kSetMatrixTranslation, {m2, p});
  call(rdram, ctx, kRotateMatrixX, {m2, m1, (0xFFFFu - rd16(rdram, r + hm::kTilt)) & 0xFFFF});
  call(rdram, ctx, kRotateMatrixY, {m1, m2, (heading + rd16(rdram, r + hm::kHeading)) & 0xFFFF});
  call(rdram, ctx, kCopyMatrixScaled, {m2, m1, rd32(rdram, r + hm::kScale)});

  const float t = rdf(rdram, r + hm::kTime);
  const uint32_t alpha = t >= rdf(rdram, kMarkAlphaTime)
                             ? kOpaqueAlpha
                             : trunc_unsigned((t / rdf(rdram, kMarkAlphaTime)) * rdf(rdram, kMarkAlphaFactor),
                                              rdf(rdram, kMarkAlphaSplit)) & 0xFF;
  uint32_t red = rd8(rdram, r + hm::kColour), green = rd8(rdram, r + hm::kColour + 1);
  uint32_t blue = rd8(rdram, r + hm::kColour + 2), glow = 0;
  // t is the time left and counts down, so this branch belongs to the early part of the mark's
  // life. With positive divisors u shrinks as t falls, taking the colour from the end colour's
  // side back towards the stored one; below the fade start the stored colour is used and the glow
  // is 0.
  if (t >= rdf(rdram, kMarkFadeStart)) {
    red = fade_byte(rdram, red, t, kMarkRedFadeOffset, kMarkFadeStart, kMarkRedEnd, kMarkRedFadeSplit);
    green = fade_byte(rdram, green, t, kMarkGreenFade, kMarkGreenFade + 4, kMarkGreenFade + 8, kMarkGreenFade + 12);
    blue = fade_byte(rdram, blue, t, kMarkBlueFade, kMarkBlueFade + 4, kMarkBlueFade + 8, kMarkBlueFade + 12);
    const float u = (t - rdf(rdram, kMarkGlow)) / rdf(rdram, kMarkGlow + 4);
    glow = trunc_unsigned(u * rdf(rdram, kMarkGlow + 8), rdf(rdram, kMarkGlow + 12)) & 0xFF;
  }
  // The multiplication repeats the glow in the top three bytes: 0x40 gives 0x40404000, and with
  // the alpha 0x404040FF. The eight words form four two-word commands, the count passed to the
  // queue call.
  const uint32_t words[8] = {kCombine[0],    kCombine[1],    kOtherMode[0], kOtherMode[1],
                             kGSetPrimColor, glow * 0x01010100u | 0xFF,
                             kGSetEnvColor,  red << 24 | green << 16 | blue << 8 | alpha};
  for (uint32_t k = 0; k < 8; ++k) wr32(rdram, commands + 4 * k, words[k]);
  call(rdram, ctx, scene::kQueueModelPartsForViews, {rd32(rdram, kMarkModelWord), 0, m1, 1}, {0, mask, commands, 4});
}

void spawnModeObject29(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t model = rd32(rdram, kMarkModelWord);
  if (model == 0) return;
  Frame frame(rdram, ctx, 0x18);
  // The model's first word is its ModelPartList, whose first word is the first ModelPart.
  call(rdram, ctx, kSpawnItemType34, {rd32(rdram, rd32(rdram, model))});
}

}  // namespace game::objects
