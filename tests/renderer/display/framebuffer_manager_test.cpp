// The CPU side of the framebuffer manager: framebuffer set-up and overlap, RDRAM hashing and
// capture, the TMEM-range list, tile regions, tile-copy ids and the match of a tile with a tile
// copy; and the path through the real callers, a display list that samples an image it drew.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdint>
#include <vector>

#include "renderer/display/framebuffer_services.h"
#include "renderer/display/gbi.h"
#include "renderer/display/rdram_view.h"
#include "renderer/display/state.h"
#include "renderer/display/workload.h"
#include "tests/renderer/display/list_fixture.h"

namespace {
namespace framebuffer_manager_test {

using namespace Vexel;

// A framebuffer set up and drawn the way the State's pair end does it.
Framebuffer& drawn(FramebufferRecords& records, uint32_t address, uint8_t siz, uint32_t width, uint32_t height,
                   uint8_t format = 0) {
  // Gives the record of the image at this address, making it on first use; a second call for the
  // same address returns the same object with its fields updated.
  Framebuffer& fb = records.setupFramebuffer(address, siz, width, height);
  // Uses the height kept in the record and not the argument, because set-up may hold on to a
  // larger height from earlier in the frame.
  const uint32_t bytes = fb.height * fb.imageRowBytes(fb.width);
  // The hashed length only grows here, so a smaller redraw still leaves the whole earlier image
  // covered.
  fb.hashLength = std::max(fb.hashLength, bytes);
  fb.format = format;
  // The counter rises with each draw, which is what lets findMostRecent tell the later of two
  // overlapping images.
  fb.drawOrder = records.incrementCounter();
  records.markOverlapping(fb, fb.addressStart, fb.addressStart + bytes);
  // The tests keep this reference while they add further images, so the records must not move when
  // the container grows.
  return fb;
}

TEST(FramebufferRecords, SetupKeepsTheFrameHeightUntilTheWidthOrSizeChanges) {
  FramebufferRecords records;
  Framebuffer& fb = records.setupFramebuffer(0x1000, 2, 320, 240);
  EXPECT_TRUE(fb.widthChanged);
  EXPECT_TRUE(fb.sizChanged);
  // Set by hand as a marker: it has to survive a set-up with the same layout and fall to 0 when
  // the width or pixel size changes.
  fb.rowsLoaded = 240;
  // Same frame, same width and size, fewer rows: the larger height stays.
  Framebuffer& again = records.setupFramebuffer(0x1000, 2, 320, 100);
  EXPECT_EQ(&again, &fb);
  EXPECT_FALSE(fb.widthChanged);
  EXPECT_FALSE(fb.sizChanged);
  EXPECT_EQ(fb.height, 240u);
  EXPECT_EQ(fb.heightThisFrame, 240u);
  EXPECT_EQ(fb.rowsLoaded, 240u);
  // A row is 320 pixels of 2 bytes, 640 bytes, and the end follows the kept height of 240 instead
  // of the 100 just asked for.
  EXPECT_EQ(fb.addressEnd, 0x1000u + 240 * 640);
  // A new frame takes the new height.
  records.resetFrameState();
  // Only the height of the current frame is cleared. The record keeps its old height until the
  // next set-up, which then no longer has a larger one to respect.
  EXPECT_EQ(fb.heightThisFrame, 0u);
  records.setupFramebuffer(0x1000, 2, 320, 100);
  EXPECT_EQ(fb.height, 100u);
  // Fewer rows with an unchanged layout do not make the loaded ones stale.
  EXPECT_EQ(fb.rowsLoaded, 240u);
  // A width change takes the new height and loads every row again.
  records.setupFramebuffer(0x1000, 2, 160, 50);
  EXPECT_TRUE(fb.widthChanged);
  EXPECT_EQ(fb.height, 50u);
  EXPECT_EQ(fb.rowsLoaded, 0u);
  EXPECT_EQ(fb.addressEnd, 0x1000u + 50 * 320);
  // So does a size change.
  fb.rowsLoaded = 50;
  records.setupFramebuffer(0x1000, 3, 160, 20);
  EXPECT_TRUE(fb.sizChanged);
  // Both flags describe the latest set-up only, so the width change of the call before is
  // forgotten.
  EXPECT_FALSE(fb.widthChanged);
  EXPECT_EQ(fb.height, 20u);
  EXPECT_EQ(fb.rowsLoaded, 0u);
  // Size 3 has 4 bytes a pixel, so 160 pixels again make 640 bytes.
  EXPECT_EQ(fb.addressEnd, 0x1000u + 20 * 640);
}

TEST(FramebufferRecords, OverlapMarksAndTheMostRecentImage) {
  FramebufferRecords records;
  // 320 x 240 pixels of 2 bytes are 0x25800 bytes. The second image starts at 0x30000, before this
  // one ends at 0x35800, and drawing it marks the older image but not itself.
  Framebuffer& low = drawn(records, 0x10000, 2, 320, 240);        // [0x10000, 0x35800)
  Framebuffer& high = drawn(records, 0x30000, 2, 320, 240);       // drawn over low's end
  Framebuffer& apart = drawn(records, 0x100000, 2, 320, 240);
  EXPECT_TRUE(low.overlapped);
  EXPECT_FALSE(high.overlapped);
  EXPECT_FALSE(apart.overlapped);

  EXPECT_EQ(records.findMostRecent(0x10000, 0x10010), &low);
  EXPECT_EQ(records.findMostRecent(0x30000, 0x30010), &high);  // the later draw
  EXPECT_EQ(records.findMostRecent(0x90000, 0xA0000), nullptr);
  // A direct change of the order: with 9 the lower image counts as the later draw, so the same
  // query now gives the other answer.
  low.drawOrder = 9;
  EXPECT_EQ(records.findMostRecent(0x30000, 0x30010), &low);
  // On equal draw order the higher address wins.
  high.drawOrder = 9;
  EXPECT_EQ(records.findMostRecent(0x30000, 0x30010), &high);
  EXPECT_EQ(records.findMostRecent(0x35800, 0x36000), &high);  // past low's end
}

TEST(FramebufferRecords, DitherPatternAndModifiedKind) {
  Framebuffer fb;
  EXPECT_EQ(fb.dominantDitherPattern(), 0u);
  fb.addDitherPatternCounts({1, 5, 5, 2});
  EXPECT_EQ(fb.dominantDitherPattern(), 1u);  // the lowest of a tie
  // Counts add up to 1, 5, 5 and 11, so the last pattern now leads.
  fb.addDitherPatternCounts({0, 0, 0, 9});
  EXPECT_EQ(fb.dominantDitherPattern(), 3u);

  // A new record has no modification at all, so there is no other kind to report.
  EXPECT_FALSE(fb.isModifiedByOther(Framebuffer::ModifiedColor));
  fb.modifiedKind = Framebuffer::ModifiedDepth;
  fb.modifiedRect = FixedRect(0, 0, 40, 40);
  // The question is whether a kind different from the one asked about made the change: depth is
  // foreign to colour but not to itself.
  EXPECT_TRUE(fb.isModifiedByOther(Framebuffer::ModifiedColor));
  EXPECT_FALSE(fb.isModifiedByOther(Framebuffer::ModifiedDepth));
  fb.clearModifiedRegion();
  EXPECT_EQ(fb.modifiedKind, Framebuffer::ModifiedNone);
  EXPECT_TRUE(fb.modifiedRect.isNull());
}

// A quarter megabyte of patterned memory with a view on it. Tests change bytes in the vector and
// the records see the change through the view.
class RDRAMHashes : public ::testing::Test {
 protected:
  static constexpr uint32_t kSize = 0x40000;
  RDRAMHashes() : memory(kSize, 0), rdram(memory.data(), kSize) {
    // The product repeats every 256 bytes; the shifted term changes every 512, so the images at
    // 0x1000 and 0x8000 start with different bytes and a hash of the wrong place does not match by
    // luck.
    for (uint32_t i = 0; i < kSize; ++i) memory[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  }
  // The expected value, computed without the view. Nothing is clipped here, so address and length
  // must stay inside the vector.
  uint64_t bytesHash(uint32_t address, uint32_t length) const { return XXH3_64bits(&memory[address], length); }

  // Has to be declared before the view, since members are initialised in that order and the view
  // takes the vector's data pointer. The vector must not be resized afterwards for the same
  // reason.
  std::vector<uint8_t> memory;
  RDRAMView rdram;
  FramebufferRecords records;
};

TEST_F(RDRAMHashes, HashCheckAndCaptureOfTheDrawnBytes) {
  Framebuffer& a = drawn(records, 0x1000, 2, 64, 16);   // 2,048 bytes
  Framebuffer& b = drawn(records, 0x8000, 3, 32, 8);    // 1,024 bytes
  Framebuffer& old = drawn(records, 0x20000, 2, 16, 4);
  // Starts a second frame in which only the first two images are drawn again, so the third is
  // known but not drawn this frame.
  records.resetFrameState();
  drawn(records, 0x1000, 2, 64, 16);
  drawn(records, 0x8000, 3, 32, 8);
  // A made-up hash that would be replaced if the function also hashed images from earlier frames.
  old.ramHash = 0x1234;
  records.hashFramebufferRAM(rdram);
  EXPECT_EQ(a.ramHash, bytesHash(0x1000, 2048));
  EXPECT_EQ(b.ramHash, bytesHash(0x8000, 1024));
  EXPECT_EQ(old.ramHash, 0x1234u);  // not drawn this frame
  // Puts the true hash in place, 16 x 4 pixels of 2 bytes being 128 bytes; with the made-up one
  // the checks below would list this image as changed.
  old.ramHash = bytesHash(0x20000, 128);

  // The leftover entry shows that a check empties the list before it fills it.
  std::vector<uint32_t> changed = {0xdead};
  records.checkRAMHashes(rdram, changed, true);
  EXPECT_TRUE(changed.empty());
  // One byte inside the hashed length: listed once, then with the new hash kept not again.
  memory[0x1000 + 2047] ^= 0x40;
  memory[0x1000 + 2048] ^= 0x40;  // past the hashed length: not a change
  // With false the change is reported but the stored hash stays, so the next check finds the same
  // change again. With true the new hash is stored, and the check after that finds nothing.
  records.checkRAMHashes(rdram, changed, false);
  EXPECT_EQ(changed, std::vector<uint32_t>{0x1000});
  records.checkRAMHashes(rdram, changed, true);
  EXPECT_EQ(changed, std::vector<uint32_t>{0x1000});
  EXPECT_EQ(a.ramHash, bytesHash(0x1000, 2048));
  records.checkRAMHashes(rdram, changed, true);
  EXPECT_TRUE(changed.empty());

  RDRAMCapture capture;
  records.captureRAM(capture, rdram, 7);
  // All three images are captured, the one not drawn this frame included.
  ASSERT_EQ(capture.entries.size(), 3u);
  const RDRAMCaptureEntry* entry = capture.find(7, 0x8000);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->length, 1024u);
  EXPECT_EQ(XXH3_64bits(capture.data(*entry), entry->length), bytesHash(0x8000, 1024));
  // An entry is found by number and address together; the right address under another number gives
  // nothing.
  EXPECT_EQ(capture.find(6, 0x8000), nullptr);

