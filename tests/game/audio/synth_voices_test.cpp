// The synthesizer's client side: the microsecond conversions, the updates the voice calls queue
// and the claiming and stealing of physical voices.
#include <gtest/gtest.h>

#include "game/console_call.h"
#include "tests/game/audio/synth_fixture.h"

namespace synthtest {
namespace {
namespace synth_voices_test {

namespace update = audio::update;
namespace synth_voice = audio::synth_voice;

class SynthVoices : public SynthTest {
 protected:
  void SetUp() override {
    SynthTest::SetUp();
    build();
  }
  uint32_t physical_of(uint32_t v) const { return mem.read_u32(v + synth_voice::kPhysical); }
  uint32_t allocated_first() const { return mem.read_u32(synth + synth_state::kAllocatedVoices); }
  void set_param_time(int32_t t) { mem.write_u32(synth + synth_state::kParamTime, static_cast<uint32_t>(t)); }
};

TEST_F(SynthVoices, MicrosecondsBecomeSamplesAtTheOutputRate) {
  struct Case {
    int32_t rate, micros, samples;
  };
  // 2131 us give 46.99 samples, rounded to 47; the conversion truncates toward zero.
  const Case cases[] = {{kRate, 16666, 367}, {kRate, 2131, 47}, {kRate, 0, 0},
                        {kRate, -2131, -46}, {32000, 1000, 32},  {kRate, 1000000, 22050}};
  for (const Case& k : cases) {
    mem.write_u32(synth + synth_state::kOutputRate, static_cast<uint32_t>(k.rate));
    const uint32_t micros = static_cast<uint32_t>(k.micros);
    EXPECT_EQ(static_cast<int32_t>(run(audio::kMicrosToSamples, {micros})), k.samples) << k.micros;
    const testsupport::Call c = call(audio::kMicrosToAlignedSamples, {.a = {micros}});
    EXPECT_EQ(static_cast<int32_t>(c.v0()), k.samples & ~15) << k.micros;
    EXPECT_EQ(static_cast<int32_t>(c.v1()), k.samples) << k.micros;
  }
}

TEST_F(SynthVoices, CallsQueueUpdatesAtTheVoicesBatchTime) {
  const uint32_t v = new_voice();
  ASSERT_EQ(claim(v, 1, 1), 1u);
  const uint32_t pv = physical_of(v);
  // A voice waiting for a stolen voice to stop: its updates come 552 samples after the batch.
  mem.write_u32(pv + pvoice::kOffset, 552);
  set_param_time(0x120);
  constexpr uint32_t kWave = 0x80456780;
  struct Case {
    const char* name;
    const game::Service& call;
    uint32_t a1, a2;
    int16_t type;
    uint32_t data, more;
  };
  const Case cases[] = {
      {"start", audio::kStartSynthVoice, kWave, 0, request::kStartVoice, kWave, 0},
      {"stop", audio::kStopSynthVoice, 0, 0, request::kStopVoice, 0, 0},
      {"mix 200 is past the largest", audio::kSetVoiceEffectMix, 200, 0, request::kEffectAmount, 127, 0},
      {"mix sends its low byte", audio::kSetVoiceEffectMix, 0x145, 0, request::kEffectAmount, 0x45, 0},
      {"pan sends its low byte", audio::kSetVoicePan, 0x1C0, 0, request::kPan, 0xC0, 0},
      {"pitch", audio::kSetVoicePitch, game::float_bits(1.5f), 0, request::kSetPitch, game::float_bits(1.5f), 0},
      {"volume with its ramp in whole blocks", audio::kSetVoiceVolume, 0x18123, 2131, request::kVolume,
       0xFFFF8123, 32},
  };
  // The free updates hold the heap's garbage: every field checked is the call's own.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const size_t before = queued(pv).size();
    const int free_before = free_updates();
    run(k.call, {v, k.a1, k.a2});
    const std::vector<uint32_t> q = queued(pv);
    ASSERT_EQ(q.size(), before + 1);
    EXPECT_EQ(free_updates(), free_before - 1);
    const uint32_t u = q.back();
    EXPECT_EQ(mem.read_u32(pv + pvoice::kQueueTail), u);
    EXPECT_EQ(s16(u, update::kType), k.type);
    EXPECT_EQ(s32(u, update::kDelta), 0x120 + 552);
    if (k.type != request::kStopVoice) EXPECT_EQ(mem.read_u32(u + update::kData), k.data);
    if (k.type == request::kStartVoice) EXPECT_EQ(s16(u, update::kUnityPitch), 1) << "the voice's unity flag";
    if (k.type == request::kVolume) EXPECT_EQ(mem.read_u32(u + update::kMore), k.more);

    // A voice without a physical voice takes nothing; neither does one when no update is free.
    const uint32_t idle = new_voice();
    run(k.call, {idle, k.a1, k.a2});
    EXPECT_EQ(free_updates(), free_before - 1);
    const uint32_t free_list = mem.read_u32(synth + synth_state::kFreeUpdates);
    mem.write_u32(synth + synth_state::kFreeUpdates, 0);
    run(k.call, {v, k.a1, k.a2});
    EXPECT_EQ(queued(pv).size(), before + 1);
    mem.write_u32(synth + synth_state::kFreeUpdates, free_list);
  }
}

TEST_F(SynthVoices, ClaimTakesAReleasedVoiceBeforeAFreeOne) {
  const uint32_t released = voice(7);
  run(audio::kReleasePhysicalVoice, {released});
  const uint32_t v = new_voice();
  for (uint32_t o = 0; o < synth_voice::kSize; o += 4) mem.write_u32(v + o, 0x99999999);
  const uint32_t c = scratch(8);
  halves(c, {5, 2});
  mem.write_u8(c + audio::voice_config::kUnityPitch, 1);
  EXPECT_EQ(run(audio::kClaimVoice, {v, c}), 1u);
  EXPECT_EQ(physical_of(v), released);
  EXPECT_EQ(mem.read_u32(released + pvoice::kOwner), v);
  EXPECT_EQ(s32(released, pvoice::kOffset), 0);
  EXPECT_EQ(allocated_first(), released);
  EXPECT_EQ(mem.read_u32(synth + synth_state::kReleasedVoices), 0u);
  EXPECT_EQ(s16(v, synth_voice::kPriority), 5);
  EXPECT_EQ(s16(v, synth_voice::kEffectBus), 2);
  EXPECT_EQ(s16(v, synth_voice::kUnityPitch), 1);
  EXPECT_EQ(mem.read_u32(v + synth_voice::kWaveTable), 0u);
  EXPECT_EQ(s16(v, synth_voice::kState), 0);

  // Then the free list's first, in front of the allocated list; nothing is queued on either.
  const uint32_t first_free = mem.read_u32(synth + synth_state::kFreeVoices);
  const uint32_t w = new_voice();
  EXPECT_EQ(claim(w, 5), 1u);
  EXPECT_EQ(physical_of(w), first_free);
  EXPECT_EQ(allocated_first(), first_free);
  EXPECT_EQ(mem.read_u32(first_free + pvoice::kLink + audio::link::kNext), released);
  EXPECT_EQ(free_updates(), kUpdates);
}

TEST_F(SynthVoices, StealingTakesTheLastVoiceOfTheLeastImportantOwner) {
  std::vector<uint32_t> owners;
  for (int i = 0; i < kVoices; ++i) {
    owners.push_back(new_voice());
    ASSERT_EQ(claim(owners.back(), i == 10 || i == 20 ? 3 : 9), 1u);
  }
  const uint32_t a = physical_of(owners[10]), b = physical_of(owners[20]);
  // The later of the two in the allocated list.
  uint32_t later = 0;
  for (uint32_t p = allocated_first(); p != 0; p = mem.read_u32(p + audio::link::kNext)) {
    if (p == a || p == b) later = p;
  }
  const uint32_t earlier = later == a ? b : a;
  const uint32_t old_owner = later == a ? owners[10] : owners[20];
  set_param_time(0x1230);

  // Every owner matters more: nothing is claimed.
  const uint32_t loser = new_voice();
  EXPECT_EQ(claim(loser, 2), 0u);
  EXPECT_EQ(physical_of(loser), 0u);
  EXPECT_EQ(free_updates(), kUpdates);

  const uint32_t thief = new_voice();
  EXPECT_EQ(claim(thief, 3), 1u);
  ASSERT_EQ(physical_of(thief), later);
  EXPECT_EQ(mem.read_u32(later + pvoice::kOwner), thief);
  EXPECT_EQ(physical_of(old_owner), 0u);
  EXPECT_EQ(s32(later, pvoice::kOffset), 552);
  // The old sound fades from the batch time and stops 552 samples later.
  const std::vector<uint32_t> q = queued(later);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(s16(q[0], update::kType), request::kVolume);
  EXPECT_EQ(s32(q[0], update::kDelta), 0x1230);
  EXPECT_EQ(s32(q[0], update::kData), 0);
  EXPECT_EQ(s32(q[0], update::kMore), 368);
  EXPECT_EQ(s16(q[1], update::kType), request::kStopVoice);
  EXPECT_EQ(s32(q[1], update::kDelta), 0x1230 + 552);
  // The new owner's updates wait for the stop.
  run(audio::kSetVoicePan, {thief, 64});
  EXPECT_EQ(s32(queued(later).back(), update::kDelta), 0x1230 + 552);

  // A voice already waiting for its stop is not stolen again: the other one goes next, then none.
  const uint32_t second = new_voice();
  EXPECT_EQ(claim(second, 3), 1u);
  EXPECT_EQ(physical_of(second), earlier);
  EXPECT_EQ(claim(new_voice(), 3), 0u);

  // Out of updates the steal still happens, without its fade and stop.
  mem.write_u32(synth + synth_state::kFreeUpdates, 0);
  const uint32_t third = new_voice();
  EXPECT_EQ(claim(third, 9), 1u);
  EXPECT_TRUE(queued(physical_of(third)).empty());
}

}  // namespace synth_voices_test
}  // namespace
}  // namespace synthtest
