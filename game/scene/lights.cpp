// Scene lights: the directional lights and the per-zone light sets, and the F3DEX2 light lists
// built from them in the FramePool every frame: the directional list called from the world list,
// each zone's light count and ambient, and per model the point lights that reach its position.
#include <algorithm>
#include <array>
#include <cmath>

#include "game/audio/contract.h"
#include "game/console_call.h"
#include "game/scene/contract.h"
#include "game/scene/lighting.h"
#include "runtime/float_convert.h"

namespace game::scene {

namespace {

namespace sl = scene_lights;
namespace ls = light_set;
namespace pl = point_light;
namespace env = level_environment;

// The FramePool and the world list (game/graphics).
constexpr uint32_t kAppendWorldDisplayListCall = 0x8007ACF8;
constexpr uint32_t kAllocFrameBlocks = 0x8007B190;

// F3DEX2: G_MOVEWORD of G_MW_NUMLIGHT, G_MOVEMEM of G_MV_LIGHT (the light's slot in bits 8..15),
// G_ENDDL.
constexpr uint32_t kSetLightCount = 0xDB020000;
constexpr uint32_t kLoadLight = 0xDC08000A;
constexpr uint32_t kEndList = 0xDF000000;
// The count command holds a byte size rather than a number of lights, so two lights are written as
// 48.
constexpr uint32_t kLightBytes = 24;   // per counted light
constexpr uint32_t kRecordBytes = 16;  // a light record; an ambient record takes 8
// F3DEX2 takes at most seven lights besides the ambient one. Directional and point lights share
// this limit.
constexpr int kMaxModelLights = 7;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
uint32_t stack_arg(const uint8_t* rdram, const quorl_context* ctx, int n) {
  // The first 0x10 bytes at sp are the home area of a0..a3 in the console's calling convention, so
  // stack word n = 2 is read at sp + 0x18.
  return rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10 + 4 * static_cast<uint32_t>(n));
}
uint8_t low_byte(uint32_t w) { return static_cast<uint8_t>(w); }

uint32_t set_address(uint32_t n) { return sl::kSets + sl::kSetBytes * n; }
uint32_t directional_count(const uint8_t* rdram) { return rd8(rdram, sl::kBlock + sl::kCount); }
uint32_t directional(uint32_t i) { return sl::kBlock + sl::kDirectional + sl::kDirectionalBytes * i; }

// The light sets that follow the level's zones: at most the six of the block.
uint32_t maintained_sets(const uint8_t* rdram) {
  const uint32_t level = rd32(rdram, env::kWord);
  return std::min<uint32_t>(rd8(rdram, level + env::kZoneCount), sl::kSetCount);
}

// A unit is 8 bytes: one display list command or one ambient record, while a light record needs
// two. Callers take a result of 0 as a failed allocation.
uint32_t frame_blocks(uint8_t* rdram, quorl_context* ctx, uint32_t units) {
  return call(rdram, ctx, kAllocFrameBlocks, {units});
}

// Lights count from 1. The slot field is an offset in 8-byte steps past two leading 24-byte
// entries, so light 1 gives 6 (byte 48) and the command 0xDC08060A.
uint32_t load_light(uint32_t i) { return kLoadLight | ((3 * i + 3) & 0xFF) << 8; }

// Returns the address after the command, so that calls can be chained through `at`.
uint32_t put(uint8_t* rdram, uint32_t at, uint32_t w0, uint32_t w1) {
  wr32(rdram, at, w0);
  wr32(rdram, at + 4, w1);
  return at + 8;
}

// F3DEX2 light and ambient records both begin with two copies of the colour, at bytes 0 and 4.
// Bytes 3 and 7 are padding and are left alone.
void put_colour_twice(uint8_t* rdram, uint32_t record, const uint8_t colour[3]) {
  for (uint32_t c = 0; c < 3; ++c) {
    wr8(rdram, record + c, colour[c]);
    wr8(rdram, record + 4 + c, colour[c]);
  }
}

void put_light(uint8_t* rdram, uint32_t record, const uint8_t colour[3], const uint8_t direction[3]) {
  put_colour_twice(rdram, record, colour);
  for (uint32_t c = 0; c < 3; ++c) wr8(rdram, record + 8 + c, direction[c]);
}

// Results are kept here until the scan ends, because the sizes of the frame blocks depend on how
// many lights were taken.
struct TakenLight {
  uint8_t colour[3];
  uint8_t direction[3];
};

}  // namespace

void setLightSetAmbient(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t set = set_address(arg(ctx, 0) & 0xFF);
  for (int c = 0; c < 3; ++c) wr8(rdram, set + ls::kAmbient + static_cast<uint32_t>(c), low_byte(arg(ctx, 1 + c)));
}

