// The player HUD windows: the HUD words and their setters, the reset and the opening of the HUD,
// the energy bar and objective panel callbacks, and the per-view message queues.
#include <cstdio>

#include "game/audio/kit/print.h"
#include "game/frontend/hud.h"
#include "game/frontend/support.h"
#include "game/units/players.h"

namespace game::frontend {

namespace {

using namespace hud;
namespace ms = match_setup;

// Address of the queue record of view p. A record starts with its line count as a halfword, holds
// the lines as one text at kQueueText, and keeps one float of remaining time per line at
// kQueueTimes.
uint32_t queue_of(uint32_t p) { return kQueues + kQueueBytes * p; }

// Weapons 2 to 17 index the table after subtracting 2, so weapon 4 takes kIcons[2], 0x80117334.
// Weapons 0, 1 and anything above 17 give 0, which means no icon. Weapons 5 and 16 share one
// image.
uint32_t weapon_icon(uint32_t weapon) {
  static constexpr uint32_t kIcons[16] = {0x80117468, 0x8011736C, 0x80117334, 0x80117350, 0x801173A4, 0x801173DC,
                                          0x801174A0, 0x801174BC, 0x80117484, 0x80117388, 0x80117430, 0x801174D8,
                                          0x8011744C, 0x801173C0, 0x80117350, 0x801174F4};
  return weapon >= 2 && weapon <= 17 ? kIcons[weapon - 2] : 0;
}

// The player's HUD window and whether the layout is the narrow one (three or four players).
struct PlayerWindow {
  uint32_t window;
  uint16_t split;
};
// Picks by the player count in the match set-up. A player number that the layout has no window for
// falls back to the layout's first window, and a count outside 2 to 4 gives the one-view window.
PlayerWindow player_window(const uint8_t* rdram, uint32_t player) {
  switch (rd8(rdram, ms::kPlayerCount)) {
    case 2:
      return {player == 1 ? kTwoViewWindows[1] : kTwoViewWindows[0], 0};
    case 3:
      return {player == 1 ? kThreeViewWindows[1] : player == 2 ? kThreeViewWindows[2] : kThreeViewWindows[0], 1};
    case 4:
      return {player >= 1 && player <= 3 ? kFourViewWindows[player] : kFourViewWindows[0], 1};
    default:
      return {kOneViewWindow, 0};
  }
}

uint32_t level_icon(const uint8_t* rdram) {
  switch (rds32(rdram, kLevelId)) {
    case 2: return 0x80117794;
    case 4: return 0x80117708;
    case 6: return 0x80117724;
    case 12: return 0x801176EC;
    default: return 0;
  }
}

// A result of 0 means no icon, and drawObjectivePanel then draws no icon or counter. Mode 7 has an
// icon only while kCountedObjects is nonzero.
uint32_t objective_icon(const uint8_t* rdram) {
  switch (rds32(rdram, kGameMode)) {
    case 0:
    case 8: return 0x801177B0;
    case 2: return 0x80117724;
    case 7: return rds32(rdram, kCountedObjects) == 0 ? 0 : level_icon(rdram);
    case 13:
    case 14: return level_icon(rdram);
    default: return 0;
  }
}

// A slot takes 8 bytes: the address of the shown value, then its width as a halfword at +4.
// Callers therefore step by 8 * p.
void set_slot(uint8_t* rdram, uint32_t slot, uint32_t pointer, uint16_t width) {
  wr32(rdram, slot, pointer);
  wr16(rdram, slot + 4, width);
}

// Counts the nodes of a chain linked through word +0x20, at most kMaxChainNodes; `visit` sees
// each node. A link that is not a followable pointer ends the chain.
template <typename Visit>
int walk_chain(const uint8_t* rdram, uint32_t first, Visit visit) {
  int n = 0;
  // The link is checked before the node is read, and the node limit also ends a chain that loops
  // back on itself.
  for (uint32_t node = first; followable(node) && n < kMaxChainNodes; node = rd32(rdram, node + 0x20)) {
    visit(node);
    ++n;
  }
  return n;
}
// A record that cannot be followed gives 0, which walk_chain counts as an empty chain.
uint32_t chain_head(const uint8_t* rdram, uint32_t record) {
  return followable(record) ? rd32(rdram, record + 0xA0) : 0;
}

}  // namespace

// Clearing kHudOpened here is what lets the next openGameHud run, so this has to come first for
// each new HUD.
void resetGameHud(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  struct Font {
    uint32_t start, end, image, slot;
  };
  static constexpr Font kFonts[3] = {{0xB04729C0, 0xB0472BAC, 0x80116860, 0},
                                     {0xB0472DA0, 0xB0472F8C, 0x80116898, 2},
                                     {0xB0472F90, 0xB047317C, 0x801168B4, 3}};
  for (const Font& f : kFonts) call(rdram, ctx, calls::kLoadCompressedAsset, {f.image, 1});
  // The fonts are set up from the images requested by the loop above, so the two loops keep this
  // order. The three font records lie outside the runs of records cleared below.
  for (const Font& f : kFonts) call(rdram, ctx, calls::kLoadFont, {f.start, f.end, f.image, f.slot});
  constexpr uint32_t kAssetBytes = 28, kLoaded = 0xC;
  for (uint32_t k = 0; k < 20; ++k) {
    // Records 8 and 18, at 0x801173F8 and 0x80117510, keep their loaded word. The weapon icons are
    // in the rest of this run.
    if (k != 8 && k != 18) wr32(rdram, 0x80117318 + kAssetBytes * k + kLoaded, 0);
  }
  for (uint32_t a : {0x80116E9Cu, 0x80116F44u, 0x80116F60u}) wr32(rdram, a + kLoaded, 0);
  // This run ends with the record at 0x801177B0 (k = 22), so it covers the icons that level_icon
  // and objective_icon return.
  for (uint32_t k = 0; k < 23; ++k) wr32(rdram, 0x80117548 + kAssetBytes * k + kLoaded, 0);
  for (uint32_t k = 0; k < 35; ++k) wr32(rdram, 0x801179FC + kAssetBytes * k + kLoaded, 0);
  for (uint32_t p = 0; p < 4; ++p) {
    // A zero count and an empty text make the queue empty. The times can stay, because
    // ageMessageQueue reads only as many as the count and func_800CA620 writes a time before
    // counting it.
    wr16(rdram, queue_of(p), 0);
    wr8(rdram, queue_of(p) + kQueueText, 0);
    call(rdram, ctx, kHudScoreTable, {p});
  }
  // Clears the words from kObjectiveCounter up to, but not including, kItemWord, so it depends on
  // how these addresses are ordered in memory.
  for (uint32_t a = kObjectiveCounter; a < kItemWord; a += 4) wr32(rdram, a, 0);
  wr32(rdram, kRadarSwitches, 0);
  clear_hide_flags(rdram);
  wr16(rdram, kHudOpened, 0);
  for (uint32_t p = 0; p < 4; ++p) wr8(rdram, kChoiceDone + p, 1);
}

// Points the element data words of each player's window at that player's slots, images and gauge,
// then opens the window. The setters can afterwards change what is shown by writing the slots
// alone. It runs once per reset, and not at all for match kind 10.
void openGameHud(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  if (rd16(rdram, kHudOpened) != 0 || rds32(rdram, ms::kMatchKind) == 10) return;
  wr16(rdram, kHudOpened, 1);
  call(rdram, ctx, kOpenRadarWindow);
  // Offsets below the window definition of its element data words: gauge data, slot V, image J,
  // slot W, image I and slot S (one view only).
  struct Layout {
    const uint32_t* windows;
    uint32_t count;
    // Distances to subtract from the window definition, in the same order as `words` below. A 0
    // marks an element that the layout lacks.
    uint32_t offsets[6];
  };
  static constexpr Layout kOne{&kOneViewWindow, 1, {0xCC, 0x8C, 0x7C, 0x4C, 0x3C, 0x2C}};
  static constexpr Layout kTwo{kTwoViewWindows, 2, {0xBC, 0x7C, 0x6C, 0x3C, 0x2C, 0}};
  static constexpr Layout kThree{kThreeViewWindows, 3, {0x8C, 0x6C, 0x5C, 0x3C, 0x2C, 0}};
  static constexpr Layout kFour{kFourViewWindows, 4, {0x8C, 0x6C, 0x5C, 0x3C, 0x2C, 0}};
  const uint8_t views = rd8(rdram, kViewCount);
  // Any view count other than 2, 3 or 4 uses the one-view layout.
  const Layout& l = views == 2 ? kTwo : views == 3 ? kThree : views == 4 ? kFour : kOne;
  for (uint32_t p = 0; p < l.count; ++p) {
    const uint32_t d = l.windows[p];
    const uint32_t words[6] = {kGaugeData + kGaugeDataBytes * p, kSlotV + 8 * p, kImageJ + 4 * p,
                               kSlotW + 8 * p, kImageI + 4 * p, kSlotS + 8 * p};
    for (int i = 0; i < 6; ++i) {
      // With two views and p = 1, for example, the word at kTwoViewWindows[1] - 0x7C receives
      // kSlotV + 8, while slot S is skipped because its offset is 0.
      if (l.offsets[i] != 0) wr32(rdram, d - l.offsets[i], words[i]);
    }
    // The definition receives the address of the player's hide halfword, not its value, so the
    // flag can change later without touching the window.
    wr32(rdram, d + window_def::kHide, kHideFlags + 2 * p);
    call(rdram, ctx, kOpenWindow, {d, 0, 1});
  }
}

void func_800C8F00(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t pointer = arg(ctx, 0), p = arg(ctx, 1) & 0xFFFF, kind = arg(ctx, 2);
  if (!player_in_count(rdram, p)) return;
  set_slot(rdram, kSlotW + 8 * p, pointer, kSlotWidth);
  // Kinds 0 to 7 share one image, kinds 8, 9 and 10 have their own, and anything higher clears the
  // image.
  const uint32_t image = kind <= 7 ? 0x80117414 : kind == 8 ? 0x80117430 : kind == 9 ? 0x8011736C
                         : kind == 10 ? 0x80117468 : 0;
  wr32(rdram, kImageI + 4 * p, image);
}

void func_800C9010(uint8_t*, quorl_context* ctx) { set_v0(ctx, weapon_icon(arg(ctx, 0))); }

// Returns two results: the window address in v0, and the narrow-layout flag as a halfword at the
// address in a1.
void playerHudWindow(uint8_t* rdram, quorl_context* ctx) {
  const PlayerWindow w = player_window(rdram, arg(ctx, 0) & 0xFFFF);
  wr16(rdram, arg(ctx, 1), w.split);
  set_v0(ctx, w.window);
}

// Sets slot V and image J of one player and switches the kinds of the elements that belong to
// them. Weapon 0 gives those elements kind 1 and has no icon.
void func_800C924C(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t pointer = arg(ctx, 0), p = arg(ctx, 1) & 0xFFFF, weapon = arg(ctx, 2);
  if (!player_in_count(rdram, p)) return;
  const PlayerWindow w = player_window(rdram, p);
  const uint32_t e = first_element(rdram, w.window);
  const auto kinds = [&](uint32_t first, std::initializer_list<uint8_t> values) {
    // Without a followable element list only the kinds are skipped; the slot and the image are
    // still set below.
    if (!followable(e)) return;
    uint32_t n = first;
    for (uint8_t v : values) wr8(rdram, e + ui_element::kBytes * n++ + ui_element::kKind, v);
  };
  if (w.split == 0) {
    // The wide layouts use elements 4 to 7. The narrow one uses elements 3 to 5 and has no
    // counterpart for the element of kind 10.
    weapon == 0 ? kinds(4, {1, 1, 1, 1}) : kinds(4, {3, 10, 8, 14});
  } else {
    weapon == 0 ? kinds(3, {1, 1, 1}) : kinds(3, {3, 8, 14});
  }
  set_slot(rdram, kSlotV + 8 * p, pointer, kSlotWidth);
  wr32(rdram, kImageJ + 4 * p, weapon_icon(weapon));
}

// openGameHud links slot S to an element in the one-view layout only, so with more views the value
// is stored without being linked to a window.
void setPlayerHudValue(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 1) & 0xFFFF;
  if (player_in_count(rdram, p)) set_slot(rdram, kSlotS + 8 * p, arg(ctx, 0), kScoreWidth);
}

