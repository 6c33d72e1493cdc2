// The unit-type chooser (process kind 6) spawned for a placed player and run frame by frame
// through the real update and draw passes, the pad read by the real readControllerMerged from
// scripted controller records, with a recorder of listAvailableUnitTypes that fills a chosen list
// and recorders for the HUD, camera, overlay and respawn calls: the spawn's fields and quick
// respawn, the refresh rule, the turns over frames, the choice and what it pays, the ring's angles,
// sizes, places and colours, and the view anchor's transform.
#include "game/weapons/unit_chooser.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/devices/devices.h"
#include "game/frontend/contract.h"
#include "game/gameplay/processes.h"
#include "game/system/math.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "tests/game/weapons/effect_world.h"

namespace {
namespace unit_chooser_test {

using namespace effecttest;
namespace w = game::weapons;
namespace ch = game::weapons::chooser;
namespace pr = game::units::player_record;
namespace ut = game::units::unit_type;
namespace fe = game::frontend;

constexpr uint32_t kGameplayState = 0x802195CC, kGameMode = 0x802194A0;
constexpr uint32_t kRingAngles = 0x800D7544, kTransform = 0x800D7CF4;
constexpr uint32_t kSetMatrixEulerRotation = 0x8009F090, kAngleDistance16 = 0x8009D81C;
constexpr uint32_t kSeat = 2;  // the player's index, controller and HUD
constexpr uint32_t kController = 1;
constexpr int32_t kStart = 1000;  // the spawn's frame
constexpr uint32_t kResources = 5000;
constexpr uint32_t kNone = 0xEEEEEEEE;  // a turn's progress read as "no value"

constexpr uint32_t name_of(uint32_t type) { return 0x80500000 + type; }
constexpr uint32_t cost_of(uint32_t type) { return 100 * type; }
uint32_t type_record(uint32_t type) { return ut::kTable + ut::kBytes * type; }
std::vector<uint32_t> a_of(const Seen& s, int n) { return {s.a, s.a + n}; }

class UnitChooser : public EffectWorld {
 protected:
  void SetUp() override {
    stood_in.clear();
    EffectWorld::SetUp();
    K(game::kFrameTimeScale, 2.0f);
    // Each turning frame adds 0.05 x 2 = 0.1f; a turn ends once the float, widened, is above 0.2:
    // 0.2f is, so it ends on its second frame (compared as floats it would not).
    K(w::kScrollSpeedBack, 0.05f);
    K(w::kScrollSpeedOn, 0.05f);
    D(w::kScrollEndBack, 0.2);
    D(w::kScrollEndOn, 0.2);
    K(w::kRingTurnBack, 40.0f);
    K(w::kRingTurnOn, 60.0f);
    K(w::kDrawRingTurnBack, 4.0f);
    K(w::kDrawRingTurnOn, 6.0f);
    words(w::kRingCentre, {bits(1.0f), bits(2.0f), bits(3.0f)});
    K(w::kChooserRingRadius, 10.0f);
    K(w::kLeavingSize, 3.0f);
    K(w::kBaseSize, 2.0f);
    K(w::kSelectedSize, 5.0f);
    K(w::kSizeFactor, 0.5f);
    bytes(w::kUnavailableColour, {1, 2, 3});
    bytes(w::kAwayColour, {200, 100, 50});
    bytes(w::kFrontColour, {100, 200, 150});
    for (uint32_t t = 0; t < 15; ++t) {
      mem.write_u32(type_record(t) + ut::kName, name_of(t));
      mem.write_u32(type_record(t) + ut::kCost, cost_of(t));
    }
    player = place_player(static_cast<int>(kSeat), {.flags = pr::kHuman | pr::kHasView, .team = 1});
    team = mem.read_u32(player + pr::kTeam);
    mem.write_u32(team + game::units::team_record::kResources, kResources);
    mem.write_u32(game::pads::kPlayerMap + 4 * kSeat, kController);
    mem.write_u32(kGameplayState, 3);
    mem.write_u32(kGameMode, 2);

    list = &fake(game::units::kListAvailableUnitTypes).does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t types = quorl::arg_u32(ctx, quorl::r_a1), flags = quorl::arg_u32(ctx, quorl::r_a2);
      for (uint32_t i = 0; i < offered.size(); ++i) {
        mem.write_u32(types + 4 * i, offered[i].first);
        mem.write_u8(flags + i, offered[i].second ? 1 : 0);
      }
      quorl::set_gpr_s32(ctx, quorl::r_v0, static_cast<uint32_t>(offered.size()));
    });
    respawn = &fake(game::units::kRespawnPlayerUnit).returns(static_cast<uint32_t>(-1));
    fake(game::units::kUseUnitChoice);
    // The unit-choice window's routines: the chooser is checked by what it asks of them.
    for (const game::Service& s : {fe::kSetViewLayoutValue, fe::kViewLayoutOrigin, fe::kViewLayoutFieldByMode,
                                   fe::kOpenViewLayoutWindow, fe::kMarkViewLayout}) {
      fake(s);
    }
    overlay = &fake(game::units::kQueueUnitOverlay).does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t m = quorl::arg_u32(ctx, quorl::r_a1);
      std::array<float, 16> e{};
      for (uint32_t k = 0; k < 16; ++k) e[k] = mem.read_f32(m + 4 * k);
      matrices.push_back(e);
    });
    euler = &fake(kSetMatrixEulerRotation, "setMatrixEulerRotation").does(game::setMatrixEulerRotation);
    fresh_pool();
    mem.write_u32(game::kFrameCounter, kStart);
  }

  // The chooser, the camera showing it.
  uint32_t spawn() {
    const uint32_t r = run(w::kSpawnPlayerAttached, {player});
    show(r);
    calls().clear();
    return r;
  }
  void show(uint32_t r) {
    mem.write_u32(player + pr::kHomeTarget, r);
    mem.write_u8(player + pr::kFollowHome, 1);
  }
  // The controller's buttons and stick now, and the buttons a frame before.
  void pad(uint16_t buttons, int8_t stick_x = 0, uint16_t before = 0) {
    mem.write_u16(game::pads::kPadsCurrent + 6 * kController, buttons);
    mem.write_u8(game::pads::kPadsCurrent + 6 * kController + 2, static_cast<uint8_t>(stick_x));
    mem.write_u16(game::pads::kPadsPrevious + 6 * kController, before);
  }
  // One frame: the update pass and the draw pass at the next frame counter.
  void frame() {
    mem.write_u32(game::kFrameCounter, mem.read_u32(game::kFrameCounter) + 1);
    matrices.clear();
    updates();
    draw_pass();
  }
  int32_t now() const { return static_cast<int32_t>(mem.read_u32(game::kFrameCounter)); }
  int32_t field(uint32_t r, uint32_t offset) const { return static_cast<int32_t>(mem.read_u32(r + offset)); }
  bool alive(uint32_t r) const { return mem.read_u32(r) != 0 && mem.read_u32(r + 4) == 6; }
  std::vector<Seen> seen(const game::Service& s) const {
    std::vector<Seen> out;
    for (const Seen& c : calls()) {
      if (c.vram == s.vram) out.push_back(c);
    }
    return out;
  }

  std::vector<std::pair<uint32_t, bool>> offered = {{2, false}, {5, false}, {9, true}, {11, true}};
  std::vector<std::array<float, 16>> matrices;
  uint32_t player = 0, team = 0;
  Recorder *list = nullptr, *respawn = nullptr, *overlay = nullptr, *euler = nullptr;
};