void setGlobalLights(uint8_t* rdram, quorl_context* ctx) {
  const int32_t count = static_cast<int32_t>(arg(ctx, 0));
  wr8(rdram, sl::kBlock + sl::kCount, low_byte(arg(ctx, 0)));
  // A count of 0 is stored but leaves the old light bytes in place; emitDirectionalLights then
  // emits nothing.
  if (count <= 0) return;
  // Light 1: colour in a1..a3, direction in the first three stack words; light 2: the next six.
  uint8_t bytes[12];
  for (int i = 0; i < 3; ++i) bytes[i] = low_byte(arg(ctx, 1 + i));
  for (int i = 3; i < 12; ++i) bytes[i] = low_byte(stack_arg(rdram, ctx, i - 3));
  const uint32_t lights = count < 2 ? 1 : 2;
  // Each light is six bytes, colour then direction, so light 2 fills bytes 6..11. The readers find
  // it through directional(1), which ties this copy to kDirectionalBytes.
  for (uint32_t i = 0; i < 6 * lights; ++i) wr8(rdram, directional(0) + i, bytes[i]);
}

void addPointLight(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t set = set_address(arg(ctx, 0) & 0xFF);
  const uint8_t count = rd8(rdram, set + ls::kPointCount);
  // A light for a full set is dropped. Otherwise the old count is the index of the first free
  // record.
  if (count >= ls::kMaxPoints) return;
  wr8(rdram, set + ls::kPointCount, static_cast<uint8_t>(count + 1));
  const uint32_t light = set + ls::kPoints + ls::kPointBytes * count;
  wr8(rdram, light + pl::kColour, low_byte(arg(ctx, 2)));
  wr8(rdram, light + pl::kColour + 1, low_byte(arg(ctx, 3)));
  wr8(rdram, light + pl::kColour + 2, low_byte(stack_arg(rdram, ctx, 0)));
  wr8(rdram, light + pl::kRange, low_byte(stack_arg(rdram, ctx, 1)));
  const uint32_t position = arg(ctx, 1);
  // The words are copied unconverted, and the same offsets serve both sides, so the position
  // vector must be laid out like the record's own position fields.
  for (uint32_t f : {pl::kX, pl::kY, pl::kHeight}) wr32(rdram, light + f, rd32(rdram, position + f));
}

void clearSceneLights(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, audio::kBlockZero, {sl::kBlock, sl::kBytes});
}

void emitDirectionalLights(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t count = directional_count(rdram);
  if (count == 0) return;
  Frame frame(rdram, ctx, 0x28);
  const uint32_t records = frame_blocks(rdram, ctx, 2 * count);
  if (records == 0) return;
  // The list needs count + 1 commands, the loads and the end, which 2 * count covers for every
  // count from 1 up.
  const uint32_t list = frame_blocks(rdram, ctx, 2 * count);
  if (list == 0) return;
  uint32_t at = list;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t colour[3], direction[3];
    for (uint32_t c = 0; c < 3; ++c) {
      colour[c] = rd8(rdram, directional(i) + c);
      direction[c] = rd8(rdram, directional(i) + 3 + c);
    }
    const uint32_t record = records + kRecordBytes * i;
    put_light(rdram, record, colour, direction);
    // These lights occupy slots 1..count; the lists of applySceneLights put their point lights
    // after them and do not load these again.
    at = put(rdram, at, load_light(i + 1), record);
  }
  put(rdram, at, kEndList, 0);
  call(rdram, ctx, kAppendWorldDisplayListCall, {list});
}

void clearPointLights(uint8_t* rdram, quorl_context*) {
  const uint32_t sets = maintained_sets(rdram);
  // Resetting the count is enough: addPointLight overwrites the old records from index 0.
  for (uint32_t n = 0; n < sets; ++n) wr8(rdram, set_address(n) + ls::kPointCount, 0);
}

void emitZoneLightLists(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  const uint32_t sets = maintained_sets(rdram);
  for (uint32_t n = 0; n < sets; ++n) {
    const uint32_t set = set_address(n);
    const uint32_t ambient = frame_blocks(rdram, ctx, 1);
    if (ambient == 0) return;
    const uint32_t list = frame_blocks(rdram, ctx, 3);
    if (list == 0) return;
    // Stored only once both blocks exist, so a set does not get a new ambient record without a new
    // list.
    wr32(rdram, set + ls::kAmbientRecord, ambient);
    uint8_t colour[3];
    for (uint32_t c = 0; c < 3; ++c) colour[c] = rd8(rdram, set + ls::kAmbient + c);
    put_colour_twice(rdram, ambient, colour);
    const uint32_t count = directional_count(rdram);
    uint32_t at = put(rdram, list, kSetLightCount, count * kLightBytes);
    // The microcode takes the ambient light from the slot after the last counted one: with two
    // directional lights that is slot 3.
    at = put(rdram, at, load_light(count + 1), ambient);
    put(rdram, at, kEndList, 0);
    wr32(rdram, set + ls::kZoneList, list);
  }
  call(rdram, ctx, kEmitDirectionalLights);
}