  // 0x5000 is the address of no record, and naming it must do no harm.
  records.discard({0x8000, 0x5000});
  EXPECT_EQ(records.get(0x8000), nullptr);
  EXPECT_EQ(records.get(0x1000), &a);
  EXPECT_EQ(records.framebuffers.size(), 2u);
}

TEST_F(RDRAMHashes, AnImagePastTheEndOfConsoleMemoryHashesTheBytesInside) {
  // The start is 1,280 bytes before the end of memory. The hashed length is still that of the full
  // image, so the cut to the bytes inside has to happen whenever memory is read.
  Framebuffer& fb = drawn(records, kSize - 640 * 2, 2, 320, 240);  // two rows inside
  EXPECT_EQ(fb.hashLength, 640u * 240);
  Framebuffer& outside = drawn(records, kSize + 0x100, 2, 320, 2);
  records.hashFramebufferRAM(rdram);
  EXPECT_EQ(fb.ramHash, bytesHash(kSize - 1280, 1280));
  // An image wholly outside gets the hash of empty input, the same on every check, so it is not
  // reported as changed.
  EXPECT_EQ(outside.ramHash, XXH3_64bits(nullptr, 0));
  std::vector<uint32_t> changed;
  records.checkRAMHashes(rdram, changed, true);
  EXPECT_TRUE(changed.empty());
  // The last byte of memory belongs to the clipped range, which shows that the cut does not lose
  // it.
  memory[kSize - 1] ^= 1;
  records.checkRAMHashes(rdram, changed, true);
  EXPECT_EQ(changed, std::vector<uint32_t>{kSize - 1280});

  RDRAMCapture capture;
  records.captureRAM(capture, rdram, 1);
  ASSERT_EQ(capture.entries.size(), 2u);
  EXPECT_EQ(capture.find(1, kSize - 1280)->length, 1280u);
  // The entry exists even with nothing to copy, so a lookup finds it with length 0.
  EXPECT_EQ(capture.find(1, kSize + 0x100)->length, 0u);
}

// ---- TMEM ranges ----

struct Span {
  uint32_t start, end;
  uint64_t id;
  // Says whether the region was reset, which is how a trimmed range shows that its pixels no
  // longer match its TMEM.
  bool regionCleared;
  // Lets whole vectors be compared with EXPECT_EQ, order included.
  bool operator==(const Span&) const = default;
};

std::vector<Span> spans(const FramebufferRecords& records) {
  std::vector<Span> out;
  for (const TMEMRange& r : records.tmemRanges) {
    // The regions these tests assign end at column 32, so a right edge of 0 can only be a reset
    // one.
    out.push_back({r.tmemStart, r.tmemEnd, r.tileCopyId, r.region.right == 0});
  }
  return out;
}

void addWithRegion(FramebufferRecords& records, uint32_t start, uint32_t length, uint32_t mask, uint64_t id,
                   bool bothHalves = false) {
  std::vector<TMEMRange*> added;
  // The pointers lead into the range list and are used at once, before another add can make the
  // list grow and move its entries.
  records.addTMEMRange(0x1000, start, length, mask, bothHalves, true, &added);
  for (TMEMRange* range : added) {
    range->region = TileRegion{0x1000, 2, 0, 0, 0, 32, 4, 32, 0};
    range->tileCopyId = id;
  }
}

TEST(TMEMRanges, AddsListTheirNewEntries) {
  FramebufferRecords records;
  // The null entry left in the vector would make three, so the size of 2 shows that the call
  // clears it first.
  std::vector<TMEMRange*> added = {nullptr};
  // 0x1f0 masked with 255 is 0xf0, and asking for both halves adds a second entry 256 words
  // higher, at 0x1f0.
  records.addTMEMRange(0x2000, 0x1f0, 40, 255, true, true, &added);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0], &records.tmemRanges[0]);
  EXPECT_EQ(added[1], &records.tmemRanges[1]);
  EXPECT_EQ(records.tmemRanges[0].tmemStart, 0xf0u);  // masked
  EXPECT_EQ(records.tmemRanges[0].tmemEnd, 0xf0u + 40);  // past the mask, unsplit
  EXPECT_EQ(records.tmemRanges[1].tmemStart, 0x1f0u);
  EXPECT_EQ(records.tmemRanges[1].framebufferAddress, 0x2000u);
  EXPECT_TRUE(records.tmemRanges[1].drawnThisFrame);
  EXPECT_EQ(records.tmemRanges[1].tileCopyId, 0u);
  // A later add lists only its own entry, wherever the list has moved to.
  for (uint32_t i = 0; i < 40; ++i) records.addTMEMRange(0x2000, i, 1, 511, false, false, nullptr);
  // The forty adds before pass null for the list and make the ranges grow well past their first
  // storage, so the pointer returned here must be taken after the new entry is in place.
  records.addTMEMRange(0x3000, 100, 8, 511, false, false, &added);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0], &records.tmemRanges.back());
  EXPECT_EQ(added[0]->framebufferAddress, 0x3000u);
}

