// The handlers of the world objects and script markers, run by the machine over assembled blocks,
// with fixture processes of kinds 1, 28 and 31 on the real process manager's lists, recorders at
// the kind-1 mover and the kind-59 spawner, and the marker, search and position services.
#include <gtest/gtest.h>

#include <functional>

#include "game/objects/contract.h"
#include "game/weapons/contract.h"
#include "tests/game/scene/script_world.h"

namespace scripttest {
namespace {
namespace script_objects_test {

using game::float_bits;
using gametest::Seen;

constexpr uint32_t kNextProcessOfKind = 0x800A1A28;
constexpr float kLimit = 10000.0f;  // squared: within 100 units
// The search services and the handlers read separate constants, one for each of the three kinds.
// Both sets are filled, so a search has the same limit whichever way it is reached.
constexpr uint32_t kServiceLimits[3] = {0x800741FC, 0x80074200, 0x80074204};
constexpr uint32_t kHandlerLimits[3] = {0x800749A8, 0x80074A70, 0x80074B38};

// Byte offsets into a process of the kind. The position is three floats: x, y and height.
struct KindFields {
  int kind;
  uint32_t position, heading;
};
// Kind 1 has 0 as its heading offset because no test here reads a heading for it.
constexpr KindFields kKind1{1, 0x0C, 0}, kKind28{28, 0x0C, 0x18}, kKind31{31, 0x10, 0x1C};

// Fixture for the world object tests. It puts processes on the manager's lists, where the search
// services and the script handlers look for them, and reads back what the scripts did to them.
class Objects : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    for (uint32_t a : kServiceLimits) K(a, kLimit);
    for (uint32_t a : kHandlerLimits) K(a, kLimit);
  }
  // A process of the kind at (x, y), live or pending.
  uint32_t process(const KindFields& k, float x, float y, bool live = true) {
    const uint32_t p = place_process(k.kind, live);
    K(p + k.position, x);
    K(p + k.position + 4, y);
    K(p + k.position + 8, 0.0f);
    return p;
  }
  // The coordinates go in the float registers f12 and f14, as the MIPS convention has it for two
  // leading floats. The result is the process, or 0 when none is near enough.
  uint32_t nearest(uint32_t service, float x, float y) {
    return call(service, {.f12 = x, .f14 = y}).v0();
  }
  void load_scripts(std::vector<Script> scripts) {
    Block b;
    b.scripts = std::move(scripts);
    load(b);
  }
  float f(uint32_t a) const { return mem.read_f32(a); }
  uint32_t object(int i) const { return mem.read_u32(slot(i) + s::kObject); }
  // Markers are 16 bytes: three floats of position, the heading at +12 and at +14 a halfword whose
  // bit 15 means taken.
  static uint32_t marker(uint32_t i) { return s::kMarkers + 16 * i; }
};

// ---- the services ---------------------------------------------------------------------------------

TEST_F(Objects, NearestSearchPrefersTheFirstLiveOneAndAStrictlyNearerPendingOne) {
  const struct {
    KindFields k;
    game::Service service;
  } kinds[] = {{kKind1, game::scene::kNearestKind1Process},
               {kKind28, game::scene::kNearestKind28Process},
               {kKind31, game::scene::kNearestKind31Process}};
  for (const auto& c : kinds) {
    // The squared distance is 900 + 1600 = 2500 for both, well inside the limit of 10000. The one
    // at 500 lies outside it.
    const uint32_t a = process(c.k, 30, 40), b = process(c.k, -30, -40);  // both 50 from the origin
    process(c.k, 500, 0);
    // The first of the two on the live list.
    uint32_t first = run(kNextProcessOfKind, {0, static_cast<uint32_t>(c.k.kind)});
    while (first != 0 && first != a && first != b) first = run(kNextProcessOfKind, {first, static_cast<uint32_t>(c.k.kind)});
    ASSERT_NE(first, 0u);
    EXPECT_EQ(nearest(c.service.vram, 0, 0), first) << c.k.kind;
    // A pending one at the same distance loses, a nearer one wins.
    process(c.k, 0, 50, false);
    EXPECT_EQ(nearest(c.service.vram, 0, 0), first) << c.k.kind;
    // 49 squared is 2401, less than 2500. Processes of the kinds tried earlier stay where they
    // are, so later passes also show that other kinds are ignored.
    const uint32_t pending = process(c.k, 0, 49, false);
    EXPECT_EQ(nearest(c.service.vram, 0, 0), pending) << c.k.kind;
    // None within the limit.
    EXPECT_EQ(nearest(c.service.vram, 2000, 2000), 0u) << c.k.kind;
  }
}

TEST_F(Objects, MarkerAndPositionServices) {
  for (uint32_t i = 0; i < 4; ++i) mem.write_u16(marker(i) + 14, 0);
  // One marker is taken beforehand: the allocation must pass over it, and the fourth request finds
  // nothing and returns 0.
  mem.write_u16(marker(1) + 14, 0x8000);
  std::vector<uint32_t> got;
  for (int i = 0; i < 4; ++i) got.push_back(run(game::scene::kAllocScriptMarker));
  EXPECT_EQ(got, (std::vector<uint32_t>{marker(0), marker(2), marker(3), 0}));
  EXPECT_EQ(mem.read_u16(marker(2) + 14), 0x8000);

  mem.write_u8(s::kSavedCount, 0);
  std::vector<uint32_t> entries;
  // Only the low halfwords count and they are signed: the upper bits of the first argument are
  // dropped, and 0xFFF6 is -10.
  for (int i = 0; i < 17; ++i) entries.push_back(run(game::scene::kSaveScriptPosition, {0xFFFF0000u | (100u + i), 0xFFF6}));
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(entries[i], i);
  EXPECT_EQ(entries[16], 255u);  // the table is full: nothing written past it
  EXPECT_EQ(mem.read_u8(s::kTriple1), 0);
  const uint32_t x = scratch(4), y = scratch(4);
  // Entry 5 was saved with 100 + 5, and comes back as floats through the two pointers.
  run(game::scene::kRestoreScriptPosition, {5, x, y});
  EXPECT_EQ(f(x), 105.0f);
  EXPECT_EQ(f(y), -10.0f);
}

// ---- command 32 -------------------------------------------------------------------------------------

TEST_F(Objects, KindOneObjectIsTakenAndAdvanced) {
  Recorder& move = fake(game::objects::kMoveKind1Object);
  const uint32_t near = process(kKind1, 10, 20), far = process(kKind1, 80, 20);
  // Not zero, so that the reset on taking the object shows; the far object keeps its 7.
  K(near + 0x2C, 7.0f);
  K(far + 0x2C, 7.0f);
  load_scripts({Script().command(32).u8(20).s(3, 20).s(3, 40).u8(19).s(3, 48).wait(1).u8(19).s(3, 16).wait(1).end()});
  EXPECT_EQ(object(0), near);
  EXPECT_EQ(f(near + 0x2C), 0.0f);
  EXPECT_EQ(f(far + 0x2C), 7.0f);
  ASSERT_EQ(move.count(), 1u);
  const Seen m = move.last();
  // The operand of opcode 19 counts sixteenths: 48 / 16 = 3. The mover receives the new total, not
  // the step.
  EXPECT_EQ(std::vector<uint32_t>(m.a, m.a + 2), (std::vector<uint32_t>{near, float_bits(3.0f)}));
  K(near + 0x2C, 3.0f);  // as the mover leaves it
  frame();
  // 3 left by the mover plus 16 / 16 = 1 makes 4.
  EXPECT_EQ(move.last().a[1], float_bits(4.0f));
}

// ---- commands 33 and 34 -------------------------------------------------------------------------

TEST_F(Objects, TakeOverPlacesTheObjectAndItsEndPutsItBack) {
  for (const KindFields& k : {kKind28, kKind31}) {
    // Fractions on purpose: the saved position is whole numbers cut towards zero, so 12.75 and
    // -30.5 are kept as 12 and -30. The object lies about 29 from the script's start at (10, -2),
    // inside the search limit.
    const uint32_t p = process(k, 12.75f, -30.5f);
    K(p + k.position + 8, 9.0f);
    // All ones, to tell a write of the whole word from a change of its low bits.
    mem.write_u32(p + 0x40, 0xFFFFFFFF);
    const uint8_t command = k.kind == 28 ? 33 : 34;
    load_scripts({Script()
                      .command(command)
                      .move(3, {1, 20}, {1, -8}, {1, 16}, 0x1000, 0x2000)
                      .byte(12, 5)
                      .wait(1)
                      .byte(12, 9)
                      .move(3, {1, 2}, {}, {}, 0x3000)
                      .wait(1)
                      .end()});
    ASSERT_EQ(object(0), p) << k.kind;
    // Also 1 on the second pass, so the table is empty again by the time of the second load.
    EXPECT_EQ(mem.read_u8(s::kSavedCount), 1);
    EXPECT_EQ(mem.read_u8(slot(0) + s::kSavedIndex), 0);
    EXPECT_EQ(mem.read_u16(s::kSavedPositions), 12);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(s::kSavedPositions + 2)), -30);
    EXPECT_EQ(f(p + k.position), 10.0f);
    EXPECT_EQ(f(p + k.position + 4), -2.0f);
    EXPECT_EQ(f(p + k.position + 8), 2.0f);
    EXPECT_EQ(mem.read_u16(p + k.heading), 0x1000);
    if (k.kind == 28) {
      EXPECT_EQ(mem.read_u32(p + 0x40), 5u);  // the whole word in set-up
    } else {
      EXPECT_EQ(mem.read_u16(p + 0x1E), 0x2000);
    }
    frame();
    EXPECT_EQ(f(p + k.position), 11.0f);
    EXPECT_EQ(mem.read_u16(p + k.heading), 0x3000);
    if (k.kind == 28) {
      EXPECT_EQ(mem.read_u32(p + 0x40), 9u);  // only the low six bits
    } else {
      EXPECT_EQ(mem.read_u16(p + 0x1E), 0x2000);  // no second angle given
    }
    frame();
    // The end restores x and y from the saved whole numbers, not the original fractions. The
    // height is not saved and stays at the script's 2.
    EXPECT_EQ(f(p + k.position), 12.0f) << k.kind;
    EXPECT_EQ(f(p + k.position + 4), -30.0f) << k.kind;
    EXPECT_EQ(f(p + k.position + 8), 2.0f) << k.kind;
    EXPECT_EQ(next(0), 0u);
  }
}

