#pragma once
// What the effect tests share: a world with the real process pool, math library and generator,
// every random draw logged with its range and result (scripted float results, while there are any,
// replace the generator's), test bodies in the update slots of the effect kinds a test stands in
// for, the update flags of every kind set, and readers of records and kind lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/console_call.h"
#include "game/gameplay/clock.h"
#include "game/gameplay/processes.h"
#include "game/system/math.h"
#include "game/weapons/contract.h"
#include "tests/game/objects/ribbon_world.h"
#include "tests/support/game_world.h"

namespace effecttest {

using gametest::HandlerSlot;
using gametest::Recorder;
using gametest::Seen;
using gametest::calls;

constexpr uint32_t kRandFloat = 0x8009D8A0, kRandInt = 0x8009D914;
constexpr uint32_t kSinAngle16 = 0x8009D4B0, kCosAngle16 = 0x8009D510;
constexpr uint32_t kAllocProcessRecord = 0x800A19DC, kReleaseProcessRecord = 0x800A1AFC;
constexpr uint32_t kRunProcessUpdates = 0x800A1D24, kDrawProcesses = 0x800A1FDC;
constexpr uint32_t kInitProcessHandlers = 0x800A22CC;
constexpr uint32_t kPattern = 0xA5A5A5A5;
constexpr int32_t kNow = 500;

inline uint32_t bits(float f) { return game::float_bits(f); }

// One draw of the game's generator.
struct Draw {
  bool is_int;
  float range;     // randFloat
  uint32_t value;  // randInt's result, or randFloat's as float bits
  float result() const { return game::bits_float(value); }
};

// The generator state whose next randInt gives `v` (randInt swaps the halves of the new state).
inline uint32_t state_giving(uint32_t v) {
  uint32_t inverse = 69069u;  // Newton's steps towards the inverse of 69069 modulo 2^32
  for (int i = 0; i < 5; ++i) inverse *= 2u - 69069u * inverse;
  const uint32_t next = v << 16 | v >> 16;
  return (next - 1u) * inverse;
}

class EffectWorld : public gametest::GameTest {
 protected:
  // The kinds whose update runs a test body in place of its handler (the spawner's tests look only
  // at what the spawns write): a body that ends its record when `end_others` is set. A fixture that
  // runs the real handlers empties the list before this SetUp.
  std::vector<int> stood_in = {23, 45, 46, 53, 54, 55};

  void SetUp() override {
    fake_unbuilt();
    ribbontest::math_constants(*this);
    start_processes();
    for (int k = 0; k < game::kProcessKindCount; ++k) mem.write_u8(game::kProcessRunFlags + k, 1);
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(kNow));
    K(game::kFrameTimeScale, 1.0f);
    for (int kind : stood_in) {
      handler(kind, HandlerSlot::kUpdate).does([this](uint8_t*, quorl_context* ctx) {
        if (end_others) mem.write_u32(quorl::arg_u32(ctx, quorl::r_a1), 1);
      });
      test_bodies_.push_back(mem.read_u32(update_slot(kind)));
    }
    fake(kRandFloat, "randFloat").does([this](uint8_t* rdram, quorl_context* ctx) {
      const float range = quorl::fpr_f32(ctx, 12);
      game::randFloat(rdram, ctx);
      if (!script.empty()) {
        quorl::set_fpr_f32(ctx, 0, script.front());
        script.pop_front();
      }
      draws.push_back({false, range, bits(quorl::fpr_f32(ctx, 0))});
    });
    // randInt answers from `ints` while there are any, from the generator after that.
    fake(kRandInt, "randInt").does([this](uint8_t* rdram, quorl_context* ctx) {
      game::randInt(rdram, ctx);
      if (!ints.empty()) {
        quorl::set_gpr_s32(ctx, quorl::r_v0, ints.front());
        ints.pop_front();
      }
      draws.push_back({true, 0, quorl::arg_u32(ctx, quorl::r_v0)});
    });
  }

  // ---- the pool -------------------------------------------------------------------------------
  // A fresh pool whose free records hold the pattern in every per-kind word.
  void fresh_pool() {
    run(kInitProcessHandlers);
    for (size_t i = 0; i < stood_in.size(); ++i) mem.write_u32(update_slot(stood_in[i]), test_bodies_[i]);
    for (uint32_t r = game::kProcessPool; r < game::kProcessPoolEnd; r += game::kProcessRecordSize) {
      for (uint32_t w = 0x0C; w < game::kProcessRecordSize; w += 4) mem.write_u32(r + w, kPattern);
    }
    calls().clear();
    draws.clear();
  }
  // Takes every free record; gives them in the order taken.
  std::vector<uint32_t> fill_pool() {
    std::vector<uint32_t> taken;
    for (uint32_t r = run(kAllocProcessRecord); r != 0; r = run(kAllocProcessRecord)) taken.push_back(r);
    return taken;
  }
  std::vector<uint32_t> pool_words() const {
    std::vector<uint32_t> out;
    for (uint32_t a = game::kProcessFreeHead; a < game::kProcessPoolEnd + 4; a += 4) out.push_back(mem.read_u32(a));
    return out;
  }
  // The pending records, oldest first.
  std::vector<uint32_t> pending() const { return list(mem.read_u16(game::kProcessPendingHead), true); }
  // A kind's list in its order.
  std::vector<uint32_t> kind_list(int kind) const {
    return list(mem.read_u16(game::kProcessKindHeads + 2 * static_cast<uint32_t>(kind)), false);
  }
  void updates() { run(kRunProcessUpdates, {0}); }
  void draw_pass() { run(kDrawProcesses); }

  // ---- the spawner ----------------------------------------------------------------------------
  uint32_t point(float x, float y, float height) {
    const uint32_t p = scratch(12);
    K(p, x);
    K(p + 4, y);
    K(p + 8, height);
    return p;
  }
  void spawn_effect(uint32_t definition, uint32_t position, uint32_t angle, uint32_t zone, float scale,
                    uint32_t extra) {
    run(game::weapons::kSpawnEffect, {position, angle, zone, bits(scale)}, {definition, extra});
  }
  // A definition of the kind with the words after the kind word.
  uint32_t definition(int32_t kind, std::initializer_list<uint32_t> rest = {}, uint32_t bytes = 0x40) {
    const uint32_t d = scratch(bytes);
    mem.write_u32(d, static_cast<uint32_t>(kind));
    uint32_t a = d + 4;
    for (uint32_t w : rest) {
      mem.write_u32(a, w);
      a += 4;
    }
    return d;
  }

  // The math library's own results, for values worked out by hand.
  float sine(uint32_t angle) { return call(kSinAngle16, {{angle}}).f0(); }
  float cosine(uint32_t angle) { return call(kCosAngle16, {{angle}}).f0(); }

  std::vector<Draw> draws;
  std::deque<float> script;
  std::deque<uint32_t> ints;
  bool end_others = false;

 private:
  static uint32_t update_slot(int kind) { return game::kProcessHandlerTable + 12 * static_cast<uint32_t>(kind); }
  std::vector<uint32_t> test_bodies_;
  std::vector<uint32_t> list(uint16_t head, bool reverse) const {
    std::vector<uint32_t> out;
    for (int16_t i = static_cast<int16_t>(head); i != -1 && out.size() <= 1024;) {
      const uint32_t r = game::kProcessPool + game::kProcessRecordSize * static_cast<uint32_t>(i);
      if (reverse) {
        out.insert(out.begin(), r);
      } else {
        out.push_back(r);
      }
      i = static_cast<int16_t>(mem.read_u16(r + game::process_record::kLink));
    }
    return out;
  }
};

}  // namespace effecttest
