// The audio heap (alignment, rounding, the end of the region, exhaustion) on its own and under
// the sound start-up, and the standard audio library's shared routines: list links, the byte
// copy, low-pass coefficients, the delay modulation, the effect's parameter handlers and its
// constructor over synthetic preset tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "game/audio/contract.h"
#include "game/audio/heap.h"
#include "game/audio/library.h"
#include "game/boot/boot.h"
#include "game/console_call.h"
#include "game/devices/devices.h"
#include "game/graphics/graphics.h"
#include "tests/support/game_world.h"

namespace {
namespace heap_records_test {

using namespace gametest;
namespace audio = game::audio;
namespace heap = audio::heap;
namespace link = audio::link;
namespace section = audio::section;
namespace lowpass = audio::lowpass;
namespace effect = audio::effect;

// The game's heap region, 0x801B45D8 plus 0x3EBC0 bytes, ends exactly at this address, so a heap
// that handed out one byte past its region would overwrite the bank.
constexpr uint32_t kSoundBankBuffer = 0x801F3198;

// Comparing bit patterns makes a float check exact, down to the rounding and the sign of zero, and
// lets float fields stand beside integers in tables of expected words.
uint32_t bits(float f) { return game::float_bits(f); }

class AudioHeap : public GameTest {
 protected:
  // A heap record over a region, through audioHeapInit, with count garbage before.
  uint32_t init(uint32_t start, uint32_t length) {
    const uint32_t h = scratch(heap::kSize);
    // With garbage in all four words, a field that audioHeapInit failed to write could not pass
    // for a correct zero.
    words(h, {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF});
    run(audio::kAudioHeapInit, {h, start, length});
    return h;
  }
  // The size is the fifth argument, so it goes in the second list, for the stack. Tests that don't
  // look at the first two arguments get zeros for them.
  uint32_t alloc(uint32_t h, uint32_t count, uint32_t size) {
    return run(audio::kAudioHeapAlloc, {0, 0, h, count}, {size});
  }
  uint32_t current(uint32_t h) const { return mem.read_u32(h + heap::kCurrent); }
};

TEST_F(AudioHeap, InitAlignsTheBaseAndTheHeapEndsWhereTheRegionEnds) {
  struct Case {
    // The base is rounded up to 16 bytes and the bytes skipped come off the length, so the end
    // stays put. A start of 0x80300001 moves up by 15, which leaves 0x100 - 0xF = 0xF1.
    uint32_t start, length, base, usable;
  };
  const Case cases[] = {{0x801B45D8, 0x3EBC0, 0x801B45E0, 0x3EBB8},  // the game's region
                        {0x80300000, 0x1000, 0x80300000, 0x1000},
                        {0x80300001, 0x100, 0x80300010, 0xF1},
                        {0x8030000F, 0x100, 0x80300010, 0xFF}};
  for (const Case& k : cases) {
    const uint32_t h = init(k.start, k.length);
    EXPECT_EQ(mem.read_u32(h + heap::kBase), k.base) << std::hex << k.start;
    EXPECT_EQ(current(h), k.base);
    EXPECT_EQ(mem.read_u32(h + heap::kLength), k.usable) << std::hex << k.start;
    EXPECT_EQ(mem.read_u32(h + heap::kCount), 0u);
  }
}

TEST_F(AudioHeap, BlocksAreRoundedUpToSixteenBytes) {
  struct Case {
    uint32_t count, size, taken;
  };
  // The product of count and size is rounded, not the size alone: 3 x 40 = 120 takes 128 bytes,
  // where rounding each element first would take 144.
  const Case cases[] = {{1, 1, 16}, {1, 16, 16}, {1, 17, 32}, {17, 1, 32}, {3, 40, 128}, {0x4000, 2, 0x8000}};
  for (const Case& k : cases) {
    const uint32_t h = init(0x80300000, 0x10000);
    EXPECT_EQ(alloc(h, k.count, k.size), 0x80300000u);
    // A block's size is not reported anywhere, so the address of a second allocation shows how
    // much the first one took.
    EXPECT_EQ(alloc(h, 1, 1), 0x80300000u + k.taken) << k.count << " x " << k.size;
  }
}

TEST_F(AudioHeap, ExhaustionGivesZeroAndKeepsThePosition) {
  const uint32_t h = init(0x80300000, 0x60);
  EXPECT_EQ(alloc(h, 1, 0x40), 0x80300000u);
  EXPECT_EQ(alloc(h, 1, 0x21), 0u);  // 0x30 after rounding: 0x10 too many
  // A refused request must leave the position alone, or the exact fit that follows would no longer
  // find its 0x20 bytes.
  EXPECT_EQ(current(h), 0x80300040u);
  EXPECT_EQ(alloc(h, 2, 0x10), 0x80300040u);  // exactly to the end
  EXPECT_EQ(current(h), 0x80300060u);
  struct Case {
    uint32_t count, size, result;
  };
  // The heap is full here. Requests that need storage give 0, but a product of zero bytes still
  // succeeds and returns the current position, so a nonzero result does not prove that any storage
  // was handed out.
  const Case full[] = {{1, 1, 0},
                       {1, 16, 0},
                       {0x10000, 0x10000, 0x80300060},  // the 32-bit product is 0
                       {0, 7, 0x80300060},
                       {7, 0, 0x80300060},
                       {0, 0, 0x80300060}};
  for (const Case& k : full) {
    EXPECT_EQ(alloc(h, k.count, k.size), k.result) << k.count << " x " << k.size;
    EXPECT_EQ(current(h), 0x80300060u);
  }
}

TEST_F(AudioHeap, NoBlockOfTheGameRegionReachesTheSoundBankBuffer) {
  const uint32_t h = init(game::sound::kHeap, game::sound::kHeapSize);
  const uint32_t base = mem.read_u32(h + heap::kBase);
  // The distance to the bank is 0x3EBB8, which rounds down to 0x3EBB0. This one block therefore
  // takes everything the heap can give and leaves 8 bytes that no rounded block fits into.
  const uint32_t most = (kSoundBankBuffer - base) & ~15u;
  EXPECT_EQ(alloc(h, 1, most), base);
  EXPECT_EQ(current(h), 0x801F3190u);
  EXPECT_EQ(alloc(h, 1, 1), 0u) << "a block 0x801f3190..0x801f31a0 would pass into the bank buffer";
  // Eight bytes would fit in the gap as they are, but the request is rounded to 16 before it is
  // held against the end.
  EXPECT_EQ(alloc(h, 2, 4), 0u);
}

TEST_F(AudioHeap, AllocStoresItsFirstTwoArgumentsInTheCallersFrame) {
  const uint32_t h = init(0x80300000, 0x100);
  // In the MIPS calling convention the caller reserves stack slots for the four register
  // arguments, and the callee may store them there. The slots are zeroed first so that the values
  // found later must come from this call.
  words(kStackTop, {0, 0});
  run(audio::kAudioHeapAlloc, {0x11111111, 0x22222222, h, 1}, {16});
  EXPECT_EQ(mem.read_u32(kStackTop + 0), 0x11111111u);
  EXPECT_EQ(mem.read_u32(kStackTop + 4), 0x22222222u);
}

TEST_F(AudioHeap, SoundStartUpSetsUpItsHeapOverTheGameRegion) {
  fake_unbuilt();
  // The music player's entry points record the start-up's calls.
  for (const game::Service& s : audio::kServices) {
    // The services are picked by the prefix of their names, so an entry point added to the table
    // under that prefix is faked here without a change to the test.
    if (std::string_view(s.name).starts_with("musicPlayer")) fake(s);
  }
  fake(game::gfx::kRomDmaRead, "romDmaRead");
  // The record starts with wrong values in all four fields, so the start-up has to set each of
  // them, including the zero count.
  words(game::sound::kHeapRecord, {1, 2, 3, 4});
  run(game::callee::kSoundInit);
  EXPECT_EQ(mem.read_u32(game::sound::kHeapRecord + heap::kBase), 0x801B45E0u);
  EXPECT_EQ(mem.read_u32(game::sound::kHeapRecord + heap::kCurrent), 0x801B45E0u);
  EXPECT_EQ(mem.read_u32(game::sound::kHeapRecord + heap::kLength), 0x3EBB8u);
  EXPECT_EQ(mem.read_u32(game::sound::kHeapRecord + heap::kCount), 0u);
  // Checking the front of the record pins the order as well as the call: setting the table must
  // come before the other recorded calls.
  EXPECT_EQ(calls().front().name, "musicPlayerSetTable");
}

// ---- lists and the byte copy ----------------------------------------------------------------------

class AudioLinks : public GameTest {
 protected:
  // Nodes 0 (the head) .. n-1, their words as garbage.
  std::vector<uint32_t> nodes(int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) {
      out.push_back(scratch(link::kSize));
      // Each node gets its own pair of garbage words, so a link that was never written cannot look
      // like a null or like another node's address.
      words(out.back(), {0xBAD0000u + static_cast<uint32_t>(i), 0xBAD1000u + static_cast<uint32_t>(i)});
    }
    // Only the head is made a valid empty list. The other nodes keep their garbage, since linking
    // has to fill in both words of the node it inserts.
    mem.write_u32(out[0] + link::kNext, 0);
    mem.write_u32(out[0] + link::kPrevious, 0);
    return out;
  }
  uint32_t next(uint32_t n) const { return mem.read_u32(n + link::kNext); }
  uint32_t previous(uint32_t n) const { return mem.read_u32(n + link::kPrevious); }
};

TEST_F(AudioLinks, LinkAndUnlinkKeepBothDirectionsOfTheList) {
  const std::vector<uint32_t> n = nodes(4);
  const uint32_t head = n[0];
  // The first argument is the new node and the second the node it goes after, which may be the
  // head or any member.
  run(audio::kLinkAudioNode, {n[1], head});
  EXPECT_EQ(next(n[1]), 0u);
  EXPECT_EQ(previous(n[1]), head);
  EXPECT_EQ(next(head), n[1]);

  // Inserting after the head pushes node 1 back, so its previous word must change from the head to
  // node 2. The next insertion covers the other case, a node with no successor.
  run(audio::kLinkAudioNode, {n[2], head});  // head, 2, 1
  run(audio::kLinkAudioNode, {n[3], n[1]});  // head, 2, 1, 3
  const uint32_t forward[] = {head, n[2], n[1], n[3]};
  // Four nodes make three neighbouring pairs, and each pair is checked from both sides.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(next(forward[i]), forward[i + 1]) << i;
    EXPECT_EQ(previous(forward[i + 1]), forward[i]) << i;
  }
  EXPECT_EQ(next(n[3]), 0u);

