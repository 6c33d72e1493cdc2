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
// 0x80222B20 is below 5.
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

void offline_extended_visibility_cull_hook(uint8_t* rdram, quorl_context* ctx);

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
// Called by seedRandom before the seed is stored. In a synchronised online boot the host replaces
// a0 by the agreed seed, zero-extended. Offline: a0 stays as it is.
extern quorl_func* deterministic_seed_hook;

void offline_begin_game_frame_hook(uint8_t* rdram, quorl_context* ctx);
void offline_end_game_frame_hook(uint8_t* rdram, quorl_context* ctx);
void offline_begin_frame_clock_hook(uint8_t* rdram, quorl_context* ctx);
void offline_set_deterministic_time_hook(uint8_t* rdram, quorl_context* ctx);
void offline_advance_frame_clock_hook(uint8_t* rdram, quorl_context* ctx);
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
