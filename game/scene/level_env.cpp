// The level environment: the zone tests, the level items that write start spots, lighting bytes and
// zone ambients into it, and the lighting of the scene from its bytes (directional lights, clear
// colour, level colours, zone ambients).
#include <algorithm>
#include <cstdio>

#include "game/console_call.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/scene/lighting.h"

namespace game::scene {

namespace {

namespace env = level_environment;
namespace zone = level_zone;
namespace spot = start_spot;
namespace light = level_lighting;

constexpr uint32_t kSetClearColor = 0x80079C00;  // game/graphics: r, g, b

// Register argument n counted from a0, so n runs from 0 to 3. The value is the raw 32-bit word;
// callers narrow it themselves.
uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

// Read afresh on each use, because loadWorldPackage stores a new block address in this word for
// each level. It does so before it merges the zones and spawns the items. There is no null check,
// so a level has to be in place.
uint32_t environment(const uint8_t* rdram) { return rd32(rdram, env::kWord); }
// z is not range-checked here. applyLevelLighting clamps its zone count and levelItemZoneAmbient
// rejects a high index before they come here.
uint32_t zone_record(const uint8_t* rdram, uint32_t z) {
  return environment(rdram) + env::kZones + env::kZoneBytes * z;
}

// x and y inside the rectangle whose min x, min y, max x and max y are the s16 values at these
// addresses; inclusive, compared as floats in this order.
bool inside(const uint8_t* rdram, const quorl_context* ctx, uint32_t min_x, uint32_t min_y, uint32_t max_x,
            uint32_t max_y) {
  // The first two float arguments arrive in f12 and f14 under the MIPS calling convention; they
  // still take up the a0 and a1 positions, which is why the zone index is read from a2.
  const float x = quorl::fpr_f32(ctx, 12), y = quorl::fpr_f32(ctx, 14);
  // An s16 converts to float exactly, so the edges are precise: with a maximum of 9000, x = 9000
  // is inside and 9000.5 is not. A NaN coordinate fails the comparisons and counts as outside.
  return x >= static_cast<float>(rds16(rdram, min_x)) && x <= static_cast<float>(rds16(rdram, max_x)) &&
         y >= static_cast<float>(rds16(rdram, min_y)) && y <= static_cast<float>(rds16(rdram, max_y));
}

// The twelve bytes of two directional lights from `lights` on, as setGlobalLights takes them.
void set_global_lights(uint8_t* rdram, quorl_context* ctx, uint32_t lights) {
  auto b = [&](uint32_t i) { return static_cast<uint32_t>(rd8(rdram, lights + i)); };
  // Thirteen arguments in all: the first list fills the four argument registers and the other nine
  // follow in the second list.
  call(rdram, ctx, kSetGlobalLights, {2, b(0), b(1), b(2)}, {b(3), b(4), b(5), b(6), b(7), b(8), b(9), b(10), b(11)});
}

void set_clear_colour(uint8_t* rdram, quorl_context* ctx, uint32_t colour) {
  call(rdram, ctx, kSetClearColor, {rd8(rdram, colour), rd8(rdram, colour + 1), rd8(rdram, colour + 2)});
}

}  // namespace

void pointInZoneBounds(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = zone_record(rdram, arg(ctx, 2) & 0xFF) + zone::kOuter;
  set_v0(ctx, inside(rdram, ctx, r, r + 2, r + 4, r + 6) ? 1 : 0);
}

// merge_zones writes the same corners to the outer and inner rectangles, so right after loading
// this gives the same answer as pointInZoneBounds.
void pointInZoneBoundsInner(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = zone_record(rdram, arg(ctx, 2) & 0xFF) + zone::kInner;
  set_v0(ctx, inside(rdram, ctx, r, r + 2, r + 4, r + 6) ? 1 : 0);
}

void levelItemStartSpot(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t item = arg(ctx, 0), position = arg(ctx, 1);
  const uint8_t group = rd8(rdram, item + 1), index = rd8(rdram, item + 2);
  // Both indices are bytes taken from the item, so they can be as high as 255; without this test a
  // bad item would write over whatever follows the start spots.
  if (group >= env::kStartSpotGroups || index >= env::kStartSpotsPerGroup) {
    std::fprintf(stderr,
                 "Level item 0x%08X names start spot %u of group %u; a level has %d groups of %d spots: the spot "
                 "is not stored\n",
                 item, index, group, env::kStartSpotGroups, env::kStartSpotsPerGroup);
    return;
  }
  const uint32_t s = environment(rdram) + env::kStartSpots + env::kStartSpotGroupBytes * group +
                     env::kStartSpotBytes * index;
  // The coordinates are copied as raw words, which keeps their bits unchanged. Only the first two
  // words of the position are read.
  wr32(rdram, s + spot::kX, rd32(rdram, position));
  wr32(rdram, s + spot::kY, rd32(rdram, position + 4));
  wr16(rdram, s + spot::kHeading, static_cast<uint16_t>(arg(ctx, 2)));
  wr8(rdram, s + spot::kZone, static_cast<uint8_t>(arg(ctx, 3)));
}

void applyLightingPreset(uint8_t* rdram, quorl_context* ctx) {
  // Fetched before the calls below, which pass their own arguments through the same context. A
  // preset is 15 bytes: 0 to 11 for the lights and 12 to 14 for the clear colour.
  const uint32_t preset = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x40);
  set_global_lights(rdram, ctx, preset);
  set_clear_colour(rdram, ctx, preset + 12);
}

