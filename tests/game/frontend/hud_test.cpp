// The in-game HUD on synthetic game data: the radar's blips, arrows, dots and frame, the view
// markers, the HUD words and their windows, the energy bar, the message queues and the objective
// panel, with the real callers: the front end's mode set-up, the game frame step and the kind-0
// timed process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/boot/boot.h"
#include "game/frontend/hud.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "tests/game/frontend/window_fixture.h"

namespace wintest {
namespace {
namespace hud_test {

using namespace game::frontend;
using gametest::Seen;
namespace ms = match_setup;

// Reads bytes up to the zero terminator. The cap of 256 characters ends the loop when a tested
// routine leaves a buffer unterminated, so the test fails on a wrong text instead of running on
// through console memory.
std::string text_at(const testsupport::ConsoleMemory& mem, uint32_t a) {
  std::string s;
  for (uint8_t c; (c = mem.read_u8(a)) != 0 && s.size() < 256; ++a) s.push_back(static_cast<char>(c));
  return s;
}

constexpr uint32_t kDrawImage = callee::kDrawImage, kSetMode = callee::kSet2DRenderMode;

// Base fixture of the HUD tests. It replaces the image drawing and render mode calls with
// recorders, so a test checks their arguments through images and modes, while colours and filled
// rectangles are real display list commands read back by emitted(). The defaults are one player,
// one view, match kind 2 and state 3, the state in which the blip cases below are accepted.
class Hud : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    images = &fake(kDrawImage, "drawImage");
    modes = &fake(kSetMode, "set2DRenderMode");
    mem.write_u8(ms::kPlayerCount, 1);
    mem.write_u32(ms::kMatchKind, 2);
    mem.write_u32(kCurrentState, 3);
    mem.write_u8(hud::kViewCount, 1);
    // Seat k holds team k + 1. A zero would mean an empty seat, so here the first occupied seat is
    // seat 0 with team 1.
    for (uint32_t k = 0; k < 4; ++k) mem.write_u32(ms::kSeatTeam + 4 * k, k + 1);
    // Entry c gets the bytes c, c + 16 and c + 32, so a drawn colour tells which index was used:
    // index 5 comes out as 05 15 25.
    for (uint32_t c = 0; c < 16; ++c) bytes(hud::kColourTable + 3 * c, {uint8_t(c), uint8_t(c + 16), uint8_t(c + 32)});
    buffer = scratch(0x1000);
    cursor = scratch(16);
    // The cursor word holds the address where the next command goes. Drawing code advances it, so
    // a test that draws more than once writes the buffer's address back to look at one pass alone.
    mem.write_u32(cursor, buffer);
  }
  // Fills in nothing but the size of the record. That is enough because drawImage is a recorder
  // here and no pixels are fetched.
  uint32_t image(uint16_t w, uint16_t h) {
    const uint32_t a = scratch(28);
    halves(a + image_record::kWidth, {w, h});
    return a;
  }
  // The level's map of w x h pixels, one world unit a pixel from (ox, oy).
  void place_map(uint16_t w, uint16_t h, int16_t ox = 0, int16_t oy = 0) {
    map = image(w, h);
    halves(hud::kGridCell, {uint16_t(ox), uint16_t(oy)});
    // The scale of 1 lets the tests read map pixels straight off world coordinates: with the
    // origin at (-100, -200), the point (-95, -194) is pixel (5, 6).
    K(hud::kGridCell + hud::grid_cell::kScale, 1.0f);
    mem.write_u32(hud::kGridCell + hud::grid_cell::kMap, map);
  }
  // The arguments are not passed in this helper's order: zone travels in the first list and seat
  // comes before style in the second. The casts through uint16_t keep a negative coordinate a
  // 16-bit value, so -100 is passed as 0xFF9C.
  void label(int16_t x, int16_t y, uint16_t heading, uint32_t style, uint32_t zone = 0, uint32_t seat = 0) {
    run(kObjectHudLabel, {uint32_t(uint16_t(x)), uint32_t(uint16_t(y)), heading, zone}, {seat, style});
  }
  uint16_t blips() const { return mem.read_u16(hud::kBlipCount); }
  // Draws the radar element of a window at (wx, wy) with the element at (ex, ey).
  void draw_radar(int16_t ex = 10, int16_t ey = 20, int16_t wx = 0, int16_t wy = 0) {
    const uint32_t window = place_window({.elements = {{.kind = 23, .x = ex, .y = ey}}, .x = wx, .y = wy});
    run(hud::kDrawRadar, {cursor, window, element(window, 0)});
  }
  // Collects the two-word commands between the start of the buffer and the cursor's present
  // address, which is what has been drawn since the cursor was last set to the buffer.
  std::vector<DlCommand> emitted() const {
    std::vector<DlCommand> out;
    for (uint32_t a = buffer; a < mem.read_u32(cursor); a += 8) out.push_back({mem.read_u32(a), mem.read_u32(a + 4)});
    return out;
  }
  std::vector<Seen> image_calls() const { return images->calls(); }
  // The seven message windows, element 1 of each with a behaviour whose script the window's opening
  // points at the view's placement record; the four placement records (game data) move the element
  // to a position of the view. Returns the behaviour.
  uint32_t place_message_windows() {
    for (uint32_t p = 0; p < 4; ++p) {
      // Each record differs by view, (10p, 20p), and is copied as 16 bytes out of a script built
      // elsewhere, because the game expects the four records side by side at a fixed address.
      const uint32_t script = place_script({move_to(0.5f, int16_t(10 * p), int16_t(20 * p))});
      for (uint32_t i = 0; i < 16; i += 4) mem.write_u32(hud::kPlacements + 16 * p + i, mem.read_u32(script + i));
    }
    // The behaviour starts without a script. A test that later finds a placement address in its
    // first word therefore knows that opening the window wrote it.
    const uint32_t behaviour = place_behaviour(0);
    for (uint32_t w : hud::kMessageWindows) {
      const uint32_t d = place_window_at(w, {.elements = std::vector<ElementSpec>(2)});
      // All the message windows share this one behaviour, so the returned address shows the
      // placement chosen by whichever window opened last.
      mem.write_u32(element(d, 1) + 12, behaviour);
    }
    return behaviour;
  }