// A gauge record holds the address of the full value, the address of the current value, and the
// full and current values last drawn. The addresses are kept so that updateHudGauge can read fresh
// values on each call.
void setPlayerHudRecord(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 2) & 0xFFFF;
  if (!player_in_count(rdram, p)) return;
  const uint32_t r = kGauges + 16 * p;
  wr32(rdram, r, arg(ctx, 0));
  wr32(rdram, r + 4, arg(ctx, 1));
  // Remembered values of -1 differ from ordinary readings, so the next updateHudGauge recomputes
  // the bar. Without this, a new record with the same numbers as the old one would keep the old
  // length.
  wr32(rdram, r + 8, 0xFFFFFFFF);
  wr32(rdram, r + 12, 0xFFFFFFFF);
}

void func_800C9680(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, objective_icon(rdram)); }

// The icon is chosen at the time of this call, so game mode, level and kCountedObjects must be set
// beforehand; a later change to them does not update it.
void func_800C975C(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t pointer = arg(ctx, 0), p = arg(ctx, 1) & 0xFFFF;
  if (!player_in_count(rdram, p)) return;
  wr32(rdram, kObjectiveCounter + 4 * p, pointer);
  wr32(rdram, kObjectiveIcon + 4 * p, objective_icon(rdram));
}

void setHudItemWord(uint8_t* rdram, quorl_context* ctx) { wr32(rdram, kItemWord, arg(ctx, 0)); }

