// Keyframed sprite effects (process kind 51): the fade and grow keys at the effect's normalised
// time, queued per view with their colour commands.
#include "game/weapons/keyframed_effects.h"

#include "game/console_call.h"
#include "game/scene/contract.h"
#include "game/weapons/effect_spawner.h"
#include "game/weapons/effect_support.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace kf = effect_definition::keyframed;
namespace fade = effect_definition::fade_key;
namespace grow = effect_definition::grow_key;
namespace rec = keyframed_record;

constexpr uint32_t kDrawFadeKey = 0x800A40CC;
constexpr uint32_t kGSetPrimColor = 0xFA000000, kGSetEnvColor = 0xFB000000;
constexpr uint32_t kOpaque = 0xFF;

// The frame of a key's draw: the queue's eight stack arguments, then the two colour commands.
constexpr uint32_t kKeyFrameBytes = 0x48;
constexpr uint32_t kKeyCommands = 0x30;

// Red, green and blue bytes at `a` as the top three bytes of a colour word.
uint32_t rgb(const uint8_t* rdram, uint32_t a) {
  return static_cast<uint32_t>(rd8(rdram, a)) << 24 | static_cast<uint32_t>(rd8(rdram, a + 1)) << 16 |
         static_cast<uint32_t>(rd8(rdram, a + 2)) << 8;
}

// Builds the prim and env commands in the caller's frame and queues the key's model at the
// position in every view of the mask.
void queue_key(uint8_t* rdram, quorl_context* ctx, const Frame& frame, int32_t model, uint32_t position, float size,
               uint32_t value, uint32_t mask, uint32_t prim, uint32_t env) {
  const uint32_t commands = frame(kKeyCommands);
  wr32(rdram, commands, kGSetPrimColor);
  wr32(rdram, commands + 4, prim);
  wr32(rdram, commands + 8, kGSetEnvColor);
  wr32(rdram, commands + 12, env);
  const uint32_t address = rd32(rdram, scene::kModelTable + 4 * static_cast<uint32_t>(model));
  call(rdram, ctx, scene::kQueueInstancedModelForViews, {address, position, float_bits(size), float_bits(size)},
       {float_bits(0.0f), value, 0, 0, mask, commands, 2, 0});
}

// The steps of drawGrowKey with the given split and shrink constants; the frame is the caller's.
void grow_key(uint8_t* rdram, quorl_context* ctx, const Frame& frame, uint32_t key, float u, float base,
              uint32_t position, uint32_t mask, uint32_t split, uint32_t shrink) {
  const float t0 = rdf(rdram, key + grow::kTimes), t1 = rdf(rdram, key + grow::kTimes + 4);
  const float t2 = rdf(rdram, key + grow::kTimes + 8), t3 = rdf(rdram, key + grow::kTimes + 12);
  if (u > t3 || u < t0) return;
  const uint32_t value =
      trunc_unsigned(u * static_cast<float>(rd16(rdram, key + grow::kFrames)), rdf(rdram, split));
  float size = base;
  if (u < t1) {
    size = size * ((u - t0) / (t1 - t0));
  } else if (u >= t2) {
    size = size * (rdf(rdram, shrink) - (u - t2) / (t3 - t2));
  }
  queue_key(rdram, ctx, frame, rds32(rdram, key + grow::kModel), position, size, value & 0xFFFF, mask,
            rgb(rdram, key + grow::kPrim) | kOpaque, rgb(rdram, key + grow::kEnv));
}

}  // namespace

void keyframedEffectUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  const uint32_t definition = rd32(rdram, r + effect_record::kDefinition);
  if (frames_since(rdram, r + rec::kStart) >= rds32(rdram, definition + kf::kDuration)) wr32(rdram, verdict, 1);
}

void drawFadeKey(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t key = arg(ctx, 0), position = arg(ctx, 3);
  const float u = bits_float(arg(ctx, 1)), base = bits_float(arg(ctx, 2));
  const uint32_t mask = stack_arg(rdram, ctx, 1) & 0xFF;
  Frame frame(rdram, ctx, kKeyFrameBytes);
  const float t0 = rdf(rdram, key + fade::kTimes), t1 = rdf(rdram, key + fade::kTimes + 4);
  const float t2 = rdf(rdram, key + fade::kTimes + 8);
  if (u < t0 || u > t2) return;
  // The segment u lies in: its start time, length, size factors and alphas.
  const bool first = u < t1;
  const uint32_t from = first ? 0 : 1;
  const float start = first ? t0 : t1, end = first ? t1 : t2;
  const float k = (u - start) / (end - start);
  const float s0 = rdf(rdram, key + fade::kSizes + 4 * from), s1 = rdf(rdram, key + fade::kSizes + 4 * from + 4);
  const float a0 = static_cast<float>(rd8(rdram, key + fade::kAlphas + from));
  const float a1 = static_cast<float>(rd8(rdram, key + fade::kAlphas + from + 1));
  const float factor = s0 + k * (s1 - s0);
  const float alpha = a0 + k * (a1 - a0);
  const float size = factor * base;
  const uint32_t a = trunc_unsigned(alpha, rdf(rdram, first ? kFadeSplitFirst : kFadeSplitSecond)) & 0xFF;
  queue_key(rdram, ctx, frame, rds32(rdram, key + fade::kModel), position, size, 0, mask,
            rgb(rdram, key + fade::kPrim) | a, rgb(rdram, key + fade::kEnv));
}

void drawGrowKey(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t key = arg(ctx, 0), position = arg(ctx, 3);
  const float u = bits_float(arg(ctx, 1)), base = bits_float(arg(ctx, 2));
  const uint32_t mask = stack_arg(rdram, ctx, 1) & 0xFF;
  Frame frame(rdram, ctx, kKeyFrameBytes);
  grow_key(rdram, ctx, frame, key, u, base, position, mask, kGrowSplit, kGrowShrink);
}

// A duration of 0 or less has no normalised time (0/0 at the first frame): such an effect draws
// nothing, and its first update ends it.
void keyframedEffectDraw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, kKeyFrameBytes);
  const uint32_t definition = rd32(rdram, r + effect_record::kDefinition);
  const int32_t duration = rds32(rdram, definition + kf::kDuration);
  if (duration <= 0) return;
  const uint32_t position = r + rec::kPosition;
  const uint32_t zone = rd8(rdram, r + rec::kZone);
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, position));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, position + 4));
  const uint32_t mask =
      call(rdram, ctx, scene::kVisibleViewMask, {0, 0, rd32(rdram, definition + kf::kSize), zone}) & 0xFF;
  if (mask == 0) return;
  float u = static_cast<float>(frames_since(rdram, r + rec::kStart)) / static_cast<float>(duration);
  if (rd8(rdram, r + rec::kReverse) != 0) u = rdf(rdram, kKeyReversal) - u;
  const float base = rdf(rdram, r + rec::kScale) * rdf(rdram, definition + kf::kSize);

  const uint32_t fades = rd32(rdram, definition + kf::kFadeKeys);
  for (uint32_t key = fades; fades != 0 && rdf(rdram, key) >= 0.0f; key += fade::kBytes) {
    call(rdram, ctx, kDrawFadeKey, {key, float_bits(u), float_bits(base), position}, {zone, mask});
  }
  const uint32_t grows = rd32(rdram, definition + kf::kGrowKeys);
  for (uint32_t key = grows; grows != 0 && rdf(rdram, key) >= 0.0f; key += grow::kBytes) {
    grow_key(rdram, ctx, frame, key, u, base, position, mask, kInlineGrowSplit, kInlineGrowShrink);
  }
}

}  // namespace game::weapons