  run(audio::kUnlinkAudioNode, {n[1]});  // from the middle
  EXPECT_EQ(next(n[2]), n[3]);
  EXPECT_EQ(previous(n[3]), n[2]);
  EXPECT_EQ(next(n[1]), n[3]) << "an unlinked node keeps its words";
  EXPECT_EQ(previous(n[1]), n[2]);
  // The last node has no successor whose previous word could be updated; only its predecessor
  // changes, to a null next.
  run(audio::kUnlinkAudioNode, {n[3]});  // the last
  EXPECT_EQ(next(n[2]), 0u);
  run(audio::kUnlinkAudioNode, {n[2]});  // the only member
  EXPECT_EQ(next(head), 0u);
  // Node 2 also keeps its words: its next was already null once node 3 had gone, and its previous
  // still names the head although the head no longer points to it.
  EXPECT_EQ(next(n[2]), 0u);
  EXPECT_EQ(previous(n[2]), head);
}

TEST_F(GameTest, CopyAudioBytesRunsByteByByteUpward) {
  struct Case {
    uint32_t from, to;
    int32_t count;
  };
  // Overlapping forward (each byte copies the one written just before), short, odd lengths and
  // alignments, and counts that copy nothing.
  const Case cases[] = {{0, 1, 8},   {0, 40, 7}, {3, 41, 7}, {1, 42, 13},
                        {2, 40, 32}, {8, 4, 9},  {0, 40, 0}, {0, 40, -1}};
  const uint32_t block = scratch(128);
  for (const Case& k : cases) {
    std::vector<uint8_t> before(96);
    // A step of 3 gives 96 different byte values even though the sum wraps at 256, so a byte taken
    // from the wrong place shows up.
    for (uint32_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(0x40 + 3 * i);
    mem.write_bytes(block, before);
    std::vector<uint8_t> expected = before;
    // The expected bytes come from the same upward loop in one buffer, so overlap counts. From 0
    // to 1 over 8 bytes, the first byte, 0x40, spreads through bytes 1 to 8, where a memmove would
    // shift the old values instead. Counts of 0 and -1 never enter the loop.
    for (int32_t i = 0; i < k.count; ++i) expected[k.to + i] = expected[k.from + i];
    // The count of -1 is passed as 0xFFFFFFFF, so the routine has to treat it as signed to copy
    // nothing.
    run(audio::kCopyAudioBytes, {block + k.from, block + k.to, static_cast<uint32_t>(k.count)});
    // The whole 96-byte pattern is compared, which also catches writes before or after the
    // destination.
    EXPECT_EQ(mem.read_bytes(block, 96), expected) << k.from << " -> " << k.to << ", " << k.count;
  }
}

// ---- low-pass, modulation and the effect's handlers ---------------------------------------------

class AudioEffect : public GameTest {
 protected:
  void SetUp() override { fake_unbuilt(); }
  // A LowPassState with this cut-off over garbage; initLowPassFilter run on it.
  uint32_t low_pass(int16_t cut_off) {
    const uint32_t lp = scratch(lowpass::kSize);
    // The garbage makes the zeroed coefficients and the untouched state word visible. The cut-off
    // is written after it because it is the one input the routine reads.
    for (uint32_t o = 0; o < lowpass::kSize; o += 4) mem.write_u32(lp + o, 0xA5A5A5A5);
    mem.write_u16(lp + lowpass::kCutOff, static_cast<uint16_t>(cut_off));
    run(audio::kInitLowPassFilter, {lp});
    return lp;
  }
  int16_t coefficient(uint32_t lp, uint32_t i) const {
    return static_cast<int16_t>(mem.read_u16(lp + lowpass::kCoefficients + 2 * i));
  }
};

TEST_F(AudioEffect, LowPassCoefficientsArePowersOfHalfTheCutOff) {
  struct Case {
    // f is half the cut-off and the gain is 16384 - f. With 16384 standing for 1, the tail holds
    // the rising powers of f: a cut-off of 10000 gives f = 5000, then 5000 x 5000 / 16384 = 1525.
    // The fraction is carried along: restarting from the truncated 465 would give 141 instead of
    // 142.
    int16_t cut_off, gain, f;
    int16_t tail[7];  // coefficients 9..15
  };
  const Case cases[] = {
      {0, 16384, 0, {0, 0, 0, 0, 0, 0, 0}},
      {-1, 16385, -1, {0, 0, 0, 0, 0, 0, 0}},  // half of -1 rounds toward minus infinity
      {1, 16384, 0, {0, 0, 0, 0, 0, 0, 0}},
      {16384, 8192, 8192, {4096, 2048, 1024, 512, 256, 128, 64}},
      {-16384, 24576, -8192, {4096, -2048, 1024, -512, 256, -128, 64}},
      {10000, 11384, 5000, {1525, 465, 142, 43, 13, 4, 1}},
      {-32768, -32768, -16384, {16384, -16384, 16384, -16384, 16384, -16384, 16384}},  // gain 32768
  };
  for (const Case& k : cases) {
    const uint32_t lp = low_pass(k.cut_off);
    // The gain is a halfword read back as signed. For a cut-off of -32768 it is 16384 + 16384 =
    // 32768, which reads as -32768.
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(lp + lowpass::kGain)), k.gain) << k.cut_off;
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(coefficient(lp, i), 0) << k.cut_off << " coefficient " << i;
    EXPECT_EQ(coefficient(lp, 8), k.f) << k.cut_off;
    for (uint32_t i = 9; i < 16; ++i) EXPECT_EQ(coefficient(lp, i), k.tail[i - 9]) << k.cut_off << " coefficient " << i;
    EXPECT_EQ(mem.read_u32(lp + lowpass::kFirst), 1u);
    EXPECT_EQ(mem.read_u32(lp + lowpass::kState), 0xA5A5A5A5u) << "the state block is not touched";
  }
}