  Recorder* images = nullptr;
  Recorder* modes = nullptr;
  uint32_t buffer = 0, cursor = 0, map = 0;
};

// ---- radar ----------------------------------------------------------------------------------------

TEST_F(Hud, RadarDrawsBlipsInsideTheMapWithTheirSectorsDotsAndModes) {
  // The map frame is faked so that its own drawing adds no commands to the list compared below.
  fake(hud::kDrawMapFrame, "drawMapFrame");
  place_map(64, 48, -100, -200);
  // Gives each constant a value equal to its offset from 0x80073D00, so 0x80073D40 holds 64.0. The
  // values are distinct, and an argument that matches one shows which constant the code picked for
  // that sector.
  for (uint32_t a = 0x80073D3C; a <= 0x80073D6C; a += 4) K(a, float(a - 0x80073D00));
  std::vector<uint32_t> arrow_images;
  // The arrow image word is rewritten between draws, so it has to be sampled during each call. The
  // first sample is 0 because the map is drawn before an arrow image has been chosen.
  images->does([&](uint8_t*, quorl_context*) { arrow_images.push_back(mem.read_u32(hud::kArrowImageWord)); });
  label(-100 + 64, -200, 0, 0);          // x exactly the map width: not drawn
  label(-100, -200 + 48, 0, 0);          // y exactly the map height: not drawn
  // The headings 0x1000 and 0x0FFF lie on the two sides of a sector boundary: the first selects
  // the diagonal arrow image, the second the vertical one.
  label(-100, -200, 0x1000, 1);          // an arrow at (0, 0)
  label(-100 + 5, -200 + 6, 0x0FFF, 1);  // an arrow in the same mode
  label(-100 + 63, -200 + 47, 0, 2);     // a large dot on the last pixel
  // Labels outside the map are still stored. They are dropped when the radar is drawn, which is
  // why five blips give two arrows and one dot.
  ASSERT_EQ(blips(), 5);
  draw_radar(10, 20, 3, 4);
  // Drawing empties the list, so the labels of the next frame start again from the first record.
  EXPECT_EQ(blips(), 0);
  const auto bits = [&](uint32_t a) { return mem.read_u32(a); };
  const std::vector<Seen> drawn = image_calls();
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].a[1], map);
  // The map image gets the element's position (10, 20) without the window's offset, while the
  // blips below are placed with it, from (13, 24).
  EXPECT_EQ((std::vector<uint32_t>{drawn[0].a[2], drawn[0].a[3], drawn[0].stack[0]}), (std::vector<uint32_t>{10, 20, bits(0x80073D3C)}));
  EXPECT_EQ(drawn[1].a[1], hud::kArrowAsset);
  // An arrow is placed four pixels up and left of its blip. The first blip is map pixel (0, 0),
  // giving (9, 20); the second is (5, 6), giving (14, 26).
  EXPECT_EQ((std::vector<uint32_t>{drawn[1].a[2], drawn[1].a[3], drawn[1].stack[0], drawn[1].stack[1]}),
            (std::vector<uint32_t>{13 - 4, 24 - 4, bits(0x80073D40), bits(0x80073D44)}));
  EXPECT_EQ((std::vector<uint32_t>{drawn[2].a[2], drawn[2].a[3], drawn[2].stack[0], drawn[2].stack[1]}),
            (std::vector<uint32_t>{18 - 4, 30 - 4, bits(0x80073D68), bits(0x80073D6C)}));
  EXPECT_EQ(arrow_images, (std::vector<uint32_t>{0, hud::kArrowDiagonal, hud::kArrowVertical}));
  // Seat key 0 is the first occupied seat, team 1: colour 5.
  const uint32_t colour = 0x051525FF;
  // The last map pixel (63, 47) lands at (76, 71), and the large dot runs from (75, 70) to (78,
  // 73). The first word of the fill carries the lower right corner and the second the upper left,
  // with the shifts of 14 and 2 leaving two fraction bits in each coordinate.
  const uint32_t x = 63 + 13, y = 47 + 24;
  // The first colour belongs to the map and the next three to the blips that were drawn. The two
  // blips off the map leave no command at all.
  EXPECT_EQ(emitted(), (std::vector<DlCommand>{{dl::kPrimColour, 0x96},
                                              {dl::kPrimColour, colour},
                                              {dl::kPrimColour, colour},
                                              {dl::kPrimColour, colour},
                                              {dl::kFill | (x + 2) << 14 | (y + 2) << 2, (x - 1) << 14 | (y - 1) << 2}}));
  // Mode 4 is set for the map, 2 for the arrows and 3 for the dot. A mode that is already set is
  // not sent again.
  std::vector<uint32_t> set;
  for (const Seen& s : modes->calls()) set.push_back(s.a[1]);
  EXPECT_EQ(set, (std::vector<uint32_t>{4, 2, 3})) << "the second arrow keeps the mode";
}

