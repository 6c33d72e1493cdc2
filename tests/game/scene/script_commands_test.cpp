// The command handlers of the script camera, the directional lights, the units and the armed
// objects, run by the machine over assembled blocks: a level with the real collision grid, players
// 0 and 1 and synthetic unit types for the real createUnit, recorders at the matrix builders, the
// weapons, the effects and the armed objects' services.
#include <gtest/gtest.h>

#include "game/audio/contract.h"
#include "game/collision/contract.h"
#include "game/objects/contract.h"
#include "game/units/contract.h"
#include "game/units/units.h"
#include "game/weapons/contract.h"
#include "tests/game/collision/grid_world.h"
#include "tests/game/scene/script_world.h"

namespace scripttest {
namespace {
namespace script_commands_test {

using game::bits_float;
using game::float_bits;
using gametest::Seen;
namespace ur = game::units::unit_record;
namespace pr = game::units::player_record;
namespace env = game::scene::level_environment;

constexpr uint32_t kLoadRomResource = 0x80097D14, kBroadcastAreaMessage = 0x800A2C6C;
// Offset of a halfword in the unit record. The tests below show its layout: opcode 12 sets the low
// six bits, the operand 2 of opcode 41 appears from bit 6 up, and opcode 46 flips bit 13.
constexpr uint32_t kPendingFlags = 0x4A4;
// Differs from the 1.0 that SetUp puts in the player factors, so its arrival in player 1's first
// factor is visible. It is exact in binary, so plain equality on floats holds.
constexpr float kUnitFactor = 0.625f;

// The recorded call follows the MIPS convention: the first four arguments are in registers and the
// fifth onwards on the stack, so stack()[0] is argument five. Floats appear as their bit patterns;
// expected values need float_bits.
std::vector<uint32_t> args(const Seen& s, size_t n) { return std::vector<uint32_t>(s.a, s.a + n); }
std::vector<uint32_t> stack(const Seen& s, size_t n) { return std::vector<uint32_t>(s.stack, s.stack + n); }

// Fixture for the handler tests. Each test writes the constants it needs, assembles scripts, loads
// them, and then steps the machine with frame(). Script i of the block runs in slot i, and its
// object is read back from that slot.
class Commands : public ScriptTest {
 protected:
  // The base set-up comes first because everything after it writes into the memory it prepares.
  // The recorders are installed last, so the grid and level preparation runs against the real
  // services.
  void SetUp() override {
    ScriptTest::SetUp();
    gridtest::prepare_grid(*this);
    level = place_level({gametest::Zone{}, gametest::Zone{}});
    // The real initialiser runs on the level just placed; the two must stay in this order.
    run(game::collision::kInitCollisionGrid);
    // Neutral scales: sizes and extents pass through multiplied by 1, so the real createUnit adds
    // no factor of its own from here.
    K(game::units::unit_data::kSizeScale, 1.0f);
    K(game::units::unit_data::kWideSizeScale, 1.0f);
    K(game::units::unit_data::kExtentValue, 1.0f);
    K(0x8007448C, kUnitFactor);
    // Every unit type gets a record, so any command that creates a unit finds its type filled in.
    // Only top speed and mass are set on top of what place_unit_type writes.
    for (int t = 0; t < game::units::unit_type::kCount; ++t) {
      const uint32_t r = place_unit_type(t);
      K(r + game::units::unit_type::kMotion + game::collision::motion_params::kTopSpeed, 10.0f);
      mem.write_u16(r + game::units::unit_type::kMotion + game::collision::motion_params::kMass, 1);
    }
    // The team equals the player index. All six factors start at 1.0, so a factor changed by a
    // unit's set-up stands out.
    for (int i = 0; i < 2; ++i) {
      const uint32_t p = place_player(i, {.team = i});
      for (uint32_t k = 0; k < 6; ++k) K(p + pr::kFactors + 4 * k, 1.0f);
    }
    // gtest builds a new fixture for each test, so these recorders start with no calls. They stay
    // owned by the base class; the pointers are only for looking at the calls.
    look_at = &fake(game::audio::kLookAtMatrixF);
    perspective = &fake(game::audio::kPerspectiveMatrixF);
    slot_fire = &fake(game::units::kFireWeaponSlot);
    weapon_fire = &fake(game::units::kFireUnitWeapon);
    music = &fake(kLoadRomResource, "loadRomResource");
  }
  // Loading already runs every script up to its first wait, which is why the tests check results
  // before any frame(). After wait(n) the script goes on at the nth frame() that follows.
  void load_scripts(std::vector<Script> scripts, uint8_t view_format = 0) {
    Block b;
    b.view_format = view_format;
    b.scripts = std::move(scripts);
    load(b);
  }
  float f(uint32_t a) const { return mem.read_f32(a); }
  // Address of the object the script in slot i controls, or 0 when it has none.
  uint32_t object(int i) const { return mem.read_u32(slot(i) + s::kObject); }
  static uint32_t player(int i) { return pr::kTable + pr::kBytes * static_cast<uint32_t>(i); }

