// The synthesizer's client side: registering the player, claiming a physical voice for one of its
// voices (stealing the least important one when none is free), and the time-stamped updates that
// start, stop and change a sounding voice.
#include "game/audio/library.h"
#include "game/audio/synth.h"
#include "game/console_call.h"

namespace game::audio {
namespace {

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
uint32_t sx(int32_t v) { return static_cast<uint32_t>(v); }

uint32_t synth(const uint8_t* rdram) { return rd32(rdram, kSynth); }

// The time of an update posted now on the physical voice: the next batch time, delayed by the
// voice's start offset while it waits for a stolen voice to stop.
int32_t update_time(const uint8_t* rdram, uint32_t pv) {
  return rds32(rdram, synth(rdram) + synth_state::kParamTime) + rds32(rdram, pv + pvoice::kOffset);
}

// Queues an update of `type` on the physical voice at `time`; `fill` sets its data. Nothing
// happens when no update is free.
template <typename Fill>
void queue(uint8_t* rdram, quorl_context* ctx, uint32_t pv, int32_t type, int32_t time, Fill fill) {
  const uint32_t u = call(rdram, ctx, kTakeSynthUpdate);
  if (u == 0) return;
  wr16(rdram, u + update::kType, static_cast<uint16_t>(type));
  wr32(rdram, u + update::kDelta, sx(time));
  wr32(rdram, u + update::kNext, 0);
  fill(u);
  call(rdram, ctx, kHandleEnvelopeMessage, {pv, sx(request::kAddUpdate), u});
}

// The setters' and the start's and stop's common road: nothing for a voice without a physical
// voice.
template <typename Fill>
void post(uint8_t* rdram, quorl_context* ctx, int32_t type, Fill fill) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t pv = rd32(rdram, arg(ctx, 0) + synth_voice::kPhysical);
  if (pv == 0) return;
  queue(rdram, ctx, pv, type, update_time(rdram, pv), fill);
}

void post_data(uint8_t* rdram, quorl_context* ctx, int32_t type, uint32_t data) {
  post(rdram, ctx, type, [&](uint32_t u) { wr32(rdram, u + update::kData, data); });
}

}  // namespace

void registerSynthClient(uint8_t* rdram, quorl_context* ctx) {
  // The console masks interrupts around the list change; nothing interrupts a console thread here.
  const uint32_t s = synth(rdram), c = arg(ctx, 0);
  wr32(rdram, c + client::kNextCall, rd32(rdram, s + synth_state::kCurrentTime));
  wr32(rdram, c + client::kNext, rd32(rdram, s + synth_state::kClients));
  wr32(rdram, s + synth_state::kClients, c);
}

void claimVoice(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  const uint32_t voice = arg(ctx, 0), config = arg(ctx, 1);
  const int16_t priority = rds16(rdram, config + voice_config::kPriority);
  wr16(rdram, voice + synth_voice::kPriority, static_cast<uint16_t>(priority));
  wr16(rdram, voice + synth_voice::kEffectBus, rd16(rdram, config + voice_config::kEffectBus));
  wr16(rdram, voice + synth_voice::kUnityPitch, rd8(rdram, config + voice_config::kUnityPitch));
  wr32(rdram, voice + synth_voice::kPhysical, 0);
  wr32(rdram, voice + synth_voice::kWaveTable, 0);
  wr16(rdram, voice + synth_voice::kState, 0);
  const uint32_t slot = frame(0x20);
  wr32(rdram, slot, 0);
  const bool stolen = call(rdram, ctx, kPickPhysicalVoice, {slot, sx(priority)}) != 0;
  const uint32_t pv = rd32(rdram, slot);
  if (pv == 0) {
    set_v0(ctx, 0);
    return;
  }
  if (stolen) {
    wr32(rdram, pv + pvoice::kOffset, sx(kStealDelay));
    wr32(rdram, rd32(rdram, pv + pvoice::kOwner) + synth_voice::kPhysical, 0);
  } else {
    wr32(rdram, pv + pvoice::kOffset, 0);
  }
  wr32(rdram, voice + synth_voice::kPhysical, pv);
  wr32(rdram, pv + pvoice::kOwner, voice);
  if (stolen) {
    // The previous owner's sound fades out from the next batch and stops when the new one starts.
    const int32_t batch = rds32(rdram, synth(rdram) + synth_state::kParamTime);
    queue(rdram, ctx, pv, request::kVolume, batch, [&](uint32_t u) {
      wr32(rdram, u + update::kData, 0);
      wr32(rdram, u + update::kMore, sx(kStealFade));
    });
    queue(rdram, ctx, pv, request::kStopVoice, batch + kStealDelay, [](uint32_t) {});
  }
  set_v0(ctx, 1);
}

void pickPhysicalVoice(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t s = synth(rdram), where = arg(ctx, 0);
  int32_t threshold = static_cast<int16_t>(arg(ctx, 1));
  uint32_t pv = rd32(rdram, s + synth_state::kReleasedVoices + link::kNext);
  if (pv == 0) pv = rd32(rdram, s + synth_state::kFreeVoices + link::kNext);
  if (pv != 0) {
    call(rdram, ctx, kUnlinkAudioNode, {pv});
    call(rdram, ctx, kLinkAudioNode, {pv, s + synth_state::kAllocatedVoices});
    wr32(rdram, where, pv);
    set_v0(ctx, 0);
    return;
  }
  // None free: the last of the voices whose owners matter least, among those not already waiting
  // for a stolen voice to stop.
  uint32_t candidate = 0;
  for (uint32_t v = rd32(rdram, s + synth_state::kAllocatedVoices + link::kNext); v != 0;
       v = rd32(rdram, v + link::kNext)) {
    const int32_t owner_priority = rds16(rdram, rd32(rdram, v + pvoice::kOwner) + synth_voice::kPriority);
    if (owner_priority <= threshold && rds32(rdram, v + pvoice::kOffset) == 0) {
      candidate = v;
      threshold = owner_priority;
    }
  }
  wr32(rdram, where, candidate);
  set_v0(ctx, candidate != 0 ? 1 : 0);
}

void setVoiceEffectMix(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t mix = arg(ctx, 1);
  post_data(rdram, ctx, request::kEffectAmount, (mix & 0x80) != 0 ? 127 : mix & 0xFF);
}

void setVoicePan(uint8_t* rdram, quorl_context* ctx) { post_data(rdram, ctx, request::kPan, arg(ctx, 1) & 0xFF); }

void setVoicePitch(uint8_t* rdram, quorl_context* ctx) { post_data(rdram, ctx, request::kSetPitch, arg(ctx, 1)); }

void setVoiceVolume(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t volume = sx(static_cast<int16_t>(arg(ctx, 1))), ramp = arg(ctx, 2);
  post(rdram, ctx, request::kVolume, [&](uint32_t u) {
    wr32(rdram, u + update::kData, volume);
    wr32(rdram, u + update::kMore, call(rdram, ctx, kMicrosToAlignedSamples, {ramp}));
  });
}

void startSynthVoice(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t voice = arg(ctx, 0), wave = arg(ctx, 1);
  post(rdram, ctx, request::kStartVoice, [&](uint32_t u) {
    wr32(rdram, u + update::kData, wave);
    wr16(rdram, u + update::kUnityPitch, rd16(rdram, voice + synth_voice::kUnityPitch));
  });
}

void stopSynthVoice(uint8_t* rdram, quorl_context* ctx) {
  post(rdram, ctx, request::kStopVoice, [](uint32_t) {});
}

}  // namespace game::audio
