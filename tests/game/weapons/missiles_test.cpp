// Steerable missiles (kind 11) spawned by spawnProjectile11 and run frame by frame through the real
// update and draw passes with a scripted grid cast, receivers that answer as told, and an owner at
// a scripted pad: the spawn's forms and camera offsets, the step with its trail and height limits,
// the answers, the armed form's holds, steering within the pitch limits, letting go and the camera
// hand-back, the instant shots through the real fireInstantShot, the life, the draw's banking and
// scales, the camera transform, the pitch helpers and a missile without an owner.
#include "game/weapons/missiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/devices/devices.h"
#include "game/gameplay/clock.h"
#include "game/scene/contract.h"
#include "game/system/math.h"
#include "game/units/contract.h"
#include "game/weapons/instant_shots.h"
#include "tests/game/weapons/shot_world.h"

namespace {
namespace missiles_test {

using namespace shottest;
namespace wp = game::weapons;
namespace ms = game::weapons::missile;
namespace pr = game::units::player_record;
namespace pads = game::pads;

constexpr uint32_t kDraw = 0x800DC214, kMessage = 0x800DC6EC, kTransform = 0x800DC634;
constexpr uint32_t kMaxPitch = 0x800DB6F0, kMinPitch = 0x800DB7A4;
constexpr uint32_t kRotateZ = 0x8009F8A0, kRotateX = 0x8009FB68, kRotateY = 0x8009FA04, kScale = 0x8009F824;
constexpr uint32_t kRotateZDiagonal = 0x80072654, kRotateYDiagonal = 0x80072658, kRotateXDiagonal = 0x8007265C;
constexpr uint32_t kPassThroughArg = 0x80501230;
constexpr uint32_t kModel = 0x807002A4, kLights = 0x80712000;
constexpr uint32_t kZone = 1;
// Player and pad have different numbers, so the input arrives only if the pad is looked up through
// the player map.
constexpr int kOwner = 1, kPad = 2;
// Button masks, stored in the owner's controls in this order: fire first, let go second.
constexpr uint32_t kFire = 0x8000, kLetGo = 0x4000;
constexpr float kCeiling = 1000.0f;

// What a missile is launched with. The defaults give an owned, unsteered and unarmed one at speed
// 10 and heading 0x2000, an eighth of a turn. More than 0 shots makes it the armed form.
struct Launch {
  Vec position{10.0f, 20.0f, 650.0f};
  float speed = 10.0f;
  uint32_t heading = 0x2000;
  bool owned = true;
  uint32_t strength = 9;
  bool steered = false;
  Vec eye{}, target{};
  uint32_t shots = 0;
  bool small = false;
};

// Fixture with one human owner at a scripted pad and a zone whose ceiling is 1000. Casts, contacts
// and receivers are scripted, while the matrix routines and the instant shot are recorded and then
// run for real.
class Missiles : public ShotWorld {
 protected:
  void SetUp() override {
    ShotWorld::SetUp();
    const float split = 2147483648.0f;
    // The limits in the table follow from ceiling 1000 and height 650. Least: (900 - 650) / 500 x
    // 2730 + 10923 = 12288 = 0x3000. Greatest: (650 - 100) / 800 x 8192 + 16384 = 22016 = 0x5600.
    // The splits are 2^31, where float to unsigned conversion changes its route.
    const std::pair<uint32_t, float> constants[] = {
        {wp::kHeadingStepSplit, split}, {wp::kRollSplit, split}, {wp::kPitchStepSplit, split},
        // At height 650 under the ceiling 1000 the least pitch is 0x3000 and the greatest 0x5600.
        {wp::kFlightPitchLimits.a, 100.0f}, {wp::kFlightPitchLimits.b, 400.0f},
        {wp::kFlightPitchLimits.least_factor, 2730.0f}, {wp::kFlightPitchLimits.least_addend, 10923.0f},
        {wp::kFlightPitchLimits.least_split, split}, {wp::kFlightPitchLimits.c, 100.0f},
        {wp::kFlightPitchLimits.d, 100.0f}, {wp::kFlightPitchLimits.g, 100.0f},
        {wp::kFlightPitchLimits.greatest_factor, 8192.0f}, {wp::kFlightPitchLimits.greatest_addend, 16384.0f},
        {wp::kFlightPitchLimits.greatest_split, split},
        {wp::kMissileHighest, 2000.0f}, {wp::kMissileLowest, 1.0f},
        {wp::kMissileTrailScale, 0.5f}, {wp::kMissileTrailScale + 4, 0.25f},
        {wp::kMissileStopScale, 1.5f}, {wp::kMissileStopScaleSmall, 0.75f},
        {wp::kMissileOutScale, 2.5f}, {wp::kMissileOutScaleSmall, 1.25f},
        {wp::kMissileArmedScale, 3.0f}, {wp::kMissileSmallScale, 0.5f},
        {wp::kMissileArmedSpeedDivisor, 4.0f}, {wp::kMissileTransformSmall, 0.125f},
    };
    for (auto [a, v] : constants) K(a, v);
    // The rotation routines run for real and take the 1 of their diagonal from these addresses.
    for (uint32_t diagonal : {kRotateZDiagonal, kRotateYDiagonal, kRotateXDiagonal}) K(diagonal, 1.0f);
    // Both templates become identity matrices, with 1 at elements 0, 5, 10 and 15.
    for (uint32_t e = 0; e < 16; ++e) {
      K(wp::kMissileDrawTemplate + 4 * e, e % 5 == 0 ? 1.0f : 0.0f);
      K(wp::kMissileSpawnTemplate + 4 * e, e % 5 == 0 ? 1.0f : 0.0f);
    }
    mem.write_u32(wp::kMissileDrawTemplate + 0x40, 0);
    for (uint32_t d : {wp::kMissileTrailEffect, wp::kMissileImpactEffect, wp::kMissileShotEffect}) {
      words(d, {wp::effect_definition::kPointLight, 0x10203040, 5});
    }
    // The reply block starts with 6. The answer test looks for that value in what the receiver is
    // handed, which shows that the template was put in place before the message went out.
    reply_template(wp::kMissileReplyTemplate, 6);
    // The real fireInstantShot runs in these tests, so its range and cast threshold need values
    // too.
    K(wp::kShotRange, 100.0f);
    K(wp::kShotCastThreshold, 5000.0f);
    words(game::scene::kModelTable + 4 * wp::kMissileModel, {kModel});
    const uint32_t env = place_level({gametest::Zone{}, gametest::Zone{}});
    // The ceiling is stored as a whole number, at +28 of the zone's 32-byte record behind a 4-byte
    // header.
    mem.write_u32(env + 4 + 32 * kZone + 28, static_cast<uint32_t>(static_cast<int32_t>(kCeiling)));
    owner = place_player(kOwner, {.flags = pr::kHuman});
    words(owner + pr::kControls, {kFire, kLetGo});
    // Routes player 1 to pad 2. Without this entry the scripted pad would have no effect on the
    // missile.
    mem.write_u32(pads::kPlayerMap + 4 * kOwner, kPad);
    pad(0, 0);
    record_effects();
    camera = &fake(game::units::kRestorePlayerCamera);
    // Bit 0 set: one view sees the missile, so it is drawn unless a test says otherwise.
    view = &fake(game::scene::kVisibleViewMask).returns(1);
    fake(game::scene::kApplySceneLights).returns(kLights);
    record_queue(game::scene::kQueueModelForViews, -1, 0);
    // The aim is read through its address while the call is under way, as the caller may reuse
    // that memory later. The real shot then runs.
    shots = &fake(wp::kFireInstantShot).does([this](uint8_t* rdram, quorl_context* ctx) {
      aims.push_back(vec(quorl::arg_u32(ctx, quorl::r_a2)));
      wp::fireInstantShot(rdram, ctx);
    });
    // The matrix routines run as built; the log shows their angles and scales.
    const std::pair<uint32_t, quorl_func*> matrices[] = {
        {kRotateZ, game::rotateMatrixZ}, {kRotateX, game::rotateMatrixX},
        {kRotateY, game::rotateMatrixY}, {kScale, game::scaleMatrix}};
    for (auto [vram, f] : matrices) fake(vram, "matrix").does([f](uint8_t* rdram, quorl_context* ctx) { f(rdram, ctx); });
    fresh_pool();
  }

