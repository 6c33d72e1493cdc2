// The radar (its map, frame, blips and arrows) and the per-view marker lists over each player's
// 3-D view.
#include <cstdio>

#include "game/frontend/hud.h"
#include "game/frontend/support.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/units/players.h"

namespace game::frontend {

namespace hud {

// Only the low 16 bits of p count. With two players, 0 and 1 pass and 2 fails.
bool player_in_count(const uint8_t* rdram, uint32_t p) {
  return (p & 0xFFFF) < rd8(rdram, match_setup::kPlayerCount);
}

// The result indexes the marker lists, so it has to stay below the number of views. A window that
// matches none of the tested ones is taken as the last view of the layout, and a count outside 2
// to 4 gives view 0.
uint32_t view_of_window(const uint8_t* rdram, uint32_t window) {
  switch (rd8(rdram, match_setup::kPlayerCount)) {
    case 2:
      return window == kTwoViewWindows[0] ? 0 : 1;
    case 3:
      return window == kThreeViewWindows[0] ? 0 : window == kThreeViewWindows[1] ? 1 : 2;
    case 4:
      for (uint32_t v = 0; v < 3; ++v) {
        if (window == kFourViewWindows[v]) return v;
      }
      return 3;
    default:
      return 0;
  }
}

void clear_hide_flags(uint8_t* rdram) {
  for (int k = 0; k < kHideFlagCount; ++k) wr16(rdram, kHideFlags + 2 * k, 0);
}

// cursor_word is the address of the word that holds the write position, not the position itself.
// One command of two words is written there and the position moves on by 8 bytes, so successive
// calls append in order.
void emit(uint8_t* rdram, uint32_t cursor_word, uint32_t w0, uint32_t w1) {
  const uint32_t at = rd32(rdram, cursor_word);
  wr32(rdram, at, w0);
  wr32(rdram, at + 4, w1);
  wr32(rdram, cursor_word, at + 8);
}

}  // namespace hud

namespace {

using namespace hud;
namespace ms = match_setup;
namespace pr = units::player_record;

// Differs from the modes passed to ModeCache here, so the first set after construction always
// reaches the renderer.
constexpr uint16_t kNoMode = 0xFFFF;

// A 2-D render mode kept by one draw call: set only when it changes.
struct ModeCache {
  uint16_t mode = kNoMode;
  // The cache knows only of modes set through it. A direct call to kSet2DRenderMode in between
  // would leave it stale, which is why drawRadar creates it after the map and frame are drawn.
  void set(uint8_t* rdram, quorl_context* ctx, uint32_t cursor_word, uint16_t m) {
    if (mode == m) return;
    mode = m;
    call(rdram, ctx, callee::kSet2DRenderMode, {cursor_word, m});
  }
};

// scale_x and scale_y are addresses; the words there are passed on as raw bits. The coordinates
// are cut to signed 16 bits, and the scales go in the second argument list.
void draw_image(uint8_t* rdram, quorl_context* ctx, uint32_t cursor_word, uint32_t image, int32_t x, int32_t y,
                uint32_t scale_x, uint32_t scale_y) {
  call(rdram, ctx, callee::kDrawImage, {cursor_word, image, s16_word(x), s16_word(y)},
       {rd32(rdram, scale_x), rd32(rdram, scale_y)});
}

// The table has three bytes per colour. Bytes 0x10, 0x20, 0x30 with alpha 0xFF give 0x102030FF.
uint32_t colour_word(const uint8_t* rdram, uint16_t flags, uint8_t alpha) {
  const uint32_t c = kColourTable + 3 * (flags & blip::kColour);
  return static_cast<uint32_t>(rd8(rdram, c)) << 24 | static_cast<uint32_t>(rd8(rdram, c + 1)) << 16 |
         static_cast<uint32_t>(rd8(rdram, c + 2)) << 8 | alpha;
}

// Things that blink are hidden during the positive part of the timer's cycle. The timer is
// advanced in drawViewMarkers, and the radar only reads it.
bool blink_hidden(const uint8_t* rdram) { return rdf(rdram, kBlinkTimer) > 0.0f; }

// The arrow image and its two scale words for a heading, by 0x2000 sectors centred on the axes.
struct ArrowSector {
  uint32_t image, scale_x, scale_y;
};
// Eight directions share three images and differ in their scale words. The order must match the
// sector index computed in drawRadar, starting with the sector around heading 0.
constexpr ArrowSector kArrowSectors[8] = {
    {kArrowVertical, 0x80073D68, 0x80073D6C},  {kArrowDiagonal, 0x80073D40, 0x80073D44},
    {kArrowHorizontal, 0x80073D48, 0x80073D48}, {kArrowDiagonal, 0x80073D4C, 0x80073D4C},
    {kArrowVertical, 0x80073D50, 0x80073D50},  {kArrowDiagonal, 0x80073D54, 0x80073D58},
    {kArrowHorizontal, 0x80073D5C, 0x80073D60}, {kArrowDiagonal, 0x80073D64, 0x80073D64},
};

// Packs a corner for a fill rectangle, with x from bit 14 and y from bit 2; the two bits below
// each are the fraction and stay 0. For x = 10 and y = 5 the result is 0x28014. Negative values
// become 0 first, since the mask would otherwise turn them into large coordinates.
uint32_t fill_word(int32_t x, int32_t y) {
  const uint32_t cx = static_cast<uint32_t>(x < 0 ? 0 : x) & 0x3FF;
  const uint32_t cy = static_cast<uint32_t>(y < 0 ? 0 : y) & 0x3FF;
  return cx << 14 | cy << 2;
}

// The edge tiles of one side of the map frame: tiles with the first scale while the next tile
// starts before the end, then one tile flush with the end with the second scale.
void draw_edge(uint8_t* rdram, quorl_context* ctx, uint32_t cursor_word, uint32_t image, bool horizontal,
               int32_t start, int32_t length, int32_t across, uint32_t tile_scale, uint32_t last_scale) {
  // The tile step is the image's size along the edge: its width for a horizontal edge, its height
  // for a vertical one.
  const int32_t tile = horizontal ? rd16(rdram, image + image_record::kWidth) : rd16(rdram, image + image_record::kHeight);
  const auto at = [&](int32_t along, uint32_t scale) {
    if (horizontal) {
      draw_image(rdram, ctx, cursor_word, image, along, across, scale, scale);
    } else {
      draw_image(rdram, ctx, cursor_word, image, across, along, scale, scale);
    }
  };
  // A tile of no size would never reach the end: only the flush tile is drawn.
  for (int32_t k = 0; tile > 0 && start + k * tile < start + length - tile; ++k) at(start + k * tile, tile_scale);
  // With start 30, length 40 and tile 16, the loop draws at 30 and 46 and this tile goes to 54. It
  // overlaps its neighbour instead of running past the end at 70.
  at(start + length - tile, last_scale);
}

}  // namespace

void hudWindowViewIndex(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, view_of_window(rdram, arg(ctx, 0))); }

