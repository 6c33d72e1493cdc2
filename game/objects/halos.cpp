// Unit halos (process kind 60), the animated level texture (process kind 29) and the level colours.
#include "game/objects/halos.h"

#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/effect_support.h"

namespace game::objects {

namespace {

using namespace weapons::effects;
namespace h = halo;
namespace lt = level_texture;
namespace tl = texture_list;
namespace u = units::unit_record;

// Address of objectKind29Update, which applyLevelColours calls to refresh the texture at once.
constexpr uint32_t kObjectKind29Update = 0x800F7230;

constexpr uint32_t kHaloBytes = 56, kLevelTextureBytes = 52;  // what the spawns ask of the pool (not read)
constexpr uint32_t kMatrixBytes = 68;
constexpr uint32_t kGSetPrimColor = 0xFA000000, kGSetEnvColor = 0xFB000000;

// The rates: (r mod kRateSpan) + kRateBase, negated when the next draw is odd.
constexpr uint32_t kRateSpan = 660, kRateBase = 364;

// The commands the update writes into a copy; the scroll offsets of the tile sizes are added.
constexpr uint32_t kTile1[2] = {0xF5880880, 0x01014050};
constexpr uint32_t kTile0[2] = {0xF5880800, 0x00014050};
constexpr uint32_t kTileSize = 0xF2000000;
constexpr uint32_t kTileSize1Low = 0x0107C07C, kTileSize0Low = 0x0007C07C;
constexpr uint32_t kCombine[2] = {0xFC6164A0, 0xF3FCF2FE};
constexpr int32_t kScrollPeriod = 128;  // quarter texels: one period of the 32-texel tile
constexpr uint32_t kTileField = 0xFFF;
constexpr int32_t kWobbleDegrees = 180;

// Display-list copy k, with k from 0 to 2: the update cycles through three copies and the level
// colours are written to the same three.
uint32_t copy_address(uint32_t k) { return kTextureAnimLists + kTextureAnimListBytes * k; }

void put(uint8_t* rdram, uint32_t at, uint32_t w0, uint32_t w1) {
  wr32(rdram, at, w0);
  wr32(rdram, at + 4, w1);
}

// A kind-29 record from the pool with its phase and count cleared, 0 when the pool has none.
uint32_t new_level_texture(uint8_t* rdram, quorl_context* ctx) {
  // The part slots are left as they come; the count of 0 is what keeps them from being read.
  const uint32_t r = spawn(rdram, ctx, kLevelTextureKind, kLevelTextureBytes);
  if (r != 0) {
    wr8(rdram, r + lt::kPhase, 0);
    wr8(rdram, r + lt::kCount, 0);
  }
  return r;
}

// The serial word of the process of a unit.
uint32_t unit_serial(const uint8_t* rdram, uint32_t unit) {
  // The halo stores this word at its spawn and compares it later, to notice that the unit's
  // process is no longer the same one.
  return rd32(rdram, rd32(rdram, unit + u::kProcess) + process_record::kSerial);
}

// A wobble angle: (double)(trunc(v) 180) / c1 * c2 / c3 with the doubles at `constants`, turned
// into an unsigned word with the double at `split`; its low 16 bits.
uint32_t wobble_angle(const uint8_t* rdram, float v, uint32_t constants, uint32_t split) {
  // The product is formed in unsigned arithmetic so that a large offset wraps instead of
  // overflowing a signed integer.
  const int32_t whole = quorl::trunc_w_s(v);
  const int32_t degrees = static_cast<int32_t>(static_cast<uint32_t>(whole) * static_cast<uint32_t>(kWobbleDegrees));
  const double x = static_cast<double>(degrees) / rdd(rdram, constants) * rdd(rdram, constants + 8) /
                   rdd(rdram, constants + 16);
  return trunc_unsigned(x, rdd(rdram, split)) & 0xFFFF;
}

// The 12-bit scroll field of an offset: the remainder of trunc(v) by the period, toward zero.
uint32_t scroll_field(float v) { return static_cast<uint32_t>(quorl::trunc_w_s(v) % kScrollPeriod) & kTileField; }

}  // namespace

// Starts a halo in one of two forms. With a unit it stores the pointer and the serial and follows
// the unit; with 0 it stores a fixed position and zone. The update and the draw tell the forms
// apart by the unit word.
void spawnObjectKind60(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, 0), scale = arg(ctx, 1), position = arg(ctx, 2), zone = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t r = spawn(rdram, ctx, kHaloKind, kHaloBytes);
  if (r == 0) return;
  wr32(rdram, r + h::kUnit, unit);
  if (unit != 0) {
    wr32(rdram, r + h::kSerial, unit_serial(rdram, unit));
  } else {
    copy_vec3(rdram, r + h::kPosition, position);
    wr8(rdram, r + h::kZone, static_cast<uint8_t>(zone));
  }
  for (uint32_t k = 0; k < 3; ++k) wr16(rdram, r + h::kAngles + 2 * k, static_cast<uint16_t>(rand_int(rdram, ctx)));
  for (uint32_t k = 0; k < 3; ++k) {
    // Gives a rate from 364 to 1023. A draw of 1000 leaves 340 and gives 704; if the next draw is
    // odd, -704 is stored as 0xFD40. Each axis uses two draws, so changing their number or order
    // shifts the random sequence for what follows.
    uint32_t rate = rand_int(rdram, ctx) % kRateSpan + kRateBase;
    if ((rand_int(rdram, ctx) & 1) != 0) rate = 0u - rate;
    wr16(rdram, r + h::kRates + 2 * k, static_cast<uint16_t>(rate));
  }
  wr32(rdram, r + h::kScale, scale);
  wr32(rdram, r + h::kSpawned, rd32(rdram, kFrameCounter));
}

