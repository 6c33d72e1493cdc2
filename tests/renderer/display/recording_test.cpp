// Recording of a frame by a CPU-only State: when draw calls, projections and framebuffer pairs
// begin and end, what they capture, and the decoders and small records they use.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "renderer/display/draw_call.h"
#include "renderer/display/framebuffer_services.h"
#include "renderer/display/rdp.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"
#include "renderer/display/tool_services.h"
#include "renderer/display/workload.h"

namespace {
namespace recording_test {

using namespace Vexel;

// The framebuffer manager as a recording fake over the CPU records: it keeps the set-ups it was
// asked for and lets a test mark a framebuffer changed or a TMEM area as a tile copy.
class FakeFramebufferManager : public FramebufferRecords {
 public:
  // Holds the arguments of one setup call in call order, so a test can check the size that State
  // derived from the drawn rectangle.
  struct Setup {
    uint32_t address, siz, width, height;
  };

  // Works on the record stored under the address, so a second call for the same address returns
  // the same object with its fields overwritten. The reference stays usable while that entry
  // remains in the map. widthChanged is rewritten on each call from the test's switch, which lets
  // a test see whether State takes the flag over and clears it.
  Framebuffer& setupFramebuffer(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) override {
    setups.push_back({address, siz, width, height});
    Framebuffer& fb = framebuffers[address];
    fb.addressStart = address;
    fb.siz = siz;
    fb.width = width;
    fb.height = height;
    fb.widthChanged = widthChangedOnSetup;
    return fb;
  }
  // Increments before returning: the first stamp is 1, and counter equals the last stamp handed
  // out. The pair test relies on that when it compares drawOrder with counter.
  uint64_t incrementCounter() override { return ++counter; }
  void markOverlapping(Framebuffer& fb, uint32_t start, uint32_t end) override {
    overlapMarks.push_back({fb.addressStart, start, end});
  }
  // Logs where the lookup went and returns the preset match whatever area was asked for. The last
  // two arguments are ignored, so a test decides the outcome through match alone.
  FramebufferMatch findMatchingFramebuffer(uint32_t tmem, uint32_t lineWidth, uint8_t, uint8_t) override {
    lookups.push_back({tmem, lineWidth});
    return match;
  }
  // Copies no bytes. The length of captureIds is the number of captures, which shows whether a
  // second sync did any work.
  void captureRAM(RDRAMCapture&, const RDRAMView&, uint32_t id) override { captureIds.push_back(id); }
  // Replaces the caller's list with the preset one and hashes nothing, so memory contents have no
  // influence on which framebuffers count as changed.
  void checkRAMHashes(const RDRAMView&, std::vector<uint32_t>& changed, bool) override { changed = changedOnCheck; }
  // Builds one WriteChanges operation per changed address. The output list is cleared first and
  // the discards are assigned, so the caller ends up with the results of this call alone, not a
  // mix with earlier ones.
  void uploadRAM(RenderWorker*, const std::vector<uint32_t>& changed, TexturePool&, const RDRAMView&, bool,
                 std::vector<FramebufferOperation>& operations, std::vector<uint32_t>& discards,
                 const ShaderLibrary*) override {
    operations.clear();
    for (uint32_t address : changed) {
      FramebufferOperation op;
      op.type = FramebufferOperation::WriteChanges;
      op.writeChanges.address = address;
      operations.push_back(op);
    }
    discards = discardOnUpload;
  }
  void discard(const std::vector<uint32_t>& addresses) override { discarded = addresses; }

  std::vector<Setup> setups;
  std::vector<std::array<uint32_t, 3>> overlapMarks;
  std::vector<std::array<uint32_t, 2>> lookups;
  std::vector<uint32_t> captureIds, changedOnCheck, discardOnUpload, discarded;
  FramebufferMatch match;
  bool widthChangedOnSetup = false;
  uint64_t counter = 0;
};

// The cycle type is a two-bit field at bits 52 and 53 of the 64-bit other mode, which is bits 20
// and 21 of the high word. Value 0, with neither bit set, is one-cycle mode.
constexpr uint64_t kCycleTwo = uint64_t{1} << 52;
constexpr uint64_t kCycleCopy = uint64_t{2} << 52;
constexpr uint64_t kCycleFill = uint64_t{3} << 52;

// A combine value from the field codes of both cycles (a, b, c, d for colour, then alpha).
struct Cycle {
  // The defaults are the codes that select zero in each slot, so Cycle{} reads no texel and a test
  // names just the inputs it cares about.
  uint32_t a = 15, b = 15, c = 31, d = 7, aa = 7, ab = 7, ac = 7, ad = 7;
};
// The first command word goes into the low 32 bits. For Cycle{} and Cycle{1, 15, 4, 7}, w0 is
// 0x00fffe24: the first cycle gives 0x00fffe00, a = 1 adds 0x20 and c = 4 adds 0x04. Codes are not
// masked, so one too large for its field would spill into its neighbour.
uint64_t combineOf(const Cycle& c0, const Cycle& c1) {
  uint32_t w0 = (c0.a << 20) | (c0.c << 15) | (c0.aa << 12) | (c0.ac << 9) | (c1.a << 5) | c1.c;
  uint32_t w1 = (c0.b << 28) | (c0.d << 15) | (c0.ab << 12) | (c0.ad << 9) | (c1.b << 24) | (c1.aa << 21) |
                (c1.ac << 18) | (c1.d << 6) | (c1.ab << 3) | c1.ad;
  return uint64_t{w0} | (uint64_t{w1} << 32);
}

// State is built on raw pointers to memory and mi and is later given the fake. These members are
// declared before state so that they are constructed earlier and destroyed later than it; keep
// that order when adding members.
class Recording : public ::testing::Test {
 protected:
  Recording() : memory(1 << 20, 0), state(memory.data(), &mi, &countCheck, memory.size()) {
    // The counter is static and would otherwise carry its value from one test into the next.
    checks = 0;
    state.setFramebufferManager(&fake);
  }

  static void countCheck() { ++checks; }

  // Writes the value and sets its change bit together. A changed bit is what makes the next
  // primitive start a new draw call and capture the value again, so a write without the mark could
  // go unnoticed once the first capture is done.
  void setCombine(uint64_t combine) {
    state.rdp->combineStack[0] = {static_cast<uint32_t>(combine), static_cast<uint32_t>(combine >> 32)};
    state.markChanged(AttributeCombine);
  }
  // Bits 0-31 go to the low word and bits 32-63 to the high word, so kCycleTwo arrives as bit 20
  // of otherModeHigh.
  void setOtherMode(uint64_t otherMode) {
    state.rdp->otherModeLow = static_cast<uint32_t>(otherMode);
    state.rdp->otherModeHigh = static_cast<uint32_t>(otherMode >> 32);
    state.markChanged(AttributeOtherMode);
  }
  void setColorImage(uint32_t address, uint16_t width, uint32_t depth) {
    // Size code 2 means 16-bit pixels: a 320-wide image has rows of 640 bytes, the figure the load
    // overlap test computes with.
    state.rdp->colorImage = {address, 0, 2, width};
    state.rdp->colorImageChanged = true;
    state.rdp->depthImage = depth;
    state.rdp->depthImageChanged = true;
  }
  // One primitive of a rectangle projection (or of `type` with `transform`).
  void triangle(uint32_t count = 1, uint32_t transform = 0, uint32_t type = ProjectionRectangle) {
    // This must run before the count is raised. It may close the pending draw call and begin
    // another, and triangles added earlier would be credited to the old one.
    state.beginPrimitive(transform, type);
    state.pendingDrawCall.triangleCount += count;
  }
  // Indexes the vector itself, which can hold more entries than framebufferPairCount: pair 0
  // exists even while the count is 0. The reference may dangle once another pair is added and the
  // vector grows.
  FramebufferPair& pair(uint32_t i) { return state.workload().framebufferPairs[i]; }
  // Sees recorded draw calls. The one still being collected is in pendingDrawCall until
  // closeDrawCall or the end of a pair stores it, so tests close first.
  const DrawCall& call(uint32_t pairIndex, uint32_t projection, uint32_t index) {
    return pair(pairIndex).projections[projection].drawCalls[index];
  }

