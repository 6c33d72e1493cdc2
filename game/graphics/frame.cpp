// Frame set-up and display lists: the frame record, the framebuffers and their slots, the frame's
// set-up list and its hand-over to the scheduler, the emitters and the FramePool.
#include <cstdint>

#include "game/graphics/calls.h"
#include "game/graphics/graphics.h"
#include "game/hooks.h"
#include "runtime/sections.h"

namespace game::gfx {

using namespace detail;
namespace fg = frame_gfx;

namespace detail {

// The emitters' record word, set by setFrameGfx. finishFrame and buildFrameSetupList take their g
// from the other word through finish_gfx; graphicsInit points both at kFrameGfx.
uint32_t frame_record(const uint8_t* rdram) { return rd32(rdram, kFrameGfxWord2); }

uint32_t current_list_set(const uint8_t* rdram, uint32_t g) {
  // Sets are 16 bytes apart and kCurrentSet is 0 or 1, so set 1 starts 16 bytes after set 0.
  return g + fg::kListSets + 16u * rd16(rdram, g + fg::kCurrentSet);
}

uint32_t frame_matrix(uint8_t* rdram, quorl_context* ctx, uint32_t m) {
  // The cache word sits just past the 64 bytes of the float matrix. While it is nonzero a changed
  // m is not converted again, so whoever changes m must zero it.
  const uint32_t cached = rd32(rdram, m + 0x40);
  if (cached != 0) return cached;
  const uint32_t g = frame_record(rdram);
  const uint32_t cursor = rd32(rdram, g + fg::kMatrixCursor);
  const uint32_t area = rd32(rdram, current_list_set(rdram, g) + list_set::kMatrices);
  if (cursor >= area + kMatrixAreaBytes) return 0;
  {
    StackFrame frame(rdram, ctx, 0x18);
    call_at(rdram, ctx, kMatrixFloatToFixed, {m, cursor});
  }
  wr32(rdram, m + 0x40, cursor);
  wr32(rdram, g + fg::kMatrixCursor, cursor + 64);
  return cursor;
}

}  // namespace detail

namespace {

uint32_t gfx_record(const uint8_t* rdram) { return frame_record(rdram); }
uint32_t finish_gfx(const uint8_t* rdram) { return rd32(rdram, kFrameGfxWord); }

// Framebuffer `index` (a signed halfword): 0 for -1.
uint32_t framebuffer_address(const uint8_t* rdram, int16_t index) {
  if (index == -1) return 0;
  const uint32_t g = gfx_record(rdram);
  return rd32(rdram, g + fg::kFramebuffer0) +
         static_cast<uint32_t>(index) * rd32(rdram, g + fg::kPixels) * 2u;
}

// -1 for 0, the index 0..2 of the framebuffer at `addr`, 3 when none starts there.
int32_t framebuffer_index(const uint8_t* rdram, uint32_t addr) {
  if (addr == 0) return -1;
  for (int16_t i = 0; i < 3; ++i) {
    if (framebuffer_address(rdram, i) == addr) return i;
  }
  return 3;
}

// The slot halfword of FrameGfx for slot 0..3; 0 for any other slot.
uint32_t slot_offset(uint32_t slot) {
  switch (slot) {
    case 0: return fg::kSlot0;
    case 1: return fg::kSlot1;
    case 2: return fg::kSlot2;
    case 3: return fg::kSlot3;
    default: return 0;
  }
}

uint32_t append_world(uint8_t* rdram, uint32_t w0, uint32_t w1) {
  const uint32_t g = gfx_record(rdram);
  wr32(rdram, g + fg::kWorldCursor, put_command(rdram, rd32(rdram, g + fg::kWorldCursor), w0, w1));
  return g;
}

// The F3DEX2 matrix command holds the push bit inverted: p = 6 (projection, load, no push) becomes
// 7, the low byte that emitProjection writes itself.
uint32_t mtx_word(uint32_t p) { return kGMtx | ((p ^ 1u) & 0xFFu); }

}  // namespace

// ---- clear colour --------------------------------------------------------------------------------

void setClearColor(uint8_t* rdram, quorl_context* ctx) {
  for (int i = 0; i < 3; ++i) wr8(rdram, kClearColor + i, static_cast<uint8_t>(arg(ctx, i)));
}

void getClearColor(uint8_t* rdram, quorl_context* ctx) {
  for (int i = 0; i < 3; ++i) wr8(rdram, arg(ctx, i), rd8(rdram, kClearColor + i));
}

// ---- start-up --------------------------------------------------------------------------------------

void graphicsInit(uint8_t* rdram, quorl_context* ctx) {
  StackFrame frame(rdram, ctx, 0x20);
  const uint32_t g = kFrameGfx;
  call_at(rdram, ctx, kBlockZero, {kFramebuffers, 3 * kFramebufferBytes});
  wr8(rdram, kDepthClearFlag, 1);
  wr32(rdram, kFrameGfxWord, g);
  call(rdram, ctx, setFrameGfx, {g});

  // Two tasks and two list sets, so that one frame's lists can be built while the other set is
  // still in use. Type 1 is the graphics task of OSTask.
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t t = g + fg::kTasks + fg::kTaskBytes * i;
    wr32(rdram, t + gfx_task::kType, 1);
    wr32(rdram, t + gfx_task::kFlags, 0);
    wr32(rdram, t + gfx_task::kBootUcode, kBootMicrocode);
    wr32(rdram, t + gfx_task::kBootUcodeSize, kBootMicrocodeSize);
    wr32(rdram, t + gfx_task::kUcode, kMicrocode);
    wr32(rdram, t + gfx_task::kUcodeSize, kMicrocodeSize);
    wr32(rdram, t + gfx_task::kUcodeData, kMicrocodeData);
    wr32(rdram, t + gfx_task::kUcodeDataSize, kMicrocodeDataSize);
    wr32(rdram, t + gfx_task::kDramStack, kDramStack);
    wr32(rdram, t + gfx_task::kDramStackSize, kDramStackSize);
    wr32(rdram, t + gfx_task::kOutputBuff, kOutputBuffer);
    wr32(rdram, t + gfx_task::kOutputBuffEnd, kOutputBufferEnd);
    wr32(rdram, t + gfx_task::kYieldPtr, kYieldBuffer);
    wr32(rdram, t + gfx_task::kYieldSize, kYieldBufferSize);

    const uint32_t s = g + fg::kListSets + 16 * i;
    const uint32_t matrices = kMatrixAreas + kMatrixAreaBytes * i;
    wr32(rdram, s + list_set::kSetup, kSetupLists + kSetupListBytes * i);
    wr32(rdram, s + list_set::kWorld, kWorldLists + kWorldListBytes * i);
    wr32(rdram, s + list_set::kOverlay, kOverlayLists + kOverlayListBytes * i);
    wr32(rdram, s + list_set::kMatrices, matrices);
    call_at(rdram, ctx, kIdentityMatrix, {matrices});
  }

