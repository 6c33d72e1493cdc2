#pragma once
// What the map-item and random-item tests share: the effect world (real pool, generator, math
// library) with randInt answering from a script while it has one, recorders for the grid, the
// view mask, the lights, the model queues, the sound, the burst and colourForId, a wrapped
// killProcess that logs its place among them, one unit type with its models, a player with a
// colour and a team, and senders of contacts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/collision/contract.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "tests/game/weapons/effect_world.h"

namespace pickuptest {

using namespace effecttest;
namespace ut = game::units::unit_type;
namespace ur = game::units::unit_record;
namespace pr = game::units::player_record;

constexpr uint32_t kPlaySoundAt = 0x80097FB4, kKillProcess = 0x800A1BE0;
constexpr uint32_t kSetIdentityMatrix = 0x8009EEE0, kSetMatrixYawAndTranslation = 0x8009EFD4;
constexpr uint32_t kLights = 0x80410000;
constexpr uint32_t kViews = 0x10B;  // visibleViewMask's answer: views 0, 1 and 3 (bit 8 is not a view)
constexpr int kType = 6;
constexpr uint32_t kIntactModel = 10, kHighlightModel = 11, kWreckModel = 12;
constexpr uint8_t kZone = 2;
constexpr uint16_t kHeading = 0x4000;
constexpr std::array<uint8_t, 3> kOwnerColour = {10, 20, 30};
constexpr std::array<uint8_t, 3> kIdColour = {0x40, 0x50, 0x60};

// The address queued for a model number.
constexpr uint32_t model_address(uint32_t number) { return 0x80420000 + 0x10 * number; }

// Words of a call seen: a0.. from `from` to `to`, and the stack words likewise.
inline std::vector<uint32_t> a_words(const Seen& s, int from, int to) { return {s.a + from, s.a + to}; }
inline std::vector<uint32_t> stack_words(const Seen& s, int from, int to) { return {s.stack + from, s.stack + to}; }

// What a model queue was given, with its matrix and display-list commands as they were.
struct Queued {
  uint32_t model, lights, matrix, list;
  std::vector<uint32_t> stack;
  std::array<float, 16> m;
  uint32_t cache;
  std::vector<uint32_t> commands;
};

class PickupWorld : public EffectWorld {
 protected:
  void SetUp() override {
    stood_in.clear();
    EffectWorld::SetUp();
    for (uint32_t diagonal : {0x80072654u, 0x80072658u, 0x8007265Cu}) K(diagonal, 1.0f);  // rotateMatrixZ, Y, X
    fake(kKillProcess, "killProcess").does(game::killProcess);
    grid = &fake(game::collision::kGridRegister).returns(77);
    release = &fake(game::collision::kGridRelease);
    settle = &fake(game::collision::kSettleBoxOnGrid).returns_float(55.5f).does([this](uint8_t*, quorl_context* ctx) {
      mem.write_u16(quorl::arg_u32(ctx, quorl::r_a1), tilts[0]);
      mem.write_u16(quorl::arg_u32(ctx, quorl::r_a2), tilts[1]);
    });
    mask = &fake(game::scene::kVisibleViewMask).returns(kViews);
    lights = &fake(game::scene::kApplySceneLights).returns(kLights);
    sound = &fake(kPlaySoundAt, "playSoundAt");
    burst = &fake(game::weapons::kParticleBurst);
    fake(game::units::kColourForId).does([this](uint8_t*, quorl_context* ctx) {
      for (int k = 0; k < 3; ++k) mem.write_u8(quorl::arg_u32(ctx, quorl::r_a1 + k), kIdColour[k]);
    });
    parts = &watch_queue(game::scene::kQueueModelPartsForViews, parts_queued, 2);
    models = &watch_queue(game::scene::kQueueModelForViews, models_queued, -1);

    place_unit_type(kType, {.box = {-20, 21, -30, 31, 2, 40}, .hit_points = 400});
    const uint32_t t = ut::kTable + ut::kBytes * kType;
    words(t + 0x58, {kIntactModel, kHighlightModel, kWreckModel});
    for (uint32_t n = 0; n < 264; ++n) mem.write_u32(game::scene::kModelTable + 4 * n, model_address(n));
    owner = place_player(1, {.team = 2});
    for (uint32_t k = 0; k < 3; ++k) mem.write_u8(owner + pr::kColour + k, kOwnerColour[k]);
    fresh_pool();
  }

