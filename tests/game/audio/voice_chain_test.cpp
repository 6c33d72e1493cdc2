// The synthesizer's frame pull and per-voice chain: the command words of a started voice, updates
// applied at frame boundaries, the pitch limit, unity pitch and the carried input fraction, the
// envelope arithmetic and ramps, the end of an unlooped wave, loops, and the message handlers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "game/console_call.h"
#include "tests/game/audio/synth_fixture.h"

namespace synthtest {
namespace {
namespace voice_chain_test {

// Opcode 2 clears 0x2E0 bytes from 0x7C0: 736 bytes, room for two runs of 184 16-bit samples.
// Every list pulled here starts with it, even when no voice plays.
constexpr Command kClearWet{0x020007C0, 0x000002E0};

// Drops the top three address bits, so 0x80001000 becomes 0x1000, the form in which the expected
// commands carry their addresses.
uint32_t phys(uint32_t a) { return a & 0x1FFFFFFF; }

// Adds a second way into the chain beside the fixture's pull: decode runs the sample decoder
// alone, so its commands can be checked without the resampler and envelope commands that follow it
// in a whole frame.
class VoiceChain : public SynthTest {
 protected:
  void SetUp() override {
    SynthTest::SetUp();
    build();
  }
  // A fresh synthesizer on a fresh heap.
  void rebuild() {
    // Initialising the same heap record over the same region drops what was allocated from it, so
    // build starts from an empty heap. Voices must be looked up again after this;
    // QueuedUpdatesByType does so, yet goes on using waves placed before the rebuild.
    run(audio::kAudioHeapInit, {heap_record, kRegion, kRegionSize});
    build();
  }
  // Reads a whole word of the voice at v. The parameter hides the fixture's own offset member,
  // which is an address and not a field offset.
  uint32_t state(uint32_t v, uint32_t offset) const { return mem.read_u32(v + offset); }
  // pullAdpcmSamples on its own, the output offset starting at the decoder's buffer.
  std::vector<Command> decode(uint32_t v, int32_t samples) {
    // The halfword is both input and output: the decoder starts from it and leaves there the
    // position of the first new sample. It is written anew for every call, as the last call may
    // have moved it.
    mem.write_u16(offset, acmd::kDecodeBuffer);
    // The routine returns the address just past the last command it wrote, which bounds what
    // read_list takes from the list.
    const uint32_t end = run(audio::kPullAdpcmSamples, {v, offset, static_cast<uint32_t>(samples), list});
    return read_list(list, end);
  }
  static bool has(const std::vector<Command>& cmds, uint32_t opcode) {
    return std::any_of(cmds.begin(), cmds.end(), [&](const Command& c) { return c.op() == opcode; });
  }
  // nth counts from 0 among commands of this opcode only: the decrement sits behind the opcode
  // test, so other commands do not use it up.
  static Command find(const std::vector<Command>& cmds, uint32_t opcode, int nth = 0) {
    for (const Command& c : cmds) {
      if (c.op() == opcode && nth-- == 0) return c;
    }
    // This failure does not stop the test; the empty command returned next lets the caller's own
    // comparison run and fail as well.
    ADD_FAILURE() << "no command " << opcode;
    return {};
  }
  uint32_t offset = scratch(4);
};

TEST_F(VoiceChain, StoppedVoicesWriteNothingButTheWetClear) {
  EXPECT_EQ(pull(0), std::vector<Command>{kClearWet});
  // An update of a stopped voice is still taken at its boundary, without a command.
  const uint32_t v = voice(3);
  // Posted for sample 0, so the very first pull must take it.
  post(v, 0, request::kPan, 100);
  EXPECT_EQ(pull(0), std::vector<Command>{kClearWet});
  EXPECT_EQ(s16(v, pvoice::kPan), 100);
  // Head and tail must both be cleared, and the update must be back in the free list, or later
  // posts would work on a stale queue.
  EXPECT_EQ(state(v, pvoice::kQueueHead), 0u);
  EXPECT_EQ(state(v, pvoice::kQueueTail), 0u);
  EXPECT_EQ(free_updates(), kUpdates);
  EXPECT_EQ(dma->count(), 0u);
}

TEST_F(VoiceChain, CommandWordsOfAStartedVoice) {
  // The 5 extra bytes are less than a 9-byte frame. The wave is 365 bytes long and its length is
  // later cut to 40 * 9 = 360.
  const Wave w = place_wave({.frames = 40, .extra = 5});
  const uint32_t v = started_voice(w.table, {.volume = 0x6000, .pan = 32, .mix = 0, .attack = 0});
  // ADPCM packs the state address into the 24 bits below its opcode byte, hence the narrower mask
  // than in phys.
  const uint32_t decoder = state(v, pvoice::kDecoderState) & 0xFFFFFF;
  const uint32_t resampler = phys(state(v, pvoice::kResamplerState));
  const uint32_t envelope = phys(state(v, pvoice::kEnvelopeState));
  // The coefficients begin 8 bytes into the book, and the load command points at them.
  const uint32_t book = phys(w.book + 8);

  // Volume 0x6000 squared is 0x4800; pan 32 gives 0x6000 left and 0x2000 right, so the targets
  // are 0x3600 and 0x1200, reached at once (no attack). 184 samples are 12 frames, 108 bytes,
  // loaded from 3 bytes before the data; the decoder's 16 history samples come first.
  const std::vector<Command> first = {kClearWet,
                                      {0x0B000020, book},
                                      {0x04070000, phys(w.data) - 3},
                                      {0x01000000 | decoder, 0x11803170},
                                      {0x05000000 | resampler, 0x60000640},
                                      {0x09003600, 0x7FFFFFFF},
                                      {0x09063600, 0x7FFF0000},
                                      {0x09041200, 0x7FFFFFFF},
                                      {0x03011200, envelope}};
  // The load covers 3 + 108 = 111 bytes, rounded up to 0x70 = 112. ADPCM writes 0x180 bytes, 192
  // samples, at 0x170; the 16 history samples take 32 bytes, so the resampler reads from 0x190,
  // which its word holds as 0x190 * 4 = 0x640.
  EXPECT_EQ(pull(0), first);
  EXPECT_EQ(mem.read_u32(w.table + audio::wave_table::kLength), 360u) << "whole frames only";
  ASSERT_EQ(dma->count(), 1u);
  // The DMA routine is asked for the exact address and byte count of the frames. The 3 bytes of
  // alignment before them appear only in the load command.
  EXPECT_EQ(dma->last().a[0], w.data);
  EXPECT_EQ(dma->last().a[1], 108u);
  EXPECT_EQ(dma->last().a[2], kDmaState);

  // Eight samples of the last frame are left: 176 more in 11 frames, after 8 history samples.
  const std::vector<Command> second = {kClearWet,
                                       {0x0B000020, book},
                                       {0x04070000, phys(w.data + 108) - 7},
                                       {0x01000000 | decoder, 0x01607170},
                                       {0x05000000 | resampler, 0x20000600},
                                       {0x03000000, envelope}};
  // Of the 192 samples decoded before, 184 were used and 8 remain. The input therefore starts 8
  // samples into the buffer, at 0x170 + 16 = 0x180, held as 0x600. No volume commands appear,
  // because the envelope's segment goes on unchanged.
  EXPECT_EQ(pull(184), second);
  EXPECT_EQ(dma->last().a[0], w.data + 108);
  // 11 frames of 9 bytes.
  EXPECT_EQ(dma->last().a[1], 99u);
  EXPECT_EQ(s32(v, pvoice::kSample), 368);
  // 8 kept samples and 176 new ones make exactly 184, so nothing of the last frame is left over.
  EXPECT_EQ(s32(v, pvoice::kLastSample), 0);
  // The read position advances by whole frames: 108 + 99 = 207 bytes.
  EXPECT_EQ(state(v, pvoice::kMemory), w.data + 207);
  EXPECT_EQ(s32(v, pvoice::kDelta), 0) << "held at the segment's end";
}

TEST_F(VoiceChain, UpdatesTakeEffectAtFrameBoundaries) {
  struct Case {
    int32_t into;  // samples into the frame after the first
    int heard;     // the frame (0, 1, 2 after the first) whose commands carry the new pan
  };
  // An update goes to the nearest frame boundary, with the half rounding up: (into + 92) / 184 in
  // whole numbers. So 91 gives 0, 92 gives 1, 275 gives 367 / 184 = 1 and 276 gives 2.
  const Case cases[] = {{0, 0}, {91, 0}, {92, 1}, {183, 1}, {275, 1}, {276, 2}};
  for (const Case& k : cases) {
    rebuild();
    const Wave w = place_wave({.frames = 100});
    const uint32_t v = started_voice(w.table);
    // The first frame uses up the volume commands of the start, so a later SETVOL can only come
    // from the posted pan.
    pull(0);
    // The time is absolute, counted from the synthesizer's start, so the first frame's 184 samples
    // are added.
    post(v, 184 + k.into, request::kPan, 95);
    int heard = -1;
    for (int f = 0; f < 3; ++f) {
      const std::vector<Command> cmds = pull(184 * (f + 1));
      if (heard < 0 && has(cmds, acmd::kSetVol)) {
        heard = f;
        // Pan 95 mirrors pan 32 (127 - 32), so the left side now gets the 0x1200 that pan 32 gives
        // the right.
        EXPECT_EQ(find(cmds, acmd::kSetVol).w0, 0x09001200u) << "the left target of pan 95";
      }
    }
    EXPECT_EQ(heard, k.heard) << k.into << " samples in";
    EXPECT_EQ(s16(v, pvoice::kPan), 95);
    EXPECT_EQ(free_updates(), kUpdates);
  }
}

TEST_F(VoiceChain, PitchIsLimitedAndItsInputFractionCarries) {
  struct Case {
    float ratio;
    uint32_t pitch;     // RESAMPLE's pitch field
    float stored;       // the ratio kept
    int32_t samples[3]; // decoded per frame
    float carry;        // the fraction carried after them
  };
  // Each frame needs 184 * ratio samples plus the carry; the whole part is decoded and the rest
  // carried. At 1.0625 that is 195.5, then 196.0, then 195.5, giving 195, 196, 195 and a carry of
  // 0.5. A ratio of 2.5 is first cut to 65534 / 32768, the largest used here.
  const Case cases[] = {
      {2.5f, 0xFFFE, 65534.0f / 32768.0f, {367, 368, 368}, 0.96630859375f},  // 367.98876953125 per frame
      {1.0625f, 0x8800, 1.0625f, {195, 196, 195}, 0.5f},                     // 195.5 per frame
      {0.5f, 0x4000, 0.5f, {92, 92, 92}, 0.0f},
  };
  for (const Case& k : cases) {
    rebuild();
    const Wave w = place_wave({.frames = 200});
    const uint32_t v = started_voice(w.table, {.pitch = k.ratio});
    int32_t before = 0;
    for (int f = 0; f < 3; ++f) {
      const std::vector<Command> cmds = pull(184 * f);
      // The pitch sits in bits 14 to 29 of the second word, in units of 1/32768: 1.0625 * 32768 =
      // 0x8800.
      EXPECT_EQ((find(cmds, acmd::kResample).w1 >> 14) & 0xFFFF, k.pitch) << k.ratio;
      EXPECT_FALSE(has(cmds, acmd::kDmemMove));
      // The position in the wave moves by the samples consumed, so its difference gives the count
      // for this frame.
      EXPECT_EQ(s32(v, pvoice::kSample) - before, k.samples[f]) << k.ratio << " frame " << f;
      before = s32(v, pvoice::kSample);
    }
    // Exact comparison works because the expected ratios and carries are binary fractions that a
    // float holds without rounding.
    EXPECT_EQ(mem.read_f32(v + pvoice::kRatio), k.stored);
    EXPECT_EQ(mem.read_f32(v + pvoice::kCarry), k.carry) << k.ratio;
  }
}

TEST_F(VoiceChain, UnityPitchMovesTheDecodedSamplesInsteadOfResampling) {
  const Wave w = place_wave({.frames = 40});
  // The ratio of 1.7 is there to be ignored: with the unity flag set it must not affect how much
  // is decoded.
  const uint32_t v = started_voice(w.table, {.pitch = 1.7f, .unity = 1});
  const std::vector<Command> cmds = pull(0);
  EXPECT_EQ(ops(cmds), (std::vector<uint32_t>{acmd::kClearBuff, acmd::kLoadAdpcm, acmd::kLoadBuff, acmd::kAdpcm,
                                              acmd::kDmemMove, acmd::kSetVol, acmd::kSetVol, acmd::kSetVol,
                                              acmd::kEnvMixer}));
  // From the first new sample after the history into the main buffer.
  EXPECT_EQ(find(cmds, acmd::kDmemMove), (Command{0x0A000190, 0x00000170}));
  // One input sample for each output sample; the ratio of 1.7 would have taken 312.
  EXPECT_EQ(s32(v, pvoice::kSample), 184);
  EXPECT_EQ(state(v, pvoice::kUnityPitch), 1u);
}

TEST_F(VoiceChain, EnvelopeRateAndVolumeEstimate) {
  // high is the change per block of 8 samples rounded down, and low the remaining fraction in
  // 1/65536, so a falling ramp has a negative high and a positive low.
  struct Rate {
    double start, target;
    int32_t count;
    int16_t high;
    uint16_t low;
  };
  // First row: 0x6000 over 368 / 8 = 46 blocks is 534.26, so 534 and 0.26 * 65536 = 17096. The
  // second row is the negative, -534.26, which rounds down to -535 with 0.739 left, or 48439.
  const Rate rates[] = {
      {0x1000, 0x7000, 368, 534, 17096},
      {0x7000, 0x1000, 368, -535, 48439},
      {0x1000, 0x1000 + 2300, 184, 100, 0},   // exactly 100 per block
      {0x1000, 0x1000 - 2300, 184, -100, 0},
      {0x4000, 0x4000, 184, 0, 0},
      {0, 0x4000, 184, 712, 19945},           // a start of 0 counts as 1
      {-5, 0x4000, 184, 712, 19945},
      {0x2000, 0, 368, -179, 61261},          // a target below 1 counts as 1
      {0x1000, 0x1000, 0, 0x7FFF, 0xFFFF},    // no samples: the ramp jumps
      {0x1000, 0x7000, 0, 0x7FFF, 0xFFFF},
      {0x7000, 0x1000, 0, -0x8000, 0},
  };
  const uint32_t low = scratch(4);
  for (const Rate& k : rates) {
    // The fill pattern shows whether the routine writes more than the one halfword it should.
    mem.write_u32(low, 0xAAAAAAAA);
    // The call is set up by hand because the two doubles travel in f12 and f14, and the count and
    // result address on the stack.
    testsupport::Call c(mem, gametest::kStackTop);
    c.f12d(k.start).f14d(k.target).stack_arg(0, static_cast<uint32_t>(k.count)).stack_arg(1, low);
    c.run_at(audio::kComputeEnvelopeRate.vram);
    EXPECT_EQ(c.v0_s32(), k.high) << k.start << " -> " << k.target << " over " << k.count;
    EXPECT_EQ(mem.read_u16(low), k.low) << k.start << " -> " << k.target << " over " << k.count;
    EXPECT_EQ(mem.read_u16(low + 2), 0xAAAA) << "one halfword";
    EXPECT_EQ(c.sp(), gametest::kStackTop);
  }

  // The volume after a number of samples is the start plus one rate step for each whole block of
  // 8, with the fraction dropped.
  struct Estimate {
    int16_t start;
    int32_t samples;
    int16_t high;
    uint16_t low;
    int16_t volume;
  };
  // First row: 46 blocks of 534 + 17096 / 65536 add just under 24576, so the result is 0x6FFF and
  // not 0x7000. In the fourth, 15 samples are one block, and 0x1000 + 100.5 gives 0x1064.
  const Estimate estimates[] = {
      {0x1000, 368, 534, 17096, 0x6FFF},
      {0x7000, 368, -535, 48439, 0x0FFF},
      {0x1000, 7, 534, 17096, 0x1000},  // under one block of 8
      {0x1000, 15, 100, 0x8000, 0x1064},
      {0x7F00, 368, 0x7FFF, 0xFFFF, 0x7EFF},  // the low 16 bits of the sum
  };
  for (const Estimate& k : estimates) {
    // The casts extend the sign of start and high to a full register, while low stays an unsigned
    // fraction.
    const uint32_t got = run(audio::kEstimateEnvelopeVolume,
                             {static_cast<uint32_t>(k.start), static_cast<uint32_t>(k.samples),
                              static_cast<uint32_t>(k.high), k.low});
    EXPECT_EQ(static_cast<int16_t>(got), k.volume) << k.start << " after " << k.samples;
  }
}

TEST_F(VoiceChain, VolumeRampsAndJumps) {
  const Wave w = place_wave({.frames = 200});
  // An attack of 368 samples spans two frames, 46 blocks, so the first pull ends in the middle of
  // the ramp.
  const uint32_t v = started_voice(w.table, {.volume = 0x6000, .pan = 32, .attack = 368});
  // Over the attack both sides rise from 1 to their targets, 300.5 and 100.15 per block.
  std::vector<Command> cmds = pull(0);
  // The rate is a whole part and a fraction: (0x3600 - 1) / 46 = 300.5 is 0x012C and 0x8000.
  EXPECT_EQ(find(cmds, acmd::kSetVol, 0), (Command{0x09003600, 0x012C8000}));
  EXPECT_EQ(find(cmds, acmd::kSetVol, 1), (Command{0x09060001, 0x7FFF0000}));
  EXPECT_EQ(find(cmds, acmd::kSetVol, 2), (Command{0x09041200, 0x006426F4}));
  // The low half of ENVMIXER's first word carries the right side's current volume, as the second
  // SETVOL carries the left's.
  EXPECT_EQ(find(cmds, acmd::kEnvMixer).w0, 0x03010001u);

  // Halfway a volume change without ramp: the current volumes are estimated from the ramp, and the
  // new targets are reached at once.
  post(v, 184, request::kVolume, 0x7FFF, 0);
  cmds = pull(184);
  // Squaring loses one: 0x7FFF * 0x7FFF / 0x8000 rounds down to 0x7FFE.
  EXPECT_EQ(s16(v, pvoice::kVolume), 0x7FFE);
  // 0x7FFE * 0x6000 / 0x8000 is 0x5FFE for the left; the right gets 0x1FFF in the same way.
  EXPECT_EQ(find(cmds, acmd::kSetVol, 0), (Command{0x09005FFE, 0x7FFFFFFF}));
  // 23 blocks of the attack have passed, so the left stands at 1 + 23 * 300.5 = 6912, or 0x1B00.
  // The right is at 2304, the 0x0900 expected in ENVMIXER below.
  EXPECT_EQ(find(cmds, acmd::kSetVol, 1), (Command{0x09061B00, 0x7FFF0000}));
  EXPECT_EQ(find(cmds, acmd::kSetVol, 2), (Command{0x09041FFF, 0x7FFFFFFF}));
  EXPECT_EQ(find(cmds, acmd::kEnvMixer).w0, 0x03010900u);
  EXPECT_EQ(s32(v, pvoice::kDelta), 0) << "held at the segment's end";

  // The next change finds the targets reached; pan 127 silences the left, which falls at once.
  post(v, 368, request::kPan, 127);
  cmds = pull(368);
  // The old segment has ended, so its targets are taken as the current volumes instead of an
  // estimate.
  EXPECT_EQ(s16(v, pvoice::kLeftVolume), 0x5FFE);
  EXPECT_EQ(s16(v, pvoice::kRightVolume), 0x1FFF);
  // A rate of -0x8000 with no fraction is the downward jump, as the rate routine returns for no
  // samples and a lower target.
  EXPECT_EQ(find(cmds, acmd::kSetVol, 0), (Command{0x09000000, 0x80000000}));
  EXPECT_EQ(find(cmds, acmd::kSetVol, 2), (Command{0x09047FFD, 0x7FFFFFFF}));

  // A volume of 0 becomes 1.
  post(v, 552, request::kPan, 127);
  // Posting the same pan again changes no target, but it starts a new segment, and that makes the
  // reached targets the current volumes.
  cmds = pull(552);
  EXPECT_EQ(s16(v, pvoice::kLeftVolume), 1);
  EXPECT_EQ(s16(v, pvoice::kRightVolume), 0x7FFD);
  EXPECT_EQ(find(cmds, acmd::kSetVol, 1).w0, 0x09060001u);
}

TEST_F(VoiceChain, TheEndOfAnUnloopedWaveIsClearedNotFetched) {
  // What one decode call must produce: its commands, its fetch and the output offset.
  struct Step {
    std::vector<Command> decode;  // after LOADADPCM
    uint32_t fetched;             // bytes asked of the DMA routine, 0 = no call
    int16_t offset;               // the output offset afterwards
  };
  struct Case {
    uint32_t frames;
    Step first, second;
  };
  // Works only for second words, and only where no expected word is really 0xFFFFFFFF.
  const uint32_t any = 0xFFFFFFFF;  // a word the case does not fix (addresses)
  // In the first case the 16 history samples and 160 decoded ones fill 0x170 up to 0x2D0, where
  // the clear of 2 * 32 bytes begins. In the second, 320 - 184 = 136 samples remain: 8 kept and 8
  // frames of 16.
  const Case cases[] = {
      // 160 samples: 10 frames loaded, 2 frames of zeros after them; then only zeros.
      {10,
       {{{0x04060000, any}, {0x01000000, 0x11403170}, {0x020002D0, 64}}, 90, 0x190},
       {{{0x02000170, 384}}, 0, 0x170}},
      // 320 samples: a whole piece, then 8 left of a frame, 8 frames and 3 frames of zeros.
      {20,
       {{{0x04070000, any}, {0x01000000, 0x11803170}}, 108, 0x190},
       {{{0x04050000, any}, {0x01000000, 0x01007170}, {0x02000290, 96}}, 72, 0x180}},
  };
  for (const Case& k : cases) {
    rebuild();
    const Wave w = place_wave({.frames = k.frames});
    const uint32_t v = voice(0);
    // The message gives the voice its wave without starting it, which is enough because decode
    // calls the decoder directly.
    run(audio::kHandleSourceMessage, {v, static_cast<uint32_t>(request::kSetWaveTable), w.table});
    for (const Step& f : {k.first, k.second}) {
      const size_t before = dma->count();
      const std::vector<Command> cmds = decode(v, 184);
      // One more than listed, for the leading LOADADPCM. It must be an ASSERT, since the loop
      // below indexes cmds by the expected count.
      ASSERT_EQ(cmds.size(), f.decode.size() + 1) << k.frames;
      EXPECT_EQ(cmds[0].op(), acmd::kLoadAdpcm);
      for (size_t i = 0; i < f.decode.size(); ++i) {
        const Command& want = f.decode[i];
        // ADPCM's first word holds the decoder state's address, which the table cannot know, so
        // only its second word is compared.
        if (want.op() == acmd::kAdpcm) {
          EXPECT_EQ(cmds[i + 1].op(), acmd::kAdpcm);
          EXPECT_EQ(cmds[i + 1].w1, want.w1) << k.frames << " " << i;
        } else {
          EXPECT_EQ(cmds[i + 1].w0, want.w0) << k.frames << " " << i;
          if (want.w1 != any) {
            EXPECT_EQ(cmds[i + 1].w1, want.w1) << k.frames << " " << i;
          }
        }
      }
      // Once the data is used up the DMA routine must not be called at all, not even for 0 bytes.
      EXPECT_EQ(dma->count() - before, f.fetched != 0 ? 1u : 0u) << k.frames;
      if (f.fetched != 0) {
        EXPECT_EQ(dma->last().a[1], f.fetched);
        EXPECT_LE(dma->last().a[0] + dma->last().a[1], w.data + 9 * k.frames) << "a byte past the data";
      }
      // 16 history samples put the output at 0x190, 8 leftover ones at 0x180; with only zeros
      // there is no history, and it stays at 0x170.
      EXPECT_EQ(s16(offset, 0), f.offset) << k.frames;
    }
    EXPECT_EQ(s32(v, pvoice::kLastSample), 0) << "zeros end the frame";
  }
}

TEST_F(VoiceChain, LoopsRestartAtTheLoopStartAndAreMergedInPlace) {
  struct Case {
    int32_t count, after;
  };
  // The call restarts the loop twice. A count of 5 drops to 3, -1 repeats forever and stays, and a
  // count of 1 still gives both restarts but stops at 0.
  const Case cases[] = {{2, 0}, {-1, -1}, {1, 0}, {5, 3}};
  for (const Case& k : cases) {
    rebuild();
    // Samples 0..99 once, then the loop 20..99 until 184 samples are out: 100 + 80 + 4.
    const Wave w = place_wave({.frames = 12, .loop = true, .loop_start = 20, .loop_end = 100, .loop_count = k.count});
    const uint32_t v = voice(0);
    run(audio::kHandleSourceMessage, {v, static_cast<uint32_t>(request::kSetWaveTable), w.table});
    const uint32_t decoder = state(v, pvoice::kDecoderState) & 0xFFFFFF;
    const Command setloop{0x0F000000, phys(state(v, pvoice::kLoopState))};
    // The first run is 100 samples, 0xC8 bytes. Loop start 20 lies in frame 1 (samples 16 to 31),
    // which the loop state supplies, so loading resumes at frame 2, data + 18, for samples 32 to
    // 99. The move skips samples 16 to 19 (0x280 + 8) and closes the gap, to 0x190 + 0xC8 = 0x258.
    // The last restart adds 4 samples at 0x258 + 0xA0 = 0x2F8.
    const std::vector<Command> want = {{0x0B000020, phys(w.book + 8)},
                                       {0x04048000, phys(w.data) - 3},
                                       {0x01000000 | decoder, 0x10C83170},
                                       {0x04038000, phys(w.data + 18) - 5},
                                       setloop,
                                       {0x01000000 | decoder, 0x20885280},
                                       {0x0A000288, 0x025800A0},
                                       setloop,
                                       {0x01000000 | decoder, 0x20000300},  // nothing to decode: the loop state holds them
                                       {0x0A000308, 0x02F80008}};
    EXPECT_EQ(decode(v, 184), want) << k.count;
    EXPECT_EQ(s32(v, pvoice::kLoopCount), k.after) << k.count;
    // The last 4 samples out were 20 to 23, so the next is 24, and 24 to 31 are the 8 left of that
    // frame.
    EXPECT_EQ(s32(v, pvoice::kSample), 24);
    EXPECT_EQ(s32(v, pvoice::kLastSample), 8);
    // Frame 1 comes from the loop state, so the next fetch starts at frame 2, 18 bytes in.
    EXPECT_EQ(state(v, pvoice::kMemory), w.data + 18);
    EXPECT_EQ(s16(offset, 0), 0x190);
    EXPECT_EQ(mem.read_bytes(state(v, pvoice::kLoopState), 32), mem.read_bytes(w.loop + audio::wave_loop::kState, 32));
  }
  // With no loops left the wave plays past the loop's end.
  rebuild();
  const Wave w = place_wave({.frames = 12, .loop = true, .loop_start = 20, .loop_end = 100, .loop_count = 0});
  const uint32_t v = voice(0);
  run(audio::kHandleSourceMessage, {v, static_cast<uint32_t>(request::kSetWaveTable), w.table});
  EXPECT_FALSE(has(decode(v, 184), acmd::kSetLoop));
  // The 12 frames hold 192 samples, so 184 fit without reaching the end of the wave.
  EXPECT_EQ(s32(v, pvoice::kSample), 184);
}

TEST_F(VoiceChain, SourceMessagesSetTheWaveAndReset) {
  const uint32_t v = voice(5);
  const Wave adpcm = place_wave({.frames = 40, .extra = 5, .loop = true, .loop_start = 16, .loop_end = 320,
                                 .loop_count = -1, .order = 2, .predictors = 3});
  // A leftover from an earlier wave, which must be cleared or the decoder would take 9 old samples
  // as part of the new one.
  mem.write_u32(v + pvoice::kLastSample, 9);
  run(audio::kHandleSourceMessage, {v, static_cast<uint32_t>(request::kSetWaveTable), adpcm.table});
  EXPECT_EQ(state(v, pvoice::kWaveTable), adpcm.table);
  EXPECT_EQ(mem.read_u32(adpcm.table + audio::wave_table::kLength), 360u);
  // 2 orders * 3 predictors * 8 coefficients of 2 bytes each.
  EXPECT_EQ(s32(v, pvoice::kBookSize), 96);
  EXPECT_EQ(state(v, pvoice::kMemory), adpcm.data);
  EXPECT_EQ(s32(v, pvoice::kSample), 0);
  EXPECT_EQ(s32(v, pvoice::kLastSample), 0);
  EXPECT_EQ(s32(v, pvoice::kDecoderFirst), 1);
  EXPECT_EQ(state(v, pvoice::kLoopStart), 16u);
  EXPECT_EQ(state(v, pvoice::kLoopEnd), 320u);
  EXPECT_EQ(s32(v, pvoice::kLoopCount), -1);
  EXPECT_EQ(mem.read_bytes(state(v, pvoice::kLoopState), 32), mem.read_bytes(adpcm.loop + audio::wave_loop::kState, 32));

  // A raw wave keeps its length and takes the loop's numbers only; a wave without loop clears them.
  const Wave raw = place_wave({.frames = 10, .extra = 5, .type = audio::wave_table::kRaw16, .loop = true,
                               .loop_start = 4, .loop_end = 40, .loop_count = 3});
  // Kept from the ADPCM wave, to show below that the raw wave does not overwrite it.
  const std::vector<uint8_t> loop_state = mem.read_bytes(state(v, pvoice::kLoopState), 32);
  run(audio::kForwardSourceMessage, {v, static_cast<uint32_t>(request::kSetWaveTable), raw.table});
  // 10 * 9 + 5 bytes: the cut to whole 9-byte frames applies to ADPCM waves only.
  EXPECT_EQ(mem.read_u32(raw.table + audio::wave_table::kLength), 95u);
  EXPECT_EQ(state(v, pvoice::kLoopEnd), 40u);
  EXPECT_EQ(s32(v, pvoice::kLoopCount), 3);
  EXPECT_EQ(mem.read_bytes(state(v, pvoice::kLoopState), 32), loop_state);
  const Wave plain = place_wave({.frames = 10});
  EXPECT_EQ(run(audio::kForwardSourceMessage, {v, static_cast<uint32_t>(request::kSetWaveTable), plain.table}), 0u);
  EXPECT_EQ(state(v, pvoice::kLoopStart), 0u);
  EXPECT_EQ(state(v, pvoice::kLoopEnd), 0u);
  EXPECT_EQ(state(v, pvoice::kLoopCount), 0u);

  // The envelope's reset resets the decoder too, back to the wave's start.
  run(audio::kHandleSourceMessage, {v, static_cast<uint32_t>(request::kSetWaveTable), adpcm.table});
  decode(v, 184);
  // Motion and loop count are set to values the reset must change, so the checks below cannot pass
  // by chance.
  mem.write_u32(v + pvoice::kMotion, 1);
  mem.write_u32(v + pvoice::kLoopCount, 0);
  run(audio::kHandleEnvelopeMessage, {v, static_cast<uint32_t>(request::kReset), 0x1234});
  EXPECT_EQ(s32(v, pvoice::kMotion), 0);
  EXPECT_EQ(s32(v, pvoice::kEnvelopeFirst), 1);
  // The reset's argument becomes the starting volume.
  EXPECT_EQ(s16(v, pvoice::kVolume), 0x1234);
  EXPECT_EQ(s32(v, pvoice::kDelta), 0);
  EXPECT_EQ(s32(v, pvoice::kSegmentEnd), 0);
  EXPECT_EQ(s32(v, pvoice::kSample), 0);
  EXPECT_EQ(s32(v, pvoice::kLastSample), 0);
  EXPECT_EQ(s32(v, pvoice::kDecoderFirst), 1);
  EXPECT_EQ(state(v, pvoice::kMemory), adpcm.data);
  EXPECT_EQ(s32(v, pvoice::kLoopCount), -1) << "the loop starts over";

  // A voice that never had a wave is reset without reading one.
  const uint32_t fresh = voice(6);
  // A nonzero position shows that the reset reaches the decoder even with no wave set.
  mem.write_u32(fresh + pvoice::kSample, 77);
  run(audio::kHandleEnvelopeMessage, {fresh, static_cast<uint32_t>(request::kReset), 1});
  EXPECT_EQ(s32(fresh, pvoice::kSample), 0);
  EXPECT_EQ(state(fresh, pvoice::kMemory), 0u);

  // Other requests leave the decoder alone; start sets the motion.
  const std::vector<uint8_t> before = mem.read_bytes(v, pvoice::kSize);
  run(audio::kHandleSourceMessage, {v, static_cast<uint32_t>(request::kSetPitch), game::float_bits(3.0f)});
  run(audio::kHandleEnvelopeMessage, {v, static_cast<uint32_t>(request::kUnityPitch), 0});
  // Comparing the whole voice catches a write to any of its fields, not just the ones named in
  // this test.
  EXPECT_EQ(mem.read_bytes(v, pvoice::kSize), before);
  EXPECT_EQ(run(audio::kHandleEnvelopeMessage, {v, static_cast<uint32_t>(request::kStart), 0}), 0u);
  EXPECT_EQ(s32(v, pvoice::kMotion), 1);
}

TEST_F(VoiceChain, QueuedUpdatesByType) {
  const Wave w = place_wave({.frames = 200});
  const Wave other = place_wave({.frames = 50});
  // One update type with its data and unity flag, and a check that receives the voice and the
  // commands of the frame that takes the update.
  struct Case {
    int16_t type;
    uint32_t data;
    int16_t unity;
    std::function<void(uint32_t v, const std::vector<Command>& cmds)> check;
  };
  const Case cases[] = {
      {request::kFreeVoice, 0, 0,
       [&](uint32_t v, const std::vector<Command>& cmds) {
         EXPECT_EQ(mem.read_u32(synth + synth_state::kReleasedVoices), v) << "released until the frame ends";
         EXPECT_EQ(state(v, pvoice::kOffset), 0u);
         EXPECT_TRUE(has(cmds, acmd::kEnvMixer)) << "the voice plays on until it is recycled";
       }},
      {request::kSetPitch, game::float_bits(1.5f), 0,
       [&](uint32_t, const std::vector<Command>& cmds) {
         // 1.5 * 0x8000 = 0xC000.
         EXPECT_EQ((find(cmds, acmd::kResample).w1 >> 14) & 0xFFFF, 0xC000u);
       }},
      {request::kUnityPitch, 0, 0,
       [&](uint32_t, const std::vector<Command>& cmds) {
         EXPECT_FALSE(has(cmds, acmd::kResample));
         EXPECT_TRUE(has(cmds, acmd::kDmemMove));
       }},
      {request::kEffectAmount, 95, 0,
       [&](uint32_t, const std::vector<Command>& cmds) {
         EXPECT_EQ(find(cmds, acmd::kSetVol, 1).w1, 0x20006000u) << "dry 0x2000, wet 0x6000";
       }},
      {request::kStopVoice, 0, 0,
       [&](uint32_t v, const std::vector<Command>& cmds) {
         // The stop takes effect within this same frame: the voice adds no command to it.
         EXPECT_EQ(cmds, std::vector<Command>{kClearWet});
         EXPECT_EQ(s32(v, pvoice::kMotion), 0);
         EXPECT_EQ(s32(v, pvoice::kSample), 0);
       }},
      {request::kSetWaveTable, other.table, 0,
       [&](uint32_t v, const std::vector<Command>&) {
         EXPECT_EQ(state(v, pvoice::kWaveTable), other.table);
         // One frame from 0 gives 184; had the old position been kept, it would be 368.
         EXPECT_EQ(s32(v, pvoice::kSample), 184) << "the new wave from its start";
       }},
      {request::kStartVoice, other.table, 1,
       [&](uint32_t v, const std::vector<Command>&) {
         EXPECT_EQ(state(v, pvoice::kWaveTable), other.table);
         EXPECT_EQ(s32(v, pvoice::kMotion), 1);
         EXPECT_EQ(s32(v, pvoice::kUnityPitch), 1) << "the update's unity flag";
       }},
  };
  for (const Case& k : cases) {
    rebuild();
    const uint32_t v = started_voice(w.table);
    // Plays the first frame, so each update meets a voice already in motion at sample 184.
    pull(0);
    // A nonzero offset makes the check for 0 after kFreeVoice mean something.
    mem.write_u32(v + pvoice::kOffset, 552);
    // Freeing takes the voice itself as its data, and that address is not known until the rebuild,
    // so the table holds 0 for it.
    const uint32_t u = post(v, 184, k.type, k.type == request::kFreeVoice ? v : k.data);
    // The flag is written into the queued update after posting, and must be there before the pull
    // below takes the update.
    mem.write_u16(u + audio::update::kUnityPitch, static_cast<uint16_t>(k.unity));
    // The pull runs first, as an argument, so the check sees the voice as that frame left it.
    k.check(v, pull(184));
    // Whatever its type, an update must leave the queue and return to the free list.
    EXPECT_EQ(state(v, pvoice::kQueueHead), 0u) << k.type;
    EXPECT_EQ(free_updates(), kUpdates) << k.type;
  }
}

}  // namespace voice_chain_test
}  // namespace
}  // namespace synthtest
