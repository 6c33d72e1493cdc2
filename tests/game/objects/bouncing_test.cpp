// The bouncing projectile (kind 36) and the growing blast (kind 42) through the update and draw
// passes: the spawn, the step, the ground, ceiling and grid bounces with a scripted segment cast,
// the trail and the mine of type 2, the ends by type, definition and blast value, the spin and the
// draws, with recording effect, sound, area-message, broadcast and camera-shake fakes.
#include <string>

#include "game/objects/area_messages.h"
#include "game/objects/bouncing.h"
#include "game/scene/contract.h"
#include "game/units/players.h"
#include "tests/game/objects/mines_world.h"

namespace minetest {
namespace {
namespace bouncing_test {

namespace b = game::objects::bouncing;
namespace bl = game::objects::blast;
namespace gc = game::collision::grid_contact;

// Addresses of routines that the fixture replaces with named recorders; the names given there are
// the ones names() returns, so the call lists in EndCase must spell them the same way.
constexpr uint32_t kPlaySoundCue = 0x800979F4, kScaleMatrix = 0x8009F824;
// An end definition that is neither kAreaBlast nor 0, so an ending with it takes the branch with
// the positioned sound and the camera shake.
constexpr uint32_t kOtherBlast = 0x80115500;
// Ground clearance by type. The step multiplies it by the projectile's scale: type 1 at scale 2
// rests at height 3 * 2 = 6.
constexpr float kH[3] = {2, 3, 4};

// Fixture that writes its own small tuning values into emulated memory, so expected results can be
// worked out by hand. A test throws a projectile with spawn() or flying(), scripts cast hits and
// random draws, runs updates() or draw_pass(), then reads the record and the recorders.
class Bouncing : public MinesWorld {
 protected:
  void SetUp() override {
    MinesWorld::SetUp();
    words(b::kModels, {3, 4, 5});
    // Types 0, 1 and 2 get speeds 4, 6, 8 and lift speeds 10, 12, 14, so a lookup with the wrong
    // type shows up as a wrong velocity.
    for (uint32_t t = 0; t < 3; ++t) {
      K(b::kSpeeds + 4 * t, 4.0f + 2 * t);
      K(b::kLiftSpeeds + 4 * t, 10.0f + 2 * t);
      K(b::kClearances + 4 * t, kH[t]);
    }
    // One end definition per type, covering the three branches. The ending tests overwrite the
    // entry of the type they throw.
    words(b::kEndEffects, {kOtherBlast, b::kAreaBlast, 0});
    halves(b::kRadii, {5, 6, 7});
    // Lifetimes in frames. Tests that need an ending move the frame counter to one past these, 31
    // for type 0 and 61 for type 1.
    words(b::kLifetimes, {30, 60, 90});
    // These values are exact in binary floating point, which lets the tests compare floats with
    // EXPECT_EQ. Changing one means reworking the numbers in the case tables below.
    const std::pair<uint32_t, float> floats[] = {
        {b::kShakeReach, 900}, {b::kBoxPerScale, 40},    {b::kGravity, 1},        {b::kBounceFactor, -0.5f},
        {b::kDampRange, 0.5f}, {b::kDampFixed, 0.75f},   {b::kDampFactor, 0.5f},  {b::kSoundSpeed, 2},
        {b::kExpirySpeed, 1},  {b::kCeilingGap, 0.5f},   {b::kGridExpirySpeed, 1.5f}, {b::kPushDivisor, 4},
        {b::kGridFactor, 0.5f}, {b::kTrailDepth, 2},     {b::kUnitScale, 1},      {bl::kFull, 10},
        {bl::kGrowth, 2},      {bl::kBase, 1},           {bl::kBoxPerSize, 3},    {bl::kAmountPerSize, 1.5f},
        {bl::kDrawGrowth, 0.5f}, {bl::kDrawBase, 2},     {bl::kLiftPerSize, 4}};
    for (const auto& [a, v] : floats) K(a, v);
    for (uint32_t w = 0; w < 68; w += 4) mem.write_u32(b::kMatrixTemplate + w, 0x3D000000 + w);
    mem.write_u32(game::scene::kModelTable + 4 * bl::kModelSlot, kModels + 160);
    // Zone 1 has its ceiling word at 40.
    const uint32_t level = place_level({gametest::Zone{}, gametest::Zone{}});
    // The 32 steps from zone 0's entry to zone 1's; zone 0 keeps no ceiling, which the "zone 0 has
    // none" step relies on.
    mem.write_u32(level + game::scene::level_environment::kZones + 32 + 0x1C, 40);
    // The owner is player record 3 with seat 3, the player number expected later in the mine, the
    // area message and the broadcast.
    owner = game::units::player_record::kTable + game::units::player_record::kBytes * 3;
    mem.write_u8(owner + game::units::player_record::kSeat, 3);
    cue = &fake(kPlaySoundCue, "playSoundCue");
    // The fake accepts every message by returning 1. With fake_area false the real routine stays
    // in place and can refuse.
    if (fake_area) area = &fake(game::objects::kSendAreaMessage).returns(1);
    shake = &fake(game::units::kShakeCamerasNear);
    scale = &fake(kScaleMatrix, "scaleMatrix");
    // Scripted segment cast: each call uses up the first entry of hits. With no entry left it
    // returns before writing a contact or the hit result, so the projectile flies on.
    cast = &fake(game::collision::kGridSegmentCast).does([this](uint8_t*, quorl_context* ctx) {
      // The switch is sampled during the call, because its value after the update would not show
      // what the cast saw.
      switches.push_back(mem.read_u16(game::collision::grid::kVerticalTestSwitch));
      if (hits.empty()) return;
      // The contact block's address is the third stack argument, after those at 0x10 and 0x14; the
      // step test sees the same word as stack[2].
      const uint32_t out = mem.read_u32(quorl::arg_u32(ctx, quorl::r_sp) + 0x18);
      const std::array<float, 6>& h = hits.front();
      for (uint32_t k = 0; k < 3; ++k) {
        K(out + gc::kPoint + 4 * k, h[k]);
        K(out + gc::kNormal + 4 * k, h[3 + k]);
      }
      // Erased only after the copy, since h refers to the element being removed.
      hits.erase(hits.begin());
      ctx->gpr[quorl::r_v0] = 1;
    });
  }

