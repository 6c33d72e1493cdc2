// Trail sparks: spawning singly or as a spray of effect kind 12, flight with jitter and gravity,
// and the fading ribbon through the ring of their last points.
#include "game/weapons/trail_sparks.h"

#include <utility>

#include "game/console_call.h"
#include "game/gameplay/clock.h"
#include "game/graphics/calls.h"
#include "game/objects/contract.h"
#include "runtime/float_convert.h"

namespace game::weapons {

namespace {

using gfx::detail::arg;
using gfx::detail::stack_arg;
namespace ts = trail_spark;

// Routines of the process manager and the math library, reached through the function map.
constexpr uint32_t kRandFloat = 0x8009D8A0;
constexpr uint32_t kRandInt = 0x8009D914;
constexpr uint32_t kNormalizeVec3 = 0x8009EC0C;
constexpr uint32_t kSetIdentityMatrix = 0x8009EEE0;
constexpr uint32_t kSetMatrixTranslation = 0x8009EF30;
constexpr uint32_t kSpawnProcess = 0x800A18D0;
constexpr uint32_t kAllocProcessRecord = 0x800A19DC;
constexpr uint32_t kReleaseProcessRecord = 0x800A1AFC;

// EffectDefinition fields of effect kind 12.
constexpr uint32_t kLeastCount = 0x04, kGreatestCount = 0x08, kColours = 0x0C;

// The spark ends when its age reaches this; its trail fades over the last frames before.
constexpr int32_t kEndAge = 21;
constexpr int32_t kFadeAge = 15;
// With offset 0 a spark moves at ages 15 to 20 and is ended at 21, so it starts right at the fade.
// A positive offset makes it younger and so longer lived.
constexpr int32_t kStartAge = 15;  // the age a spark with no start offset begins at
constexpr int32_t kMatrixCount = 16;

// The range is the address of a float in game memory, not the value itself. The value goes in
// through float register 12 and the draw comes back in register 0.
float rand_float(uint8_t* rdram, quorl_context* ctx, uint32_t range) {
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, range));
  call(rdram, ctx, kRandFloat);
  return quorl::fpr_f32(ctx, 0);
}

// The spark's record and its point ring, or false (with nothing kept) when the pool cannot give
// both.
bool take_records(uint8_t* rdram, quorl_context* ctx, uint32_t& spark, uint32_t& ring) {
  // The ring is taken first so that no spark process exists without one. If the spawn fails, the
  // ring is released but its address stays in the variable, so callers must not use either output
  // after false.
  ring = call(rdram, ctx, kAllocProcessRecord);
  if (ring == 0) return false;
  spark = call(rdram, ctx, kSpawnProcess, {static_cast<uint32_t>(kTrailSparkKind), 68});
  if (spark != 0) return true;
  call(rdram, ctx, kReleaseProcessRecord, {ring});
  return false;
}

// Every field a spark's handlers read; the start offset is drawn from `start_range`.
void fill_spark(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t ring, uint32_t position, uint8_t zone,
                uint32_t velocity, uint32_t colour, uint32_t start_range, uint32_t factor) {
  for (uint32_t k = 0; k < 3; ++k) wr8(rdram, r + ts::kColour + k, rd8(rdram, colour + k));
  const int32_t offset = quorl::trunc_w_s(rand_float(rdram, ctx, start_range));
  const uint32_t now = rd32(rdram, kFrameCounter);
  // The start is set back from the current frame. An offset of 4 gives a starting age of 11,
  // leaving ten frames until the end. The unsigned arithmetic may wrap early in the frame count,
  // and age_of undoes that.
  wr32(rdram, r + ts::kStart, now - static_cast<uint32_t>(kStartAge) + static_cast<uint32_t>(offset));
  // The velocity is copied into the record, which lets the spray reuse one scratch vector for all
  // its sparks.
  for (uint32_t k = 0; k < 12; k += 4) wr32(rdram, r + ts::kVelocity + k, rd32(rdram, velocity + k));
  // The ring memory is not cleared. The zero count is what keeps the draw away from it until the
  // first update has stored a point.
  wr8(rdram, r + ts::kRing, 0);
  wr8(rdram, r + ts::kCount, 0);
  wr32(rdram, r + ts::kPoints, ring);
  for (uint32_t k = 0; k < 12; k += 4) wr32(rdram, r + ts::kPosition + k, rd32(rdram, position + k));
  wr8(rdram, r + ts::kZone, zone);
  wr32(rdram, r + ts::kFactor, factor);
}

