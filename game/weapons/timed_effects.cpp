// Timed model effects (process kinds 53, 55 and 23): their ends and chaining, and their models
// queued per view with the blended colour commands.
#include "game/weapons/timed_effects.h"

#include "game/console_call.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_spawner.h"
#include "game/weapons/effect_support.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace def = effect_definition;

constexpr uint32_t kGSetPrimColor = 0xFA000000, kGSetEnvColor = 0xFB000000;
constexpr uint32_t kColourCommands = 2;
constexpr uint32_t kOne = 0x3F800000;  // 1.0f
constexpr uint32_t kEffectPosition = 0x14;  // where kinds 53 and 55 keep their position
static_assert(timed_model_record::kPosition == kEffectPosition && rising_puff_record::kPosition == kEffectPosition);
constexpr uint32_t kMatrixTemplateBytes = 68;
// The render lists of the shockwave's first and second model.
constexpr uint32_t kFirstModelList = 1, kSecondModelList = 5;

// a + (b - a) u over the two floats at `at`.
float lerp_at(const uint8_t* rdram, uint32_t at, float u) {
  const float a = rdf(rdram, at), b = rdf(rdram, at + 4);
  return a + (b - a) * u;
}

// The low byte of visibleViewMask for the position's x and y with the radius.
uint32_t view_mask(uint8_t* rdram, quorl_context* ctx, uint32_t position, float radius, uint32_t zone) {
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, position));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, position + 4));
  return call(rdram, ctx, scene::kVisibleViewMask, {0, 0, float_bits(radius), zone}) & 0xFF;
}

// The spin sign byte (+1 or -1) as a word.
uint32_t spin_sign(const uint8_t* rdram, uint32_t at) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(rd8(rdram, at))));
}

// The prim and env commands, built at `at`.
void colour_commands(uint8_t* rdram, uint32_t at, uint32_t prim, uint32_t env) {
  wr32(rdram, at, kGSetPrimColor);
  wr32(rdram, at + 4, prim);
  wr32(rdram, at + 8, kGSetEnvColor);
  wr32(rdram, at + 12, env);
}

// The modelTable word of the model number in the definition word at `at`.
uint32_t model_of(const uint8_t* rdram, uint32_t at) {
  return rd32(rdram, scene::kModelTable + 4 * static_cast<uint32_t>(rds32(rdram, at)));
}

// The colour commands of kinds 53 and 23, which share the colour fields: env blended from +8 to
// +0x10 (first split), prim from +4 to +0xc (second split).
void shared_colours(uint8_t* rdram, uint32_t at, uint32_t d, float u, uint32_t env_split, uint32_t prim_split) {
  namespace f = def::timed_model;
  const uint32_t env = blend_colour(rdram, d + f::kEnvStart, d + f::kEnvEnd, u, rdf(rdram, env_split));
  const uint32_t prim = blend_colour(rdram, d + f::kPrimStart, d + f::kPrimEnd, u, rdf(rdram, prim_split));
  colour_commands(rdram, at, prim, env);
}

// An effect whose duration has passed, its next definition and where its record keeps its start
// frame, angle (kNoAngle: it passes angle 0) and zone.
constexpr uint32_t kNoAngle = 0;
struct Ended {
  uint32_t r, verdict, next;
  int32_t own_kind;
  uint32_t start, angle, zone;
};

// Hands an ended effect over: no next definition ends it; one of its own kind restarts it in place
// (after `carry_on`); any other is spawned at its position with scale 1 and extra 0, and it ends.
template <typename CarryOn>
void hand_over(uint8_t* rdram, quorl_context* ctx, const Ended& e, CarryOn carry_on) {
  if (e.next == 0) {
    wr32(rdram, e.verdict, 1);
    return;
  }
  if (rds32(rdram, e.next + def::kKind) == e.own_kind) {
    carry_on();
    wr32(rdram, e.r + effect_record::kDefinition, e.next);
    wr32(rdram, e.r + e.start, rd32(rdram, kFrameCounter));
    return;
  }
  const uint32_t angle = e.angle == kNoAngle ? 0 : rd16(rdram, e.r + e.angle);
  call(rdram, ctx, kSpawnEffect, {e.r + kEffectPosition, angle, rd8(rdram, e.r + e.zone), kOne}, {e.next, 0});
  wr32(rdram, e.verdict, 1);
}

}  // namespace