void objectKind60Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  // A 1 in the verdict word reports the halo as finished. Age is tested first, so it also ends
  // halos without a unit.
  if (frames_since(rdram, r + h::kSpawned) >= h::kLife) return wr32(rdram, verdict, 1);
  const uint32_t unit = rd32(rdram, r + h::kUnit);
  // A changed serial ends the halo early, before it can follow a process it wasn't made for.
  if (unit != 0 && unit_serial(rdram, unit) != rd32(rdram, r + h::kSerial)) return wr32(rdram, verdict, 1);
  const float dt = frame_time_scale(rdram);
  for (uint32_t k = 0; k < 3; ++k) {
    // The rate is read as an unsigned halfword: with a step other than 1.0 a negative rate does
    // not turn the angle back by its own size.
    const float step = static_cast<float>(rd16(rdram, r + h::kRates + 2 * k)) * dt;
    const uint32_t angle = r + h::kAngles + 2 * k;
    // The sum is cut to 16 bits, which is what makes a negative rate work at a step of 1.0: adding
    // 64832 is the same as subtracting 704. At a step of 0.5 the same rate adds 32416.
    wr16(rdram, angle, static_cast<uint16_t>(rd16(rdram, angle) + static_cast<uint32_t>(quorl::trunc_w_s(step))));
  }
}

