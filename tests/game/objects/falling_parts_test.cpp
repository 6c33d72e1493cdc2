// Falling objects (kind 48) and toppling parts (kind 49): the spawns' draws and words, the release
// by an area wave, the fall and landing, the answers, the draws by state and age, and the lifetime,
// run through the update and draw passes; a level loaded by the real loadWorldPackage and a wave
// of the real area messages.
#include <array>
#include <vector>

#include "game/objects/contract.h"
#include "game/objects/falling.h"
#include "game/scene/contract.h"
#include "game/weapons/contract.h"
#include "game/objects/area_messages.h"
#include "game/system/math.h"
#include "tests/game/weapons/effect_world.h"
#include "tests/game/weapons/item_world.h"

namespace fallingtest {
namespace {
namespace falling_parts_test {

using effecttest::bits;
namespace fo = game::objects::falling_object;
namespace tp = game::objects::toppling_part;

constexpr uint32_t kPlaySoundAt = 0x80097FB4;
constexpr uint32_t kPartEntry = 0x80514000, kModel = 0x80515000, kLights = 0x80512000;
constexpr uint32_t kItemEntry = 0x80516000;

class FallingParts : public effecttest::EffectWorld {
 protected:
  void SetUp() override {
    EffectWorld::SetUp();
    for (int k = 0; k < game::kProcessKindCount; ++k) {
      mem.write_u8(game::kProcessRunFlags + static_cast<uint32_t>(k), k == 48 || k == 49);
    }
    K(fo::kSpeedRange, 2.0f);
    K(fo::kSpeedOffset, 1.0f);
    K(fo::kSpeedFactor, -0.5f);
    K(fo::kStartHeight, 40.0f);
    K(fo::kSpin1Split, 2147483648.0f);
    K(fo::kSpin2Split, 2147483648.0f);
    K(fo::kSpeedChange, -1.0f);
    for (uint32_t w = 0; w < 68; w += 4) mem.write_u32(fo::kMatrixTemplate + w, 0x3F800000);
    part = &fake(game::weapons::kLevelItemPartEntry).returns(kPartEntry);
    views = &fake(game::scene::kVisibleViewMask).returns(0x103);
    fake(game::scene::kGetLightSetParam).returns(kLights);
    fake(game::scene::kApplySceneLights).returns(kLights);
    queue = &fake(game::scene::kQueueModelForViews);
    euler = &fake(0x8009F090, "setMatrixEulerRotation");
    sound = &fake(kPlaySoundAt, "playSoundAt");
  }

  uint32_t falling_object(uint32_t speed_draw_bits = 0x3F000000) {
    script = {game::bits_float(speed_draw_bits)};
    ints = {5, 400};
    mem.write_u16(kItemEntry + 2, 7);
    run(game::objects::kSpawnItemType29, {kItemEntry, 0x80517000, point(10, 20, 5), 0x11234}, {0x302, 4});
    const std::vector<uint32_t> list = pending();
    return list.empty() ? 0 : list.back();
  }
  // The first n argument words of a call: a0..a3, then the stack words.
  static std::vector<uint32_t> args(const gametest::Seen& s, size_t n) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(i < 4 ? s.a[i] : s.stack[i - 4]);
    return out;
  }
  int32_t state(uint32_t r) const { return static_cast<int32_t>(mem.read_u32(r + fo::kState)); }
  float height(uint32_t r) const { return game::bits_float(mem.read_u32(r + fo::kPosition + 8)); }
  void message(uint32_t r, uint32_t code, uint32_t data = 0, uint32_t answer = 0) {
    run(0x800F3800, {r, 0, code, data}, {answer});
  }

  gametest::Recorder *part = nullptr, *views = nullptr, *queue = nullptr, *euler = nullptr, *sound = nullptr;
};

TEST_F(FallingParts, Kind48SpawnsHighWithRandomSpeedAndSpins) {
  const uint32_t r = falling_object();
  ASSERT_NE(r, 0u);
  EXPECT_EQ(args(part->last(), 3), (std::vector<uint32_t>{0x80517000, 4, 7}));
  EXPECT_EQ(mem.read_u32(r + fo::kPart), kPartEntry);
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].range, 2.0f);
  EXPECT_EQ(game::bits_float(mem.read_u32(r + fo::kSpeed)), (0.5f + 1.0f) * -0.5f);
  EXPECT_EQ(mem.read_u16(r + fo::kSpin1), 5u % 182 + 182);
  EXPECT_EQ(mem.read_u16(r + fo::kSpin2), 400u % 182 + 182);
  EXPECT_EQ(height(r), 40.0f);
  EXPECT_EQ(mem.read_u16(r + fo::kHeading), 0x1234u);
  EXPECT_EQ(mem.read_u8(r + fo::kZone), 2u);
  EXPECT_EQ(mem.read_u16(r + fo::kRadius), 30u);
  EXPECT_EQ(state(r), fo::kWaiting);
}