void timedModelEffectUpdate(uint8_t* rdram, quorl_context* ctx) {
  namespace rec = timed_model_record;
  namespace f = def::timed_model;
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t d = definition_of(rdram, r);
  const int32_t e = frames_since(rdram, r + rec::kStart);
  if (e < rds32(rdram, d + f::kDuration)) return;
  hand_over(rdram, ctx, {r, verdict, rd32(rdram, d + f::kNext), def::kTimedModel, rec::kStart, rec::kAngle, rec::kZone},
            [&] {
              // The spin reached so far moves into the base angle.
              const uint32_t spun = static_cast<uint32_t>(rd16(rdram, d + f::kSpin)) * static_cast<uint32_t>(e);
              wr16(rdram, r + rec::kSpinBase, static_cast<uint16_t>(rd16(rdram, r + rec::kSpinBase) + spun));
            });
}

void risingPuffUpdate(uint8_t* rdram, quorl_context* ctx) {
  namespace rec = rising_puff_record;
  namespace f = def::rising_puff;
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t height = r + rec::kPosition + 8;
  wrf(rdram, height, rdf(rdram, height) + frame_time_scale(rdram) * rdf(rdram, r + rec::kRise));
  const uint32_t d = definition_of(rdram, r);
  if (frames_since(rdram, r + rec::kStart) < rds32(rdram, d + f::kDuration)) return;
  hand_over(rdram, ctx, {r, verdict, rd32(rdram, d + f::kNext), def::kRisingPuff, rec::kStart, kNoAngle, rec::kZone},
            [] {});
}

void timedModelEffectDraw(uint8_t* rdram, quorl_context* ctx) {
  namespace rec = timed_model_record;
  namespace f = def::timed_model;
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x58);
  const uint32_t commands = frame(0x30);
  const uint32_t d = definition_of(rdram, r);
  const uint32_t position = r + rec::kPosition;
  const int32_t e = frames_since(rdram, r + rec::kStart);
  const float u = normalised(rdram, r + rec::kStart, d + f::kDuration);
  const float size = lerp_at(rdram, d + f::kSizeStart, u) * rdf(rdram, r + rec::kScale);
  const uint32_t mask = view_mask(rdram, ctx, position, size, rd8(rdram, r + rec::kZone));
  if (mask == 0) return;
  shared_colours(rdram, commands, d, u, kTimedModelEnvSplit, kTimedModelPrimSplit);
  const float height = lerp_at(rdram, d + f::kHeightStart, u);
  const uint32_t spin = rd16(rdram, r + rec::kSpinBase) + static_cast<uint32_t>(e) * rd16(rdram, d + f::kSpin);
  const uint32_t angle = (spin * spin_sign(rdram, r + rec::kSpinSign)) & 0xFFFF;
  const uint32_t model = model_of(rdram, d + f::kModel);
  if (rd8(rdram, r + rec::kHasEnd) == 0) {
    call(rdram, ctx, scene::kQueueInstancedModelForViews, {model, position, float_bits(size), float_bits(size)},
         {float_bits(height), angle, 0, 0, mask, commands, kColourCommands, 0});
  } else {
    call(rdram, ctx, scene::kQueueStretchedModelForViews, {model, position, r + rec::kEnd, float_bits(size)},
         {angle, 1, 0, commands, kColourCommands, mask});
  }
}

void risingPuffDraw(uint8_t* rdram, quorl_context* ctx) {
  namespace rec = rising_puff_record;
  namespace f = def::rising_puff;
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x58);
  const uint32_t commands = frame(0x30);
  const uint32_t d = definition_of(rdram, r);
  const uint32_t position = r + rec::kPosition;
  const float u = normalised(rdram, r + rec::kStart, d + f::kDuration);
  const float width = rdf(rdram, r + rec::kSize) / lerp_at(rdram, d + f::kDivisorStart, u);
  const float tall = lerp_at(rdram, d + f::kHeightStart, u) * rdf(rdram, r + rec::kTall);
  const uint32_t mask = view_mask(rdram, ctx, position, width, rd8(rdram, r + rec::kZone));
  if (mask == 0) return;
  const uint32_t env = blend_colour(rdram, d + f::kEnvStart, d + f::kEnvEnd, u, rdf(rdram, kRisingPuffEnvSplit));
  const uint32_t prim = blend_colour(rdram, d + f::kPrimStart, d + f::kPrimEnd, u, rdf(rdram, kRisingPuffPrimSplit));
  colour_commands(rdram, commands, prim, env);
  const uint32_t spin = rd16(rdram, r + rec::kSpinBase) + rd32(rdram, kFrameCounter) * kRisingPuffSpin;
  const uint32_t sign = spin_sign(rdram, r + rec::kSpinSign);
  call(rdram, ctx, scene::kQueueInstancedModelForViews,
       {model_of(rdram, d + f::kModel), position, float_bits(width), float_bits(tall)},
       {float_bits(0.0f), (spin * sign) & 0xFFFF, 0, 0, mask, commands, kColourCommands, 1});
}

