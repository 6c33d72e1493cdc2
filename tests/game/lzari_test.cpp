// LZARI expansion in console memory: round trips through the test-side encoder, hand-made
// streams, the size checks, the state the decoder leaves behind, the helpers on their own and
// malformed blocks.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "game/system/lzari.h"
#include "tests/support/lzari_codec.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"

namespace {
namespace lzari_test {

using namespace lzari;
using testsupport::Call;

// Puts compressed blocks into console memory, runs the game's decoder there and compares the
// bytes, words and tables it leaves. In the fixture, place() lays out block, trailer and guarded
// destination, and decode() then runs over them; expect_state() holds the result against a
// reference decoder. The ring's tail survives from one run to the next and can be read by a match,
// so the reference has to be given the tail as it was before the run. Other tests call the
// decoder's helpers singly, and the renormalisation test needs no console memory at all.
constexpr uint32_t kBlock = 0x80300000;
// The destination lies 1 MiB above the block, so a block and its trailer have to stay shorter than
// that.
constexpr uint32_t kDest = 0x80400000;
constexpr uint32_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

class Lzari : public testsupport::ConsoleMemoryTest {
 protected:
  // Places the block with `trailer` behind it and a guard pattern over the destination.
  void place(const std::vector<uint8_t>& block, uint32_t capacity,
             const std::vector<uint8_t>& trailer = {}) {
    mem.write_bytes(kBlock, block);
    mem.write_bytes(kBlock + static_cast<uint32_t>(block.size()), trailer);
    // The fill covers the capacity as well as the guard, so a byte the decoder skips shows up just
    // as one written too far does.
    mem.write_bytes(kDest, std::vector<uint8_t>(capacity + kGuard, kGuardByte));
  }

  // Returns the decoder's signed result, 0 or -1 in these tests. The stack pointer is checked on
  // every run, failing ones included, so an exit path that leaves its frame on the stack is
  // caught.
  int32_t decode(uint32_t block_len, uint32_t capacity) {
    Call call(mem);
    call.args({block_len, kBlock, capacity, kDest}).run(lzariDecode);
    EXPECT_EQ(call.sp(), 0x801FFF00u);
    return call.v0_s32();
  }

  // The 60 bytes from ring index 4036 to 4095, where the first output goes. The decoder does not
  // clear them, so call this before decode(), which overwrites them.
  std::vector<uint8_t> ring_tail() const {
    return mem.read_bytes(kRingAddr + kRingStart, kRingSize - kRingStart);
  }