void func_800C7AA0(uint8_t* rdram, quorl_context* ctx) {
  uint32_t k = arg(ctx, 0) & 0xFFFF;
  Frame frame(rdram, ctx, 0x18);
  if (call(rdram, ctx, calls::kGameModeRangeTest) != 0) {
    // With one player, index 1 is passed over: k = 0, 1, 2, 3 give 1, 3, 4, 5, and k = 4 gives 0.
    if (k != 0 && rd8(rdram, ms::kPlayerCount) == 1) k = (k + 1) & 0xFFFF;
    set_v0(ctx, k <= 4 ? k + 1 : 0);
    return;
  }
  if (k >= 4) {
    set_v0(ctx, 0);
    return;
  }
  // The (k + 1)-th occupied seat; none among the four gives 0.
  uint32_t occupied = 0;
  for (uint32_t i = 0; i < ms::kSeats; ++i) {
    const uint32_t w = rd32(rdram, ms::kSeatTeam + 4 * i);
    if (w != 0) ++occupied;
    // The count first exceeds k at the seat that raised it, so w is non-zero from here on. With
    // seat words 0, 1, 0, 2 and k = 1, the loop stops at the fourth seat, whose team 2 gives 3.
    if (occupied <= k) continue;
    // This match kind goes by the position of the seat and ignores its team word.
    if (rds32(rdram, ms::kMatchKind) == 6) {
      set_v0(ctx, i == 0 ? 1 : i == 1 ? 3 : i == 2 ? 4 : 5);
      return;
    }
    static constexpr uint32_t kByTeam[7] = {0, 5, 3, 1, 4, 5, 3};
    // Team words beyond the table give 0 instead of reading past its end.
    set_v0(ctx, w < 7 ? kByTeam[w] : 0);
    return;
  }
  set_v0(ctx, 0);
}