// ---- spawn ------------------------------------------------------------------------------------------

TEST_F(UnitChooser, SpawnLinksThePlayerAndPassesQuickRespawnOnlyWithin120FramesOutsideBattleModes) {
  struct Case {
    uint32_t mode;
    int32_t since_stamp;
    uint32_t quick;
  };
  for (const Case& c : {Case{2, 119, 1}, Case{2, 120, 0}, Case{2, -5, 1}, Case{8, 10, 0}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.since_stamp << " frames");
    fresh_pool();
    mem.write_u32(kGameMode, c.mode);
    mem.write_u32(player + pr::kChooserStamp, static_cast<uint32_t>(kStart - c.since_stamp));
    const uint32_t r = run(w::kSpawnPlayerAttached, {player});
    ASSERT_NE(r, 0u);
    EXPECT_EQ(mem.read_u32(r + 4), 6u);
    EXPECT_EQ(mem.read_u32(player + pr::kChooser), r);
    EXPECT_EQ(mem.read_u32(r + ch::kPlayer), player);
    EXPECT_EQ(mem.read_u8(r + ch::kLabelOpen), 0u);
    EXPECT_EQ(field(r, ch::kShownType), 15);
    EXPECT_EQ(field(r, ch::kCount), -1);
    EXPECT_EQ(field(r, ch::kIndex), 0);
    EXPECT_EQ(field(r, ch::kChangeFrame), kStart);
    EXPECT_EQ(mem.read_u32(r + ch::kQuickRespawn), c.quick);
  }
  fresh_pool();
  mem.write_u32(player + pr::kChooser, 0x1234);
  fill_pool();
  EXPECT_EQ(run(w::kSpawnPlayerAttached, {player}), 0u);
  EXPECT_EQ(mem.read_u32(player + pr::kChooser), 0x1234u);
}