  // Compares the decoder's words and tables in console memory with the reference's.
  void expect_state(const lzaritest::DecoderState& s, uint32_t output_end) const {
    EXPECT_EQ(mem.read_u32(kValueAddr), s.value);
    EXPECT_EQ(mem.read_u32(kLowAddr), s.low);
    EXPECT_EQ(mem.read_u32(kHighAddr), s.high);
    EXPECT_EQ(mem.read_u32(kStreamAddr), s.stream);
    EXPECT_EQ(mem.read_u32(kBitMaskAddr), s.mask);
    EXPECT_EQ(mem.read_u32(kCurrentByteAddr), s.current);
    EXPECT_EQ(mem.read_u32(kOutputAddr), output_end);
    // Mismatches are summed over all tables, so a broken model gives one failure and not
    // thousands.
    int bad = 0;
    for (uint32_t c = 0; c < kCodeCount; c++) bad += mem.read_u32(kRankOfCodeAddr + 4 * c) != s.rank_of_code[c];
    // Starts at rank 1 because the decoder leaves entry 0 of this table alone; console memory may
    // hold anything there.
    for (uint32_t r = 1; r <= kCodeCount; r++) bad += mem.read_u32(kCodeOfRankAddr + 4 * r) != s.code_of_rank[r];
    for (uint32_t r = 0; r <= kCodeCount; r++) {
      bad += mem.read_u32(kFrequencyAddr + 4 * r) != s.freq[r];
      bad += mem.read_u32(kCumulativeAddr + 4 * r) != s.cum[r];
    }
    for (uint32_t i = 0; i <= 4096; i++) bad += mem.read_u32(kPositionCumulativeAddr + 4 * i) != s.pos_cum[i];
    EXPECT_EQ(bad, 0) << "table words differ from the reference";
    EXPECT_EQ(mem.read_bytes(kRingAddr, kRingSize), std::vector<uint8_t>(s.ring, s.ring + kRingSize));
  }
};

struct RoundTrip {
  std::string name;
  std::vector<uint8_t> input;
  lzaritest::CompressOptions options;
};

TEST_F(Lzari, RoundTripsMatchInputReferenceAndState) {
  const std::vector<RoundTrip> cases = {
      {"one byte", {0x41}, {}},
      {"three spaces", {0x20, 0x20, 0x20}, {}},
      {"random, long enough to rescale", lzaritest::random_bytes(50000, 1), {}},
      {"text", lzaritest::text_like(60000, 2), {}},
      {"text, shortened matches", lzaritest::text_like(30000, 3), {false, 48, 77}},
      {"long runs", lzaritest::long_runs(200000, 4), {}},
      {"mixed", lzaritest::mixed_data(150000, 5), {false, 16, 5}},
      {"literals only", lzaritest::text_like(40000, 6), {true, 0, 0}},
  };
  std::mt19937 rng(99);
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> block = lzaritest::compress(c.input, c.options);
    const uint32_t len = static_cast<uint32_t>(block.size());
    const uint32_t size = static_cast<uint32_t>(c.input.size());
    // Leftovers of an earlier expansion in the ring's tail and junk behind the block.
    mem.write_bytes(kRingAddr + kRingStart, lzaritest::random_bytes(kRingSize - kRingStart, rng()));
    // Read back before the run, so that the reference starts from the same leftovers as the
    // decoder.
    const std::vector<uint8_t> tail = ring_tail();
    place(block, size, lzaritest::random_bytes(16, rng()));

    ASSERT_EQ(decode(len, size), 0);
    ASSERT_EQ(mem.read_bytes(kDest, size), c.input);
    EXPECT_EQ(mem.read_bytes(kDest + size, kGuard), std::vector<uint8_t>(kGuard, kGuardByte));

    lzaritest::DecoderState ref;
    EXPECT_EQ(lzaritest::reference_decode(block, size, tail.data(), kBlock, &ref), c.input);
    expect_state(ref, kDest + size);
    EXPECT_EQ(mem.read_u32(kSizeAddr), size);
    EXPECT_EQ(mem.read_u32(kCompressedSizeAddr), len);
    EXPECT_EQ(mem.read_u32(kCapacityAddr), size);

    // The decoder reads up to two bytes past a block; whatever they hold, nothing changes.
    place(block, size + 100, lzaritest::random_bytes(16, rng()));
    // Neither the longer block length nor the spare capacity lengthens the output: the size word
    // inside the block decides where it ends, so the byte at kDest + size keeps the fill.
    ASSERT_EQ(decode(len + 16, size + 100), 0);
    EXPECT_EQ(mem.read_bytes(kDest, size), c.input);
    EXPECT_EQ(mem.read_u8(kDest + size), kGuardByte);
  }
}

// Blocks written code by code.
struct HandMade {
  std::string name;
  std::vector<std::pair<uint32_t, uint32_t>> codes;  // {code, position} (position for matches)
  // The size word put in the block. It may be less than the codes would produce, as in the last
  // case, where two of three literals are left over.
  uint32_t size;
  std::string expected;
};

TEST_F(Lzari, HandMadeStreams) {
  const std::vector<HandMade> cases = {
      // Ring bytes 4035, 4036, 4037: the last two are written by the copy just before it reads them.
      {"first code a 3-byte match at position 0", {{256, 0}}, 3, "   "},
      {"a 60-byte match repeating one byte", {{'X', 0}, {313, 0}}, 61, std::string(61, 'X')},
      {"overlapping match of period 2", {{'a', 0}, {'b', 0}, {259, 1}}, 8, "abababab"},
      {"match back to the first initial space", {{'Z', 0}, {256, 4036}}, 4, "Z   "},
      {"a size of 1 stops after the first literal", {{'Q', 0}, {'R', 0}, {'S', 0}}, 1, "Q"},
  };
  for (const HandMade& c : cases) {
    SCOPED_TRACE(c.name);
    lzaritest::Encoder enc;
    for (auto [code, pos] : c.codes) {
      // Codes below 256 are literals; from 256 on they are matches of code - 253 bytes, each
      // followed by its position. Code 259 copies 6 bytes: after "ab" the write index is 4038,
      // position 1 starts the copy at 4038 - 1 - 1 = 4036, the 'a', and the copy runs on into its
      // own output.
      enc.symbol(code);
      if (code >= 256) enc.position(pos);
    }
    const std::vector<uint8_t> block = enc.finish(c.size);
    // The tail gets a value that no case expects, so a match that reads a tail byte before it is
    // written gives 0xAA where a space or a letter should be.
    mem.write_bytes(kRingAddr + kRingStart, std::vector<uint8_t>(kRingSize - kRingStart, 0xAA));
    place(block, 100);
    ASSERT_EQ(decode(static_cast<uint32_t>(block.size()), 100), 0);
    EXPECT_EQ(mem.read_bytes(kDest, c.size), std::vector<uint8_t>(c.expected.begin(), c.expected.end()));
    EXPECT_EQ(mem.read_u8(kDest + c.size), kGuardByte);
    EXPECT_EQ(mem.read_u32(kOutputAddr), kDest + c.size);
  }
}

// Every position code once, each in a match of a random length, after random literals.
TEST_F(Lzari, EveryPositionAndLengthDecodesAsTheReference) {
  std::mt19937 rng(12);
  lzaritest::Encoder enc;
  uint32_t size = 0;
  // 5000 literals are more than the ring's 4096 bytes, so every ring byte holds random output
  // before the first match, and a wrong position is unlikely to copy the right bytes by chance.
  for (int k = 0; k < 5000; k++, size++) enc.symbol(rng() % 256);
  for (uint32_t p = 0; p < kRingSize; p++) {
    // The first 58 positions take the lengths 3 to 60 in turn, so each length occurs at least once
    // whatever the generator gives; later positions draw theirs at random.
    const uint32_t len = kMinMatch + (p < 58 ? p : rng() % (kMaxMatch - kMinMatch + 1));
    enc.symbol(len + 253);
    enc.position(p);
    size += len;
  }
  const std::vector<uint8_t> block = enc.finish(size);
  const std::vector<uint8_t> tail = ring_tail();
  place(block, size);
  ASSERT_EQ(decode(static_cast<uint32_t>(block.size()), size), 0);
  lzaritest::DecoderState ref;
  EXPECT_EQ(mem.read_bytes(kDest, size), lzaritest::reference_decode(block, size, tail.data(), kBlock, &ref));
  expect_state(ref, kDest + size);
}

TEST_F(Lzari, SizeWordOfZeroOrAboveCapacityFailsBeforeAnyOutput) {
  struct Case {
    uint32_t size, capacity;
    int32_t result;
  };
  // A size equal to the capacity is still accepted. 0xFFFFFFFF has to fail whether it is taken as
  // a huge number or as -1, and a capacity of 0 leaves no valid size.
  const Case cases[] = {{0, 100, -1}, {101, 100, -1}, {0xFFFFFFFF, 100, -1}, {100, 100, 0}, {5, 0, -1}};
  const std::vector<uint8_t> input = lzaritest::text_like(100, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " capacity " << c.capacity);
    std::vector<uint8_t> block = lzaritest::compress(input);
    // The block starts with its size word, most significant byte first. Only that word is changed;
    // the coded data behind it stays valid for 100 bytes, which the accepted case relies on.
    block[0] = static_cast<uint8_t>(c.size >> 24);
    block[1] = static_cast<uint8_t>(c.size >> 16);
    block[2] = static_cast<uint8_t>(c.size >> 8);
    block[3] = static_cast<uint8_t>(c.size);
    // Stale state everywhere, so that what the decoder resets shows.
    for (uint32_t a : {kValueAddr, kLowAddr, kHighAddr, kBitMaskAddr, kCurrentByteAddr}) mem.write_u32(a, 0x5555);
    // A marker in the frequency of rank 1. Rebuilding the model would set it to 1, so its survival
    // shows that the size check comes before the rebuild.
    mem.write_u32(kFrequencyAddr + 4, 0x1234);
    place(block, c.capacity);
    const uint32_t len = static_cast<uint32_t>(block.size());
    ASSERT_EQ(decode(len, c.capacity), c.result);
    EXPECT_EQ(mem.read_u32(kSizeAddr), c.size);
    EXPECT_EQ(mem.read_u32(kCompressedSizeAddr), len);
    EXPECT_EQ(mem.read_u32(kCapacityAddr), c.capacity);
    if (c.result == 0) {
      EXPECT_EQ(mem.read_bytes(kDest, 100), input);
      continue;
    }
    EXPECT_EQ(mem.read_bytes(kDest, c.capacity + kGuard),
              std::vector<uint8_t>(c.capacity + kGuard, kGuardByte));
    // On a refused size the coder's words are already at their start values and the stream stands
    // just behind the size word, but no code bits have been read: value and mask are still 0.
    EXPECT_EQ(mem.read_u32(kLowAddr), 0u);
    EXPECT_EQ(mem.read_u32(kHighAddr), 0x20000u);
    EXPECT_EQ(mem.read_u32(kValueAddr), 0u);
    EXPECT_EQ(mem.read_u32(kBitMaskAddr), 0u);
    EXPECT_EQ(mem.read_u32(kCurrentByteAddr), 0u);
    EXPECT_EQ(mem.read_u32(kStreamAddr), kBlock + 4);
    EXPECT_EQ(mem.read_u32(kOutputAddr), kDest);
    EXPECT_EQ(mem.read_u32(kFrequencyAddr + 4), 0x1234u) << "the model is not rebuilt";
  }
}