// Appends one blip to the list that drawRadar draws and then empties, so an object has to be
// reported again for each drawing.
void objectHudLabel(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t x = arg(ctx, 0), y = arg(ctx, 1), heading = arg(ctx, 2), zone = arg(ctx, 3);
  const uint32_t sp = static_cast<uint32_t>(ctx->gpr[quorl::r_sp]);
  // The fifth and sixth arguments lie on the stack at offsets from the caller's stack pointer, so
  // they are read before the frame is opened.
  const uint32_t seat = rd32(rdram, sp + 0x10) & 0xFFFF, style = rd32(rdram, sp + 0x14);
  Frame frame(rdram, ctx, 0x20);
  if (rds32(rdram, kCurrentState) != 3) return;
  // With both radar switches off, this match kind drops plain dots only; arrows and large dots
  // still get through.
  if (rds32(rdram, ms::kMatchKind) == 1 && rd16(rdram, kRadarSwitches) == 0 && rd16(rdram, kRadarSwitches + 2) == 0 &&
      (style & 0x7FFF) == 0) {
    return;
  }
  // Only objects in zone 0 are listed.
  if ((zone & 0xFFFF) != 0) return;
  const uint16_t n = rd16(rdram, kBlipCount);
  if (n >= kMaxBlips) return;  // the list's space is full: the blip is dropped
  const uint32_t e = kBlips + blip::kBytes * n;
  wr16(rdram, e + blip::kX, static_cast<uint16_t>(x));
  wr16(rdram, e + blip::kY, static_cast<uint16_t>(y));
  wr16(rdram, e + blip::kHeading, static_cast<uint16_t>(heading));
  // The seat's colour fills the low part of the flags. The low 15 bits of style add the shape and
  // the top bit adds blinking, so style 0x8001 is a blinking arrow.
  uint16_t flags = static_cast<uint16_t>(call(rdram, ctx, kSeatColour, {seat}));
  if ((style & 0x7FFF) == 1) flags |= blip::kArrow;
  if ((style & 0x7FFF) == 2) flags |= blip::kLargeDot;
  if (style & 0x8000) flags |= blip::kBlink;
  wr16(rdram, e + blip::kFlags, flags);
  wr16(rdram, kBlipCount, static_cast<uint16_t>(n + 1));
}

void drawMapFrame(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cursor_word = arg(ctx, 0);
  const int32_t x = static_cast<int16_t>(arg(ctx, 1)), y = static_cast<int16_t>(arg(ctx, 2));
  const int32_t w = static_cast<int16_t>(arg(ctx, 3));
  // The height is the fifth argument and is taken from the caller's stack before the frame opens.
  const int32_t h = static_cast<int16_t>(rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10));
  Frame frame(rdram, ctx, 0x30);
  call(rdram, ctx, callee::kSet2DRenderMode, {cursor_word, 1});
  // Gives the address of the n-th scale word, as draw_image expects. Neighbouring edges share a
  // word: the last tile of the top edge uses the same one as the first tiles of the bottom edge.
  const auto scale = [](int n) { return kFrameScales + 4 * static_cast<uint32_t>(n); };
  // The frame lies around the map and not on it: top and left edges start 2 before the map, bottom
  // and right edges right at its far sides.
  draw_edge(rdram, ctx, cursor_word, kFrameTop, true, x, w, y - 2, scale(0), scale(1));
  draw_edge(rdram, ctx, cursor_word, kFrameBottom, true, x, w, y + h, scale(1), scale(2));
  draw_edge(rdram, ctx, cursor_word, kFrameLeft, false, y, h, x - 2, scale(2), scale(3));
  draw_edge(rdram, ctx, cursor_word, kFrameRight, false, y, h, x + w, scale(3), scale(4));
  draw_image(rdram, ctx, cursor_word, kCornerTopLeft, x - 3, y - 4, scale(4), scale(4));
  draw_image(rdram, ctx, cursor_word, kCornerTopRight, x + w, y - 3, scale(4), scale(4));
  draw_image(rdram, ctx, cursor_word, kCornerBottomLeft, x - 2, y + h, scale(4), scale(4));
  draw_image(rdram, ctx, cursor_word, kCornerBottomRight, x + w, y + h, scale(4), scale(4));
}