  // The owner's pad: the stick and the buttons held now and in the frame before.
  void pad(int8_t x, int8_t y, uint16_t now = 0, uint16_t before = 0) {
    // A pad takes 6 bytes: the buttons as a u16, then stick x and stick y as signed bytes. A press
    // is a button set now and clear before, a release the reverse.
    const uint32_t cur = pads::kPadsCurrent + 6 * kPad, prev = pads::kPadsPrevious + 6 * kPad;
    mem.write_u16(cur, now);
    mem.write_u8(cur + 2, static_cast<uint8_t>(x));
    mem.write_u8(cur + 3, static_cast<uint8_t>(y));
    mem.write_u16(prev, before);
  }

  uint32_t missile(const Launch& s = {}) {
    // Narrow arguments carry extra high bits, such as 0x100 beside the zone and 0xFFFF beside the
    // heading. The spawn must cut them to a byte or a half-word: an unsteered launch passes 0x100,
    // whose low byte is 0.
    return run(wp::kSpawnProjectile11, {place_vec(s.position), 0x100 | kZone, bits(s.speed), 0xFFFF0000 | s.heading},
               {s.owned ? owner : 0, 0x100 | s.strength, s.steered ? 0x101u : 0x100u, place_vec(s.eye),
                place_vec(s.target), kPassThroughArg, 0x100 | s.shots, s.small ? 1u : 0u});
  }
  // The kind is checked along with the first word, so a slot that has since gone to a process of
  // another kind does not count as the missile.
  bool alive(uint32_t r) const { return mem.read_u32(r) != 0 && mem.read_u32(r + 4) == 11; }
  Vec position(uint32_t r) const { return vec(r + ms::kPosition); }
  uint16_t pitch(uint32_t r) const { return mem.read_u16(r + ms::kPitch); }
  void frame() {
    // The counter moves on before the update pass, so the update sees the number of the new frame.
    mem.write_u32(game::kFrameCounter, mem.read_u32(game::kFrameCounter) + 1);
    updates();
  }
  void next_case() {
    // Resets the pool, the logs, the pad and the camera target between cases. Where a later case
    // depends on a changed constant, on repeat_contact or on the owner's flags, the test sets
    // those again itself.
    fresh_pool();
    hits.clear();
    casts.clear();
    contacts.clear();
    effects.clear();
    aims.clear();
    pad(0, 0);
    mem.write_u32(owner + pr::kCameraTarget, 0);
  }
  // Where an unsteered level missile launched with these values is after one step of frameTimeScale 1.
  Vec stepped(const Launch& s) {
    // The factors are multiplied in the order the step uses, because positions are compared for
    // exact equality and another order could round differently. The first 1.0f is the sine of the
    // level pitch 0x4000, the second the frame time scale; the height stays since the cosine is 0.
    return {((sine(s.heading) * s.speed) * 1.0f) * 1.0f + s.position.x,
            ((cosine(s.heading) * s.speed) * 1.0f) * 1.0f + s.position.y, s.position.height};
  }
  std::vector<uint32_t> played() const { return cues(); }
  // The angles the matrix routine at `vram` was given since the log was cleared.
  std::vector<uint32_t> angles(uint32_t vram) const {
    std::vector<uint32_t> out;
    for (const Seen& s : gametest::calls()) {
      // The angle is the third argument, after two others; only calls to the routine asked for are
      // kept.
      if (s.vram == vram) out.push_back(s.a[2]);
    }
    return out;
  }