  // Arguments of a throw, with defaults for a plain one. A blast of 0 means the ending makes no
  // kind 42 object, and the nonzero skip lets a test see when it is cleared.
  struct Throw {
    uint32_t type = 1;
    Point at{100, 200, 50};
    uint32_t zone = 0;
    uint16_t angle = 0;
    uint32_t strength = 9;
    float blast = 0, scale = 1;
    uint32_t skip = 0x80555000;
  };
  uint32_t spawn(const Throw& t) {
    // The first four arguments go in registers and the rest on the stack. The literal 1 is the
    // seventh argument, which the spawn test finds again at kSeventh.
    run(game::objects::kSpawnProjectile36, {point(t.at.x, t.at.y, t.at.height), t.zone, t.angle, t.strength},
        {t.type, t.skip, 1, owner, bits(t.blast), bits(t.scale)});
    // A new record is pending until an update links it, so the newest pending one is this throw.
    return pending().back();
  }
  // A projectile in flight with the given velocity.
  uint32_t flying(const Throw& t, Point velocity) {
    // The velocity from the type tables is replaced after the spawn, and forget() then drops the
    // launch cue of type 1 so that later call counts start from zero.
    const uint32_t r = spawn(t);
    K(r + b::kVelocity, velocity.x);
    K(r + b::kVelocity + 4, velocity.y);
    K(r + b::kVelocity + 8, velocity.height);
    forget();
    return r;
  }
  // Read as signed because a projectile marked as expired holds -1000 here.
  int32_t start(uint32_t r) const { return static_cast<int32_t>(mem.read_u32(r + b::kStart)); }

