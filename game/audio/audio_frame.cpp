// The synthesizer's frame driver: the client runs until the frame's parameter time, then the frame
// is built in pieces of 184 samples, each the main bus's pull with its clear and mixes and the
// output's interleave and save. With it the microsecond conversions and the release and recycling
// of physical voices.
#include <algorithm>

#include "game/audio/command_list.h"
#include "game/audio/library.h"
#include "game/audio/synth.h"
#include "game/console_call.h"
#include "runtime/float_convert.h"

namespace game::audio {
namespace {

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
uint32_t sx(int32_t v) { return static_cast<uint32_t>(v); }

uint32_t synth(const uint8_t* rdram) { return rd32(rdram, kSynth); }

using commands::put;

// Microseconds at the output rate, in single precision, scaled and rounded in double precision.
int32_t micros_to_samples(const uint8_t* rdram, int32_t micros, uint32_t divisor, uint32_t rounding) {
  const float product =
      static_cast<float>(micros) * static_cast<float>(rds32(rdram, synth(rdram) + synth_state::kOutputRate));
  const double q = static_cast<double>(product) / rdd(rdram, divisor) + rdd(rdram, rounding);
  return quorl::trunc_w_s(static_cast<float>(q));
}

// Moves the physical voice after the list head.
void relink(uint8_t* rdram, quorl_context* ctx, uint32_t pv, uint32_t head) {
  call(rdram, ctx, kUnlinkAudioNode, {pv});
  call(rdram, ctx, kLinkAudioNode, {pv, head});
}

}  // namespace

void buildAudioFrame(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x38);
  const uint32_t start = arg(ctx, 0), count = arg(ctx, 1);
  uint32_t out = arg(ctx, 2);
  const int32_t length = static_cast<int32_t>(arg(ctx, 3));
  const uint32_t s = synth(rdram);
  const uint32_t c = rd32(rdram, s + synth_state::kClients);
  if (c == 0) {
    wr32(rdram, count, 0);
    set_v0(ctx, start);
    return;
  }
  auto next_call = [&] { return rd32(rdram, c + client::kNextCall); };
  auto set_param_time = [&] { wr32(rdram, s + synth_state::kParamTime, next_call() & ~15u); };
  // Differences of the 32-bit sample counter: the loop keeps going when it wraps.
  while (static_cast<int32_t>(next_call() - rd32(rdram, s + synth_state::kCurrentTime)) < length) {
    set_param_time();
    const uint32_t wait = call(rdram, ctx, rd32(rdram, c + client::kHandler), {c});
    wr32(rdram, c + client::kNextCall, next_call() + call(rdram, ctx, kMicrosToSamples, {wait}));
  }
  set_param_time();

  uint32_t end = start;
  for (int32_t left = length; left > 0;) {
    const int32_t n = std::min(left, rds32(rdram, s + synth_state::kPieceSamples));
    wr32(rdram, s + synth_state::kOutputBuffer, out);
    end = call(rdram, ctx, kPullSynthOutput, {rd32(rdram, s + synth_state::kCurrentTime), end});
    left -= n;
    out += 4 * sx(n);
    wr32(rdram, s + synth_state::kCurrentTime, rd32(rdram, s + synth_state::kCurrentTime) + sx(n));
  }
  wr32(rdram, count, sx(static_cast<int32_t>(end - start) / static_cast<int32_t>(acmd::kSize)));
  call(rdram, ctx, kRecycleReleasedVoices);
  set_v0(ctx, end);
}

void recycleReleasedVoices(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  const uint32_t s = synth(rdram);
  for (uint32_t pv = rd32(rdram, s + synth_state::kReleasedVoices + link::kNext); pv != 0;
       pv = rd32(rdram, s + synth_state::kReleasedVoices + link::kNext)) {
    relink(rdram, ctx, pv, s + synth_state::kFreeVoices);
  }
}

void releasePhysicalVoice(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  relink(rdram, ctx, arg(ctx, 0), synth(rdram) + synth_state::kReleasedVoices);
}

void microsToSamples(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, sx(micros_to_samples(rdram, static_cast<int32_t>(arg(ctx, 0)), kMicrosDivisor, kMicrosRounding)));
}

void microsToAlignedSamples(uint8_t* rdram, quorl_context* ctx) {
  const int32_t samples =
      micros_to_samples(rdram, static_cast<int32_t>(arg(ctx, 0)), kAlignedMicrosDivisor, kAlignedMicrosRounding);
  set_v0(ctx, sx(samples) & ~15u);
  quorl::set_gpr_s32(ctx, quorl::r_v1, sx(samples));
}

void pullSynthOutput(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  uint32_t p = call(rdram, ctx, kPullSynthMainBus, {arg(ctx, 0), arg(ctx, 1)});
  // INTERLEAVE takes no operand: its second word keeps what the list memory held.
  wr32(rdram, p, frame_words::kInterleave);
  p = put(rdram, p + acmd::kSize, frame_words::kSave, rd32(rdram, synth(rdram) + synth_state::kOutputBuffer));
  set_v0(ctx, p);
}

void pullSynthMainBus(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t main = rd32(rdram, synth(rdram) + synth_state::kMainBus);
  const uint32_t p = put(rdram, arg(ctx, 1), frame_words::kClearMain, frame_words::kClearMainBytes);
  uint32_t q = call(rdram, ctx, rd32(rdram, main + main_bus::kPull), {arg(ctx, 0), p});
  q = put(rdram, q, frame_words::kMixWhole, frame_words::kMixLeft);
  q = put(rdram, q, frame_words::kMixWhole, frame_words::kMixRight);
  set_v0(ctx, q);
}

}  // namespace game::audio