// Clears the pointers and images but leaves the slot widths, which the setters write again
// together with a pointer.
void hudScoreTable(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 0) & 0xFFFF;
  if (!player_in_count(rdram, p)) return;
  wr32(rdram, kSlotW + 8 * p, 0);
  wr32(rdram, kSlotV + 8 * p, 0);
  wr32(rdram, kSlotS + 8 * p, 0);
  wr32(rdram, kImageI + 4 * p, 0);
  wr32(rdram, kImageJ + 4 * p, 0);
  // Only the address of the current value is cleared, since that is the word updateHudGauge tests
  // before it empties the bar.
  wr32(rdram, kGauges + 16 * p + 4, 0);
}

// Turns the player's two values into a bar length and a style, and writes them only when a value
// has changed since the last call. v0 is 0 on every path.
void updateHudGauge(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t element = arg(ctx, 1);
  set_v0(ctx, 0);
  const uint32_t data = rd32(rdram, element + ui_element::kData);
  // The player is found by matching the element's data address against the first three gauge data
  // blocks; anything else counts as player 3.
  uint32_t p = 3;
  for (uint32_t i = 0; i < 3; ++i) {
    if (data == kGaugeData + kGaugeDataBytes * i) p = i;
  }
  // The scale is the length of a full bar, with one value for a single player and another for
  // split views.
  const float scale = rd8(rdram, ms::kPlayerCount) < 2 ? rdf(rdram, 0x80073EE4) : rdf(rdram, 0x80073EE8);
  const uint32_t r = kGauges + 16 * p;
  if (rd32(rdram, r + 4) == 0) {
    wr16(rdram, data + kGaugeLength, 0);
    return;
  }
  const uint32_t full_at = rd32(rdram, r), current_at = rd32(rdram, r + 4);
  if (!followable(full_at) || !followable(current_at)) return;
  const int32_t full = rds32(rdram, full_at), current = rds32(rdram, current_at);
  if (full == rds32(rdram, r + 8) && current == rds32(rdram, r + 12)) return;
  wr32(rdram, r + 8, static_cast<uint32_t>(full));
  wr32(rdram, r + 12, static_cast<uint32_t>(current));
  if (full == 0) {
    // No full value: an empty bar rather than a ratio of infinity or NaN.
    wr16(rdram, data + kGaugeLength, 0);
    wr8(rdram, element + ui_element::kStyle, 1);
    return;
  }
  const float ratio = static_cast<float>(current) / static_cast<float>(full);
  // With full 200 and current 50 the ratio is 0.25, so the bar gets a quarter of the scale, with
  // the fraction cut off.
  wr16(rdram, data + kGaugeLength, static_cast<uint16_t>(trunc_unsigned(ratio * scale, rdf(rdram, 0x80073EEC))));
  const double r64 = ratio;
  // The thresholds are doubles in game memory, hence the widened ratio. Style 1 is below the
  // first, style 3 is at or above the second, and style 2 lies between, including the first
  // threshold itself.
  const uint8_t style = r64 < rdd(rdram, 0x80073EF0) ? 1 : r64 >= rdd(rdram, 0x80073EF8) ? 3 : 2;
  wr8(rdram, element + ui_element::kStyle, style);
}