  // Read during SetUp, so a derived fixture has to change it in its constructor.
  bool fake_area = true;
  uint32_t owner = 0;
  Recorder *cue = nullptr, *area = nullptr, *shake = nullptr, *scale = nullptr, *cast = nullptr;
  std::vector<std::array<float, 6>> hits;  // scripted segment-cast hits: point, normal
  // The vertical test switch as each cast found it, oldest first.
  std::vector<uint16_t> switches;
};

TEST_F(Bouncing, SpawnSetsTheTypesVelocityAndTheLaunchCueOfType1) {
  for (uint32_t t = 0; t < 3; ++t) {
    forget();
    mem.write_u32(game::kFrameCounter, 600 + t);
    // Zone 0x102 and strength 0x1F7 do not fit in a byte; the record is expected to keep the low
    // bytes, 2 and 0xF7.
    const uint32_t r = spawn({.type = t, .zone = 0x102, .angle = 0x1800, .strength = 0x1F7, .blast = 2.5f, .scale = 1.5f});
    const float speed = 4.0f + 2 * t;
    // For type 2 this is 8 times the sine and cosine of the angle, with a lift of 14. The angle
    // also becomes the starting spin.
    EXPECT_EQ(point_at(r + b::kVelocity), (Point{speed * sine(0x1800), speed * cosine(0x1800), 10.0f + 2 * t}));
    EXPECT_EQ(point_at(r + b::kPosition), (Point{100, 200, 50}));
    EXPECT_EQ(mem.read_u8(r + b::kZone), 2u);
    EXPECT_EQ(mem.read_u8(r + b::kStrength), 0xF7u);
    EXPECT_EQ(mem.read_u8(r + b::kSeventh), 1u);
    EXPECT_EQ(mem.read_u16(r + b::kSpin), 0x1800u);
    EXPECT_EQ(mem.read_u32(r + b::kStart), 600 + t);
    EXPECT_EQ(mem.read_u32(r + b::kOwner), owner);
    EXPECT_EQ(mem.read_u32(r + b::kSkip), 0x80555000u);
    EXPECT_EQ(mem.read_f32(r + b::kBlast), 2.5f);
    EXPECT_EQ(mem.read_f32(r + b::kScale), 1.5f);
    // The launch cue belongs to type 1 alone, so the other two types must leave the recorder at
    // zero.
    EXPECT_EQ(cue->count(), t == 1 ? 1u : 0u);
    if (t == 1) EXPECT_EQ(cue->last().a[0], 0x41u);
  }
}

// One step of a projectile: where it starts, its velocity and scale, and what it becomes.
struct StepCase {
  const char* name;
  uint32_t type;
  uint32_t zone;
  Point at, velocity;
  float scale;
  // The velocity after the step includes gravity, and on a contact also the turn and the damping.
  Point after, velocity_after;
  // An expired step only sets the start frame to -1000; the record stays listed until the
  // following update ends it.
  bool expired, sound;
};

// Worked rows: "ground, loud" starts at 3 with vz -6, gravity makes it -7, height -4 is lifted to
// 3 and vz becomes 3.5, above the sound limit of 2. "Ground, quiet" turns -4 into exactly 2 and
// stays silent. The weak bounces turn -1.5 into 0.75, below the expiry speed of 1, which ends type
// 0 but not type 1. "Ceiling" reaches 40, above 40 - 3 = 37, and is put at 39.5 - 3 = 36.5.
const StepCase kSteps[] = {
    // x, then vz -= 1, then height with the new vz, then y, all times the scale.
    {"flight", 1, 0, {0, 0, 50}, {1, 2, 3}, 2, {2, 4, 54}, {1, 2, 2}, false, false},
    // Below s H: height s H, vz * -0.5, vx and vy * (0.75 + 0.25) * 0.5.
    {"ground, loud", 1, 0, {0, 0, 3}, {1, 2, -6}, 1, {1, 2, 3}, {0.5f, 1, 3.5f}, false, true},
    {"ground, scaled", 1, 0, {0, 0, 5}, {1, 2, -6}, 2, {2, 4, 6}, {0.5f, 1, 3.5f}, false, true},
    {"ground, quiet", 0, 0, {0, 0, 2}, {1, 2, -3}, 1, {1, 2, 2}, {0.5f, 1, 2}, false, false},
    {"weak bounce, type 0", 0, 0, {0, 0, 2}, {1, 2, -0.5f}, 1, {1, 2, 2}, {0.5f, 1, 0.75f}, true, false},
    {"weak bounce, type 1", 1, 0, {0, 0, 3}, {1, 2, -0.5f}, 1, {1, 2, 3}, {0.5f, 1, 0.75f}, false, false},
    // Zone 1: ceiling 40 - H; above it the height is c - 0.5 and a rising vz turns.
    {"ceiling", 1, 1, {0, 0, 30}, {0, 0, 11}, 1, {0, 0, 36.5f}, {0, 0, -10}, false, false},
    {"below the ceiling", 1, 1, {0, 0, 30}, {0, 0, 7}, 1, {0, 0, 36}, {0, 0, 6}, false, false},
    {"zone 0 has none", 1, 0, {0, 0, 30}, {0, 0, 11}, 1, {0, 0, 40}, {0, 0, 10}, false, false},
};

TEST_F(Bouncing, StepsBounceOffTheGroundAndTheCeiling) {
  for (const StepCase& c : kSteps) {
    SCOPED_TRACE(c.name);
    const uint32_t r = flying({.type = c.type, .at = c.at, .zone = c.zone, .scale = c.scale}, c.velocity);
    // Scripted random draws of 0.25 make the damping factor (0.75 + 0.25) * 0.5 = 0.5 in the
    // ground rows.
    script = {0.25f, 0.25f};
    const int32_t before = start(r);
    updates();
    EXPECT_EQ(point_at(r + b::kPosition), c.after);
    EXPECT_EQ(point_at(r + b::kVelocity), c.velocity_after);
    EXPECT_EQ(start(r), c.expired ? -1000 : before);
    EXPECT_EQ(sound->count(), c.sound ? 1u : 0u);
    if (c.sound) EXPECT_EQ(args(sound->last(), 1), (std::vector<uint32_t>{0x16, bits(c.after.x), bits(c.after.y), bits(1), c.zone}));
    const bool ground = c.after.height < c.at.height && c.velocity_after.height > 0;
    if (ground) {
      ASSERT_EQ(draws.size(), 2u);
      EXPECT_EQ(draws[0].range, 0.5f);
    }
    // The cast goes from the old to the new position with the vertical test on.
    const Seen s = cast->last();
    // The end point and the contact block are compared with themselves, so any address passes; the
    // type's radius and the skipped object are checked for real.
    EXPECT_EQ(args(s, 3), (std::vector<uint32_t>{r + b::kPosition, s.a[1], 0x6494EB, c.zone, 5 + c.type, 0x80555000, s.stack[2]}));
    EXPECT_EQ(switches.back(), 1u);
    if (c.expired) {
      forget();
      // With a start of -1000 the age is far over the 30 frames of type 0, so this update ends it.
      updates();
      EXPECT_TRUE(kind_list(36).empty()) << "ends at the next update";
    }
    run(0x800A1BE0, {r});
  }
}

TEST_F(Bouncing, AGridHitReflectsPushesOffAndForgetsTheOwner) {
  // V = (1, 2, -2) after gravity; N = (0, 0, 1): d = -2, R = (1, 2, 2).
  struct HitCase {
    // The velocity column holds values before gravity, so a vz of -1 meets the surface as -2.
    uint32_t type;
    Point velocity;
    Point normal;
    Point reflected;
    bool expired;
  };
  // The reflection is R = V - 2dN. The two rows around the limit differ by gravity's result: vz
  // -1.5 reflects to 1.5, which is not below 1.5 and survives, while -1 reflects to 1 and expires
  // type 0.
  const HitCase cases[] = {
      {1, {1, 2, -1}, {0, 0, 1}, {1, 2, 2}, false},
      // N = (1, 0, 0): d = vx = 4, R = (-4, 2, -2): vz keeps its sign.
      {0, {4, 2, -1}, {1, 0, 0}, {-4, 2, -2}, false},
      // A weak reflection upward ends types 0 and 2: R.z = 1 < 1.5 with R.z vz < 0.
      {0, {0, 0, -0.5f}, {0, 0, 1}, {0, 0, 1.5f}, false},
      {0, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}, true},
      {1, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}, false},
  };
  for (const HitCase& c : cases) {
    const uint32_t r = flying({.type = c.type}, c.velocity);
    // One scripted hit only, so the second update below flies freely.
    hits = {{10, 20, 30, c.normal.x, c.normal.y, c.normal.height}};
    const int32_t before = start(r);
    updates();
    const Point& R = c.reflected;
    // The new position is the contact point plus a quarter of R, which moves it off the surface.
    // The first row gives (10.25, 20.5, 30.5) and keeps half of R, (0.5, 1, 1), as velocity.
    EXPECT_EQ(point_at(r + b::kPosition), (Point{10 + R.x / 4, 20 + R.y / 4, 30 + R.height / 4}));
    EXPECT_EQ(point_at(r + b::kVelocity), (Point{R.x * 0.5f, R.y * 0.5f, R.height * 0.5f}));
    EXPECT_EQ(mem.read_u32(r + b::kSkip), 0u);
    EXPECT_EQ(start(r), c.expired ? -1000 : before) << c.type << " " << c.velocity.height;
    // The next cast skips nothing: the owner can be hit now.
    if (!c.expired) {
      updates();
      // The second stack argument of the cast is the object to skip.
      EXPECT_EQ(cast->last().stack[1], 0u);
    }
    run(0x800A1BE0, {r});
  }
}

TEST_F(Bouncing, TypeTwoTrailsThenTurnsIntoAShootingMineAsItFalls) {
  // Starting at height 20 with vz 2.5, the heights are 21.5, 22 and 21.5. Each trail effect sits
  // the trail depth of 2 below them, and the first negative vz makes the mine.
  const uint32_t r = flying({.type = 2, .at = {100, 200, 20}, .zone = 1}, {0, 0, 2.5f});
  ints = {0x10005};
  updates();  // vz 1.5
  updates();  // vz 0.5
  EXPECT_EQ(kind_list(36), (std::vector<uint32_t>{r}));
  updates();  // vz -0.5: the mine
  EXPECT_TRUE(kind_list(36).empty());
  ASSERT_EQ(effect_points.size(), 3u);
  EXPECT_EQ(effect_points[0], (Point{100, 200, 21.5f - 2}));
  EXPECT_EQ(effect_points[1], (Point{100, 200, 22 - 2}));
  EXPECT_EQ(effect_points[2], (Point{100, 200, 21.5f - 2}));
  // The first argument is a pointer and is compared with itself; the points it led to are checked
  // through effect_points above.
  for (const Seen& e : effect->calls()) EXPECT_EQ(args(e, 2), (std::vector<uint32_t>{e.a[0], 0, 1, bits(1), b::kTrailEffect, 0}));
  updates();  // links the mine
  const std::vector<uint32_t> mines = kind_list(34);
  ASSERT_EQ(mines.size(), 1u);
  const uint32_t mine = mines[0];
  // The mine starts in its shooting state, with the player and zone handed over from the
  // projectile.
  EXPECT_EQ(mem.read_u32(mine + m::kState), static_cast<uint32_t>(m::kShooting));
  EXPECT_EQ(mem.read_u8(mine + m::kShots), 16u) << "one shot in the update that linked it";
  EXPECT_EQ(mem.read_u32(mine + m::kPlayer), 3u);
  EXPECT_EQ(mem.read_u8(mine + m::kZone), 1u);
  EXPECT_EQ(shot->count(), 1u);
}

// The end of a projectile by type, definition and blast value.
struct EndCase {
  const char* name;
  uint32_t type;
  uint32_t definition;  // the type's end definition
  float blast;
  // Expected recorder names in call order. An empty list means the ending calls none of the
  // recorded routines.
  std::vector<std::string> calls;
  // Last argument of the effect spawn: 1 when an area message was sent and accepted.
  uint32_t extra;
};

TEST_F(Bouncing, EndsByTypeDefinitionAndBlastValue) {
  // The definition chooses between area message, sound with shake, or nothing. Type 0 adds a
  // broadcast to each of these, and a nonzero blast value replaces all of it with a kind 42
  // object.
  const EndCase cases[] = {
      {"area blast, type 1", 1, b::kAreaBlast, 0, {"playSoundCue", "sendAreaMessage", "func_800A5BD8"}, 1},
      {"area blast, type 0", 0, b::kAreaBlast, 0,
       {"playSoundCue", "sendAreaMessage", "func_800A5BD8", "broadcastAreaMessage"}, 1},
      {"other, type 0", 0, kOtherBlast, 0, {"playSoundAt", "shakeCamerasNear", "func_800A5BD8", "broadcastAreaMessage"}, 0},
      {"none, type 0", 0, 0, 0, {"broadcastAreaMessage"}, 0},
      {"none, type 1", 1, 0, 0, {}, 0},
      {"blast value", 0, kOtherBlast, 2.5f, {}, 0},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    mem.write_u32(b::kEndEffects + 4 * c.type, c.definition);
    mem.write_u32(game::kFrameCounter, 1000);
    // At height 3 with vz -9 a normal step would hit the ground and draw random numbers. The empty
    // draws below therefore show that the ending comes before the movement.
    const uint32_t r = flying({.type = c.type, .at = {100, 200, 3}, .zone = 1, .strength = 9, .blast = c.blast, .scale = 1.5f},
                              {0, 0, -9});
    // A spin unlike the throw angle shows that the blast takes its angle from the spin, and takes
    // it before the turn of this update.
    mem.write_u16(r + b::kSpin, 0x4321);
    mem.write_u32(game::kFrameCounter, 1000 + (c.type == 0 ? 31 : 61));
    updates();
    EXPECT_EQ(names(), c.calls);
    EXPECT_TRUE(draws.empty()) << "no ground contact in the ending frame";
    EXPECT_TRUE(kind_list(36).empty());
    const uint32_t p = r + b::kPosition;
    if (c.blast != 0) {
      ASSERT_EQ(kind_list(42).size(), 1u);
      const uint32_t k42 = kind_list(42)[0];
      EXPECT_EQ(mem.read_u32(k42 + game::process_record::kKind), 42u);
      EXPECT_EQ(point_at(k42 + bl::kPosition), (Point{100, 200, 3}));
      EXPECT_EQ(mem.read_u16(k42 + bl::kAngle), 0x4321u);
      EXPECT_EQ(mem.read_u32(k42 + bl::kOwner), owner);
      EXPECT_EQ(mem.read_f32(k42 + bl::kFullSize), 10.0f);
      // The blast counts its age from the frame of the ending, 1031, not from the throw at 1000.
      EXPECT_EQ(mem.read_u32(k42 + bl::kStart), 1000u + 31);
      EXPECT_EQ(mem.read_u8(k42 + bl::kZone), 1u);
      run(0x800A1BE0, {k42});
      continue;
    }
    // The position drops by the type's clearance without the scale of 1.5: type 0 ends at 1 and
    // type 1 at 0.
    EXPECT_EQ(mem.read_f32(p + 8), 3 - kH[c.type]);
    if (c.definition == b::kAreaBlast) {
      // Position, zone, player 3, strength 9, wave level 2 and flag word 0.
      EXPECT_EQ(args(area->last(), 2), (std::vector<uint32_t>{p, 1, 3, 9, 2, 0}));
      EXPECT_EQ(cue->last().a[0], 0x15u);
    }
    if (c.definition == kOtherBlast) {
      EXPECT_EQ(args(sound->last(), 1), (std::vector<uint32_t>{10, bits(100), bits(200), bits(1), 1}));
      EXPECT_EQ(args(shake->last(), 1), (std::vector<uint32_t>{p, 1, bits(20), bits(300), bits(900)}));
    }
    if (c.definition != 0) {
      EXPECT_EQ(args(effect->last(), 2), (std::vector<uint32_t>{p, 0, 1, bits(1.5f), c.definition, c.extra}));
    }
    // The reach of 60 is the box size per scale, 40, times 1.5.
    if (c.type == 0) EXPECT_EQ(args(broadcast->last(), 2), (std::vector<uint32_t>{1, p, 60, 9, 3, 0xE49D0A}));
  }
}

class BouncingRealArea : public Bouncing {
 protected:
  // The constructor runs before SetUp, so the fake is never installed and the real area message
  // decides.
  BouncingRealArea() { fake_area = false; }
};

TEST_F(BouncingRealArea, ARefusedAreaMessageLeavesTheEffectWithoutItsWave) {
  mem.write_u32(b::kEndEffects + 4, b::kAreaBlast);
  // A wave of level 2 or more in progress refuses the end's wave of level 2; below it starts.
  for (uint8_t level : {uint8_t{3}, uint8_t{2}, uint8_t{1}}) {
    mem.write_u8(game::objects::area::kLevel, level);
    mem.write_u32(game::kFrameCounter, 0);
    const uint32_t r = flying({.type = 1, .zone = 1}, {0, 0, 0});
    mem.write_u32(game::kFrameCounter, 61);
    updates();
    EXPECT_EQ(args(effect->last(), 2), (std::vector<uint32_t>{r + b::kPosition, 0, 1, bits(1), b::kAreaBlast, level < 2 ? 1u : 0u}))
        << int(level);
    // A refused message leaves the running level alone; an accepted one stores its own level, 2.
    EXPECT_EQ(mem.read_u8(game::objects::area::kLevel), level < 2 ? 2u : level);
  }
}

TEST_F(Bouncing, WithoutOwnerThePlayerIs127) {
  mem.write_u32(game::kFrameCounter, 0);
  const uint32_t r = flying({.type = 0, .zone = 1}, {0, 0, 0});
  mem.write_u32(r + b::kOwner, 0);
  // Type 0 with the area definition sends both an area message and a broadcast, so one ending
  // shows 127 in both.
  mem.write_u32(b::kEndEffects, b::kAreaBlast);
  mem.write_u32(game::kFrameCounter, 31);
  updates();
  EXPECT_EQ(area->last().a[2], 127u);
  EXPECT_EQ(broadcast->last().stack[0], 127u);
}

TEST_F(Bouncing, SpinTurnsEachUpdateAndTheDrawScalesOnlyOffTheUnitScale) {
  // Each update adds 0x200 in 16 bits: 0xFE80 wraps to 0x0080, then goes to 0x0280.
  const uint32_t r = flying({.type = 1, .at = {100, 200, 50}, .zone = 1, .angle = 0xFE80}, {0, 0, 0});
  updates();
  EXPECT_EQ(mem.read_u16(r + b::kSpin), 0x0080u);
  updates();
  EXPECT_EQ(mem.read_u16(r + b::kSpin), 0x0280u);
  for (float s : {1.0f, 1.5f}) {
    K(r + b::kScale, s);
    forget();
    draw_pass();
    // The radius given to the view test is 6, type 1's entry in kRadii, at both scales.
    EXPECT_EQ(views->last().a[2], bits(6.0f));
    EXPECT_EQ(views->last().f12, 100.0f);
    EXPECT_EQ(scale->count(), s == 1.0f ? 0u : 1u);
    if (s != 1.0f) EXPECT_EQ(args(scale->last()), (std::vector<uint32_t>{scale->last().a[0], bits(s), bits(s), bits(s)}));
    ASSERT_EQ(queue->count(), 1u);
    EXPECT_EQ(args(queue->last(), 3), (std::vector<uint32_t>{kModels + 4, kLights, queue->last().a[2], 0, 0, 0, 5}));
  }
  // When the view test answers 0x100 the draw queues nothing.
  views->returns(0x100);
  forget();
  draw_pass();
  EXPECT_EQ(queue->count(), 0u);
}

TEST_F(Bouncing, TheBlastGrowsAndExplodesOnceAboveFullSize) {
  mem.write_u32(game::kFrameCounter, 100);
  // The 7 passed here is not the explosion limit: at age 4 the size is 9 and the blast still
  // grows, because the limit is the 10 set in SetUp.
  run(game::objects::kSpawnObjectKind42, {point(10, 20, 30), 0x101, 0x12345, bits(7.0f)}, {owner});
  const uint32_t r = pending().back();
  // size = age * 2 + 1: 9 at age 4 (not above 10), 11 at age 5.
  for (uint32_t age : {0u, 4u}) {
    mem.write_u32(game::kFrameCounter, 100 + age);
    updates();
    EXPECT_EQ(broadcast->count(), 0u) << age;
  }
  // The draw: size = age * 0.5 + 2 = 4, raised by (4 - 2) * 4, view radius 4 * 4.
  forget();
  draw_pass();
  EXPECT_EQ(views->last().a[2], bits(16.0f));
  const uint32_t at = lights->last().a[1];
  EXPECT_EQ(point_at(at), (Point{10, 20, 38}));
  EXPECT_EQ(args(scale->last()), (std::vector<uint32_t>{scale->last().a[0], bits(4), bits(4), bits(4)}));
  EXPECT_EQ(args(queue->last(), 3), (std::vector<uint32_t>{kModels + 160, kLights, queue->last().a[2], 0, 0, 0, 5}));
  // At age 5 the size 11 passes the limit. The broadcast reach is 11 * 3 = 33, and the amount 11 *
  // 1.5 = 16.5 is cut to 16.
  mem.write_u32(game::kFrameCounter, 105);
  forget();
  updates();
  EXPECT_EQ(args(effect->last(), 2), (std::vector<uint32_t>{r + bl::kPosition, 0, 1, bits(11), bl::kEffect, 0}));
  EXPECT_EQ(args(broadcast->last(), 2), (std::vector<uint32_t>{1, r + bl::kPosition, 33, 16, 3, 0xE49D0A}));
  EXPECT_TRUE(kind_list(42).empty());
}

}  // namespace bouncing_test
}  // namespace
}  // namespace minetest