// One literal repeated: its code climbs to rank 1 and the total grows by one per code, from
// 314. The rescale test sees the total before the code is counted, so after 32,453 codes it is
// 0x7FFF, and the 32,454th code first halves (frequency (32454 + 1) >> 1 = 16227, the other 313
// ranks 1) and then counts: total 16227 + 313 + 1.
TEST_F(Lzari, RescaleHappensWhenTheTotalReachesTheLimitBeforeCounting) {
  struct Case {
    uint32_t codes, total, top_frequency;
  };
  // Halving rounds up, (f + 1) >> 1, so a frequency of 1 stays 1 and no code drops out of the
  // model. The third case shows that counting then goes on by one per code: 16541 + 1 and 16228 +
  // 1.
  const Case cases[] = {{32453, 0x7FFF, 32454}, {32454, 16541, 16228}, {32455, 16542, 16229}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    const std::vector<uint8_t> input(c.codes, 'A');
    // Matches are switched off here. A run of one letter would otherwise be coded mostly as
    // matches, and the number of codes would no longer be c.codes.
    const std::vector<uint8_t> block = lzaritest::compress(input, {true, 0, 0});
    place(block, c.codes);
    ASSERT_EQ(decode(static_cast<uint32_t>(block.size()), c.codes), 0);
    EXPECT_EQ(mem.read_bytes(kDest, c.codes), input);
    // Entry 0 of the cumulative table is the total over all ranks.
    EXPECT_EQ(mem.read_u32(kCumulativeAddr), c.total);
    EXPECT_EQ(mem.read_u32(kFrequencyAddr + 4), c.top_frequency);
    EXPECT_EQ(mem.read_u32(kCodeOfRankAddr + 4), uint32_t{'A'});
    EXPECT_EQ(mem.read_u32(kRankOfCodeAddr + 4 * 'A'), 1u);
    // In a fresh model code c has rank c + 1, so 'A' (65) starts at rank 66 and code 0 at rank 1.
    // The first 'A' swaps the two, and code 0 stays at 66 from then on.
    EXPECT_EQ(mem.read_u32(kRankOfCodeAddr), uint32_t{'A' + 1}) << "code 0 took the old rank";
    EXPECT_EQ(mem.read_u32(kFrequencyAddr), 0u);
  }
}