TEST_F(Objects, StopPutsTakenObjectsBack) {
  const uint32_t p = process(kKind31, 40, 60);
  // The object at (40, 60) is about 71 from the start (1, 1), so it is taken. The first script
  // still waits when the camera script ends, so it is the camera's end that stops everything and
  // makes frame() return 1.
  load_scripts({Script().command(34).move(3, {1, 2}, {1, 4}, {}).wait(100).end(),
                Script().command(0).wait(1).end()});
  ASSERT_EQ(object(0), p);
  EXPECT_EQ(f(p + 0x10), 1.0f);
  EXPECT_EQ(frame(), 1u);
  EXPECT_EQ(f(p + 0x10), 40.0f);
  EXPECT_EQ(f(p + 0x14), 60.0f);
}

TEST_F(Objects, SeventeenthTakeOverTakesNoObject) {
  std::vector<Script> scripts;
  for (int i = 0; i < 17; ++i) {
    process(kKind28, static_cast<float>(i), 0);
    // The operand 2 * i is i in halves, the exact place of process i, so each script has its own
    // nearest object. The largest operand, 32, fits the signed byte.
    scripts.push_back(Script().command(33).move(3, {1, static_cast<int32_t>(2 * i)}, {}, {}).wait(100).end());
  }
  // Guard value, to be found unchanged after the attempt to save a seventeenth position.
  mem.write_u8(s::kTriple1, 0x5A);
  load_scripts(scripts);
  for (int i = 0; i < 16; ++i) EXPECT_NE(object(i), 0u) << i;
  EXPECT_EQ(mem.read_u8(s::kSavedCount), 16);
  EXPECT_EQ(object(16), 0u);
  // The script keeps its slot and runs on without an object.
  EXPECT_NE(next(16), 0u);
  EXPECT_EQ(mem.read_u8(s::kTriple1), 0x5A);
}