// The value moves by increment x samples and drops by 4 once past 2; the result is (|value| - 1) x
// depth. From 1.75 with 0.25 x 2 it reaches 2.25 and wraps to -1.75, and a depth of 2 gives 0.75 x
// 2 = 1.5.
TEST_F(AudioEffect, ModulationIsATriangleWithinTheDepth) {
  const uint32_t d = scratch(section::kSize);
  auto step = [&](float value, float increment, int32_t samples, float depth) {
    K(d + section::kModValue, value);
    K(d + section::kModIncrement, increment);
    K(d + section::kModDepth, depth);
    return call(audio::kModulateDelay, {{d, static_cast<uint32_t>(samples)}}).f0();
  };
  // Past 2 the value drops by 4 (in double precision, stored as a single).
  const float wrapped = static_cast<float>(static_cast<double>(1.9f + 0.1f * 2.0f) - 4.0);
  EXPECT_EQ(bits(step(1.9f, 0.1f, 2, 3.0f)),
            bits(static_cast<float>(static_cast<double>(std::fabs(wrapped)) - 1.0) * 3.0f));
  EXPECT_EQ(bits(mem.read_f32(d + section::kModValue)), bits(wrapped));
  // This checks the expected value itself, in case the arithmetic above were wrong in the same way
  // as the routine.
  EXPECT_NEAR(wrapped, -1.9f, 1e-6f);
  struct Case {
    float value, increment;
    int32_t samples;
    float result, after;
  };
  const Case cases[] = {{0.5f, 0.25f, 2, 0.0f, 1.0f},    {-1.5f, 0.0f, 184, 1.0f, -1.5f},
                        {1.0f, 0.5f, 2, 2.0f, 2.0f},      // 2 itself stays
                        {0.0f, 0.125f, -8, 0.0f, -1.0f},  // a negative count runs backward
                        {1.75f, 0.25f, 2, 1.5f, -1.75f}};
  for (const Case& k : cases) {
    EXPECT_FLOAT_EQ(step(k.value, k.increment, k.samples, 2.0f), k.result) << k.value;
    EXPECT_FLOAT_EQ(mem.read_f32(d + section::kModValue), k.after) << k.value;
  }

  K(d + section::kModValue, 1.0f);
  K(d + section::kModIncrement, 0.0013f);
  K(d + section::kModDepth, 7.5f);
  // The value is carried from call to call. Each step adds 0.0013 x 184 = 0.2392, so 2000 steps
  // wrap it well over a hundred times, and accumulated rounding must not push it out of range.
  for (int i = 0; i < 2000; ++i) {
    const float m = call(audio::kModulateDelay, {{d, 184}}).f0();
    ASSERT_LE(std::fabs(m), 7.5f) << i;
    const float value = mem.read_f32(d + section::kModValue);
    ASSERT_GE(value, -2.0f) << i;
    // The upper bound is inclusive because a value of exactly 2 is not wrapped.
    ASSERT_LE(value, 2.0f) << i;
  }
}

