/*
 * Stands in for the game behind the real main loop, so tests can drive it with chosen inputs.
 * Start-up stores a countdown in console memory, each frame lowers it until the world loads, and
 * later frames fold port inputs into player, unit and random-state words. Settings come from one
 * process-wide FakeMatch, while the match's progress lives in the console memory passed in. Set
 * setup_frames before start-up runs, because it is copied there once.
 */
#include "tests/online/fake_match.h"

#include <cmath>

#include "game/boot/boot.h"
#include "game/hooks.h"
#include "game/console_call.h"
#include "online/dedicated_authority.h"
#include "tests/support/synthetic_game.h"

namespace authoritytest {

namespace {

using game::rd32;
using game::wr16;
using game::wr32;
using game::wr8;

constexpr std::uint32_t kSetupCountdown = 0x80300000;  // outside the gameplay state
constexpr std::uint32_t kFrameGfx = 0x80310000;
constexpr std::uint32_t kFrameGfxPointer = 0x801144F8;
constexpr std::uint32_t kUnitCount = 0x801AD122;       // halfword
constexpr std::uint32_t kUnits = 0x801AD128;
constexpr std::uint32_t kFrameCounter = 0x8021945C;
constexpr std::uint32_t kPlayers = 0x80235F00;
constexpr std::uint32_t kPlayerBytes = 592;

void fake_game_init(std::uint8_t* rdram, quorl_context* ctx) {
  namespace fl = game::flow;
  wr32(rdram, fl::kRequestedMode, 0);
  wr32(rdram, fl::kRequestedState, 0);
  for (std::uint32_t w : {fl::kCurrentMode, fl::kCurrentState, fl::kPreviousMode, fl::kPreviousState}) {
    wr32(rdram, w, 2);
  }
  wr32(rdram, fl::kFramesInMode, 0);
  wr32(rdram, fl::kFramesInState, 0);
  wr32(rdram, kRandomState, 0x00C10C4Bu);  // seeded from the console clock
  wr32(rdram, kWorldWord, 0);
  wr8(rdram, game::state::kHumans, 0);
  wr32(rdram, kSetupCountdown, fake_match().setup_frames);
  game::configure_native_match(rdram, ctx);
}

void fake_game_frame(std::uint8_t* rdram, quorl_context* ctx) {
  if (fake_match().on_frame) fake_match().on_frame(rdram);
  game::begin_game_frame_hook(rdram, ctx);
  // With setup_frames 3, frames one to three count down, the third loads the world and the fourth
  // takes the first step. Starting at 0 would step without ever loading it.
  const std::uint32_t countdown = rd32(rdram, kSetupCountdown);
  if (countdown > 0) {
    wr32(rdram, kSetupCountdown, countdown - 1);
    if (countdown == 1) enter_fake_gameplay(rdram);
  } else {
    step_fake_gameplay(rdram);
  }
  game::end_game_frame_hook(rdram, ctx);
}

void no_op(std::uint8_t*, quorl_context*) {}

}  // namespace

FakeMatch& fake_match() {
  static FakeMatch match;
  return match;
}

void install_fake_match() {
  static testsupport::SyntheticGame game;
  // The static initialiser makes registration happen once per process, so repeated calls from
  // several tests are harmless.
  static const bool installed = [] {
    game.add(game::kGameMainLoop, game::gameMainLoop)
        .add(game::kGameInit, fake_game_init)
        .add(game::kGameFrame, fake_game_frame)
        .add(game::callee::kFinishFrame, no_op)
        .add(game::callee::kFrontEndFrame, no_op);
    game.install();
    return true;
  }();
  (void)installed;
}

void prepare_fake_console(std::uint8_t* rdram) {
  wr32(rdram, kFrameGfxPointer, kFrameGfx);
  wr32(rdram, kFrameGfx + 0xC4, 0);
  wr16(rdram, kFrameGfx + 0xC0, 0);
  wr16(rdram, kUnitCount, 1);
}

quorl_context fake_context() {
  quorl_context ctx{};
  ctx.gpr[quorl::r_sp] = quorl::sign_extend32(0x801FFF00u);
  return ctx;
}

void enter_fake_gameplay(std::uint8_t* rdram) {
  wr32(rdram, kWorldWord, 0x80280000u);
  wr8(rdram, game::state::kHumans, 2);
  wr32(rdram, game::flow::kRequestedState, 3);
  wr32(rdram, game::flow::kCurrentState, 3);
}

void step_fake_gameplay(std::uint8_t* rdram) {
  // Read on every step, so a test can swap the input source between frames.
  const PortInput input = fake_match().input != nullptr ? fake_match().input : velk::authority_port_input;
  std::uint32_t rng = rd32(rdram, kRandomState) * 1103515245u + 12345u;
  for (int port = 0; port < 4; ++port) {
    // Zeroed for each port because the input's return value is ignored: a port that writes nothing
    // counts as neutral.
    std::uint16_t buttons = 0;
    float x = 0, y = 0;
    input(port, buttons, x, y);
    // Rounds halves away from zero, so 0.5 gives 63.5 and then 64.
    const auto ix = static_cast<std::int32_t>(std::lround(x * 127.0f));
    const auto iy = static_cast<std::int32_t>(std::lround(y * 127.0f));
    const std::uint32_t player = kPlayers + kPlayerBytes * static_cast<std::uint32_t>(port);
    wr32(rdram, player + 0x1B0, rd32(rdram, player + 0x1B0) + (buttons ^ (rng >> 16)));
    wr32(rdram, player + 0x1B4, rd32(rdram, player + 0x1B4) * 31u + static_cast<std::uint32_t>(ix * 3 + iy));
    // Feeds this port's buttons into the value later ports mix in, so port order affects the
    // result.
    rng ^= static_cast<std::uint32_t>(buttons) << (port * 4);
  }
  // The word offset stays within 0 to 636 bytes: an rng of 165 picks word 5, at 0x801AD13C.
  const std::uint32_t unit = kUnits + 4 * (rng % 160);  // within the first unit's leading bytes
  wr32(rdram, unit, rd32(rdram, unit) ^ rng);
  wr32(rdram, kFrameCounter, rd32(rdram, kFrameCounter) + 1);
  wr32(rdram, kRandomState, rng);
}

}  // namespace authoritytest