  wr32(rdram, g + fg::kFramebuffer0, kFramebuffers);
  wr32(rdram, g + fg::kPixels, kFramebufferPixels);
  // 0xFFFF reads back as -1 through rds16, the mark of an empty slot, for which
  // framebuffer_address gives 0.
  for (uint32_t slot : {fg::kSlot3, fg::kSlot2, fg::kSlot1, fg::kSlot0}) wr16(rdram, g + slot, 0xFFFF);
  wr16(rdram, g + fg::kCurrentSet, 0);
  wr32(rdram, g + fg::kPendingTask, 0);

  wr32(rdram, kStaticBlockWord, kStaticBlock);
  // The set-up list maps segment 1 to this block and calls the list at 0x80 in it, so the block
  // must be loaded before the first frame is submitted.
  call_at(rdram, ctx, kRomDmaRead, {kStaticBlockCart, kStaticBlock, kStaticBlockBytes});
}

// ---- the frame's finish --------------------------------------------------------------------------

void finishFrame(uint8_t* rdram, quorl_context* ctx) {
  StackFrame frame(rdram, ctx, 0x20);
  // Has to come first: the offline hook waits for a free framebuffer and puts its index in slot 3,
  // from which both the return value and the set-up list are taken.
  pick_free_buffer_hook(rdram, ctx);

  const uint32_t g = finish_gfx(rdram);
  const uint32_t fb = framebuffer_address(rdram, rds16(rdram, g + fg::kSlot3));
  const uint32_t s = current_list_set(rdram, g);
  uint32_t cursor = call(rdram, ctx, buildFrameSetupList, {s, rd32(rdram, s + list_set::kSetup)});

  // Without an end command in each, the calls appended below would not return to the set-up list.
  for (uint32_t c : {fg::kWorldCursor, fg::kOverlayCursor}) {
    wr32(rdram, g + c, put_command(rdram, rd32(rdram, g + c), kGEndDL, 0));
  }
  cursor = put_command(rdram, cursor, kGDL, rd32(rdram, s + list_set::kWorld));
  cursor = put_command(rdram, cursor, kGDL, rd32(rdram, s + list_set::kOverlay));

  call(rdram, ctx, submitFrameTask, {s, cursor});
  // Set last, because submitFrameTask leaves its own cursor in v0.
  set_v0(ctx, fb);
}