void objectKind60Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x98);
  const uint32_t matrix = frame(0x20), commands = frame(0x68), position = frame(0x78);
  // The template is copied into the frame because the calls below change the matrix in place.
  copy_words(rdram, matrix, kHaloMatrixTemplate, kMatrixBytes);
  const uint32_t unit = rd32(rdram, r + h::kUnit), scale = rd32(rdram, r + h::kScale);
  const uint32_t at = unit != 0 ? unit + u::kPosition : r + h::kPosition;
  // The update's serial test is repeated here, so that a unit whose process changed since then
  // lends the halo neither its position nor its zone.
  if (unit != 0 && unit_serial(rdram, unit) != rd32(rdram, r + h::kSerial)) return;
  const uint32_t zone = unit != 0 ? rd8(rdram, unit + u::kZone) : rd8(rdram, r + h::kZone);
  // x and y travel in f12 and f14, where two leading float arguments go; the two zeros in the list
  // fill the integer registers they displace.
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, at));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, at + 4));
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, scale, zone}) & 0xFF;
  // When no view can see the halo, no matrix or command is built.
  if (mask == 0) return;

  const int32_t age = frames_since(rdram, r + h::kSpawned);
  // Rises from 0 and then falls back to 0, multiplying before dividing so that the integer steps
  // stay fine. Halfway through the fade-in it is 128, at age kFadeIn exactly 255, and halfway
  // through the fade-out 255 - 127 = 128.
  const int32_t alpha = age < h::kFadeIn ? age * 256 / h::kFadeIn : 255 - (age - h::kFadeIn) * 255 / h::kFadeOut;
  const uint32_t a = static_cast<uint32_t>(alpha) & 0xFF;

  // Works on a copy, since the height is raised below and the address may be that of the unit's
  // own position.
  copy_vec3(rdram, position, at);
  if (unit != 0) {
    const uint32_t type = rd32(rdram, unit + u::kType);
    const int32_t top = rds16(rdram, units::unit_type::kTable + units::unit_type::kBytes * type + units::unit_type::kBox + 10);
    // Lifts the halo by half the box's top value, in whole numbers: a top of 45 lifts it by 22.
    wrf(rdram, position + 8, rdf(rdram, position + 8) + static_cast<float>(top / 2));
  }
  call(rdram, ctx, kSetMatrixTranslation, {matrix, position});
  call(rdram, ctx, kSetMatrixEulerRotation,
       {matrix, rd16(rdram, r + h::kAngles), rd16(rdram, r + h::kAngles + 2), rd16(rdram, r + h::kAngles + 4)});
  call(rdram, ctx, kScaleMatrix, {matrix, scale, scale, scale});
  put(rdram, commands, kGSetPrimColor, 0x0000FF00u | a);
  // The primitive colour stays blue and carries the alpha, while red and green of the environment
  // colour grow with it, from blue toward white. An alpha of 128 gives 0x0000FF80 and 0x8080FF00.
  put(rdram, commands + 8, kGSetEnvColor, a << 24 | a << 16 | 0x0000FF00u);
  call(rdram, ctx, scene::kQueueModelPartsForViews, {rd32(rdram, kHaloModelWord), 0, matrix, 1},
       {0, mask, commands, 2});
}

void applyLevelColours(uint8_t* rdram, quorl_context* ctx) {
  // Each value is cut to a byte, because a higher bit would spill into the neighbouring colour
  // when they are packed. The last two come from the caller's stack and are read before the Frame
  // is made.
  const uint32_t r1 = arg(ctx, 0) & 0xFF, g1 = arg(ctx, 1) & 0xFF, b1 = arg(ctx, 2) & 0xFF;
  const uint32_t r2 = arg(ctx, 3) & 0xFF, g2 = stack_arg(rdram, ctx, 0) & 0xFF, b2 = stack_arg(rdram, ctx, 1) & 0xFF;
  Frame frame(rdram, ctx, 0x20);
  // All three copies get the colours, because the update doesn't write them; a copy left out would
  // bring the old colours back on every third update.
  for (uint32_t k = 0; k < 3; ++k) {
    put(rdram, copy_address(k) + tl::kPrimColour, kGSetPrimColor, r1 << 24 | g1 << 16 | b1 << 8 | 0xFF);
    put(rdram, copy_address(k) + tl::kEnvColour, kGSetEnvColor, r2 << 24 | g2 << 16 | b2 << 8);
  }
  // With a texture record present, its update runs now and not at its next turn. That moves the
  // phase on by one extra step. The verdict word gives the call a valid second argument.
  const uint32_t singleton = rd32(rdram, kKind29Singleton);
  if (singleton == 0) return;
  const uint32_t verdict = frame(0x18);
  wr32(rdram, verdict, 0);
  call(rdram, ctx, kObjectKind29Update, {singleton, verdict});
}

