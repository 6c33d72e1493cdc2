// The flash emitter (process kind 61) and its flashes (process kind 47).
#include "game/objects/flashes.h"

#include <atomic>
#include <cstdio>

#include "game/console_call.h"
#include "game/gameplay/drawpass.h"
#include "game/objects/list_copy.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/effect_support.h"

namespace game::objects {

namespace {

using namespace weapons::effects;
namespace fe = flash_emitter;
namespace fl = flash;
namespace pr = units::player_record;

constexpr uint32_t kCopyDisplayListToFramePool = 0x8007B0E4;
constexpr uint32_t kQueueModelDraw = 0x8007B1F0;
constexpr uint32_t kHeadingBetweenPoints = 0x8009E9C8;
constexpr uint32_t kSpawnObjectKind47 = 0x800EB838;
constexpr uint32_t kCopyDisplayListWithRowOffsets = 0x800EBA98;

constexpr uint32_t kEmitterBytes = 36, kFlashBytes = 40;  // what the spawns ask of the pool (not read)
// Held as the float's bit pattern, because the visibility call takes its radius in an integer
// argument word.
constexpr uint32_t kRadius = 0x41F00000;                  // 30.0f
// Just past the 64 bytes of a 4x4 float matrix.
constexpr uint32_t kMatrixCache = 0x40;
constexpr uint32_t kGSetPrimColor = 0xFA000000, kGSetEnvColor = 0xFB000000;
constexpr uint32_t kRowSpanX = 100, kRowHalfX = 50, kRowSpanY = 20, kRowHalfY = 10;
constexpr int32_t kAlphaStep = 51;

// Reports once per run that an emitter's update stopped spawning at the limit.
void report_spawn_limit(uint32_t r) {
  // One flag serves all emitters, so only the first to reach the limit is named; exchange returns
  // the old value, which lets exactly one caller through.
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  std::fprintf(stderr, "Flash emitter 0x%08X stopped after %d flashes in one update: its rate is not below the "
               "range of its spawn test\n", r, fe::kSpawnLimit);
}

// Copies a console vertex and moves it by the offsets of its row, if it is in one.
void offset_vertex(uint8_t* rdram, uint32_t src, uint32_t dst, uint32_t offsets) {
  // All 16 bytes are copied first, so a vertex outside the four rows goes through unchanged.
  for (uint32_t k = 0; k < 16; k += 4) wr32(rdram, dst + k, rd32(rdram, src + k));
  const int32_t up = rds16(rdram, src + 2);
  for (uint32_t k = 0; k < 4; ++k) {
    // Rows sit at exact multiples of kRowHeight, from one to four times it, and row k takes the
    // signed byte pair at offsets + 2k. A vertex at height 0 matches none and stays put.
    if (up != kRowHeight * static_cast<int32_t>(k + 1)) continue;
    const int32_t dx = static_cast<int8_t>(rd8(rdram, offsets + 2 * k));
    const int32_t dy = static_cast<int8_t>(rd8(rdram, offsets + 2 * k + 1));
    wr16(rdram, dst, static_cast<uint16_t>(rds16(rdram, src) + kRowStep * dx));
    wr16(rdram, dst + 2, static_cast<uint16_t>(up + kRowStep * dy));
    return;
  }
}

// Queues the flash list for view v, turned to face the eye of the view's player. `matrix` is a
// MatrixF with its cache word in the caller's frame.
void queue_for_view(uint8_t* rdram, quorl_context* ctx, uint32_t v, uint32_t list, uint32_t part0, uint32_t part4,
                    uint32_t position, uint32_t matrix) {
  const uint32_t eye = pr::kTable + pr::kBytes * v + pr::kEye;
  const uint32_t heading = call(rdram, ctx, kHeadingBetweenPoints, {eye, position}) & 0xFFFF;
  call(rdram, ctx, kSetIdentityMatrix, {matrix});
  // Positions are stored as x, y, height, while the matrix takes the height as its second
  // coordinate, hence the order 0, 8, 4.
  call(rdram, ctx, kSetMatrixYawAndTranslation,
       {matrix, rd32(rdram, position), rd32(rdram, position + 8), rd32(rdram, position + 4)}, {heading});
  // The draw passes the same matrix buffer for each view, so the word is cleared each time to keep
  // a value from the previous view out of the next.
  wr32(rdram, matrix + kMatrixCache, 0);
  call(rdram, ctx, kQueueModelDraw, {part0, list, part4, 0}, {0, matrix, 0, v, 1, 1});
}

}  // namespace

void spawnObjectKind61(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1), rate = arg(ctx, 2), duration = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t r = spawn(rdram, ctx, kFlashEmitterKind, kEmitterBytes);
  if (r == 0) return;
  // The rate is moved as a raw word; the update reads the same bits back as a float.
  wr32(rdram, r + fe::kRate, rate);
  copy_vec3(rdram, r + fe::kPosition, position);
  wr8(rdram, r + fe::kZone, static_cast<uint8_t>(zone));
  wr32(rdram, r + fe::kEnd, rd32(rdram, kFrameCounter) + duration);
  // The first flash appears at once, without waiting for a random draw in the update.
  call(rdram, ctx, kSpawnObjectKind47, {position, zone});
}