void drawRadar(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cursor_word = arg(ctx, 0), window = arg(ctx, 1), element = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x40);
  const uint32_t local = frame(0x20);
  // All drawing works on a copy of the write position in this frame. Its address is handed to each
  // helper, and the caller's word is updated only at the end.
  wr32(rdram, local, rd32(rdram, cursor_word));
  call(rdram, ctx, callee::kSet2DRenderMode, {local, 4});
  // The map is tinted black with alpha 0x96. The colour has to be emitted before the image it
  // applies to.
  emit(rdram, local, dl::kPrimColour, 0x00000096);
  const uint32_t map = rd32(rdram, kGridCell + grid_cell::kMap);
  const int32_t ex = rds16(rdram, element + ui_element::kX), ey = rds16(rdram, element + ui_element::kY);
  draw_image(rdram, ctx, local, map, ex, ey, kMapScale, kMapScale);
  const int32_t width = rd16(rdram, map + image_record::kWidth), height = rd16(rdram, map + image_record::kHeight);
  // The frame is left out for three or four players.
  if (rd8(rdram, ms::kPlayerCount) < 3) {
    call(rdram, ctx, kDrawMapFrame, {local, s16_word(ex), s16_word(ey), s16_word(width)}, {s16_word(height)});
  }
  const int32_t origin_x = rds16(rdram, kGridCell + grid_cell::kOriginX);
  const int32_t origin_y = rds16(rdram, kGridCell + grid_cell::kOriginY);
  const float scale = rdf(rdram, kGridCell + grid_cell::kScale);
  const int32_t wx = rds16(rdram, window + window_def::kX), wy = rds16(rdram, window + window_def::kY);
  ModeCache mode;
  const uint16_t count = rd16(rdram, kBlipCount);
  for (uint16_t i = 0; i < count && i < kMaxBlips; ++i) {
    const uint32_t b = kBlips + blip::kBytes * i;
    const uint16_t flags = rd16(rdram, b + blip::kFlags);
    if ((flags & blip::kBlink) && blink_hidden(rdram)) continue;
    // Turns a world position into map pixels: with origin 100 and scale 0.125, a blip at 500 lands
    // on pixel 50.
    const int32_t sx = quorl::trunc_w_s(static_cast<float>(rds16(rdram, b + blip::kX) - origin_x) * scale);
    const int32_t sy = quorl::trunc_w_s(static_cast<float>(rds16(rdram, b + blip::kY) - origin_y) * scale);
    // Blips off the map are skipped, not clamped to its border. A map 64 wide accepts 0 to 63.
    if (sx < 0 || sx >= width || sy < 0 || sy >= height) continue;
    const int32_t X = sx + ex + wx, Y = sy + ey + wy;
    const uint32_t colour = colour_word(rdram, flags, 0xFF);
    if (flags & blip::kArrow) {
      mode.set(rdram, ctx, local, 2);
      emit(rdram, local, dl::kPrimColour, colour);
      const uint16_t heading = rd16(rdram, b + blip::kHeading);
      // Adding half a sector centres each sector on its direction, and the mask wraps the sum.
      // Heading 0xF800 becomes 0x0800 and falls into sector 0, as heading 0 does; 0x2000 becomes
      // 0x3000 and sector 1.
      const ArrowSector& s = kArrowSectors[((heading + 0x1000u) & 0xFFFFu) >> 13];
      // The draw call names kArrowAsset for every sector, so the sector's own image enters only
      // through this word and must be stored first.
      wr32(rdram, kArrowImageWord, s.image);
      draw_image(rdram, ctx, local, kArrowAsset, X - 4, Y - 4, s.scale_x, s.scale_y);
    } else {
      mode.set(rdram, ctx, local, 3);
      emit(rdram, local, dl::kPrimColour, colour);
      const int32_t grow = (flags & blip::kLargeDot) ? 1 : 0;
      // The first word carries the lower right corner and the second the upper left one. A large
      // dot starts one pixel further up and left, while the lower right corner stays the same.
      emit(rdram, local, dl::kFill | fill_word(X + 2, Y + 2), fill_word(X - grow, Y - grow));
    }
  }
  // The list is used up by one drawing; without this reset, new blips would be added behind the
  // old ones.
  wr16(rdram, kBlipCount, 0);
  const uint32_t end = rd32(rdram, local);
  wr32(rdram, cursor_word, end);
  set_v0(ctx, end);
}