TEST_F(FallingParts, Kind48IsReleasedByTheFirstWaveFallsAndLandsFlat) {
  const uint32_t r = falling_object();
  updates();
  mem.write_u32(game::kFrameCounter, 1000);
  ints = {70};
  message(r, 5);
  EXPECT_EQ(state(r), fo::kReleased);
  EXPECT_EQ(mem.read_u32(r + fo::kStamp), 1000u - 10);
  // A second wave draws nothing and changes nothing.
  const size_t before = draws.size();
  mem.write_u32(game::kFrameCounter, 1001);
  message(r, 5);
  EXPECT_EQ(draws.size(), before);
  EXPECT_EQ(mem.read_u32(r + fo::kStamp), 990u);
  // Not drawn while waiting to fall; falls once more than 120 frames have passed.
  mem.write_u32(game::kFrameCounter, 1110);
  updates();
  draw_pass();
  EXPECT_EQ(state(r), fo::kReleased);
  EXPECT_EQ(queue->count(), 0u);
  mem.write_u32(game::kFrameCounter, 1111);
  updates();
  EXPECT_EQ(state(r), fo::kFalling);
  // speed -0.75 - 1 per update, no frame-time scaling: 40 -> 38.25 -> 35.5 -> ...
  K(game::kFrameTimeScale, 3.0f);
  float speed = -0.75f, h = 40.0f;
  while (state(r) == fo::kFalling) {
    updates();
    speed += -1.0f;
    h += speed;
    if (h < 0.0f) h = 0.0f;
    ASSERT_EQ(height(r), h);
  }
  EXPECT_EQ(state(r), fo::kLanded);
  draw_pass();
  ASSERT_EQ(queue->count(), 1u);
  EXPECT_EQ(args(euler->last(), 4), (std::vector<uint32_t>{euler->last().a[0], 0, 0x1234, 0}));
  EXPECT_EQ(views->last().a[2], bits(30.0f));
  EXPECT_EQ(args(queue->last(), 7)[0], kPartEntry);
  EXPECT_EQ(args(queue->last(), 7)[6], 3u);
}

TEST_F(FallingParts, Kind48AnswersQueriesWithFlagZeroInItsZone) {
  const uint32_t r = falling_object();
  const uint32_t data = 0x80518000, answer = 0x80518100;
  struct Case {
    uint32_t flags, zone;
    int32_t state;
    bool answered;
  } cases[] = {{0, 2, fo::kWaiting, true}, {0, 2, fo::kLanded, true}, {1, 2, fo::kWaiting, false},
               {1, 2, fo::kFalling, false}, {0, 3, fo::kWaiting, false}};
  for (const Case& c : cases) {
    mem.write_u32(r + fo::kState, static_cast<uint32_t>(c.state));
    mem.write_u32(data + 4, c.flags);
    mem.write_u8(data, static_cast<uint8_t>(c.zone));
    for (uint32_t w = 0; w < 12; w += 4) mem.write_u32(answer + w, 0);
    message(r, 4, data, answer);
    EXPECT_EQ(mem.read_u8(answer), c.answered ? 1u : 0u) << c.flags << " " << c.zone;
    EXPECT_EQ(state(r), c.state);
  }
}

TEST_F(FallingParts, Kind49SpawnsPeriodsThenCueAndLives101Frames) {
  mem.write_u32(game::kFrameCounter, 500);
  ints = {0, 29, 30, 100};
  run(game::objects::kSpawnObjectKind49, {point(1, 2, 3), 0x18000, 0x105, kModel}, {0xDEAD, 60});
  const std::vector<uint32_t> list = pending();
  ASSERT_EQ(list.size(), 1u);
  const uint32_t r = list.back();
  const uint32_t periods[4] = {15, 44, 15, 25};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(mem.read_u32(r + tp::kPeriods + 4 * i), periods[i]);
  EXPECT_EQ(mem.read_u16(r + tp::kHeading), 0x8000u);
  EXPECT_EQ(mem.read_u8(r + tp::kZone), 5u);
  EXPECT_EQ(mem.read_u32(r + tp::kRadius), 60u);
  ASSERT_EQ(sound->count(), 1u);
  EXPECT_EQ(args(sound->last(), 4), (std::vector<uint32_t>{43, bits(1.0f), bits(2.0f), bits(1.0f)}));
  mem.write_u32(game::kFrameCounter, 600);
  updates();
  draw_pass();
  EXPECT_EQ(kind_list(49).size(), 1u);
  EXPECT_EQ(queue->count(), 1u);
  mem.write_u32(game::kFrameCounter, 601);
  updates();
  EXPECT_TRUE(kind_list(49).empty());
  // A full pool: no draws and no sound.
  fill_pool();
  const size_t before = draws.size();
  run(game::objects::kSpawnObjectKind49, {point(1, 2, 3), 0, 0, kModel}, {0, 60});
  EXPECT_EQ(draws.size(), before);
  EXPECT_EQ(sound->count(), 1u);
}

