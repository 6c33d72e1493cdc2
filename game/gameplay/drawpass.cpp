// The gameplay draw pass and the view overlays.
#include "game/gameplay/drawpass.h"

#include "game/gameplay/clock.h"
#include "game/gameplay/rules.h"
#include "game/gameplay/services.h"
#include "game/gameplay/support.h"

namespace game {

using namespace gameplay;

namespace {

constexpr uint32_t kDrawProcesses = 0x800A1FDC;

// The view entries of drawGameFrame's frame: a MatrixF with its cache word per view, then a
// halfword and a word per view.
constexpr uint32_t kEntries = 0x10, kEntrySize = 68, kHalfwords = 0x168, kWords = 0x178;

struct Rect {
  uint32_t ulx, uly, lrx, lry;
};
// The overlay rectangle of each view, by view count (320 x 240 screen).
constexpr Rect kLayouts[4][4] = {
    {{0, 0, 320, 240}},
    {{0, 0, 320, 120}, {0, 120, 320, 240}},
    {{0, 0, 320, 120}, {0, 120, 160, 240}, {160, 120, 320, 240}},
    {{0, 0, 160, 120}, {160, 0, 320, 120}, {0, 120, 160, 240}, {160, 120, 320, 240}},
};

// Adds one 8-byte command and stores the cursor back to console memory, where kSet2DRenderMode is
// given its address too. The lists lie 256 bytes apart, so one holds at most 32 commands.
void append(uint8_t* rdram, uint32_t w0, uint32_t w1) {
  const uint32_t cursor = rd32(rdram, kOverlayCursor);
  wr32(rdram, cursor, w0);
  wr32(rdram, cursor + 4, w1);
  wr32(rdram, kOverlayCursor, cursor + 8);
}

}  // namespace

// Starts the frame's overlays and must run before drawViewOverlays, which appends at the cursor
// set here. The parity flips between two lists, 0 to 1 and back, so the previous list stays intact
// while the new one is filled.
void resetViewOverlays(uint8_t* rdram, quorl_context* ctx) {
  // Zero alpha marks a view as having no overlay; the other colour bytes keep their old values.
  for (int v = 3; v >= 0; --v) wr8(rdram, kViewOverlayColors + 4 * v + 3, 0);
  const uint32_t parity = (rd32(rdram, kOverlayParity) + 1) & 1;
  wr32(rdram, kOverlayParity, parity);
  const uint32_t cursor = kOverlayLists + 256 * parity;
  wr32(rdram, kOverlayCursor, cursor);
  set_reg(ctx, quorl::r_v0, cursor);
}

void setViewOverlayColor(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t colour = kViewOverlayColors + 4 * arg(ctx, quorl::r_a0);
  // The fifth argument comes from the caller's stack, above the 16 bytes reserved for a0 to a3;
  // only its low byte counts.
  const uint8_t alpha = static_cast<uint8_t>(rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10));
  wr8(rdram, colour, static_cast<uint8_t>(arg(ctx, quorl::r_a1)));
  wr8(rdram, colour + 1, static_cast<uint8_t>(arg(ctx, quorl::r_a2)));
  wr8(rdram, colour + 2, static_cast<uint8_t>(arg(ctx, quorl::r_a3)));
  wr8(rdram, colour + 3, alpha);
  set_reg(ctx, quorl::r_v0, alpha);
}

void drawViewOverlays(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  append(rdram, 0xDE000000, 0x01000138);
  const uint32_t views = rd8(rdram, kViewCount);
  bool drawn = false;
  // Any other count would index outside kLayouts, so it draws nothing.
  if (views >= 1 && views <= 4) {
    for (uint32_t v = 0; v < views; ++v) {
      const uint32_t colour = rd32(rdram, kViewOverlayColors + 4 * v);  // R in the top byte
      if ((colour & 0xFF) == 0) continue;
      call(rdram, ctx, kSet2DRenderMode, {kOverlayCursor, 3});
      const Rect& r = kLayouts[views - 1][v];
      append(rdram, 0xFA000000, colour);
      // Coordinates go in as quarter pixels, lower right corner in the first word and upper left
      // in the second: 320 x 240 at the origin gives 0xF65003C0 and 0.
      append(rdram, 0xF6000000 | (r.lrx * 4) << 12 | (r.lry * 4), (r.ulx * 4) << 12 | (r.uly * 4));
      drawn = true;
    }
  }
  // With no visible overlay the list is neither ended nor appended, and the command written above
  // goes unused.
  if (!drawn) return;
  const uint32_t cursor = rd32(rdram, kOverlayCursor);
  wr32(rdram, cursor, 0xDF000000);
  wr32(rdram, cursor + 4, 0);
  call(rdram, ctx, kAppendOverlayDisplayListCall, {kOverlayLists + 256 * rd32(rdram, kOverlayParity)});
}

void drawGameFrame(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 456);
  // The arrays sit in the console stack frame because the called routines take their addresses;
  // four entries of 68 bytes fill 0x10 to 0x120.
  const uint32_t entries = frame(kEntries), halfwords = frame(kHalfwords), words = frame(kWords);
  auto entry = [&](uint32_t v) { return entries + kEntrySize * v; };
  auto player = [](uint32_t v) { return kPlayerRecords + kPlayerRecordSize * v; };

  call(rdram, ctx, kResetFrameDrawQueues);
  call(rdram, ctx, kUpdateViewCameras);
  call(rdram, ctx, kDrawWorldForViews);
  call(rdram, ctx, kDrawProcesses);

  if (rds32(rdram, kSetupKind) == 10) {
    call(rdram, ctx, kGetScriptCameraView, {entries, halfwords, words});
    wr32(rdram, entry(0) + 0x40, 0);
  } else {
    for (uint32_t v = 0; v < rd8(rdram, kViewCount); ++v) {
      const uint32_t p = player(v);
      call(rdram, ctx, kMultiplyMatrices, {p + 0xC0, p + 0x124, entry(v)});
      wr32(rdram, entry(v) + 0x40, 0);
      wr16(rdram, halfwords + 2 * v, rd16(rdram, p + 0x120));
      wr32(rdram, words + 4 * v, rd32(rdram, p + 0x118));
    }
  }

  // Layers 4, 5, 0, 2 and 1 with the product of the two camera matrices; a full list ends the pass.
  for (uint32_t layer : {4u, 5u, 0u, 2u, 1u}) {
    // A negative result also skips the instanced queue and layer 3 below.
    if (static_cast<int32_t>(call(rdram, ctx, kFlushModelDrawQueue, {layer, entries, words, halfwords})) < 0) return;
  }
  // The instanced queue and layer 3 with the matrix at +0x124 alone.
  for (uint32_t v = 0; v < rd8(rdram, kViewCount); ++v) {
    // Overwrites the 64-byte products in place, so the layers above must be flushed first; the
    // halfwords and words carry over unchanged.
    for (uint32_t k = 0; k < 64; k += 4) wr32(rdram, entry(v) + k, rd32(rdram, player(v) + 0x124 + k));
    wr32(rdram, entry(v) + 0x40, 0);
  }
  if (static_cast<int32_t>(call(rdram, ctx, kFlushInstancedDrawQueue, {0, entries, words, halfwords})) >= 0) {
    call(rdram, ctx, kFlushModelDrawQueue, {3, entries, words, halfwords});
  }
}

}  // namespace game