// Depends on emitZoneLightLists having stored the set's zone list and ambient record. The zone
// list is returned unless a point light reaches the position; then the model gets a list of its
// own.
void applySceneLights(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t set = set_address(arg(ctx, 0) & 0xFF);
  const uint32_t position = arg(ctx, 1);
  const float px = rdf(rdram, position), py = rdf(rdram, position + 4), ph = rdf(rdram, position + 8);
  const float k0 = rdf(rdram, kLightFalloffBase);
  const float kr = rdf(rdram, kLightRangeScale);
  const float kd = rdf(rdram, kLightDirectionScale);
  const double threshold = rdd(rdram, kLightWeightThreshold);

  const int32_t d = static_cast<int32_t>(directional_count(rdram));
  // Two directional lights leave room for five point lights, taken in the order they were added,
  // not by strength.
  const int32_t room = kMaxModelLights - d;
  const uint32_t points = rd8(rdram, set + ls::kPointCount);
  std::array<TakenLight, kMaxModelLights> taken{};
  int32_t t = 0;
  for (uint32_t k = 0; k < points && t < room; ++k) {
    const uint32_t light = set + ls::kPoints + ls::kPointBytes * k;
    const float dx = rdf(rdram, light + pl::kX) - px;
    const float dy = rdf(rdram, light + pl::kY) - py;
    const float dh = rdf(rdram, light + pl::kHeight) - ph;
    // Up to a squared distance of k0 the light keeps its full weight of 1.
    float s = dx * dx + dy * dy + dh * dh - k0;
    if (s < 0.0f) s = 0.0f;
    const float range = static_cast<float>(rd8(rdram, light + pl::kRange));
    // A larger range byte makes the light fade sooner. Where range * kr * s equals k0 the weight
    // is 0.5, and a colour byte of 200 becomes 100.
    const float w = k0 / (k0 + range * kr * s);
    if (!(static_cast<double>(w) > threshold)) continue;

    TakenLight& out = taken[static_cast<size_t>(t++)];
    for (uint32_t c = 0; c < 3; ++c) {
      const float lit = static_cast<float>(rd8(rdram, light + pl::kColour + c)) * w;
      out.colour[c] = low_byte(static_cast<uint32_t>(quorl::trunc_w_s(lit)));
    }
    float m = std::fabs(dx);
    if (std::fabs(dy) > m) m = std::fabs(dy);
    if (std::fabs(dh) > m) m = std::fabs(dh);
    // Scaling by the largest component avoids a square root and keeps each result below kd in
    // size; with k0 positive, a light exactly at the position causes no division by zero.
    const float scale = kd / (m + k0);
    // Height goes second: the record's axis order is x, height, y.
    const float direction[3] = {dx * scale, dh * scale, dy * scale};
    // Directions are signed bytes: -5.7 truncates to -5 and is stored as 0xFB.
    for (int c = 0; c < 3; ++c) out.direction[c] = low_byte(static_cast<uint32_t>(quorl::trunc_w_s(direction[c])));
  }
  const uint32_t zone_list = rd32(rdram, set + ls::kZoneList);
  if (t == 0) return set_v0(ctx, zone_list);

  Frame frame(rdram, ctx, 0x80);
  const uint32_t n = static_cast<uint32_t>(t);
  const uint32_t records = frame_blocks(rdram, ctx, 2 * n);
  // Without frame memory the model falls back to the zone list, losing only its point lights.
  if (records == 0) return set_v0(ctx, zone_list);
  // Room for the count command, n light loads, the ambient load and the end.
  const uint32_t list = frame_blocks(rdram, ctx, n + 3);
  if (list == 0) return set_v0(ctx, zone_list);
  const uint32_t first = static_cast<uint32_t>(d);
  uint32_t at = put(rdram, list, kSetLightCount, (first + n) * kLightBytes);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t record = records + kRecordBytes * i;
    put_light(rdram, record, taken[i].colour, taken[i].direction);
    at = put(rdram, at, load_light(first + i + 1), record);
  }
  // The ambient light has to be loaded again, since the slot the zone list uses for it now holds
  // the first point light. With d = 2 and n = 3 it moves from slot 3 to slot 6.
  at = put(rdram, at, load_light(first + n + 1), rd32(rdram, set + ls::kAmbientRecord));
  put(rdram, at, kEndList, 0);
  set_v0(ctx, list);
}

// Gives the list without point lights, as last stored by emitZoneLightLists.
void getLightSetParam(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, rd32(rdram, set_address(arg(ctx, 0) & 0xFF) + ls::kZoneList));
}

}  // namespace game::scene