TEST_F(AudioEffect, SetEffectSourceTakesOnlyRequestOne) {
  const uint32_t e = scratch(effect::kSize);
  struct Case {
    uint32_t request, value, source;
  };
  // Request 0x101 has 1 in its low byte, so it would be taken if only that byte were compared. The
  // accepted request comes last.
  const Case cases[] = {{0, 0x80300000, 0x80123450}, {2, 0x80300000, 0x80123450}, {9, 0x80300000, 0x80123450},
                        {0xFFFFFFFF, 0x80300000, 0x80123450}, {0x101, 0x80300000, 0x80123450},
                        {1, 0x80300000, 0x80300000}};
  for (const Case& k : cases) {
    const std::vector<uint8_t> rest = mem.read_bytes(e + 4, effect::kSize - 4);
    mem.write_u32(e, 0x80123450);
    testsupport::Call c(mem, kStackTop);
    c.args({e, k.request, k.value});
    // The result register starts nonzero, so the 0 expected below has to be set by the routine on
    // refused requests too.
    c.ctx().gpr[quorl::r_v0] = 0x5555;
    c.run_at(audio::kSetEffectSource.vram);
    EXPECT_EQ(c.v0(), 0u) << k.request;
    EXPECT_EQ(mem.read_u32(e), k.source) << k.request;
    EXPECT_EQ(mem.read_bytes(e + 4, effect::kSize - 4), rest);
  }
}