// ---- the draw of kind 49 by age ---------------------------------------------------------------------

class ToppleDraws : public FallingParts {
 protected:
  void SetUp() override {
    FallingParts::SetUp();
    // The rotations pass through to the math library, recording their angles.
    turn_z = &fake(0x8009F8A0, "rotateMatrixZ").does(game::rotateMatrixZ);
    turn_x = &fake(0x8009FB68, "rotateMatrixX").does(game::rotateMatrixX);
    // The rotations' diagonal constants (rotateMatrixZ, Y and X).
    for (uint32_t k = 0; k < 3; ++k) K(0x80072654 + 4 * k, 1.0f);
    K(tp::kSpinWobble, 100.0f);
    K(tp::kSlideSpeed, 3.0f);
    for (uint32_t i = 0; i < 3; ++i) K(tp::kPivot + 4 * i, 0.0f);
  }
  // A part at (10, 20, 5) with heading 0, spawned `age` frames before `frame`, with the periods.
  uint32_t part_at(int32_t age, int32_t frame, std::array<int32_t, 4> periods = {15, 16, 17, 44}) {
    const uint32_t r = place_process(49);
    K(r + tp::kPosition, 10.0f);
    K(r + tp::kPosition + 4, 20.0f);
    K(r + tp::kPosition + 8, 5.0f);
    mem.write_u16(r + tp::kHeading, 0);
    mem.write_u8(r + tp::kZone, 1);
    mem.write_u32(r + tp::kModel, kModel);
    mem.write_u32(r + tp::kSpawnFrame, static_cast<uint32_t>(frame - age));
    for (uint32_t i = 0; i < 4; ++i) mem.write_u32(r + tp::kPeriods + 4 * i, static_cast<uint32_t>(periods[i]));
    mem.write_u32(r + tp::kRadius, 60);
    mem.write_u32(game::kFrameCounter, static_cast<uint32_t>(frame));
    return r;
  }
  // Draws the part alone; the matrix queued.
  uint32_t draw(uint32_t r) {
    gametest::calls().clear();
    run(0x800F67F0, {r});
    return queue->count() == 1 ? queue->last().a[2] : 0;
  }
  std::array<float, 3> translation(uint32_t m) const {
    return {mem.read_f32(m + 48), mem.read_f32(m + 56), mem.read_f32(m + 52)};  // x, y, height
  }

  gametest::Recorder *turn_z = nullptr, *turn_x = nullptr;
};

TEST_F(ToppleDraws, TiltSpinAndSlideFollowTheAge) {
  // At frame 0 every wobble phase is 0: the spin is its base and the place moves only by the slide.
  struct Case {
    int32_t age;
    uint32_t tilt, spin;
    float slide;  // k, the frames past the tilt
  } cases[] = {{30, 2731, 910, 0}, {60, 5462, 1820, 0}, {61, 5462, 1850, 1}, {90, 5462, 2730, 30},
               {100, 5462, 2730, 40}};
  const float c = cosine(5462), sn = sine(5462);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.age);
    const uint32_t m = draw(part_at(k.age, 0));
    ASSERT_NE(m, 0u);
    EXPECT_EQ(turn_x->last().a[2], k.tilt);
    EXPECT_EQ(turn_z->last().a[2], k.spin);
    const std::array<float, 3> p = translation(m);
    EXPECT_EQ(p[0], 10.0f);
    EXPECT_EQ(p[1], ((0.0f - 0.0f) + k.slide * c * 3.0f) + 20.0f);
    EXPECT_EQ(p[2], ((0.0f - 0.0f) + -sn * k.slide * 3.0f) + 5.0f);
    EXPECT_EQ(mem.read_u32(m + 0x40), 0u);
  }
}

