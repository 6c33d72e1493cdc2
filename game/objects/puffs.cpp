// Grey puffs (process kind 58) and their emitter (process kind 59).
#include "game/objects/puffs.h"

#include "game/console_call.h"
#include "game/scene/contract.h"
#include "game/weapons/effect_support.h"

namespace game::objects {

namespace {

using namespace weapons::effects;
namespace pf = puff;
namespace pe = puff_emitter;

constexpr uint32_t kPuffBytes = 40, kEmitterBytes = 36;  // what the spawns ask of the pool (not read)
// The remainder runs from 0 to 65534, so a start angle of 65535 is never drawn.
constexpr uint32_t kAngleModulus = 65535;
constexpr uint32_t kGreyMask = 0x1F;
constexpr uint32_t kGSetPrimColor = 0xFA000000, kGSetEnvColor = 0xFB000000;

// Where a new puff's size and start fade come from.
struct PuffStart {
  // These three are addresses of game floats, read at the moment of release, while fade is already
  // the value itself.
  uint32_t size_range, size_base, size_factor;
  float fade;
};

// A new puff at the position; it makes its draws only when the pool gives a record.
void release_puff(uint8_t* rdram, quorl_context* ctx, uint32_t position, uint32_t zone, const PuffStart& s) {
  const uint32_t p = spawn(rdram, ctx, kPuffKind, kPuffBytes);
  if (p == 0) return;
  copy_vec3(rdram, p + pf::kPosition, position);
  wr16(rdram, p + pf::kAngle, static_cast<uint16_t>(rand_int(rdram, ctx) % kAngleModulus));
  const float size_draw = rand_float(rdram, ctx, rdf(rdram, s.size_range));
  wrf(rdram, p + pf::kFade, s.fade);
  // The draw is added to the base before the factor scales the sum, so the factor stretches the
  // fixed and the random part alike.
  wrf(rdram, p + pf::kSize, (rdf(rdram, s.size_base) + size_draw) * rdf(rdram, s.size_factor));
  wr8(rdram, p + pf::kGrey, static_cast<uint8_t>(rand_int(rdram, ctx) & kGreyMask));
  // The lowest bit picks the turn direction once; the update only reads it, so a puff keeps
  // turning the same way.
  wr8(rdram, p + pf::kDirection, static_cast<uint8_t>(rand_int(rdram, ctx) & 1));
  wr8(rdram, p + pf::kZone, static_cast<uint8_t>(zone));
}

}  // namespace

void spawnObjectKind59(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1), rate = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t e = spawn(rdram, ctx, kPuffEmitterKind, kEmitterBytes);
  if (e != 0) {
    copy_vec3(rdram, e + pe::kPosition, position);
    // The rate arrives as the raw bits of a float and is stored unchanged; the update reads the
    // same word back as f32.
    wr32(rdram, e + pe::kRate, rate);
    wr8(rdram, e + pe::kZone, static_cast<uint8_t>(zone));
    wr8(rdram, e + pe::kPaused, 0);
    wr8(rdram, e + pe::kStopped, 0);
  }
  // The result is 0 when the pool gave no record, so a caller must test it before writing the
  // pause or stop byte.
  set_v0(ctx, e);
}

void objectKind59Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = arg(ctx, 0), verdict = arg(ctx, 1);
  // Stop is tested before pause, so a paused emitter can still be ended. Writing 1 to the verdict
  // word is how an update ends its process.
  if (rd8(rdram, e + pe::kStopped) != 0) return wr32(rdram, verdict, 1);
  if (rd8(rdram, e + pe::kPaused) != 0) return;
  Frame frame(rdram, ctx, 0x20);
  const float chance = rdf(rdram, kEmitterChance);
  // At most one puff leaves per update, and the test is not scaled by frame time, so the rate
  // counts per update. A higher rate beats the draw more often.
  if (!(rdf(rdram, e + pe::kRate) > rand_float(rdram, ctx, chance))) return;
  release_puff(rdram, ctx, e + pe::kPosition, rd8(rdram, e + pe::kZone),
               {kEmitterSizeRange, kEmitterSizeBase, kEmitterSizeFactor, chance});
}

