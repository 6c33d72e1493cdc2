// Scorch marks (process kind 63): the spawn with its random model, the end after 120 frames and the
// fading draw.
#include "game/objects/scorch_marks.h"

#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/weapons/effect_support.h"

namespace game::objects {

namespace {

using namespace weapons::effects;
namespace sm = scorch_mark;

constexpr uint32_t kRadius = 0x41A00000;  // 20.0f: the visibility radius
constexpr uint32_t kMatrixBytes = 68;
constexpr uint32_t kGSetPrimColor = 0xFA000000, kGSetEnvColor = 0xFB000000;
constexpr uint32_t kRed = 0xFF000000, kEnvColour = 0xFFFF0000;  // red with the alpha; yellow

// The mark's alpha at its age: in over kFadeIn frames, full, then out from kFadeOut to the end.
uint32_t alpha_at(int32_t age) {
  // Multiplying by 256 before the division keeps the small steps: age 0 gives 0, age 6 gives 128
  // and age 11 gives 2816 / 12 = 234. Full alpha starts at age 12.
  if (age < sm::kFadeIn) return static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(age) << 8) / sm::kFadeIn) & 0xFF;
  if (age < sm::kFadeOut) return 0xFF;
  const int32_t span = sm::kLifetime - sm::kFadeOut;
  // Inverting the low byte turns the rising share into a falling alpha: age 60 gives 255, 90 gives
  // 127 and 119 gives 4. Age 120 would give 256, whose inverted low byte is 255 again, so the
  // caller must stop before kLifetime.
  return ~static_cast<uint32_t>((age - sm::kFadeOut) * 256 / span) & 0xFF;
}

}  // namespace

void spawnObjectKind63(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t word = arg(ctx, 0), position = arg(ctx, 1), zone = arg(ctx, 2), heading = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t r = spawn(rdram, ctx, kScorchMarkKind, kProcessRecordSize);
  if (r == 0) return;
  wr32(rdram, r + sm::kWord, word);
  copy_vec3(rdram, r + sm::kPosition, position);
  wr8(rdram, r + sm::kZone, static_cast<uint8_t>(zone));
  wr16(rdram, r + sm::kHeading, static_cast<uint16_t>(heading));
  wr32(rdram, r + sm::kSpawnTime, rd32(rdram, kFrameCounter));
  // The low two bits of the random number pick one of the four table words. The model address is
  // read here, once, so the mark looks the same in each draw.
  wr32(rdram, r + sm::kModel, rd32(rdram, kScorchModelWords[rand_int(rdram, ctx) & 3]));
}

void objectKind63Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x80);
  const uint32_t m = frame(0x20), commands = frame(0x68);
  const uint32_t zone = rd8(rdram, r + sm::kZone);
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, r + sm::kPosition));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, r + sm::kPosition + 4));
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, kRadius, zone}) & 0xFF;
  if (mask == 0) return;
  copy_words(rdram, m, kScorchMatrixTemplate, kMatrixBytes);
  call(rdram, ctx, kSetMatrixYawAndTranslation,
       {m, rd32(rdram, r + sm::kPosition), rd32(rdram, r + sm::kPosition + 8), rd32(rdram, r + sm::kPosition + 4)},
       {rd16(rdram, r + sm::kHeading)});
  const int32_t age = frames_since(rdram, r + sm::kSpawnTime);
  // Keeps alpha_at inside its range; without this a mark at age 120 would flash up at full alpha.
  if (age >= sm::kLifetime) return;
  // Two 8-byte commands, which is the copy count of 2 below. The low byte of kRed is zero, so the
  // alpha can be ORed in.
  const uint32_t words[4] = {kGSetPrimColor, kRed | alpha_at(age), kGSetEnvColor, kEnvColour};
  for (uint32_t k = 0; k < 4; ++k) wr32(rdram, commands + 4 * k, words[k]);
  call(rdram, ctx, scene::kQueueModelPartsForViews, {rd32(rdram, r + sm::kModel), 0, m, 1}, {0, mask, commands, 2});
}

void objectKind63Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  // The same limit as in the draw: at age 120 the mark is neither drawn nor kept.
  if (frames_since(rdram, r + sm::kSpawnTime) > sm::kLifetime - 1) wr32(rdram, verdict, 1);
}

}  // namespace game::objects