void buildFrameSetupList(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = arg(ctx, 0);
  uint32_t c = arg(ctx, 1);
  StackFrame frame(rdram, ctx, 0x28);
  reapply_volumes_hook(rdram, ctx);

  const uint32_t g = finish_gfx(rdram);
  const uint8_t red = rd8(rdram, kClearColor), green = rd8(rdram, kClearColor + 1);
  const uint8_t blue = rd8(rdram, kClearColor + 2), alpha = rd8(rdram, kClearColor + 3);

  c = put_command(rdram, c, 0xDB060000, 0);
  c = put_command(rdram, c, 0xDB060004, physical(rd32(rdram, kStaticBlockWord)));
  c = put_command(rdram, c, 0xDB060008, physical(s));
  // Scissor in quarter pixels: 0x500 / 4 = 320 wide, 0x3C0 / 4 = 240 high.
  c = put_command(rdram, c, 0xED000000, 0x005003C0);
  c = put_command(rdram, c, 0xE200001C, 0);
  c = put_command(rdram, c, 0xFE000000, physical(kDepthBuffer));
  c = put_command(rdram, c, 0xE7000000, 0);
  c = put_command(rdram, c, 0xE3000A01, 0x00300000);
  c = put_command(rdram, c, 0xFF10013F, physical(kDepthBuffer));
  c = put_command(rdram, c, 0xF7000000, 0xFFFCFFFC);
  // Corners are inclusive: 0x4FC / 4 = 319 and 0x3BC / 4 = 239. With the flag at 0 the old depth
  // values stay.
  if (rd8(rdram, kDepthClearFlag) != 0) c = put_command(rdram, c, 0xF64FC3BC, 0);
  c = put_command(rdram, c, 0xE7000000, 0);
  c = put_command(rdram, c, 0xFF10013F, physical(framebuffer_address(rdram, rds16(rdram, g + fg::kSlot3))));
  // Packs 5-5-5-1 colour with alpha 1: red 255, green 128, blue 0 gives 0xF800 | 0x0400 | 1 =
  // 0xFC01. The fill register holds two 16-bit pixels, hence the doubling below.
  const uint32_t fill = ((red << 8) & 0xF800u) | ((green << 3) & 0x07C0u) | ((blue >> 2) & 0x003Eu) | 1u;
  c = put_command(rdram, c, 0xF7000000, (fill << 16) | fill);
  c = put_command(rdram, c, 0xF64FC3BC, 0);
  c = put_command(rdram, c, 0xE7000000, 0);

  // The hook runs between this call and the test of v0, so a host can change the answer; the
  // offline hook leaves it as kReturnOne set it.
  call_at(rdram, ctx, kReturnOne, {});
  extended_visibility_cull_hook(rdram, ctx);
  if (v0(ctx) != 0) {
    // Turns fog on in the clear colour, so that distant geometry fades into the background.
    c = put_command(rdram, c, 0xD9FFFFFF, 0x00010000);
    c = put_command(rdram, c, 0xF8000000,
                    (uint32_t{red} << 24) | (uint32_t{green} << 16) | (uint32_t{blue} << 8) | alpha);
    // Multiplier 0x6400 = 25600 and offset 0x9D00 = -25344 are those of a fog range from 995 to
    // 1000: 128000 / 5 and (500 - 995) * 256 / 5.
    c = put_command(rdram, c, 0xDB080000, 0x64009D00);
  }
  c = put_command(rdram, c, 0xE3000A01, 0);
  c = put_command(rdram, c, kGDL, 0x01000080);
  set_v0(ctx, c);
}