// A parameter number is 2 + 8 x section + field, the fields being input, output, feedback,
// feed-forward, gain, rate, depth and cut-off. Number 17 is thus 2 + 8 + 7, the cut-off of section
// 1.
TEST_F(AudioEffect, ParameterHandlerSetsOneFieldOfOneSection) {
  // Section 0 with a low-pass, section 1 without; taps 0x100 .. 0x300 and, in section 1,
  // 0x300 .. 0x100 (the tap distance taken as unsigned).
  const uint32_t e = scratch(effect::kSize), sections = scratch(2 * section::kSize), lp = low_pass(0);
  mem.write_u32(e + effect::kSections, sections);
  const uint32_t s0 = sections, s1 = sections + section::kSize;
  words(s0, {0x100, 0x300});
  words(s1, {0x300, 0x100});
  mem.write_u32(s0 + section::kLowPass, lp);
  mem.write_u32(s1 + section::kLowPass, 0);
  // The handler reads its divisor from memory, so the test has to supply it. At 1000, a depth of
  // 50 stands for 0.05 of the tap distance.
  D(audio::kParamDepthDivisor, 1000.0);
  const uint32_t synth = scratch(0x50);
  mem.write_u32(audio::kStdSynth, synth);
  // The handler takes the output rate from the synthesizer that the global points to, not from the
  // effect, so both the pointer and the field must be in place before a rate is set.
  mem.write_u32(synth + audio::kStdSynthOutputRate, 22050);

  const uint32_t value = scratch(4);
  const auto set = [&](uint32_t parameter, uint32_t v) {
    // The handler gets the address of the value, not the value itself.
    mem.write_u32(value, v);
    EXPECT_EQ(run(audio::kAlFxParamHdl, {e, parameter, value}), 0u);
  };
  struct Word {
    uint32_t parameter, value, at, width, expected;
  };
  // The rate counts in thousandths: 500 becomes 0.5 in single precision, and 0.5 x 2 / 22050 in
  // double gives about 0.0000454 a sample. The casts repeat that order because the result is
  // compared by its bits.
  const float increment = static_cast<float>(static_cast<double>(500.0f / 1000.0f) * 2.0 / 22050.0);
  // Taps are rounded down to a multiple of 8, so 0x1237 becomes 0x1230 and 0x1F becomes 0x18.
  // Feedback, feed-forward and gain keep just the low halfword of the value.
  const Word cases[] = {
      {2 + 8 + 1, 0x1237, s1 + section::kOutputTap, 4, 0x1230},
      {2, 0x1F, s0 + section::kInputTap, 4, 0x18},
      {2 + 8, 0xFFFFFFFF, s1 + section::kInputTap, 4, 0xFFFFFFF8},
      {4, 0x12345678, s0 + section::kFeedback, 2, 0x5678},
      {5, 0xFFFF8001, s0 + section::kFeedForward, 2, 0x8001},
      {6 + 8, 0x7FFF, s1 + section::kGain, 2, 0x7FFF},
      {7, 500, s0 + section::kModIncrement, 4, bits(increment)},
  };
  for (const Word& k : cases) {
    set(k.parameter, k.value);
    const uint32_t got = k.width == 2 ? mem.read_u16(k.at) : mem.read_u32(k.at);
    EXPECT_EQ(got, k.expected) << "parameter " << k.parameter;
  }
  // The depth scales with the distance from the input to the output tap, as an unsigned word.
  words(s0, {0x100, 0x300});
  // The table above changed taps in both sections, and the depth is worked out from the taps as
  // they stand when it is set, so they are put back first.
  words(s1, {0x300, 0x100});
  set(8, 50);
  // The distance is 0x300 - 0x100 = 512, so the depth is 0.05 x 512 = 25.6 samples.
  EXPECT_EQ(mem.read_u32(s0 + section::kModDepth), bits(static_cast<float>(50.0 / 1000.0 * 512.0)));
  set(8 + 8, 50);
  // Here 0x100 - 0x300 wraps to 0xFFFFFE00, which is 4294966784 as an unsigned word, so the depth
  // comes out huge instead of negative.
  EXPECT_EQ(mem.read_u32(s1 + section::kModDepth), bits(static_cast<float>(50.0 / 1000.0 * 4294966784.0)));

  set(9, 16384);  // section 0's cut-off, and the coefficients follow it
  EXPECT_EQ(mem.read_u16(lp + lowpass::kCutOff), 16384);
  EXPECT_EQ(mem.read_u16(lp + lowpass::kGain), 8192);
  EXPECT_EQ(coefficient(lp, 8), 8192);
  EXPECT_EQ(coefficient(lp, 15), 64);

  // Both the sections and section 0's low-pass are saved, so a cut-off that landed in the wrong
  // section's filter would be noticed as well.
  const std::vector<uint8_t> before = mem.read_bytes(sections, 2 * section::kSize);
  const std::vector<uint8_t> low_pass_before = mem.read_bytes(lp, lowpass::kSize);
  set(9 + 8, 4096);  // section 1 has no low-pass
  EXPECT_EQ(mem.read_bytes(sections, 2 * section::kSize), before);
  EXPECT_EQ(mem.read_bytes(lp, lowpass::kSize), low_pass_before);
}

