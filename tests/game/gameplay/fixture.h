#pragma once
// Shared fixture of the gameplay tests: the game test fixture (tests/support/game_world.h) with
// the names these tests use for its call log and its recorders.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "runtime/sections.h"
#include "tests/support/game_world.h"

namespace gptest {

constexpr uint32_t kStackTop = gametest::kStackTop;

using gametest::names;
using gametest::note;
using gametest::Seen;

inline std::vector<Seen>& seen() { return gametest::calls(); }
inline uint32_t reg(const quorl_context* ctx, int r) { return quorl::arg_u32(ctx, r); }

class GameplayTest : public gametest::GameTest {
 protected:
  void SetUp() override { reload(); }
  testsupport::Call call(uint32_t vram, std::initializer_list<uint32_t> args = {}) {
    return GameTest::call(vram, gametest::Args{args, {}, {}, {}});
  }
};

// A recorder at `vram` that answers v0 = 0 and then runs `body`, if any.
inline void install_fake(uint32_t vram, const std::string& name, gametest::Body body = {}) {
  gametest::GameWorld::fake(vram, name).does(std::move(body));
}

}  // namespace gptest