// ---- the list ---------------------------------------------------------------------------------------

TEST_F(UnitChooser, TheFirstUpdateOpensTheLabelAndSelectsTheFirstAvailableEntry) {
  mem.write_u32(kGameMode, 9);
  const uint32_t r = spawn();
  frame();
  // The label is opened and shown for the index of the spawn (0), then the refresh moves to 2.
  const std::vector<Seen> names = seen(fe::kSetViewLayoutValue);
  ASSERT_EQ(seen(fe::kOpenViewLayoutWindow).size(), 1u);
  EXPECT_EQ(seen(fe::kOpenViewLayoutWindow)[0].a[0], kSeat);
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ((std::vector<uint32_t>{names[0].a[0], names[0].a[1]}), (std::vector<uint32_t>{name_of(2), kSeat}));
  EXPECT_EQ((std::vector<uint32_t>{names[1].a[0], names[1].a[1]}), (std::vector<uint32_t>{name_of(9), kSeat}));
  const Seen origin = seen(fe::kViewLayoutOrigin).back();
  EXPECT_EQ((std::vector<uint32_t>{origin.a[0], origin.a[1], origin.a[2]}),
            (std::vector<uint32_t>{team + 0xC, type_record(9) + ut::kCost, kSeat}));
  EXPECT_EQ(mem.read_u8(r + ch::kLabelOpen), 1u);
  EXPECT_EQ(field(r, ch::kCount), 4);
  EXPECT_EQ(field(r, ch::kIndex), 2);
  EXPECT_EQ(field(r, ch::kScroll), 0);
  EXPECT_EQ(field(r, ch::kChangeFrame), now());
  EXPECT_EQ(field(r, ch::kShownType), 9);

  // Nothing new: no refresh, no label again.
  calls().clear();
  frame();
  EXPECT_TRUE(seen(fe::kSetViewLayoutValue).empty());
  EXPECT_TRUE(seen(fe::kOpenViewLayoutWindow).empty());
  // The selected entry becomes unavailable: the next available one (3) is selected.
  offered[2].second = false;
  frame();
  EXPECT_EQ(field(r, ch::kIndex), 3);
  EXPECT_EQ(seen(fe::kSetViewLayoutValue).back().a[0], name_of(11));
  // A longer list starts over from its first available entry.
  offered = {{1, true}, {2, false}, {3, true}, {4, true}, {6, true}};
  frame();
  EXPECT_EQ(field(r, ch::kCount), 5);
  EXPECT_EQ(field(r, ch::kIndex), 0);
  EXPECT_EQ(field(r, ch::kShownType), 1);
}

