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

// The offline bodies the slots start with.
void offline_deterministic_seed_hook(uint8_t* rdram, quorl_context* ctx);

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