  static inline int checks = 0;
  std::vector<uint8_t> memory;
  uint32_t mi = 0;
  FakeFramebufferManager fake;
  State state;
};

TEST_F(Recording, DrawCallsSplitOnAttributeChangesAndCaptureTheState) {
  // The 28 low bits start out set. That is why the fill colour, scissor, geometry mode and convert
  // value below are captured although nothing marks them.
  EXPECT_EQ(state.changeMask, 0x0fffffffu);
  const float prim[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  std::memcpy(state.rdp->primColorStack[0], prim, sizeof(prim));
  state.rdp->fillColorStack[0] = 0xfffe0001u;
  // Rectangles are in quarter pixels: 1280 by 960 is 320 by 240 pixels.
  state.rdp->scissorStack[0] = FixedRect(0, 0, 1280, 960);
  // The geometry mode is taken from entry 1 of its stack, while the colour, scissor and combine
  // stacks are read at entry 0.
  state.rsp->geometryModeStack[1] = 0x00222205u;
  state.rdp->convert[5] = 77;
  setCombine(0x00fc1234fffe5678ull);
  setOtherMode((uint64_t{0x00000cf0} << 32) | 0x00552030u);
  setColorImage(0x100000, 320, 0x200000);

  triangle();
  triangle();  // same state: same draw call
  std::memcpy(state.rdp->primColorStack[0], prim, sizeof(prim));
  // One component differs, 0.25 against 1.0, so the two recorded draw calls can be told apart by
  // primColor[0].
  state.rdp->primColorStack[0][0] = 1.0f;
  state.markChanged(AttributePrimColor);
  triangle();
  state.closeDrawCall();
  state.closeDrawCall();  // nothing pending: no third draw call

  Workload& w = state.workload();
  ASSERT_EQ(w.framebufferPairCount, 1u);
  ASSERT_EQ(pair(0).projectionCount, 1u);
  ASSERT_EQ(pair(0).projections[0].drawCallCount, 2u);
  const DrawCall& first = call(0, 0, 0);
  const DrawCall& second = call(0, 0, 1);
  EXPECT_EQ(first.triangleCount, 2u);
  EXPECT_EQ(second.triangleCount, 1u);
  // Ids are dealt from the workload's drawCallCounter starting at 0. After two draw calls the
  // counter stands at 2, as checked at the end.
  EXPECT_EQ(first.uid, 0u);
  EXPECT_EQ(second.uid, 1u);
  EXPECT_TRUE(first.changedAttributes & (1u << AttributePrimColor));
  EXPECT_EQ(first.rdpParams.primColor[0], 0.25f);
  EXPECT_EQ(second.rdpParams.primColor[0], 1.0f);
  // The first primitive captured everything, not only what was marked.
  EXPECT_EQ(first.fillColor, 0xfffe0001u);
  EXPECT_EQ(first.scissor, FixedRect(0, 0, 1280, 960));
  EXPECT_EQ(first.geometryMode, 0x00222205u);
  EXPECT_EQ(first.rdpParams.convertK[5], 77);
  EXPECT_EQ(first.combine, 0x00fc1234fffe5678ull);
  EXPECT_EQ(first.otherMode, (uint64_t{0x00000cf0} << 32) | 0x00552030u);
  // No vertex was added, so the smallest transform index still holds its start value.
  EXPECT_EQ(first.minTransform, 0xffff);
  // Depth compare and update of other-mode bits 4 and 5, dither selection 3 of high bits 6-7.
  EXPECT_EQ(pair(0).usesDepthCompare, 1);
  EXPECT_EQ(pair(0).usesDepthUpdate, 1);
  // Selection 3 comes from 0xcf0 >> 6 = 0x33, whose low two bits are 3. The bucket counts draw
  // calls, not triangles: three triangles in two draw calls give 2.
  EXPECT_EQ(pair(0).ditherCounts[3], 2u);
  // Rectangles alone do not make a fill-only pair. The cycle type here is 0; the same projection
  // type under kCycleFill gives 1 in the framebuffer set-up test.
  EXPECT_EQ(pair(0).onlyFillRectangles, 0);
  // The bounds grow by the scissors of the draw calls added, and both draw calls here share one
  // scissor.
  EXPECT_EQ(pair(0).projections[0].bounds, FixedRect(0, 0, 1280, 960));
  EXPECT_EQ(w.drawCallCounter, 2u);
}

TEST_F(Recording, ProjectionsOpenPerTransformAndType) {
  setColorImage(0x100000, 320, 0x200000);
  triangle(1, 0, ProjectionRectangle);
  triangle(1, 0, ProjectionRectangle);
  // Type and transform change together here, while the fifth primitive changes the transform
  // alone. Either step opens a projection, so five primitives give three projections with 2, 2 and
  // 1 triangles.
  triangle(1, 3, ProjectionPerspective);
  triangle(1, 3, ProjectionPerspective);
  triangle(1, 4, ProjectionPerspective);
  state.closeDrawCall();
  ASSERT_EQ(pair(0).projectionCount, 3u);
  EXPECT_EQ(pair(0).projections[0].drawCallCount, 1u);
  EXPECT_EQ(pair(0).projections[0].drawCalls[0].triangleCount, 2u);
  EXPECT_EQ(pair(0).projections[1].transformIndex, 3u);
  EXPECT_EQ(pair(0).projections[1].drawCalls[0].triangleCount, 2u);
  EXPECT_EQ(pair(0).projections[2].transformIndex, 4u);
  EXPECT_TRUE(pair(0).projections[2].isTriangleProjection());
  EXPECT_FALSE(pair(0).projections[0].isTriangleProjection());
}

TEST_F(Recording, FramebufferPairsAreCountedFromTheFirst) {
  Workload& w = state.workload();
  EXPECT_EQ(w.framebufferPairCount, 0u);
  // With nothing counted the last index is 0 rather than a wrapped -1, and it is valid because the
  // vector already holds one pair.
  EXPECT_EQ(w.lastFramebufferPairIndex(), 0u);
  ASSERT_EQ(w.framebufferPairs.size(), 1u);

  // Right after reset pair 0 is reused, and counts.
  EXPECT_FALSE(w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000));
  EXPECT_EQ(w.framebufferPairCount, 1u);
  EXPECT_EQ(w.lastFramebufferPairIndex(), 0u);
  EXPECT_FALSE(w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000));  // still empty
  EXPECT_EQ(w.framebufferPairCount, 1u);

  // Set without the changed flag: the image is the one pair 0 was opened with, so the primitive
  // should land in pair 0 instead of starting another.
  state.rdp->colorImage = {0x100000, 0, 2, 320};
  triangle();
  state.closeDrawCall();
  state.endFramebufferPair(EndColorImageChange);  // pair 0 ends
  EXPECT_EQ(w.framebufferPairsEnded, 1u);
  EXPECT_EQ(pair(0).endReason, uint32_t{EndColorImageChange});
  // Pair 0 now holds a draw call, so it can't be reused; the true result says that a new pair was
  // appended.
  EXPECT_TRUE(w.addFramebufferPair(0x180000, 0, 2, 320, 0x200000));
  EXPECT_EQ(w.framebufferPairCount, 2u);
  EXPECT_EQ(w.lastFramebufferPairIndex(), 1u);

  state.endFramebufferPair(EndFullSync);
  EXPECT_EQ(w.framebufferPairsEnded, 2u);
  EXPECT_EQ(pair(1).endReason, uint32_t{EndFullSync});
  // A marker value. If ending the pair a second time wrote to it again, the count would be
  // replaced and the check below would fail.
  pair(1).displayListCount = 99;
  state.endFramebufferPair(EndColorImageChange);  // already ended: nothing changes
  EXPECT_EQ(w.framebufferPairsEnded, 2u);
  EXPECT_EQ(pair(1).endReason, uint32_t{EndFullSync});
  EXPECT_EQ(pair(1).displayListCount, 99u);

  // An ended pair that stayed empty is reused and open again.
  EXPECT_FALSE(w.addFramebufferPair(0x1c0000, 0, 2, 320, 0x200000));
  EXPECT_EQ(w.framebufferPairCount, 2u);
  // The ended count goes back from 2 to 1 because the reused pair is open again; keeping 2 would
  // make a later end of this pair look already done.
  EXPECT_EQ(w.framebufferPairsEnded, 1u);
  EXPECT_EQ(pair(1).colorAddress, 0x1c0000u);