TEST_F(UnitChooser, OutsideGameplayStateThreeTheLabelStaysClosedAndInStateSevenNothingRuns) {
  mem.write_u32(kGameplayState, 4);
  const uint32_t r = spawn();
  frame();
  EXPECT_TRUE(seen(fe::kOpenViewLayoutWindow).empty());
  EXPECT_TRUE(seen(fe::kViewLayoutOrigin).empty()) << "not a battle mode";
  EXPECT_EQ(mem.read_u8(r + ch::kLabelOpen), 0u);
  EXPECT_EQ(field(r, ch::kIndex), 2);

  mem.write_u32(kGameplayState, 7);
  pad(0x8000);
  calls().clear();
  for (int f = 0; f < 400; ++f) frame();
  EXPECT_EQ(list->count(), 0u);
  EXPECT_EQ(respawn->count(), 0u);
  EXPECT_EQ(overlay->count(), 0u);
  EXPECT_EQ(field(r, ch::kChangeFrame), kStart + 1) << "kept as it was";
}

// ---- turning ----------------------------------------------------------------------------------------

TEST_F(UnitChooser, HoldingLeftTurnsEntryAfterEntryPassingUnavailableOnes) {
  offered = {{2, true}, {5, false}, {9, true}, {11, true}};
  const uint32_t r = spawn();
  pad(0x0200);  // D-pad left, held
  struct Step {
    int32_t state, index;
    float progress;
    bool selection_shown;
  };
  const Step steps[] = {
      {2, 0, 0.0f, true},   // refreshed onto 0, then the turn to the next entry starts
      {2, 0, 0.1f, false},  //
      {2, 1, 0.0f, false},  // ended on an unavailable entry: on at once
      {2, 1, 0.1f, false},  //
      {0, 2, 0.0f, true},   // stopped on 2
      {2, 2, 0.0f, false},  // the held direction starts the next turn
      {2, 2, 0.1f, false},  //
      {0, 3, 0.0f, true},   //
      {2, 3, 0.0f, false},  //
      {2, 3, 0.1f, false},  //
      {0, 0, 0.0f, true},   // 4 wraps to 0
  };
  int frame_number = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(++frame_number);
    calls().clear();
    frame();
    EXPECT_EQ(field(r, ch::kScroll), s.state);
    EXPECT_EQ(field(r, ch::kIndex), s.index);
    EXPECT_EQ(mem.read_f32(r + ch::kProgress), s.progress);
    EXPECT_EQ(!seen(fe::kSetViewLayoutValue).empty(), s.selection_shown);
    EXPECT_EQ(field(r, ch::kShownType), s.state == 0 ? static_cast<int32_t>(offered[s.index].first) : 15);
    const bool started = s.state == 2 && s.progress == 0.0f && (frame_number == 1 || steps[frame_number - 2].state == 0);
    EXPECT_EQ(seen(fe::kViewLayoutFieldByMode).size(), started ? 1u : 0u);
    if (started) {
      EXPECT_EQ(field(r, ch::kChangeFrame), now());
    }
  }
}