TEST_F(Lzari, CodeOfRankEntryZeroIsNeverWritten) {
  mem.write_u32(kCodeOfRankAddr, 0xDEADBEEF);
  const std::vector<uint8_t> input = lzaritest::text_like(5000, 9);
  const std::vector<uint8_t> block = lzaritest::compress(input);
  place(block, 5000);
  ASSERT_EQ(decode(static_cast<uint32_t>(block.size()), 5000), 0);
  // The reset is also run on its own, so that both ways of building the tables are covered.
  Call(mem).run(lzariResetModel);
  EXPECT_EQ(mem.read_u32(kCodeOfRankAddr), 0xDEADBEEFu);
}

TEST_F(Lzari, SearchesReturnTheFirstEntryAtOrBelowTheTarget) {
  Call(mem).run(lzariResetModel);  // cumulative[i] = 314 - i
  struct Case {
    uint32_t target, rank;
  };
  // The search starts at rank 1, so targets at or above the total of 314 also give rank 1. For
  // target 100 the first entry not above it is 314 - 214, hence rank 214.
  const Case symbols[] = {{313, 1}, {314, 1}, {0xFFFFFFFF, 1}, {312, 2}, {100, 214}, {1, 313}, {0, 314}};
  for (const Case& c : symbols) {
    Call call(mem);
    call.arg(0, c.target).run(lzariFindSymbol);
    EXPECT_EQ(call.v0(), c.rank) << "symbol target " << c.target;
  }
  const uint32_t p1 = mem.read_u32(kPositionCumulativeAddr + 4);
  const uint32_t p4095 = mem.read_u32(kPositionCumulativeAddr + 4 * 4095);
  EXPECT_EQ(p4095, 2u);  // 10000 / 4296
  // The result is the index of the entry found, less one. Target p4095 stops at entry 4095 and
  // gives 4094; targets 0 and 1 lie below that entry's 2, so they run on to entry 4096 and give
  // 4095.
  const Case positions[] = {{0, 4095}, {1, 4095}, {p4095, 4094}, {p1, 0}, {p1 - 1, 1}, {0xFFFFFFFF, 0}};
  for (const Case& c : positions) {
    Call call(mem);
    call.arg(0, c.target).run(lzariFindPosition);
    EXPECT_EQ(call.v0(), c.rank) << "position target " << c.target;
  }
}