void submitFrameTask(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = arg(ctx, 0);
  const uint32_t cursor = arg(ctx, 1);
  StackFrame frame(rdram, ctx, 0x20);
  // The full sync raises the interrupt that says the RDP is done. These two commands are the 16
  // bytes added to cursor below.
  put_command(rdram, put_command(rdram, cursor, kGFullSync, 0), kGEndDL, 0);

  const uint32_t g = gfx_record(rdram);
  const uint32_t t = g + fg::kTasks + fg::kTaskBytes * rd16(rdram, g + fg::kCurrentSet);
  const uint32_t setup = rd32(rdram, s + list_set::kSetup);
  wr32(rdram, t + gfx_task::kDataPtr, setup);
  // Measures the set-up list alone, as the world and overlay lists are reached by calls: 10
  // commands before the two above give 80 + 16 = 96 bytes.
  wr32(rdram, t + gfx_task::kDataSize, ((cursor + 16 - setup) >> 3) << 3);
  wr32(rdram, g + fg::kPendingTask, t);
  wr32(rdram, t + gfx_task::kFramebuffer, framebuffer_address(rdram, rds16(rdram, g + fg::kSlot3)));

  const uint32_t queue = call_at(rdram, ctx, kGetScheduler, {});
  // The task is complete and pending before the message goes out, so the receiver can find it at
  // once. The flag 1 makes osSendMesg wait while the queue is full.
  call_at(rdram, ctx, kOsSendMesg, {queue, kFrameTaskMessage, 1});
  set_v0(ctx, cursor + 16);
}

// ---- the frame record and its framebuffers -------------------------------------------------------

void setFrameGfx(uint8_t* rdram, quorl_context* ctx) { wr32(rdram, kFrameGfxWord2, arg(ctx, 0)); }

void getFramebufferAddress(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, framebuffer_address(rdram, static_cast<int16_t>(arg(ctx, 0))));
}

void findFramebufferIndex(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, static_cast<uint32_t>(framebuffer_index(rdram, arg(ctx, 0))));
}

void pickFreeFramebuffer(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t g = gfx_record(rdram);
  // Slot 3 is not looked at. With slots 0, 1 and 2 holding 0, 2 and -1 the result is 1; with all
  // three indices taken it is -1. Unlike the offline hook, this neither waits nor stores the
  // choice.
  const int16_t s2 = rds16(rdram, g + fg::kSlot2), s1 = rds16(rdram, g + fg::kSlot1);
  const int16_t s0 = rds16(rdram, g + fg::kSlot0);
  for (int16_t i = 0; i < 3; ++i) {
    if (i != s2 && i != s1 && i != s0) return set_v0(ctx, static_cast<uint32_t>(i));
  }
  set_v0(ctx, 0xFFFFFFFFu);
}

void takeFrameTask(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t g = gfx_record(rdram);
  set_v0(ctx, rd32(rdram, g + fg::kPendingTask));
  wr32(rdram, g + fg::kPendingTask, 0);
  // The next frame is then built in the other set while the taken task still uses this one. The
  // flip happens even with no task pending, so call this once per submitted frame.
  wr16(rdram, g + fg::kCurrentSet, rd16(rdram, g + fg::kCurrentSet) ^ 1u);
}

void setFbSlot(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t offset = slot_offset(arg(ctx, 0));
  if (offset == 0) return;
  // Address 0 empties the slot with -1; an address that is no framebuffer's start stores 3.
  const int32_t index = framebuffer_index(rdram, arg(ctx, 1));
  wr16(rdram, gfx_record(rdram) + offset, static_cast<uint16_t>(index));
}

void getFbSlot(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t offset = slot_offset(arg(ctx, 0));
  if (offset == 0) return set_v0(ctx, 0);
  set_v0(ctx, framebuffer_address(rdram, rds16(rdram, gfx_record(rdram) + offset)));
}

// ---- emitters ----------------------------------------------------------------------------------------

void emitMatrix(uint8_t* rdram, quorl_context* ctx) {
  // p is read first because frame_matrix passes its cursor to the conversion in a1.
  const uint32_t m = arg(ctx, 0), p = arg(ctx, 1);
  const uint32_t slot = frame_matrix(rdram, ctx, m);
  if (slot == 0) return;
  append_world(rdram, mtx_word(p), physical(slot));
}