TEST_F(UnitChooser, RightTurnsBackWrappingAndWinsOverLeftByStickOrButtons) {
  struct Case {
    const char* what;
    uint16_t buttons;
    int8_t stick;
    int32_t state;
  };
  const Case cases[] = {
      {"D-pad right", 0x0100, 0, 1}, {"C right", 0x0001, 0, 1}, {"C left", 0x0002, 0, 2},
      {"stick 31", 0, 31, 1},        {"stick 30", 0, 30, 0},    {"stick -31", 0, -31, 2},
      {"stick -30", 0, -30, 0},      {"left and right", 0x0300, 0, 1}, {"stick left, C right", 0x0001, -80, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pool();
    const uint32_t r = spawn();
    pad(c.buttons, c.stick);
    frame();
    EXPECT_EQ(field(r, ch::kScroll), c.state);
  }
  // Turning back from the first available entry wraps to the last.
  fresh_pool();
  const uint32_t r = spawn();
  pad(0x0100);
  frame();
  pad(0);
  for (int f = 0; f < 10 && field(r, ch::kScroll) != 0; ++f) frame();
  EXPECT_EQ(field(r, ch::kScroll), 0);
  EXPECT_EQ(field(r, ch::kIndex), 3) << "from 2 over the unavailable 1 and 0, wrapping to 3";
  EXPECT_EQ(field(r, ch::kShownType), 11);
}

// ---- the choice -------------------------------------------------------------------------------------

TEST_F(UnitChooser, ButtonAAsksForTheUnitAndABattleModePaysOnlyWhenItWasMade) {
  mem.write_u32(kGameMode, 10);
  const uint32_t r = spawn();
  frame();
  pad(0x8000, 0, 0x8000);  // held, not newly pressed
  frame();
  EXPECT_EQ(respawn->count(), 0u);
  pad(0x8000);
  frame();
  ASSERT_EQ(respawn->count(), 1u);
  EXPECT_EQ(a_of(respawn->last(), 3), (std::vector<uint32_t>{player, 9, 0}));
  EXPECT_TRUE(alive(r)) << "a failed respawn leaves the chooser";
  EXPECT_EQ(mem.read_u32(team + 0xC), kResources);
  EXPECT_EQ(mem.read_u32(player + pr::kChooser), r);
  EXPECT_TRUE(seen(fe::kMarkViewLayout).empty());

  respawn->returns(0);
  calls().clear();
  frame();
  EXPECT_FALSE(alive(r));
  EXPECT_EQ(mem.read_u32(team + 0xC), kResources - cost_of(9));
  EXPECT_EQ(mem.read_u32(player + pr::kChooser), 0u);
  ASSERT_EQ(seen(fe::kMarkViewLayout).size(), 1u);
  EXPECT_EQ(seen(fe::kMarkViewLayout)[0].a[0], kSeat);
  const std::vector<Seen> used = seen(game::units::kUseUnitChoice);
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(a_of(used[0], 2), (std::vector<uint32_t>{player, 2}));
  // The order: the respawn, then the HUD, then the choice.
  std::vector<std::string> order;
  for (const Seen& s : calls()) {
    if (s.name == "respawnPlayerUnit" || s.name == "markViewLayout" || s.name == "useUnitChoice") order.push_back(s.name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"respawnPlayerUnit", "markViewLayout", "useUnitChoice"}));

  // Outside the battle modes nothing is paid.
  mem.write_u32(kGameMode, 2);
  fresh_pool();
  spawn();
  frame();
  frame();
  EXPECT_EQ(mem.read_u32(team + 0xC), kResources - cost_of(9));
  EXPECT_EQ(mem.read_u32(player + pr::kChooser), 0u);
}

TEST_F(UnitChooser, WithoutAButtonTheChoiceComes301FramesShownAfterTheLastChange) {
  const uint32_t r = spawn();
  frame();
  const int32_t change = field(r, ch::kChangeFrame);
  while (now() < change + 300) frame();
  EXPECT_EQ(respawn->count(), 0u);
  // The camera looks elsewhere for ten frames: the count starts again after them.
  calls().clear();
  mem.write_u32(player + pr::kHomeTarget, r + game::kProcessRecordSize);
  for (int f = 0; f < 10; ++f) frame();
  EXPECT_EQ(field(r, ch::kChangeFrame), now());
  EXPECT_EQ(overlay->count(), 0u) << "not drawn either";
  const int32_t back = now();
  show(r);
  while (now() < back + 300) frame();
  EXPECT_EQ(respawn->count(), 0u);
  frame();
  EXPECT_EQ(respawn->count(), 1u);
  // Refused: tried again in every update.
  frame();
  frame();
  EXPECT_EQ(respawn->count(), 3u);
  EXPECT_TRUE(alive(r));
}

TEST_F(UnitChooser, WithNothingAvailableTheCameraTurnsToTheFieldAfter15FramesAndNothingIsChosen) {
  offered = {{2, false}, {5, false}};
  const uint32_t r = spawn();
  pad(0x8200);
  frame();
  const int32_t change = field(r, ch::kChangeFrame);
  EXPECT_EQ(change, kStart) << "not renewed without an available entry";
  Recorder& camera = fake(game::units::kUpdatePlayerCameraTarget);
  while (now() < change + 15) frame();
  EXPECT_EQ(camera.count(), 0u) << "no unit on the field yet";
  mem.write_u32(player + pr::kGroupHeads + 12, 0x801AD128);
  frame();  // 16 frames
  EXPECT_EQ(camera.count(), 1u);
  EXPECT_EQ(camera.last().a[0], player);
  EXPECT_EQ(respawn->count(), 0u);
  EXPECT_EQ(field(r, ch::kScroll), 0);
  EXPECT_EQ(field(r, ch::kShownType), 2);

  // No entries at all: nothing shown, nothing drawn, the type shown is 15.
  offered.clear();
  calls().clear();
  for (int f = 0; f < 400; ++f) frame();
  EXPECT_EQ(field(r, ch::kCount), 0);
  EXPECT_EQ(field(r, ch::kShownType), 15);
  EXPECT_TRUE(seen(fe::kSetViewLayoutValue).empty());
  EXPECT_EQ(overlay->count() + respawn->count(), 0u);
}