// ---- command 40 -------------------------------------------------------------------------------------

TEST_F(Objects, MarkerMovesAndFiresItsAreaEffect) {
  Recorder& effect = fake(game::weapons::kSpawnEffect);
  fake(game::objects::kSendAreaMessage);
  // 99 in every x, so that a move shows as 6 / 2 = 3 from zero and not as an addition to old
  // contents.
  for (uint32_t i = 0; i < 4; ++i) K(marker(i), 99.0f);
  load_scripts({Script().command(40).move(3, {1, 6}, {1, 8}, {}, 0x4000).byte(16, 2).wait(1).end()});
  const uint32_t m = object(0);
  EXPECT_EQ(m, marker(0));
  EXPECT_EQ(f(m), 3.0f);
  EXPECT_EQ(f(m + 4), 2.0f);
  EXPECT_EQ(f(m + 8), 0.0f);
  EXPECT_EQ(mem.read_u16(m + 12), 0x4000);
  ASSERT_EQ(effect.count(), 1u);
  EXPECT_EQ(effect.last().a[0], m);
  // The same record as area effect 2 in the command tests, here at the marker's own position.
  EXPECT_EQ(effect.last().stack[0], 0x8011551Cu);
  frame();
  // The end of the script gives the marker back for the next allocation.
  EXPECT_EQ(mem.read_u16(m + 14), 0);
  // All four taken: the script started again has no marker and its moves change nothing.
  for (uint32_t i = 0; i < 4; ++i) mem.write_u16(marker(i) + 14, 0x8000);
  // The first run left 3 here; with 99 again, one loop can check that all four are unchanged.
  K(marker(0), 99.0f);
  // The first script begins after the block's four header bytes. The start still returns the
  // command number, 40, although no marker could be had.
  EXPECT_EQ(run(sc::kStartScript, {block() + 4}), 40u);
  EXPECT_EQ(object(0), 0u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(f(marker(i)), 99.0f) << i;
  EXPECT_EQ(effect.count(), 1u);  // opcode 16 has no marker either
}

// ---- command 41 -------------------------------------------------------------------------------------

TEST_F(Objects, KindFiftyNineObjectIsMadeSwitchedAndEnded) {
  const uint32_t made = scratch(64);
  std::vector<float> at;
  // The position is copied during the call, because the memory behind the pointer need not hold it
  // afterwards. Both scripts get the same record, so each one's writes can overwrite the other's.
  Recorder& spawn = fake(game::objects::kSpawnObjectKind59).returns(made).does([&](uint8_t* rdram, quorl_context* ctx) {
    for (uint32_t k = 0; k < 3; ++k) at.push_back(game::rdf(rdram, quorl::arg_u32(ctx, quorl::r_a0) + 4 * k));
  });
  K(0x80074764, 2.5f);
  load_scripts({Script().command(41).move(3, {1, 4}, {1, 8}, {1, 24}).raw(30).wait(1)
                    .raw(29).half(42, 6).move(3, {1, 2}, {}, {}).wait(1)
                    .raw(30).wait(100).end(),
                Script().command(41).raw(29).half(42, 12).wait(1).end()});
  ASSERT_EQ(spawn.count(), 2u);
  const Seen first = spawn.calls()[0], second = spawn.calls()[1];
  EXPECT_EQ(first.a[1], 0u);
  EXPECT_EQ(first.a[2], float_bits(2.5f));  // the default scalar
  // Opcode 42 counts eighths: 12 / 8 = 1.5. The first script gives none before its wait and gets
  // the default.
  EXPECT_EQ(second.a[2], float_bits(1.5f));
  EXPECT_EQ(at, (std::vector<float>{2.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(object(0), made);
  EXPECT_EQ(mem.read_u8(made + 32), 0);  // the second set-up's switch, the record being the same
  // The recorder fills in no position, so the test writes the x of 2 that the move by 1 then
  // brings to 3.
  K(made + 0x0C, 2.0f);
  frame();
  EXPECT_EQ(mem.read_u8(made + 32), 0);
  // After the spawn, opcode 42 writes straight into the record: 6 / 8 = 0.75.
  EXPECT_EQ(f(made + 0x1C), 0.75f);
  EXPECT_EQ(f(made + 0x0C), 3.0f);
  EXPECT_EQ(mem.read_u8(made + 33), 1);  // the second script ended
  // Cleared so that the stop below must set it again to pass.
  mem.write_u8(made + 33, 0);
  frame();
  EXPECT_EQ(mem.read_u8(made + 32), 1);
  // The stop tells it to end.
  run(game::scene::kStopScriptSlot, {slot(0)});
  EXPECT_EQ(mem.read_u8(made + 33), 1);
}

}  // namespace script_objects_test
}  // namespace
}  // namespace scripttest