TEST(TMEMRanges, DiscardsTrimSplitAndWrapAtTheEndOfTMEM) {
  struct Case {
    const char* name;
    uint32_t address, length, mask;
    std::vector<Span> before;  // added in order, each with a region and its id
    std::vector<Span> after;
  };
  // A trimmed range keeps its id but loses its region, while an untouched one keeps both. In the
  // wrapping row, 500 plus 20 words clears 500 to 512 and 0 to 8. The range from 490 to 520
  // therefore loses its middle, and the piece left from 512 on is added at the end of the list.
  const Case cases[] = {
      {"an entry inside goes, one beside stays", 100, 50, 511,
       {{110, 140, 1, false}, {150, 160, 2, false}},
       {{150, 160, 2, false}}},
      {"starting inside: cut at the end", 100, 50, 511, {{120, 200, 1, false}}, {{150, 200, 1, true}}},
      {"ending inside: cut at the start", 100, 50, 511, {{20, 120, 1, false}}, {{20, 100, 1, true}}},
      {"enclosing: split in two", 100, 50, 511, {{20, 200, 4, false}}, {{20, 100, 4, true}, {150, 200, 4, true}}},
      {"wrapping at the end of TMEM", 500, 20, 511,
       {{480, 512, 1, false}, {0, 40, 2, false}, {490, 520, 3, false}, {100, 110, 5, false}},
       {{480, 500, 1, true}, {8, 40, 2, true}, {490, 500, 3, true}, {100, 110, 5, false}, {512, 520, 3, true}}},
      {"the masked address of an upper half", 0x1f8, 16, 255,
       {{0xf0, 0x100, 1, false}, {0, 16, 2, false}},
       {{0xf0, 0xf8, 1, true}, {8, 16, 2, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramebufferRecords records;
    for (const Span& s : c.before) addWithRegion(records, s.start, s.end - s.start, 1023, s.id);
    // The address is masked before use: 0x1f8 with 255 becomes 0xf8, so 16 words clear 0xf8 to
    // 0x100 and then 0 to 8, not the upper half.
    records.discardTMEMRange(c.address, c.length, c.mask);
    EXPECT_EQ(spans(records), c.after);
  }
}

// ---- Tile regions ----

TEST(TileRegions, TheRectangleALoadCovers) {
  struct Case {
    const char* name;
    uint8_t siz;
    uint32_t width, height;
    // Start and end are byte addresses; the line width is in pixels. A line width and row count of
    // 0 stand for a block load, which has no tile size of its own.
    uint32_t start, end, lineWidth, rowCount;
    bool found;
    uint32_t left = 0, top = 0, right = 0, bottom = 0, regionLineWidth = 0;
  };
  // Images at 0x10000; a 16-bit row of 320 pixels is 640 bytes.
  constexpr uint32_t A = 0x10000;
  // In the first row, 32 * 640 + 128 bytes is row 32 and pixel 64, so 32 x 16 pixels end at 96 and
  // 48. The one-row block starts at pixel 32 and its region runs to the image's edge, not to the
  // end of the load, giving a line of 320 - 32 = 288. A load ending 8 bytes into the third row
  // still counts that row.
  const Case cases[] = {
      {"a tile of 32 x 16", 2, 320, 240, A + 32 * 640 + 128, A + 47 * 640 + 192, 32, 16, true, 64, 32, 96, 48, 32},
      {"a block of whole rows", 2, 320, 240, A + 640, A + 3 * 640, 0, 0, true, 0, 1, 320, 3, 320},
      {"a block starting mid-row over two rows", 2, 320, 240, A + 640 + 64, A + 3 * 640 + 64, 0, 0, false},
      {"a block of one row starting mid-row", 2, 320, 240, A + 640 + 64, A + 640 + 600, 0, 0, true, 32, 1, 320, 2,
       288},
      {"an odd byte of 16-bit pixels", 2, 320, 240, A + 641, A + 700, 0, 0, false},
      {"a start before the image moves down by whole rows", 2, 320, 240, A - 1280 + 64, A + 640, 16, 1, true, 32, 0,
       48, 1, 16},
      {"clipped to the width", 2, 320, 240, A + 600, A + 3 * 640, 64, 3, true, 300, 0, 320, 3, 64},
      {"clipped to the height", 2, 320, 4, A + 2 * 640, A + 20 * 640, 32, 16, true, 0, 2, 32, 4, 32},
      {"clipped to the rows the load reaches", 2, 320, 240, A, A + 2 * 640 + 8, 32, 16, true, 0, 0, 32, 3, 32},
      {"at the image's end", 2, 320, 4, A + 4 * 640, A + 5 * 640, 0, 0, false},
      {"8-bit pixels", 1, 320, 240, A + 320 + 5, A + 320 + 40, 0, 0, true, 5, 1, 320, 2, 315},
      {"4-bit pixels give no region", 0, 320, 240, A, A + 160, 0, 0, false},
      {"a width of 0 gives no region", 2, 0, 240, A - 8, A + 160, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramebufferRecords records;
    // Format 4 and the leading dither pattern 2 are values a zeroed region would not have, so the
    // checks below show that both are taken from the image.
    Framebuffer& fb = drawn(records, A, c.siz, c.width, c.height, 4);
    fb.addDitherPatternCounts({0, 0, 3, 1});
    TileRegion region{};
    ASSERT_EQ(records.computeTileRegion(fb, c.start, c.end, c.lineWidth, c.rowCount, region), c.found);
    // Without a region the remaining fields mean nothing and are not compared.
    if (!c.found) continue;
    EXPECT_EQ(region.address, A);
    EXPECT_EQ(region.siz, c.siz);
    EXPECT_EQ(region.fmt, 4);
    EXPECT_EQ(region.left, c.left);
    EXPECT_EQ(region.top, c.top);
    EXPECT_EQ(region.right, c.right);
    EXPECT_EQ(region.bottom, c.bottom);
    EXPECT_EQ(region.lineWidth, c.regionLineWidth);
    EXPECT_EQ(region.ditherPattern, 2u);
  }
}

// ---- Tile copies ----

TEST(TileCopies, IdsAreReusedBySizeOnceTheirFrameHasPassed) {
  FramebufferRecords records;
  // Ids start at 1, which leaves 0 to mean that a range has no tile copy.
  const uint64_t first = records.findTileCopyId(33, 33);
  EXPECT_EQ(first, 1u);
  const TileCopy& copy = records.tileCopies.at(first);
  EXPECT_EQ(copy.id, 1u);
  EXPECT_EQ(copy.width, 33u);
  EXPECT_EQ(copy.reinterpretFlag, 1);
  EXPECT_EQ(copy.reinterpretExtraFlag, 1);
  EXPECT_EQ(copy.reinterpretValueB, ~uint64_t{0});
  EXPECT_EQ(copy.sampleScale, 1.0f);
  EXPECT_FALSE(copy.invalid);
  // The GPU side made textures of 32 x 32 and 64 x 64 for two copies.
  records.tileCopies.at(1).textureWidth = records.tileCopies.at(1).textureHeight = 32;
  EXPECT_EQ(records.findTileCopyId(33, 33), 2u);  // copy 1 belongs to this frame
  records.tileCopies.at(2).textureWidth = records.tileCopies.at(2).textureHeight = 64;
  // Frame 99 lies ahead of the frame counter throughout the test, so this copy is not free for
  // reuse and serves only as the largest id.
  records.tileCopies[7].id = 7;  // a gap: new ids follow the largest
  records.tileCopies[7].lastUsedFrame = 99;
  EXPECT_EQ(records.findTileCopyId(33, 33), 8u);
  records.tileCopies.at(8).textureWidth = records.tileCopies.at(8).textureHeight = 64;

  // Moves the frame counter from 0 to 1, and with that the copies last used in frame 0 become
  // free.
  records.resetTexturePool();
  EXPECT_EQ(records.frameCounter, 1u);
  // Next frame: a 64 x 64 texture serves 33 x 33 (the lower id first), a 32 x 32 one does not.
  EXPECT_EQ(records.findTileCopyId(33, 33), 2u);
  // Copy 2 was just taken in this frame, so the next fitting one is 8; after that none is left and
  // a new id 9 follows.
  EXPECT_EQ(records.findTileCopyId(33, 33), 8u);
  EXPECT_EQ(records.findTileCopyId(33, 33), 9u);
  EXPECT_EQ(records.tileCopies.at(2).lastUsedFrame, 1u);
  // 20 x 30 fits the 32 x 32 texture of copy 1, free since the last frame. The copy then records
  // the requested size, although its texture is larger.
  EXPECT_EQ(records.findTileCopyId(20, 30), 1u);
  EXPECT_EQ(records.tileCopies.at(1).width, 20u);
  EXPECT_EQ(records.tileCopies.at(1).height, 30u);

  // Numbering starts again at 1, so ids held from before the clear must not be used any more.
  records.clearTileCopies();
  EXPECT_TRUE(records.tileCopies.empty());
  EXPECT_EQ(records.findTileCopyId(8, 8), 1u);
}

TEST(TileCopies, MatchingATileWithTheCopyInTMEM) {
  struct Entry {
    uint32_t start, end;
    uint64_t id;
    uint8_t siz, fmt;
    // A width of 0 makes an entry whose region is empty.
    uint32_t lineWidth, width;  // region from (0, 0): right = width, bottom = 16
    bool drawnThisFrame;
  };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    uint32_t tmem, lineWidth;
    uint8_t siz, fmt;
    // Fields follow the order of the checks below; an empty pair of braces expects no match and no
    // draw this frame.
    FramebufferMatch expected;
  };
  // Reading 16-bit pixels as 8-bit doubles line and width, 320 to 640 and 64 to 128; the opposite
  // read halves them. A line of 600 fits neither, and the search stops there although the second
  // entry would fit, keeping only the drawn flag. That flag also survives from an entry passed
  // over for lack of a region. For RGBA32 the address 0x100 is looked up at 0 and at 256, and both
  // halves must belong to the same copy and be equally long.
  const Case cases[] = {
      {"same size and format", {{0, 200, 3, 2, 0, 320, 64, true}}, 10, 320, 2, 0, {3, 64, 16, 320, 2, 0, false, true}},
      {"a depth image read as RGBA16", {{0, 200, 3, 2, 5, 320, 64, false}}, 10, 320, 2, 0,
       {3, 64, 16, 320, 2, 5, false, false}},
      {"an IA16 read of an RGBA16 image", {{0, 200, 3, 2, 0, 320, 64, false}}, 10, 320, 2, 3,
       {3, 64, 16, 320, 2, 0, true, false}},
      {"8-bit images are always reinterpreted", {{0, 200, 3, 1, 4, 320, 64, false}}, 10, 320, 1, 4,
       {3, 64, 16, 320, 1, 4, true, false}},
      {"16-bit read as 8-bit, twice the line", {{0, 200, 3, 2, 0, 320, 64, false}}, 10, 640, 1, 2,
       {3, 128, 16, 640, 2, 0, true, false}},
      {"8-bit read as 16-bit, half the line", {{0, 200, 3, 1, 2, 640, 64, false}}, 10, 320, 2, 0,
       {3, 32, 16, 320, 1, 2, true, false}},
      {"a line that fits no size ends the search", {{0, 200, 3, 2, 0, 320, 64, true}, {0, 200, 4, 1, 0, 600, 64, false}},
       10, 600, 1, 2, {0, 0, 0, 0, 0, 0, false, true}},
      {"same line, other size", {{0, 200, 3, 2, 0, 320, 64, false}}, 10, 320, 1, 2, {}},
      {"an entry without a region is passed over",
       {{0, 50, 9, 2, 0, 320, 0, true}, {0, 200, 3, 2, 0, 320, 64, false}}, 10, 320, 2, 0,
       {3, 64, 16, 320, 2, 0, false, true}},
      {"an address outside every entry", {{0, 200, 3, 2, 0, 320, 64, true}}, 200, 320, 2, 0, {}},
      {"RGBA32 with its upper half", {{0, 64, 5, 3, 0, 64, 32, false}, {256, 320, 5, 3, 0, 64, 32, false}}, 0x100, 64,
       3, 0, {5, 32, 16, 64, 3, 0, false, false}},
      {"RGBA32 whose upper half has another copy",
       {{0, 64, 5, 3, 0, 64, 32, false}, {256, 320, 6, 3, 0, 64, 32, false}}, 0x100, 64, 3, 0, {}},
      {"RGBA32 whose upper half is cut short",
       {{0, 64, 5, 3, 0, 64, 32, false}, {256, 300, 5, 3, 0, 64, 32, false}}, 0x100, 64, 3, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FramebufferRecords records;
    for (const Entry& e : c.entries) {
      TMEMRange range;
      range.tmemStart = e.start;
      range.tmemEnd = e.end;
      range.tileCopyId = e.id;
      range.drawnThisFrame = e.drawnThisFrame;
      // Bottom is 0 together with right, the same state that a trimmed range is left in.
      range.region = TileRegion{0x1000, e.siz, e.fmt, 0, 0, e.width, e.width != 0 ? 16u : 0u, e.lineWidth, 0};
      // Written straight into the list, so that the search is tested apart from the masking and
      // trimming that adding and discarding do.
      records.tmemRanges.push_back(range);
    }
    const FramebufferMatch m = records.findMatchingFramebuffer(c.tmem, c.lineWidth, c.siz, c.fmt);
    EXPECT_EQ(m.tileCopyId, c.expected.tileCopyId);
    EXPECT_EQ(m.width, c.expected.width);
    EXPECT_EQ(m.height, c.expected.height);
    EXPECT_EQ(m.lineWidth, c.expected.lineWidth);
    EXPECT_EQ(m.siz, c.expected.siz);
    EXPECT_EQ(m.fmt, c.expected.fmt);
    EXPECT_EQ(m.reinterpret, c.expected.reinterpret);
    EXPECT_EQ(m.drawnThisFrame, c.expected.drawnThisFrame);
  }
}

TEST(TileCopies, OperationsAndResets) {
  FramebufferRecords records;
  // In order: address, pixel size, format, left 8, top 4, right 40, bottom 20, line width 32 and
  // dither pattern 3.
  const TileRegion region{0x4000, 2, 0, 8, 4, 40, 20, 32, 3};
  const FramebufferOperation copy = records.makeTileCopyOperation(6, region);
  EXPECT_EQ(copy.type, static_cast<uint32_t>(FramebufferOperation::CreateTileCopy));
  EXPECT_EQ(copy.tileCopy.address, 0x4000u);
  EXPECT_EQ(copy.tileCopy.id, 6u);
  EXPECT_EQ(copy.tileCopy.region.right, 40u);
  EXPECT_EQ(copy.tileCopy.region.ditherPattern, 3u);

  // Source and destination get different ids, sizes and formats, so swapped arguments would show.
  const FramebufferOperation re = records.makeReinterpretTileOperation(6, 2, 0, 7, 1, 2, 0, 1, 3, uint64_t(-4),
                                                                       0xabcdef, 2);
  EXPECT_EQ(re.type, static_cast<uint32_t>(FramebufferOperation::ReinterpretTile));
  const auto& r = re.reinterpretTile;
  EXPECT_EQ(r.sourceId, 6u);
  EXPECT_EQ(r.sourceSiz, 2);
  EXPECT_EQ(r.sourceFormat, 0);
  EXPECT_EQ(r.destinationId, 7u);
  EXPECT_EQ(r.destinationSiz, 1);
  EXPECT_EQ(r.destinationFormat, 2);
  EXPECT_EQ(r.fixULS, 0);
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(r.offset, 3u);
  // A negative step is kept in an unsigned 64-bit field as its two's complement.
  EXPECT_EQ(r.step, uint64_t(-4));
  EXPECT_EQ(r.paletteHash, 0xabcdefu);
  EXPECT_EQ(r.tlutMode, 2u);

  Framebuffer& fb = drawn(records, 0x1000, 2, 32, 32);
  fb.addDitherPatternCounts({1, 2, 3, 4});
  records.reinterpretSetsUsed = 3;
  records.resetCounter();
  EXPECT_EQ(records.reinterpretSetsUsed, 0u);
  // The single draw above brought it to 1.
  EXPECT_EQ(records.drawCounter, 1u);  // the draw counter runs on
  records.texturePool.insert(0, 32, 32);
  records.resetTexturePool();
  // The pool keeps its texture and only marks it free, so the next frame can take it again.
  EXPECT_FALSE(records.texturePool.entries.begin()->second.inUse);
  records.resetFrameState();
  EXPECT_EQ(fb.heightThisFrame, 0u);
  // Dither counts belong to one frame and are cleared with the frame height, while the image's own
  // height stays.
  EXPECT_EQ(fb.ditherPatternCounts, (std::array<int32_t, 4>{}));
  EXPECT_EQ(fb.height, 32u);
}

// ---- Through the interpreter ----

using displaytest::Command;

// F3DEX2: fills the 16-bit 320-wide image at 0x80000, then loads the 32 x 16 block at (64, 32) of it
// as tile 0 and draws a copy-mode texture rectangle with it.
std::vector<Command> drawThenSampleList() {
  // Colour image and texture image share this address. The load therefore reads what the fill has
  // just drawn, which is the overlap the test needs.
  const uint32_t image = 0x80000;
  // Rectangle and tile coordinates have two fraction bits, hence the factors of 4, and the tile's
  // far edges are inclusive: 64 to 95 is 32 pixels. A line of 8 TMEM words is 64 bytes, 32 pixels
  // of 2 bytes. Texture coordinates have five fraction bits, so 64 * 32 starts at column 64. Steps
  // have ten: 4096 is 4 because copy mode draws four pixels a cycle, and 1024 is one row a line.
  return {
      {0xFF100000u | 319, image},                      // colour image: RGBA, 16-bit, 320 wide
      {0xEF300000u, 0},                                // fill mode
      {0xF6000000u | (319u * 4 << 12) | 239 * 4, 0},   // fill (0, 0) to (319, 239)
      {0xE7000000u, 0},                                // pipe sync
      {0xEF200000u, 0},                                // copy mode
      {0xFD100000u | 319, image},                      // texture image: RGBA, 16-bit, 320 wide
      {0xF5100000u | (8u << 9), 0},                    // tile 0: 8 words a line at TMEM 0
      {0xE6000000u, 0},                                // load sync
      {0xF4000000u | (64u * 4 << 12) | 32 * 4, (95u * 4 << 12) | 47 * 4},  // load tile
      {0xE8000000u, 0},                                // tile sync
      {0xF2000000u | (64u * 4 << 12) | 32 * 4, (95u * 4 << 12) | 47 * 4},  // tile size
      {0xE4000000u | (132u * 4 << 12) | 116 * 4, (100u * 4 << 12) | 100 * 4},  // texture rectangle
      {0xE1000000u, (64u * 32 << 16) | 32 * 32},
      {0xF1000000u, (4096u << 16) | 1024},
  };
}

TEST(FramebufferManagerLoads, ADisplayListSamplesAnImageItDrew) {
  for (bool copyWithGPU : {true, false}) {
    SCOPED_TRACE(copyWithGPU ? "copy with GPU" : "from TMEM");
    displaytest::ListFixture f;
    EmulatorConfiguration emulator;
    // Chosen before the list runs, because loads are handled while the list is read.
    emulator.copyWithGPU = copyWithGPU ? 1 : 0;
    f.state.external.emulatorConfiguration = &emulator;
    f.use(FamilyF3DEX2);
    f.run(drawThenSampleList());

    const Workload& w = f.workload();
    // Loading from the image being drawn ends the first pair, so the fill and the texture
    // rectangle land in different ones.
    ASSERT_EQ(w.framebufferPairCount, 2u);
    EXPECT_EQ(w.framebufferPairs[0].endReason, static_cast<uint32_t>(EndColorLoadOverlap));
    Framebuffer* fb = f.state.framebufferManager().get(0x80000);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb->height, 240u);
    // The fill uses no texture; the one tile belongs to the rectangle.
    ASSERT_EQ(w.drawCallTiles.size(), 1u);
    const DrawCallTile& tile = w.drawCallTiles[0];
    if (!copyWithGPU) {
      EXPECT_TRUE(f.state.pendingOperations.empty());
      EXPECT_EQ(tile.fromFramebuffer, 0);
      EXPECT_EQ(tile.framebufferFound, 0);
      // Without GPU copies the tile is an ordinary texture, known by the hash of its TMEM
      // contents, and no operation is queued.
      EXPECT_EQ(tile.textureHash, f.state.rdp->tileHashes[0]);
      continue;
    }
    ASSERT_EQ(f.state.pendingOperations.size(), 1u);
    const FramebufferOperation& op = f.state.pendingOperations[0];
    EXPECT_EQ(op.type, static_cast<uint32_t>(FramebufferOperation::CreateTileCopy));
    EXPECT_EQ(op.tileCopy.address, 0x80000u);
    // The first copy made in a new State gets id 1.
    EXPECT_EQ(op.tileCopy.id, 1u);
    const TileRegion& region = op.tileCopy.region;
    EXPECT_EQ(region.left, 64u);
    EXPECT_EQ(region.top, 32u);
    // The inclusive edges 95 and 47 of the load become exclusive ones, 96 and 48.
    EXPECT_EQ(region.right, 96u);
    EXPECT_EQ(region.bottom, 48u);
    EXPECT_EQ(region.lineWidth, 32u);
    EXPECT_EQ(tile.framebufferFound, 1);
    EXPECT_EQ(tile.fromFramebuffer, 1);
    // For a tile taken from a framebuffer this field carries the tile copy's id instead of a
    // content hash.
    EXPECT_EQ(tile.textureHash, 1u);
    EXPECT_EQ(tile.tileCopyWidth, 32);
    EXPECT_EQ(tile.tileCopyHeight, 16);
    // The tile has the size and format of the image it came from, so the copy can be sampled as it
    // is.
    EXPECT_EQ(tile.reinterpret, 0);
  }
}

}  // namespace framebuffer_manager_test
}  // namespace
