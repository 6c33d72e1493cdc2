#pragma once
// Shared fixture of the gameplay tests: a console-memory window, the game's function map loaded
// fresh for every test (so fakes installed with add_loaded_function do not leak between tests),
// and a log that recording fakes append to.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/functions.h"
#include "runtime/sections.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"

namespace gptest {

constexpr uint32_t kStackTop = 0x801FFF00;

// One call seen by a recording fake: its name, a0..a3 and the first stack words.
struct Seen {
  std::string name;
  uint32_t a[4];
  uint32_t stack[10];
  uint32_t sp;
};

inline std::vector<Seen>& seen() {
  static std::vector<Seen> log;
  return log;
}

inline uint32_t reg(const quorl_context* ctx, int r) { return quorl::arg_u32(ctx, r); }

inline void note(uint8_t* rdram, quorl_context* ctx, const std::string& name) {
  Seen s{name, {}, {}, reg(ctx, quorl::r_sp)};
  for (int i = 0; i < 4; ++i) s.a[i] = reg(ctx, quorl::r_a0 + i);
  for (int i = 0; i < 10; ++i) s.stack[i] = quorl::read_u32(rdram, quorl::sign_extend32(s.sp + 0x10 + 4 * i));
  seen().push_back(s);
}

inline std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const Seen& s : seen()) out.push_back(s.name);
  return out;
}

// A fake with a name: records the call, then runs `body` (if any); v0 = `result` otherwise.
struct Fake {
  std::string name;
  std::function<void(uint8_t*, quorl_context*)> body;
};

class GameplayTest : public testsupport::ConsoleMemoryTest {
 protected:
  void SetUp() override {
    game::register_game_code();
    init_code_sections();
    load_code_sections(game::kCodeRom, game::kCodeVram, game::kCodeSize);
    seen().clear();
  }

  testsupport::Call call(uint32_t vram, std::initializer_list<uint32_t> args = {}) {
    testsupport::Call c(mem, kStackTop);
    c.args(args);
    c.run_at(vram);
    EXPECT_EQ(c.sp(), kStackTop) << "stack pointer not restored by 0x" << std::hex << vram;
    return c;
  }
  // The low word of v0 after a call.
  uint32_t run(uint32_t vram, std::initializer_list<uint32_t> args = {}) {
    return static_cast<uint32_t>(call(vram, args).v0());
  }
};

// Installs a recording fake at `vram`. The fakes are plain functions, so each address gets a
// slot in a small table of bodies.
void install_fake(uint32_t vram, const std::string& name,
                  std::function<void(uint8_t*, quorl_context*)> body = {});

}  // namespace gptest