TEST_F(Hud, DotsAtTheLeftEdgeAreClampedAndTheFrameIsDrawnForOneOrTwoPlayers) {
  Recorder& frame = fake(hud::kDrawMapFrame, "drawMapFrame");
  place_map(32, 16);
  for (uint8_t players = 1; players <= 4; ++players) {
    SCOPED_TRACE(players);
    mem.write_u8(ms::kPlayerCount, players);
    // Rewinding the cursor keeps the five commands of this player count at the start of the
    // buffer: the map's colour, then a colour and a fill for each dot.
    mem.write_u32(cursor, buffer);
    const size_t before = frame.count();
    label(0, 0, 0, 2);
    label(0, 0, 0, 0);
    draw_radar(0, 0);
    EXPECT_EQ(frame.count() - before, players < 3 ? 1u : 0u);
    const std::vector<DlCommand> c = emitted();
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[2], (DlCommand{dl::kFill | 2u << 14 | 2u << 2, 0}));  // large: (-1, -1) raised to 0
    EXPECT_EQ(c[4], (DlCommand{dl::kFill | 2u << 14 | 2u << 2, 0}));
  }
  // The last recorded frame call comes from the two-player round, since three and four players add
  // none. Its arguments are the element's position followed by the map's width and height.
  const Seen f = frame.last();
  EXPECT_EQ((std::vector<uint32_t>{f.a[1], f.a[2], f.a[3], f.stack[0]}), (std::vector<uint32_t>{0, 0, 32, 16}));
}

TEST_F(Hud, BlipsAreAddedOnlyInPlayInZoneZeroAndUpToTheListsRoom) {
  // One label and the blip it should leave. In the style, bit 15 asks for blinking and the low
  // bits choose small dot, arrow or large dot (0, 1, 2). In the stored flags, 5 is the colour
  // index of team 1, 0x8000 marks an arrow, 0x4000 a large dot and 0x100 blinking.
  struct Case {
    const char* name;
    uint32_t kind, state, zone, style;
    uint16_t switch_a;
    int blips;
    uint16_t flags;
  };
  const Case cases[] = {
      {"small dot", 2, 3, 0, 0, 0, 1, 5},
      {"blinking arrow", 2, 3, 0, 0x8001, 0, 1, 5 | 0x8000 | 0x100},
      {"large dot", 2, 3, 0, 2, 0, 1, 5 | 0x4000},
      {"zone 1", 2, 3, 1, 1, 0, 0, 0},
      {"not in play", 2, 5, 0, 1, 0, 0, 0},
      {"kind 1, style 0", 1, 3, 0, 0, 0, 0, 0},
      {"kind 1, blinking style 0", 1, 3, 0, 0x8000, 0, 0, 0},
      {"kind 1, style 1", 1, 3, 0, 1, 0, 1, 5 | 0x8000},
      {"kind 1, style 2", 1, 3, 0, 2, 0, 1, 5 | 0x4000},
      {"kind 1, switch on", 1, 3, 0, 0, 1, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing is drawn in this test, so the count must be cleared by hand or the blips of earlier
    // rows would add up.
    mem.write_u16(hud::kBlipCount, 0);
    mem.write_u32(ms::kMatchKind, c.kind);
    mem.write_u32(kCurrentState, c.state);
    mem.write_u16(hud::kRadarSwitches, c.switch_a);
    label(7, -8, 0x1234, c.style, c.zone);
    ASSERT_EQ(blips(), c.blips);
    // The first record still holds the previous row's blip when nothing was added, so its fields
    // say nothing about this row.
    if (c.blips == 0) continue;
    EXPECT_EQ(mem.read_u16(hud::kBlips + 0), 7);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(hud::kBlips + 2)), -8);
    EXPECT_EQ(mem.read_u16(hud::kBlips + 4), 0x1234);
    EXPECT_EQ(mem.read_u16(hud::kBlips + 6), c.flags);
  }
  // The 33rd blip of a frame would overwrite the record after the list.
  mem.write_u32(ms::kMatchKind, 2);
  mem.write_u16(hud::kBlipCount, 0);
  mem.write_u32(hud::kBlips + 8 * 32, 0xA5A5A5A5);
  // Forty labels leave 32 blips, and the last record keeps x = 31: labels that come after the list
  // is full are dropped and do not replace earlier ones.
  for (int i = 0; i < 40; ++i) label(int16_t(i), 0, 0, 0);
  EXPECT_EQ(blips(), 32);
  EXPECT_EQ(mem.read_u32(hud::kBlips + 8 * 32), 0xA5A5A5A5u);
  EXPECT_EQ(mem.read_u16(hud::kBlips + 8 * 31), 31);
}

TEST_F(Hud, SeatColoursFollowTheOccupiedSeats) {
  // The seats list gives the team of each seat, with 0 for an empty one. For kind 2 the key counts
  // occupied seats: with {0, 3, 0, 4}, key 1 skips seats 0 and 2 and reaches seat 3, whose team 4
  // has colour 4. A key past the last occupied seat gives colour 0.
  struct Case {
    uint32_t kind;
    std::vector<uint32_t> seats;
    uint32_t key, colour;
  };
  const Case cases[] = {
      {2, {0, 3, 0, 4}, 0, 1},  // the first occupied seat is seat 1 with team 3
      {2, {0, 3, 0, 4}, 1, 4},
      {2, {0, 3, 0, 4}, 2, 0},  // fewer occupied seats than key + 1
      {2, {1, 2, 3, 4}, 4, 0},
      {2, {7, 6, 5, 2}, 0, 0},
      {2, {7, 6, 5, 2}, 1, 3},
      {6, {0, 3, 0, 4}, 1, 5},  // set-up kind 6 colours by seat
      {6, {2, 0, 0, 0}, 0, 1},
  };
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < 4; ++i) mem.write_u32(ms::kSeatTeam + 4 * i, c.seats[i]);
    mem.write_u32(ms::kMatchKind, c.kind);
    EXPECT_EQ(run(hud::kSeatColour, {c.key}), c.colour) << c.kind << " key " << c.key;
  }
}

