#include "tests/game/units/control_world.h"

#include <cmath>

#include "game/collision/contract.h"
#include "game/system/math.h"

namespace controltest {

namespace {

namespace units = game::units;
namespace mc = units::math_calls;

uint32_t reg(const quorl_context* ctx, int r) { return quorl::arg_u32(ctx, r); }

// The octagonal distances of the manoeuvre and control code: the larger difference plus half the
// smaller.
constexpr uint32_t kPairs[] = {
    0x800712AC, 0x800712B4, 0x800712BC, 0x800712C4, 0x80071320, 0x80071328, 0x80071330, 0x80071338,
    0x80071348, 0x80071368, 0x80071370, 0x80071378, 0x800715E8, 0x800715F0, 0x8007174C, 0x80071754,
};

void exact_heading_fake(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t v = reg(ctx, quorl::r_a0);
  game::set_v0(ctx, exact_heading(game::rdf(rdram, v), game::rdf(rdram, v + 4)));
}

}  // namespace

std::deque<float>& random_fractions() {
  static std::deque<float> fractions;
  return fractions;
}

// A full turn is 65536 units, with 0 along +y and 16384 along +x, hence x as atan2's first
// argument. Negative angles wrap: (-1, 0) gives -16384, stored as 49152. The early return also
// keeps a negative zero in y from yielding a half turn.
uint16_t exact_heading(float x, float y) {
  if (x == 0.0f && y == 0.0f) return 0;
  const double a = std::atan2(static_cast<double>(x), static_cast<double>(y));
  return static_cast<uint16_t>(static_cast<int32_t>(std::lround(a * 32768.0 / M_PI)));
}

void control_constants(GameWorld& w) {
  // The sine table, exact at the quarter turns, and its interpolation scales.
  for (uint32_t i = 0; i < game::kSineTableEntries; ++i) {
    float v = static_cast<float>(std::sin(static_cast<double>(i) * (M_PI / 128.0)));
    // In floating point sin(pi) is a tiny nonzero number, so the quarter turns are set by hand.
    if (i % 64 == 0) v = static_cast<float>(i == 64 ? 1 : i == 192 ? -1 : 0);
    w.K(game::kSineTable + 4 * i, v);
  }
  w.K(0x80072590, 1.0f / 256.0f);
  w.K(0x80072594, 1.0f / 256.0f);
  for (uint32_t a : kPairs) {
    w.K(a, 1);
    w.K(a + 4, 2);
  }
  const std::pair<uint32_t, float> constants[] = {
      {0x80219488, 1.0f},          // frameTimeScale
      {0x8007160C, 2147483648.0f}, // the turn step's split
      {0x80071610, kMinimumDistance}, {0x80071614, kEasedSpeed},
      {0x800712A8, kHalving},      {0x800712CC, kShrunkRadius},
      {0x80071380, 7.0f},          {0x80071384, kEmergeSpeed},
      {0x800715E0, kBurstScale},   {0x800715E4, kBurstShare},
      {0x8007175C, kSpecialScale}, {0x80071664, 10.0f},  // the lead point: speed x 10 ahead
  };
  for (const auto& [a, v] : constants) w.K(a, v);
}

ControlRecorders prepare_control(GameWorld& w) {
  control_constants(w);
  w.mem.write_u32(units::behaviour::kFrameCounter, static_cast<uint32_t>(kStart));

  ControlRecorders r;
  r.move = &GameWorld::fake(units::kDriveUnit);
  r.refire = &GameWorld::fake(units::kWeaponReloadTime).returns(30);
  r.probe = &GameWorld::fake(units::kGridEntryBlocked);
  r.slide = &GameWorld::fake(game::collision::kSettleBodyOnGround);
  r.body_turn = &GameWorld::fake(game::collision::kBodyTurnRateFromSpin);
  r.box = &GameWorld::fake(game::collision::kGridRegisterBox).returns(77);
  r.overlap = &GameWorld::fake(game::collision::kGridQueryOverlap);
  random_fractions().clear();
  // The scale arrives in f12 and the result leaves in f0: scale 50 with fraction 0.4 returns 20.
  r.random = &GameWorld::fake(mc::kRandFloat, "randFloat").does([](uint8_t*, quorl_context* ctx) {
    float f = 0.5f;
    if (!random_fractions().empty()) {
      f = random_fractions().front();
      random_fractions().pop_front();
    }
    quorl::set_fpr_f32(ctx, 0, quorl::fpr_f32(ctx, 12) * f);
  });
  GameWorld::fake(mc::kVec2AngleExact, "vec2AngleExact").does(exact_heading_fake);
  // Shares the exact fake, so both heading routines give identical answers.
  GameWorld::fake(mc::kApproxHeading, "approxHeading").does(exact_heading_fake);
  return r;
}

}  // namespace controltest
