#pragma once
// Shared fixture of the boot, frame-step and mode set-up tests: the gameplay tests' fixture, with
// recording fakes at every callee of this folder and recorders in the host-hook and online slots,
// each answering v0 from a table of answers by name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/boot/boot.h"
#include "game/hooks.h"
#include "tests/game/gameplay/fixture.h"

namespace boottest {

using gptest::names;
using gptest::seen;
using gptest::Seen;

inline uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// v0 answers of the fakes, by name; a missing name answers 0.
inline std::map<std::string, uint32_t>& answers() {
  static std::map<std::string, uint32_t> table;
  return table;
}

class BootTest : public gptest::GameplayTest {
 protected:
  void SetUp() override {
    gptest::GameplayTest::SetUp();
    answers().clear();
  }

  // Installs a recording fake at `vram` that answers answers()[name].
  void fake(uint32_t vram, const std::string& name);
  // Fakes at every callee of the frame step, the set-up and the start-up, and recording hooks.
  void fake_all();
  // A fake that runs `body` after recording.
  void fake(uint32_t vram, const std::string& name, gametest::Body body) {
    gptest::install_fake(vram, name, std::move(body));
  }

  // The calls made so far with the name `name`.
  std::vector<Seen> calls_of(const std::string& name) const {
    std::vector<Seen> out;
    for (const Seen& s : seen()) if (s.name == name) out.push_back(s);
    return out;
  }
  size_t count(const std::string& name) const { return calls_of(name).size(); }
};

}  // namespace boottest