// Draws one of three panels: a row of seat icons in modes 1, 3 and 11, an icon with a text built
// from counted nodes in mode 14, and an icon with the player's counter in the other modes. The
// view, and with it the player, comes from the window.
void drawObjectivePanel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cursor_word = arg(ctx, 0), window = arg(ctx, 1), element = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x38);
  const int32_t ex = rds16(rdram, element + ui_element::kX), wx = rds16(rdram, window + window_def::kX);
  const int32_t X = ex + wx;
  const int32_t Y = rds16(rdram, element + ui_element::kY) + rds16(rdram, window + window_def::kY);
  const uint32_t v = view_of_window(rdram, window);
  const uint32_t player = units::player_address(v);
  // Windows 0 and 2 of the four-view layout grow to the right from X; the others grow to the left.
  const bool rightward = window == kFourViewWindows[0] || window == kFourViewWindows[2];
  const int32_t mode = rds32(rdram, kGameMode);
  const auto mode2d = [&](uint32_t m) { call(rdram, ctx, callee::kSet2DRenderMode, {cursor_word, m}); };
  // Here and in the text helpers `scale` is the address of the factor in game memory, not the
  // factor itself. Its word is passed on unconverted.
  const auto image = [&](uint32_t img, int32_t x, int32_t y, uint32_t scale) {
    call(rdram, ctx, callee::kDrawImage, {cursor_word, img, s16_word(x), s16_word(y)},
         {rd32(rdram, scale), rd32(rdram, scale)});
  };
  const auto text = [&](uint32_t t, int32_t x, int32_t y, uint32_t scale) {
    call(rdram, ctx, callee::kDrawText, {cursor_word, t, 0, s16_word(x)}, {s16_word(y), rd32(rdram, scale), rd32(rdram, scale)});
  };
  // The measured width comes back as a signed halfword, so the upper half of the result is dropped
  // before use.
  const auto width = [&](uint32_t t, uint32_t scale) {
    return static_cast<int32_t>(static_cast<int16_t>(call(rdram, ctx, callee::kMeasureTextWidth, {t, 0, rd32(rdram, scale)})));
  };
  // Starts the search with 0 and continues from each process found. Returns 0 when none matches.
  const auto first_process = [&](uint32_t kind, auto&& match) {
    for (uint32_t r = call(rdram, ctx, calls::kNextProcessOfKind, {0, kind}); r != 0;
         r = call(rdram, ctx, calls::kNextProcessOfKind, {r, kind})) {
      if (match(r)) return r;
    }
    return 0u;
  };
  const uint32_t buffer = kObjectiveText + kObjectiveTextBytes * v;
  if (mode == 1 || mode == 3 || mode == 11) {
    // Two bits per seat: the lower one is set by the player's own two chains, the upper one by the
    // chain of the zone process.
    uint32_t bits = 0;
    const auto seat_bits = [&](uint32_t first, uint32_t shift) {
      walk_chain(rdram, first, [&](uint32_t node) {
        const uint8_t k = rd8(rdram, node + 0x36);
        // Seat 2 with shift 1 sets bit 5, which the drawing loop reads as pair 2 for k = 2. A seat
        // byte above 3 counts as seat 0.
        bits |= k <= 3 ? 1u << (2 * k + shift) : 1u << shift;
      });
    };
    for (uint32_t group : {0x1B8u, 0x1C4u}) seat_bits(chain_head(rdram, rd32(rdram, player + group)), 0);
    const uint32_t zone = first_process(20, [&](uint32_t r) { return rd8(rdram, r + 0x1D) == v; });
    if (zone != 0) seat_bits(rd32(rdram, zone + 0xC), 1);
    mode2d(4);
    // The width of this one icon spaces the whole row, whichever icons are drawn.
    const int32_t step = rd16(rdram, 0x80117724 + image_record::kWidth);
    int32_t x = rightward ? X : X + 6;
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t pair = (bits >> (2 * k)) & 3;
      // A seat with no bits takes up no room, because x moves only after an icon is drawn.
      if (pair == 0) continue;
      // Pair 1, in the player's chains alone, gets the full lowest byte of 0xFF; pairs 2 and 3,
      // which involve the zone, get 0x80.
      emit(rdram, cursor_word, dl::kPrimColour, pair == 1 ? 0x000000FF : 0x00000080);
      const uint32_t seat = rd32(rdram, ms::kSeatTeam + 4 * k);
      const uint32_t icon = seat == 2 ? 0x8011775C : seat == 1 ? 0x80117724 : seat == 4 ? 0x80117740 : 0x80117778;
      image(icon, x, Y, 0x80073F18);
      x = rightward ? x + step : x - step;
    }
  } else if (mode == 14) {
    // The visitor does nothing, as only the number of nodes is wanted.
    const int c = walk_chain(rdram, chain_head(rdram, rd32(rdram, player + 0x1B8)), [](uint32_t) {});
    const uint32_t goal = first_process(19, [&](uint32_t r) { return rd8(rdram, r + 0xA) == 0; });
    const uint32_t t = goal != 0 ? rd16(rdram, goal + 0x22) : 0;
    const uint32_t icon = rd32(rdram, kObjectiveIcon + 4 * v);
    if (!followable(icon)) return;
    mode2d(1);
    image(icon, X, Y, 0x80073F1C);
    // In this mode the counter word is only a switch for the text; the halfword it points to is
    // not read.
    if (rd32(rdram, kObjectiveCounter + 4 * v) == 0) return;
    mode2d(2);
    emit(rdram, cursor_word, dl::kPrimColour, 0xFFFFFFFF);
    kit::boundedSprintf(rdram, ctx, kObjectiveTextBytes, {buffer, 0x80073F00, static_cast<uint32_t>(c), t},
                        {rd32(rdram, kCountedObjects)});
    // Ends the text 3 units left of the icon: with X = 200 and a width of 40 it starts at 157.
    text(buffer, X - width(buffer, 0x80073F1C) - 3, Y, 0x80073F1C);
  } else {
    const uint32_t icon = rd32(rdram, kObjectiveIcon + 4 * v);
    if (!followable(icon)) return;
    mode2d(1);
    image(icon, X, Y, 0x80073F20);
    const uint32_t counter = rd32(rdram, kObjectiveCounter + 4 * v);
    // The counter is a halfword and need not lie on a word boundary, so the pointer test ignores
    // the low two address bits while the read below uses the full address.
    if (!followable(counter & ~3u)) return;
    mode2d(2);
    emit(rdram, cursor_word, dl::kPrimColour, 0xFFFFFFFF);
    const uint32_t value = rd16(rdram, counter);
    // This is the icon of modes 0 and 8, whose text shows the value alone; the others also pass
    // kCountedObjects to the format.
    if (icon == 0x801177B0) {
      kit::boundedSprintf(rdram, ctx, kObjectiveTextBytes, {buffer, 0x80073F0C, value});
    } else {
      kit::boundedSprintf(rdram, ctx, kObjectiveTextBytes, {buffer, 0x80073F10, value, rd32(rdram, kCountedObjects)});
    }
    if (rightward) {
      // Starts the text 3 units past the right edge of the icon, the mirror image of the leftward
      // case.
      text(buffer, ex + rd16(rdram, icon + image_record::kWidth) + 3 + wx, Y, 0x80073F24);
    } else {
      text(buffer, X - width(buffer, 0x80073F28) - 3, Y, 0x80073F28);
    }
  }
}