// Pushes the stored bytes out to the scene. The level item functions only store bytes, so their
// changes show once this runs. applyLightingPreset leaves the stored bytes alone, so running this
// afterwards brings the level's own lights and clear colour back.
void applyLevelLighting(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x48);
  const uint32_t e = environment(rdram);
  // Twelve consecutive bytes are read from kLight1 on, so the second light has to follow the first
  // directly, at kLight1 + 6.
  set_global_lights(rdram, ctx, e + light::kLight1);
  set_clear_colour(rdram, ctx, e + light::kClearColour);
  auto b = [&](uint32_t offset) { return static_cast<uint32_t>(rd8(rdram, e + offset)); };
  call(rdram, ctx, objects::kApplyLevelColours,
       {b(light::kPrimColour), b(light::kPrimColour + 1), b(light::kPrimColour + 2), b(light::kEnvColour)},
       {b(light::kEnvColour + 1), b(light::kEnvColour + 2)});
  // The clamp keeps the loop inside the zone array whatever the count byte holds; a count of zero
  // sets no ambients.
  const uint32_t zones = std::min<uint32_t>(rd8(rdram, e + env::kZoneCount), env::kMaxZones);
  for (uint32_t z = 0; z < zones; ++z) {
    const uint32_t ambient = zone_record(rdram, z) + zone::kAmbient;
    // The zone index doubles as the light set index: zone 3's ambient goes to light set 3.
    call(rdram, ctx, kSetLightSetAmbient, {z, rd8(rdram, ambient), rd8(rdram, ambient + 1), rd8(rdram, ambient + 2)});
  }
}

void levelItemLightingPreset(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t item = arg(ctx, 0);
  const uint32_t e = environment(rdram);
  // (item bytes, LevelLighting offset) of three bytes each.
  constexpr uint32_t kMoves[][2] = {
      {4, light::kLight1},     {7, light::kLight1 + 3},  {10, light::kLight2},   {13, light::kLight2 + 3},
      {1, light::kClearColour}, {19, light::kEnvColour}, {16, light::kPrimColour},
  };
  // The moves together take item bytes 1 to 21, each once; byte 0 is not copied. For the pair {13,
  // kLight2 + 3}, i = 2 copies item byte 15 to kLight2 + 5, the last byte of the second light.
  for (const auto& m : kMoves) {
    for (uint32_t i = 0; i < 3; ++i) wr8(rdram, e + m[1] + i, rd8(rdram, item + m[0] + i));
  }
}

void levelItemZoneAmbient(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t item = arg(ctx, 0);
  // Only the low byte counts, so an argument of 0x102 means zone 2.
  const uint32_t z = arg(ctx, 1) & 0xFF;
  if (z >= static_cast<uint32_t>(env::kMaxZones)) {
    std::fprintf(stderr, "Level item 0x%08X sets the ambient colour of zone %u; a level has %d zones: not stored\n",
                 item, z, env::kMaxZones);
    return;
  }
  const uint32_t ambient = zone_record(rdram, z) + zone::kAmbient;
  for (uint32_t i = 0; i < 3; ++i) wr8(rdram, ambient + i, rd8(rdram, item + 1 + i));
}

}  // namespace game::scene