TEST_F(Lzari, ReadBitTakesBytesInOrderMostSignificantBitFirst) {
  mem.write_bytes(kBlock + 4, {0xA5, 0x0F});
  mem.write_u32(kStreamAddr, kBlock + 4);
  // A mask of 0 makes the next read fetch a byte, so the first call moves the stream pointer on
  // and sets the mask to 0x80.
  mem.write_u32(kBitMaskAddr, 0);
  std::string bits;
  for (int k = 0; k < 16; k++) {
    Call call(mem);
    call.run(lzariReadBit);
    bits += call.v0() ? '1' : '0';
    if (k == 0) {
      EXPECT_EQ(mem.read_u32(kStreamAddr), kBlock + 5);
      EXPECT_EQ(mem.read_u32(kCurrentByteAddr), 0xA5u);
      EXPECT_EQ(mem.read_u32(kBitMaskAddr), 0x80u);
    }
  }
  EXPECT_EQ(bits, "1010010100001111");
  // After the sixteenth bit the mask rests at 1 and the pointer is just behind the second byte: a
  // new byte is fetched only when a further bit is asked for.
  EXPECT_EQ(mem.read_u32(kStreamAddr), kBlock + 6);
  EXPECT_EQ(mem.read_u32(kBitMaskAddr), 1u);
}