void objectKind61Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  // The comparison is strict, so the end frame itself still counts: spawned at frame 100 with
  // duration 30, the emitter ends at the first update that sees frame 131.
  if (rds32(rdram, r + fe::kEnd) < frame_counter(rdram)) return wr32(rdram, verdict, 1);
  const float rate = rdf(rdram, r + fe::kRate);
  int32_t spawned = 0;
  // Each draw below the rate spawns a flash and draws again, so one update may give none, one or
  // several. A rate at or above the whole range would never fail the test, which is why the loop
  // is capped.
  for (float x = rand_float(rdram, ctx, rdf(rdram, kFlashDrawRange)); x < rate;
       x = rand_float(rdram, ctx, rdf(rdram, kFlashDrawRange))) {
    // Reaching the cap ends only this update; the verdict is untouched and the emitter runs again
    // next time.
    if (spawned == fe::kSpawnLimit) return report_spawn_limit(r);
    call(rdram, ctx, kSpawnObjectKind47, {r + fe::kPosition, rd8(rdram, r + fe::kZone)});
    ++spawned;
  }
}

void spawnObjectKind47(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t r = spawn(rdram, ctx, kFlashKind, kFlashBytes);
  if (r == 0) return;
  copy_vec3(rdram, r + fl::kPosition, position);
  wr8(rdram, r + fl::kZone, static_cast<uint8_t>(zone));
  wr32(rdram, r + fl::kStart, rd32(rdram, kFrameCounter));
  for (uint32_t k = 0; k < 4; ++k) {
    // The subtraction may wrap as unsigned, but the low byte is still the right signed value: a
    // draw of 7 gives 7 - 50, stored as 0xD5, which reads back as -43. The ranges are -50 to 49
    // across and -10 to 9 up, both within a signed byte.
    const uint32_t dx = rand_int(rdram, ctx) % kRowSpanX - kRowHalfX;
    const uint32_t dy = rand_int(rdram, ctx) % kRowSpanY - kRowHalfY;
    wr8(rdram, r + fl::kRows + 2 * k, static_cast<uint8_t>(dx));
    wr8(rdram, r + fl::kRows + 2 * k + 1, static_cast<uint8_t>(dy));
  }
}

void objectKind47Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  if (frames_since(rdram, r + fl::kStart) > fl::kLastFrame) wr32(rdram, verdict, 1);
}

void offsetVertexRows(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t src = arg(ctx, 0), dst = arg(ctx, 1), offsets = arg(ctx, 3);
  // Signed, so a zero or negative count copies nothing.
  const int32_t count = static_cast<int32_t>(arg(ctx, 2));
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t k = 16u * static_cast<uint32_t>(i);
    offset_vertex(rdram, src + k, dst + k, offsets);
  }
}

void copyDisplayListWithRowOffsets(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t list = arg(ctx, 0), offsets = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  set_v0(ctx, copy_list_with_vertices(rdram, ctx, list, [&](uint32_t src, uint32_t dst) {
           offset_vertex(rdram, src, dst, offsets);
         }));
}

void drawObjectKind47ForView(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t v = arg(ctx, 0), list = arg(ctx, 1), part0 = arg(ctx, 2), part4 = arg(ctx, 3);
  const uint32_t position = stack_arg(rdram, ctx, 1);
  Frame frame(rdram, ctx, 0x78);
  if (v >= rd8(rdram, kViewCount)) return;
  queue_for_view(rdram, ctx, v, list, part0, part4, position, frame(0x28));
}

void objectKind47Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x88);
  const uint32_t matrix = frame(0x28), commands = frame(0x70), position = r + fl::kPosition;
  // The first two float arguments travel in f12 and f14 and leave their integer slots unused,
  // hence the two zeros ahead of the radius.
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, position));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, position + 4));
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, kRadius, rd8(rdram, r + fl::kZone)}) & 0xFF;
  if (mask == 0) return;
  // Alpha falls by 51 a frame, from 255 at age 0 to 0 at age 5. At age 6 the masked result would
  // jump back to 205, so a flash must not be drawn past age 5.
  const uint32_t a = ~(static_cast<uint32_t>(frames_since(rdram, r + fl::kStart)) * kAlphaStep) & 0xFF;
  wr32(rdram, commands, kGSetPrimColor);
  wr32(rdram, commands + 4, 0x0000FF00u | a);
  wr32(rdram, commands + 8, kGSetEnvColor);
  // Red and green fade with the alpha while blue stays full, turning white into blue. At age 2, a
  // is 0x99, giving primitive 0x0000FF99 and environment 0x9999FF00.
  wr32(rdram, commands + 12, a << 24 | a << 16 | 0xFF00u);
  // The first ModelPart of the model: the model's first word is its ModelPartList, whose first word
  // is the part array.
  const uint32_t part = rd32(rdram, rd32(rdram, rd32(rdram, kFlashModelWord)));
  // The offsets go into a fresh copy, so the model's own vertices, common to all flashes, stay as
  // they are.
  const uint32_t copy = call(rdram, ctx, kCopyDisplayListWithRowOffsets,
                             {rd32(rdram, part + scene::scene_part::kMesh), r + fl::kRows});
  if (copy == 0) return;
  const uint32_t list = call(rdram, ctx, kCopyDisplayListToFramePool, {commands, 2, copy});
  const uint32_t views = rd8(rdram, kViewCount);
  for (uint32_t v = 0; v < views && v < 8; ++v) {  // the mask has a bit for eight views at most
    if ((mask >> v & 1) == 0) continue;
    // One list serves all the views; only the matrix, turned towards each view's eye, differs.
    queue_for_view(rdram, ctx, v, list, rd32(rdram, part + scene::scene_part::kTexture),
                   rd32(rdram, part + scene::scene_part::kState), position, matrix);
  }
}

}  // namespace game::objects
