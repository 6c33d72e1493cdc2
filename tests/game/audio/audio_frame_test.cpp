// The synthesizer's frame driver: the client phase, the pieces' own command words, the voices
// released during a frame, and a started voice's sound through the audio microcode.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/console_call.h"
#include "tests/game/audio/synth_fixture.h"
#include "tests/game/audio/ucode_lists.h"

namespace synthtest {
namespace {
namespace audio_frame_test {

namespace synth_voice = audio::synth_voice;

// kStale marks list words that were not written: it remains as the second word of the interleave
// command, and as the list's first word when nothing is built.
constexpr uint32_t kHandler = 0x807F0200, kStale = 0xDDDDDDDD;

// Fixture that gives a test a freshly built synthesizer, a list filled with kStale, and a command
// count preset to 0xFFFF, so that a count of 0 proves the driver stored it.
class AudioFrame : public SynthTest {
 protected:
  void SetUp() override {
    SynthTest::SetUp();
    build();
    for (uint32_t o = 0; o < 0x2000; o += 4) mem.write_u32(list + o, kStale);
    count = scratch(4);
    mem.write_u32(count, 0xFFFF);
    // Room for the longest frame used here: 736 samples of two 16-bit channels are 2944 bytes,
    // with 16 more to spare.
    out = scratch(4 * 736 + 16);
  }
  // buildAudioFrame into `list` with the output at `at`; the end of the list.
  uint32_t frame(int32_t length, uint32_t at = 0) {
    return run(audio::kBuildAudioFrame, {list, count, at != 0 ? at : out, static_cast<uint32_t>(length)});
  }
  int32_t now() const { return s32(synth, synth_state::kCurrentTime); }
  void set_now(uint32_t t) { mem.write_u32(synth + synth_state::kCurrentTime, t); }
  // A client whose handler asks to be called again after `micros`.
  uint32_t client(uint32_t micros) {
    // The handler's return value is its delay in microseconds; the driver turns it into samples,
    // 16666 becoming 367.
    handler = &fake(kHandler, "playerTick").returns(micros);
    return register_client(kHandler);
  }