void openRadarWindow(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t map = rd32(rdram, kGridCell + grid_cell::kMap);
  // Without a usable map the size counts as 0 by 0, and the window is still placed and opened.
  const bool has_map = followable(map);
  const uint16_t w = has_map ? rd16(rdram, map + image_record::kWidth) : 0;
  const uint16_t h = has_map ? rd16(rdram, map + image_record::kHeight) : 0;
  const uint32_t e = first_element(rdram, kRadarWindow);
  const uint8_t players = rd8(rdram, ms::kPlayerCount);
  int32_t x, y;
  if (players == 1) {
    x = 30;
    // Keeps the lower side of the map at 208: a height of 64 gives y = 144.
    y = 208 - h;
    const uint32_t slot = !followable(first_element(rdram, kOneViewWindow)) ? 0 : find_element(rdram, kOneViewWindow, [&](uint32_t el) {
      return rd32(rdram, el + ui_element::kData) == kSlotS;
    });
    // Moves this element to the right of the map, which starts at 30: a width of 64 puts it at 89.
    if (slot != 0) wr16(rdram, slot + ui_element::kX, static_cast<uint16_t>(w + 25));
  } else if (players == 2) {
    x = 30;
    // Centres the map vertically on 120, so a height of 64 gives y = 88. The other layouts below
    // also centre it horizontally on 160.
    y = 120 - (h >> 1);
  } else {
    x = 160 - (w >> 1);
    y = 120 - (h >> 1);
  }
  if (followable(e)) {
    wr16(rdram, e + ui_element::kX, static_cast<uint16_t>(x));
    wr16(rdram, e + ui_element::kY, static_cast<uint16_t>(y));
  }
  // Blips gathered before the opening are dropped, so the first drawing starts from an empty list.
  wr16(rdram, kBlipCount, 0);
  call(rdram, ctx, kOpenWindow, {kRadarWindow, 0, 1});
}