// Returns the record, or 0 if there was none to be had, and leaves the singleton word as it is;
// spawnItemType34 is what sets that word.
void spawnObjectKind29(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  set_v0(ctx, new_level_texture(rdram, ctx));
}

// Writes the next of the three display-list copies with this frame's scroll and then points the
// registered parts at it. The offsets come from the frame counter itself, not from a running sum,
// so a skipped update loses no movement.
void objectKind29Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x30);
  // The phase moves on before anything is written, so the copy the parts were using until now
  // stays untouched.
  const uint32_t k = (rd8(rdram, r + lt::kPhase) + 1u) % 3u;
  wr8(rdram, r + lt::kPhase, static_cast<uint8_t>(k));
  const float fc = static_cast<float>(frame_counter(rdram));
  float s = fc * rdf(rdram, kScrollFactorS);
  float t = fc * rdf(rdram, kScrollFactorT);
  // Both angles are taken from the plain offsets, before the sines are added to them; computed
  // later, the wobble would feed back into itself.
  const uint32_t wobble_s = wobble_angle(rdram, s, kWobbleS, kWobbleSplitS);
  const uint32_t wobble_t = wobble_angle(rdram, t, kWobbleT, kWobbleSplitT);
  s = s + rdf(rdram, kWobbleAmplitudeS) * sin16(rdram, ctx, wobble_s);
  t = t + rdf(rdram, kWobbleAmplitudeT) * sin16(rdram, ctx, wobble_t);

  const uint32_t list = copy_address(k);
  put(rdram, list + tl::kTile1, kTile1[0], kTile1[1]);
  put(rdram, list + tl::kTile0, kTile0[0], kTile0[1]);
  // Tile 1 scrolls in s alone and tile 0 in t alone. An s of 300.7 becomes 300, leaves 44 after
  // the period and gives the word 0xF202C000. A negative remainder is kept as 12-bit two's
  // complement: -5 gives 0xFFB.
  put(rdram, list + tl::kTileSize1, kTileSize | scroll_field(s) << 12, kTileSize1Low);
  put(rdram, list + tl::kTileSize0, kTileSize | scroll_field(t), kTileSize0Low);
  put(rdram, list + tl::kCombine, kCombine[0], kCombine[1]);
  const uint32_t count = rd8(rdram, r + lt::kCount);
  // Runs after the commands are written, so a part is pointed at a finished copy. The second bound
  // keeps the loop inside the part slots whatever the count byte holds.
  for (uint32_t i = 0; i < count && i < lt::kMaxParts; ++i) {
    wr32(rdram, rd32(rdram, r + lt::kParts + 4 * i) + scene::scene_part::kState, list);
  }
}

// Forgets the record without freeing it; the next spawnItemType34 then makes a new one.
void resetKind29Counter(uint8_t* rdram, quorl_context*) { wr32(rdram, kKind29Singleton, 0); }

// Adds a scene part to the one shared texture record, which is made when the first part arrives.
void spawnItemType34(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t part = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  uint32_t r = rd32(rdram, kKind29Singleton);
  if (r == 0) {
    r = new_level_texture(rdram, ctx);
    wr32(rdram, kKind29Singleton, r);
    // The singleton word holds 0 in this case, so the next part tries again.
    if (r == 0) return;
  }
  const uint32_t count = rd8(rdram, r + lt::kCount);
  for (uint32_t i = 0; i < count && i < lt::kMaxParts; ++i) {
    // A part already listed is left as it is, so it takes one slot however often it is passed in.
    if (rd32(rdram, r + lt::kParts + 4 * i) == part) return;
  }
  // With the slots full, the part is not listed and its state word is not changed.
  if (count >= lt::kMaxParts) return;
  wr32(rdram, r + lt::kParts + 4 * count, part);
  wr8(rdram, r + lt::kCount, static_cast<uint8_t>(count + 1));
  // Gives the part a list to draw with until the next update points it at the current copy.
  wr32(rdram, part + scene::scene_part::kState, copy_address(0));
}

}  // namespace game::objects