// ---- drawing ----------------------------------------------------------------------------------------

TEST_F(UnitChooser, TheRingSpacesEntries0xFFFFOverNAndFadesTheirColoursOver0x10000OverN) {
  offered = {{7, true}, {8, true}};
  spawn();
  frame();
  ASSERT_EQ(overlay->count(), 2u);
  // At rest on index 0: entry 0 at (0 + 2) x 32,767 = 0xFFFE, entry 1 at 3 x 32,767 = 0x7FFD.
  const std::vector<Seen> drawn = seen(game::units::kQueueUnitOverlay);
  const uint32_t angles[2] = {0xFFFE, 0x7FFD};
  // Distances 1 and 32,765 of 32,768: the front colour, and front + (away - front) x 32,765 / 32,768.
  const std::array<uint32_t, 3> colours[2] = {{100, 200, 150}, {199, 101, 51}};
  const float sizes[2] = {5.0f * 0.5f, 2.0f * 0.5f};
  const float c1000 = cosine(0x1000), s1000 = sine(0x1000);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(drawn[i].a[0], offered[i].first);
    EXPECT_EQ((std::vector<uint32_t>{drawn[i].a[2], drawn[i].a[3], drawn[i].stack[0]}),
              (std::vector<uint32_t>(colours[i].begin(), colours[i].end())));
    EXPECT_EQ(drawn[i].stack[1], kSeat);
    const float c = cosine(angles[i]), s = sine(angles[i]);
    // x = (c 0 + 1) + 10 s; y = (c 10 cos 0x1000 + 2) + 0 s; height = (c (-10 sin 0x1000) + 3) + 0 s.
    const float x = (c * 0.0f + 1.0f) + 10.0f * s;
    const float y = (c * (10.0f * c1000) + 2.0f) + 0.0f * s;
    const float height = (c * -(10.0f * s1000) + 3.0f) + 0.0f * s;
    const std::array<float, 16>& m = matrices[i];
    EXPECT_EQ((std::array<float, 3>{m[12], m[13], m[14]}), (std::array<float, 3>{x, height, y}));
    EXPECT_EQ(m[5], sizes[i]) << "the size, on the axis the spin leaves alone";
    EXPECT_EQ(euler->calls()[i].a[2], (static_cast<uint32_t>(now()) * 200) & 0xFFF8);
    EXPECT_EQ(euler->calls()[i].a[1] | euler->calls()[i].a[3], 0u);
  }
}

