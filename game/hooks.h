#pragma once
// The native hooks that the translated game calls at fixed points, all in this one file, grouped
// by the subsystem that installs them. Every hook has the shape of a translated function and reads
// or writes the caller's registers through the context.
//
// Each hook is a slot. It starts with the hook's offline body, which is all the game needs outside
// online play; the installing subsystem puts its own in at start-up, before the game starts, and
// tests install fakes with HookOverride. Translated code calls a hook through its slot:
//     game::deterministic_seed_hook(rdram, ctx);
// The offline bodies live with the game code around their call sites.
#include <cstdint>

#include "runtime/quorl.h"

namespace game {

// Puts `replacement` into a hook slot for the lifetime of the object, then restores the slot.
class HookOverride {
 public:
  HookOverride(quorl_func*& slot, quorl_func* replacement) : slot_(slot), saved_(slot) {
    slot_ = replacement;
  }
  ~HookOverride() { slot_ = saved_; }
  HookOverride(const HookOverride&) = delete;
  HookOverride& operator=(const HookOverride&) = delete;

 private:
  quorl_func*& slot_;
  quorl_func* saved_;
};

// ---- The host: yielding waits in place of the game's busy loops -------------------------------

// Yields while the controller poll word 0x80219230 is not 0.
extern quorl_func* yield_while_busy_word_hook;
// Yields while the scheduler's halfword 0x80222B24 or word 0x80222B2C is not 0 or its halfword
// 0x80222B20 is below 5, or while the runtime still runs a graphics task (its lists may still be
// walked after the SP's end).
extern quorl_func* yield_until_ready_hook;
// Before each main-loop frame: yields while the pending-task word +0xC4 of the FrameGfx record
// that 0x801144F8 points to is set (not in dedicated play), then starts the world-list,
// overlay-list and matrix cursors (+0xC8, +0xCC, +0xD0) from the current list set (+0xC0).
extern quorl_func* await_frame_record_hook;
// Called at the start of finishFrame: yields until slot 3 (+0xB0) of the FrameGfx record that
// 0x80114500 points to holds -1, then until some framebuffer index 0..2 is in none of slots 2, 1
// and 0 (+0xB2, +0xB4, +0xB6), and stores the lowest such index into slot 3.
extern quorl_func* pick_free_buffer_hook;

void offline_yield_while_busy_word_hook(uint8_t* rdram, quorl_context* ctx);
void offline_yield_until_ready_hook(uint8_t* rdram, quorl_context* ctx);
void offline_await_frame_record_hook(uint8_t* rdram, quorl_context* ctx);
void offline_pick_free_buffer_hook(uint8_t* rdram, quorl_context* ctx);
// The second half of await_frame_record_hook: starts the frame's three cursors from the current
// list set of the FrameGfx record that 0x801144F8 points to.
void start_frame_cursors(uint8_t* rdram);

// ---- The host: audio bus volumes ---------------------------------------------------------------

// Takes the place of the game's bus-volume call: a0 bus bits (bit 0 the effects bus, bit 1 the
// music bus), a1 the requested level, clamped to 0..32767. Offline: remembers the requested level
// per bus and writes it, unscaled, into the music player's volume halfword of that bus.
extern quorl_func* set_bus_volume_hook;
// Called at the start of buildFrameSetupList: re-applies the effective audio bus volumes; touches
// no graphics state. Offline without a host: nothing.
extern quorl_func* reapply_volumes_hook;

void offline_set_bus_volume_hook(uint8_t* rdram, quorl_context* ctx);
void offline_reapply_volumes_hook(uint8_t* rdram, quorl_context* ctx);

// ---- The host: settings ------------------------------------------------------------------------

// Called by buildFrameSetupList right after the fog decision: v0 = 0 when the extended-visibility
// option is on. Offline: v0 stays as it is.
extern quorl_func* extended_visibility_cull_hook;

// Called by the view culling, the world draw and the view projection before they read the
// draw-distance word 0x8023A060: with the host's extended-visibility option on, stores 32,767
// there. Offline: nothing.
extern quorl_func* extended_visibility_range_hook;
// Called by the view projection after it has prepared the far plane in f4: with the option on,
// f4 = 32,767.0. Offline: nothing.
extern quorl_func* extended_visibility_distance_hook;
// Called by the script camera before its projection is rebuilt, with the draw distance in v1: a
// value of 16 or less (signed) becomes 32,767.
extern quorl_func* raise_small_limit_hook;
// Called by the camera before each of its three shake draws (axes x, height, y), with the shake
// amplitude in f12, the CameraBlock in a0 and the axis's offset in the eye (0, 8, 4) in a1: f12
// times the host's screen-shake factor. Offline: factor 1.0.
extern quorl_func* scale_screen_shake_hook;
// Around the draw of a gameplay frame (the world, the HUD and the view overlays), before the frame
// clock: the host may draw each view from a view matrix of its own (a screen shake that the game's
// camera does not keep) and puts the game's back at the end. Offline: nothing.
extern quorl_func* begin_frame_draw_hook;
extern quorl_func* end_frame_draw_hook;
// Called by the unit step with the unit in s2. With the host's independent turret input on for
// the unit's port (byte s2 + 0x95): the first makes the control-scheme-2 test fail (v1 = 0) while
// the port's turret axis is active; the other two force the turret-turn tests true (v0 = 1) for a
// positive or a negative axis. Offline: nothing.
extern quorl_func* turret_input_active_hook;
extern quorl_func* turret_turn_positive_hook;
extern quorl_func* turret_turn_negative_hook;
// Called by the update of process kind 57 where it turns its frame step into a float:
// f2 = frameTimeScale (the float 0x80219488).
extern quorl_func* frame_accumulator_hook;
// Called in the 16-bit counter steps of the results pages: v1 = 1 when v1 is 0 and frameDelta
// (the float 0x803A5948) is above 0.
extern quorl_func* force_flag_when_positive_hook;
// Called where an object steps by whole frames, with its key in s4 (low 32 bits): adds
// frameTimeScale to the key's fractional remainder and gives the whole frames in v1 (0 unless
// the sum is above 0), keeping the rest for the key's next call.
extern quorl_func* accumulate_whole_frames_hook;
// Called where frameTimeScale becomes a 6.10 fixed-point fraction: a2 = frameTimeScale x 1024
// truncated, at most 0xFFFF; 0 when the scale is not above 0.
extern quorl_func* frame_fraction_hook;

void offline_extended_visibility_cull_hook(uint8_t* rdram, quorl_context* ctx);
void offline_extended_visibility_range_hook(uint8_t* rdram, quorl_context* ctx);
void offline_extended_visibility_distance_hook(uint8_t* rdram, quorl_context* ctx);
void offline_raise_small_limit_hook(uint8_t* rdram, quorl_context* ctx);
void offline_scale_screen_shake_hook(uint8_t* rdram, quorl_context* ctx);
void offline_begin_frame_draw_hook(uint8_t* rdram, quorl_context* ctx);
void offline_end_frame_draw_hook(uint8_t* rdram, quorl_context* ctx);
void offline_turret_input_active_hook(uint8_t* rdram, quorl_context* ctx);
void offline_turret_turn_positive_hook(uint8_t* rdram, quorl_context* ctx);
void offline_turret_turn_negative_hook(uint8_t* rdram, quorl_context* ctx);
void offline_frame_accumulator_hook(uint8_t* rdram, quorl_context* ctx);
void offline_force_flag_when_positive_hook(uint8_t* rdram, quorl_context* ctx);
void offline_accumulate_whole_frames_hook(uint8_t* rdram, quorl_context* ctx);
void offline_frame_fraction_hook(uint8_t* rdram, quorl_context* ctx);

// ---- The host, for synchronised play: gameplay frames, the frame clock and the seed ------------

// First and last call of every gameplay frame. Offline: nothing.
extern quorl_func* begin_game_frame_hook;
extern quorl_func* end_game_frame_hook;
// First step of frameTimer. Synchronised play: runs the frame barrier and notes frameCounter.
// Offline: nothing.
extern quorl_func* begin_frame_clock_hook;
// Right after osGetTime in frameTimer, with the time in v0 (high word) and v1 (low word).
// Synchronised play: replaces it by frameCounter x 1,562,500. Offline: nothing.
extern quorl_func* set_deterministic_time_hook;
// Last step of frameTimer. Synchronised play: frameTimeScale = 1.0, frameCounter = the noted
// value + 1 (+ 0 in states 5, 6, 7) and the three time words = the noted value x 1,562,500.
// Offline: nothing.
extern quorl_func* advance_frame_clock_hook;
// Right after osGetTime in the window clock's step (the step that gives frameDelta to the front
// end, the HUD and the level introduction), with the time in v0 (high word) and v1 (low word).
// Synchronised play: replaces it by the step's last time (frontEndClock) + 1,562,500, so every
// step is one 30th of a second on every peer. Offline: nothing.
extern quorl_func* window_clock_time_hook;
constexpr uint32_t kWindowClockTime = 0x803A5938;  // u64: the window clock's last time
// Called by seedRandom before the seed is stored. In a synchronised online boot the host replaces
// a0 by the agreed seed, zero-extended. Offline: a0 stays as it is.
extern quorl_func* deterministic_seed_hook;

void offline_begin_game_frame_hook(uint8_t* rdram, quorl_context* ctx);
void offline_end_game_frame_hook(uint8_t* rdram, quorl_context* ctx);
void offline_begin_frame_clock_hook(uint8_t* rdram, quorl_context* ctx);
void offline_set_deterministic_time_hook(uint8_t* rdram, quorl_context* ctx);
void offline_advance_frame_clock_hook(uint8_t* rdram, quorl_context* ctx);
void offline_window_clock_time_hook(uint8_t* rdram, quorl_context* ctx);
void offline_deterministic_seed_hook(uint8_t* rdram, quorl_context* ctx);

// ---- Online play: the dedicated authority ------------------------------------------------------

// v0 = 1 while the dedicated authority runs. Offline: v0 = 0.
extern quorl_func* dedicated_authority_active;
// End of gameInit: writes a native match for dedicated play. Offline: nothing.
extern quorl_func* configure_native_match;
// The authority's frame driver; runs the later gameplay frames itself. Offline: returns at once.
extern quorl_func* prepare_authority_tick;

void offline_dedicated_authority_active(uint8_t* rdram, quorl_context* ctx);
void offline_configure_native_match(uint8_t* rdram, quorl_context* ctx);
void offline_prepare_authority_tick(uint8_t* rdram, quorl_context* ctx);

}  // namespace game