void shockwaveEffectUpdate(uint8_t* rdram, quorl_context* ctx) {
  namespace rec = shockwave_record;
  namespace f = def::shockwave;
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t d = definition_of(rdram, r);
  const uint8_t carries = rd8(rdram, r + rec::kAreaMessage);
  if (carries != 0) {
    const float u = normalised(rdram, r + rec::kStart, d + f::kDuration);
    const float radius = lerp_at(rdram, d + f::kWidthStart, u) * rdf(rdram, r + rec::kScale);
    call(rdram, ctx, objects::kSendAreaMessageCode5, {static_cast<uint32_t>(quorl::trunc_w_s(radius))});
  }
  if (frames_since(rdram, r + rec::kStart) < rds32(rdram, d + f::kDuration)) return;
  const uint32_t next = rd32(rdram, d + f::kNext);
  if (next != 0) {
    // Only a following shockwave takes the area message over.
    const uint32_t extra = rds32(rdram, next + def::kKind) == def::kShockwave ? carries : 0;
    call(rdram, ctx, kSpawnEffect, {r + rec::kPosition, 0, rd8(rdram, r + rec::kZone), rd32(rdram, r + rec::kScale)},
         {next, extra});
  }
  wr32(rdram, verdict, 1);
  if (carries != 0) call(rdram, ctx, objects::kConsumeAreaMessageLevel);
}

void shockwaveEffectDraw(uint8_t* rdram, quorl_context* ctx) {
  namespace rec = shockwave_record;
  namespace f = def::shockwave;
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x80);
  const uint32_t matrix = frame(0x20), commands = frame(0x68);
  for (uint32_t k = 0; k < kMatrixTemplateBytes; k += 4) {
    wr32(rdram, matrix + k, rd32(rdram, kShockwaveMatrixTemplate + k));
  }
  const uint32_t d = definition_of(rdram, r);
  const uint32_t position = r + rec::kPosition;
  const int32_t e = frames_since(rdram, r + rec::kStart);
  const float u = normalised(rdram, r + rec::kStart, d + f::kDuration);
  const float scale = rdf(rdram, r + rec::kScale);
  const float width = lerp_at(rdram, d + f::kWidthStart, u) * scale;
  const float tall = lerp_at(rdram, d + f::kTallStart, u) * scale;
  const uint32_t mask = view_mask(rdram, ctx, position, width, rd8(rdram, r + rec::kZone));
  if (mask == 0) return;
  const uint32_t sign = spin_sign(rdram, r + rec::kSpinSign);
  const uint32_t angle =
      (rd16(rdram, r + rec::kSpinBase) + sign * static_cast<uint32_t>(e) * rd16(rdram, d + f::kSpin)) & 0xFFFF;
  shared_colours(rdram, commands, d, u, kShockwaveEnvSplit, kShockwavePrimSplit);
  // The console's axis order: x, height, y.
  call(rdram, ctx, kSetMatrixYawAndTranslation,
       {matrix, rd32(rdram, position), rd32(rdram, position + 8), rd32(rdram, position + 4)}, {angle});
  call(rdram, ctx, kScaleMatrix, {matrix, float_bits(width), float_bits(tall), float_bits(width)});
  call(rdram, ctx, scene::kQueueModelPartsForViews, {model_of(rdram, d + f::kModel), 0, matrix, kFirstModelList},
       {0, mask, commands, kColourCommands});
  if (rds32(rdram, d + f::kSecondModel) != f::kNoModel) {
    call(rdram, ctx, scene::kQueueModelPartsForViews,
         {model_of(rdram, d + f::kSecondModel), 0, matrix, kSecondModelList}, {0, mask, commands, kColourCommands});
  }
}

}  // namespace game::weapons