// The game's helpers, called one by one on console memory as the decoder's steps say, give the
// same bytes and leave the same state as one whole expansion.
TEST_F(Lzari, HelpersStepByStepMatchTheWholeExpansion) {
  // Random bytes seldom repeat three in a row within the ring, so nearly each one is a code of its
  // own, and 34,000 of them pass the 32,454 codes that the first rescale takes.
  std::vector<uint8_t> input = lzaritest::random_bytes(34000, 10);  // crosses a rescale
  const std::vector<uint8_t> text = lzaritest::text_like(20000, 11);
  input.insert(input.end(), text.begin(), text.end());
  const uint32_t size = static_cast<uint32_t>(input.size());
  const std::vector<uint8_t> block = lzaritest::compress(input);
  place(block, size, std::vector<uint8_t>(8, 0));
  ASSERT_EQ(decode(static_cast<uint32_t>(block.size()), size), 0);
  ASSERT_EQ(mem.read_bytes(kDest, size), input);
  // Collects the coder's words and the model's four tables. The output pointer is left out because
  // the loop below writes its output to a host vector, and so does not move it.
  auto snapshot = [&] {
    std::vector<uint32_t> s;
    for (uint32_t a : {kValueAddr, kLowAddr, kHighAddr, kStreamAddr, kBitMaskAddr, kCurrentByteAddr}) {
      s.push_back(mem.read_u32(a));
    }
    for (uint32_t a = kCodeOfRankAddr + 4; a < kCodeOfRankAddr + 4 * 315; a += 4) s.push_back(mem.read_u32(a));
    for (uint32_t a = kRankOfCodeAddr; a < kRankOfCodeAddr + 4 * 314; a += 4) s.push_back(mem.read_u32(a));
    for (uint32_t a = kFrequencyAddr; a < kFrequencyAddr + 4 * 315; a += 4) s.push_back(mem.read_u32(a));
    for (uint32_t a = kCumulativeAddr; a < kCumulativeAddr + 4 * 315; a += 4) s.push_back(mem.read_u32(a));
    return s;
  };
  // Snapshot and ring have to be taken now, as the helpers below work on the same words and
  // tables.
  const std::vector<uint32_t> expected = snapshot();
  const std::vector<uint8_t> ring = mem.read_bytes(kRingAddr, kRingSize);

  // The same expansion by the helpers, the ring kept here.
  for (uint32_t a : {kValueAddr, kLowAddr, kBitMaskAddr, kCurrentByteAddr}) mem.write_u32(a, 0);
  mem.write_u32(kHighAddr, 0x20000);
  mem.write_u32(kStreamAddr, kBlock + 4);
  Call(mem).run(lzariStartBits);
  Call(mem).run(lzariResetModel);
  std::vector<uint8_t> ring_copy(kRingSize, 0x20);
  for (uint32_t k = kRingStart; k < kRingSize; k++) ring_copy[k] = ring[k];  // untouched tail
  std::vector<uint8_t> out;
  uint32_t r = kRingStart;
  // Like the decoder, the loop ends by the output size; the stream is not searched for an end
  // code.
  while (out.size() < size) {
    Call sym(mem);
    sym.run(lzariReadSymbol);
    ASSERT_EQ(sym.sp(), 0x801FFF00u);
    const uint32_t c = static_cast<uint32_t>(sym.v0());
    ASSERT_LT(c, kCodeCount);
    if (c < 256) {
      out.push_back(static_cast<uint8_t>(c));
      ring_copy[r] = static_cast<uint8_t>(c);
      r = (r + 1) & 0xFFF;
      continue;
    }
    Call pos(mem);
    pos.run(lzariReadPosition);
    // Position 0 means the byte written last. The subtraction may wrap below zero and the mask
    // brings it back into the ring: with r = 0 and position 0 the copy starts at 4095.
    const uint32_t from = (r - static_cast<uint32_t>(pos.v0()) - 1) & 0xFFF;
    for (uint32_t k = 0; k < c - 253; k++) {
      // Copied one byte at a time, since the source may run into bytes that this same match has
      // just written.
      const uint8_t b = ring_copy[(from + k) & 0xFFF];
      out.push_back(b);
      ring_copy[r] = b;
      r = (r + 1) & 0xFFF;
    }
  }
  EXPECT_EQ(out, input);
  EXPECT_EQ(snapshot(), expected);
  EXPECT_EQ(ring_copy, ring);
}