// ---- the effect's constructor ---------------------------------------------------------------------

class EffectConstructor : public AudioEffect {
 protected:
  static constexpr uint32_t kRegion = 0x80310000;
  void SetUp() override {
    AudioEffect::SetUp();
    // The region is filled before the heap is set over it. Any word the constructor leaves alone
    // keeps 0xAAAAAAAA, which the field table relies on for the section without modulation.
    for (uint32_t o = 0; o < 0x400; o += 4) mem.write_u32(kRegion + o, 0xAAAAAAAA);
    heap_record = scratch(heap::kSize);
    run(audio::kAudioHeapInit, {heap_record, kRegion, 0x400});
    config = scratch(audio::synth_config::kSize);
    mem.write_u32(config + audio::synth_config::kOutputRate, 22050);
    fx = scratch(effect::kSize);
    // The effect record lies outside the heap and has its own pattern, so its zero fields have to
    // be written by the constructor.
    for (uint32_t o = 0; o < effect::kSize; o += 4) mem.write_u32(fx + o, 0xCCCCCCCC);
  }
  // The custom table matters only for type 6; the other types leave its default of 0 unused.
  void build(uint8_t type, uint32_t custom = 0) {
    mem.write_u8(config + audio::synth_config::kEffectType, type);
    mem.write_u32(config + audio::synth_config::kCustomPreset, custom);
    run(audio::kAlFxNew, {fx, config, heap_record});
  }
  uint32_t heap_record = 0, config = 0, fx = 0;
};

