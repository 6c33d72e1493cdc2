// A fake match for the dedicated tests: the landed main loop (gameMainLoop) with a fake start-up
// routine and a fake gameplay frame registered at their console addresses.
//
// The fake start-up resets GameFlow as the game does, seeds randomState from a "clock" value and
// ends by calling the native match set-up slot. The fake gameplay frame runs the begin hook, then
// either counts down the set-up frames (the last one loads the "world": world word and two
// humans) or takes one deterministic step of gameplay-state bytes from the four port inputs and
// randomState, then runs the end hook. Everything the step reads and writes lies inside the
// gameplay state, so a restored state re-simulates to the same digests.
#pragma once

#include <cstdint>
#include <functional>

#include "runtime/quorl.h"

namespace authoritytest {

inline constexpr std::uint32_t kWorldWord = 0x80219498;
inline constexpr std::uint32_t kRandomState = 0x80114C80;

// Where the fake frame reads a port's input (the authority's port input unless replaced).
using PortInput = bool (*)(int port, std::uint16_t& buttons, float& x, float& y);

struct FakeMatch {
  // Gameplay frames spent loading before the world is there (at least 1).
  std::uint32_t setup_frames = 1;
  PortInput input = nullptr;
  // Called at the entry of every fake gameplay frame.
  std::function<void(std::uint8_t* rdram)> on_frame;
};

// The process's fake match.
FakeMatch& fake_match();

// Registers gameMainLoop, the fake start-up, the fake frame and no-op frame ends with the
// runtime's function map.
void install_fake_match();
// Console memory the loop needs before it starts: the frame record the frame-record hook reads.
void prepare_fake_console(std::uint8_t* rdram);
// Registers for the main loop: the stack pointer in console memory.
quorl_context fake_context();
// One step of the fake gameplay, as the frame takes it (for tests that run ticks without the loop).
void step_fake_gameplay(std::uint8_t* rdram);
// Loads the world at once (world word, two humans, GameFlow state 3 requested and current).
void enter_fake_gameplay(std::uint8_t* rdram);

}  // namespace authoritytest
