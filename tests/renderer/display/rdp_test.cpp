// The rasteriser state: setters and their change bits, scissor alignment, the stacks, framebuffer
// pairs opened by image changes, and the RDP command handlers in both table layouts.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "renderer/display/draw_call.h"
#include "renderer/display/framebuffer_services.h"
#include "renderer/display/gbi.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/rdp.h"
#include "renderer/display/rdp_handlers.h"
#include "renderer/display/state.h"
#include "renderer/display/texture_cache.h"
#include "renderer/display/workload.h"
#include "tests/renderer/display/display_fixture.h"

namespace {
namespace rdp_test {

using namespace Vexel;

// The common fixture: a State over 64 KiB of zeroed console memory and a reference to its RDP, so
// tests call setters, loads and draws directly and read the public fields back. TMEMLoads,
// Rectangles and RDPHandlers build on it, while RDPWalk sets up its own State with an Interpreter.
class RDPState : public ::testing::Test {
 protected:
  RDPState() : memory(1 << 16, 0), state(memory.data(), &mi, &noCheck, memory.size()), rdp(*state.rdp) {
    // Bits raised while the State was being constructed would otherwise show up in the first
    // takeChanges() of a test.
    state.changeMask = 0;
  }
  static void noCheck() {}
  // One triangle into the current pair, so that the next image change cannot reuse it.
  void drawOne() {
    // The triangle count is raised by hand with no vertices behind it, so this suits tests that
    // look at framebuffer pairs and not at geometry.
    state.beginPrimitive(0, ProjectionRectangle);
    state.pendingDrawCall.triangleCount += 1;
  }
  // Reads and clears in one step, so a check sees just the bits raised since the previous call.
  uint32_t takeChanges() {
    uint32_t mask = state.changeMask;
    state.changeMask = 0;
    return mask;
  }