// The one-go renormalisation against the loop of steps (bits read as 0), over every interval of
// width 1 to 3 (the longest runs, up to 17 steps) and many random ones.
TEST(LzariRenormalise, MatchesTheLoopOfSteps) {
  // Doubles the interval until it is wide enough around the middle, 0x10000. The upper half is
  // tested before the middle band because an interval such as 0x10000 to 0x18000 fits both and has
  // to be moved down by 0x10000. From 0 to 1 it takes 17 doublings: after 16 `high` is 0x10000,
  // which is not yet above the middle.
  auto loop = [](uint32_t& low, uint32_t& high, uint32_t& value) {
    uint32_t n = 0;
    for (;;) {
      if (low >= 0x10000) {
        value -= 0x10000, low -= 0x10000, high -= 0x10000;
      } else if (low >= 0x8000 && high <= 0x18000) {
        value -= 0x8000, low -= 0x8000, high -= 0x8000;
      } else if (high > 0x10000) {
        return n;
      }
      low *= 2, high *= 2, value *= 2, n++;
    }
  };
  std::mt19937 rng(13);
  int bad = 0, long_runs = 0;
  auto check = [&](uint32_t low, uint32_t high) {
    // The value is any 32-bit number, not one inside the interval, so both forms also have to
    // agree when it wraps around.
    const uint32_t value0 = rng();
    uint32_t l1 = low, h1 = high, v1 = value0, l2 = low, h2 = high, v2 = value0;
    const uint32_t n1 = loop(l1, h1, v1);
    const uint32_t n2 = renormalise_interval(l2, h2, v2);
    // Counted so that the test can show at its end that runs of 16 steps or more did occur.
    long_runs += n1 >= 16;
    if (n1 != n2 || l1 != l2 || h1 != h2 || v1 != v2) {
      // Every mismatch is counted, but only the first five are printed.
      if (bad++ < 5) ADD_FAILURE() << std::hex << "low " << low << " high " << high;
    }
  };
  for (uint32_t width = 1; width <= 3; width++) {
    for (uint32_t low = 0; low + width <= 0x20000; low++) check(low, low + width);
  }
  for (int k = 0; k < 200000; k++) {
    const uint32_t a = rng() % 0x20001, b = rng() % 0x20001;
    // Equal ends are skipped: an empty interval stays empty however often it is doubled, and the
    // loop would not end.
    if (a != b) check(std::min(a, b), std::max(a, b));
  }
  EXPECT_EQ(bad, 0);
  EXPECT_GT(long_runs, 0);
}

// Random bytes under random size words: no crash, nothing written past the capacity, and the
// bytes behind the block never change the output.
TEST_F(Lzari, MalformedBlocksStayInsideTheirBuffers) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    const uint32_t capacity = 1 + rng() % 3000;
    const uint32_t len = rng() % 600;
    std::vector<uint8_t> block = lzaritest::random_bytes(len, rng());
    // About one round in eight takes any 32-bit size, which is nearly always above the capacity
    // and refused. The others take 1 to `capacity`, so that the random bytes really get decoded.
    const uint32_t size = rng() % 8 == 0 ? rng() : 1 + rng() % capacity;
    if (len >= 4) {
      block[0] = static_cast<uint8_t>(size >> 24);
      block[1] = static_cast<uint8_t>(size >> 16);
      block[2] = static_cast<uint8_t>(size >> 8);
      block[3] = static_cast<uint8_t>(size);
    }
    const std::vector<uint8_t> tail = ring_tail();
    place(block, capacity, lzaritest::random_bytes(64, rng()));
    const int32_t first = decode(len, capacity);
    const std::vector<uint8_t> out = mem.read_bytes(kDest, capacity);
    EXPECT_EQ(mem.read_bytes(kDest + capacity, kGuard), std::vector<uint8_t>(kGuard, kGuardByte));

    std::vector<uint8_t> ref = lzaritest::reference_decode(block, capacity, tail.data(), kBlock, nullptr);
    // An empty result from the reference stands for a refused block, for which the game's decoder
    // has to return -1.
    EXPECT_EQ(first, ref.empty() ? -1 : 0);
    if (!ref.empty()) {
      // Past the size word's length the destination has to keep its fill, so the reference output
      // is padded with the guard byte up to the capacity before the two are compared.
      ref.resize(capacity, kGuardByte);
      EXPECT_EQ(out, ref);
    }

    // The first run has overwritten the ring's tail. It is put back so that the second run differs
    // from the first only in the bytes behind the block.
    mem.write_bytes(kRingAddr + kRingStart, tail);
    place(block, capacity, lzaritest::random_bytes(64, rng()));
    EXPECT_EQ(decode(len, capacity), first);
    EXPECT_EQ(mem.read_bytes(kDest, capacity), out);
  }
}

}  // namespace lzari_test
}  // namespace