// ---- view markers ----------------------------------------------------------------------------------

class Markers : public Hud {
 protected:
  void SetUp() override {
    Hud::SetUp();
    // The projection always succeeds and writes the same point to the address in its second
    // argument, so the cases vary in distance alone. The marker takes its screen position from the
    // first and third components, 50.7 and 30.2.
    project = &fake(game::scene::kProjectToViewScreen).returns(1).does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t out = static_cast<uint32_t>(ctx->gpr[quorl::r_a1]);
      K(out, 50.7f);
      K(out + 4, 0.0f);
      K(out + 8, 30.2f);
    });
    K(0x80073D80, 1.0f);
    K(0x80073D84, 2.0f);
    K(0x80073D88, 1.0f);
    K(0x80073D8C, 4.0f);
    K(0x80073D90, 100.0f);
    K(0x80073D94, 200.0f);
    K(0x80073D98, 50.0f);
    K(0x80073D9C, 20.0f);
    const uint32_t p = game::units::player_address(1);
    // Distances are measured from this player position, (1000, 2000), which is also what add()
    // subtracts its offsets from.
    K(p + 0xA8, 1000.0f);
    K(p + 0xAC, 2000.0f);
    point = scratch(12);
  }
  // Places the point so that player 1's position minus the point is (dx, dy), then asks for a
  // marker in view 1. The result is 1 when the marker was stored and 0 when it was refused.
  uint32_t add(float dx, float dy, uint16_t flags, uint32_t slot = 0) {
    K(point, 1000.0f - dx);
    K(point + 4, 2000.0f - dy);
    return run(hud::kAddViewMarker, {point, 0, 1, 0}, {slot, flags});
  }
  // A view owns 256 bytes, which is 32 markers of 8 bytes: x, y and flags as halfwords, then the
  // alpha byte at offset 6.
  uint32_t entry(uint32_t view, uint32_t slot) const { return hud::kMarkers + 256 * view + 8 * slot; }
  Recorder* project = nullptr;
  uint32_t point = 0;
};

TEST_F(Markers, RangeAndAlphaDependOnTheImageKind) {
  // The distance is the larger offset plus a quarter of the smaller: (-88, -8) counts as 88 + 2 =
  // 90, the same as (90, 0), and both get alpha 5. A marker exactly at the limit is still stored,
  // with alpha 0, while 101 is refused for kind 0. Kind 0x10 also has a nearest distance, shown by
  // 40 being refused and 50 accepted.
  struct Case {
    float dx, dy;
    uint16_t flags;
    bool shown;
    uint8_t alpha;
  };
  const Case cases[] = {
      {10, 0, 0x00, true, 255},    {90, 0, 0x00, true, 5},     {100, 0, 0x00, true, 0},
      {101, 0, 0x00, false, 0},    {10, 4, 0x00, true, 255},   {-88, -8, 0x00, true, 5},  // 88 + 8/4
      {0, -40, 0x10, false, 0},    {0, 50, 0x10, true, 255},   {190, 0, 0x20, true, 5},
      {201, 0, 0x20, false, 0},    {180, -40, 0x10, true, 5},  // 180 + 40/4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy << " kind " << c.flags);
    // Cleared for each row, so that a refused marker can be told from one left by the row before.
    mem.write_u32(entry(1, 0), 0);
    mem.write_u32(entry(1, 0) + 4, 0);
    EXPECT_EQ(add(c.dx, c.dy, c.flags), c.shown ? 1u : 0u);
    if (!c.shown) {
      EXPECT_EQ(mem.read_u32(entry(1, 0)), 0u);
      continue;
    }
    // The projected 50.7 and 30.2 become 46 and 23: the fraction is dropped and the marker is
    // shifted by 4 and 7 pixels.
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(entry(1, 0))), 46);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(entry(1, 0) + 2)), 23);
    // The low bits of the flags hold the colour index and the higher ones the image kind.
    EXPECT_EQ(mem.read_u16(entry(1, 0) + 4), 5 | c.flags);
    EXPECT_EQ(mem.read_u8(entry(1, 0) + 6), c.alpha);
  }
  const Seen s = project->last();
  EXPECT_EQ((std::vector<uint32_t>{s.a[0], s.a[2], s.a[3]}), (std::vector<uint32_t>{point, 0, 1}));
}

TEST_F(Markers, SlotsAndViewsBeyondTheListsWriteNothing) {
  const size_t before = project->count();
  mem.write_u32(entry(2, 0), 0x5A5A5A5A);
  EXPECT_EQ(add(10, 0, 0, 32), 0u);
  EXPECT_EQ(mem.read_u32(entry(2, 0)), 0x5A5A5A5Au) << "slot 32 of view 1 is slot 0 of view 2";
  EXPECT_EQ(add(10, 0, 0, 31), 1u);
  // One projection for two calls: slot 32 is turned away before its point is projected.
  EXPECT_EQ(project->count() - before, 1u);
  // clearPlayerHudFlag: views 0..3 only; the blink timer follows the counts.
  bytes(hud::kMarkerCounts, {1, 2, 3, 4});
  K(hud::kBlinkTimer, 0.5f);
  // View 4 would reach past the four counts. The argument is used as a 16-bit value, so 0x10002
  // clears the count of view 2 and the others keep theirs.
  run(kClearPlayerHudFlag, {4});
  run(kClearPlayerHudFlag, {0x10002});
  EXPECT_EQ(mem.read_u32(hud::kMarkerCounts), 0x01020004u);
  EXPECT_EQ(mem.read_f32(hud::kBlinkTimer), 0.5f);
}