  // A draw call before any colour image still lands in a counted pair.
  Workload fresh;
  state.setWorkload(&fresh);
  triangle();
  state.closeDrawCall();
  EXPECT_EQ(fresh.framebufferPairCount, 1u);
  EXPECT_EQ(fresh.framebufferPairs[0].drawCallCount, 1u);
  // Takes the pointer to the local workload out of State before that workload is destroyed, since
  // the fixture's State outlives this function body.
  state.setWorkload(nullptr);
}

TEST_F(Recording, ImageChangesAndOverlappingLoadsEndPairs) {
  setColorImage(0x100000, 320, 0x200000);
  triangle();
  EXPECT_EQ(state.workload().framebufferPairCount, 1u);
  // Written by hand because triangle() raises a count without drawing an area. The lower edge 40
  // is in quarter pixels, which makes 10 rows.
  pair(0).colorDrawn = FixedRect(0, 0, 1280, 40);  // 10 rows drawn

  // A load of rows below what was drawn changes nothing; one of row 5 ends the pair.
  state.checkLoadOverlap(0x100000 + 640 * 10, 0x100000 + 640 * 11);
  EXPECT_EQ(state.workload().framebufferPairsEnded, 0u);
  // Eight bytes at offset 3200, inside the 6400 drawn, are enough to end the pair.
  state.checkLoadOverlap(0x100000 + 640 * 5, 0x100000 + 640 * 5 + 8);
  EXPECT_EQ(state.workload().framebufferPairsEnded, 1u);
  EXPECT_EQ(pair(0).endReason, uint32_t{EndColorLoadOverlap});
  // The triangle was still pending when the load came. Ending the pair stores it there first, so
  // it is not carried over into the next pair.
  EXPECT_EQ(pair(0).drawCallCount, 1u);

  // The next primitive opens a second pair on the same images.
  triangle();
  state.closeDrawCall();
  ASSERT_EQ(state.workload().framebufferPairCount, 2u);
  EXPECT_EQ(pair(1).colorAddress, 0x100000u);
  EXPECT_EQ(pair(1).depthAddress, 0x200000u);
  EXPECT_EQ(pair(1).drawCallCount, 1u);

  // A new colour image ends with reason 3, a new depth image alone with reason 4.
  state.rdp->colorImage.address = 0x140000;
  state.rdp->colorImageChanged = true;
  triangle();
  // The change takes effect when the next primitive begins: the flag alone ends nothing, and
  // beginPrimitive ends pair 1 before it opens pair 2.
  EXPECT_EQ(pair(1).endReason, uint32_t{EndColorImageChange});
  state.rdp->depthImage = 0x240000;
  state.rdp->depthImageChanged = true;
  triangle();
  EXPECT_EQ(pair(2).endReason, uint32_t{EndDepthImageChange});
  // One pair from the first image, one reopened after the load, one for the new colour image and
  // one for the new depth image.
  EXPECT_EQ(state.workload().framebufferPairCount, 4u);
}

TEST_F(Recording, EndingAPairSetsItsFramebuffersUp) {
  struct Case {
    const char* name;
    FixedRect drawn;
    uint32_t width, height;
  };
  // Quarter pixels are rounded up: 962 / 4 = 240.5 gives 241 rows and 401 / 4 = 100.25 gives 101
  // columns. The drawn width counts for a single row and is limited to the image, so 2000 / 4 =
  // 500 becomes 320.
  const Case cases[] = {
      {"whole rows", FixedRect(0, 0, 1280, 962), 320, 241},
      {"one row, narrower than the image", FixedRect(0, 0, 401, 4), 101, 1},
      {"one row, wider than the image", FixedRect(0, 0, 2000, 4), 320, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.setups.clear();
    Workload& w = state.workload();
    // Resetting makes each case start with pair 0 again, so the pair left ended by the previous
    // case can't affect this one.
    w.reset();
    w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    pair(0).colorDrawn = c.drawn;
    pair(0).ditherCounts = {1, 2, 3, 4};
    state.displayListCount = 7;
    fake.widthChangedOnSetup = true;
    state.endFramebufferPair(EndFullSync);
    // Nothing was drawn to depth, so the colour framebuffer is set up and the depth image is left
    // out.
    ASSERT_EQ(fake.setups.size(), 1u);
    EXPECT_EQ(fake.setups[0].width, c.width);
    EXPECT_EQ(fake.setups[0].height, c.height);
    EXPECT_EQ(pair(0).colorChanged, 1);
    EXPECT_EQ(pair(0).syncRequired, 1);
    EXPECT_EQ(pair(0).displayListCount, 7u);
    const Framebuffer& fb = fake.framebuffers[0x100000];
    EXPECT_FALSE(fb.widthChanged);  // cleared once taken over
    // The length is in bytes at two per pixel: 241 rows of 320 give 154240, and the single row of
    // 101 gives 202.
    EXPECT_EQ(fb.hashLength, c.height * c.width * 2);
    EXPECT_EQ(fb.drawOrder, fake.counter);
    // Both flags are raised again so that the next primitive looks at the images anew and opens a
    // pair, even when the addresses have not changed.
    EXPECT_TRUE(state.rdp->colorImageChanged && state.rdp->depthImageChanged);
    fake.framebuffers.clear();
  }
  EXPECT_EQ(fake.framebuffers.size(), 0u);
  fake.widthChangedOnSetup = false;

  // A fill-only pair that clears the next pair's depth image is marked when that pair uses depth.
  Workload& w = state.workload();
  w.reset();
  state.rdp->colorImage = {0x200000, 0, 2, 320};
  state.rdp->colorImageChanged = true;
  setOtherMode(kCycleFill);
  triangle(1, 0, ProjectionRectangle);
  // This has to be in place before the next primitive, because the new colour image makes that
  // primitive end pair 0, and the end reads the drawn area.
  pair(0).colorDrawn = FixedRect(0, 0, 1280, 960);
  state.rdp->colorImage = {0x100000, 0, 2, 320};
  // The address that pair 0 filled as a colour image now serves as depth, which is the link
  // between the two pairs.
  state.rdp->depthImage = 0x200000;
  state.rdp->colorImageChanged = true;
  setOtherMode(0x30);  // depth compare and update
  triangle(1, 3, ProjectionPerspective);
  state.closeDrawCall();
  EXPECT_EQ(pair(0).onlyFillRectangles, 1);
  // Still unmarked although pair 1 already has a draw call: the mark on the earlier pair is made
  // when the later one ends.
  EXPECT_EQ(pair(0).flags, 0u);
  pair(1).colorDrawn = FixedRect(0, 0, 1280, 960);
  pair(1).depthDrawn = FixedRect(0, 0, 1280, 960);
  fake.setups.clear();
  state.endFramebufferPair(EndFullSync);
  EXPECT_EQ(pair(0).flags & 1, 1u);
  // Colour is set up first and depth second, so index 1 below is the depth image.
  ASSERT_EQ(fake.setups.size(), 2u);
  EXPECT_EQ(fake.setups[1].address, 0x200000u);
  EXPECT_EQ(fake.setups[1].siz, 2u);
  // The fake does not write the format, so the value must have been set by State after the set-up
  // call returned.
  EXPECT_EQ(fake.framebuffers[0x200000].format, 5);
  // One stamp is taken for the whole pair, so its colour and depth framebuffers share the same
  // draw order.
  EXPECT_EQ(fake.framebuffers[0x200000].drawOrder, fake.framebuffers[0x100000].drawOrder);
}

// Sets tile 0 and makes the next primitive evaluate it.
struct TileCase {
  const char* name;
  TileDescriptor tile;
  // In these cases a wrapped or mirrored axis with a mask gets its size from the mask, so maskt 6
  // gives 64 although lrt is 124. A clamped axis gets it from the span in quarter texels: lrs 60
  // gives 60 / 4 + 1 = 16, and 76 gives 20.
  uint16_t width, height;
  uint32_t rowTexels;
  uint8_t exceeds;
  // Non-zero when a plain sampler can reproduce the addressing of both axes: in the table 1 is
  // wrap on both, 4 mirror then wrap, 9 clamp on both. Clamping at 16 texels under a mask of 32
  // can't be expressed that way and gives 0.
  uint32_t nativeSampler;
};

TEST_F(Recording, TilesAreEvaluatedForEachDrawCall) {
  // fmt, siz, line, tmem, palette, cms, cmt, masks, maskt, shifts, shiftt, uls, ult, lrs, lrt
  const TileCase cases[] = {
      {"wrap, wrap", {2, 1, 4, 0, 0, 0, 0, 5, 5, 0, 0, 0, 0, 124, 124}, 32, 32, 32, 0, 1},
      {"clamp, clamp with matching spans", {2, 1, 4, 0, 0, 2, 2, 5, 5, 0, 0, 0, 0, 124, 124}, 32, 32, 32, 0, 9},
      {"clamp with a span other than the mask", {2, 1, 4, 0, 0, 2, 0, 5, 5, 0, 0, 0, 0, 60, 124}, 16, 32, 32, 0, 0},
      {"mask 0 and clamp off still clamps", {2, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 76, 36}, 20, 10, 32, 0, 9},
      {"mirror, wrap", {2, 1, 4, 0, 0, 1, 0, 5, 5, 0, 0, 0, 0, 124, 124}, 32, 32, 32, 0, 4},
      {"32-bit RGBA over 2 KiB", {0, 3, 8, 0, 0, 0, 0, 5, 6, 0, 0, 0, 0, 124, 124}, 32, 64, 32, 1, 1},
      {"32-bit RGBA within 2 KiB", {0, 3, 8, 0, 0, 0, 0, 5, 5, 0, 0, 0, 0, 124, 124}, 32, 32, 32, 0, 1},
      {"16-bit of the same reach within 4 KiB", {0, 2, 8, 0, 0, 0, 0, 5, 6, 0, 0, 0, 0, 124, 124}, 32, 64, 32, 0, 1},
  };
  state.rsp->textureOn = 1;
  setCombine(combineOf(Cycle{}, Cycle{1, 15, 4, 7}));  // TEXEL0 x SHADE
  for (const TileCase& c : cases) {
    SCOPED_TRACE(c.name);
    state.rdp->tiles[0] = c.tile;
    state.markChanged(AttributeTexture);
    triangle();
    state.closeDrawCall();
    const Workload& w = state.workload();
    // The tile index and count stay readable in the pending record after closeDrawCall, and the
    // checks below depend on that.
    const DrawCallState& pending = state.pendingDrawCall;
    ASSERT_EQ(pending.tileCount, 1u);
    const DrawCallTile& tile = w.drawCallTiles[pending.tileIndex];
    const RDPTile& gpu = w.rdpTiles[pending.tileIndex];
    EXPECT_EQ(tile.valid, 1);
    EXPECT_EQ(tile.width, c.width);
    EXPECT_EQ(tile.height, c.height);
    EXPECT_EQ(tile.rowTexels, c.rowTexels);
    EXPECT_EQ(tile.exceedsTMEM, c.exceeds);
    // Minimum above maximum is the empty range. No vertex widened it, as triangle() adds none.
    EXPECT_EQ(tile.minS, INT_MAX);
    EXPECT_EQ(tile.maxT, INT_MIN);
    EXPECT_EQ(gpu.nativeSampler, c.nativeSampler);
    EXPECT_EQ(gpu.stride, c.tile.line * 8u);
    // The GPU record holds the mask as a size in texels, 5 becoming 32, and keeps 0 for an axis
    // that has no mask.
    EXPECT_EQ(gpu.masks, c.tile.masks ? 1u << c.tile.masks : 0u);
    // An axis with mask 0 has nothing to wrap at, so the clamp bit (2) is added to whatever mode
    // the tile asked for.
    EXPECT_EQ(gpu.cms, c.tile.cms | (c.tile.masks == 0 ? 2u : 0u));
    EXPECT_EQ(gpu.lrs, static_cast<float>(c.tile.lrs));
  }

  // The palette mode is kept as the other-mode bits hold it, as the decoders and the hash read it.
  for (const uint32_t tlut : {0u, 0x8000u, 0xC000u}) {
    SCOPED_TRACE(tlut);
    state.rdp->tiles[0] = cases[0].tile;
    // Replaces bits 14 and 15 and leaves the rest of the word alone. The expected value is the
    // unshifted one, 0x8000 rather than 2.
    state.rdp->otherModeHigh = (state.rdp->otherModeHigh & ~0xC000u) | tlut;
    state.markChanged(AttributeTexture);
    triangle();
    state.closeDrawCall();
    EXPECT_EQ(state.workload().drawCallTiles[state.pendingDrawCall.tileIndex].tlutMode, tlut);
  }
  state.rdp->otherModeHigh &= ~0xC000u;

  // Texturing off: the lower-right corner is the upper-left one and both axes clamp.
  state.rsp->textureOn = 0;
  state.rdp->tiles[0] = cases[0].tile;
  state.rdp->tiles[0].shifts = 1;
  // Shift codes become factors. Code 1 halves the coordinate, giving 0.5; codes from 11 up
  // multiply by 2 to the power 16 - code, so 12 gives 16.
  state.rdp->tiles[0].shiftt = 12;
  state.markChanged(AttributeTexture);
  triangle();
  const RDPTile& off = state.workload().rdpTiles[state.pendingDrawCall.tileIndex];
  EXPECT_EQ(off.lrs, 0.0f);
  EXPECT_EQ(off.cms, 2u);
  EXPECT_EQ(off.cmt, 2u);
  EXPECT_EQ(off.shifts, 0.5f);
  EXPECT_EQ(off.shiftt, 16.0f);
}

TEST_F(Recording, TileCountTileSelectionAndLoads) {
  Workload& w = state.workload();
  state.rdp->tiles[2] = {2, 1, 4, 0, 0, 0, 0, 5, 5, 0, 0, 0, 0, 124, 124};
  state.rdp->tiles[3] = {2, 1, 0, 0, 0, 0, 0, 5, 5, 0, 0, 0, 0, 124, 124};  // line 0: not valid
  state.rdp->tileHashes[2] = 0xabcdef;
  state.rsp->textureTile = 2;
  state.rsp->textureLevels = 3;

  struct Case {
    const char* name;
    uint64_t combine, otherMode;
    uint32_t count;
  };
  // The count reaches up to the highest tile in use: reading TEXEL1 alone still gives 2. The last
  // case sets bit 16 of the high word, and the count then comes from textureLevels.
  const Case cases[] = {
      {"no texel input", combineOf(Cycle{}, Cycle{4, 15, 31, 7}), 0, 0},
      {"TEXEL0 in one cycle", combineOf(Cycle{}, Cycle{1, 15, 4, 7}), 0, 1},
      {"TEXEL1 in two cycles", combineOf(Cycle{2, 15, 4, 7}, Cycle{}), kCycleTwo, 2},
      {"LOD uses the level count", 0, uint64_t{1} << 48, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setCombine(c.combine);
    setOtherMode(c.otherMode);
    const size_t before = w.drawCallTiles.size();
    triangle();
    state.closeDrawCall();
    EXPECT_EQ(state.pendingDrawCall.tileCount, c.count);
    // The index is where the tiles would start, so it is set even for a draw call without tiles.
    EXPECT_EQ(state.pendingDrawCall.tileIndex, before);
    EXPECT_EQ(w.drawCallTiles.size(), before + c.count);
    EXPECT_EQ(w.rdpTiles.size(), before + c.count);
    // The unusable tile still takes a slot. Dropping it would shift the following tiles away from
    // their number relative to tileIndex.
    if (c.count >= 2) {
      EXPECT_EQ(w.drawCallTiles[before].valid, 1);
      EXPECT_EQ(w.drawCallTiles[before].textureHash, 0xabcdefu);
      EXPECT_EQ(w.drawCallTiles[before + 1].valid, 0);
    }
  }

  // Loads issued between draw calls belong to the next one.
  w.loadOperations.resize(3);
  state.markChanged(AttributeTexture);
  triangle();
  state.closeDrawCall();
  const DrawCall& a = call(0, 0, pair(0).projections[0].drawCallCount - 1);
  EXPECT_EQ(a.loadIndex, 0u);
  EXPECT_EQ(a.loadCount, 3u);
  w.loadOperations.resize(5);
  state.markChanged(AttributeTexture);
  triangle();
  state.closeDrawCall();
  const DrawCall& b = call(0, 0, pair(0).projections[0].drawCallCount - 1);
  EXPECT_EQ(b.loadIndex, 3u);
  EXPECT_EQ(b.loadCount, 2u);
  // The count is cleared once a draw call has taken the loads, so they are not attributed a second
  // time.
  EXPECT_EQ(state.pendingDrawCall.loadCount, 0u);
}

TEST_F(Recording, TilesFromFramebufferCopies) {
  EmulatorConfiguration emulator;
  emulator.copyWithGPU = 1;
  state.external.emulatorConfiguration = &emulator;
  state.rdp->tiles[0] = {0, 2, 8, 16, 0, 0, 0, 5, 5, 0, 0, 0, 0, 124, 124};
  state.rdp->tileHashes[0] = 0x1234;
  setCombine(combineOf(Cycle{}, Cycle{1, 15, 4, 7}));
  // The hash 0x77 differs from the 0x1234 stored for the tile, so the checks show which source was
  // used.
  fake.match = {0x77, 64, 48, 32, 2, 0, false, true};
  triangle();
  // Refers into a vector that grows with further tiles, so it is used before the next primitive;
  // the later checks index the vector again.
  const DrawCallTile& copy = state.workload().drawCallTiles[0];
  EXPECT_EQ(copy.fromFramebuffer, 1);
  EXPECT_EQ(copy.framebufferFound, 1);
  EXPECT_EQ(copy.textureHash, 0x77u);
  EXPECT_EQ(copy.tileCopyWidth, 64);
  EXPECT_EQ(copy.reinterpret, 0);
  EXPECT_EQ(state.workload().rdpTiles[0].nativeSampler, 1u);
  ASSERT_EQ(fake.lookups.size(), 1u);
  EXPECT_EQ(fake.lookups[0][0], 16u);
  EXPECT_EQ(fake.lookups[0][1], 32u);

  fake.match.reinterpret = true;
  state.markChanged(AttributeTexture);
  triangle();
  EXPECT_EQ(state.workload().drawCallTiles[1].reinterpret, 1);
  // A copy that must be reinterpreted loses the native sampler, although the addressing still
  // wraps on both axes.
  EXPECT_EQ(state.workload().rdpTiles[1].nativeSampler, 0u);

  emulator.copyWithGPU = 0;
  state.markChanged(AttributeTexture);
  triangle();
  EXPECT_EQ(state.workload().drawCallTiles[2].fromFramebuffer, 0);
  EXPECT_EQ(state.workload().drawCallTiles[2].textureHash, 0x1234u);
  // Clears the pointer to a local configuration before it goes out of scope, because State lives
  // on in the fixture.
  state.external.emulatorConfiguration = nullptr;
}

TEST(Combiner, InputDecoders) {
  struct Case {
    CombinerColorInput (*decode)(uint32_t);
    uint32_t code;
    CombinerColorInput expected;
  };
  // The same code means different things per slot, hence a decoder for each: 6 is one in the first
  // and last slots, the key centre in the second and the key scale in the multiplier.
  const Case color[] = {
      {decodeColorSubAInput, 5, C_ENVIRONMENT}, {decodeColorSubAInput, 6, C_ONE},
      {decodeColorSubAInput, 7, C_NOISE},       {decodeColorSubAInput, 8, C_ZERO},
      {decodeColorSubBInput, 6, C_KEY_CENTER},  {decodeColorSubBInput, 7, C_K4},
      {decodeColorSubBInput, 15, C_ZERO},       {decodeColorMulInput, 6, C_KEY_SCALE},
      {decodeColorMulInput, 8, C_TEXEL0_ALPHA}, {decodeColorMulInput, 13, C_LOD_FRACTION},
      {decodeColorMulInput, 15, C_K5},          {decodeColorMulInput, 16, C_ZERO},
      {decodeColorAddInput, 6, C_ONE},          {decodeColorAddInput, 7, C_ZERO},
  };
  for (const Case& c : color) EXPECT_EQ(c.decode(c.code), c.expected) << c.code;
  EXPECT_EQ(decodeAlphaAddSubInput(6), A_ONE);
  EXPECT_EQ(decodeAlphaAddSubInput(7), A_ZERO);
  // The alpha multiplier has its own table: 0 and 6 are LOD fractions here, while 6 means one in
  // the add and subtract slots.
  EXPECT_EQ(decodeAlphaMulInput(0), A_LOD_FRACTION);
  EXPECT_EQ(decodeAlphaMulInput(3), A_PRIMITIVE);
  EXPECT_EQ(decodeAlphaMulInput(6), A_PRIM_LOD_FRAC);
  EXPECT_EQ(decodeAlphaMulInput(7), A_ZERO);

  // Field positions: every slot of both cycles, read back through decodeColorInput.
  const uint64_t combine = combineOf(Cycle{1, 2, 3, 4, 1, 2, 3, 4}, Cycle{5, 3, 12, 1, 5, 4, 1, 2});
  const CombinerColorInput c0[4] = {C_TEXEL0, C_TEXEL1, C_PRIMITIVE, C_SHADE};
  const CombinerColorInput c1[4] = {C_ENVIRONMENT, C_PRIMITIVE, C_ENV_ALPHA, C_TEXEL0};
  const CombinerAlphaInput a1[4] = {A_ENVIRONMENT, A_SHADE, A_TEXEL0, A_TEXEL1};
  for (uint32_t slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(decodeColorInput(combine, slot, 0), c0[slot]) << slot;
    EXPECT_EQ(decodeColorInput(combine, slot, 1), c1[slot]) << slot;
    EXPECT_EQ(decodeAlphaInput(combine, slot, 1), a1[slot]) << slot;
  }
}

TEST(Combiner, TextureUseByCycleType) {
  const uint64_t texel0First = combineOf(Cycle{1, 15, 4, 7}, Cycle{});
  const uint64_t texel0Second = combineOf(Cycle{}, Cycle{1, 15, 4, 7});
  // The texel is selected solely by the alpha multiplier, code 2; the colour fields select zero.
  // It checks that alpha inputs count as texture use too.
  const uint64_t texel1AlphaSecond = combineOf(Cycle{}, Cycle{15, 15, 31, 7, 7, 7, 2, 7});
  struct Case {
    const char* name;
    uint64_t combine, otherMode;
    bool tile0, tile1;
  };
  // In two-cycle mode the texel names trade places in the second cycle: TEXEL0 there refers to
  // tile 1 and TEXEL1 to tile 0. In one-cycle mode without distinct tiles both names end up at
  // tile 0.
  const Case cases[] = {
      {"copy: tile 0 whatever the combiner", 0, kCycleCopy, true, false},
      {"fill: none", texel0Second, kCycleFill, false, false},
      {"one cycle reads the second-cycle fields", texel0Second, 0, true, false},
      {"one cycle ignores the first-cycle fields", texel0First, 0, false, false},
      {"one cycle: an alpha TEXEL1 counts for tile 0", texel1AlphaSecond, 0, true, false},
      {"two cycles: TEXEL0 in the first cycle", texel0First, kCycleTwo, true, false},
      {"two cycles: TEXEL0 in the second cycle names tile 1", texel0Second, kCycleTwo, false, true},
      {"two cycles: TEXEL1 alpha in the second cycle names tile 0", texel1AlphaSecond, kCycleTwo, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(combinerUsesTexture(c.combine, c.otherMode, 0, false), c.tile0);
    EXPECT_EQ(combinerUsesTexture(c.combine, c.otherMode, 1, false), c.tile1);
  }
  // One cycle with distinct tiles examines the second-cycle fields as its only cycle.
  EXPECT_TRUE(combinerUsesTexture(combineOf(Cycle{}, Cycle{2, 15, 4, 7}), 0, 1, true));
}

// First-cycle selectors sit at bits 30, 26, 22 and 18, those of the second cycle two bits lower,
// and force blend at bit 14. blender(1, 0, 0, 1, 0, 0, 0, 0, true, 0) is therefore 0x40044000.
uint64_t blender(uint32_t p0, uint32_t a0, uint32_t m0, uint32_t b0, uint32_t p1, uint32_t a1, uint32_t m1,
                 uint32_t b1, bool forceBlend, uint64_t cycle) {
  const uint32_t low = (p0 << 30) | (a0 << 26) | (m0 << 22) | (b0 << 18) | (p1 << 28) | (a1 << 24) | (m1 << 20) |
                       (b1 << 16) | (forceBlend ? 1u << 14 : 0u);
  return uint64_t{low} | cycle;
}

TEST(Blender, Decoding) {
  struct Case {
    const char* name;
    uint64_t otherMode;
    // Without force blend the last cycle does not blend: one-cycle mode drops to 0 and two-cycle
    // mode to 1. Copy mode gives 0 even with force blend set.
    uint32_t cycles;
    bool standard;
    // Fast paths cover particular two-cycle pairings: 1 when both cycles blend with memory, 2 when
    // fog comes first and memory second. The other rows give 0.
    uint32_t fastPath;
  };
  const Case cases[] = {
      {"one cycle without force blend", blender(1, 0, 1, 1, 1, 0, 1, 1, false, 0), 0, true, 0},
      {"one cycle, plain alpha blend", blender(0, 0, 1, 0, 0, 0, 1, 0, true, 0), 1, true, 0},
      {"one cycle, memory with a custom weight", blender(1, 0, 0, 1, 0, 0, 0, 0, true, 0), 1, false, 0},
      {"two cycles, memory in both", blender(0, 0, 1, 0, 0, 0, 1, 0, true, kCycleTwo), 2, false, 1},
      {"two cycles, fog then memory", blender(3, 0, 1, 0, 0, 2, 1, 0, true, kCycleTwo), 2, false, 2},
      {"two cycles, single terms", blender(0, 3, 0, 0, 0, 3, 0, 0, true, kCycleTwo), 2, true, 0},
      {"two cycles without force blend", blender(0, 0, 1, 0, 0, 0, 1, 0, false, kCycleTwo), 1, true, 0},
      {"copy", blender(1, 0, 0, 1, 0, 0, 0, 0, true, kCycleCopy), 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BlenderInfo info(c.otherMode);
    EXPECT_EQ(info.cycleCount, c.cycles);
    EXPECT_EQ(info.standard, c.standard);
    EXPECT_EQ(info.fastPathMode, c.fastPath);
  }
  // Selector b is 1, so the second weight is not one minus the first but a separately chosen one.
  // Both terms contribute, which is why singleTerm is false.
  const BlenderInfo custom(blender(1, 0, 0, 1, 0, 0, 0, 0, true, 0));
  EXPECT_TRUE(custom.cycles[0].customWeight);
  EXPECT_TRUE(custom.cycles[0].readsMemory);
  EXPECT_FALSE(custom.cycles[0].singleTerm);
}

// Light record `slot` in the console layout (bytes at k ^ 3 of host words).
void setLight(RSP& rsp, uint32_t slot, uint8_t r, uint8_t g, uint8_t b, int8_t x, int8_t y, int8_t z,
              uint8_t flag = 0) {
  // The colour is stored twice and the direction starts at byte 8. The k ^ 3 below reverses each
  // group of four, so red goes to index 3, the flag to index 0 and x to index 11.
  const uint8_t bytes[12] = {r, g, b, flag, r, g, b, 0, static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                             static_cast<uint8_t>(z), 0};
  for (uint32_t k = 0; k < 12; ++k) rsp.lights[slot][k ^ 3] = bytes[k];
}

TEST_F(Recording, LightsFeedTheProjectionAndTheEstimate) {
  RSP& rsp = *state.rsp;
  setLight(rsp, 0, 255, 0, 0, 127, 0, 0);
  setLight(rsp, 1, 255, 0, 0, 127, 0, 0);      // same direction: merges
  setLight(rsp, 2, 0, 0, 0, 0, 127, 0);        // black: weight 0
  setLight(rsp, 3, 0, 255, 0, 0, 0, 127, 1);   // flagged point light
  setLight(rsp, 4, 51, 102, 153, 0, 0, 0);     // ambient
  // The ambient light follows the four others in slot 4, so the total below is one more than this
  // count.
  rsp.numLights = 4;
  rsp.lightCount = 5;
  state.markChanged(AttributeLights);
  triangle(1, 1, ProjectionPerspective);
  state.closeDrawCall();

  const LightAccumulator& acc = pair(0).projections[0].lightAccumulator;
  // Five records give three samples: slots 0 and 1 merge, the black and the flagged light have one
  // each, and the ambient light is summed separately.
  ASSERT_EQ(acc.samples.size(), 3u);  // the point light counts while point lighting is off
  EXPECT_FLOAT_EQ(acc.samples[0].weight, 2.0f);
  EXPECT_FLOAT_EQ(acc.samples[0].colorSum[0], 2.0f);
  EXPECT_FLOAT_EQ(acc.samples[0].direction[0], 1.0f);
  // The black light keeps its entry with weight 0 instead of being dropped, so code that divides
  // by the weight has to allow for it.
  EXPECT_EQ(acc.samples[1].weight, 0.0f);
  EXPECT_EQ(acc.ambientCount, 1u);
  EXPECT_FLOAT_EQ(acc.ambientSum[2], 0.6f);

  LightAccumulator skipping;
  // With the last argument true, point lighting is on and the flagged light is left out of the
  // directional samples.
  skipping.addRSPLightIfNeeded(rsp, 3, true);
  EXPECT_TRUE(skipping.samples.empty());

  const ProjectionLight best = estimateDirectionalLight(acc.samples, 1.5f, 25000.0f);
  EXPECT_FLOAT_EQ(best.direction[0], 1.0f);
  EXPECT_FLOAT_EQ(best.position[0], 25000.0f);
  // The colour sum 2 over weight 2 gives 1, scaled by the intensity 1.5. The second colour is half
  // of that, 0.75.
  EXPECT_FLOAT_EQ(best.diffuseColor[0], 1.5f);
  EXPECT_FLOAT_EQ(best.secondColor[0], 0.75f);
  // This is 1e11 rounded to the nearest float, which is why an exact comparison holds.
  EXPECT_EQ(best.values[0], 99999997952.0f);
  EXPECT_FLOAT_EQ(best.values[1], 250.0f);
  EXPECT_EQ(best.word2, 1u);

  // Nothing usable (no samples, or only weight 0): the default light.
  for (const std::vector<LightSample>& samples : {std::vector<LightSample>{}, std::vector<LightSample>{acc.samples[1]}}) {
    const ProjectionLight light = estimateDirectionalLight(samples, 1.5f, 25000.0f);
    EXPECT_FLOAT_EQ(light.direction[0], 0.5f);
    EXPECT_FLOAT_EQ(light.direction[1], 1.0f);
    EXPECT_FLOAT_EQ(light.direction[2], 0.0f);
    // The default colour is 0.8, 0.7, 0.6 before scaling by the intensity 1.5.
    EXPECT_FLOAT_EQ(light.diffuseColor[0], 1.2f);
    EXPECT_FLOAT_EQ(light.diffuseColor[1], 1.05f);
    EXPECT_FLOAT_EQ(light.diffuseColor[2], 0.9f);
    // The direction is reported unnormalised as (0.5, 1, 0), but the position uses its unit
    // vector. With length sqrt(1.25) this gives about 11180 and, for y, 22361.
    EXPECT_NEAR(light.position[0], 25000.0f * 0.5f / std::sqrt(1.25f), 0.01f);
    EXPECT_NEAR(light.position[1], 25000.0f / std::sqrt(1.25f), 0.01f);
  }
}

TEST_F(Recording, DrawCallGroupsAndFaceIndices) {
  int object = 0;
  state.beginDrawCallGroup(&object);
  triangle(2);
  // The mark splits the group into two draw calls, so the group's count below is 2 and not the 3
  // triangles.
  state.markChanged(AttributeEnvColor);
  triangle(1);
  // The second draw call is still pending here, and the group's count includes it.
  state.endDrawCallGroup();
  int empty = 0;
  state.beginDrawCallGroup(&empty);
  state.endDrawCallGroup();  // no draw call: no group
  ASSERT_EQ(state.workload().drawCallGroups.size(), 1u);
  const DrawCallGroup& group = state.workload().drawCallGroups[0];
  EXPECT_EQ(group.drawCallCount, 2u);
  EXPECT_EQ(group.firstDrawCall, 0u);
  EXPECT_EQ(group.object, &object);

  // Marker 1 turns the face-index mode on, 2 off; in between triangles count 3 indices each.
  state.rsp->markerMode = 1;
  state.markChanged(AttributeExtended);
  triangle(1);
  state.rsp->markerMode = 0;
  state.markChanged(AttributeExtended);
  triangle(4);
  state.rsp->markerMode = 2;
  state.markChanged(AttributeExtended);
  triangle(5);
  state.markChanged(AttributeExtended);
  triangle(6);
  state.closeDrawCall();
  // Just the call of 4 triangles counts: 4 x 3 = 12. The draw calls carrying marker 1 or 2 add
  // nothing themselves, and the 6 triangles after marker 2 come with the mode off.
  EXPECT_EQ(state.workload().faceIndexCount, 12u);
  EXPECT_EQ(state.faceIndexMode, 0);
}

TEST_F(Recording, FramebuffersChangedInRDRAMBecomePendingOperations) {
  fake.changedOnCheck = {0x100000};
  fake.discardOnUpload = {0x300000};
  state.syncFramebuffersFromRDRAM();
  // Syncing clears the request flag, so the second call below returns without another capture.
  EXPECT_EQ(state.checkFramebufferRAM, 0);
  ASSERT_EQ(state.pendingOperations.size(), 1u);
  EXPECT_EQ(state.pendingOperations[0].writeChanges.address, 0x100000u);
  // The addresses go to the manager at once, and they are also kept for the next pair, as the end
  // of this test shows.
  EXPECT_EQ(fake.discarded, std::vector<uint32_t>{0x300000});
  state.syncFramebuffersFromRDRAM();  // only once per request
  EXPECT_EQ(fake.captureIds.size(), 1u);

  setColorImage(0x100000, 320, 0x200000);
  triangle();
  state.closeDrawCall();
  state.endFramebufferPair(EndFullSync);
  EXPECT_EQ(pair(0).operationsBefore.size(), 1u);
  EXPECT_EQ(pair(0).discardAddresses, std::vector<uint32_t>{0x300000});
  // The operations moved into the pair. Had they stayed pending, the following pair would apply
  // them again.
  EXPECT_TRUE(state.pendingOperations.empty());
}

TEST_F(Recording, ASecondFrameAllocatesNothing) {
  auto recordFrame = [&] {
    setColorImage(0x100000, 320, 0x200000);
    for (uint32_t i = 0; i < 40; ++i) {
      state.rdp->tiles[0] = {2, 1, 4, 0, 0, 0, 0, 5, 5, 0, 0, 0, 0, 124, 124};
      setCombine(combineOf(Cycle{}, Cycle{1, 15, 4, 7}));
      triangle(1, i % 3, ProjectionPerspective);
      // Raised after primitive 20 has begun, so it takes effect at primitive 21: the first pair
      // gets 21 primitives and the second 19.
      if (i == 20) setColorImage(0x140000, 320, 0x200000);
    }
    state.closeDrawCall();
    state.endFramebufferPair(EndFullSync);
  };
  Workload& w = state.workload();
  recordFrame();
  ASSERT_EQ(w.framebufferPairCount, 2u);
  // The raw pointers are kept for comparison after the second frame; equal addresses there show
  // that the storage was reused. They are not dereferenced.
  const auto* pairsData = w.framebufferPairs.data();
  const auto* projectionsData = w.framebufferPairs[0].projections.data();
  const auto* callsData = w.framebufferPairs[0].projections[0].drawCalls.data();
  const auto* tilesData = w.drawCallTiles.data();
  const auto* rdpTilesData = w.rdpTiles.data();
  const size_t tilesCapacity = w.drawCallTiles.capacity();

  // Drops the counts but keeps the storage, and puts a default entry at index 0 of the transform,
  // viewport and group lists so that index 0 is valid before anything is recorded.
  w.begin(1);
  EXPECT_EQ(w.framebufferPairCount, 0u);
  EXPECT_EQ(w.viewTransforms.size(), 1u);
  EXPECT_EQ(w.viewTransforms[0], Matrix::identity());
  EXPECT_EQ(w.worldTransforms[0], Matrix::identity());
  EXPECT_EQ(w.viewports.size(), 1u);
  EXPECT_EQ(w.viewports[0].scale[0], 1.0f);
  ASSERT_EQ(w.matrixGroups.size(), 1u);
  EXPECT_EQ(w.matrixGroups[0].id, 0xffffffffu);
  EXPECT_EQ(w.transformFlags.size(), 1u);

  recordFrame();
  EXPECT_EQ(w.framebufferPairCount, 2u);
  EXPECT_EQ(w.framebufferPairs.data(), pairsData);
  EXPECT_EQ(w.framebufferPairs[0].projections.data(), projectionsData);
  EXPECT_EQ(w.framebufferPairs[0].projections[0].drawCalls.data(), callsData);
  EXPECT_EQ(w.drawCallTiles.data(), tilesData);
  EXPECT_EQ(w.rdpTiles.data(), rdpTilesData);
  EXPECT_EQ(w.drawCallTiles.capacity(), tilesCapacity);
}

TEST(WorkloadHelpers, CaptureAndSmallRecords) {
  RDRAMCapture capture;
  std::vector<uint8_t> bytes(100, 0x5a);
  capture.add(3, 0x1000, bytes.data(), 100);
  // The buffer grows to one and a half times what is needed, so the two later additions of 10
  // bytes still fit: 120 of 150.
  EXPECT_EQ(capture.bytes.size(), 150u);
  EXPECT_EQ(capture.used, 100u);
  capture.add(5, 0x1000, bytes.data(), 10);
  capture.add(4, 0x2000, bytes.data(), 10);
  ASSERT_NE(capture.find(4, 0x1000), nullptr);
  // A lookup finds the latest capture of the address made at or before the given id: id 4 gets the
  // one from 3, id 5 its own at offset 100, and id 2 comes before the first and gets null.
  EXPECT_EQ(capture.find(4, 0x1000)->offset, 0u);
  EXPECT_EQ(capture.find(5, 0x1000)->offset, 100u);
  EXPECT_EQ(capture.find(2, 0x1000), nullptr);
  EXPECT_EQ(capture.data(*capture.find(9, 0x2000))[0], 0x5a);
  capture.resetCountedList();
  EXPECT_EQ(capture.find(9, 0x1000), nullptr);
  EXPECT_EQ(capture.bytes.size(), 150u);

  struct Step {
    int16_t s, t;
    bool unit;
  };
  // A step of 1024 is 1.0 in fixed point with ten fraction bits. Both axes must have magnitude
  // 1024; the sign is free, so mirrored copies qualify, while 2048 and 0 do not.
  for (const Step& step : {Step{1024, 1024, true}, Step{-1024, 1024, true}, Step{1024, -1024, true},
                           Step{2048, 1024, false}, Step{1024, -2048, false}, Step{0, 1024, false}}) {
    DrawCallState d;
    d.texrectDsdx = step.s;
    d.texrectDtdy = step.t;
    EXPECT_EQ(d.hasUnitTexelStep(), step.unit) << step.s << " " << step.t;
  }

  // A reused projection keeps its list; an empty scissor leaves the bounds alone.
  Projection projection;
  DrawCall drawCall;
  drawCall.scissor = FixedRect(4, 4, 40, 40);
  projection.addDrawCall(drawCall);
  projection.addDrawCall(drawCall);
  const size_t capacity = projection.drawCalls.capacity();
  projection.clear();
  drawCall.scissor.reset();
  projection.addDrawCall(drawCall);
  EXPECT_EQ(projection.drawCallCount, 1u);
  // The vector still has two elements while the count is 1. Code that walks drawCalls must stop at
  // drawCallCount or it reads a stale entry.
  EXPECT_EQ(projection.drawCalls.size(), 2u);
  EXPECT_EQ(projection.drawCalls.capacity(), capacity);
  EXPECT_TRUE(projection.bounds.isNull());
  ProjectionLight light{};
  light.position[0] = 3.0f;
  projection.addLight(light);
  EXPECT_EQ(projection.lightCount, 1u);
  EXPECT_EQ(projection.lights[0].position[0], 3.0f);

  EXPECT_EQ(formatString("%u", 123u), "123");
  // The prefix with the number is 19 characters, plus 300 makes 319: long text is not cut.
  EXPECT_EQ(formatString("Load Operation #%u: %s", 7u, std::string(300, 'x').c_str()).size(), 319u);
  EXPECT_STREQ(drawAttributeName(12), "PrimColor");
  EXPECT_STREQ(drawAttributeName(26), "Extended");
  EXPECT_STREQ(drawAttributeName(21), "Unknown");
  EXPECT_EQ(isBitSet(0x1000, 12), 1u);
}

TEST(WorkloadHelpers, TexturePoolBookkeeping) {
  TexturePool pool;
  // Sizes are rounded up, 33 to 64 and 20 to 32, which lets a texture serve later requests of a
  // similar size. A size already on a step, such as 32, and 0 stay as they are.
  PooledTexture& a = pool.insert(0, 33, 20);
  EXPECT_EQ(a.width, 64u);
  EXPECT_EQ(a.height, 32u);
  EXPECT_EQ(pool.takeFree(0, 64, 32), nullptr);  // in use
  pool.release(99);                               // not in the pool: nothing
  // Marks the entries as free without removing them, so the same object can be handed out again
  // below.
  pool.resetUsage();
  EXPECT_EQ(pool.takeFree(1, 64, 32), nullptr);  // a colour pair never serves depth
  EXPECT_EQ(pool.takeFree(0, 64, 32), &a);
  EXPECT_EQ(pool.find(a.id), &a);
  EXPECT_EQ(TexturePool::roundedSize(0), 0u);
  EXPECT_EQ(TexturePool::roundedSize(32), 32u);
}

TEST(StateServices, TimersInterruptsAndSampleCounts) {
  ProfilingTimer timer(120);
  // The index is a ring position: after 119 entries it is 119, and the 120th wraps it to 0.
  for (int i = 0; i < 119; ++i) timer.log();
  EXPECT_EQ(timer.index(), 119u);
  timer.log();
  EXPECT_EQ(timer.index(), 0u);
  EXPECT_EQ(timer.size(), 120u);

  // Static so that the lambda can read it without a capture and still convert to a plain function
  // pointer.
  static std::chrono::steady_clock::time_point fakeNow;
  fakeNow = std::chrono::steady_clock::time_point(std::chrono::seconds(100));
  ProfilingTimer clocked(4, [] { return fakeNow; });
  clocked.accumulated = 50.0;
  clocked.logAndRestart();  // never started: starts now and logs about 0
  EXPECT_EQ(clocked.samples[0], 0.0);
  fakeNow += std::chrono::milliseconds(8);
  clocked.logAndRestart();
  EXPECT_DOUBLE_EQ(clocked.samples[1], 8.0);
  // The average is taken over the four slots, including those not yet written: (0 + 8 + 0 + 0) / 4
  // = 2.
  EXPECT_DOUBLE_EQ(clocked.average(), 2.0);
  clocked.start();
  fakeNow += std::chrono::microseconds(2500);
  clocked.end();
  // Exactly 2.5 also shows that logAndRestart had cleared the earlier 8 ms; otherwise they would
  // be included.
  EXPECT_DOUBLE_EQ(clocked.accumulated, 2.5);

  static int calls = 0;
  calls = 0;
  uint32_t mi = 0x0000000e;
  std::vector<uint8_t> memory(4096);
  State state(memory.data(), &mi, [] { ++calls; }, memory.size());
  state.raiseDPInterrupt();
  // Raising an interrupt sets its bit and keeps the others: 0x0e with bit 5 gives 0x2e, and bit 0
  // then gives 0x2f. The callback runs once per raise.
  EXPECT_EQ(mi, 0x2eu);
  EXPECT_EQ(calls, 1);
  state.raiseSPInterrupt();
  EXPECT_EQ(mi, 0x2fu);
  EXPECT_EQ(calls, 2);

  // Counts 1, 2, 4 and 8 give their base-2 logarithm. The unsupported 3 and 16 give the fallback
  // passed as the second argument.
  for (auto [count, expected] : {std::pair{1u, 0u}, {2u, 1u}, {4u, 2u}, {8u, 3u}, {3u, 2u}, {16u, 2u}}) {
    EXPECT_EQ(sampleCountLog2For(count, 2), expected) << count;
  }
}

TEST(ToolServices, HashesAndDecoders) {
  std::vector<uint8_t> tmem(4096);
  for (size_t i = 0; i < tmem.size(); ++i) tmem[i] = static_cast<uint8_t>(i * 7);
  const uint64_t whole = hashTMEMRange(tmem.data(), 0, 4096);
  EXPECT_NE(whole, hashTMEMRange(tmem.data(), 0, 2048));
  EXPECT_NE(hashTMEMRange(tmem.data(), 0x800, 256), hashTMEMRange(tmem.data(), 0x880, 256));
  EXPECT_EQ(hashTMEMRange(tmem.data(), 0x800, 256), hashTMEMRange(tmem.data(), 0x800, 256));
  // Bytes, then offset and count as little-endian halfwords, in one stream.
  std::vector<uint8_t> stream(tmem.begin() + 0x800, tmem.begin() + 0x900);
  // Offset 0x800 is stored as 00 08 and count 256 as 00 01. Having them in the hash keeps equal
  // bytes at different places in TMEM apart.
  for (uint8_t b : {0x00, 0x08, 0x00, 0x01}) stream.push_back(b);
  EXPECT_EQ(hashTMEMRange(tmem.data(), 0x800, 256), XXH3_64bits(stream.data(), stream.size()));
  hashTMEMRange(tmem.data(), 4000, 2048);  // runs past TMEM: cut at its end

  EXPECT_EQ(decodeZValue(0), 0.0f);
  EXPECT_EQ(decodeZValue(0xfffc), 1.0f);
  // The low two bits are dropped, leaving 0x800: exponent 1 and mantissa 0, which expands to
  // 0x20000 in an 18-bit range whose maximum is 262143.
  EXPECT_FLOAT_EQ(decodeZValue(0x2000), static_cast<float>(0x20000) / 262143.0f);
  float rgba[4];
  // Five bits each of red, green and blue, then one of alpha: 0xf801 has red 31 and the alpha bit
  // set.
  rgba16ToFloat4(0xf801, rgba);
  EXPECT_EQ(rgba[0], 1.0f);
  EXPECT_EQ(rgba[1], 0.0f);
  EXPECT_EQ(rgba[3], 1.0f);
  // Red is the top byte and alpha the lowest, so this is red 0, green 255, blue 128, alpha 0.
  rgba32ToFloat4(0x00ff8000u, rgba);
  EXPECT_EQ(rgba[1], 1.0f);
  EXPECT_FLOAT_EQ(rgba[2], 128.0f / 255.0f);
  EXPECT_EQ(rgba[3], 0.0f);

  EXPECT_TRUE(FileDialog::getOpenFilename({FileFilter("Images", "*.png")}).empty());
  EXPECT_FALSE(FileDialog::isOpen());
  // The description is converted from UTF-8 to wide characters; text beyond ASCII would reveal a
  // byte-by-byte copy.
  EXPECT_EQ(FileFilter("Größe", "*.dds").description, L"Größe");
}

TEST(FreeCameraMouse, DragsOnlyWhileActive) {
  FreeCamera camera;
  camera.enabled = true;
  camera.nearPlane = 10.0f;
  // The speed is a fifth of the depth range: (510 - 10) / 5 = 100 units for a drag across the
  // whole display.
  camera.farPlane = 510.0f;  // speed 100
  float last[2] = {100.0f, 100.0f};
  FreeCamera::MouseInput input;
  input.middleButton = true;
  input.wantCaptureMouse = true;
  input.mouse[0] = 150.0f;
  input.mouse[1] = 100.0f;
  input.displaySize[0] = 500.0f;
  input.displaySize[1] = 400.0f;
  FreeCamera::processMouse(last, camera, input);
  EXPECT_EQ(camera.view, Matrix::identity());
  // The last position is updated even while the interface holds the mouse. Otherwise the first
  // free drag would jump by the distance moved in the meantime.
  EXPECT_EQ(last[0], 150.0f);

  input.wantCaptureMouse = false;
  // Taken from the updated position: (200 - 150) / 500 = 0.1 of the width.
  input.mouse[0] = 200.0f;  // delta x 0.1: pan by 10
  FreeCamera::processMouse(last, camera, input);
  EXPECT_FLOAT_EQ(camera.view.m[3][0], 10.0f);
  // The inverse is kept in step with the view, so a pan appears there with the opposite sign.
  EXPECT_FLOAT_EQ(camera.inverseView.m[3][0], -10.0f);

  input.leftCtrl = true;
  // 40 of 400 pixels. With Ctrl held the movement goes to the depth axis in place of the pan.
  input.mouse[1] = 140.0f;  // delta y 0.1: dolly by 10
  FreeCamera::processMouse(last, camera, input);
  EXPECT_FLOAT_EQ(camera.view.m[3][2], 10.0f);

  input.leftCtrl = false;
  input.leftAlt = true;
  const float before[3] = {camera.inverseView.m[3][0], camera.inverseView.m[3][1], camera.inverseView.m[3][2]};
  // A drag over the full width turns by 5 radians, so the distance is the wanted angle divided by
  // 5 times the width. The y coordinate stays at 140, so no pitch is mixed in.
  input.mouse[0] = 200.0f + 500.0f * 0.314159265f / 5.0f;  // yaw of pi / 10 about world Y
  FreeCamera::processMouse(last, camera, input);
  EXPECT_NEAR(camera.inverseView.m[0][0], std::cos(0.314159265f), 1e-5f);
  EXPECT_NEAR(camera.inverseView.m[1][1], 1.0f, 1e-5f);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(camera.inverseView.m[3][i], before[i]);  // position stays
  // After several drags the two matrices must still cancel out; the tolerance allows for float
  // rounding.
  const Matrix product = multiplyMatrices(camera.view, camera.inverseView);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(product.m[i][i], 1.0f, 1e-5f);
}

}  // namespace recording_test
}  // namespace
