#pragma once
// What the tests of the small object kinds share: the shot world (real pool, passes, generator and
// math library, scripted random results, recorded model queues) with the math library's heading and
// rotation constants, identity matrix templates, and readers of words, draws, records and the frame
// pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/graphics/graphics.h"
#include "game/system/math.h"
#include "tests/game/weapons/shot_world.h"

namespace kindtest {

using namespace shottest;

constexpr uint32_t kAcosMidpoint = 0x80072598, kAcosUnits = 0x800725A0, kAcosBias = 0x800725A8;
constexpr uint32_t kApproxHeadingPairs = 0x800725FC;  // two pairs of floats: the length estimate's k, divisor
constexpr uint32_t kRotateDiagonals = 0x80072654;     // three floats: rotateMatrixZ, Y and X

class KindWorld : public ShotWorld {
 protected:
  void SetUp() override {
    ShotWorld::SetUp();
    // The arc cosine's constants and a length estimate that is exact on the axes, for the
    // headings; the rotations' diagonals.
    K(kAcosMidpoint, -1.0f);
    D(kAcosUnits, 256.0);
    D(kAcosBias, 2147483648.0);
    for (uint32_t k = 0; k < 4; ++k) K(kApproxHeadingPairs + 4 * k, k % 2 == 0 ? 0.0f : 1.0f);
    for (uint32_t k = 0; k < 3; ++k) K(kRotateDiagonals + 4 * k, 1.0f);
  }

  // A MatrixF template (identity) with its cache word 0.
  void identity_template(uint32_t at) {
    for (uint32_t e = 0; e < 17; ++e) mem.write_u32(at + 4 * e, 0);
    for (uint32_t e = 0; e < 16; e += 5) K(at + 4 * e, 1.0f);
  }
  std::vector<uint32_t> words_at(uint32_t a, uint32_t n) const {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(mem.read_u32(a + 4 * i));
    return out;
  }
  uint32_t pool_used() const { return mem.read_u16(game::gfx::kPoolUsed); }
  // The kinds of the draws in order: 'i' randInt, 'f' randFloat.
  std::string draw_kinds() const {
    std::string out;
    for (const Draw& d : draws) out += d.is_int ? 'i' : 'f';
    return out;
  }
  std::vector<float> float_ranges() const {
    std::vector<float> out;
    for (const Draw& d : draws) {
      if (!d.is_int) out.push_back(d.range);
    }
    return out;
  }
  // The records of a kind, pending or linked.
  std::vector<uint32_t> records_of(int kind) const {
    std::vector<uint32_t> out = kind_list(kind);
    for (uint32_t r : pending()) {
      if (mem.read_u32(r + game::process_record::kKind) == static_cast<uint32_t>(kind)) out.push_back(r);
    }
    return out;
  }
  bool alive(uint32_t r, int kind) const {
    return mem.read_u32(r + game::process_record::kSerial) != 0 &&
           mem.read_u32(r + game::process_record::kKind) == static_cast<uint32_t>(kind);
  }
  void at_frame(int32_t frame) { mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(frame)); }
};

}  // namespace kindtest