TEST_F(UnitChooser, DuringATurnTheRingTurnsAndTheEntriesLeavingAndComingChangeSize) {
  offered = {{7, true}, {8, false}, {9, true}};
  const uint32_t r = spawn();
  frame();  // index 0
  pad(0x0100);  // right: back to the previous entry
  frame();
  pad(0);
  frame();  // progress 0.1f
  ASSERT_EQ(field(r, ch::kScroll), 1);
  ASSERT_EQ(overlay->count(), 3u * 3u);
  const std::vector<Seen> drawn = seen(game::units::kQueueUnitOverlay);
  // trunc(4 / 3 x 0.1) = 0: no turn yet; angles (i + 3) x 21,845.
  // Sizes: the entry at the index 3 - 0.1, the previous one (2) 2 + 0.1, the others 2; halved.
  const float sizes[3] = {(3.0f - 0.1f) * 0.5f, 2.0f * 0.5f, (2.0f + 0.1f) * 0.5f};
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(matrices[i][5], sizes[i]) << i;
  EXPECT_EQ((std::vector<uint32_t>{drawn[7].a[2], drawn[7].a[3], drawn[7].stack[0]}), (std::vector<uint32_t>{1, 2, 3}))
      << "unavailable";

  // The standalone ring angles with their own factors: state 1, progress 0.75, n 3, index 0:
  // trunc(40 / 3 x 0.75) = 10; state 2: trunc(60 / 3 x -0.75) = -15.
  const uint32_t out = scratch(8);
  K(r + ch::kProgress, 0.75f);
  run(kRingAngles, {r, out});
  EXPECT_EQ((std::vector<uint16_t>{mem.read_u16(out), mem.read_u16(out + 2), mem.read_u16(out + 4)}),
            (std::vector<uint16_t>{static_cast<uint16_t>(3 * 21845 + 10), static_cast<uint16_t>(4 * 21845 + 10),
                                   static_cast<uint16_t>(5 * 21845 + 10)}));
  mem.write_u32(r + ch::kScroll, 2);
  run(kRingAngles, {r, out});
  EXPECT_EQ(mem.read_u16(out), 3 * 21845 - 15);
  // A turn of 2 puts entry 1 of two at 0x7FFF, 32,767 of 32,768 away: it still fades.
  offered = {{7, true}, {8, true}};
  mem.write_u32(r + ch::kCount, 2);
  mem.write_u32(r + ch::kIndex, 0);
  mem.write_u32(r + ch::kScroll, 1);
  K(r + ch::kProgress, 1.0f);
  mem.write_u32(game::kFrameCounter, mem.read_u32(game::kFrameCounter) + 1);
  calls().clear();
  draw_pass();
  const std::vector<Seen> faded = seen(game::units::kQueueUnitOverlay);
  ASSERT_EQ(faded.size(), 2u);
  EXPECT_EQ((std::vector<uint32_t>{faded[0].a[2], faded[0].a[3], faded[0].stack[0]}),
            (std::vector<uint32_t>{100, 200, 150}));
  EXPECT_EQ((std::vector<uint32_t>{faded[1].a[2], faded[1].a[3], faded[1].stack[0]}),
            (std::vector<uint32_t>{199, 101, 51}));
  EXPECT_EQ(run(kAngleDistance16, {0, 0x7FFF}), 0x7FFFu);
}

// ---- the view anchor --------------------------------------------------------------------------------

TEST_F(UnitChooser, MessageOneAnswersTheTransformOfThePlayersViewAnchor) {
  const uint32_t r = spawn();
  const uint32_t anchor = scratch(16);
  words(anchor, {bits(120.0f), bits(-40.0f)});
  mem.write_u16(anchor + 8, 0x4000);
  mem.write_u8(anchor + 10, 3);
  mem.write_u32(player + pr::kStartSpots, anchor);
  for (uint32_t via : {0u, 1u}) {
    SCOPED_TRACE(via == 0 ? "message 1" : "the transform itself");
    const uint32_t out = scratch(72);
    for (uint32_t k = 0; k < 68; k += 4) mem.write_u32(out + k, kPattern);
    if (via == 0) {
      send(r, 0, 1, 0, out);
    } else {
      run(kTransform, {r, 0, 0, out});
    }
    std::array<float, 16> m{};
    for (uint32_t e = 0; e < 16; ++e) m[e] = mem.read_f32(out + 4 * e);
    EXPECT_EQ((std::array<float, 4>{m[12], m[13], m[14], m[15]}), (std::array<float, 4>{120.0f, 0.0f, -40.0f, 1.0f}));
    EXPECT_EQ(m[0], cosine(0x4000));
    EXPECT_EQ(m[2], -sine(0x4000));
    EXPECT_EQ(m[8], sine(0x4000));
    EXPECT_EQ(m[5], 1.0f);
    EXPECT_EQ(mem.read_u8(out + 0x40), 3u);
  }
  const uint32_t untouched = scratch(72);
  for (uint32_t k = 0; k < 68; k += 4) mem.write_u32(untouched + k, kPattern);
  for (uint32_t code : {0u, 2u, 3u, 4u, 5u}) send(r, 0, code, 0, untouched);
  for (uint32_t k = 0; k < 68; k += 4) EXPECT_EQ(mem.read_u32(untouched + k), kPattern) << k;
}

}  // namespace unit_chooser_test
}  // namespace
