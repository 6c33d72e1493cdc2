/*
 * Applies patches built in memory by BpsWriter to one eight-byte source, and checks both the
 * result code and what became of the output vector. The first two tests cover correct patches. The
 * next pairs small patches, nearly all of them broken, with the code each must give, and the last
 * covers extreme lengths, oversized numbers and a caller that accepts a single target size.
 */
#include "mods/bps.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/mods/bps_writer.h"

namespace quorl::mods {
namespace {
namespace bps_test {

using testsupport::BpsWriter;
using Bytes = std::vector<uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

const Bytes kSource = bytes_of("ABCDEFGH");

TEST(BpsPatch, AppliesTheFourActions) {
  // "AB" read in place, "xy" from the patch, "FGH" and then "BC" copied from the source (the
  // second copy moves back from the end of the first), "xyF" copied from the output itself.
  const Bytes expected = bytes_of("ABxyFGHBCxyF");
  // Source copies and output copies keep separate offsets, and a change counts from where the last
  // copy of that kind ended. The source offset goes 0 + 5 = 5, ends at 8 after three bytes, and 8
  // - 7 = 1 then gives "BC"; the output offset goes 0 + 2 = 2.
  const Bytes patch = BpsWriter(kSource.size(), expected.size(), "meta")
                          .source_read(2)
                          .target_read(bytes_of("xy"))
                          .source_copy(3, 5)
                          .source_copy(2, -7)
                          .target_copy(3, 2)
                          .finish(kSource, expected);
  // Starts non-empty to show that applying a patch replaces the old contents instead of appending.
  Bytes output = {9};
  ASSERT_EQ(apply_bps_patch(kSource, patch, output), kBpsApplied);
  EXPECT_EQ(output, expected);
}

TEST(BpsPatch, TargetCopyFromTheLastByteRepeatsIt) {
  const Bytes expected = bytes_of("xyzzzzz");
  // The copy starts at offset 2, where only one byte exists yet, and asks for four. It has to go
  // byte by byte, as each "z" written is the next one read.
  const Bytes patch =
      BpsWriter(kSource.size(), expected.size()).target_read(bytes_of("xyz")).target_copy(4, 2).finish(kSource, expected);
  Bytes output;
  ASSERT_EQ(apply_bps_patch(kSource, patch, output), kBpsApplied);
  EXPECT_EQ(output, expected);
}

TEST(BpsPatch, ResultCodes) {
  const Bytes empty;
  auto plain = [](uint64_t source_size) { return BpsWriter(source_size, 0); };
  // Six bytes keep the magic and both sizes (0x88, 0x80) and drop the metadata length.
  Bytes unterminated = BpsWriter(8, 0).target_read(bytes_of("a")).finish(kSource, empty);
  unterminated.resize(4 + 2);  // cut inside the header's numbers
  struct Case {
    const char* name;
    Bytes patch;
    int32_t result;
  };
  // Too few and too many output bytes give different codes: declaring 3 and making 2 is a wrong
  // target, declaring 1 and making 2 is malformed. In the hand-written headers 0x94 is the number
  // 20, a metadata length with only 8 bytes left, and the last 0x88 claims exactly those 8,
  // leaving no room for a footer.
  const Case cases[] = {
      {"three bytes", bytes_of("BPS"), kBpsMalformed},
      {"wrong magic", Bytes{'B', 'P', 'S', '2', 0x88, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       kBpsMalformed},
      {"source one byte longer", plain(9).finish(kSource, empty), kBpsWrongSource},
      {"no actions", plain(8).finish(kSource, empty), kBpsApplied},
      {"footer of 11 bytes", plain(8).finish(kSource, empty, 11), kBpsMalformed},
      {"footer of 13 bytes", plain(8).finish(kSource, empty, 13), kBpsMalformed},
      {"wrong checksums", plain(8).finish(kSource, empty, 12, true), kBpsWrongSource},
      {"source checksum of another image", plain(8).finish(bytes_of("ABCDEFGX"), empty), kBpsWrongSource},
      {"output shorter than declared", BpsWriter(8, 3).source_read(2).finish(kSource, Bytes(kSource.begin(), kSource.begin() + 2)), kBpsWrongTarget},
      {"output longer than declared", BpsWriter(8, 1).source_read(2).finish(kSource, Bytes(kSource.begin(), kSource.begin() + 2)), kBpsMalformed},
      {"right size, wrong target checksum", BpsWriter(8, 2).source_read(2).finish(kSource, Bytes{0, 0}), kBpsWrongTarget},
      {"header cut short", unterminated, kBpsMalformed},
      {"metadata past the end", Bytes{'B', 'P', 'S', '1', 0x88, 0x80, 0x94, 0, 0, 0, 0, 0, 0, 0, 0},
       kBpsMalformed},
      {"metadata up to the end", Bytes{'B', 'P', 'S', '1', 0x88, 0x80, 0x88, 0, 0, 0, 0, 0, 0, 0, 0},
       kBpsMalformed},
      {"source read past the source", plain(8).source_read(9).finish(kSource, empty), kBpsMalformed},
      {"target read past the patch", plain(8).number((40 - 1) << 2 | 1).finish(kSource, empty), kBpsMalformed},
      {"source copy before the start", plain(8).source_copy(2, 3).source_copy(1, -6).finish(kSource, empty),
       kBpsMalformed},
      {"source copy past the end", plain(8).source_copy(2, 7).finish(kSource, empty), kBpsMalformed},
      {"target copy at the output size", plain(8).source_read(2).target_copy(1, 2).finish(kSource, empty),
       kBpsMalformed},
      {"target copy on an empty output", plain(8).target_copy(1, 0).finish(kSource, empty), kBpsMalformed},
      {"target copy before the start", plain(8).source_read(2).target_copy(1, -1).finish(kSource, empty),
       kBpsMalformed},
  };
  for (const Case& c : cases) {
    Bytes output = {9, 9};
    EXPECT_EQ(apply_bps_patch(kSource, c.patch, output), c.result) << c.name;
    if (c.result != kBpsApplied) {
      EXPECT_EQ(output, (Bytes{9, 9})) << c.name << ": output untouched";
    }
  }
}

TEST(BpsPatch, HostileLengthsAndNumbersAreRefusedBeforeAllocating) {
  const Bytes empty;
  auto with_byte = [] { return BpsWriter(8, 1).source_read(1); };
  // Each byte holds seven bits, so the eleventh would start at bit 70.
  Bytes too_wide = BpsWriter(8, 0).raw(Bytes(10, 0x7F)).raw({0x80}).finish(kSource, empty);  // > 64 bits
  // The last digit, 1 at bit 63, would fit, but nine continued bytes already give 2^63 - 1 in
  // digits and over 2^63 more from the one carried per byte.
  Bytes wraps = BpsWriter(8, 0).raw(Bytes(9, 0x7F)).raw({0x81}).finish(kSource, empty);     // 2^64 + ...
  struct Case {
    const char* name;
    Bytes patch;
  };
  // UINT64_MAX - 3 has its low two bits clear, which means a source read, and the rest is 2^62 -
  // 1, one less than the length.
  const Case cases[] = {
      {"target copy of 2^40", with_byte().target_copy(uint64_t{1} << 40, 0).finish(kSource, empty)},
      {"target read of 2^40", with_byte().number(((uint64_t{1} << 40) - 1) << 2 | 1).finish(kSource, empty)},
      {"source read of 2^62", with_byte().number(UINT64_MAX - 3).finish(kSource, empty)},
      {"output past 256 MiB", with_byte().target_copy(kBpsMaxOutputSize, 0).finish(kSource, empty)},
      {"source copy offset of 2^62", with_byte().source_copy(1, int64_t{1} << 62).finish(kSource, empty)},
      {"number wider than 64 bits", too_wide},
      {"number that wraps 64 bits", wraps},
  };
  for (const Case& c : cases) {
    Bytes output;
    EXPECT_EQ(apply_bps_patch(kSource, c.patch, output), kBpsMalformed) << c.name;
    EXPECT_TRUE(output.empty()) << c.name;
  }

  // A declared target past the largest image is refused before anything is reserved.
  const Bytes huge_declared = BpsWriter(8, uint64_t{1} << 40).source_read(8).finish(kSource, kSource);
  Bytes output;
  EXPECT_EQ(apply_bps_patch(kSource, huge_declared, output), kBpsMalformed);
  EXPECT_TRUE(output.empty());

  // A caller that takes one target size refuses a patch that declares another before making it.
  const Bytes two = BpsWriter(8, 2).source_read(2).finish(kSource, Bytes(kSource.begin(), kSource.begin() + 2));
  EXPECT_EQ(apply_bps_patch(kSource, two, output, 8), kBpsTargetSizeNotAccepted);
  EXPECT_TRUE(output.empty());
  // The same patch passes once its own size is accepted, so the refusal above came from the size
  // alone.
  EXPECT_EQ(apply_bps_patch(kSource, two, output, 2), kBpsApplied);
  BpsHeader header;
  ASSERT_TRUE(read_bps_header(two, header));
  EXPECT_EQ(header.source_size, 8u);
  EXPECT_EQ(header.target_size, 2u);
  // 0x08 lacks the high bit that ends a number, so the source size runs off the end.
  EXPECT_FALSE(read_bps_header(Bytes{'B', 'P', 'S', '1', 0x08}, header));
}

}  // namespace bps_test
}  // namespace
}  // namespace quorl::mods