// Tests the distance from player p to the point, projects the point and fills one slot of that
// view's list. It returns 1 only when the slot was written, which unitHudStatus relies on to
// choose the next slot.
void addViewMarker(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t point = arg(ctx, 0), zone = arg(ctx, 1), p = arg(ctx, 2), seat = arg(ctx, 3);
  const uint32_t sp = static_cast<uint32_t>(ctx->gpr[quorl::r_sp]);
  const uint32_t slot = rd32(rdram, sp + 0x10) & 0xFFFF;
  const uint16_t extra = static_cast<uint16_t>(rd32(rdram, sp + 0x14));
  Frame frame(rdram, ctx, 0x40);
  // A slot or view beyond the lists would write into the next view's list or the message queues.
  if (slot >= kMaxMarkers || p >= kViews) {
    set_v0(ctx, 0);
    return;
  }
  const uint32_t player = units::player_address(p);
  const float dx = rdf(rdram, player + 0xA8) - rdf(rdram, point);
  const float dy = rdf(rdram, player + 0xAC) - rdf(rdram, point + 4);
  const float ax = dx < 0.0f ? -dx : dx, ay = dy < 0.0f ? -dy : dy;
  const float major = ay > ax ? ay : ax;
  // The signed difference along the shorter axis. For dx = 30 and dy = -40, major is 40 and m is
  // 30.
  const float m = ay > ax ? dx : dy;
  const float minor = m > 0.0f ? m * rdf(rdram, 0x80073D80) / rdf(rdram, 0x80073D84)
                               : (-m) * rdf(rdram, 0x80073D88) / rdf(rdram, 0x80073D8C);
  // Estimates the distance without a square root: the longer axis in full plus a fraction of the
  // shorter one. The fraction comes from stored words, with a separate pair for each sign.
  const float d = major + minor;
  const uint16_t kind = extra & marker::kKind;
  const float t = kind == 0 ? rdf(rdram, 0x80073D90) : rdf(rdram, 0x80073D94);
  // Kind 0 is shown from any distance up to t. The other kinds also have a near limit and vanish
  // when the player is too close.
  const bool shown = kind == 0 ? d <= t : rdf(rdram, 0x80073D98) <= d && d <= t;
  if (!shown) {
    set_v0(ctx, 0);
    return;
  }
  const uint32_t out = frame(0x20);
  if (call(rdram, ctx, scene::kProjectToViewScreen, {point, out, zone, p}) == 0) {
    set_v0(ctx, 0);
    return;
  }
  const uint32_t e = kMarkers + kMarkerViewBytes * p + marker::kBytes * slot;
  // The projection leaves x in the first word of out and y in the third. The offsets move the
  // image left and up from the projected point.
  wr16(rdram, e + marker::kX, static_cast<uint16_t>(quorl::trunc_w_s(rdf(rdram, out)) - 4));
  wr16(rdram, e + marker::kY, static_cast<uint16_t>(quorl::trunc_w_s(rdf(rdram, out + 8)) - 7));
  const uint16_t colour = static_cast<uint16_t>(call(rdram, ctx, kSeatColour, {seat}));
  uint8_t alpha = 0xFF;
  // Within the last stretch before t the marker fades: alpha is half the remaining distance, so
  // 100 left gives 50 and none left gives 0. The stretch must not exceed 511, or the halved value
  // no longer fits the byte.
  if (!(d < t - rdf(rdram, 0x80073D9C))) {
    const int32_t near = static_cast<int32_t>(trunc_unsigned(t, 2147483648.0f) & 0xFFFF);
    alpha = static_cast<uint8_t>((near - quorl::trunc_w_s(d)) >> 1);
  }
  // The kind bits in extra are kept beside the colour, and drawViewMarkers picks the image by
  // them.
  wr16(rdram, e + marker::kFlags, static_cast<uint16_t>(colour | extra));
  wr8(rdram, e + marker::kAlpha, alpha);
  set_v0(ctx, 1);
}

// Rebuilds the marker list of view p from the processes in zone z. The markers are written from
// slot 0 over the old ones, and the count is stored last.
void unitHudStatus(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t own = arg(ctx, 0), p = arg(ctx, 1), z = arg(ctx, 2) & 0xFF;
  Frame frame(rdram, ctx, 0x48);
  if (p >= kViews) return;
  const int32_t state = rds32(rdram, kCurrentState);
  if (state == 5 || state == 6 || state == 7) {
    // In these states the list is emptied, so markers from earlier frames are not drawn on.
    wr8(rdram, kMarkerCounts + p, 0);
    return;
  }
  const uint32_t point = frame(0x20);
  // Number of markers stored and also the next free slot. It rises only when kAddViewMarker
  // returns 1, so rejected objects leave no gaps, and a full list rejects the rest.
  uint32_t n = 0;
  // The first four parameters are addresses of floats, not values; lift is added to the height to
  // raise the marker above the object. One point buffer is reused for each call.
  const auto add = [&](uint32_t x, uint32_t y, uint32_t height, uint32_t lift, uint32_t zone, uint32_t seat,
                       uint16_t flags) {
    wrf(rdram, point, rdf(rdram, x));
    wrf(rdram, point + 4, rdf(rdram, y));
    wrf(rdram, point + 8, rdf(rdram, height) + rdf(rdram, lift));
    if (call(rdram, ctx, kAddViewMarker, {point, zone, p, seat}, {n, flags}) == 1) ++n;
  };
  const auto each = [&](uint32_t kind, auto&& visit) {
    for (uint32_t r = call(rdram, ctx, calls::kNextProcessOfKind, {0, kind}); r != 0;
         r = call(rdram, ctx, calls::kNextProcessOfKind, {r, kind})) {
      visit(r);
    }
  };
  each(4, [&](uint32_t r) {
    const uint32_t u = rd32(rdram, r + 0xC);
    // Skips records without a unit, the unit given as own and units in other zones.
    if (u == 0 || u == own || rd8(rdram, u + 0x94) != z) return;
    if (call(rdram, ctx, units::kUnitHitWindowOpen, {u}) == 0) return;
    add(u + 0x8, u + 0xC, u + 0x10, 0x80073DA8, rd8(rdram, u + 0x94), rd8(rdram, u + 0x95),
        rd32(rdram, u + 0xA0) != 0 ? 0x120 : 0);
  });
  each(20, [&](uint32_t r) {
    if (rd8(rdram, r + 0x1C) != z) return;
    add(r + 0x10, r + 0x14, r + 0x18, 0x80073DAC, z, rd8(rdram, r + 0x1D), 0x10);
  });
  each(7, [&](uint32_t r) {
    // Records of this kind with the value 2 at 0x10 get no marker.
    if (rd32(rdram, r + 0x10) == 2 || rd8(rdram, r + 0x34) != z) return;
    add(r + 0x24, r + 0x28, r + 0x2C, 0x80073DB0, z, rd8(rdram, r + 0x35), 0x20);
  });
  const int32_t mode = rds32(rdram, kGameMode);
  bool goals = mode == 14;
  if (mode == 7) {
    const uint32_t team = rd32(rdram, kPlayerZeroTeam);
    // In mode 7 these markers appear only once the team's count has reached the number of counted
    // objects: with 5 to reach, 4 shows none and 5 shows them. Mode 14 shows them from the start.
    goals = followable(team) && static_cast<int32_t>(rd16(rdram, team + 4)) >= rds32(rdram, kCountedObjects);
  }
  if (goals) {
    each(19, [&](uint32_t r) {
      if (rd8(rdram, r + 0x1C) != z) return;
      add(r + 0x10, r + 0x14, r + 0x18, 0x80073DB4, z, 0, 0x10);
    });
  }
  wr8(rdram, kMarkerCounts + p, static_cast<uint8_t>(n));
}

