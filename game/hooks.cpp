/*
 * Supplies default bodies for a group of hook slots and binds each slot to its body at load.
 * Translated code calls through a slot; the body takes its inputs from the caller's registers or
 * console memory and leaves its result in a register of the same context. The empty bodies change
 * nothing, which is the offline answer. Only the whole-frame accumulator keeps state between
 * calls, in a table behind a mutex.
 */
#include "game/hooks.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "game/boot/boot.h"
#include "game/console_call.h"
#include "game/gameplay/clock.h"
#include "runtime/float_convert.h"

namespace game {
namespace {
constexpr float kOfflineScreenShake = 1.0f;

// The fractional frames each key has left over; a key's entry lives as long as the process.
std::mutex g_remainders_mutex;
std::unordered_map<uint32_t, float> g_whole_frame_remainders;
}  // namespace

void offline_deterministic_seed_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}
void offline_extended_visibility_range_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}
void offline_extended_visibility_distance_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}
void offline_turret_input_active_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}
void offline_begin_frame_draw_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}
void offline_end_frame_draw_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}
void offline_turret_turn_positive_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}
void offline_turret_turn_negative_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}

void offline_raise_small_limit_hook(uint8_t* /*rdram*/, quorl_context* ctx) {
  // The compare is signed, so negative values are raised too: 16 becomes 32767, while 17 stays.
  if (static_cast<int32_t>(quorl::arg_u32(ctx, quorl::r_v1)) <= 16) quorl::set_gpr_s32(ctx, quorl::r_v1, 32767);
}

void offline_scale_screen_shake_hook(uint8_t* /*rdram*/, quorl_context* ctx) {
  quorl::set_fpr_f32(ctx, 12, quorl::fpr_f32(ctx, 12) * kOfflineScreenShake);
}

void offline_frame_accumulator_hook(uint8_t* rdram, quorl_context* ctx) {
  quorl::set_fpr_f32(ctx, 2, rdf(rdram, kFrameTimeScale));
}

void offline_force_flag_when_positive_hook(uint8_t* rdram, quorl_context* ctx) {
  // A step that is not 0 is kept, and with a delta of 0 the register stays 0, so a frame without
  // elapsed time adds no step.
  if (quorl::arg_u32(ctx, quorl::r_v1) == 0 && rdf(rdram, state::kFrameDelta) > 0.0f) quorl::set_gpr_s32(ctx, quorl::r_v1, 1);
}

void offline_accumulate_whole_frames_hook(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t key = quorl::arg_u32(ctx, quorl::r_s0 + 4);
  // Held until the new remainder is stored, since the reference points into the shared map.
  std::lock_guard lock(g_remainders_mutex);
  float& remainder = g_whole_frame_remainders[key];
  const float x = rdf(rdram, kFrameTimeScale) + remainder;
  // With a scale of 0.75 and a remainder of 0.5, x is 1.25: one frame goes out and 0.25 stays. A
  // sum of 0 or less gives no frame and is carried over whole.
  const int32_t whole = x > 0.0f ? quorl::trunc_w_s(x) : 0;
  remainder = x - static_cast<float>(whole);
  quorl::set_gpr_s32(ctx, quorl::r_v1, static_cast<uint32_t>(whole));
}

void offline_frame_fraction_hook(uint8_t* rdram, quorl_context* ctx) {
  // A scale of 0.5 gives 512 and 1.0 gives 1024; 64.0 would give 65536, one past 16 bits, and is
  // held at 65535.
  const float scale = rdf(rdram, kFrameTimeScale);
  // Clamped before the conversion: from 2^21 on the product no longer fits the fraction's word.
  const int32_t fraction = scale > 0.0f ? quorl::trunc_w_s(std::min(scale * 1024.0f, 65535.0f)) : 0;
  quorl::set_gpr_s32(ctx, quorl::r_a2, static_cast<uint32_t>(fraction));
}

// Function addresses are constants, so the slots are filled before any dynamic initialiser runs.
quorl_func* deterministic_seed_hook = &offline_deterministic_seed_hook;
quorl_func* extended_visibility_range_hook = &offline_extended_visibility_range_hook;
quorl_func* extended_visibility_distance_hook = &offline_extended_visibility_distance_hook;
quorl_func* raise_small_limit_hook = &offline_raise_small_limit_hook;
quorl_func* scale_screen_shake_hook = &offline_scale_screen_shake_hook;
quorl_func* begin_frame_draw_hook = &offline_begin_frame_draw_hook;
quorl_func* end_frame_draw_hook = &offline_end_frame_draw_hook;
quorl_func* turret_input_active_hook = &offline_turret_input_active_hook;
quorl_func* turret_turn_positive_hook = &offline_turret_turn_positive_hook;
quorl_func* turret_turn_negative_hook = &offline_turret_turn_negative_hook;
quorl_func* frame_accumulator_hook = &offline_frame_accumulator_hook;
quorl_func* force_flag_when_positive_hook = &offline_force_flag_when_positive_hook;
quorl_func* accumulate_whole_frames_hook = &offline_accumulate_whole_frames_hook;
quorl_func* frame_fraction_hook = &offline_frame_fraction_hook;

}  // namespace game
