#include "game/hooks.h"

#include "game/boot/boot.h"
#include "game/console_call.h"
#include "game/gameplay/clock.h"

namespace game {
namespace {
constexpr float kOfflineScreenShake = 1.0f;
}  // namespace

void offline_deterministic_seed_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}
void offline_extended_visibility_range_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}
void offline_extended_visibility_distance_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}
void offline_turret_input_active_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}
void offline_turret_turn_positive_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}
void offline_turret_turn_negative_hook(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {}

void offline_raise_small_limit_hook(uint8_t* /*rdram*/, quorl_context* ctx) {
  if (static_cast<int32_t>(quorl::arg_u32(ctx, quorl::r_v1)) <= 16) quorl::set_gpr_s32(ctx, quorl::r_v1, 32767);
}

void offline_scale_screen_shake_hook(uint8_t* /*rdram*/, quorl_context* ctx) {
  quorl::set_fpr_f32(ctx, 12, quorl::fpr_f32(ctx, 12) * kOfflineScreenShake);
}

void offline_frame_accumulator_hook(uint8_t* rdram, quorl_context* ctx) {
  quorl::set_fpr_f32(ctx, 2, rdf(rdram, kFrameTimeScale));
}

void offline_force_flag_when_positive_hook(uint8_t* rdram, quorl_context* ctx) {
  if (quorl::arg_u32(ctx, quorl::r_v1) == 0 && rdf(rdram, state::kFrameDelta) > 0.0f) quorl::set_gpr_s32(ctx, quorl::r_v1, 1);
}

quorl_func* deterministic_seed_hook = &offline_deterministic_seed_hook;
quorl_func* extended_visibility_range_hook = &offline_extended_visibility_range_hook;
quorl_func* extended_visibility_distance_hook = &offline_extended_visibility_distance_hook;
quorl_func* raise_small_limit_hook = &offline_raise_small_limit_hook;
quorl_func* scale_screen_shake_hook = &offline_scale_screen_shake_hook;
quorl_func* turret_input_active_hook = &offline_turret_input_active_hook;
quorl_func* turret_turn_positive_hook = &offline_turret_turn_positive_hook;
quorl_func* turret_turn_negative_hook = &offline_turret_turn_negative_hook;
quorl_func* frame_accumulator_hook = &offline_frame_accumulator_hook;
quorl_func* force_flag_when_positive_hook = &offline_force_flag_when_positive_hook;

}  // namespace game