TEST_F(EffectConstructor, BuildsSectionsDelayLineResamplerAndLowPassFromTheTable) {
  D(audio::kNewDepthDivisor, 1000.0);
  // Two sections of eight words: input, output, feedback, feed-forward, gain, rate, depth, cut-off.
  const uint32_t table = scratch(18 * 4);
  // The table starts with the section count and the line's length in samples, followed by eight
  // words a section, which makes 2 + 2 x 8 = 18 words.
  words(table, {2, 64,                                                          //
                0x10, 0x30, 0x1111, 0x2222, 0x3333, 500, 40, 0,                 // modulated
                8, 24, static_cast<uint32_t>(-100), 200, 0x7FFF, 0, 0, 16384});  // low-pass
  build(6, table);

  // Blocks in order: sections (80), delay line (128), resampler (52 -> 64) with its state (32),
  // low-pass (48) with its state (8 -> 16).
  const uint32_t sections = kRegion, line = kRegion + 80, rs = kRegion + 208, rs_state = kRegion + 272,
                 lp = kRegion + 304, lp_state = kRegion + 352;
  // The rounded blocks add up to 80 + 128 + 64 + 32 + 48 + 16 = 368 bytes, so an extra or missing
  // allocation changes this position even if the fields look right.
  EXPECT_EQ(mem.read_u32(heap_record + heap::kCurrent), kRegion + 368);

  EXPECT_EQ(mem.read_u32(fx + audio::filter::kSource), 0u);
  EXPECT_EQ(mem.read_u32(fx + audio::filter::kPull), 0x8010E62Cu);
  EXPECT_EQ(mem.read_u32(fx + audio::filter::kParam), 0x8010E614u);
  EXPECT_EQ(mem.read_u32(fx + audio::filter::kInput), 0u);  // both halfwords
  EXPECT_EQ(mem.read_u32(fx + audio::filter::kKind), 5u);
  EXPECT_EQ(mem.read_u32(fx + effect::kParamHandler), 0x8010E3B8u);
  EXPECT_EQ(mem.read_u32(fx + effect::kDelayBase), line);
  EXPECT_EQ(mem.read_u32(fx + effect::kWritePosition), line);
  EXPECT_EQ(mem.read_u32(fx + effect::kLength), 64u);
  EXPECT_EQ(mem.read_u32(fx + effect::kSections), sections);
  EXPECT_EQ(mem.read_u8(fx + effect::kSectionCount), 2);
  // The line is 64 samples of 2 bytes. Its memory held 0xAA before, so these zeros show that it
  // was cleared and an effect starts out silent.
  EXPECT_EQ(mem.read_bytes(line, 128), std::vector<uint8_t>(128, 0));

  const uint32_t s0 = sections, s1 = sections + section::kSize;
  struct Word {
    uint32_t at, width, expected;
  };
  // Section 0 has a rate and depth but no cut-off, so it gets a resampler and a null low-pass;
  // section 1 is the reverse. Section 0's depth is 40 / 1000 x (0x30 - 0x10) = 1.28.
  const Word fields[] = {
      {s0 + section::kInputTap, 4, 0x10},
      {s0 + section::kOutputTap, 4, 0x30},
      {s0 + section::kFeedback, 2, 0x1111},
      {s0 + section::kFeedForward, 2, 0x2222},
      {s0 + section::kGain, 2, 0x3333},
      {s0 + section::kModIncrement, 4, bits(static_cast<float>(static_cast<double>(0.5f) * 2.0 / 22050.0))},
      {s0 + section::kModValue, 4, bits(1.0f)},
      {s0 + section::kModDelta, 4, 0},
      {s0 + section::kModDepth, 4, bits(static_cast<float>(40.0 / 1000.0 * 32.0))},
      {s0 + section::kLowPass, 4, 0},
      {s0 + section::kResampler, 4, rs},
      {rs + audio::resampler::kState, 4, rs_state},
      {rs + audio::resampler::kFraction, 4, 0},
      {rs + audio::resampler::kFirst, 4, 1},
      {s1 + section::kInputTap, 4, 8},
      {s1 + section::kOutputTap, 4, 24},
      {s1 + section::kFeedback, 2, 0xFF9C},
      {s1 + section::kFeedForward, 2, 200},
      {s1 + section::kGain, 2, 0x7FFF},
      {s1 + section::kModIncrement, 4, 0xAAAAAAAA},  // not modulated: left as the heap held it
      {s1 + section::kModValue, 4, 0xAAAAAAAA},
      {s1 + section::kModDepth, 4, 0xAAAAAAAA},
      {s1 + section::kResampler, 4, 0},
      {s1 + section::kLowPass, 4, lp},
      {lp + lowpass::kState, 4, lp_state},
      {lp + lowpass::kCutOff, 2, 16384},
      {lp + lowpass::kGain, 2, 8192},
      {lp + lowpass::kCoefficients + 16, 2, 8192},
      {lp + lowpass::kFirst, 4, 1},
  };
  for (const Word& k : fields) {
    // Halfword fields are read at their own width, since a word read would mix in the neighbouring
    // field.
    const uint32_t got = k.width == 2 ? mem.read_u16(k.at) : mem.read_u32(k.at);
    EXPECT_EQ(got, k.expected) << "at +0x" << std::hex << (k.at - kRegion);
  }
}