void drawViewMarkers(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cursor_word = arg(ctx, 0), window = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x40);
  float timer = rdf(rdram, kBlinkTimer) - rdf(rdram, kFrameDelta);
  // Below the lower limit the period is added, not a fixed value set, so the overshoot carries
  // into the next cycle. This runs before the return for an empty list, so radar blips go on
  // blinking when no marker is present.
  if (timer < rdf(rdram, 0x80073D70)) timer = timer + rdf(rdram, 0x80073D74);
  wrf(rdram, kBlinkTimer, timer);
  const uint32_t v = view_of_window(rdram, window);
  const uint8_t count = rd8(rdram, kMarkerCounts + v);
  if (count == 0) return;
  const uint32_t local = frame(0x20);
  // As in drawRadar, commands go through a copy of the write position, which is given back after
  // the last marker.
  wr32(rdram, local, rd32(rdram, cursor_word));
  call(rdram, ctx, callee::kSet2DRenderMode, {local, 2});
  for (uint32_t i = 0; i < count && i < kMaxMarkers; ++i) {
    const uint32_t e = kMarkers + kMarkerViewBytes * v + marker::kBytes * i;
    const uint16_t flags = rd16(rdram, e + marker::kFlags);
    if ((flags & marker::kBlink) && blink_hidden(rdram)) continue;
    emit(rdram, local, dl::kPrimColour, colour_word(rdram, flags, rd8(rdram, e + marker::kAlpha)));
    const uint16_t kind = flags & marker::kKind;
    // Kinds other than 0x10 and 0x20 use the first image.
    const uint32_t image = kind == 0x10 ? kMarkerImages[1] : kind == 0x20 ? kMarkerImages[2] : kMarkerImages[0];
    draw_image(rdram, ctx, local, image, rds16(rdram, e + marker::kX), rds16(rdram, e + marker::kY), 0x80073D78,
               0x80073D7C);
  }
  wr32(rdram, cursor_word, rd32(rdram, local));
}

// Sets only the count to 0; the old entries stay in memory but are no longer drawn. A view number
// out of range is ignored, as it would write past the counts.
void clearPlayerHudFlag(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t v = arg(ctx, 0) & 0xFFFF;
  if (v < kViews) wr8(rdram, kMarkerCounts + v, 0);
}

}  // namespace game::frontend