  // A recorder that keeps what a model queue was given; its display-list commands are at stack
  // word `commands_at` with their count after them (none for a negative value).
  Recorder& watch_queue(const game::Service& queue, std::vector<Queued>& into, int commands_at) {
    const size_t at_word = static_cast<size_t>(commands_at);
    return fake(queue).does([this, &into, commands_at, at_word](uint8_t*, quorl_context* ctx) {
      const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
      Queued q{quorl::arg_u32(ctx, quorl::r_a0), quorl::arg_u32(ctx, quorl::r_a1), quorl::arg_u32(ctx, quorl::r_a2),
               quorl::arg_u32(ctx, quorl::r_a3), {}, {}, 0, {}};
      for (uint32_t k = 0; k < 4; ++k) q.stack.push_back(mem.read_u32(sp + 0x10 + 4 * k));
      for (uint32_t e = 0; e < 16; ++e) q.m[e] = mem.read_f32(q.matrix + 4 * e);
      q.cache = mem.read_u32(q.matrix + 64);
      if (commands_at >= 0) {
        const uint32_t at = q.stack[at_word], n = q.stack[at_word + 1];
        for (uint32_t k = 0; k < 2 * n && n < 8; ++k) q.commands.push_back(mem.read_u32(at + 4 * k));
      }
      into.push_back(q);
    });
  }

  // A contact sender: a unit of player 1 (pad-driven or not) with its ramming values, or a process of
  // another kind.
  uint32_t unit_sender(bool pad, uint16_t speed = 0, float scale = 0.0f, int group = 0) {
    const uint32_t unit = place_unit({.owner = 1, .type = kType, .group = group, .flags = pad ? ur::kPadDriven : 0});
    // The units themselves neither update nor draw here.
    mem.write_u32(game::kProcessHandlerTable + 12 * 4, 0);
    mem.write_u32(game::kProcessHandlerTable + 12 * 4 + 8, 0);
    mem.write_u16(unit + 0x40, speed);
    K(unit + 0x30, scale);
    return mem.read_u32(unit + ur::kProcess);
  }
  uint32_t kind_sender(int kind) {
    const uint32_t p = place_process(kind);
    mem.write_u8(game::kProcessRunFlags + static_cast<uint32_t>(kind), 0);
    return p;
  }
  // Hit data whose u16 +0x12 is the damage.
  uint32_t hit_data(uint16_t damage) {
    const uint32_t d = scratch(36);
    mem.write_u32(d + 0x10, 0xAB000000u | damage);
    return d;
  }
  bool alive(uint32_t r) const { return mem.read_u32(r + game::process_record::kSerial) != 0; }

  // The names of the calls a destruction makes, in order.
  static std::vector<std::string> destruction_calls() {
    std::vector<std::string> out;
    for (const Seen& s : calls()) {
      for (const char* n : {"randInt", "playSoundAt", "particleBurst", "gridRelease", "killProcess"}) {
        if (s.name == n) out.push_back(s.name);
      }
    }
    return out;
  }

  std::array<uint16_t, 2> tilts = {0, 0};
  std::vector<Queued> parts_queued, models_queued;
  uint32_t owner = 0;
  Recorder *grid = nullptr, *release = nullptr, *settle = nullptr, *mask = nullptr, *lights = nullptr;
  Recorder *sound = nullptr, *burst = nullptr, *parts = nullptr, *models = nullptr;
};

}  // namespace pickuptest