void emitProjection(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t m = arg(ctx, 0), n = arg(ctx, 1);
  const uint32_t slot = frame_matrix(rdram, ctx, m);
  if (slot == 0) return;
  // The microcode's 16-bit perspective scale, which belongs with the projection loaded next.
  append_world(rdram, 0xDB0E0000, n & 0xFFFFu);
  append_world(rdram, 0xDA380007, physical(slot));
}

void emitFixedMatrix(uint8_t* rdram, quorl_context* ctx) {
  append_world(rdram, mtx_word(arg(ctx, 1)), physical(arg(ctx, 0)));
}

void emitFixedProjection(uint8_t* rdram, quorl_context* ctx) {
  append_world(rdram, 0xDB0E0000, arg(ctx, 2) & 0xFFFFu);
  append_world(rdram, mtx_word(arg(ctx, 1)), physical(arg(ctx, 0)));
}

void appendWorldDisplayListCall(uint8_t* rdram, quorl_context* ctx) {
  append_world(rdram, kGDL, arg(ctx, 0));
}

void appendOverlayDisplayListCall(uint8_t* rdram, quorl_context* ctx) {
  // finishFrame calls the overlay list after the world list, so what is appended here is drawn
  // over the world.
  const uint32_t g = gfx_record(rdram);
  wr32(rdram, g + fg::kOverlayCursor,
      put_command(rdram, rd32(rdram, g + fg::kOverlayCursor), kGDL, arg(ctx, 0)));
}

void copyCommandsToWorldList(uint8_t* rdram, quorl_context* ctx) {
  const int32_t n = static_cast<int32_t>(arg(ctx, 0));
  const uint32_t src = arg(ctx, 1);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t c = src + 8u * static_cast<uint32_t>(i);
    append_world(rdram, rd32(rdram, c), rd32(rdram, c + 4));
  }
}

void getCurrentListSet(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, current_list_set(rdram, gfx_record(rdram)));
}

void getListCursors(uint8_t* rdram, quorl_context* ctx) {
  // Gives the address of the cursor word, not its value, so the caller can advance the cursor in
  // place.
  set_v0(ctx, gfx_record(rdram) + fg::kWorldCursor);
}

// ---- FramePool ---------------------------------------------------------------------------------------

namespace {

uint32_t pool_next(const uint8_t* rdram) {
  // Units are 8 bytes, one command each: bank 1 with 3 used gives kFramePool + kFramePoolBankBytes
  // + 24.
  return kFramePool + rd8(rdram, kPoolBank) * kFramePoolBankBytes +
         static_cast<uint32_t>(rds16(rdram, kPoolUsed)) * 8u;
}

}  // namespace

void allocFrameBlocks(uint8_t* rdram, quorl_context* ctx) {
  const int32_t n = static_cast<int32_t>(arg(ctx, 0));
  const int32_t used = rds16(rdram, kPoolUsed);
  // A request that fills the bank exactly is granted; one that does not fit leaves the count
  // unchanged and gives 0.
  if (used + n > kFramePoolUnits) return set_v0(ctx, 0);
  set_v0(ctx, pool_next(rdram));
  wr16(rdram, kPoolUsed, static_cast<uint16_t>(used + n));
}

void copyDisplayListToFramePool(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t src = arg(ctx, 0), cont = arg(ctx, 2);
  const int32_t n = static_cast<int32_t>(arg(ctx, 1));
  const int32_t used = rds16(rdram, kPoolUsed);
  // The extra unit is for the closing branch. When the copy does not fit the caller gets cont, so
  // drawing goes on there without the copied list.
  if (used + n + 1 > kFramePoolUnits) return set_v0(ctx, cont);
  const uint32_t dst = pool_next(rdram);
  wr16(rdram, kPoolUsed, static_cast<uint16_t>(used + n + 1));
  {
    StackFrame frame(rdram, ctx, 0x18);
    call_at(rdram, ctx, kBlockCopy, {src, dst, static_cast<uint32_t>(n) * 8u});
  }
  // The branch pushes no return address, so the end command of the list at cont returns to whoever
  // called dst. The n copied commands must hold no end command of their own, or cont is never
  // reached.
  put_command(rdram, dst + 8u * static_cast<uint32_t>(n), kGBranch, cont);
  set_v0(ctx, dst);
}

}  // namespace game::gfx