TEST_F(Markers, BlinkingMarkersShowWhileTheTimerIsAtOrBelowZero) {
  // The timer falls by the frame's delta and jumps up by 2.0 once it is below -1.0. From -1.0 a
  // step of 0.25 gives -1.25, which becomes 0.75, the last row below; -1.0 itself does not wrap.
  K(0x80073D70, -1.0f);
  K(0x80073D74, 2.0f);
  const uint32_t window = place_window_at(hud::kOneViewWindow, {});
  mem.write_u8(hud::kMarkerCounts, 2);
  // The first marker has the blink bit 0x0100 and is hidden while the timer is above zero. The
  // second lacks it and is drawn in all the steps, hence a count of 1 or 2.
  halves(entry(0, 0), {10, 11, 0x0100 | 0x10 | 3});
  mem.write_u8(entry(0, 0) + 6, 0x40);
  halves(entry(0, 1), {20, 21, 0x20 | 2});
  mem.write_u8(entry(0, 1) + 6, 0x80);
  K(hud::kBlinkTimer, 0.5f);
  set_delta(0.25f);
  const struct {
    float timer;
    size_t drawn;
  } steps[] = {{0.25f, 1}, {0.0f, 2}, {-0.25f, 2}, {-0.5f, 2}, {-0.75f, 2}, {-1.0f, 2}, {0.75f, 1}};
  for (const auto& s : steps) {
    const size_t before = images->count();
    mem.write_u32(cursor, buffer);
    run(hud::kDrawViewMarkers, {cursor, window});
    EXPECT_EQ(mem.read_f32(hud::kBlinkTimer), s.timer);
    EXPECT_EQ(images->count() - before, s.drawn) << s.timer;
  }
  // The final step hides the blinking marker, so the last image and the single colour command
  // belong to the second one: kind 0x20 selects image 2, and colour index 2 with alpha 0x80 gives
  // 0x02122280.
  const Seen last = images->last();
  EXPECT_EQ((std::vector<uint32_t>{last.a[1], last.a[2], last.a[3]}), (std::vector<uint32_t>{hud::kMarkerImages[2], 20, 21}));
  EXPECT_EQ(emitted(), (std::vector<DlCommand>{{dl::kPrimColour, 0x02122280}}));
}

TEST_F(Markers, AViewsMarkersComeFromUnitsAndObjectsInItsZone) {
  // With this check answering 1, the expected markers depend on the owner, distance and zone of
  // what is placed below.
  fake(game::units::kUnitHitWindowOpen).returns(1);
  place_player(1);
  const uint32_t own = place_unit({.owner = 1, .x = 1000.0f, .y = 2000.0f});
  place_unit({.owner = 0, .x = 1010.0f, .y = 2000.0f});
  const uint32_t blinking = place_unit({.owner = 0, .x = 900.0f, .y = 2000.0f});  // kind 0x20: 50..200 away
  // This word makes the unit 100 away a blinking marker of kind 0x20, whereas the unit 10 away
  // gets kind 0.
  mem.write_u32(blinking + 0xA0, 1);
  place_unit({.owner = 0, .x = 995.0f, .y = 2000.0f, .zone = 1});
  const uint32_t pickup = place_process(20);
  bytes(pickup + 0x1C, {0, 2});
  K(pickup + 0x10, 1100.0f);
  K(pickup + 0x14, 2000.0f);
  run(kUnitHudStatus, {own, 1, 0});
  ASSERT_EQ(mem.read_u8(hud::kMarkerCounts + 1), 3);
  std::vector<uint16_t> flags;
  // The mask removes the colour bits and leaves kind and blink. The player's own unit and the unit
  // in zone 1 add nothing, so three markers remain, with the object's last.
  for (uint32_t i = 0; i < 3; ++i) flags.push_back(mem.read_u16(entry(1, i) + 4) & 0xFFF0);
  EXPECT_EQ(flags, (std::vector<uint16_t>{0x120, 0, 0x10})) << "the kind-4 list runs from the last linked unit";
  // Outside play the call still resets the view's count, so markers from the last frame in play do
  // not stay on screen.
  mem.write_u32(kCurrentState, 5);
  run(kUnitHudStatus, {own, 1, 0});
  EXPECT_EQ(mem.read_u8(hud::kMarkerCounts + 1), 0);
}


// ---- HUD words and windows ---------------------------------------------------------------------------

TEST_F(Hud, OpeningTheHudWiresTheWordsOfTheLayoutOnce) {
  place_map(32, 16);
  place_window_at(hud::kRadarWindow, {.elements = {{.kind = 23}}});
  for (uint32_t d : hud::kTwoViewWindows) place_window_at(d, {});
  // For match kind 10 nothing opens and the opened flag stays clear, so the later call with kind 2
  // can still do the work.
  mem.write_u32(ms::kMatchKind, 10);
  run(kOpenGameHud);
  EXPECT_EQ(mem.read_u16(hud::kHudOpened), 0);
  EXPECT_EQ(flags(0), 0);
  mem.write_u32(ms::kMatchKind, 2);
  mem.write_u8(hud::kViewCount, 2);
  mem.write_u8(ms::kPlayerCount, 2);
  run(kOpenGameHud);
  run(kOpenGameHud);
  EXPECT_EQ(mem.read_u16(hud::kHudOpened), 1);
  EXPECT_EQ(definition(0), hud::kRadarWindow);
  EXPECT_EQ(flags(3), 0) << "opened once";
  EXPECT_EQ(static_cast<int16_t>(mem.read_u16(element(hud::kRadarWindow, 0) + 4)), 120 - 8);
  for (uint32_t p = 0; p < 2; ++p) {
    const uint32_t d = hud::kTwoViewWindows[p];
    EXPECT_EQ(definition(1 + p), d);
    // The words wired here lie in the records just ahead of the window's definition. View p gets
    // the same words as view 0, moved on by p times the size of the target: 12 bytes for a gauge,
    // 8 for a slot, 4 for an image and 2 for a hide flag.
    EXPECT_EQ(mem.read_u32(d - 0xBC), hud::kGaugeData + 12 * p);
    EXPECT_EQ(mem.read_u32(d - 0x7C), hud::kSlotV + 8 * p);
    EXPECT_EQ(mem.read_u32(d - 0x6C), hud::kImageJ + 4 * p);
    EXPECT_EQ(mem.read_u32(d - 0x3C), hud::kSlotW + 8 * p);
    EXPECT_EQ(mem.read_u32(d - 0x2C), hud::kImageI + 4 * p);
    EXPECT_EQ(mem.read_u32(d), hud::kHideFlags + 2 * p);
  }
}