TEST_F(EffectConstructor, EffectTypeChoosesThePresetTable) {
  // Tables without sections whose delay lines have telling lengths.
  struct Case {
    uint8_t type;
    uint32_t table;
  };
  // Two words are enough for the custom table, because with no sections nothing follows the count
  // and the length.
  const uint32_t custom = scratch(8);
  // Types 1 to 5 have a table each and 6 takes the custom one. The remaining values tried, 0
  // included, fall back to one shared default table.
  const Case cases[] = {{1, 0x80126B60}, {2, 0x80126BC8}, {3, 0x80126C78}, {4, 0x80126CA0}, {5, 0x80126C50},
                        {6, custom},     {0, 0x80126CC8}, {7, 0x80126CC8}, {9, 0x80126CC8}, {255, 0x80126CC8}};
  for (const Case& k : cases) {
    // Every table first gets the length 99 and the chosen one is written last. The order matters:
    // four of the types share the default table, so the reset would otherwise wipe the telling
    // length.
    for (const Case& other : cases) words(other.table, {0, 99});
    words(k.table, {0, 8u + k.type});
    // Starting the heap over for each case lets the position check below count from the start of
    // the region.
    run(audio::kAudioHeapInit, {heap_record, kRegion, 0x400});
    build(k.type, custom);
    EXPECT_EQ(mem.read_u32(fx + effect::kLength), 8u + k.type) << int{k.type};
    EXPECT_EQ(mem.read_u8(fx + effect::kSectionCount), 0) << int{k.type};
    // With no sections, the delay line alone takes space, rounded up to 16 bytes. Type 255 gives
    // 263 samples, or 526 bytes, which take 528 and still fit the 0x400-byte region.
    EXPECT_EQ(mem.read_u32(heap_record + heap::kCurrent), kRegion + 16 * ((2 * (8 + k.type) + 15) / 16));
  }
}

}  // namespace heap_records_test
}  // namespace