  uint32_t count = 0, out = 0;
  gametest::Recorder* handler = nullptr;
};

// A new client goes to the head of the list, and its first call is due at the time of its
// registration, so registering later means a later first call.
TEST_F(AudioFrame, RegisteredClientsGoFirstFromTheCurrentTime) {
  set_now(5000);
  const uint32_t first = register_client(kHandler);
  set_now(6000);
  const uint32_t second = register_client(kHandler);
  EXPECT_EQ(mem.read_u32(synth + synth_state::kClients), second);
  EXPECT_EQ(mem.read_u32(second + audio::client::kNext), first);
  EXPECT_EQ(s32(first, audio::client::kNextCall), 5000);
  EXPECT_EQ(s32(second, audio::client::kNextCall), 6000);
}

TEST_F(AudioFrame, EachPieceClearsMixesInterleavesAndSaves) {
  constexpr uint32_t kMarker = 0xAA000000;
  // The effect's pull leaves one command holding its arguments.
  gametest::Recorder& effect =
      fake(audio::kPullAuxBusWithEffect, "pullAuxBusWithEffect").does([](uint8_t* rdram, quorl_context* ctx) {
        const uint32_t p = quorl::arg_u32(ctx, quorl::r_a1);
        game::wr32(rdram, p, kMarker | (quorl::arg_u32(ctx, quorl::r_a0) & 0xFFFFFF));
        game::wr32(rdram, p + 4, p);
        game::set_v0(ctx, p + 8);
      });
  struct Case {
    const char* name;
    bool effect;
  };
  for (const Case& k : {Case{"without effect", false}, Case{"with effect", true}}) {
    SCOPED_TRACE(k.name);
    // Each case starts from a rebuilt synthesizer, without the client, time and list of the case
    // before.
    SetUp();
    if (k.effect) {
      // The synthesizer as the music player starts it, with its reverb.
      const ReverbPreset preset{.length = 1000, .sections = {}};
      set_preset_list({write_preset(preset)});
      write_preset(preset, audio::reverb::kStartUpPreset);
      start();
    }
    // A second is about 22050 samples, so after its first call the client is not due again within
    // the 368 samples built here.
    client(1000000);
    set_now(1000);
    const uint32_t end = frame(368);
    std::vector<Command> want;
    for (uint32_t piece = 0; piece < 2; ++piece) {
      // A piece is 184 samples: six commands of 8 bytes make 48 bytes of list, and 184 samples of
      // 4 bytes make 736 bytes of output. A frame of 368 is therefore two pieces, the second at
      // list + 48.
      const uint32_t at = list + 48 * piece;
      want.push_back({0x020004E0, 0x000002E0});
      // Without an effect the aux bus is cleared instead of pulled, so the mixes that follow add
      // silence. With one, the second piece's pull gets time 1000 + 184 = 1184.
      want.push_back(k.effect ? Command{kMarker | (1000 + 184 * piece), at + 8} : Command{0x020007C0, 736});
      want.push_back({0x0C007FFF, 0x07C004E0});
      want.push_back({0x0C007FFF, 0x09300650});
      want.push_back({0x0D000000, kStale});
      want.push_back({0x062E0000, out + 736 * piece});
    }
    EXPECT_EQ(read_list(list, end), want);
    EXPECT_EQ(end, list + 96);
    EXPECT_EQ(mem.read_u32(count), 12u);
    EXPECT_EQ(now(), 1368);
    EXPECT_EQ(effect.count(), k.effect ? 2u : 0u);
  }
}

TEST_F(AudioFrame, WithoutAClientNothingIsBuiltAndNoTimePasses) {
  set_now(1000);
  EXPECT_EQ(frame(736), list);
  EXPECT_EQ(mem.read_u32(count), 0u);
  EXPECT_EQ(now(), 1000);
  EXPECT_EQ(mem.read_u32(list), kStale);
}

// The parameter time is the call's time rounded down to a multiple of 16: 367 gives 352 and 734
// gives 720. After the frame it stands at the rounded next call, 734 + 367 = 1101 giving 1088. A
// late client is called repeatedly until it has caught up, and the comparison of times must
// survive the sign change at 0x80000000.
TEST_F(AudioFrame, TheClientRunsAtItsTimesUntilTheFrameIsFull) {
  struct Case {
    const char* name;
    uint32_t now, next_call;
    std::vector<uint32_t> calls, params;
    uint32_t param_after;
  };
  // 16666 us are 367 samples: three calls fit a frame of 736.
  const Case cases[] = {
      {"three ticks", 0, 0, {0, 367, 734}, {0, 352, 720}, 1088},
      {"a client more than a frame ahead", 0, 805, {}, {}, 800},
      {"a client late by a frame", 1000, 100, {100, 467, 834, 1201, 1568}, {96, 464, 832, 1200, 1568}, 1920},
      {"past 0x7FFFFFFF",
       0x7FFFFF00,
       0x7FFFFF00,
       {0x7FFFFF00, 0x8000006F, 0x800001DE},
       {0x7FFFFF00, 0x80000060, 0x800001D0},
       0x80000340},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    set_now(k.now);
    const uint32_t c = client(16666);
    mem.write_u32(c + audio::client::kNextCall, k.next_call);
    std::vector<uint32_t> calls, params;
    // Recorded inside the handler, because kNextCall still holds the time of the running call
    // there and the parameter time is already set for it; both move on after the handler returns.
    handler->does([&](uint8_t* rdram, quorl_context* ctx) {
      EXPECT_EQ(quorl::arg_u32(ctx, quorl::r_a0), c);
      calls.push_back(game::rd32(rdram, c + audio::client::kNextCall));
      params.push_back(game::rd32(rdram, synth + synth_state::kParamTime));
    });
    frame(736);
    EXPECT_EQ(calls, k.calls);
    EXPECT_EQ(params, k.params);
    EXPECT_EQ(mem.read_u32(synth + synth_state::kParamTime), k.param_after);
    EXPECT_EQ(mem.read_u32(synth + synth_state::kCurrentTime), k.now + 736);
    EXPECT_EQ(mem.read_u32(count), 24u);
  }
}

TEST_F(AudioFrame, AVoiceReleasedDuringTheFrameIsFreeOnlyAfterIt) {
  client(1000000);
  const uint32_t v = new_voice();
  ASSERT_EQ(claim(v, 1), 1u);
  const uint32_t pv = mem.read_u32(v + synth_voice::kPhysical);
  // Posted at time 0, the release is carried out during the first piece's pull.
  post(pv, 0, request::kFreeVoice, pv);
  auto on = [&](uint32_t head) {
    for (uint32_t p = mem.read_u32(synth + head); p != 0; p = mem.read_u32(p + audio::link::kNext)) {
      if (p == pv) return true;
    }
    return false;
  };
  struct Seen {
    bool free, released;
  };
  std::vector<Seen> seen;
  // The recorder notes the lists before it forwards to the real pull, so each entry shows the
  // state left by the pieces before it.
  fake(audio::kPullVoicesToAuxBus).does([&](uint8_t* rdram, quorl_context* ctx) {
    seen.push_back({on(synth_state::kFreeVoices), on(synth_state::kReleasedVoices)});
    audio::pullVoicesToAuxBus(rdram, ctx);
  });
  frame(368);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].free || seen[0].released) << "allocated until its update";
  EXPECT_FALSE(seen[1].free) << "released in the first piece";
  EXPECT_TRUE(seen[1].released);
  // The end of the frame moves released voices to the free list, so no voice can be claimed again
  // while the frame still being built may use it.
  EXPECT_TRUE(on(synth_state::kFreeVoices));
  EXPECT_FALSE(on(synth_state::kReleasedVoices));
  EXPECT_FALSE(on(synth_state::kAllocatedVoices));
}

TEST_F(AudioFrame, AStartedSquareWaveSoundsOnItsSideThroughTheMicrocode) {
  tessim::set_rsp_callbacks({&ucodetest::audio_microcode});
  // The destructor removes the microcode callback even when a failed ASSERT leaves the test early.
  struct Microcode {
    ~Microcode() { tessim::set_rsp_callbacks({}); }
  } microcode;
  struct Case {
    uint32_t pan;
    int sounding;  // 0 left, 1 right
  };
  for (const Case& k : {Case{0, 0}, Case{127, 1}}) {
    SCOPED_TRACE(k.pan);
    SetUp();
    // An ADPCM wave of period 32: frames of +7 and -7 at scale 12 with a zero codebook.
    const Wave w = place_wave({.frames = 80});
    for (uint32_t f = 0; f < 80; ++f) {
      // A frame is a header byte and 16 four-bit samples. With a zero codebook nothing is
      // predicted, so each sample is its nibble shifted by the scale: 7 << 12 = 28672 and -7 << 12
      // = -28672, hence the bound of 28000 below. 80 frames hold 1280 samples, enough for the 736
      // played.
      mem.write_u8(w.data + 9 * f, 0xC0);
      for (uint32_t b = 1; b < 9; ++b) mem.write_u8(w.data + 9 * f + b, f % 2 == 0 ? 0x77 : 0x99);
    }
    client(1000000);
    const uint32_t v = new_voice();
    ASSERT_EQ(claim(v, 1, 1), 1u);
    // The dry share, the side, and the volume twice: a change of volume or pan starts from the
    // levels of the voice's previous volume and pan.
    run(audio::kSetVoiceEffectMix, {v, 0});
    run(audio::kSetVoicePan, {v, k.pan});
    run(audio::kSetVoiceVolume, {v, 0x7FFF, 0});
    run(audio::kSetVoiceVolume, {v, 0x7FFF, 0});
    run(audio::kStartSynthVoice, {v, w.table});
    // The save commands get the output's physical address, while the checks below read the same
    // memory through `out`.
    const uint32_t end = frame(736, out & 0x1FFFFFFF);

    const uint32_t data = scratch(tessim::kTaskDataSize), task = scratch(64);
    mem.write_bytes(data, ucodetest::data_segment());
    ucodetest::write_task(mem, task, data, list, {}, end - list);
    ASSERT_TRUE(ucodetest::run_task(mem, task));
    for (uint32_t i = 0; i < 736; ++i) {
      const int16_t sound = static_cast<int16_t>(mem.read_u16(out + 4 * i + 2 * static_cast<uint32_t>(k.sounding)));
      const int16_t silent = static_cast<int16_t>(mem.read_u16(out + 4 * i + 2 * static_cast<uint32_t>(1 - k.sounding)));
      ASSERT_EQ(silent, 0) << "sample " << i;
      ASSERT_GT(std::abs(sound), 28000) << "sample " << i << ": the wave at full volume";
      if (i > 0) {
        const int16_t before = static_cast<int16_t>(mem.read_u16(out + 4 * (i - 1) + 2 * static_cast<uint32_t>(k.sounding)));
        // The sign has to flip at every multiple of 16 and nowhere else, which shows that the wave
        // starts on the frame's first sample and that no sample is lost or repeated where pieces
        // meet.
        ASSERT_EQ((sound > 0) != (before > 0), i % 16 == 0) << "sample " << i;
      }
    }
  }
}

}  // namespace audio_frame_test
}  // namespace
}  // namespace synthtest