TEST_F(Hud, WeaponSettersChooseImagesAndElementKinds) {
  // Pairs of weapon kind and expected image. Kinds 0 and 7 share one image, and 11 and 0xFFFFFFFF
  // lie outside the known kinds, so they give no image but the slot is still bound.
  const std::pair<uint32_t, uint32_t> kinds[] = {{0, 0x80117414}, {7, 0x80117414}, {8, 0x80117430}, {9, 0x8011736C},
                                                 {10, 0x80117468}, {11, 0}, {0xFFFFFFFF, 0}};
  for (auto [kind, image] : kinds) {
    mem.write_u32(hud::kSlotW, 0);
    run(kBindSlot0WeaponHud, {0x80400010, 0, kind});
    EXPECT_EQ(mem.read_u32(hud::kImageI), image) << kind;
    EXPECT_EQ(mem.read_u32(hud::kSlotW), 0x80400010u);
    EXPECT_EQ(mem.read_u16(hud::kSlotW + 4), 50);
  }
  run(kBindSlot0WeaponHud, {0x80400020, 1, 0});
  EXPECT_EQ(mem.read_u32(hud::kSlotW + 8), 0u) << "player 1 of one";
  const uint32_t window = place_window_at(hud::kOneViewWindow, {.elements = std::vector<ElementSpec>(8)});
  const auto kinds_of = [&](int from, int to) {
    std::vector<int> out;
    for (int i = from; i <= to; ++i) out.push_back(mem.read_u8(element(window, i)));
    return out;
  };
  // A non-zero value here shows that binding weapon 0 actively clears the icon. It also turns
  // elements 4 to 7 into kind 1, and a real weapon gives them their kinds back.
  mem.write_u32(hud::kImageJ, 0x1234);
  run(kBindSlot1WeaponHud, {0x80400030, 0, 0});
  EXPECT_EQ(kinds_of(4, 7), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(mem.read_u32(hud::kImageJ), 0u);
  EXPECT_EQ(mem.read_u32(hud::kSlotV), 0x80400030u);
  run(kBindSlot1WeaponHud, {0x80400030, 0, 1});
  EXPECT_EQ(kinds_of(4, 7), (std::vector<int>{3, 10, 8, 14}));
  EXPECT_EQ(mem.read_u32(hud::kImageJ), 0u) << "weapon 1 has no icon";
  run(kBindSlot1WeaponHud, {0x80400030, 0, 17});
  EXPECT_EQ(mem.read_u32(hud::kImageJ), 0x801174F4u);
  // Three players: the narrow windows move elements 3..5.
  mem.write_u8(ms::kPlayerCount, 3);
  const uint32_t narrow = place_window_at(hud::kThreeViewWindows[1], {.elements = std::vector<ElementSpec>(6)});
  run(kBindSlot1WeaponHud, {0x80400030, 1, 2});
  EXPECT_EQ(mem.read_u8(element(narrow, 3)), 3);
  EXPECT_EQ(mem.read_u8(element(narrow, 5)), 14);
  EXPECT_EQ(mem.read_u32(hud::kImageJ + 4), 0x80117468u);
}

TEST_F(Hud, TheEnergyBarFollowsItsValuesAndKeepsAnEmptyFullValueEmpty) {
  // With a full length of 40, a full value of 100 and a current value of 50, the bar is 40 * 50 /
  // 100 = 20 long. The two doubles are the fractions at which the bar changes style.
  K(0x80073EE4, 40.0f);
  K(0x80073EEC, 2147483648.0f);
  D(0x80073EF0, 0.25);
  D(0x80073EF8, 0.75);
  const uint32_t values = scratch(8);
  words(values, {100, 50});
  run(kSetPlayerHudRecord, {values, values + 4, 0});
  const uint32_t window = place_window({.elements = {{.kind = 8, .data = hud::kGaugeData}}});
  const uint32_t bar = element(window, 0);
  const auto gauge = [&] { return run(hud::kUpdateHudGauge, {window, bar}); };
  struct Case {
    double low, high;
    uint8_t style;
  };
  // The fraction stays at 0.5 while the thresholds move around it: between them gives style 2,
  // below the low one style 1, and equal to the high one style 3.
  for (const Case& c : {Case{0.25, 0.75, 2}, Case{0.6, 0.75, 1}, Case{0.25, 0.5, 3}}) {
    D(0x80073EF0, c.low);
    D(0x80073EF8, c.high);
    // The record is bound again for each case because the gauge is recomputed when its values
    // change, and changing a threshold alone would leave the old style in place.
    run(kSetPlayerHudRecord, {values, values + 4, 0});
    EXPECT_EQ(gauge(), 0u);
    EXPECT_EQ(mem.read_u16(hud::kGaugeData + 8), 20);
    EXPECT_EQ(mem.read_u8(bar + 1), c.style);
  }
  mem.write_u16(hud::kGaugeData + 8, 0x7777);
  mem.write_u8(bar + 1, 0x55);
  gauge();
  EXPECT_EQ(mem.read_u16(hud::kGaugeData + 8), 0x7777) << "unchanged values write nothing";
  EXPECT_EQ(mem.read_u8(bar + 1), 0x55);
  // A full value of 0 must not reach the division. The bar becomes empty with style 1, although
  // the current value is still 50.
  words(values, {0, 50});
  gauge();
  EXPECT_EQ(mem.read_u16(hud::kGaugeData + 8), 0);
  EXPECT_EQ(mem.read_u8(bar + 1), 1);
  run(kHudScoreTable, {0});
  // A non-zero length is put in first, so the zero below has to come from the gauge update and
  // cannot be left over from the step before.
  mem.write_u16(hud::kGaugeData + 8, 9);
  gauge();
  EXPECT_EQ(mem.read_u16(hud::kGaugeData + 8), 0) << "no current value: an empty bar";
}

// ---- messages --------------------------------------------------------------------------------------

class Messages : public Hud {
 protected:
  void SetUp() override {
    Hud::SetUp();
    placement = place_message_windows();
  }
  // Copies the characters without writing a terminator. The extra byte asked for must therefore
  // already be zero in scratch memory.
  uint32_t text(const std::string& s) {
    const uint32_t a = scratch(static_cast<uint32_t>(s.size()) + 1);
    for (size_t i = 0; i < s.size(); ++i) mem.write_u8(a + static_cast<uint32_t>(i), static_cast<uint8_t>(s[i]));
    return a;
  }
  void queue(const std::string& s, uint32_t duration, uint32_t view = 0) { run(kShowHudMessage, {view, text(s), duration}); }
  // A view's queue takes 152 bytes: the message count at offset 0, four remaining times as floats
  // from offset 4, and from 0x14 the texts of all its messages in one string, each closed by '<'.
  std::string queued(uint32_t view = 0) const { return text_at(mem, hud::kQueues + 152 * view + 0x14); }
  uint16_t count(uint32_t view = 0) const { return mem.read_u16(hud::kQueues + 152 * view); }
  float time(uint32_t i) const { return mem.read_f32(hud::kQueues + 4 + 4 * i); }
  uint32_t placement = 0;
};

TEST_F(Messages, TheFirstMessageOpensTheWindowAndAFullQueueDropsMore) {
  queue("abc", 45);
  EXPECT_EQ(definition(0), hud::kMessageWindows[0]);
  EXPECT_EQ(mem.read_u32(hud::kMessageTextWords[0]), hud::kQueues + 0x14);
  // Opening the window for view 0 has pointed the shared behaviour at the first placement record,
  // which moves the text to that view's position.
  EXPECT_EQ(mem.read_u32(placement), hud::kPlacements);
  queue("de", 30);
  EXPECT_EQ(flags(1), 0) << "the window opens with the first message only";
  queue("f", 1);
  queue("g", 2);
  // The fifth message finds four waiting and is dropped whole: neither the count nor the joined
  // text changes.
  queue("h", 3);
  EXPECT_EQ(count(), 4);
  EXPECT_EQ(queued(), "abc<de<f<g<");
  EXPECT_EQ(time(0), 45.0f);
  EXPECT_EQ(time(1), 30.0f);
  queue("x", 1, 1);
  EXPECT_EQ(count(1), 0) << "view 1 of one";
}

TEST_F(Messages, TextsAreCutAt128CountedCharacters) {
  queue(std::string(200, 'x'), 5);
  // The closing '<' is not part of the 128 counted characters, so the stored text is 129 long
  // before its terminator.
  EXPECT_EQ(queued(), std::string(128, 'x') + "<");
  queue("y", 5);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(queued(), std::string(128, 'x'));
}

TEST_F(Messages, AgeingRemovesExpiredLinesAndReportsAnEmptyQueue) {
  queue("first", 10);
  queue("second", 1);
  // Two units of time leave "first" at 8 and take "second" to -1. The expired line goes together
  // with its part of the joined text, and the result stays 0 because a line is left.
  set_delta(2.0f);
  EXPECT_EQ(run(hud::kAgeMessageQueues[0]), 0u);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(queued(), "first<");
  EXPECT_EQ(time(0), 8.0f);
  set_delta(8.0f);
  EXPECT_EQ(run(hud::kAgeMessageQueues[0]), 0u) << "exactly 0.0 has not expired";
  // The line stands at exactly 0.0, so a further 0.5 takes it below zero. The queue is then empty,
  // which the return value 1 reports.
  set_delta(0.5f);
  EXPECT_EQ(run(hud::kAgeMessageQueues[0]), 1u);
  EXPECT_EQ(queued(), "");
}

// ---- objective panel --------------------------------------------------------------------------------

TEST_F(Hud, ObjectivePanelFormatsIntoItsBoundedBuffer) {
  Recorder& texts = fake(callee::kDrawText, "drawText");
  fake(callee::kMeasureTextWidth, "measureTextWidth").returns(10);
  const uint32_t format = 0x80073F00;
  const std::string f = "%d:%d:%d";
  // The loop runs one step past the text to store its terminator as well.
  for (size_t i = 0; i <= f.size(); ++i) mem.write_u8(format + static_cast<uint32_t>(i), i < f.size() ? f[i] : 0);
  const std::string digits = "0123456789abcdef";  // the console library's digit text
  // The number formatting is the console's own code and takes its digits from this table in game
  // data, so without it the expected texts could not be produced.
  for (size_t i = 0; i < digits.size(); ++i) mem.write_u8(0x80127E00 + static_cast<uint32_t>(i), digits[i]);
  mem.write_u32(0x802194A0, 14);
  mem.write_u32(0x802194B0, 7);
  // The text shows the number of nodes in the view's linked list, the counter's value and the
  // counted word. The second case links a node to itself, and the walk stops at 1024. In the
  // third, "0:0:123456789" is cut to nine characters, which with the terminator fill the 10-byte
  // buffer.
  struct Case {
    uint8_t players;
    uint32_t window, view;
    int nodes;
    bool cycle;
    uint32_t counted;
    std::string text;
  };
  const Case cases[] = {
      {1, hud::kOneViewWindow, 0, 2, false, 7, "2:0:7"},
      {1, hud::kOneViewWindow, 0, 1, true, 7, "1024:0:7"},
      {4, hud::kFourViewWindows[3], 3, 0, false, 123456789, "0:0:12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    mem.write_u8(ms::kPlayerCount, c.players);
    mem.write_u32(0x802194B0, c.counted);
    const uint32_t window = place_window_at(c.window, {.elements = {{.kind = 23, .x = 100, .y = 8}}});
    const uint32_t player = game::units::player_address(c.view);
    const uint32_t group = scratch(0xA4);
    mem.write_u32(player + 0x1B8, group);
    uint32_t previous = 0;
    for (int n = 0; n < c.nodes; ++n) {
      const uint32_t node = scratch(0x40);
      // The group holds the first node at offset 0xA0 and a node its successor at 0x20. With no
      // nodes the head stays zero and the list counts as empty.
      if (previous == 0) mem.write_u32(group + 0xA0, node); else mem.write_u32(previous + 0x20, node);
      if (c.cycle) mem.write_u32(node + 0x20, node);
      previous = node;
    }
    mem.write_u32(hud::kObjectiveIcon + 4 * c.view, image(8, 8));
    mem.write_u32(hud::kObjectiveCounter + 4 * c.view, scratch(4));
    // View 3's buffer is the last one and the blip list follows it directly, so a text longer than
    // its 10 bytes would change this word.
    mem.write_u32(hud::kBlips, 0xA5A5A5A5);
    mem.write_u32(cursor, buffer);
    run(hud::kDrawObjectivePanel, {cursor, window, element(window, 0)});
    const uint32_t out = hud::kObjectiveText + 10 * c.view;
    EXPECT_EQ(text_at(mem, out), c.text);
    EXPECT_EQ(mem.read_u32(hud::kBlips), 0xA5A5A5A5u) << "the blip list after the last buffer";
    const Seen t = texts.last();
    // The text is aligned to the right: the element's x of 100, less the measured width 10 and a
    // gap of 3, puts its start at 87.
    EXPECT_EQ((std::vector<uint32_t>{t.a[1], t.a[2], t.a[3], t.stack[0]}), (std::vector<uint32_t>{out, 0, 100 - 10 - 3, 8}));
  }
}

// ---- real callers -----------------------------------------------------------------------------------

TEST_F(Hud, TheModeSetUpResetsTheHud) {
  Recorder& fonts = fake(hud::calls::kLoadFont, "loadFont");
  fake(hud::calls::kLoadCompressedAsset, "loadCompressedAsset");
  // Everything the reset should touch is first given the opposite of its reset value, so a field
  // that the set-up skips makes the test fail.
  for (uint32_t p = 0; p < 4; ++p) mem.write_u16(hud::kQueues + 152 * p, 3);
  for (uint32_t k = 0; k < 9; ++k) mem.write_u16(hud::kHideFlags + 2 * k, 1);
  bytes(hud::kChoiceDone, {0, 0, 0, 0});
  mem.write_u16(hud::kHudOpened, 1);
  run(game::frontend::callee::kGameArenaReset);
  run(kResetFrontEndForMode);
  std::vector<uint32_t> slots;
  for (const Seen& s : fonts.calls()) slots.push_back(s.a[3]);
  // The fourth argument of the font loads is the slot: slots 0, 2 and 3 are loaded in that order,
  // and slot 1 is not.
  EXPECT_EQ(slots, (std::vector<uint32_t>{0, 2, 3}));
  for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(mem.read_u16(hud::kQueues + 152 * p), 0);
  for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(mem.read_u16(hud::kHideFlags + 2 * k), 0);
  for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(mem.read_u8(hud::kChoiceDone + p), 1);
  EXPECT_EQ(mem.read_u16(hud::kHudOpened), 0);
}

TEST_F(Hud, TheTimedProcessQueuesItsMessageForTheFirstView) {
  const uint32_t placement = place_message_windows();
  const uint32_t message = scratch(8);
  bytes(message, {'h', 'i', 0});
  // The text is reached through entry 1 of the process's message table, so the pointer has to be
  // in place before the process runs.
  mem.write_u32(game::kKind0MessageTable + 4, message);
  const uint32_t record = scratch(16), verdict = scratch(4);
  mem.write_u32(record + 0xC, 15);
  run(0x800A2E5C, {record, verdict});
  EXPECT_EQ(mem.read_u16(hud::kQueues), 1);
  EXPECT_EQ(mem.read_f32(hud::kQueues + 4), 45.0f);
  // The rest follows from that one call: the process queues the text for view 0, and as the first
  // message there it opens the window and sets the placement.
  EXPECT_EQ(text_at(mem, hud::kQueues + 0x14), "hi<");
  EXPECT_EQ(definition(0), hud::kMessageWindows[0]);
  EXPECT_EQ(mem.read_u32(placement), hud::kPlacements);
}

}  // namespace hud_test
}  // namespace
}  // namespace wintest