void spawnObjectKind58(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  release_puff(rdram, ctx, position, zone,
               {kPuffSizeRange, kPuffSizeBase, kPuffSizeFactor, rdf(rdram, kPuffStartFade)});
}

void objectKind58Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  const float dt = frame_time_scale(rdram);
  const float a = rdf(rdram, kPuffStepRange), b = rdf(rdram, kPuffStepBase);
  const float fade = rdf(rdram, p + pf::kFade) - ((b + rand_float(rdram, ctx, a)) * rdf(rdram, kPuffFadeFactor)) * dt;
  wrf(rdram, p + pf::kFade, fade);
  // An ending puff returns here after a single draw, with its size, angle and position untouched.
  if (fade <= 0.0f) return wr32(rdram, verdict, 1);

  const float growth = rand_float(rdram, ctx, a);
  wrf(rdram, p + pf::kSize, ((b + growth) * rdf(rdram, kPuffGrowthFactor)) * dt + rdf(rdram, p + pf::kSize));
  const float turn = rand_float(rdram, ctx, a);
  const float angle = static_cast<float>(rd16(rdram, p + pf::kAngle));
  // The result is cut to 16 bits when stored, so a growing angle wraps: 65530 plus a step of 10
  // gives 65540, stored as 4.
  const uint32_t turned =
      rd8(rdram, p + pf::kDirection) != 0
          ? trunc_unsigned(angle + ((b + turn) * rdf(rdram, kPuffTurnUpFactor)) * dt, rdf(rdram, kPuffTurnUpSplit))
          : trunc_unsigned(angle - ((b + turn) * rdf(rdram, kPuffTurnDownFactor)) * dt, rdf(rdram, kPuffTurnDownSplit));
  wr16(rdram, p + pf::kAngle, static_cast<uint16_t>(turned));
  const float e = rdf(rdram, kPuffDriftBase);
  const float drift_x = rand_float(rdram, ctx, rdf(rdram, kPuffDriftXRange));
  wrf(rdram, p + pf::kPosition, (e + drift_x) * dt + rdf(rdram, p + pf::kPosition));
  // Height, at offset 8, is drawn between x and y; moving these steps changes which draw each
  // coordinate receives.
  const float rise = rand_float(rdram, ctx, rdf(rdram, kPuffRiseRange));
  wrf(rdram, p + pf::kPosition + 8, (rdf(rdram, kPuffRiseBase) + rise) * dt + rdf(rdram, p + pf::kPosition + 8));
  const float drift_y = rand_float(rdram, ctx, a);
  wrf(rdram, p + pf::kPosition + 4, (e + drift_y) * dt + rdf(rdram, p + pf::kPosition + 4));
}

void objectKind58Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x48);
  const uint32_t commands = frame(0x30), size = rd32(rdram, p + pf::kSize);
  // The position goes in float registers 12 and 14, so the two zeros in the call only fill the
  // first integer slots and keep size and zone in the third and fourth.
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, p + pf::kPosition));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, p + pf::kPosition + 4));
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, size, rd8(rdram, p + pf::kZone)}) & 0xFF;
  if (mask == 0) return;
  // Only the low byte is kept, so the product has to stay below 256 to be a usable alpha.
  const uint32_t alpha =
      trunc_unsigned(rdf(rdram, p + pf::kFade) * rdf(rdram, kPuffAlphaFactor), rdf(rdram, kPuffAlphaSplit)) & 0xFF;
  const uint32_t g = rd8(rdram, p + pf::kGrey);
  wr32(rdram, commands, kGSetPrimColor);
  // The multiplication copies the grey into red, green and blue: 31 with alpha 128 gives
  // 0x1F1F1F80.
  wr32(rdram, commands + 4, g * 0x01010100u | alpha);
  wr32(rdram, commands + 8, kGSetEnvColor);
  wr32(rdram, commands + 12, g * 0x01010100u);
  call(rdram, ctx, scene::kQueueInstancedModelForViews, {rd32(rdram, kPuffModelWord), p + pf::kPosition, size, size},
       {0, rd16(rdram, p + pf::kAngle), 0, 0, mask, commands, 2, 0});
}

}  // namespace game::objects