int32_t age_of(const uint8_t* rdram, uint32_t r) {
  // Subtracting unsigned and then converting gives the right age across a wrap: at frame 5 with
  // offset 0 the start is 5 - 15, stored as a huge number, and the age still comes out as 15.
  return static_cast<int32_t>(rd32(rdram, kFrameCounter) - rd32(rdram, r + ts::kStart));
}

}  // namespace

void spawnTrailSpark(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), velocity = arg(ctx, 2), colour = arg(ctx, 3);
  const uint8_t zone = static_cast<uint8_t>(arg(ctx, 1));
  const uint32_t factor = stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 0x28);
  uint32_t spark = 0, ring = 0;
  // When the pool cannot supply both records the spark is dropped without any sign to the caller.
  if (!take_records(rdram, ctx, spark, ring)) return;
  fill_spark(rdram, ctx, spark, ring, position, zone, velocity, colour, kSparkStartRange, factor);
}

void spawnTrailSparkSpray(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), definition = arg(ctx, 3);
  const uint8_t zone = static_cast<uint8_t>(arg(ctx, 2));
  const uint32_t scale_bits = stack_arg(rdram, ctx, 1);
  Frame frame(rdram, ctx, 0x48);
  const uint32_t v = frame(0x28);
  const int32_t least = rds32(rdram, definition + kLeastCount);
  const int32_t spread = static_cast<int32_t>(static_cast<uint32_t>(rds32(rdram, definition + kGreatestCount)) -
                                              static_cast<uint32_t>(least));
  quorl::set_fpr_f32(ctx, 12, static_cast<float>(spread));
  call(rdram, ctx, kRandFloat);
  // The count is the least number plus a truncated draw over the spread. With 4 and 8 in the
  // definition and a draw of 2.7, six sparks are made. Zero or less makes none.
  const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(least) +
                                         static_cast<uint32_t>(quorl::trunc_w_s(quorl::fpr_f32(ctx, 0))));
  if (n <= 0) return;
  // The scale acts twice: here on the launch speed, and again as the factor each update multiplies
  // its step by. Doubling it therefore makes the launch velocity carry a spark four times as far
  // per update.
  const float k = bits_float(scale_bits) * rdf(rdram, kSpraySpeedFactor);
  const float o = rdf(rdram, kSprayDirectionOffset);
  for (int32_t i = 0; i < n; ++i) {
    // The draws run x, height, y, although y lies before height in memory. Changing the order
    // would hand the random numbers to different axes.
    wrf(rdram, v, rand_float(rdram, ctx, kSprayRangeX) + o);
    wrf(rdram, v + 8, rand_float(rdram, ctx, kSprayRangeHeight) + o);
    wrf(rdram, v + 4, rand_float(rdram, ctx, kSprayRangeY) + o);
    // Normalizing leaves only the direction of the random vector, so the multiplication by k alone
    // sets the launch speed.
    call(rdram, ctx, kNormalizeVec3, {v});
    for (uint32_t c = 0; c < 12; c += 4) wrf(rdram, v + c, rdf(rdram, v + c) * k);
    // One of four three-byte colours is picked from the definition: draw 2 reads the bytes from
    // offset 0x0C + 6 = 0x12.
    const uint32_t colour = definition + kColours + 3 * (call(rdram, ctx, kRandInt) & 3);
    uint32_t spark = 0, ring = 0;
    // A failed allocation loses only this spark; the loop goes on, and a later one may still find
    // records.
    if (!take_records(rdram, ctx, spark, ring)) continue;
    fill_spark(rdram, ctx, spark, ring, position, zone, v, colour, kSprayStartRange, scale_bits);
  }
}

void trailSparkUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t ring = rd32(rdram, r + ts::kPoints);
  // The ring is a separate record, so it has to be released along with the verdict. Nothing may
  // store into it after that, hence the return.
  if (age_of(rdram, r) >= kEndAge) {
    wr32(rdram, verdict, 1);
    call(rdram, ctx, kReleaseProcessRecord, {ring});
    return;
  }
  const uint32_t i = rd8(rdram, r + ts::kRing);
  const uint32_t p = ring + ts::kPointBytes * i;
  const uint32_t position = r + ts::kPosition;
  // The point is stored before the move, so the ring holds past positions only. Its order is x,
  // height, y as 16-bit whole numbers, unlike the record's x, y, height; the draw swaps them back.
  wr16(rdram, p, static_cast<uint16_t>(quorl::trunc_w_s(rdf(rdram, position))));
  wr16(rdram, p + 2, static_cast<uint16_t>(quorl::trunc_w_s(rdf(rdram, position + 8))));
  wr16(rdram, p + 4, static_cast<uint16_t>(quorl::trunc_w_s(rdf(rdram, position + 4))));
  wr8(rdram, r + ts::kRing, static_cast<uint8_t>((i + 1) % ts::kRingPoints));
  const uint32_t count = rd8(rdram, r + ts::kCount) + 1u;
  // The count stays at seven once it gets there. The draw needs one more matrix than points, and
  // eight matrices of 64 bytes exactly fill its frame from 0x20 to 0x220, so a higher limit would
  // need a larger frame.
  wr8(rdram, r + ts::kCount, static_cast<uint8_t>(count == 8 ? 7 : count));

  const float jitter = rdf(rdram, kSparkJitterOffset);
  const float scale = rdf(rdram, kFrameTimeScale), factor = rdf(rdram, r + ts::kFactor);
  // x, then height, then y
  for (auto [k, range] :
       {std::pair{0u, kSparkJitterX}, std::pair{8u, kSparkJitterHeight}, std::pair{4u, kSparkJitterY}}) {
    // The jitter enters this step only and is not added to the velocity. Both are scaled by the
    // frame time and by the spark's factor.
    const float step = ((rand_float(rdram, ctx, range) + jitter) + rdf(rdram, r + ts::kVelocity + k)) * scale * factor;
    wrf(rdram, r + ts::kPosition + k, rdf(rdram, r + ts::kPosition + k) + step);
  }
  // Gravity is applied after the move, so the first step uses the launch velocity unchanged. It is
  // a fixed amount per update, not scaled by the frame time.
  wrf(rdram, r + ts::kVelocity + 8, rdf(rdram, r + ts::kVelocity + 8) - rdf(rdram, kSparkGravity));
}

void trailSparkDraw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  const uint32_t count = rd8(rdram, r + ts::kCount);
  if (count == 0) return;
  // The trail is opaque below age 15 and then loses 51 per frame: 255 at age 15, 102 at 18 and 0
  // at 20, the last age before the update ends the spark.
  const int32_t age = age_of(rdram, r);
  const uint8_t alpha =
      age < kFadeAge ? 255 : static_cast<uint8_t>(255u - 51u * static_cast<uint32_t>(age - kFadeAge));
  Frame frame(rdram, ctx, 0x260);
  const uint32_t matrices = frame(0x20), point = frame(0x220), start = frame(0x230), end = frame(0x234);

  // The matrices run from oldest to newest. The last one, at index count, is the spark's exact
  // current position, which is not in the ring.
  const uint32_t newest = matrices + 64 * count;
  call(rdram, ctx, kSetIdentityMatrix, {newest});
  call(rdram, ctx, kSetMatrixTranslation, {newest, r + ts::kPosition});
  const uint32_t ring = rd32(rdram, r + ts::kPoints), i = rd8(rdram, r + ts::kRing);
  for (uint32_t j = 0; j < count; ++j) {
    // In a ring of seven, adding 6 steps back one place without going negative, since j is at most
    // 6. With the next slot at 2, j = 0 reads slot 1, the newest point.
    const uint32_t p = ring + ts::kPointBytes * ((i + 6 - j) % ts::kRingPoints);
    wrf(rdram, point, static_cast<float>(rds16(rdram, p)));
    wrf(rdram, point + 4, static_cast<float>(rds16(rdram, p + 4)));
    wrf(rdram, point + 8, static_cast<float>(rds16(rdram, p + 2)));
    // The walk goes from new to old, so the matrices are filled backwards: with three points, j =
    // 0 fills index 2 and j = 2 fills index 0.
    const uint32_t m = matrices + 64 * (count - 1 - j);
    call(rdram, ctx, kSetIdentityMatrix, {m});
    call(rdram, ctx, kSetMatrixTranslation, {m, point});
  }
  const uint32_t rgb = static_cast<uint32_t>(rd8(rdram, r + ts::kColour)) << 24 |
                       static_cast<uint32_t>(rd8(rdram, r + ts::kColour + 1)) << 16 |
                       static_cast<uint32_t>(rd8(rdram, r + ts::kColour + 2)) << 8;
  // Both ends of the ribbon share one colour. The start has alpha 0 and the end has the fading
  // alpha, so the ribbon is transparent at one end at every age.
  wr32(rdram, start, rgb);
  wr32(rdram, end, rgb | alpha);
  call(rdram, ctx, objects::kBuildWorldDisplayList, {kSparkRibbonShape, count + 1, matrices, start},
       {end, 0, static_cast<uint32_t>(kMatrixCount), rd8(rdram, r + ts::kZone)});
}

}  // namespace game::weapons