// Appends a message with its duration to the queue of view p, and opens the message window if the
// queue was empty. A view that does not exist or a full queue drops the message.
void func_800CA620(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, 0) & 0xFFFF, message = arg(ctx, 1), duration = arg(ctx, 2) & 0xFFFF;
  Frame frame(rdram, ctx, 0x20);
  if (p >= rd8(rdram, kViewCount) || p >= kViews) return;
  const uint32_t q = queue_of(p);
  const uint16_t n = rd16(rdram, q);
  if (n >= kMaxMessages) return;
  uint32_t c = q + kQueueText;
  int l = 0;
  // Walks over the stored lines to find where the text ends. Each pass stops on a line end, which
  // the next pass steps over, so after the last pass c rests on the final line end.
  for (uint16_t line = 0; line < n; ++line) {
    if (rd8(rdram, c) == kLineEnd) ++c;
    while (rd8(rdram, c) != kLineEnd && l < kMaxMessageCharacters) {
      ++c;
      ++l;
    }
    if (l >= kMaxMessageCharacters) {
      wr8(rdram, c, 0);
      return;
    }
  }
  if (l != 0) {
    // Rewrites the line end that the walk stopped on and moves past it. With "AB" stored, a new
    // "CD" then follows directly after AB's line end.
    wr8(rdram, c++, kLineEnd);
    ++l;
  }
  // Stops at the end of the message or at the character limit, so a long message is cut. The line
  // end and the closing zero are added after it in both cases.
  for (uint32_t s = message; rd8(rdram, s) != 0 && l < kMaxMessageCharacters; ++s, ++l) wr8(rdram, c++, rd8(rdram, s));
  wr8(rdram, c++, kLineEnd);
  wr8(rdram, c, 0);
  // The time goes in at index n, matching the line's position in the text; ageMessageQueue relies
  // on the two staying in step.
  wrf(rdram, q + kQueueTimes + 4 * n, static_cast<float>(duration));
  wr16(rdram, q, static_cast<uint16_t>(n + 1));
  uint32_t w;
  // Chooses the message window by layout: 0 for one player, 1 and 2 for two, 1, 5 and 6 for three,
  // and 3 to 6 for four.
  switch (rd8(rdram, ms::kPlayerCount)) {
    case 1: w = 0; break;
    case 2: w = p == 0 ? 1 : 2; break;
    case 3: w = p == 0 ? 1 : p == 1 ? 5 : 6; break;
    case 4: w = 3 + p; break;
    default: w = p == 0 ? 0 : p == 1 ? 2 : 6; break;
  }
  // Only the first message opens the window. Later ones join the same text, which the open window
  // already points to.
  if (n + 1 == 1) call(rdram, ctx, kOpenMessageWindow, {q, w, p});
}