  uint32_t owner = 0;
  Recorder* camera = nullptr;
  Recorder* view = nullptr;
  Recorder* shots = nullptr;
  std::vector<Vec> aims;
};

TEST_F(Missiles, SpawnWritesTheUnarmedAndArmedFormsAndTheCameraOffsetsInTheLaunchAxes) {
  // Only the low byte of the strength counts, so 0x107 is stored as 7.
  const uint32_t r = missile({.strength = 0x107});
  ASSERT_NE(r, 0u);
  EXPECT_EQ(position(r), (Vec{10.0f, 20.0f, 650.0f}));
  EXPECT_EQ(mem.read_f32(r + ms::kSpeed), 10.0f);
  EXPECT_EQ(mem.read_u16(r + ms::kHeading), 0x2000);
  EXPECT_EQ(pitch(r), 0x4000);
  EXPECT_EQ(mem.read_u16(r + ms::kRoll), 0);
  EXPECT_EQ(mem.read_u16(r + ms::kLife), 1000);
  EXPECT_EQ(mem.read_u8(r + ms::kFlags), ms::kFlying);
  EXPECT_EQ(mem.read_u8(r + ms::kStrength), 7);
  EXPECT_EQ(mem.read_u8(r + ms::kZone), kZone);
  EXPECT_EQ(mem.read_u8(r + ms::kOwner), kOwner);
  EXPECT_EQ(mem.read_u8(r + ms::kShots), 0);
  EXPECT_EQ(mem.read_u8(r + ms::kSmall), 0);
  EXPECT_EQ(mem.read_u32(r + ms::kPassThrough), kPassThroughArg);
  EXPECT_EQ(mem.read_u32(r + ms::kCameraEye), kPattern) << "only a steered spawn writes the offsets";

  // Shots make the armed form: the speed is divided by 4, from 10 to 2.5, and the life is 10000
  // instead of 1000. Without an owner the owner byte holds kNone rather than a player number.
  const uint32_t armed = missile({.owned = false, .shots = 3, .small = true});
  EXPECT_EQ(mem.read_f32(armed + ms::kSpeed), 2.5f);
  EXPECT_EQ(mem.read_u16(armed + ms::kLife), 10000);
  EXPECT_EQ(mem.read_u8(armed + ms::kFlags), ms::kFlying | ms::kArmed);
  EXPECT_EQ(mem.read_u8(armed + ms::kShots), 3);
  EXPECT_EQ(mem.read_u8(armed + ms::kSmall), 1);
  EXPECT_EQ(mem.read_u8(armed + ms::kOwner), pr::kNone) << "no owner record";

  // The camera 3 to the right of and 40 behind the missile, 12 up, and its target ahead: the same
  // offsets in the missile's axes whichever way it is launched (within the spawn's tiny bank).
  std::vector<std::array<float, 6>> local;
  // At heading 0 ahead is +y and right is +x; at 0x4000 ahead is +x and right is -y. The same eye,
  // 3 right, 40 behind and 12 up, therefore lies at (13, -20, 662) and at (-30, 17, 662), and both
  // must give the offsets (3, -40, 12).
  for (uint32_t heading : {0x0000u, 0x4000u}) {
    const float s = heading == 0 ? 0.0f : 1.0f, c = heading == 0 ? 1.0f : 0.0f;
    const auto world = [&](float right, float ahead, float up) {
      return Vec{10.0f + right * c + ahead * s, 20.0f - right * s + ahead * c, 650.0f + up};
    };
    const uint32_t m = missile({.heading = heading, .steered = true, .eye = world(3, -40, 12), .target = world(0, 25, -2)});
    EXPECT_EQ(mem.read_u8(m + ms::kFlags), ms::kFlying | ms::kSteered);
    const Vec e = vec(m + ms::kCameraEye), t = vec(m + ms::kCameraTarget);
    local.push_back({e.x, e.y, e.height, t.x, t.y, t.height});
  }
  const std::array<float, 6> heading0 = {3, -40, 12, 0, 25, -2};
  for (size_t k = 0; k < 6; ++k) {
    EXPECT_NEAR(local[0][k], heading0[k], 0.01f) << k;
    EXPECT_NEAR(local[1][k], heading0[k], 0.01f) << k;
  }

  // With no free record the spawn returns 0.
  fill_pool();
  EXPECT_EQ(missile(), 0u);
}

TEST_F(Missiles, AnUnsteeredMissileStepsAlongHeadingAndPitchWithATrailAndTheHeightLimits) {
  const uint32_t r = missile();
  // A pushed stick would turn and tilt a steered missile; here it must change nothing.
  pad(100, 100);
  K(game::kFrameTimeScale, 0.5f);
  frame();
  // At frame time scale 0.5 the missile covers half a step. Level flight adds speed x 0 to the
  // height, which stays at 650.
  EXPECT_EQ(position(r), (Vec{sine(0x2000) * 10.0f * 1.0f * 0.5f + 10.0f, cosine(0x2000) * 10.0f * 1.0f * 0.5f + 20.0f,
                              (10.0f * 0.0f) * 0.5f + 650.0f}));
  EXPECT_EQ(pitch(r), 0x4000) << "an unsteered missile ignores the stick";
  EXPECT_EQ(mem.read_u16(r + ms::kHeading), 0x2000);
  ASSERT_EQ(casts.size(), 1u);
  // The cast runs from the old position to the new one before the missile is moved, and it skips
  // the object passed at launch.
  EXPECT_EQ(casts[0].from, (Vec{10.0f, 20.0f, 650.0f}));
  EXPECT_EQ(casts[0].to, position(r));
  EXPECT_EQ((std::array<uint32_t, 4>{casts[0].mask, casts[0].zone, casts[0].radius, casts[0].skip}),
            (std::array<uint32_t, 4>{0x006494EB, kZone, 0, kPassThroughArg}));
  EXPECT_EQ(casts[0].vertical, 1);
  const std::vector<Spawned> trail = effects_of(wp::kMissileTrailEffect);
  ASSERT_EQ(trail.size(), 1u);
  EXPECT_EQ(trail[0].position, (Vec{10.0f, 20.0f, 650.0f})) << "where it was before the step";
  EXPECT_EQ(trail[0].scale, 0.5f);
  EXPECT_EQ(trail[0].zone, kZone);
  // Life falls by one each update, whatever the frame time scale.
  EXPECT_EQ(mem.read_u16(r + ms::kLife), 999);

  // Straight up and straight down: the step ends at the highest and lowest heights.
  struct Case {
    uint16_t pitch;
    float height, ends_at;
  };
  // Upwards, 1995 + 10 = 2005 is cut to the highest 2000. Downwards, 5 - 10 = -5 is raised to the
  // lowest 1.
  for (const Case& c : {Case{0x0000, 1995.0f, 2000.0f}, Case{0x8000, 5.0f, 1.0f}}) {
    SCOPED_TRACE(c.pitch);
    next_case();
    K(game::kFrameTimeScale, 1.0f);
    const uint32_t m = missile({.position = {10.0f, 20.0f, c.height}, .small = true});
    // Written after the spawn, which starts a missile level at 0x4000.
    mem.write_u16(m + ms::kPitch, c.pitch);
    frame();
    EXPECT_EQ(position(m).height, c.ends_at);
    EXPECT_EQ(effects_of(wp::kMissileTrailEffect).at(0).scale, 0.25f) << "small";
  }
}

TEST_F(Missiles, AnswersStopOrLetItFlyAndAStopKeepsTheRecordUnseenFor45Frames) {
  enum What { kFlyOn, kStop, kSilent };
  struct Case {
    const char* name;
    uint32_t answer;  // 0: the ground
    What what;
  };
  // Answers 1 and 5 and the ground stop the missile with cue and impact, and answer 3 stops it
  // without either. After 2 and 4 it flies on as if nothing had been in the way.
  const Case cases[] = {{"answer 1", 1, kStop}, {"answer 5", 5, kStop}, {"the ground", 0, kStop},
                        {"answer 3", 3, kSilent}, {"answer 2", 2, kFlyOn}, {"answer 4", 4, kFlyOn}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    // The ground is a contact without an object, so in that case there is nobody to send a message
    // to.
    const uint32_t object = c.answer == 0 ? 0 : receiver(9, {c.answer});
    const uint32_t r = missile({.steered = true});
    contacts = {{object, {11.0f, 21.0f, 600.0f}}};
    // Fills the stack with a known pattern just before the update. The word at +0x1C of the
    // message, which the sender does not write, then shows that pattern.
    fill_stack();
    const size_t cues_before = played().size();
    frame();
    const std::vector<uint32_t> all = played();
    // Keeps only the cues added by this frame, leaving out whatever the log held before it.
    const std::vector<uint32_t> cue(all.begin() + static_cast<long>(cues_before), all.end());
    const std::vector<Spawned> impact = effects_of(wp::kMissileImpactEffect);
    if (object != 0) {
      ASSERT_EQ(hits.size(), 1u);
      const Hit& h = hits[0];
      EXPECT_EQ((std::array<uint32_t, 3>{h.receiver, h.sender, h.code}), (std::array<uint32_t, 3>{object, r, 0}));
      EXPECT_EQ(h.point(), (Vec{11.0f, 21.0f, 600.0f})) << "the height as the cast gives it";
      EXPECT_EQ(h.fields(), (std::array<uint32_t, 6>{0x2000, 9, owner, 4, kStackPattern, 0}))
          << "the owner's record, the steered flag, +0x1C not written";
      EXPECT_EQ(h.reply[0], 6u);
    }
    if (c.what == kFlyOn) {
      // The step is the full one: an answer of 2 or 4 costs the missile no distance.
      EXPECT_EQ(position(r), stepped({}));
      EXPECT_TRUE(cue.empty());
      EXPECT_TRUE(impact.empty());
      EXPECT_EQ(mem.read_u8(r + ms::kFlags), ms::kFlying | ms::kSteered);
      continue;
    }
    EXPECT_EQ(position(r), (Vec{10.0f, 20.0f, 650.0f})) << "stopped before the step";
    // Only the flying flag goes. The steered flag stays, so that the owner's button is still heard
    // while the stopped record lives on.
    EXPECT_EQ(mem.read_u8(r + ms::kFlags), ms::kSteered);
    EXPECT_EQ(mem.read_u16(r + ms::kLife), 45);
    if (c.what == kSilent) {
      EXPECT_TRUE(cue.empty());
      EXPECT_TRUE(impact.empty());
    } else {
      EXPECT_EQ(cue, std::vector<uint32_t>{9});
      const Seen s = sound->last();
      EXPECT_EQ((std::array<uint32_t, 4>{s.a[1], s.a[2], s.a[3], s.stack[0]}),
                (std::array<uint32_t, 4>{bits(10.0f), bits(20.0f), bits(1.5f), kZone}));
      ASSERT_EQ(impact.size(), 1u);
      EXPECT_EQ(impact[0].position, (Vec{10.0f, 20.0f, 650.0f})) << "at the position before the step";
      EXPECT_EQ(impact[0].scale, 1.5f);
    }
    if (c.answer != 1) continue;
    // Stopped: unseen, motionless, listening; the 45th update after the stop ends it, and the
    // owner's camera that stayed on it comes back.
    mem.write_u32(owner + pr::kCameraTarget, r);
    queued.clear();
    draw_pass();
    EXPECT_TRUE(queued.empty());
    // 44 updates take the life from 45 to 1. A missile that begins an update with life 1 ends in
    // it, so the next frame is the last.
    for (int i = 1; i < 45; ++i) frame();
    EXPECT_TRUE(alive(r));
    EXPECT_EQ(casts.size(), 1u);
    EXPECT_EQ(camera->count(), 0u);
    frame();
    EXPECT_FALSE(alive(r));
    ASSERT_EQ(camera->count(), 1u);
    EXPECT_EQ(camera->last().a[0], owner);
  }
}

TEST_F(Missiles, AnArmedMissileHoldsAtSomeKindsAndMovesOnWhenTheAnswerChanges) {
  // A map item answering 1, then as a wreck 2: cue and impact each frame it holds, then on.
  const uint32_t item = receiver(10, {1, 1, 2});
  const uint32_t r = missile({.shots = 2});
  // Offers the same contact again in each frame, since the missile stays in front of the item
  // while it holds.
  repeat_contact = Contact{item, {11.0f, 21.0f, 650.0f}};
  frame();
  frame();
  EXPECT_EQ(position(r), (Vec{10.0f, 20.0f, 650.0f}));
  EXPECT_EQ(mem.read_u8(r + ms::kFlags), ms::kFlying | ms::kArmed);
  // Holding does not stop the clock: two frames have taken 10000 to 9998.
  EXPECT_EQ(mem.read_u16(r + ms::kLife), 9998);
  EXPECT_EQ(cues(), (std::vector<uint32_t>{9, 9}));
  EXPECT_EQ(effects_of(wp::kMissileImpactEffect).size(), 2u);
  frame();
  // The expected step uses the armed speed, 10 / 4 = 2.5.
  const Launch s{.speed = 2.5f};
  EXPECT_EQ(position(r), stepped(s));
  EXPECT_EQ(hits.size(), 3u);

  struct Case {
    int kind;
    uint8_t stage;  // byte +0x3D
    bool stops;
  };
  // The receiver answers 1 in each case, and its kind decides between stopping and holding. Kind
  // 12 also depends on the byte at +0x3D, stopping the missile at 7 and holding it at 6. The
  // missile does not move in either outcome, so only the flying flag tells them apart.
  for (const Case& c : {Case{9, 0, true}, Case{12, 7, true}, Case{12, 6, false}, Case{32, 0, false},
                        Case{33, 0, true}}) {
    SCOPED_TRACE(c.kind);
    next_case();
    repeat_contact.reset();
    const uint32_t object = receiver(c.kind, {1});
    mem.write_u8(object + 0x3D, c.stage);
    const uint32_t m = missile({.shots = 2});
    contacts = {{object, {11.0f, 21.0f, 650.0f}}};
    frame();
    EXPECT_EQ((mem.read_u8(m + ms::kFlags) & ms::kFlying) == 0, c.stops);
    EXPECT_EQ(position(m), (Vec{10.0f, 20.0f, 650.0f}));
  }
}

TEST_F(Missiles, TheStickTurnsBanksAndTiltsWithinThePitchLimitsOfTheHeight) {
  struct Case {
    const char* name;
    int8_t x, y;
    float scale;
    float greatest_factor;  // 8192 gives 0x5600 at height 650; -20480 gives 0x0900
    uint16_t heading, roll, pitch;
  };
  // A frame turns the missile by 10 x stick x against the heading and tilts it by 5 x stick y,
  // both times the frame time scale. Stick (20, -100) at scale 10 thus takes 2000 from the heading
  // and 5000 from the pitch. The roll takes the same value as the turn and wraps to 16 bits.
  const Case cases[] = {
      // 0x4000 - 5 * 100 * 10 = 11384 lies below the least 0x3000.
      {"clamped to the least", 20, -100, 10.0f, 8192.0f, 0x2000 - 2000, 0x10000 - 2000, 0x3000},
      {"inside the limits", -3, 20, 1.0f, 8192.0f, 0x2000 + 30, 30, 0x4000 + 100},
      // 0x4000 + 10000 = 26384 lies above the greatest 0x5600.
      {"clamped to the greatest", 0, 100, 20.0f, 8192.0f, 0x2000, 0, 0x5600},
      // Greatest below least: the least test acts alone, otherwise the greatest.
      {"least before greatest", 0, -100, 10.0f, -20480.0f, 0x2000, 0, 0x3000},
      {"greatest when not below the least", 0, 0, 1.0f, -20480.0f, 0x2000, 0, 0x0900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    // Set for each case, since the cases with the greatest limit below the least would otherwise
    // leave their factor behind.
    K(wp::kFlightPitchLimits.greatest_factor, c.greatest_factor);
    K(game::kFrameTimeScale, c.scale);
    const uint32_t r = missile({.steered = true});
    pad(c.x, c.y);
    frame();
    EXPECT_EQ(mem.read_u16(r + ms::kHeading), c.heading);
    EXPECT_EQ(mem.read_u16(r + ms::kRoll), c.roll);
    EXPECT_EQ(pitch(r), c.pitch);
  }

  // The roll is set, not added: the stick centred levels it at once. The draw banks by six times
  // the roll, the camera transform by three times.
  next_case();
  K(game::kFrameTimeScale, 1.0f);
  const uint32_t r = missile({.steered = true});
  pad(20, 0);
  frame();
  ASSERT_EQ(mem.read_u16(r + ms::kRoll), 0x10000 - 200);
  // Cleared so that the angles checked next come from the draw alone and not from the update
  // before it.
  gametest::calls().clear();
  draw_pass();
  // The product wraps to 16 bits. A roll of -200 gives 65535 + 6 x 200, cut to 1199, and in the
  // camera transform 65535 + 3 x 200, cut to 599.
  EXPECT_EQ(angles(kRotateZ), std::vector<uint32_t>{(0xFFFFu - 6 * (0x10000u - 200)) & 0xFFFF});
  // 68 bytes hold the 16 floats of the matrix and, at +0x40, the zone byte.
  const uint32_t t = scratch(68);
  gametest::calls().clear();
  run(kMessage, {r, 0, 1, 0}, {t});
  EXPECT_EQ(angles(kRotateZ), std::vector<uint32_t>{(0xFFFFu - 3 * (0x10000u - 200)) & 0xFFFF});
  pad(2, 0);
  frame();
  EXPECT_EQ(mem.read_u16(r + ms::kRoll), 0) << "a stick within the dead zone is centred";
}

TEST_F(Missiles, LettingGoStopsTheSteeringAndHandsBackTheCameraThatFollowsIt) {
  struct Case {
    const char* name;
    uint8_t flags;
    bool follows, back;
  };
  // The camera comes back only if the owner is a human player and the camera target is this very
  // missile. The steering ends in all three cases.
  for (const Case& c : {Case{"followed", pr::kHuman, true, true}, Case{"camera elsewhere", pr::kHuman, false, false},
                        Case{"not at a pad", 0, true, false}}) {
    SCOPED_TRACE(c.name);
    next_case();
    mem.write_u8(owner + pr::kFlags, c.flags);
    const uint32_t r = missile({.steered = true});
    // r + 68 stands for a camera that follows something other than the missile.
    mem.write_u32(owner + pr::kCameraTarget, c.follows ? r : r + 68);
    // Letting go works on the release: the button was down in the frame before and is up now. The
    // stick is pushed at the same time to show that the release is handled before the steering.
    pad(100, 100, 0, kLetGo);
    frame();
    EXPECT_EQ(mem.read_u8(r + ms::kFlags), ms::kFlying);
    EXPECT_EQ(pitch(r), 0x4000) << "not steered in the frame it is let go";
    EXPECT_EQ(position(r), stepped({})) << "it flies on";
    EXPECT_EQ(camera->count(), c.back ? 1u : 0u);
    // A frame later the stick is still pushed, and the pitch must not move since the steered flag
    // is gone.
    pad(100, 100);
    frame();
    EXPECT_EQ(pitch(r), 0x4000);
  }
  // The last case made the owner a non-human, and the camera would not come back below.
  mem.write_u8(owner + pr::kFlags, pr::kHuman);

  // A stopped missile still listens for the button.
  next_case();
  const uint32_t r = missile({.steered = true});
  mem.write_u32(owner + pr::kCameraTarget, r);
  // A contact with the ground stops the missile but leaves it steered.
  contacts = {{0, {11.0f, 21.0f, 650.0f}}};
  frame();
  ASSERT_EQ(mem.read_u8(r + ms::kFlags), ms::kSteered);
  pad(0, 0, 0, kLetGo);
  frame();
  EXPECT_EQ(mem.read_u8(r + ms::kFlags), 0);
  EXPECT_EQ(camera->count(), 1u);
}

TEST_F(Missiles, APressedShotFiresOnceAFrameAlsoInTheFrameItStopsAndNeverAfter) {
  const uint32_t object = receiver(9, {1});
  const uint32_t r = missile({.steered = true, .shots = 3});
  // Down now and up before: a fresh press.
  pad(0, 0, kFire, 0);
  frame();
  ASSERT_EQ(shots->count(), 1u);
  // The shot starts at the position inside the missile's own record and is given the zone, the
  // heading and the owner's number.
  const Seen s = shots->last();
  EXPECT_EQ((std::array<uint32_t, 4>{s.a[0], s.a[1], s.a[3], s.stack[0]}),
            (std::array<uint32_t, 4>{r + ms::kPosition, kZone, 0x2000, kOwner}));
  EXPECT_EQ((std::vector<uint32_t>(s.stack + 1, s.stack + 6)), (std::vector<uint32_t>{wp::kMissileShotEffect, 4, 0, 1, 7}))
      << "strength 9 >> 1, nothing to pass through, parameter 1, budget 7";
  // The aim has length 1 along the flight direction, and no height part as the missile is level.
  EXPECT_EQ(aims.back(), (Vec{sine(0x2000) * 1.0f, cosine(0x2000) * 1.0f, 0.0f}));
  EXPECT_EQ(cues(), std::vector<uint32_t>{18});
  EXPECT_EQ(sound->last().a[1], bits(position(r).x)) << "from where the missile is after its step";
  EXPECT_EQ(mem.read_u8(r + ms::kShots), 2);

  // Held, not pressed: no shot. Pressed in the frame it stops: a shot. Pressed later: none.
  pad(0, 0, kFire, kFire);
  frame();
  EXPECT_EQ(shots->count(), 1u);
  pad(0, 0, kFire, 0);
  // The missile meets an object in the frame of the press. Firing must not depend on the flying
  // flag at the end of the update, or this second shot would be lost.
  contacts = {{object, {11.0f, 21.0f, 650.0f}}};
  frame();
  ASSERT_EQ(mem.read_u8(r + ms::kFlags) & ms::kFlying, 0);
  EXPECT_EQ(shots->count(), 2u);
  EXPECT_EQ(mem.read_u8(r + ms::kShots), 1);
  // Released for one frame so that the following press counts as new. One shot is still left, so
  // only being stopped keeps the missile from firing.
  pad(0, 0, 0, kFire);
  frame();
  pad(0, 0, kFire, 0);
  frame();
  EXPECT_EQ(shots->count(), 2u);

  // No shots left, or an unarmed missile: nothing.
  next_case();
  // Without shots the missile is unarmed, and the button does nothing even though it is steered.
  missile({.steered = true});
  pad(0, 0, kFire, 0);
  frame();
  EXPECT_EQ(shots->count(), 0u);
}

TEST_F(Missiles, WithLife1ItEndsBeforeMovingAndLeavingTheZoneEndsItWithTheImpact) {
  const uint32_t r = missile({.steered = true});
  mem.write_u32(owner + pr::kCameraTarget, r);
  // The life is tested at the start of the update, so neither a cast nor a trail may appear in
  // this frame, while the camera still goes back.
  mem.write_u16(r + ms::kLife, 1);
  frame();
  EXPECT_FALSE(alive(r));
  EXPECT_TRUE(casts.empty());
  EXPECT_TRUE(effects.empty());
  ASSERT_EQ(camera->count(), 1u);
  EXPECT_EQ(camera->last().a[0], owner);

  struct Case {
    const char* name;
    bool in_zone;
    float lowest;
  };
  // Both fall 10 from height 5. In the first case the height is raised to 1 and the zone test
  // fails. In the second the limit of -10 lets -5 stand, which is below the ground although the
  // zone test passes.
  for (const Case& c : {Case{"out of the zone", false, 1.0f}, Case{"at the ground", true, -10.0f}}) {
    SCOPED_TRACE(c.name);
    next_case();
    K(wp::kMissileLowest, c.lowest);
    in_zone->returns(c.in_zone ? 1 : 0);
    const uint32_t m = missile({.position = {10.0f, 20.0f, 5.0f}, .small = true});
    mem.write_u16(m + ms::kPitch, 0x8000);
    mem.write_u32(owner + pr::kCameraTarget, m);
    frame();
    EXPECT_FALSE(alive(m));
    // The record still holds the position before the step, which is also where the impact appears.
    EXPECT_EQ(position(m), (Vec{10.0f, 20.0f, 5.0f}));
    EXPECT_EQ(sound->last().a[0], 9u);
    EXPECT_EQ(sound->last().a[3], bits(2.5f));
    const std::vector<Spawned> impact = effects_of(wp::kMissileImpactEffect);
    ASSERT_EQ(impact.size(), 1u);
    EXPECT_EQ(impact[0].position, (Vec{10.0f, 20.0f, 5.0f}));
    EXPECT_EQ(impact[0].scale, 1.25f);
    EXPECT_EQ(camera->count(), 1u);
  }
  // Put back after the loop, whose last case also leaves it at 1.
  in_zone->returns(1);
}

TEST_F(Missiles, AMissileWithoutAnOwnerIsNeverSteeredNeverFiresAndHandsNoCameraBack) {
  const uint32_t object = receiver(9, {2});
  const uint32_t r = missile({.owned = false, .steered = true, .shots = 2});
  ASSERT_EQ(mem.read_u8(r + ms::kFlags), ms::kFlying | ms::kSteered | ms::kArmed);
  // Where a record of player 127 would lie: a human at the owner's pad whose camera follows the
  // missile. None of it is read.
  const uint32_t none = pr::kTable + pr::kBytes * pr::kNone;
  mem.write_u8(none + pr::kFlags, pr::kHuman);
  // The seat leads to the real owner's pad, so any use of this record would let the fire button
  // and the stick through.
  mem.write_u8(none + pr::kSeat, kOwner);
  words(none + pr::kControls, {kFire, kLetGo});
  mem.write_u32(none + pr::kCameraTarget, r);
  // Fire is freshly pressed and the stick pushed, so a missile that read the pad would turn, bank
  // and shoot in this frame.
  pad(100, 100, kFire | kLetGo, 0);
  contacts = {{object, {11.0f, 21.0f, 650.0f}}};
  frame();
  EXPECT_EQ(pitch(r), 0x4000);
  EXPECT_EQ(mem.read_u16(r + ms::kRoll), 0);
  EXPECT_EQ(shots->count(), 0u);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].data_word(0x14), 0u) << "no owner record";
  EXPECT_EQ(hits[0].data_word(0x18), 4u);
  // Lets the missile run out in the next update. The record above names it as the camera target,
  // yet no camera may be restored.
  mem.write_u16(r + ms::kLife, 1);
  frame();
  EXPECT_FALSE(alive(r));
  EXPECT_EQ(camera->count(), 0u);
}

TEST_F(Missiles, TheDrawAndTheCameraTransformPoseTheMissileWithItsScales) {
  const uint32_t r = missile({.shots = 1, .small = true});
  // The draw turns about x by the pitch less 0x4000, so that a level missile is not tilted: 0x3000
  // - 0x4000 wraps to 0xF000.
  mem.write_u16(r + ms::kPitch, 0x3000);
  // Banking is six times the roll in the draw, 0xFFFF - 60, and three times in the transform,
  // 0xFFFF - 30.
  mem.write_u16(r + ms::kRoll, 10);
  gametest::calls().clear();
  draw_pass();
  const Seen v = view->last();
  EXPECT_EQ((std::array<float, 2>{v.f12, v.f14}), (std::array<float, 2>{10.0f, 20.0f}));
  EXPECT_EQ((std::array<uint32_t, 2>{v.a[2], v.a[3]}), (std::array<uint32_t, 2>{bits(10.0f), kZone}));
  EXPECT_EQ(angles(kRotateZ), std::vector<uint32_t>{0xFFFF - 60});
  EXPECT_EQ(angles(kRotateX), std::vector<uint32_t>{0xF000});
  EXPECT_EQ(angles(kRotateY), std::vector<uint32_t>{0x2000});
  std::vector<uint32_t> scales;
  for (const Seen& s : gametest::calls()) {
    if (s.vram == kScale) scales.insert(scales.end(), {s.a[1], s.a[2], s.a[3]});
  }
  // Both scales apply one after the other, so a small armed missile is drawn at 3 x 0.5 = 1.5.
  EXPECT_EQ(scales, (std::vector<uint32_t>{bits(3.0f), bits(3.0f), bits(3.0f), bits(0.5f), bits(0.5f), bits(0.5f)}))
      << "armed, then small";
  ASSERT_EQ(queued.size(), 1u);
  const Queued& q = queued[0];
  EXPECT_EQ((std::vector<uint32_t>{q.call.a[0], q.call.a[1], q.call.a[3], q.call.stack[0], q.call.stack[1],
                                   q.call.stack[2]}),
            (std::vector<uint32_t>{kModel, kLights, 0, 0, 0, 1}));
  EXPECT_EQ(q.cache, 0u);
  // The height is the second component of the translation. The comparison allows for rounding, as
  // the values have gone through several matrix products.
  EXPECT_NEAR(q.matrix[12], 10.0f, 1e-4f);
  EXPECT_NEAR(q.matrix[13], 650.0f, 1e-3f);
  EXPECT_NEAR(q.matrix[14], 20.0f, 1e-4f);
  // No view sees it: nothing queued.
  view->returns(0);
  queued.clear();
  draw_pass();
  EXPECT_TRUE(queued.empty());

  // The transform of message 1 and of projectile11Transform: the pose, the small scale and the
  // zone byte; other codes leave the record as it was.
  const uint32_t t = scratch(68), u = scratch(68);
  // Code 0 comes first, while the buffer is still zero, so any write would be noticed.
  run(kMessage, {r, 0, 0, 0}, {t});
  EXPECT_EQ(mem.read_u32(t), 0u) << "code 0 does nothing";
  gametest::calls().clear();
  run(kMessage, {r, 0, 1, 0}, {t});
  run(kTransform, {r, 0, 0, u});
  std::vector<uint32_t> small;
  for (const Seen& s : gametest::calls()) {
    if (s.vram == kScale) small.push_back(s.a[1]);
  }
  // The two ways to the transform use different small scales, 0.25 for message 1 and 0.125 for the
  // direct call.
  EXPECT_EQ(small, (std::vector<uint32_t>{bits(0.25f), bits(0.125f)}));
  EXPECT_EQ(angles(kRotateZ), (std::vector<uint32_t>{0xFFFF - 30, 0xFFFF - 30}));
  EXPECT_EQ(mem.read_u8(t + 0x40), kZone);
  EXPECT_EQ(mem.read_u8(u + 0x40), kZone);
  for (uint32_t e = 0; e < 16; ++e) {
    // Elements 0 to 11 without each fourth one are the rotation part, where 0.25 / 0.125 = 2. The
    // remaining column and the translation are not scaled. Both scales are powers of two, so exact
    // comparison holds.
    const float k = e < 12 && e % 4 != 3 ? 2.0f : 1.0f;  // 0.25 against 0.125 in the 3 x 3 part
    EXPECT_EQ(mem.read_f32(t + 4 * e), k * mem.read_f32(u + 4 * e)) << e;
  }
}

TEST_F(Missiles, ThePitchHelpersComputeTheLimitsWithTheirOwnConstants) {
  // These differ from the flight's constants, so a helper that read the flight's set would give
  // other angles.
  const std::pair<uint32_t, float> helper[] = {
      {wp::kHelperPitchLimits.a, 200.0f}, {wp::kHelperPitchLimits.b, 300.0f},
      {wp::kHelperPitchLimits.least_factor, 4000.0f}, {wp::kHelperPitchLimits.least_addend, 1000.0f},
      {wp::kHelperPitchLimits.least_split, 2147483648.0f}, {wp::kHelperPitchLimits.c, 200.0f},
      {wp::kHelperPitchLimits.d, 0.0f}, {wp::kHelperPitchLimits.g, 200.0f},
      {wp::kHelperPitchLimits.greatest_factor, 6000.0f}, {wp::kHelperPitchLimits.greatest_addend, 2000.0f},
      {wp::kHelperPitchLimits.greatest_split, 2147483648.0f},
  };
  for (auto [a, v] : helper) K(a, v);
  // E = 800, F = 500: 0x2AAB below 300, else (800 - h) / 500 * 4000 + 1000. H = 800, G = 200:
  // 0x5555 above 1000, else (h - 200) / 800 * 6000 + 2000.
  struct Case {
    float height;
    uint32_t least, greatest;
  };
  // Height 300 already uses the formula, (800 - 300) / 500 x 4000 + 1000 = 5000, while 299 gets
  // the fixed 0x2AAB. Fractions are dropped: 99 / 800 x 6000 + 2000 = 2742.5 gives 2742. Negative
  // results wrap to 16 bits, so -600 at height 1000 is 0x10000 - 600.
  for (const Case& c : {Case{299.0f, 0x2AAB, 2742}, Case{300.0f, 5000, 2750}, Case{550.0f, 3000, 4625},
                        Case{1000.0f, 0x10000 - 600, 8000}, Case{1050.0f, 0x10000 - 1000, 0x5555}}) {
    SCOPED_TRACE(c.height);
    // The helpers take the height as a float and the zone as the second argument; the zone
    // supplies the ceiling of 1000.
    EXPECT_EQ(call(kMinPitch, {.a = {0, kZone}, .f12 = c.height}).v0(), c.least);
    EXPECT_EQ(call(kMaxPitch, {.a = {0, kZone}, .f12 = c.height}).v0(), c.greatest);
  }
}

}  // namespace missiles_test
}  // namespace
