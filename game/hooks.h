#pragma once
// The host's native hooks that the translated game calls at fixed points. Every hook has the shape
// of a translated function and reads or writes the caller's registers through the context.
//
// Each hook is a slot. It starts with the hook's offline behaviour, which is all the game needs
// outside online play; the host installs its own hooks at start-up, before the game starts, and
// tests install fakes with HookOverride. Translated code calls a hook through its slot:
//     game::deterministic_seed_hook(rdram, ctx);
#include <cstdint>

#include "runtime/quorl.h"

namespace game {

// Called by seedRandom before the seed is stored. In a synchronised online boot the host replaces
// a0 by the agreed seed, zero-extended. Offline: a0 stays as it is.
extern quorl_func* deterministic_seed_hook;

// Called at the start of finishFrame: yields until slot 3 (+0xB0) of the FrameGfx record that
// 0x80114500 points to holds -1, then until some framebuffer index 0..2 is in none of slots 2, 1
// and 0 (+0xB2, +0xB4, +0xB6), and stores the lowest such index into slot 3.
extern quorl_func* pick_free_buffer_hook;
// Called at the start of buildFrameSetupList: re-applies the effective audio bus volumes; touches
// no graphics state. Offline without a host: nothing.
extern quorl_func* reapply_volumes_hook;
// Called by buildFrameSetupList right after the fog decision: v0 = 0 when the extended-visibility
// option is on. Offline: v0 stays as it is.
extern quorl_func* extended_visibility_cull_hook;

// Takes the place of the game's bus-volume call: a0 bus bits (bit 0 the effects bus, bit 1 the
// music bus), a1 the requested level, clamped to 0..32767. Offline: remembers the requested level
// per bus and writes it, unscaled, into the music player's volume halfword of that bus.
extern quorl_func* set_bus_volume_hook;

// The offline bodies the slots start with.
void offline_deterministic_seed_hook(uint8_t* rdram, quorl_context* ctx);
void offline_set_bus_volume_hook(uint8_t* rdram, quorl_context* ctx);
void offline_pick_free_buffer_hook(uint8_t* rdram, quorl_context* ctx);
void offline_reapply_volumes_hook(uint8_t* rdram, quorl_context* ctx);
void offline_extended_visibility_cull_hook(uint8_t* rdram, quorl_context* ctx);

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

}  // namespace game