// Links message window w to queue q and to the placement of view p before opening it. An index
// above 6 falls back to window 0.
void func_800CA4A0(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t q = arg(ctx, 0), p = arg(ctx, 2);
  uint32_t w = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  if (w > 6) w = 0;
  // The window shows the queue's text in place, so lines added or removed later need no copying.
  wr32(rdram, kMessageTextWords[w], q + kQueueText);
  if (p < kViews) {
    const uint32_t list = first_element(rdram, kMessageWindows[w]);
    // Two links are followed here: the element's word at +0x1C is itself the address of the word
    // that receives the placement, so both are checked.
    const uint32_t placement_word = followable(list) ? rd32(rdram, list + 0x1C) : 0;
    if (followable(placement_word)) wr32(rdram, placement_word, kPlacements + 16 * p);
  }
  call(rdram, ctx, kOpenWindow, {kMessageWindows[w], 0, 1});
}

// Takes the frame time off each waiting line, removes those that have run out, and returns 1 in v0
// once the queue is empty.
void ageMessageQueue(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t q = arg(ctx, 0);
  for (uint16_t i = 0; i < rd16(rdram, q); ++i) {
    const uint32_t time = q + kQueueTimes + 4 * i;
    const float left = rdf(rdram, time) - rdf(rdram, kFrameDelta);
    wrf(rdram, time, left);
    // A line goes only when its time falls below zero; at exactly 0 it remains.
    if (!(left < 0.0f)) continue;
    const uint16_t n = rd16(rdram, q);
    // Moves the later times down one place, as the text copy below does with their lines.
    for (uint16_t j = i; j + 1 < n && j + 1 < kMaxMessages; ++j) {
      wrf(rdram, q + kQueueTimes + 4 * j, rdf(rdram, q + kQueueTimes + 4 * (j + 1)));
    }
    // Line i runs from after the i-th line end through its own line end.
    const uint32_t text = q + kQueueText, text_end = q + kQueueBytes;
    uint32_t start = text;
    // With "AB" and "CD" stored and i = 1, the scan passes A, B and the line end, leaving start at
    // offset 3, on the C.
    for (uint16_t line = 0; line < i && start < text_end; ++start) {
      if (rd8(rdram, start) == kLineEnd) ++line;
    }
    uint32_t end = start;
    while (end < text_end && rd8(rdram, end) != kLineEnd && rd8(rdram, end) != 0) ++end;
    if (end < text_end && rd8(rdram, end) == kLineEnd) ++end;
    uint32_t to = start;
    // Closes the gap by copying the rest down, closing zero included. Going from low to high
    // addresses suits the overlap, because `to` never gets ahead of `from`.
    for (uint32_t from = end; from < text_end; ++from, ++to) {
      const uint8_t b = rd8(rdram, from);
      wr8(rdram, to, b);
      if (b == 0) break;
    }
    wr16(rdram, q, static_cast<uint16_t>(n - 1));
  }
  set_v0(ctx, rd16(rdram, q) == 0 ? 1 : 0);
}

namespace {
// Ages the queue of a fixed view and passes the result on as a sign-extended halfword.
void age_queue_of_view(uint8_t* rdram, quorl_context* ctx, uint32_t p) {
  Frame frame(rdram, ctx, 0x18);
  set_v0(ctx, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(call(rdram, ctx, kAgeMessageQueue, {queue_of(p)})))));
}
}  // namespace

// Each of these four entry points has its view built in, so the caller need not pass one.
void ageMessageQueue0(uint8_t* rdram, quorl_context* ctx) { age_queue_of_view(rdram, ctx, 0); }
void ageMessageQueue1(uint8_t* rdram, quorl_context* ctx) { age_queue_of_view(rdram, ctx, 1); }
void ageMessageQueue2(uint8_t* rdram, quorl_context* ctx) { age_queue_of_view(rdram, ctx, 2); }
void ageMessageQueue3(uint8_t* rdram, quorl_context* ctx) { age_queue_of_view(rdram, ctx, 3); }

}  // namespace game::frontend