  uint32_t level = 0;
  Recorder *look_at = nullptr, *perspective = nullptr, *slot_fire = nullptr, *weapon_fire = nullptr;
  Recorder* music = nullptr;
};

// ---- the camera ---------------------------------------------------------------------------------

TEST_F(Commands, CameraMovesRebuildTheLookAtOnceAfterTheLoop) {
  // Filled with 5.0 so that the zeroing by opcode 8 shows: a float left alone would be 5 too large
  // in the matrix arguments below.
  for (uint32_t k = 0; k < 9; ++k) K(s::kCameraBlock + 0x24 + 4 * k, 5.0f);
  K(0x80074568, 0.25f);
  // Both flags start at 1, because a cleared flag could not be told from one that was zero
  // already.
  mem.write_u8(s::kMusicStarted, 1);
  mem.write_u8(s::kDrawDistanceHold, 1);
  // Move operands are fixed point: x counts halves, y quarters and height eighths. So 10, 40 and
  // -8 give the eye (5, 10, -1), and 2 and 16 give the target x 1 and height 2. The up vector
  // counts in 1/64, so 64 is 1.0.
  load_scripts({Script()
                    .command(0)
                    .move(3, {1, 10}, {2, 40}, {1, -8})
                    .move(4, {1, 2}, {}, {1, 16})
                    .up({}, {}, 64)
                    .wait(2)
                    .move(3, {1, 2}, {}, {})
                    .tick()
                    .end()});
  // Command 0 creates nothing; its object is the fixed camera block.
  EXPECT_EQ(object(0), s::kCameraBlock);
  EXPECT_EQ(mem.read_u32(s::kCameraSwitch), float_bits(0.25f));
  EXPECT_EQ(mem.read_u8(s::kMusicStarted), 0);
  EXPECT_EQ(mem.read_u8(s::kDrawDistanceHold), 0);
  // The nine floats were zeroed by the opcode 8, then moved: eye (5, 10, -1), target (1, 0, 2), up
  // (0, 0, 1), passed as x, height, y.
  ASSERT_EQ(look_at->count(), 1u);
  const Seen l = look_at->last();
  EXPECT_EQ(args(l, 4), (std::vector<uint32_t>{s::kCameraBlock + 0x48, float_bits(5.0f), float_bits(-1.0f),
                                               float_bits(10.0f)}));
  EXPECT_EQ(stack(l, 6), (std::vector<uint32_t>{float_bits(1.0f), float_bits(2.0f), float_bits(0.0f), 0,
                                                float_bits(1.0f), 0}));
  // No field of view or draw distance opcode ran, so the projection is left alone.
  EXPECT_EQ(perspective->count(), 0u);
  frame();  // the wait runs on: nothing moved, nothing rebuilt
  EXPECT_EQ(look_at->count(), 1u);
  frame();
  EXPECT_EQ(look_at->count(), 2u);
  // The float at +0x30 is the eye's x. The second move adds to it: 5 + 2 / 2 = 6. A move that set
  // the value outright would leave 1.
  EXPECT_EQ(f(s::kCameraBlock + 0x30), 6.0f);
}

TEST_F(Commands, FieldOfViewAndDrawDistanceRebuildTheProjection) {
  // Inputs of the projection. The view scale is the field of view times 0.5 plus 1, halved for
  // view format 2; 4.0 is the near plane and 1.5 the last argument of the matrix call.
  K(0x8007456C, 0.5f);
  K(0x80074570, 1.0f);
  D(0x80074578, 0.5);
  K(0x80074580, 4.0f);
  K(0x80074584, 1.5f);
  for (uint8_t format : {0, 2}) {
    // The recorder keeps its calls across both passes of the loop, so the count is compared with
    // the value before this load.
    const size_t before = perspective->count();
    load_scripts({Script()
                      .command(0)
                      .half(44, 16)
                      .half(6, 160)
                      .wait(1)
                      .half(44, 17)
                      .half(43, 80)
                      .wait(1)
                      .raw(45)
                      .half(6, 160)
                      .wait(1)
                      .end()},
                 format);
    const float near = 4.0f;
    // Reads the far plane from the newest call each time it is used, so it can be called again
    // after every frame.
    auto far_of = [&] { return bits_float(perspective->last().stack[1]); };
    // Opcodes 44 and 6 both ran before the wait, yet the projection is built once for the two of
    // them.
    ASSERT_EQ(perspective->count(), before + 1);
    Seen p = perspective->last();
    EXPECT_EQ(args(p, 4), (std::vector<uint32_t>{s::kProjection, s::kPerspNorm, float_bits(40.0f),
                                                 mem.read_u32(s::kAspect)}));
    // The draw distance 16 is passed as a far plane of 32767 although 16 is what gets stored. The
    // next step shows 17 passed as it is.
    EXPECT_EQ(stack(p, 3), (std::vector<uint32_t>{float_bits(near), float_bits(32767.0f), float_bits(1.5f)}));
    EXPECT_EQ(mem.read_u32(s::kDrawDistance), 16u);
    EXPECT_EQ(mem.read_u8(s::kDrawDistanceHold), 1);
    // Opcode 6 counts quarter degrees, so 160 is 40. Then 40 * 0.5 + 1 = 21, and half of that,
    // 10.5, for format 2.
    EXPECT_EQ(f(s::kViewScale), format == 2 ? 10.5f : 21.0f);
    frame();
    EXPECT_EQ(far_of(), 17.0f);
    EXPECT_EQ(f(s::kFieldOfView), 20.0f);
    // With the field of view at 20 the same sum gives 20 * 0.5 + 1 = 11, or 5.5 for format 2.
    EXPECT_EQ(f(s::kViewScale), format == 2 ? 5.5f : 11.0f);
    frame();
    // Opcode 45 lets go of the held distance: it returns to 5000 and the hold flag is cleared.
    EXPECT_EQ(far_of(), 5000.0f);
    EXPECT_EQ(mem.read_u32(s::kDrawDistance), 5000u);
    EXPECT_EQ(mem.read_u8(s::kDrawDistanceHold), 0);
  }
}

TEST_F(Commands, CameraSetsTheLevelColours) {
  // Twelve different values, so two opcodes writing to each other's place would be noticed. The
  // places do not follow the opcode order: 48 goes to offset 638 and 49 to 635.
  load_scripts({Script()
                    .command(0)
                    .triple(13, 1, 2, 3)
                    .triple(14, 4, 5, 6)
                    .triple(48, 7, 8, 9)
                    .triple(49, 10, 11, 12)
                    .wait(1)
                    .end()});
  auto bytes_at = [&](uint32_t a) {
    return std::vector<uint8_t>{mem.read_u8(a), mem.read_u8(a + 1), mem.read_u8(a + 2)};
  };
  EXPECT_EQ(bytes_at(level + 28), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(bytes_at(level + 632), (std::vector<uint8_t>{4, 5, 6}));
  EXPECT_EQ(bytes_at(level + 638), (std::vector<uint8_t>{7, 8, 9}));
  EXPECT_EQ(bytes_at(level + 635), (std::vector<uint8_t>{10, 11, 12}));
}

// ---- the lights and the music -----------------------------------------------------------------------

TEST_F(Commands, LightsTakeTheirColourAndTheDirectionBytesThatArePresent) {
  // Covers the twelve bytes of both lights, six each: three of colour, then three of direction.
  // The 0xEE marks the bytes that no opcode may touch.
  for (uint32_t k = 620; k < 632; ++k) mem.write_u8(level + k, 0xEE);
  load_scripts({Script().command(1).triple(15, 1, 2, 3).colours(10, {}, 30).wait(1).end(),
                Script().command(2).triple(15, 4, 5, 6).colours({}, 20, {}).wait(1).end()});
  std::vector<uint8_t> lights;
  for (uint32_t k = 620; k < 632; ++k) lights.push_back(mem.read_u8(level + k));
  // Light 1: x-present (first byte) to 623, z-present (second byte) to 624; light 2: y-present
  // (third byte) to 631.
  EXPECT_EQ(lights, (std::vector<uint8_t>{1, 2, 3, 10, 30, 0xEE, 4, 5, 6, 0xEE, 0xEE, 20}));
}

TEST_F(Commands, FirstMusicStartAfterALoadPassesOneAndLaterOnesTwenty) {
  // Music 5 starts during the load and 6 on the following frame, so the two calls come from one
  // script with no new load between them.
  load_scripts({Script().command(1).byte(47, 5).wait(1).byte(47, 6).wait(1).end()});
  frame();
  ASSERT_EQ(music->count(), 2u);
  EXPECT_EQ(args(music->calls()[0], 2), (std::vector<uint32_t>{5, 1}));
  EXPECT_EQ(args(music->calls()[1], 2), (std::vector<uint32_t>{6, 20}));
  // The camera's opcode 8 makes the next start the first again.
  load_scripts({Script().command(0).command(1).byte(47, 7).wait(1).end()});
  EXPECT_EQ(args(music->last(), 2), (std::vector<uint32_t>{7, 1}));
}

// ---- area effects -------------------------------------------------------------------------------------

TEST_F(Commands, AreaEffectsSpawnTheirRecordAfterTheirMessage) {
  // The handler is called directly here, without a script, so each index can be tried with one
  // position and the calls compared.
  Recorder& effect = fake(game::weapons::kSpawnEffect);
  Recorder& send = fake(game::objects::kSendAreaMessage).returns(1);
  Recorder& broadcast = fake(kBroadcastAreaMessage, "broadcastAreaMessage");
  const uint32_t position = scratch(12);
  struct Case {
    uint32_t index, record, extra;
  };
  // Each index has its own effect record. The last argument is 1 for index 0 and 0 for the other
  // five listed.
  for (const Case& c : {Case{0, 0x80115444, 1}, Case{1, 0x801150A4, 0}, Case{2, 0x8011551C, 0},
                        Case{5, 0x80115834, 0}, Case{7, 0x80114EB0, 0}, Case{10, 0x80114EF8, 0}}) {
    run(sc::kScriptAreaEffect, {c.index, position});
    const Seen e = effect.last();
    EXPECT_EQ(args(e, 4), (std::vector<uint32_t>{position, 0, 0, float_bits(1.0f)})) << c.index;
    EXPECT_EQ(stack(e, 2), (std::vector<uint32_t>{c.record, c.extra})) << c.index;
  }
  // Over the six indices there is one area message and one broadcast. The counts would rise if a
  // further index began to send something.
  ASSERT_EQ(send.count(), 1u);
  EXPECT_EQ(args(send.last(), 4), (std::vector<uint32_t>{position, 0, 0, 100}));
  EXPECT_EQ(stack(send.last(), 2), (std::vector<uint32_t>{2, 0}));
  ASSERT_EQ(broadcast.count(), 1u);
  EXPECT_EQ(args(broadcast.last(), 4), (std::vector<uint32_t>{0, position, 172, 50}));
  EXPECT_EQ(stack(broadcast.last(), 2), (std::vector<uint32_t>{0, 14982410}));
  // Indices outside the handled ones must spawn nothing. The low byte of 0x106 is 6, itself one of
  // the indices without an effect.
  const size_t spawned = effect.count();
  for (uint32_t index : {6u, 11u, 0x106u}) run(sc::kScriptAreaEffect, {index, position});
  EXPECT_EQ(effect.count(), spawned);
}

// ---- units ---------------------------------------------------------------------------------------------

TEST_F(Commands, SetUpCreatesAnArmedScriptUnitOfPlayerOne) {
  // Not zero, so that the two zero last-shot entries below cannot be mistaken for a stamp of the
  // current frame.
  mem.write_u32(s::kFrameCounter, 77);
  // The move after the opcode 8 places the unit: 200 / 2 = 100, -400 / 4 = -100 and 16 / 8 = 2.
  // Had the first move counted too, its 25 would make x 125.
  load_scripts({Script()
                    .move(3, {1, 50}, {}, {})  // before the opcode 8: no unit to move
                    .command(13)
                    .move(3, {2, 200}, {2, -400}, {1, 16}, 0x2000)
                    .byte(10, 1)
                    .byte(12, 5)
                    .byte(41, 2)
                    .half(38, 333)
                    .wait(2)
                    .end()});
  const uint32_t unit = object(0);
  ASSERT_NE(unit, 0u);
  EXPECT_EQ(mem.read_u32(unit + ur::kFlags) & ur::kAlive, ur::kAlive);
  // Command 13 gives unit type 3.
  EXPECT_EQ(mem.read_u32(unit + ur::kType), 3u);
  EXPECT_EQ(mem.read_u32(unit + ur::kGroup), 4u);
  EXPECT_EQ(mem.read_u8(unit + ur::kOwnerIndex), 1);
  EXPECT_EQ(mem.read_u32(unit + ur::kOwner), player(1));
  EXPECT_EQ(f(unit + ur::kPosition), 100.0f);
  EXPECT_EQ(f(unit + ur::kPosition + 4), -100.0f);
  EXPECT_EQ(f(unit + ur::kPosition + 8), 2.0f);
  EXPECT_EQ(mem.read_u16(unit + ur::kHeading), 0x2000);
  // The 2 of opcode 41 is expected as the weapon of slot 1. Ammunition is a table of halfwords
  // indexed by weapon, hence the offset 2 * 2.
  EXPECT_EQ(mem.read_u32(unit + ur::kSlotWeapons + 4), 2u);
  EXPECT_EQ(mem.read_u16(unit + ur::kAmmo + 2 * 2), 10000);
  EXPECT_EQ(mem.read_u32(unit + ur::kLastShots), 0u);
  EXPECT_EQ(mem.read_u32(unit + ur::kLastShots + 4), 0u);
  EXPECT_EQ(mem.read_u16(unit + kPendingFlags), 5 | (2 << 6));
  EXPECT_EQ(mem.read_u32(unit + ur::kHitPoints), 333u);
  EXPECT_EQ(f(player(1) + pr::kFactors), kUnitFactor);
  // Set by opcode 10 with operand 1; the flag stays in the slot, and the shots below depend on it.
  EXPECT_EQ(mem.read_u16(slot(0) + s::kFlags), s::kAutoFire1);
  // Automatic fire of slot 1 from the creating call on, also while the wait runs.
  ASSERT_EQ(slot_fire->count(), 1u);
  EXPECT_EQ(args(slot_fire->last(), 4), (std::vector<uint32_t>{unit, 1, 0xFFFFFFFF, 0}));
  frame();
  EXPECT_EQ(slot_fire->count(), 2u);
}

TEST_F(Commands, ScriptUnitFiresMovesAndEnds) {
  Recorder& destroy = fake(game::units::kDestroyUnit);
  // The wait directly after the command separates the creation, done in the load, from the shots
  // and moves, done on the first frame.
  load_scripts({Script()
                    .command(14)
                    .wait(1)
                    .byte(9, 0).byte(9, 1).byte(9, 2).byte(9, 3).byte(9, 4).byte(9, 5).byte(9, 6)
                    .move(3, {1, 4}, {1, 8}, {}, {}, 0x1234)
                    .byte(12, 3)
                    .raw(46)
                    .wait(1)
                    .end()});
  const uint32_t unit = object(0);
  ASSERT_NE(unit, 0u);
  EXPECT_EQ(weapon_fire->count(), 0u);
  // Kept to compare later: the move gives only the second angle, so the heading must stay as it
  // was created.
  const uint16_t heading = mem.read_u16(unit + ur::kHeading);
  // All bits set, so each bit a handler clears can be seen.
  mem.write_u16(unit + kPendingFlags, 0xFFFF);
  frame();
  std::vector<uint32_t> weapons;
  for (const Seen& c : weapon_fire->calls()) {
    EXPECT_EQ(c.a[0], unit);
    EXPECT_EQ(c.a[2], 0u);
    weapons.push_back(c.a[1]);
  }
  // Seven opcodes 9 give six shots, so one of the operands 0 to 6 fires nothing. The operand is an
  // index to a weapon, not the weapon number itself.
  EXPECT_EQ(weapons, (std::vector<uint32_t>{1, 2, 3, 4, 9, 12}));
  EXPECT_EQ(f(unit + ur::kPosition), 2.0f);
  EXPECT_EQ(f(unit + ur::kPosition + 4), 2.0f);
  EXPECT_EQ(mem.read_u16(unit + ur::kHeading), heading);  // no angle given
  EXPECT_EQ(mem.read_u16(unit + ur::kTurret), 0x1234);
  // The low six bits become 3, giving 0xFFC3, and opcode 46 flips bit 13, giving 0xDFC3.
  EXPECT_EQ(mem.read_u16(unit + kPendingFlags), (0xFFC0 | 3) ^ 0x2000);
  // The next call takes the frame's start position as the previous one, then the end destroys it.
  K(unit + ur::kPosition, 7.0f);
  frame();
  EXPECT_EQ(f(unit + ur::kPrevious), 7.0f);
  ASSERT_EQ(destroy.count(), 1u);
  // The destroy service is a recorder, so the unit's record is still intact and readable at this
  // point.
  EXPECT_EQ(args(destroy.last(), 3), (std::vector<uint32_t>{unit, 0, 255}));
  EXPECT_EQ(next(0), 0u);
}

TEST_F(Commands, WreckLeavesAMapItemAndTheNextCallFreesTheSlot) {
  // Real memory for the returned item, because the handler writes the value of opcode 12 into it
  // at offset 48.
  const uint32_t item = scratch(64);
  Recorder& map_item = fake(game::weapons::kSpawnMapItem).returns(item);
  load_scripts({Script().command(12).move(3, {1, 20}, {1, 40}, {}, 0x100).byte(12, 9).raw(39).wait(1).wait(1).end()});
  ASSERT_EQ(map_item.count(), 1u);
  const Seen m = map_item.last();
  const uint32_t unit = object(0);
  EXPECT_EQ(args(m, 4), (std::vector<uint32_t>{2, unit + ur::kPosition, 0, 0x100}));
  EXPECT_EQ(stack(m, 3), (std::vector<uint32_t>{player(1), mem.read_u16(unit + ur::kGridEntry), 0}));
  EXPECT_EQ(mem.read_u8(item + 48), 9);
  EXPECT_EQ(mem.read_u32(unit + ur::kFlags) & ur::kAlive, 0u);
  // The unit is dead but the slot is still in use; it is given up on the next call.
  EXPECT_NE(next(0), 0u);
  // The script has a second wait left and does not reach its end on this call, so the slot is
  // freed because of the dead unit.
  frame();
  EXPECT_EQ(next(0), 0u);
  EXPECT_EQ(object(0), 0u);
}

TEST_F(Commands, RefusedUnitLeavesTheSlotWithoutObject) {
  fake(game::units::kCreateUnit).returns(0);
  // Guard words in low memory. A handler that wrote through a missing unit could hit such
  // addresses, and the pattern would show even a written zero.
  mem.write_u32(0x80000224, 0xA5A5A5A5);
  mem.write_u32(0x80000228, 0xA5A5A5A5);
  // Opcodes 10, 39 and 9 each need a unit; without one they must do nothing, on the load as well
  // as on the later frame.
  load_scripts({Script().command(10).byte(10, 0).raw(39).wait(1).byte(9, 0).wait(1).end()});
  EXPECT_EQ(object(0), 0u);
  EXPECT_EQ(mem.read_u32(0x80000224), 0xA5A5A5A5u);
  EXPECT_EQ(mem.read_u32(0x80000228), 0xA5A5A5A5u);
  frame();
  EXPECT_EQ(weapon_fire->count(), 0u);
  EXPECT_EQ(slot_fire->count(), 0u);
}

// ---- armed objects -----------------------------------------------------------------------------------

TEST_F(Commands, ArmedObjectRisesFiresAndSinks) {
  const uint32_t gun = scratch(0x60);
  Recorder& spawn = fake(game::weapons::kSpawnArmedObject16).returns(gun);
  Recorder& reg = fake(game::collision::kGridRegister).returns(7);
  Recorder& release = fake(game::collision::kGridRelease);
  Recorder& fire = fake(game::weapons::kFireProjectile37);
  // Type records are 96 bytes apart, and command 31 uses index 1. The fields set here are the
  // height 30, the half width 12 and the rate 100 by which the gun rises.
  const uint32_t type = 0x80123BD8 + 96 * 1;
  K(type, 30.0f);
  mem.write_u32(type + 4, 12);
  mem.write_u32(type + 16, 100);
  mem.write_u8(gun + 0x1F, 1);  // lowered
  mem.write_u8(gun + 0x20, 1);
  K(gun + 0x0C, 50.5f);
  K(gun + 0x10, -20.0f);
  K(gun + 0x14, 6.0f);
  mem.write_u16(gun + 0x1A, 0x4000);
  mem.write_u8(gun + 0x1C, 1);
  mem.write_u32(s::kFrameCounter, 321);
  // The first opcode 9 meets a lowered gun. Opcode 17 starts the rise, and the wait of 3 covers
  // the three calls it takes, so the second opcode 9 finds the gun raised. Opcode 18 then lowers
  // it.
  load_scripts({Script()
                    .command(31)
                    .move(3, {1, 8}, {1, 4}, {}, 0x0800)
                    .wait(1)
                    .raw(9)  // lowered: no shot
                    .raw(17)
                    .wait(3)
                    .move(3, {}, {}, {}, 0x0100)
                    .raw(9)
                    .raw(18)
                    .wait(10)
                    .end()});
  ASSERT_EQ(spawn.count(), 1u);
  EXPECT_EQ(args(spawn.last(), 4), (std::vector<uint32_t>{1, spawn.last().a[1], 0x0800, 0}));
  EXPECT_EQ(stack(spawn.last(), 3), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(object(0), gun);
  frame();
  EXPECT_EQ(fire.count(), 0u);
  ASSERT_EQ(reg.count(), 1u);
  // The position is cut to whole numbers, 50.5 to 50. The box reaches 12 to each side and from the
  // gun's height 6 up to 6 + 30 = 36.
  EXPECT_EQ(args(reg.last(), 4), (std::vector<uint32_t>{gun, 50, static_cast<uint32_t>(-20), 0}));
  EXPECT_EQ(stack(reg.last(), 9), (std::vector<uint32_t>{static_cast<uint32_t>(-12), 12, static_cast<uint32_t>(-12), 12,
                                                         6, 36, 0x4000, 0x1000, 1}));
  // The grid's handle is kept in the object, since it is needed to release the entry once the gun
  // is down.
  EXPECT_EQ(mem.read_u16(gun + 0x28), 7);
  // Up by frameTimeScale x rate each call, 255 and raised on the third.
  std::vector<uint8_t> heights = {mem.read_u8(gun + 0x21)};
  K(s::kFrameTimeScale, 1.0f);
  for (int i = 0; i < 2; ++i) {
    frame();
    heights.push_back(mem.read_u8(gun + 0x21));
  }
  // The third step would reach 300 and is held at 255, the most the byte can store.
  EXPECT_EQ(heights, (std::vector<uint8_t>{100, 200, 255}));
  EXPECT_EQ(mem.read_u8(gun + 0x1F), 2);
  frame();  // fires, aims and starts lowering
  ASSERT_EQ(fire.count(), 1u);
  EXPECT_EQ(args(fire.last(), 4), (std::vector<uint32_t>{gun, gun + 0x0C, 0x0100, 1}));
  EXPECT_EQ(mem.read_u8(gun + 0x0B), 100);
  EXPECT_EQ(mem.read_u8(gun + 0x1D), 1);
  // The frame counter at the time of the shot.
  EXPECT_EQ(mem.read_u32(gun + 0x34), 321u);
  heights = {mem.read_u8(gun + 0x21)};
  for (int i = 0; i < 2; ++i) {
    frame();
    heights.push_back(mem.read_u8(gun + 0x21));
  }
  // Lowering starts in the call that fires: 255 - 100 = 155, then 55, and the last step stops at 0
  // instead of wrapping below it.
  EXPECT_EQ(heights, (std::vector<uint8_t>{155, 55, 0}));
  EXPECT_EQ(mem.read_u8(gun + 0x1F), 1);
  // The grid entry is released once, with the handle 7 from the registration, and 0xFFFF then
  // marks that the object holds none.
  ASSERT_EQ(release.count(), 1u);
  EXPECT_EQ(release.last().a[0], 7u);
  EXPECT_EQ(mem.read_u16(gun + 0x28), 0xFFFF);
}

TEST_F(Commands, ArmedObjectFiresAutomaticallyWhileRaisedAndIsDamagedAtTheEnd) {
  const uint32_t gun = scratch(0x60);
  fake(game::weapons::kSpawnArmedObject16).returns(gun);
  Recorder& fire = fake(game::weapons::kFireProjectile37);
  Recorder& damage = fake(game::weapons::kDamageObject);
  mem.write_u8(gun + 0x1F, 1);
  // Opcode 10 switches automatic fire on and 11 switches it off. The middle wait leaves one frame
  // in which no opcode runs, so the shot on it comes from the flag alone.
  load_scripts({Script().command(30).wait(1).raw(10).wait(1).wait(1).raw(11).wait(1).end()});
  frame();
  EXPECT_EQ(fire.count(), 0u);  // lowered
  // State 2 is raised. It is written by hand, as this script has no opcode to raise the gun.
  mem.write_u8(gun + 0x1F, 2);
  frame();
  EXPECT_EQ(fire.count(), 1u);
  frame();  // bit 15 cleared
  EXPECT_EQ(fire.count(), 1u);
  frame();
  ASSERT_EQ(damage.count(), 1u);
  // The end of the script does not free the object itself; it deals it 10000 damage through the
  // damage service.
  EXPECT_EQ(args(damage.last(), 3), (std::vector<uint32_t>{gun, 10000, 0}));
  EXPECT_EQ(next(0), 0u);
}

}  // namespace script_commands_test
}  // namespace
}  // namespace scripttest