TEST_F(ToppleDraws, WobblePhasesFollowTheProductWrappedTo32Bits) {
  // 40000 x 65535 wraps: the signed quotient of the wrapped product gives the phases.
  const int32_t frame = 40000;
  const std::array<int32_t, 4> periods = {15, 16, 17, 44};
  uint32_t phase[4];
  for (int i = 0; i < 4; ++i) {
    phase[i] = static_cast<uint32_t>(static_cast<int32_t>(40000u * 65535u) / periods[i]) & 0xFFFF;
  }
  ASSERT_NE(phase[0], static_cast<uint32_t>(40000ll * 65535 / 15) & 0xFFFF) << "wrapping must change the phase";
  const uint32_t m = draw(part_at(20, frame, periods));
  ASSERT_NE(m, 0u);
  EXPECT_EQ(turn_z->last().a[2],
            static_cast<uint32_t>(quorl::trunc_w_s(static_cast<float>(606) + 100.0f * sine(phase[3]))) & 0xFFFF);
  const std::array<float, 3> p = translation(m);
  // The wobble (x, y, height) takes phases 1, 3 and 2.
  EXPECT_EQ(p[0], (0.0f + 0.0f) + 2.0f * sine(phase[0]) + 10.0f);
  EXPECT_EQ(p[1], (0.0f + 0.0f) + 2.0f * sine(phase[2]) + 20.0f);
  EXPECT_EQ(p[2], (0.0f + 0.0f) + 2.0f * sine(phase[1]) + 5.0f);
}

TEST_F(ToppleDraws, ThePivotStaysInPlaceWhileThePartTilts) {
  // A pivot on the console's Z axis, which the spin leaves alone, moved by the tilt.
  K(tp::kPivot + 4, 10.0f);
  const uint32_t m = draw(part_at(45, 0));
  ASSERT_NE(m, 0u);
  const uint32_t v = scratch(12), out = scratch(12);
  for (uint32_t i = 0; i < 3; ++i) mem.write_u32(v + 4 * i, mem.read_u32(tp::kPivot + 4 * i));
  run(0x8009F288, {m, v, out});
  EXPECT_NEAR(mem.read_f32(out), 10.0f, 1e-3);
  EXPECT_NEAR(mem.read_f32(out + 4), 30.0f, 1e-3);
  EXPECT_NEAR(mem.read_f32(out + 8), 5.0f, 1e-3);
}

// ---- through the real callers -----------------------------------------------------------------------

TEST_F(FallingParts, ALoadedLevelSpawnsKind48AndARealAreaWaveReleasesIt) {
  itemtest::prepare(*this);
  gametest::PackageBuilder p;
  p.zone({}, {});
  p.zone({}, {itemtest::place(30, 8, 40, 0x0800, {29, 0, 0, 7})});
  itemtest::ItemLevel level({p.build()});
  script = {0.5f};
  ints = {5, 400};
  ASSERT_TRUE(level.load(*this));
  const std::vector<uint32_t> list = pending();
  ASSERT_EQ(list.size(), 1u);
  const uint32_t r = list[0];
  EXPECT_EQ(mem.read_u32(r + game::process_record::kKind), 48u);
  EXPECT_EQ(args(part->last(), 3)[2], 7u);
  EXPECT_EQ(height(r), 40.0f);
  EXPECT_EQ(mem.read_u8(r + fo::kZone), 1u);
  EXPECT_EQ(mem.read_f32(r + fo::kPosition), 30.0f);
  EXPECT_EQ(mem.read_f32(r + fo::kPosition + 4), 40.0f);
  // Linked by the pass, the query ranks it by its squared distance; the wave releases it.
  updates();
  namespace area = game::objects::area;
  const uint32_t centre = point(0, 0, 0);
  EXPECT_EQ(run(game::objects::kSendAreaMessage, {centre, 1, 0x7F, 100}, {5, 0}), 1u);
  ASSERT_EQ(mem.read_u32(area::kCount), 1u);
  EXPECT_EQ(mem.read_u32(area::kHits + area::kHitRecord), r);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(area::kHits + area::kHitKey)), 30 * 30 + 40 * 40);
  ints = {70};
  run(game::objects::kSendAreaMessageCode5, {1000});
  EXPECT_EQ(state(r), fo::kReleased);
  EXPECT_EQ(mem.read_u32(r + fo::kStamp), static_cast<uint32_t>(effecttest::kNow) - 10);
}

}  // namespace falling_parts_test
}  // namespace
}  // namespace fallingtest