  // Members are initialised in declaration order: state takes memory's pointer and size and the
  // address of mi, and rdp is bound through state. Moving memory or mi below state would hand it
  // members that are not yet constructed.
  std::vector<uint8_t> memory;
  uint32_t mi = 0;
  State state;
  RDP& rdp;
};

TEST_F(RDPState, SettersStoreTheirValuesAndSignalTheirChangeBit) {
  // set is a plain function pointer, so the lambdas below capture nothing and get the RDP as an
  // argument. bit is a bit index, not a mask; the loop shifts it.
  struct Case {
    const char* name;
    void (*set)(RDP&);
    uint32_t bit;
  };
  const Case cases[] = {
      {"texture image", [](RDP& r) { r.setTextureImage(0, 2, 32, 0x80100000); }, AttributeTexture},
      {"tile", [](RDP& r) { r.setTile(1, 0, 2, 8, 0, 0, 0, 0, 5, 5, 0, 0); }, AttributeTexture},
      {"tile size", [](RDP& r) { r.setTileSize(1, 0, 0, 124, 124); }, AttributeTexture},
      {"tile hash", [](RDP& r) { r.setTileHash(2, 77); }, AttributeTexture},
      {"combine", [](RDP& r) { r.setCombine(0xFC121824, 0xFF33FFFF); }, AttributeCombine},
      {"other mode", [](RDP& r) { r.setOtherMode(0xEF000000, 0x00504240); }, AttributeOtherMode},
      {"prim colour", [](RDP& r) { r.setPrimColor(128, 4, 0xFF800000); }, AttributePrimColor},
      {"env colour", [](RDP& r) { r.setEnvColor(0x000000FF); }, AttributeEnvColor},
      {"fog colour", [](RDP& r) { r.setFogColor(0x01020304); }, AttributeFogColor},
      {"fill colour", [](RDP& r) { r.setFillColor(0xFFFEFFFE); }, AttributeFillColor},
      {"blend colour", [](RDP& r) { r.setBlendColor(0x10203040); }, AttributeBlendColor},
      {"prim depth", [](RDP& r) { r.setPrimDepth(0x7fff, 0); }, PrimDepth},
      {"convert", [](RDP& r) { r.setConvert(1, 2, 3, 4, 5, 6); }, Convert},
      {"key r", [](RDP& r) { r.setKeyR(255, 51, 9); }, Key},
      {"key gb", [](RDP& r) { r.setKeyGB(0, 255, 9, 51, 102); }, Key},
      {"scissor", [](RDP& r) { r.setScissor(0, 0, 0, 1280, 960); }, AttributeScissor},
      {"force upscale", [](RDP& r) { r.setForceUpscale(1); }, ExtendedFlags},
  };
  // The comparison is with the whole mask, so a setter that raised a second bit would fail as well
  // as one that raised none. The values stay in place for the field checks after the loop.
  for (const Case& c : cases) {
    c.set(rdp);
    EXPECT_EQ(takeChanges(), 1u << c.bit) << c.name;
  }
  // The image address is stored as an RDRAM offset: the KSEG0 address 0x80100000 becomes 0x100000.
  EXPECT_EQ(rdp.textureImage.address, 0x100000u);
  EXPECT_EQ(rdp.tiles[1].line, 8);
  EXPECT_EQ(rdp.tiles[1].masks, 5);
  EXPECT_EQ(rdp.tiles[1].lrs, 124);
  EXPECT_EQ(rdp.tileHashes[2], 77u);
  // The two 64-bit getters order their words differently: combine() puts the setter's second word
  // in the upper half, while otherMode() puts the first one there.
  EXPECT_EQ(rdp.combine(), 0xFF33FFFFFC121824ull);
  EXPECT_EQ(rdp.otherMode(), 0xEF00000000504240ull);
  // Colours are RGBA with red in the top byte, scaled by 255: 0xFF800000 gives red 1.0 and green
  // 128 / 255. The two LOD values have their own scales, 128 / 256 = 0.5 and 4 / 32 = 0.125.
  EXPECT_FLOAT_EQ(rdp.primColorStack[0][0], 1.0f);
  EXPECT_FLOAT_EQ(rdp.primColorStack[0][1], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(rdp.primLodStack[0][0], 0.5f);
  EXPECT_FLOAT_EQ(rdp.primLodStack[0][1], 0.125f);
  EXPECT_FLOAT_EQ(rdp.envColorStack[0][3], 1.0f);
  EXPECT_FLOAT_EQ(rdp.fogColorStack[0][3], 4.0f / 255.0f);
  EXPECT_EQ(rdp.fillColorStack[0], 0xFFFEFFFEu);
  EXPECT_FLOAT_EQ(rdp.keyCenter[0], 1.0f);
  // Index 2 is blue, whose scale is the last argument of setKeyGB: 102 / 255 = 0.4.
  EXPECT_FLOAT_EQ(rdp.keyScale[2], 0.4f);
  EXPECT_EQ(rdp.convert[5], 6);
  EXPECT_EQ(rdp.extensionFlags, 1u);
  rdp.setLinearFilterMode(6);  // two bits only
  rdp.setForceScaleLOD(1);
  // The flags share one word: 6 cut to two bits is 2, which lands one bit up as 4, force scale LOD
  // adds 8, and the 1 from the force upscale case above is still set.
  EXPECT_EQ(rdp.extensionFlags, 1u | 4u | 8u);

  // The top bit of the depth makes no difference here, 0x7fff and 0xffff both giving 1.0, and the
  // delta 0xffff gives 1.0 as well.
  for (uint16_t z : {uint16_t{0x7fff}, uint16_t{0xffff}}) {
    rdp.setPrimDepth(z, 0xffff);
    EXPECT_FLOAT_EQ(rdp.primDepthStack[0][0], 1.0f) << z;
    EXPECT_FLOAT_EQ(rdp.primDepthStack[0][1], 1.0f) << z;
  }
}

TEST_F(RDPState, ImageAddressesAndChangedFlags) {
  rdp.setColorImage(0, 2, 320, 0x80200000);
  EXPECT_TRUE(rdp.colorImageChanged);
  EXPECT_EQ(rdp.colorImage.address, 0x200000u);
  // The setter raises the flag but does not lower it, so the test clears it by hand to see whether
  // the next call raises it again. An identical image must not, while a change of width alone, 320
  // to 640, is enough.
  rdp.colorImageChanged = false;
  rdp.setColorImage(0, 2, 320, 0x80200000);
  EXPECT_FALSE(rdp.colorImageChanged);
  rdp.setColorImage(0, 2, 640, 0x80200000);
  EXPECT_TRUE(rdp.colorImageChanged);

  rdp.setDepthImage(0x00300000);
  EXPECT_TRUE(rdp.depthImageChanged);
  // The comparison has to be made on the translated address: 0x00300000 and 0x80300000 differ as
  // arguments but name the same image, and treating them as different would split framebuffer
  // pairs for nothing.
  rdp.depthImageChanged = false;
  rdp.setDepthImage(0x80300000);  // the same RDRAM address
  EXPECT_FALSE(rdp.depthImageChanged);

  // Extended addressing keeps the bits above 24 of a KSEG0 address.
  state.setExtendedAddressing(true);
  rdp.setTextureImage(0, 2, 16, 0x81200000);
  EXPECT_EQ(rdp.textureImage.address, 0x01200000u);
  // Without the KSEG0 prefix the address is still cut to 24 bits even in extended mode, so
  // 0x01200000 becomes 0x200000.
  rdp.setTextureImage(0, 2, 16, 0x01200000);
  EXPECT_EQ(rdp.textureImage.address, 0x200000u);
  EXPECT_EQ(takeChanges(), 1u << AttributeTexture);  // the image setters signal no bit
}

TEST_F(RDPState, ScissorAlignmentOriginsAndClamps) {
  // The width matters to the cases below, because an origin is a fraction of the colour image
  // width in 1/1024 steps: 0x400 stands for 320 * 4 = 1280 quarter pixels.
  rdp.setColorImage(0, 2, 320, 0x100000);
  struct Case {
    ExtendedAlignment align;
    FixedRect input;
    FixedRect expected;
  };
  // Offsets and bounds are in quarter pixels like the scissor itself, so -16 and 16 widen the
  // rectangle by four pixels on each side.
  ExtendedAlignment offsets;
  offsets.leftOffset = -16;
  offsets.rightOffset = 16;
  ExtendedAlignment leftHalf;
  leftHalf.leftOrigin = 0x400;
  ExtendedAlignment clamped = offsets;
  clamped.leftBound = 0;
  clamped.rightBound = 1280;
  clamped.topBound = 8;
  clamped.bottomBound = 900;
  // Shows origin and bounds together: the right edge goes from 400 to 400 + 1280 = 1680 and is
  // then clamped to 1500, while the left edge of -40, which has no origin, is clamped to 0.
  ExtendedAlignment rightOrigin;
  rightOrigin.rightOrigin = 0x400;
  rightOrigin.leftBound = 0;
  rightOrigin.rightBound = 1500;
  const Case cases[] = {
      {ExtendedAlignment{}, {0, 0, 1280, 960}, {0, 0, 1280, 960}},
      {offsets, {0, 0, 1280, 960}, {-16, 0, 1296, 960}},
      {leftHalf, {0, 0, 1280, 960}, {1280, 0, 1280, 960}},
      {clamped, {0, 0, 1280, 960}, {0, 8, 1280, 900}},
      {rightOrigin, {-40, 0, 400, 960}, {0, 0, 1500, 960}},
  };
  // The alignment is set before the scissor, and the rectangle read back already has origins,
  // offsets and bounds applied, in that the bounds limit the shifted value: with the clamped case
  // 0 - 16 comes back as 0 and 1280 + 16 as 1280. The left half case yields an empty rectangle,
  // 1280 to 1280, which is kept as it is.
  for (const Case& c : cases) {
    rdp.setScissorAlignment(c.align);
    rdp.setScissor(2, c.input.ulx, c.input.uly, c.input.lrx, c.input.lry);
    const FixedRect& s = rdp.scissor();
    EXPECT_EQ(s.ulx, c.expected.ulx);
    EXPECT_EQ(s.uly, c.expected.uly);
    EXPECT_EQ(s.lrx, c.expected.lrx);
    EXPECT_EQ(s.lry, c.expected.lry);
    EXPECT_EQ(rdp.scissorMode(), 2);
    EXPECT_EQ(rdp.scissorOriginLeft, c.align.leftOrigin);
    EXPECT_EQ(rdp.scissorOriginRight, c.align.rightOrigin);
  }
  // A negative x moves toward zero; the reset brings everything back.
  EXPECT_EQ(rdp.originAdjustedX(0, 0x001), 1);  // 320 * 4 / 1024 = 1.25
  rdp.colorImage.width = 1;
  // With a width of 1 the origin part is 0x7ff * 4 / 1024 = 7.996, which counts as 7, so the
  // result is 2.
  EXPECT_EQ(rdp.originAdjustedX(-5, 0x7ff), -5 + 7);
  rdp.resetAlignment();
  EXPECT_EQ(rdp.scissorAlign.leftBound, INT32_MIN);
  EXPECT_EQ(rdp.scissorOriginLeft, 0x800);
  rdp.reset();
  // A reset opens the scissor to 8192 quarter pixels, which is 2048 pixels in either direction.
  EXPECT_EQ(rdp.scissor().lrx, 8192);
  EXPECT_EQ(rdp.scissor().lry, 8192);
}

TEST_F(RDPState, StacksPushUpToSixteenAndPopDownToOne) {
  // The colour goes into the top entry before the push copies it upward. The pushes at i = 0 to 14
  // raise the depth from 1 to 16; those at i = 15 and 16 find the stack full and leave the depth
  // alone, so the last two colours both land in entry 15 and 16 / 255 remains.
  for (int i = 0; i < 17; ++i) {
    rdp.setEnvColor(static_cast<uint32_t>(i) << 24);
    rdp.pushEnvColor();
  }
  EXPECT_EQ(rdp.envColorDepth, 16);
  // Entry k was copied from entry k-1 and then overwritten at push k; entry 15 holds the last set.
  for (int k = 1; k < 15; ++k) EXPECT_FLOAT_EQ(rdp.envColorStack[k][0], static_cast<float>(k) / 255.0f) << k;
  EXPECT_FLOAT_EQ(rdp.envColorStack[15][0], 16.0f / 255.0f);
  takeChanges();
  // Fifteen pops bring the depth from 16 to 1 and raise the colour's change bit. The pop after
  // that finds the last entry, keeps it and raises nothing, so entry 0 can be read at any time.
  for (int i = 0; i < 15; ++i) rdp.popEnvColor();
  EXPECT_EQ(rdp.envColorDepth, 1);
  EXPECT_EQ(takeChanges(), 1u << AttributeEnvColor);
  rdp.popEnvColor();
  EXPECT_EQ(rdp.envColorDepth, 1);
  EXPECT_EQ(takeChanges(), 0u);

  // depth is a pointer to a member of RDP, which lets one loop check the counter of each stack
  // next to its own push and pop functions.
  struct Case {
    void (*push)(RDP&);
    void (*pop)(RDP&);
    int32_t RDP::*depth;
    uint32_t bit;
  };
  const Case cases[] = {
      {[](RDP& r) { r.pushCombine(); }, [](RDP& r) { r.popCombine(); }, &RDP::combineDepth, AttributeCombine},
      {[](RDP& r) { r.pushPrimColor(); }, [](RDP& r) { r.popPrimColor(); }, &RDP::primColorDepth, AttributePrimColor},
      {[](RDP& r) { r.pushBlendColor(); }, [](RDP& r) { r.popBlendColor(); }, &RDP::blendColorDepth,
       AttributeBlendColor},
      {[](RDP& r) { r.pushFogColor(); }, [](RDP& r) { r.popFogColor(); }, &RDP::fogColorDepth, AttributeFogColor},
      {[](RDP& r) { r.pushFillColor(); }, [](RDP& r) { r.popFillColor(); }, &RDP::fillColorDepth, AttributeFillColor},
      {[](RDP& r) { r.pushScissor(); }, [](RDP& r) { r.popScissor(); }, &RDP::scissorDepth, AttributeScissor},
  };
  // Values are set at depth 1 so that the pushes have something to copy; entry 1 must then match
  // entry 0. The LOD pair travels with the primitive colour: 64 / 256 = 0.25 is found in
  // primLodStack[1] after pushPrimColor.
  rdp.setCombine(1, 2);
  rdp.setPrimColor(64, 8, 0x11223344);
  rdp.setFillColor(0xABCD);
  rdp.setScissor(1, 4, 8, 12, 16);
  for (const Case& c : cases) {
    c.push(rdp);
    EXPECT_EQ(rdp.*c.depth, 2);
  }
  EXPECT_EQ(rdp.combine(), 0x0000000200000001ull);
  EXPECT_FLOAT_EQ(rdp.primLodStack[1][0], 0.25f);
  EXPECT_EQ(rdp.fillColorStack[1], 0xABCDu);
  EXPECT_EQ(rdp.scissor().lrx, 12);
  EXPECT_EQ(rdp.scissorMode(), 1);
  // A setter writes the top entry and leaves those below alone, which is what lets the pop further
  // down bring 0xABCD back.
  rdp.setFillColor(1);
  EXPECT_EQ(rdp.fillColorStack[0], 0xABCDu);
  takeChanges();
  for (const Case& c : cases) {
    // A pop raises its bit even when the restored value equals the popped one, as with the combine
    // words here, which were pushed and never altered.
    c.pop(rdp);
    EXPECT_EQ(rdp.*c.depth, 1);
    EXPECT_EQ(takeChanges(), 1u << c.bit);
  }
  EXPECT_EQ(rdp.fillColorStack[0], 0xABCDu);
}

TEST_F(RDPState, ImageChangesOpenFramebufferPairsAtTheNextDraw) {
  rdp.setColorImage(0, 2, 320, 0x100000);
  rdp.setDepthImage(0x200000);
  // Both images are new, yet this makes one pair that carries both addresses. A second call with
  // nothing changed must not open another, so the function can be called freely before a draw.
  rdp.updateFramebufferPair();
  Workload& w = state.workload();
  ASSERT_EQ(w.framebufferPairCount, 1u);
  EXPECT_EQ(w.framebufferPairs[0].colorAddress, 0x100000u);
  EXPECT_EQ(w.framebufferPairs[0].depthAddress, 0x200000u);
  EXPECT_TRUE(state.changeMask & (1u << FramebufferPairChange));
  rdp.updateFramebufferPair();
  EXPECT_EQ(w.framebufferPairCount, 1u);
  drawOne();

  // Which images change and the end reason that the closed pair must carry. When both change, the
  // colour reason is the one recorded.
  struct Case {
    bool color, depth;
    uint32_t reason;
  };
  uint32_t address = 0x300000;
  for (const Case c : {Case{true, false, EndColorImageChange}, Case{false, true, EndDepthImageChange},
                       Case{true, true, EndColorImageChange}}) {
    // before is also the index of the pair about to be opened, and before - 1 that of the pair
    // being closed, since the count grows by one.
    const uint32_t before = w.framebufferPairCount;
    // The address moves on by 0x40000 for each image set, so no setter sees the address it already
    // holds and the changed flag is raised.
    if (c.color) rdp.setColorImage(0, 2, 320, address += 0x40000);
    if (c.depth) rdp.setDepthImage(address += 0x40000);
    EXPECT_EQ(w.framebufferPairCount, before);  // nothing splits until the draw
    rdp.updateFramebufferPair();
    ASSERT_EQ(w.framebufferPairCount, before + 1);
    EXPECT_EQ(w.framebufferPairs[before - 1].endReason, c.reason);
    EXPECT_EQ(w.framebufferPairs[before].colorAddress, rdp.colorImage.address);
    EXPECT_EQ(w.framebufferPairs[before].depthAddress, rdp.depthImage);
    EXPECT_FALSE(rdp.colorImageChanged || rdp.depthImageChanged);
    drawOne();
  }
}

// Console bytes at RDRAM address a lie at host offset a XOR 3.
class TMEMLoads : public RDPState {
 protected:
  // Console memory is big-endian by byte but stored in host 32-bit words, so the byte at 0x1000
  // sits at offset 0x1003 and the one at 0x1003 at 0x1000.
  void writeByte(uint32_t address, uint8_t value) { memory[address ^ 3] = value; }
  uint8_t byteAt(uint32_t address) const { return memory[address ^ 3]; }
  // A distinct pattern over [address, address + size).
  void fill(uint32_t address, uint32_t size) {
    // Seven is odd, so 256 consecutive bytes take 256 different values, and the 13 shifts the
    // pattern from one 256-byte block to the next: byte 0 is 1 and byte 256 is 14. A load that is
    // off by some bytes or by a whole block therefore shows.
    for (uint32_t i = 0; i < size; ++i) writeByte(address + i, static_cast<uint8_t>(i * 7 + (i >> 8) * 13 + 1));
  }
  // Runs the newest recorded load into TMEM that has been zeroed first, so bytes the load does not
  // touch read as 0. The type selects the run function: 0 tile, 1 block, 2 palette. At least one
  // load must have been recorded, because back() is undefined on an empty vector.
  void replayLast() {
    const LoadOperation& op = state.workload().loadOperations.back();
    rdp.tmem.fill(0);
    if (op.type == 0) rdp.runLoadTile(op.tile, op.textureImage, false);
    if (op.type == 1) rdp.runLoadBlock(op.tile, op.textureImage, false);
    if (op.type == 2) rdp.runLoadTLUT(op.tile, op.textureImage, false);
  }
};

TEST_F(TMEMLoads, BlockLoadSwapsOddLinesAfterEachLineOfWords) {
  fill(0x1000, 4096);
  rdp.setTextureImage(0, 2, 1, 0x1000);
  rdp.setTile(7, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  // For a block the coordinates are whole texels and the last one is included: 0 to 2047 is 2048
  // texels of 16 bits, which is 4096 bytes, the whole of TMEM.
  rdp.loadBlock(7, 0, 0, 2047, 0x80);
  ASSERT_EQ(state.workload().loadOperations.size(), 1u);
  replayLast();
  // 512 words; dxt 0x80 reaches 2048 after every 16 words, toggling the swap of 4.
  for (uint32_t word = 0; word < 512; ++word) {
    // XOR 4 exchanges the two 32-bit halves of an 8-byte word. Word 16 is the first on an odd
    // line, so its byte 0 is expected at 128 ^ 4 = 132.
    const uint32_t swap = ((word / 16) & 1) ? 4 : 0;
    for (uint32_t j = 0; j < 8; ++j) {
      ASSERT_EQ(rdp.tmem[(word * 8 + j) ^ swap], byteAt(0x1000 + word * 8 + j)) << word << " " << j;
    }
  }
  // Dropped loads record nothing.
  rdp.loadBlock(7, 10, 0, 9, 0x80);
  // Texels 0 to 2048 are 2049, one more than the largest block accepted above. The call before it
  // is dropped for another reason: it ends at 9, ahead of its start at 10.
  rdp.loadBlock(7, 0, 0, 2048, 0x80);
  EXPECT_EQ(state.workload().loadOperations.size(), 1u);
}

TEST_F(TMEMLoads, TileLoadOfRGBA32SplitsBetweenTheHalves) {
  fill(0x2000, 16 * 4 * 4);
  rdp.setTextureImage(0, 3, 16, 0x2000);         // 16 texels of 4 bytes per row
  rdp.setTile(0, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0);  // line 4 words = 32 bytes per half row
  // Tile coordinates are in quarter texels and include the last one, so 15 * 4 and 3 * 4 mean 16
  // texels and 4 rows.
  rdp.loadTile(0, 0, 0, 15 * 4, 3 * 4);           // 16 x 4 texels
  replayLast();
  for (uint32_t row = 0; row < 4; ++row) {
    const uint32_t swap = (row & 1) ? 4 : 0;
    for (uint32_t pair = 0; pair < 8; ++pair) {
      const uint32_t src = 0x2000 + row * 64 + pair * 8;
      const uint32_t d = row * 32 + pair * 4;
      // Eight source bytes are two texels. Bytes 0 and 1 of each go to the lower half of TMEM and
      // bytes 2 and 3 to the same place 0x800 higher, with odd rows swapped in both halves. For
      // row 1, pair 0, d is 32, so source byte 0x2040 lands at 36 and 0x2042 at 0x824.
      const uint32_t low[4] = {0, 1, 4, 5}, high[4] = {2, 3, 6, 7};
      for (uint32_t j = 0; j < 4; ++j) {
        ASSERT_EQ(rdp.tmem[(d + j) ^ swap], byteAt(src + low[j])) << row << " " << pair;
        ASSERT_EQ(rdp.tmem[((d + j) ^ swap) | 0x800], byteAt(src + high[j])) << row << " " << pair;
      }
    }
  }
}

TEST_F(TMEMLoads, PaletteLoadRepeatsEachEntryFourTimes) {
  fill(0x3000, 32);
  rdp.setTextureImage(0, 2, 1, 0x3000);
  // TMEM addresses count 8-byte words, so 256 is byte 0x800, the start of the upper half.
  rdp.setTile(7, 0, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0);
  rdp.loadTLUT(7, 0, 0, 15 * 4, 0);
  replayLast();
  for (uint32_t i = 0; i < 0x1000; ++i) {
    if (i < 0x800 || i >= 0x880) {
      ASSERT_EQ(rdp.tmem[i], 0) << i;
      continue;
    }
    // Sixteen entries of 8 bytes fill 0x800 to 0x87F, and the low bit of i picks the byte within
    // the entry. At 0x80B the entry is 1 and the byte is the second, read from 0x3000 + 2 + 1 =
    // 0x3003.
    const uint32_t entry = (i - 0x800) / 8;
    ASSERT_EQ(rdp.tmem[i], byteAt(0x3000 + entry * 2 + (i & 1))) << i;
  }
}

TEST_F(TMEMLoads, HostileLoadsNeitherCrashNorHang) {
  // Sources at and past the end of console memory read as 0; lrt < ult copies nothing.
  const uint32_t end = static_cast<uint32_t>(memory.size());
  // A marker in the first of the last eight bytes of console memory, which the small load at the
  // end of the test has to find.
  memory[(end - 8) ^ 3] = 0xAB;
  // The fields are passed on by position: for a block load lrs is the last texel and lrt carries
  // dxt, while for the other two they are the lower right corner in quarter texels.
  struct Case {
    uint32_t type;
    uint32_t address;
    uint16_t ult, lrs, lrt;
  };
  for (const Case c : {Case{0, end - 8, 8, 4092, 0}, Case{2, end - 8, 8, 4092, 0}, Case{0, end - 8, 0, 4092, 4092},
                       Case{1, end - 8, 0, 2047, 0x800}, Case{2, 0xFFFFFF, 0, 4092, 4092},
                       Case{0, 0xFFFFFF, 0, 4092, 4092}}) {
    // The image is 4096 texels of 4 bytes wide, so one row is 16 KiB and a tall tile soon runs
    // past the 64 KiB of memory, whatever its starting address.
    rdp.setTextureImage(0, 3, 4096, c.address);
    rdp.setTile(0, 0, 3, 511, 0, 0, 0, 0, 0, 0, 0, 0);
    if (c.type == 0) rdp.loadTile(0, 0, c.ult, c.lrs, c.lrt);
    if (c.type == 1) rdp.loadBlock(0, 0, c.ult, c.lrs, c.lrt);
    if (c.type == 2) rdp.loadTLUT(0, 0, c.ult, c.lrs, c.lrt);
    // Nothing is compared inside the loop; getting through each replay is the check. The contents
    // are checked with the small load below.
    replayLast();
  }
  // Four 16-bit texels are exactly the last eight bytes of memory. One row fills one TMEM word, so
  // the marker must arrive at byte 0 and byte 8 must stay zero.
  rdp.setTextureImage(0, 2, 4, end - 8);
  rdp.setTile(0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0);
  rdp.loadTile(0, 0, 0, 12, 0);
  replayLast();
  EXPECT_EQ(rdp.tmem[0], 0xAB);
  EXPECT_EQ(rdp.tmem[8], 0);
}

TEST_F(TMEMLoads, WarningsOnlyInDeveloperModeNumberedPerWorkload) {
  UserConfiguration user;
  // The State reaches the configuration through a pointer, so switching developerMode on further
  // down takes effect without assigning external again.
  StateExternal shared;
  shared.userConfiguration = &user;
  state.external = shared;
  rdp.setTextureImage(0, 1, 16, 0x1000);
  rdp.setTile(0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0);
  // This load is silent because developer mode is off, but it still takes number 0. That is why
  // the first message below speaks of operation #1.
  rdp.loadTile(0, 0, 0, 60, 0);
  EXPECT_TRUE(state.workload().messages.empty());
  user.developerMode = true;
  rdp.loadTile(0, 0, 0, 60, 0);
  // A palette load expects a 16-bit image and a 4-bit tile. Here the image has size 1 and the tile
  // size 2, so it gives two messages under the same number, three in total with the tile load's.
  rdp.loadTLUT(0, 0, 0, 60, 0);  // both palette warnings
  const auto& messages = state.workload().messages;
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text,
            "Load Operation #1: RDP::loadTile called with texture image siz 1 and tile descriptor #0 with siz 2. "
            "Pixel size mismatch might not work correctly.");
  EXPECT_EQ(messages[0].values[0], 1u);
  EXPECT_EQ(messages[1].text,
            "Load Operation #2: RDP::loadTLUT called with incorrect texture image siz 1. Loading TLUTs that don't "
            "use 16-bit formats might not work correctly.");
  EXPECT_EQ(messages[2].text,
            "Load Operation #2: RDP::loadTLUT called with incorrect tile descriptor #0 with siz 2. Loading TLUTs "
            "that don't use 4-bit formats as their tile size might not work correctly.");
  for (const auto& m : messages) EXPECT_EQ(m.kind, 0u);
}

TEST_F(TMEMLoads, TextureHashCoversTheTileRegionAndItsDescription) {
  struct KnownHashes : TextureCache {
    bool hasHash(uint64_t hash) const override { return hash == known; }
    bool useTextureIndex(uint64_t, uint64_t, uint32_t&) override { return false; }
    RenderTexture* getTexture(uint32_t) override { return nullptr; }
    uint64_t known = 0;
  } cache;
  StateExternal shared;
  shared.textureCache = &cache;
  state.external = shared;
  fill(0x4000, 4096);
  rdp.setTextureImage(0, 2, 32, 0x4000);  // 64 bytes per row
  rdp.setTile(0, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
  // 16 x 4 texels from (4, 2): 3 rows of 64 bytes and 4 words, from 0x4000 + 2 * 64 + 8.
  std::vector<uint8_t> expected(memory.begin() + 0x4000 + 136, memory.begin() + 0x4000 + 136 + 3 * 64 + 32);
  // The description follows the pixels: the lookup's arguments 2 and 0 as one byte each, then
  // 0x1234 and 0x5678 with the low byte first. The same pixels read with another format or palette
  // setting must not share a hash.
  for (uint8_t b : {uint8_t{2}, uint8_t{0}, uint8_t{0x34}, uint8_t{0x12}, uint8_t{0x78}, uint8_t{0x56}}) {
    expected.push_back(b);
  }
  const uint64_t reference = XXH3_64bits(expected.data(), expected.size());
  uint64_t hash = 0;
  // The corner (19 * 4, 5 * 4) is texel 19 of row 5, both included. The cache does not know this
  // hash yet, so the call returns false, but the hash is written out all the same and the caller
  // can use it.
  EXPECT_FALSE(rdp.lookupTextureHash(0, 16, 8, 19 * 4, 5 * 4, 2, 0, 0x1234, 0x5678, &hash));
  EXPECT_EQ(hash, reference);
  cache.known = reference;
  EXPECT_TRUE(rdp.lookupTextureHash(0, 16, 8, 19 * 4, 5 * 4, 2, 0, 0x1234, 0x5678, &hash));
  EXPECT_FALSE(rdp.lookupTextureHash(0, 20, 8, 16, 5 * 4, 2, 0, 0x1234, 0x5678, &hash));  // uls > lrs
  // A region past the end of console memory hashes without reading outside it.
  rdp.setTextureImage(0, 2, 4096, static_cast<uint32_t>(memory.size()) - 64);
  EXPECT_FALSE(rdp.lookupTextureHash(0, 0, 0, 4092, 16, 2, 0, 0, 0, &hash));
}

TEST_F(TMEMLoads, ALoadOfTheDrawnColourImageEndsThePair) {
  rdp.setColorImage(0, 2, 320, 0x10000);
  rdp.setDepthImage(0x40000);
  drawOne();
  // drawOne() writes no geometry, so the drawn area is set by hand: rows 0 to 19 of the image, in
  // quarter pixels. The load below reads rows 10 to 13 and falls inside it.
  state.workload().currentFramebufferPair().colorDrawn = FixedRect(0, 0, 320 * 4, 20 * 4);
  rdp.setTextureImage(0, 2, 320, 0x10000 + 640 * 10);  // row 10 of the colour image
  rdp.setTile(0, 0, 2, 80, 0, 0, 0, 0, 0, 0, 0, 0);
  rdp.loadTile(0, 0, 0, 63 * 4, 3 * 4);
  // The load marks the colour image as changed although its address is the same. The next draw
  // therefore opens a second pair with the same two images, and the texture can see what the first
  // pair drew.
  EXPECT_TRUE(rdp.colorImageChanged);
  EXPECT_EQ(state.workload().framebufferPairs[0].endReason, static_cast<uint32_t>(EndColorLoadOverlap));
  drawOne();
  ASSERT_EQ(state.workload().framebufferPairCount, 2u);
  EXPECT_EQ(state.workload().framebufferPairs[1].colorAddress, 0x10000u);
  EXPECT_EQ(state.workload().framebufferPairs[1].depthAddress, 0x40000u);
}

// Records what the loads ask of the framebuffer manager; knows one framebuffer.
class FakeFramebufferManager : public FramebufferRecords {
 public:
  // addTMEMRange() hands out pointers to elements of ranges. They stay valid while the vector does
  // not reallocate, so a test must not add more than 64 ranges.
  FakeFramebufferManager() { ranges.reserve(64); }
  // Logs the query before answering it, so a lookup that finds nothing can be checked too.
  Framebuffer* findMostRecent(uint32_t start, uint32_t end) override {
    lookups.push_back({start, end});
    return known && framebuffer.overlaps(start, end) ? &framebuffer : nullptr;
  }
  void discardTMEMRange(uint32_t address, uint32_t length, uint32_t mask) override {
    discards.push_back({address, length, mask});
  }
  void addTMEMRange(uint32_t fbAddress, uint32_t tmemAddress, uint32_t length, uint32_t mask, bool bothHalves,
                    bool drawnThisFrame, std::vector<TMEMRange*>* newEntries) override {
    added.push_back({fbAddress, tmemAddress, length, mask, bothHalves, drawnThisFrame, newEntries != nullptr});
    if (newEntries != nullptr) newEntries->clear();
    // A load into both halves makes two ranges 256 words apart, which is 0x800 bytes. The caller's
    // list is emptied first and then holds pointers to just the new ranges; a null list means that
    // the caller has no use for them, and listed records which case it was.
    for (uint32_t half = 0; half < (bothHalves ? 2u : 1u); ++half) {
      TMEMRange range;
      range.tmemStart = (tmemAddress & mask) + 256 * half;
      range.tmemEnd = range.tmemStart + length;
      range.framebufferAddress = fbAddress;
      range.drawnThisFrame = drawnThisFrame;
      ranges.push_back(range);
      if (newEntries != nullptr) newEntries->push_back(&ranges.back());
    }
  }
  bool computeTileRegion(const Framebuffer&, uint32_t start, uint32_t end, uint32_t lineWidth, uint32_t rows,
                         TileRegion& out) override {
    regionQueries.push_back({start, end, lineWidth, rows});
    // On failure out is left untouched, so a caller may read it only after a true result.
    if (!regionFound) return false;
    out = region;
    return true;
  }
  uint64_t findTileCopyId(uint32_t width, uint32_t height) override {
    copySizes.push_back({width, height});
    return 42;
  }

  struct Added {
    uint32_t framebufferAddress, tmemAddress, length, mask;
    bool bothHalves, drawnThisFrame, listed;
  };
  bool known = true;
  bool regionFound = true;
  Framebuffer framebuffer;
  // The region spans texels 0 to 64 and rows 10 to 14, which is where the copy size of 64 x 4
  // checked below comes from.
  TileRegion region{0x10000, 2, 0, 0, 10, 64, 14, 320, 1};
  std::vector<std::array<uint32_t, 2>> lookups;
  std::vector<std::array<uint32_t, 3>> discards;
  std::vector<Added> added;
  std::vector<std::array<uint32_t, 4>> regionQueries;
  std::vector<std::array<uint32_t, 2>> copySizes;
  std::vector<TMEMRange> ranges;
};

// A 320 x 240 16-bit image at 0x10000 that an earlier pair drew on the GPU.
class FramebufferLoads : public TMEMLoads {
 protected:
  FramebufferLoads() {
    manager.framebuffer.addressStart = 0x10000;
    manager.framebuffer.addressEnd = 0x10000 + 640 * 240;
    manager.framebuffer.siz = 2;
    manager.framebuffer.width = 320;
    manager.framebuffer.height = 240;
    state.setFramebufferManager(&manager);
    state.external.emulatorConfiguration = &emulator;
    // With this off, a load does no more with the manager than discard its TMEM range, so the
    // region and copy tests need it on.
    emulator.copyWithGPU = 1;
  }
  // manager belongs to this class and is destroyed before state, which belongs to the base. Taking
  // the pointer out first keeps the State from reaching a dead object during its own teardown.
  ~FramebufferLoads() override { state.setFramebufferManager(nullptr); }

  FakeFramebufferManager manager;
  EmulatorConfiguration emulator;
};

TEST_F(FramebufferLoads, TileLoadsOfAFramebufferQueueATileCopy) {
  // Rows 10 to 13, texels 0 to 63 of the image: 16 words per row, 80 words (320 texels) a line.
  rdp.setTextureImage(0, 2, 320, 0x10000);
  rdp.setTile(0, 0, 2, 80, 16, 0, 0, 0, 0, 0, 0, 0);
  rdp.loadTile(0, 0, 10 * 4, 63 * 4, 13 * 4);
  // The span in memory is three full strides plus what the last row uses: 1920 + 128 = 2048 bytes,
  // or 256 TMEM words. The bytes to the right of the tile count for the first three rows but not
  // for the last.
  const uint32_t start = 0x10000 + 640 * 10, end = start + 3 * 640 + 16 * 8;
  ASSERT_EQ(manager.discards.size(), 1u);
  // TMEM start, length and mask, all in words: 16, 256 and 511. The same length goes to
  // addTMEMRange.
  EXPECT_EQ(manager.discards[0], (std::array<uint32_t, 3>{16, (3 * 640 + 16 * 8) / 8, 511}));
  EXPECT_EQ(manager.lookups.back(), (std::array<uint32_t, 2>{start, end}));
  ASSERT_EQ(manager.regionQueries.size(), 1u);
  EXPECT_EQ(manager.regionQueries[0], (std::array<uint32_t, 4>{start, end, 320, 4}));
  ASSERT_EQ(manager.added.size(), 1u);
  const FakeFramebufferManager::Added& added = manager.added[0];
  // The range is filed under the framebuffer's own start address, not under the address of row 10
  // where the load begins.
  EXPECT_EQ(added.framebufferAddress, 0x10000u);
  EXPECT_EQ(added.tmemAddress, 16u);
  EXPECT_EQ(added.length, (3 * 640u + 16 * 8) / 8);
  EXPECT_FALSE(added.bothHalves);
  EXPECT_TRUE(added.drawnThisFrame);
  EXPECT_TRUE(added.listed);
  // The new range carries the region and the copy's id; the copy is queued on the State.
  ASSERT_EQ(manager.copySizes.size(), 1u);
  EXPECT_EQ(manager.copySizes[0], (std::array<uint32_t, 2>{64, 4}));
  ASSERT_EQ(manager.ranges.size(), 1u);
  EXPECT_EQ(manager.ranges[0].tileCopyId, 42u);
  EXPECT_EQ(manager.ranges[0].region.bottom, 14u);
  ASSERT_EQ(state.pendingOperations.size(), 1u);
  const FramebufferOperation& op = state.pendingOperations[0];
  EXPECT_EQ(op.type, static_cast<uint32_t>(FramebufferOperation::CreateTileCopy));
  EXPECT_EQ(op.tileCopy.id, 42u);
  EXPECT_EQ(op.tileCopy.address, 0x10000u);
  EXPECT_EQ(op.tileCopy.region.right, 64u);
}

TEST_F(FramebufferLoads, WhatEachLoadAsksOfTheManager) {
  // One load and what the manager must be asked for it: the discarded range as start, length and
  // mask, the number of ranges added and their flags, and the copies queued on the State.
  struct Case {
    const char* name;
    bool copyWithGPU;
    bool regionFound;
    uint32_t type;  // 0 tile, 1 block, 2 palette
    uint8_t siz, fmt;
    uint32_t address;
    std::array<uint32_t, 3> discard;
    size_t added;  // addTMEMRange calls
    bool bothHalves, listed;
    size_t operations;
  };
  const Case cases[] = {
      {"copy with GPU off: only the TMEM range is forgotten", false, true, 0, 2, 0, 0x10000, {0, 4, 511}, 0, false,
       false, 0},
      {"an image the manager does not know", true, true, 0, 2, 0, 0x8000, {0, 4, 511}, 0, false, false, 0},
      {"no region: the range is recorded without a copy", true, false, 0, 2, 0, 0x10000, {0, 4, 511}, 1, false,
       false, 0},
      {"block of RGBA32: half the words in each half of TMEM", true, true, 1, 3, 0, 0x10000, {0, 2, 255}, 1, true,
       true, 1},
      {"palette: never a region", true, true, 2, 0, 0, 0x10000, {256, 2, 511}, 1, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning a fresh manager empties the logs of the previous case while the object keeps its
    // address, so the State's pointer to it stays good. The framebuffer has to be described again
    // after that.
    manager = FakeFramebufferManager{};
    manager.framebuffer.addressStart = 0x10000;
    manager.framebuffer.addressEnd = 0x10000 + 640 * 240;
    manager.framebuffer.siz = 2;
    manager.framebuffer.width = 320;
    manager.framebuffer.height = 240;
    manager.regionFound = c.regionFound;
    emulator.copyWithGPU = c.copyWithGPU;
    state.pendingOperations.clear();
    // The image of a palette load is set to 16 bits whatever the case says, because siz then
    // describes the 4-bit tile.
    rdp.setTextureImage(c.fmt, c.type == 2 ? 2 : c.siz, 320, c.address);
    if (c.type == 0) {
      rdp.setTile(0, c.fmt, c.siz, 80, 0, 0, 0, 0, 0, 0, 0, 0);
      rdp.loadTile(0, 0, 0, 15 * 4, 0);  // 16 texels: 4 words
    } else if (c.type == 1) {
      rdp.setTile(0, c.fmt, c.siz, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      // Eight texels of 4 bytes are 32 bytes, or 4 words. They are split over the two halves, so
      // the discard expects a length of 2 and a mask of 255, the 256 words of one half.
      rdp.loadBlock(0, 0, 0, 7, 0);  // 8 texels of 32 bits: 4 words
    } else {
      rdp.setTile(0, c.fmt, c.siz, 0, 256, 0, 0, 0, 0, 0, 0, 0);
      rdp.loadTLUT(0, 0, 0, 7 * 4, 0);  // 8 entries: 2 words
    }
    ASSERT_EQ(manager.discards.size(), 1u);
    EXPECT_EQ(manager.discards[0], c.discard);
    ASSERT_EQ(manager.added.size(), c.added);
    if (c.added != 0) {
      EXPECT_EQ(manager.added[0].bothHalves, c.bothHalves);
      EXPECT_EQ(manager.added[0].listed, c.listed);
    }
    // A region is looked for only when the load is not a palette, copying is on and the address
    // belongs to the known framebuffer.
    EXPECT_EQ(manager.regionQueries.empty(), c.type == 2 || !c.copyWithGPU || c.address != 0x10000);
    EXPECT_EQ(state.pendingOperations.size(), c.operations);
    if (c.operations != 0) {
      // The case that queues a copy writes to both halves. It has two ranges but a single
      // operation, so both must carry the id of the same copy.
      EXPECT_EQ(manager.ranges.size(), 2u);
      for (const TMEMRange& range : manager.ranges) EXPECT_EQ(range.tileCopyId, 42u);
    }
  }
}

TEST_F(FramebufferLoads, LookupFramebufferTexture) {
  rdp.setTextureImage(0, 2, 320, 0x10000 + 640 * 10);
  rdp.setTile(3, 0, 2, 80, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_TRUE(rdp.lookupFramebufferTexture(3, 0, 0, 63 * 4, 3 * 4));
  ASSERT_EQ(manager.regionQueries.size(), 1u);
  const uint32_t start = 0x10000 + 640 * 10;
  // Three strides of 640 and the 16 words of the last row, the same span that a load of this tile
  // covers, with a line width of 320 texels and 4 rows.
  EXPECT_EQ(manager.regionQueries[0], (std::array<uint32_t, 4>{start, start + 3 * 640 + 15 * 8 + 8, 320, 4}));
  EXPECT_TRUE(state.pendingOperations.empty());  // a lookup queues nothing
  EXPECT_FALSE(rdp.lookupFramebufferTexture(3, 8, 0, 4, 3 * 4));  // lrs < uls
  EXPECT_FALSE(rdp.lookupFramebufferTexture(3, 0, 3 * 4, 63 * 4, 0));  // lrt < ult
  manager.regionFound = false;
  EXPECT_FALSE(rdp.lookupFramebufferTexture(3, 0, 0, 63 * 4, 3 * 4));
  manager.regionFound = true;
  emulator.copyWithGPU = 0;
  EXPECT_FALSE(rdp.lookupFramebufferTexture(3, 0, 0, 63 * 4, 3 * 4));
  // Of the five lookups, just the first and the one with regionFound off got as far as the
  // manager. Reversed corners and disabled copying are turned away before it is asked.
  EXPECT_EQ(manager.regionQueries.size(), 2u);
}

class Rectangles : public RDPState {
 protected:
  Rectangles() {
    rdp.setColorImage(0, 2, 320, 0x10000);
    rdp.setScissor(0, 0, 0, 1280, 960);
  }
  // The pending call joins its projection when it is closed, so closeDrawCall() has to come first.
  // The next rectangle then starts a draw call of its own.
  const DrawCall& lastCall() {
    state.closeDrawCall();
    const FramebufferPair& pair = state.workload().currentFramebufferPair();
    const Projection& projection = pair.projections[pair.projectionCount - 1];
    return projection.drawCalls[projection.drawCallCount - 1];
  }
  // The cycle type sits in bits 20 and 21 of the high other mode word: 3 is fill and 2 is copy.
  static constexpr uint32_t kFill = 3u << 20, kCopy = 2u << 20;
};

TEST_F(Rectangles, BoundsStepsAndEmptyRectangles) {
  struct Case {
    uint32_t cycle;
    bool texture;
    FixedRect input;
    int16_t dsdx;
    FixedRect recorded;
    int16_t recordedDsdx;
  };
  // In fill and copy mode the far edges take in the whole last pixel, 1276 becoming 1279, and in
  // copy mode the near edges are shown dropping to the pixel start, 5 and 6 both becoming 4. Copy
  // mode also divides the s step by 4, from 4096 to 1024. With cycle type 0 the rectangle and step
  // pass unchanged.
  const Case cases[] = {
      {kFill, false, {0, 0, 1276, 956}, 0, {0, 0, 1279, 959}, 0},
      {0, false, {2, 2, 1276, 956}, 0, {2, 2, 1276, 956}, 0},
      {kCopy, true, {5, 6, 636, 476}, 4096, {4, 4, 639, 479}, 1024},
      {0, true, {8, 8, 72, 72}, 1024, {8, 8, 72, 72}, 1024},
  };
  for (const Case& c : cases) {
    rdp.setOtherMode(c.cycle, 0);
    if (c.texture) {
      rdp.drawTexRect(c.input.ulx, c.input.uly, c.input.lrx, c.input.lry, 3, 0, 0, c.dsdx, 1024, false);
    } else {
      rdp.fillRect(c.input.ulx, c.input.uly, c.input.lrx, c.input.lry);
    }
    const DrawCall& call = lastCall();
    EXPECT_EQ(call.rect.ulx, c.recorded.ulx);
    EXPECT_EQ(call.rect.uly, c.recorded.uly);
    EXPECT_EQ(call.rect.lrx, c.recorded.lrx);
    EXPECT_EQ(call.rect.lry, c.recorded.lry);
    EXPECT_EQ(call.texrectDsdx, c.recordedDsdx);
    EXPECT_EQ(call.triangleCount, 2u);
  }
  const FramebufferPair& pair = state.workload().currentFramebufferPair();
  EXPECT_EQ(pair.projectionCount, 1u);  // all in one rectangle projection
  EXPECT_EQ(pair.projections[0].type, static_cast<uint32_t>(ProjectionRectangle));
  EXPECT_EQ(pair.projections[0].drawCallCount, 4u);
  EXPECT_EQ(state.workload().rdpPositions.size(), 4u * 6 * 4);

  // Empty after alignment: no draw call, no vertices.
  ExtendedAlignment squeeze;
  // Moves the right edge in by 64 quarter pixels, so a rectangle from 0 to 64 ends where it
  // starts.
  squeeze.rightOffset = -64;
  rdp.setRectAlignment(squeeze);
  rdp.setOtherMode(0, 0);
  rdp.fillRect(0, 0, 64, 64);
  rdp.drawTexRect(0, 0, 64, 64, 0, 0, 0, 1024, 1024, false);
  state.closeDrawCall();
  EXPECT_EQ(pair.projections[0].drawCallCount, 4u);
  EXPECT_EQ(state.workload().rdpPositions.size(), 4u * 6 * 4);
}

TEST_F(Rectangles, TextureCoordinatesPerVertex) {
  // Start and end coordinates in texels. Without flip, s runs across 16 pixels, 2 + 16 = 18, and t
  // down 8 at half a step, 1 + 4 = 5. With flip, s follows the height, 2 + 8 = 10, and t the
  // width, 1 + 8 = 9. With uly 1 both t values come out 0.5 higher.
  struct Case {
    bool flip;
    uint32_t uly;
    float s0, t0, s1, t1;
  };
  // 16 x 8 pixels from (s, t) = (2, 1) with steps 1.0 and 0.5.
  for (const Case c : {Case{false, 0, 2, 1, 18, 5}, Case{true, 0, 2, 1, 10, 9}, Case{false, 1, 2, 1.5f, 18, 5.5f}}) {
    // Texture coordinates pile up in the workload, so the offset is taken before the draw. The
    // pointer is taken after it, because adding vertices may move the storage.
    const size_t first = state.workload().rdpTexcoords.size();
    rdp.drawTexRect(0, c.uly, 64, c.uly + 32, 0, 2 * 32, 1 * 32, 1024, 512, c.flip);
    const float* st = state.workload().rdpTexcoords.data() + first;
    const float flat[12] = {c.s0, c.t0, c.s1, c.t0, c.s0, c.t1, c.s1, c.t1, c.s1, c.t0, c.s0, c.t1};
    const float flipped[12] = {c.s0, c.t0, c.s0, c.t1, c.s1, c.t0, c.s1, c.t1, c.s0, c.t1, c.s1, c.t0};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(st[i], (c.flip ? flipped : flat)[i]) << c.flip << " " << i;
  }
}

class RDPHandlers : public RDPState {
 protected:
  // An ASSERT in a helper leaves just the helper, so a missing handler is reported and the test
  // goes on. The handler gets a local pointer by reference, so any move it makes along the list is
  // dropped here.
  void run(GBI& table, uint32_t entry, uint32_t word0, uint32_t word1) {
    ASSERT_NE(table.handlers[entry], nullptr) << std::hex << entry;
    commandWords[0] = word0;
    commandWords[1] = word1;
    const uint32_t* command = commandWords;
    table.handlers[entry](state, command);
  }
  uint32_t commandWords[2] = {};
};

TEST_F(RDPHandlers, BothLayoutsDecodeTheSameCommands) {
  for (bool microcode : {true, false}) {
    GBI table;
    setupRDPHandlers(table, microcode);
    // The microcode layout finds a command at its full opcode byte, the raw layout at the low six
    // bits: set colour image is entry 0xFF in one and 0x3F in the other. A command must be absent
    // from the other layout's range, as checked with 0x29 and 0xE9.
    const uint32_t base = microcode ? 0xC0 : 0x00;
    EXPECT_NE(table.handlers[0x00], nullptr);
    EXPECT_EQ(table.handlers[base + 0x31], nullptr);  // 0xF1 has no handler
    EXPECT_EQ(table.handlers[microcode ? 0x29 : 0xE9], nullptr);

    // Image commands hold the width minus one, so 319 is read as 320 and the 63 below as 64.
    run(table, base + 0x3F, (0xFFu << 24) | (0 << 21) | (2 << 19) | 319, 0x80100000);
    EXPECT_EQ(rdp.colorImage.address, 0x100000u);
    EXPECT_EQ(rdp.colorImage.size, 2);
    EXPECT_EQ(rdp.colorImage.width, 320);
    run(table, base + 0x3D, (0xFDu << 24) | (2u << 21) | (1 << 19) | 63, 0x00123456);
    EXPECT_EQ(rdp.textureImage.format, 2);
    EXPECT_EQ(rdp.textureImage.size, 1);
    EXPECT_EQ(rdp.textureImage.width, 64);
    EXPECT_EQ(rdp.textureImage.address, 0x123456u);
    run(table, base + 0x3E, 0xFE000000, 0x00200000);
    EXPECT_EQ(rdp.depthImage, 0x200000u);

    // Set tile: every field at a distinct value.
    run(table, base + 0x35, (0xF5u << 24) | (3u << 21) | (1u << 19) | (0x1A5u << 9) | 0x0C3,
        (5u << 24) | (0x9u << 20) | (2u << 18) | (0xAu << 14) | (0x7u << 10) | (1u << 8) | (0xBu << 4) | 0x6);
    const TileDescriptor& t = rdp.tiles[5];
    EXPECT_EQ(t.fmt, 3);
    EXPECT_EQ(t.siz, 1);
    EXPECT_EQ(t.line, 0x1A5);
    EXPECT_EQ(t.tmem, 0x0C3);
    EXPECT_EQ(t.palette, 9);
    EXPECT_EQ(t.cmt, 2);
    EXPECT_EQ(t.maskt, 10);
    EXPECT_EQ(t.shiftt, 7);
    EXPECT_EQ(t.cms, 1);
    EXPECT_EQ(t.masks, 11);
    EXPECT_EQ(t.shifts, 6);
    run(table, base + 0x32, (0xF2u << 24) | (0x004u << 12) | 0x008, (5u << 24) | (0x0FCu << 12) | 0x07C);
    EXPECT_EQ(t.uls, 4);
    EXPECT_EQ(t.ult, 8);
    EXPECT_EQ(t.lrs, 0xFC);
    EXPECT_EQ(t.lrt, 0x7C);

    const uint32_t combine0 = ((base + 0x3C) << 24) | 0x121824;
    run(table, base + 0x3C, combine0, 0xFF33FFFF);
    EXPECT_EQ(rdp.combineStack[0].first, combine0);  // the opcode byte is kept
    // Unlike the combine word above, the high other mode word is stored without its opcode byte.
    run(table, base + 0x2F, ((base + 0x2F) << 24) | 0x102030, 0x00504240);
    EXPECT_EQ(rdp.otherModeHigh, 0x102030u);
    EXPECT_EQ(rdp.otherModeLow, 0x00504240u);
    run(table, base + 0x3A, ((base + 0x3A) << 24) | (0x04 << 8) | 0x80, 0xFF000000);
    EXPECT_FLOAT_EQ(rdp.primLodStack[0][0], 0.5f);
    EXPECT_FLOAT_EQ(rdp.primLodStack[0][1], 0.125f);
    EXPECT_FLOAT_EQ(rdp.primColorStack[0][0], 1.0f);
    run(table, base + 0x37, 0, 0x00010001);
    EXPECT_EQ(rdp.fillColorStack[0], 0x00010001u);
    run(table, base + 0x3B, 0, 0x000000FF);
    EXPECT_FLOAT_EQ(rdp.envColorStack[0][3], 1.0f);
    run(table, base + 0x38, 0, 0x00FF0000);
    EXPECT_FLOAT_EQ(rdp.fogColorStack[0][1], 1.0f);
    run(table, base + 0x39, 0, 0x0000FF00);
    EXPECT_FLOAT_EQ(rdp.blendColorStack[0][2], 1.0f);
    run(table, base + 0x2E, 0, 0x7FFF0000);
    EXPECT_FLOAT_EQ(rdp.primDepthStack[0][0], 1.0f);
    run(table, base + 0x2D, (0x010u << 12) | 0x020, (2u << 24) | (0x500u << 12) | 0x3C0);
    EXPECT_EQ(rdp.scissor().ulx, 0x10);
    EXPECT_EQ(rdp.scissor().uly, 0x20);
    EXPECT_EQ(rdp.scissor().lrx, 0x500);
    EXPECT_EQ(rdp.scissor().lry, 0x3C0);
    EXPECT_EQ(rdp.scissorMode(), 2);

    // Convert: K0..K5 at 0x101..0x106, K2 split over both words.
    const uint32_t k[6] = {0x101, 0x102, 0x103, 0x104, 0x105, 0x106};
    // K0 to K5 are nine bits each. K2 = 0x103 does not fit in the first word, which gets its upper
    // four bits, 8; the lower five, 3, lead the second word.
    run(table, base + 0x2C, (k[0] << 13) | (k[1] << 4) | (k[2] >> 5),
        ((k[2] & 0x1f) << 27) | (k[3] << 18) | (k[4] << 9) | k[5]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rdp.convert[i], static_cast<int32_t>(k[i])) << i;
    run(table, base + 0x2B, 0, (0x123u << 16) | (0xFFu << 8) | 0x33);
    EXPECT_FLOAT_EQ(rdp.keyCenter[0], 1.0f);
    EXPECT_FLOAT_EQ(rdp.keyScale[0], 0.2f);
    // Green comes before blue, and for each the centre before the scale, divided by 255: 0x33,
    // 0x66, 0x99 and 0xCC give 0.2, 0.4, 0.6 and 0.8.
    run(table, base + 0x2A, 0x00456000, (0x33u << 24) | (0x66u << 16) | (0x99u << 8) | 0xCC);
    EXPECT_FLOAT_EQ(rdp.keyCenter[1], 0.2f);
    EXPECT_FLOAT_EQ(rdp.keyScale[1], 0.4f);
    EXPECT_FLOAT_EQ(rdp.keyCenter[2], 0.6f);
    EXPECT_FLOAT_EQ(rdp.keyScale[2], 0.8f);
  }
}

TEST_F(RDPHandlers, CommandLengthsInWords) {
  // Triangles: 4 edge words, 8 more shaded (bit 2), 8 more textured (bit 1), 2 more z-buffered (bit 0).
  const uint8_t triangles[8] = {4, 6, 12, 14, 12, 14, 20, 22};
  for (uint32_t opcode = 0; opcode < 64; ++opcode) {
    uint32_t expected = 1;
    if (opcode >= 0x08 && opcode <= 0x0F) expected = triangles[opcode - 0x08];
    // The two texture rectangles take 128 bits in a raw list. Lengths count 64-bit words, so
    // readers of 32-bit words have to double them.
    if (opcode == 0x24 || opcode == 0x25) expected = 2;
    EXPECT_EQ(rdp.commandLengths[opcode], expected) << opcode;
  }
}

TEST_F(RDPHandlers, TextureRectangleTakesItsCoefficientsInEitherLayout) {
  rdp.setColorImage(0, 2, 320, 0x10000);
  // Display list in console memory: the rectangle and two half commands of any opcode.
  const uint32_t list = 0x8000;
  // Word by word: the lower right corner (64, 32), the tile with the upper left corner, an ignored
  // word, s and t in 1/32 texel, another ignored word, and the two steps.
  const uint32_t words[6] = {0xE4000000 | (64u << 12) | 32u, (2u << 24) | (0u << 12) | 0u,
                             0x12345678, (32u << 16) | 64u, 0x9ABCDEF0, (2048u << 16) | 1024u};
  for (int i = 0; i < 6; ++i) std::memcpy(&memory[list + 4 * i], &words[i], 4);
  GBI microcode;
  setupRDPHandlers(microcode, true);
  const uint32_t* command = reinterpret_cast<const uint32_t*>(&memory[list]);
  microcode.handlers[0xE4](state, command);
  EXPECT_EQ(command, reinterpret_cast<const uint32_t*>(&memory[list + 16]));  // onto the third
  state.closeDrawCall();
  const FramebufferPair& pair = state.workload().currentFramebufferPair();
  ASSERT_EQ(pair.projections[0].drawCallCount, 1u);
  const DrawCall& call = pair.projections[0].drawCalls[0];
  EXPECT_EQ(call.rect.lrx, 64);
  EXPECT_EQ(call.rect.lry, 32);
  EXPECT_EQ(call.texrectDsdx, 2048);
  EXPECT_EQ(call.texrectDtdy, 1024);
  EXPECT_EQ(state.workload().rdpTexcoords[0], 1.0f);  // s = 32 / 32
  EXPECT_EQ(state.workload().rdpTexcoords[1], 2.0f);

  // Raw list: one 128-bit command, the pointer stays.
  GBI raw;
  setupRDPHandlers(raw, false);
  const uint32_t rawWords[4] = {0x24000000 | (64u << 12) | 32u, 0, (32u << 16) | 64u, (2048u << 16) | 1024u};
  const uint32_t* rawCommand = rawWords;
  raw.handlers[0x24](state, rawCommand);
  // The raw rectangle leaves the pointer where it was, while the raw triangles in the next test
  // move it past the whole command. A walker of raw lists has to allow for both.
  EXPECT_EQ(rawCommand, rawWords);
  state.closeDrawCall();
  EXPECT_EQ(pair.projections[0].drawCallCount, 2u);
  EXPECT_EQ(pair.projections[0].drawCalls[1].texrectDsdx, 2048);
}

TEST_F(RDPHandlers, RawTriangleBecomesThreeVertices) {
  GBI raw;
  setupRDPHandlers(raw, false);
  rdp.setColorImage(0, 2, 320, 0x10000);
  rdp.setScissor(0, 0, 0, 1280, 960);
  // Shaded triangle, level 1, tile 2: YH 10, YM 20, YL 30; XH 100 with slope 0.5, XL 150. Red 64
  // with d/de 1 and d/dx 2; with the depth block (0x0D) z 0.25 with d/de and d/dx 0.
  for (const uint32_t opcode : {0x0Cu, 0x0Du}) {
    SCOPED_TRACE(opcode);
    std::vector<uint32_t> w(28, 0);  // up to 14 64-bit words
    // The first edge word: level and tile in the upper half, YL below. YM and YH follow in the
    // next word. The y values are in quarter pixels and x and slopes in 16.16 fixed point.
    w[0] = (opcode << 24) | (1u << 19) | (2u << 16) | (30 * 4);
    w[1] = (uint32_t{20 * 4} << 16) | (10 * 4);
    w[2] = 150u << 16;
    w[4] = 100u << 16;
    w[5] = 0x8000;  // 0.5
    // The four edge words take eight array elements, so shading starts at element 8. It is eight
    // words long itself, which puts the depth block of opcode 0x0D at element 24.
    w[8 + 0] = 64u << 16;  // R int | G int
    w[8 + 2] = 2u << 16;   // DrDx int
    w[8 + 8] = 1u << 16;   // DrDe int
    if (opcode & 1) w[8 + 16] = 0x20000000;  // Z = 2^29 -> 0.25
    const float z = (opcode & 1) ? 0.25f : 0.0f;
    const size_t first = state.workload().rdpPositions.size();
    const uint32_t* command = w.data();
    raw.handlers[opcode](state, command);
    EXPECT_EQ(command, w.data() + 2 * rdp.commandLengths[opcode]);  // moved past the command
    const auto& positions = state.workload().rdpPositions;
    const auto& colors = state.workload().rdpColors;
    ASSERT_EQ(positions.size() - first, 12u);
    // The vertices come in the order YH, YL, YM. The second lies on the long edge 20 lines down, x
    // = 100 + 0.5 * 20 = 110, with red 64 + 20 = 84; the third is XL at YM.
    const float expected[3][4] = {{100, 10, z, 1}, {110, 30, z, 1}, {150, 20, z, 1}};
    // Vertex 2: dy 10, dx = 150 - (100 + 0.5 * 10) = 45: red = 64 + 10 + 90.
    const float red[3] = {64.0f / 255, 84.0f / 255, 164.0f / 255};
    for (int v = 0; v < 3; ++v) {
      for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(positions[first + v * 4 + k], expected[v][k]) << v << " " << k;
      // Positions and colours both take four floats per vertex and grow together here, so one
      // offset serves both arrays.
      EXPECT_FLOAT_EQ(colors[first + v * 4], red[v]) << v;
      EXPECT_FLOAT_EQ(colors[first + v * 4 + 1], 0.0f);
    }
  }
  state.closeDrawCall();
  const FramebufferPair& pair = state.workload().currentFramebufferPair();
  EXPECT_EQ(pair.projections[pair.projectionCount - 1].type, static_cast<uint32_t>(ProjectionTriangle));
  const DrawCall& call = pair.projections[pair.projectionCount - 1].drawCalls[0];
  // The level field holds one less than the number of levels, so 1 in the command gives 2. The
  // drawn area is in quarter pixels: left 100 * 4 = 400 and bottom 30 * 4 = 120.
  EXPECT_EQ(call.textureTile, 2);
  EXPECT_EQ(call.textureLevels, 2);
  EXPECT_EQ(call.triangleCount, 2u);  // both triangles in one draw call
  EXPECT_EQ(pair.colorDrawn.ulx, 400);
  EXPECT_EQ(pair.colorDrawn.lry, 120);
}

TEST_F(RDPHandlers, SeededRandomRawCommandsNeitherCrashNorHang) {
  GBI raw;
  setupRDPHandlers(raw, false);
  static int flushes = 0;
  // The hook outlives the test, so the previous one is kept and put back at the end. A lambda
  // without captures is needed for it, hence the static counter.
  FullSyncFlush previous = setFullSyncFlush([](State& s) {
    ++flushes;
    defaultFullSyncFlush(s);
  });
  // A shift and XOR generator from a fixed seed gives the same commands on each run, so a failure
  // can be repeated.
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<uint32_t>(seed);
  };
  for (int i = 0; i < 20000; ++i) {
    // The longest command is 22 words of 64 bits, so 44 elements are enough for whatever opcode
    // comes up and no handler reads past the array.
    uint32_t words[44];
    for (uint32_t& word : words) word = next();
    const uint32_t opcode = (words[0] >> 24) & 0x3f;
    if (raw.handlers[opcode] == nullptr) continue;
    const uint32_t* command = words;
    raw.handlers[opcode](state, command);
  }
  state.closeDrawCall();
  setFullSyncFlush(previous);
  EXPECT_GT(state.workload().loadOperations.size(), 0u);
}

TEST_F(RDPHandlers, FullSyncFlushesOnceAndRaisesTheDPInterrupt) {
  static int flushes = 0;
  // The static counter keeps its value when the test is repeated in one process, so it is set back
  // here.
  flushes = 0;
  GBI table;
  setupRDPHandlers(table, true);
  FullSyncFlush previous = setFullSyncFlush([](State& s) {
    ++flushes;
    defaultFullSyncFlush(s);
  });
  rdp.setColorImage(0, 2, 320, 0x100000);
  rdp.updateFramebufferPair();
  mi = 0;
  run(table, 0xE9, 0xE9000000, 0);
  EXPECT_EQ(flushes, 1);
  // mi is the word whose address the State was given, and bit 0x20 is the DP interrupt that tells
  // the console that the frame is done.
  EXPECT_EQ(mi & 0x20u, 0x20u);
  EXPECT_EQ(state.workload().framebufferPairs[0].endReason, static_cast<uint32_t>(EndFullSync));
  setFullSyncFlush(previous);
}

// Display lists and raw RDP lists walked by the Interpreter with the real RDP handlers.
std::vector<uint32_t> walkRecorded;
// Global like walkRecorded, because handlers and the flush hook are plain functions with no place
// for a fixture pointer. SetUp() resets both.
int walkFlushes = 0;

void handleWalkRecord(State&, const uint32_t*& command) { walkRecorded.push_back(commandWord(command, 1)); }
// Ends the current list by taking up whatever popDisplayList() returns.
void handleWalkEnd(State& state, const uint32_t*& command) { command = state.popDisplayList(); }
void setupWalkFamily(GBI& table) {
  table.setHandler(0x01, handleWalkRecord, "handleWalkRecord");
  table.setHandler(0xDF, handleWalkEnd, "handleWalkEnd");
}
void countingFlush(State& state) {
  ++walkFlushes;
  defaultFullSyncFlush(state);
}

// Runs lists through a real Interpreter. Two filled segments are entered in a test database by
// their hashes, so that loading them selects the F3DEX2 family, whose setup is replaced by
// setupWalkFamily; the RDP handlers are the real ones. State and Interpreter point at each other,
// so both links have to be made.
class RDPWalk : public testsupport::ConsoleMemoryTest {
 protected:
  static constexpr uint32_t kText = 0x100000, kData = 0x101000;

  void SetUp() override {
    walkRecorded.clear();
    walkFlushes = 0;
    displaytest::fillSegment(mem, kText, 0x100, 1);
    displaytest::fillSegment(mem, kData, 0x40, 2);
    test.text(0x100, displaytest::hashOf(mem, kText, 0x100), {test.build(FamilyF3DEX2)});
    test.data(0x40, displaytest::hashOf(mem, kData, 0x40), {&test.db.descriptors.back()});
    setups.rdpHandlers = setupRDPHandlers;
    setups.families[FamilyF3DEX2] = setupWalkFamily;
    interpreter = std::make_unique<Interpreter>(test.db, setups);
    state = std::make_unique<State>(rdram(), &mi, nullptr);
    interpreter->state = state.get();
    state->external.interpreter = interpreter.get();
    state->rdp->bindRDPListTable();
    previousFlush = setFullSyncFlush(countingFlush);
  }
  void TearDown() override { setFullSyncFlush(previousFlush); }

  // Writes commands one after another, eight bytes each, through console addresses. at() gives the
  // host pointer to the same place.
  void put(uint32_t address, const std::vector<std::pair<uint32_t, uint32_t>>& commands) {
    for (const auto& c : commands) {
      mem.write_u32(displaytest::kConsole | address, c.first);
      mem.write_u32(displaytest::kConsole | (address + 4), c.second);
      address += 8;
    }
  }
  const uint32_t* at(uint32_t address) const { return reinterpret_cast<const uint32_t*>(rdram() + address); }

  displaytest::TestDatabase test;
  GBISetupTable setups;
  uint32_t mi = 0;
  std::unique_ptr<Interpreter> interpreter;
  std::unique_ptr<State> state;
  FullSyncFlush previousFlush = nullptr;
};

TEST_F(RDPWalk, TextureRectangleTakesTwoCommandsAndFullSyncEndsTheFrameMidList) {
  ::testing::internal::CaptureStderr();
  interpreter->loadUCodeGBI(kText, kData, true);
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(interpreter->currentGBI, nullptr);
  state->rdp->setColorImage(0, 2, 320, 0x300000);
  state->rdp->setScissor(0, 0, 0, 1280, 960);
  // The two commands after 0xE4 carry its coefficients whatever their opcodes: here a recording
  // command and a full sync, neither of which may run.
  constexpr uint32_t kList = 0x200000;
  put(kList, {{0xE4000000 | (64u << 12) | 32u, (1u << 24) | (0u << 12) | 0u},
              {0x01000000, (32u << 16) | 64u},
              {0xE9000000, (1024u << 16) | 2048u},
              {0x01000000, 5},
              {0xE9000000, 0},
              {0x01000000, 6},
              {0xDF000000, 0}});
  interpreter->processDisplayLists(kList, state->rdramView().words(kList, 8));
  // Had the two coefficient commands been run, their second words would have been recorded before
  // the 5 and the flush count would be 2. The 6 shows that the walk carries on after a full sync.
  EXPECT_EQ(walkRecorded, (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(walkFlushes, 1);
  EXPECT_EQ(mi & 0x20u, 0x20u);
  const Workload& w = state->workload();
  ASSERT_GE(w.framebufferPairCount, 1u);
  const FramebufferPair& pair = w.framebufferPairs[0];
  EXPECT_EQ(pair.endReason, static_cast<uint32_t>(EndFullSync));
  ASSERT_EQ(pair.projectionCount, 1u);
  ASSERT_EQ(pair.projections[0].drawCallCount, 1u);
  const DrawCall& call = pair.projections[0].drawCalls[0];
  EXPECT_EQ(call.rect.lrx, 64);
  EXPECT_EQ(call.rect.lry, 32);
  EXPECT_EQ(call.textureTile, 1);
  EXPECT_EQ(call.texrectDsdx, 1024);
  EXPECT_EQ(call.texrectDtdy, 2048);
  EXPECT_FLOAT_EQ(w.rdpTexcoords[0], 1.0f);  // s = 32 / 32
  EXPECT_FLOAT_EQ(w.rdpTexcoords[1], 2.0f);
}

TEST_F(RDPWalk, SeededRandomRawListsNeitherCrashNorHang) {
  // Random commands, mostly of opcodes that have handlers, cut into buffers at random 8-byte
  // boundaries: every command runs once, so the full syncs written are the flushes seen.
  uint64_t seed = 0xD1B54A32D192ED03ull;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<uint32_t>(seed);
  };
  const RDP& rdp = *state->rdp;
  constexpr uint32_t kStart = 0x400000;
  uint32_t address = kStart;
  int fullSyncs = 0;
  for (int i = 0; i < 20000; ++i) {
    uint32_t opcode = next() & 0x3f;
    // Three draws in four pick from the handled opcodes; the rest may be any of the 64, so
    // commands without a handler also turn up and have to be stepped over by their length.
    if ((next() & 3) != 0) {
      static const uint8_t handled[] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x24, 0x25, 0x26, 0x27,
                                        0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x32, 0x33, 0x34,
                                        0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
      opcode = handled[next() % sizeof handled];
    }
    // Counted for either way of choosing the opcode, since 0x29 can come from both.
    if (opcode == 0x29) ++fullSyncs;
    const uint32_t words = 2u * rdp.commandLengths[opcode];
    mem.write_u32(displaytest::kConsole | address, (opcode << 24) | (next() & 0xffffff));
    for (uint32_t k = 1; k < words; ++k) mem.write_u32(displaytest::kConsole | (address + 4 * k), next());
    address += 4 * words;
  }
  const uint32_t end = address;
  for (uint32_t from = kStart; from < end;) {
    // A buffer holds 1 to 64 words of 64 bits and its end ignores command boundaries. A command of
    // up to 22 words may thus be cut, even several times, and its start has to be carried over to
    // the next call.
    const uint32_t to = std::min(end, from + 8 * (1 + next() % 64));
    interpreter->processRDPLists(from, at(from), at(to));
    from = to;
  }
  state->closeDrawCall();
  // If a cut lost or repeated words, the walk would fall out of step and take arguments for
  // commands, and the two counts would part. The last buffer ends exactly where the last command
  // does, so nothing may be left waiting.
  EXPECT_EQ(walkFlushes, fullSyncs);
  EXPECT_EQ(state->rdp->carryMissing, 0u);
  EXPECT_GT(state->workload().loadOperations.size() + state->workload().rdpPositions.size(), 0u);
}

}  // namespace rdp_test
}  // namespace
