// The unit-type chooser of a player (process kind 6): spawn, the choice and the ring's turns, the
// ring's drawing and the transform of the player's view anchor.
#include "game/weapons/unit_chooser.h"

#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/units/contract.h"
#include "game/weapons/effect_support.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace ch = chooser;
namespace pr = units::player_record;
namespace ut = units::unit_type;

// Addresses of console functions this file reaches through call: the pad read used in the update,
// and the distance between two 16-bit angles used for the fade in the draw.
constexpr uint32_t kReadControllerMerged = 0x80098250;
constexpr uint32_t kAngleDistance16 = 0x8009D81C;

constexpr uint32_t kRecordBytes = 68;  // what the spawn asks of the pool (not read)
// Values of kCurrentState. In the first, update and draw return before they touch the record; the
// label window is opened in the second.
constexpr uint32_t kPausedState = 7, kPlayingState = 3;
// The divisions by the number of entries break at the function that makes them; they are only
// reached with entries listed.
constexpr uint32_t kRingAnglesBreak = 0x800D7544, kDrawBreak = 0x800D7638;
// Spacing and fade use different numerators, so neighbouring entries sit a little closer than one
// fade span: with n = 4 they lie 16383 apart and the span is 16384. The entries beside the front
// therefore get almost exactly the away colour.
constexpr uint32_t kRingSpacing = 0xFFFF, kFadeSpan = 0x10000;
constexpr uint32_t kRingTilt = 0x1000;
// 200 is a multiple of 8, so the mask clears no set low bits and just wraps the angle to 16 bits.
// A full turn of 65536 takes about 328 frames.
constexpr uint32_t kModelSpin = 200, kModelSpinMask = 0xFFF8;
// Both offsets name what follows the sixteen floats of a matrix: the draw clears a word there, the
// transform stores the anchor's layer byte there.
constexpr uint32_t kMatrixCache = 0x40, kAnchorLayer = 0x40;
// The view anchor: floats x and y, the angle and the layer byte.
constexpr uint32_t kAnchorX = 0x0, kAnchorY = 0x4, kAnchorAngle = 0x8, kAnchorByte = 0xA;
// The player's first unit of group 3 (a unit on the field).
constexpr uint32_t kFieldUnit = pr::kGroupHeads + 4 * 3;
// PadState as readControllerMerged leaves it.
constexpr uint32_t kStickX = 0x0, kHeld = 0x4, kPressed = 0x8;

// The list of unit types on the console stack, as listAvailableUnitTypes fills it.
struct TypeList {
  // Addresses in console memory, not host pointers: a word for each type and a byte for each flag.
  // They lie in the caller's Frame, so a TypeList must not outlive it.
  uint32_t types, flags;
  // n counts the listed types, available the ones whose flag is not zero. The difference is types
  // that are drawn in the ring but can't be chosen.
  int32_t n, available;
};

// The callers pass frame offsets 0x18 and 0x58, which leaves 64 bytes, or sixteen words, for the
// types before the flags begin.
TypeList list_types(uint8_t* rdram, quorl_context* ctx, uint32_t player, uint32_t types, uint32_t flags) {
  TypeList list{types, flags, 0, 0};
  list.n = static_cast<int32_t>(call(rdram, ctx, units::kListAvailableUnitTypes, {player, types, flags}));
  for (int32_t i = 0; i < list.n; ++i) list.available += rd8(rdram, flags + static_cast<uint32_t>(i)) != 0 ? 1 : 0;
  return list;
}
// An index outside the list counts as unavailable, so a stored index can be tested against a list
// that has become shorter.
bool available(const uint8_t* rdram, const TypeList& list, int32_t i) {
  return i >= 0 && i < list.n && rd8(rdram, list.flags + static_cast<uint32_t>(i)) != 0;
}
uint32_t type_at(const uint8_t* rdram, const TypeList& list, int32_t i) {
  return rd32(rdram, list.types + 4 * static_cast<uint32_t>(i));
}
uint32_t type_record(uint32_t type) { return ut::kTable + ut::kBytes * type; }

uint32_t player_of(const uint8_t* rdram, uint32_t r) { return rd32(rdram, r + ch::kPlayer); }
uint32_t seat_of(const uint8_t* rdram, uint32_t player) { return rd8(rdram, player + pr::kSeat); }
int32_t index_of(const uint8_t* rdram, uint32_t r) { return rds32(rdram, r + ch::kIndex); }
uint32_t scroll_of(const uint8_t* rdram, uint32_t r) { return rd32(rdram, r + ch::kScroll); }
// Whether the player's camera shows this chooser.
bool shown(const uint8_t* rdram, uint32_t r, uint32_t player) {
  return rd32(rdram, player + pr::kHomeTarget) == r && rd8(rdram, player + pr::kFollowHome) != 0;
}

// The selected type's label (and in the battle modes its cost and the team's resources) on the HUD.
void show_selection(uint8_t* rdram, quorl_context* ctx, uint32_t r, const TypeList& list) {
  // With an empty list the stored index names no type, and type_at would read a word that was not
  // filled.
  if (list.n <= 0) return;
  const uint32_t player = player_of(rdram, r), seat = seat_of(rdram, player);
  const uint32_t t = type_record(type_at(rdram, list, index_of(rdram, r)));
  call(rdram, ctx, frontend::kSetViewLayoutValue, {rd32(rdram, t + ut::kName), seat});
  if (in_battle_mode(rdram, ctx)) {
    const uint32_t team = rd32(rdram, player + pr::kTeam);
    // The name above is handed over as a value, but here the addresses of the team's resources and
    // of the type's cost are passed, not the numbers.
    call(rdram, ctx, frontend::kViewLayoutOrigin, {team + units::team_record::kResources, t + ut::kCost, seat});
  }
}

bool needs_refresh(const uint8_t* rdram, uint32_t r, const TypeList& list) {
  // The spawn stores a count of -1, which differs from any real length, so the first pass of
  // update or draw refreshes. An unavailable selection matters just while idle, because a running
  // turn tests its target itself when it ends.
  if (list.n != rds32(rdram, r + ch::kCount)) return true;
  return scroll_of(rdram, r) == ch::kIdle && !available(rdram, list, index_of(rdram, r));
}

// A new list: the first available entry selected, the ring at rest.
void refresh(uint8_t* rdram, quorl_context* ctx, uint32_t r, const TypeList& list) {
  wr32(rdram, r + ch::kCount, static_cast<uint32_t>(list.n));
  int32_t index = 0;
  // The search below has no bound of its own and ends because at least one flag is set: flags 0,
  // 0, 1 give index 2. With none set the index stays 0 and the change frame is left alone, so the
  // camera wait in the update goes on counting.
  if (list.available > 0) {
    wr32(rdram, r + ch::kChangeFrame, static_cast<uint32_t>(frame_counter(rdram)));
    while (!available(rdram, list, index)) ++index;
  }
  wr32(rdram, r + ch::kIndex, static_cast<uint32_t>(index));
  wr32(rdram, r + ch::kScroll, ch::kIdle);
  wrf(rdram, r + ch::kProgress, 0.0f);
  // Must follow the write of the index, since show_selection reads the selection back from the
  // record.
  show_selection(rdram, ctx, r, list);
}

// One frame of a turn towards `step`; at its end the index moves, and a turn that ends on an
// unavailable entry goes on at once.
void turn(uint8_t* rdram, quorl_context* ctx, uint32_t r, const TypeList& list, uint32_t state, uint32_t speed,
          uint32_t end, int32_t step) {
  // The step is scaled by the frame time, so a turn lasts about as long at a low frame rate as at
  // a high one.
  const float progress = rdf(rdram, r + ch::kProgress) + rdf(rdram, speed) * frame_time_scale(rdram);
  wrf(rdram, r + ch::kProgress, progress);
  // The end value is stored as a double, hence the widening. Until it is passed the index still
  // names the entry that is leaving the front.
  if (!(static_cast<double>(progress) > rdd(rdram, end))) return;
  int32_t index = index_of(rdram, r) + step;
  // The ring closes on itself: with n = 5, going back from 0 gives 4 and going on from 4 gives 0.
  if (index < 0) index = list.n - 1;
  if (index >= list.n) index = 0;
  wr32(rdram, r + ch::kIndex, static_cast<uint32_t>(index));
  // Progress past the end is dropped, so a turn that goes on over an unavailable entry starts its
  // next step from zero.
  wrf(rdram, r + ch::kProgress, 0.0f);
  const bool stops = available(rdram, list, index);
  // Writing the same state again makes the next update carry on in the same direction. The label
  // changes when the ring stops, not for entries it passes over.
  wr32(rdram, r + ch::kScroll, stops ? ch::kIdle : state);
  if (stops) show_selection(rdram, ctx, r, list);
}

// The change frame is restarted here and not at the end of the turn, so the frames spent turning
// count towards the automatic choice.
void start_turn(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t state, uint32_t seat) {
  wr32(rdram, r + ch::kScroll, state);
  wrf(rdram, r + ch::kProgress, 0.0f);
  wr32(rdram, r + ch::kChangeFrame, static_cast<uint32_t>(frame_counter(rdram)));
  call(rdram, ctx, frontend::kViewLayoutFieldByMode, {seat});
}

// The unit of the selected type, asked of the player code; paid in the battle modes once made.
void choose(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t verdict, const TypeList& list) {
  const uint32_t player = player_of(rdram, r);
  const int32_t index = index_of(rdram, r);
  const uint32_t type = type_at(rdram, list, index);
  const int32_t made = static_cast<int32_t>(
      call(rdram, ctx, units::kRespawnPlayerUnit, {player, type, rd32(rdram, r + ch::kQuickRespawn)}));
  // A refusal changes nothing in the record or the player, so the chooser lives on. Once the 300
  // frames are over the request is repeated at each idle update until it succeeds or the selection
  // changes.
  if (made < 0) return;
  call(rdram, ctx, frontend::kMarkViewLayout, {seat_of(rdram, player)});
  call(rdram, ctx, units::kUseUnitChoice, {player, static_cast<uint32_t>(index)});
  // A verdict of 1 ends the process. The player's reference is cleared with it so that it does not
  // name a record that is gone.
  wr32(rdram, verdict, 1);
  wr32(rdram, player + pr::kChooser, 0);
  if (in_battle_mode(rdram, ctx)) {
    // Payment comes after the unit was made, so a refused request costs nothing.
    const uint32_t resources = rd32(rdram, player + pr::kTeam) + units::team_record::kResources;
    wr32(rdram, resources, rd32(rdram, resources) - rd32(rdram, type_record(type) + ut::kCost));
  }
}

// The angle of every entry of the ring into `angles` (n halfwords), the turn's share from the
// factors at `back` and `on`.
void ring_angles(uint8_t* rdram, uint32_t r, uint32_t angles, uint32_t back, uint32_t on, uint32_t check) {
  // The count comes from the record, not from a fresh list. The draw refreshes first, which keeps
  // the number of angles written equal to the number of entries it then reads.
  const int32_t n = rds32(rdram, r + ch::kCount);
  if (n <= 0) return;
  const float progress = rdf(rdram, r + ch::kProgress);
  int32_t turn_angle = 0;
  if (scroll_of(rdram, r) == ch::kTurningBack) {
    // The factor is shared out over n, as the gap between entries is, and truncated towards zero.
    // The other direction uses the negated progress.
    turn_angle = quorl::trunc_w_s(rdf(rdram, back) / static_cast<float>(n) * progress);
  } else if (scroll_of(rdram, r) == ch::kTurningOn) {
    turn_angle = quorl::trunc_w_s(rdf(rdram, on) / static_cast<float>(n) * -progress);
  }
  const int32_t spacing = div_s32(static_cast<int32_t>(kRingSpacing), n, check);
  const int32_t index = index_of(rdram, r);
  for (int32_t i = 0; i < n; ++i) {
    // Adding n keeps the product positive for entries before the selected one. With n = 4 and
    // spacing 16383 the selected entry gets 4 * 16383 = 65532, just short of a full turn, and the
    // next one 81915, stored as 16379 after the cut to 16 bits.
    const uint32_t angle = static_cast<uint32_t>(turn_angle) + static_cast<uint32_t>((i + n - index) * spacing);
    wr16(rdram, angles + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(angle));
  }
}

// The size of entry i: the selected one stands out, the one leaving the front shrinks and the one
// coming to it grows during a turn.
float entry_size(const uint8_t* rdram, uint32_t r, int32_t i, int32_t n) {
  const int32_t index = index_of(rdram, r);
  const uint32_t state = scroll_of(rdram, r);
  const float progress = rdf(rdram, r + ch::kProgress);
  float size = rdf(rdram, kBaseSize);
  if (state == ch::kIdle) {
    if (i == index) size = rdf(rdram, kSelectedSize);
  } else if (state == ch::kTurningBack || state == ch::kTurningOn) {
    // The entry the index will move to when the turn ends. With n = 4 and index 0 it is 3 when
    // turning back and 1 when turning on.
    const int32_t coming = state == ch::kTurningBack ? (index + n - 1) % n : (index + 1) % n;
    // Tested before the coming entry, so in a ring of one, where both are the same entry, the
    // shrinking size applies.
    if (i == index) {
      size = rdf(rdram, kLeavingSize) - progress;
    } else if (i == coming) {
      size = rdf(rdram, kBaseSize) + progress;
    }
  }
  return size * rdf(rdram, kSizeFactor);
}

// Serves both the transform call and the message reply. The output needs 65 bytes: a matrix of
// sixteen floats and the layer byte behind it.
void anchor_transform(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t out) {
  call(rdram, ctx, kSetIdentityMatrix, {out});
  const uint32_t anchor = rd32(rdram, player_of(rdram, r) + pr::kStartSpots);
  // The anchor is a point on the ground plane: its x and y become the first and third translation
  // values and the height between them is 0.
  call(rdram, ctx, kSetMatrixYawAndTranslation,
       {out, rd32(rdram, anchor + kAnchorX), float_bits(0.0f), rd32(rdram, anchor + kAnchorY)},
       {rd16(rdram, anchor + kAnchorAngle)});
  wr8(rdram, out + kAnchorLayer, rd8(rdram, anchor + kAnchorByte));
}

}  // namespace

void spawnPlayerAttached(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t player = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t r = spawn(rdram, ctx, kChooserKind, kRecordBytes);
  // With no record to be had, the player's chooser word is left as it was.
  if (r == 0) {
    set_v0(ctx, 0);
    return;
  }
  const int32_t now = frame_counter(rdram);
  wr32(rdram, r + ch::kPlayer, player);
  wr32(rdram, player + pr::kChooser, r);
  wr8(rdram, r + ch::kLabelOpen, 0);
  wr32(rdram, r + ch::kShownType, ch::kNoType);
  // Forces the first refresh, which also sets the scroll state and progress that this function
  // does not write.
  wr32(rdram, r + ch::kCount, static_cast<uint32_t>(-1));
  wr32(rdram, r + ch::kIndex, 0);
  wr32(rdram, r + ch::kChangeFrame, static_cast<uint32_t>(now));
  uint32_t quick = 0;
  if (!in_battle_mode(rdram, ctx)) {
    // The difference is taken unsigned and read as signed, so it survives a wrap of the counter. A
    // stamp of 1000 gives 1 up to frame 1119 and 0 from 1120 on. In the battle modes the flag
    // stays 0.
    quick = static_cast<int32_t>(static_cast<uint32_t>(now) - rd32(rdram, player + pr::kChooserStamp)) <
                    kQuickRespawnFrames
                ? 1
                : 0;
  }
  wr32(rdram, r + ch::kQuickRespawn, quick);
  set_v0(ctx, r);
}

void playerAttachedUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x80);
  if (rd32(rdram, kCurrentState) == kPausedState) return;
  const uint32_t player = player_of(rdram, r);
  if (!shown(rdram, r, player)) {
    // Moving the change frame along while the chooser is hidden makes both the 300-frame choice
    // and the 15-frame camera wait count from the moment it is shown.
    wr32(rdram, r + ch::kChangeFrame, static_cast<uint32_t>(frame_counter(rdram)));
    return;
  }
  const uint32_t seat = seat_of(rdram, player);
  const uint32_t pad = call(rdram, ctx, kReadControllerMerged, {seat});
  // The stick is a signed byte; without the cast a push to the left would read as a large positive
  // value.
  const int32_t stick_x = static_cast<int8_t>(rd8(rdram, pad + kStickX));
  const uint32_t held = rd32(rdram, pad + kHeld), pressed = rd32(rdram, pad + kPressed);
  const TypeList list = list_types(rdram, ctx, player, frame(0x18), frame(0x58));

  // Done once per chooser: the byte stays 1 afterwards, and later label changes come from refresh
  // and turn.
  if (rd32(rdram, kCurrentState) == kPlayingState && rd8(rdram, r + ch::kLabelOpen) == 0) {
    call(rdram, ctx, frontend::kOpenViewLayoutWindow, {seat});
    show_selection(rdram, ctx, r, list);
    wr8(rdram, r + ch::kLabelOpen, 1);
  }
  // Must come before the switch, because turn and choose use the stored index on the new list.
  if (needs_refresh(rdram, r, list)) refresh(rdram, ctx, r, list);

  switch (scroll_of(rdram, r)) {
    case ch::kTurningBack:
      turn(rdram, ctx, r, list, ch::kTurningBack, kScrollSpeedBack, kScrollEndBack, -1);
      break;
    case ch::kTurningOn:
      turn(rdram, ctx, r, list, ch::kTurningOn, kScrollSpeedOn, kScrollEndOn, 1);
      break;
    case ch::kIdle:
      // With nothing available, input is ignored: there is no type to ask for and a turn would
      // find no entry to stop at.
      if (list.available <= 0) break;
      if ((pressed & kButtonA) != 0 || frames_since(rdram, r + ch::kChangeFrame) > kAutomaticChoiceFrames) {
        choose(rdram, ctx, r, verdict, list);
      }
      // Left brings the next entry to the front and right the previous one. If both are held the
      // second test overwrites the first, so the ring turns back.
      if ((held & kLeftButtons) != 0 || stick_x < -kStickDeadZone) start_turn(rdram, ctx, r, ch::kTurningOn, seat);
      if ((held & kRightButtons) != 0 || stick_x > kStickDeadZone) start_turn(rdram, ctx, r, ch::kTurningBack, seat);
      break;
    default:
      break;
  }

  // Read again after the switch, so a turn begun in this update already reports no type.
  const bool idle = scroll_of(rdram, r) == ch::kIdle && list.n > 0;
  wr32(rdram, r + ch::kShownType,
       idle ? type_at(rdram, list, index_of(rdram, r)) : static_cast<uint32_t>(ch::kNoType));
  // When nothing can be chosen and the player still has a unit in group 3, the camera target is
  // updated after more than 15 frames, provided it still points at this chooser.
  if (list.available == 0 && frames_since(rdram, r + ch::kChangeFrame) > kCameraWaitFrames &&
      rd32(rdram, player + pr::kHomeTarget) == r && rd32(rdram, player + kFieldUnit) != 0) {
    call(rdram, ctx, units::kUpdatePlayerCameraTarget, {player});
  }
}

// Same calculation as in the draw, but with its own pair of turn factors and its own break
// address.
void playerAttachedRingAngles(uint8_t* rdram, quorl_context* ctx) {
  ring_angles(rdram, arg(ctx, 0), arg(ctx, 1), kRingTurnBack, kRingTurnOn, kRingAnglesBreak);
}

void playerAttachedDraw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0xF0);
  if (rd32(rdram, kCurrentState) == kPausedState) return;
  const uint32_t player = player_of(rdram, r);
  if (!shown(rdram, r, player)) return;
  const TypeList list = list_types(rdram, ctx, player, frame(0x18), frame(0x58));
  // The draw builds its own list, so it applies the same refresh as the update; otherwise the
  // stored count and index might not fit the entries drawn below.
  if (needs_refresh(rdram, r, list)) refresh(rdram, ctx, r, list);
  const int32_t n = list.n;
  if (n <= 0) return;

  // The angles have 32 bytes before the matrix begins, room for sixteen entries.
  const uint32_t angles = frame(0x68), matrix = frame(0x88), position = frame(0xD0);
  ring_angles(rdram, r, angles, kDrawRingTurnBack, kDrawRingTurnOn, kDrawBreak);
  const float radius = rdf(rdram, kChooserRingRadius);
  // The two axes are perpendicular and both as long as the radius, so the entries lie on a true
  // circle, tilted about the x axis. Angle 0, the front, lies at the centre plus b.
  const float a[3] = {radius, 0.0f, 0.0f};
  const float b[3] = {0.0f, radius * cos16(rdram, ctx, kRingTilt), -radius * sin16(rdram, ctx, kRingTilt)};
  const uint32_t seat = seat_of(rdram, player);
  const uint32_t spin = (static_cast<uint32_t>(frame_counter(rdram)) * kModelSpin) & kModelSpinMask;
  for (int32_t i = 0; i < n; ++i) {
    const float size = entry_size(rdram, r, i, n);
    const uint32_t angle = rd16(rdram, angles + 2 * static_cast<uint32_t>(i));
    const float c = cos16(rdram, ctx, angle), s = sin16(rdram, ctx, angle);
    for (uint32_t k = 0; k < 3; ++k) {
      wrf(rdram, position + 4 * k, (c * b[k] + rdf(rdram, kRingCentre + 4 * k)) + a[k] * s);
    }
    call(rdram, ctx, kSetIdentityMatrix, {matrix});
    wr32(rdram, matrix + kMatrixCache, 0);
    call(rdram, ctx, kSetMatrixEulerRotation, {matrix, 0, spin, 0});
    call(rdram, ctx, kSetMatrixTranslation, {matrix, position});
    call(rdram, ctx, kScaleMatrix, {matrix, float_bits(size), float_bits(size), float_bits(size)});

    uint32_t colour[3];
    if (!available(rdram, list, i)) {
      for (uint32_t k = 0; k < 3; ++k) colour[k] = rd8(rdram, kUnavailableColour + k);
    } else {
      const int32_t d = static_cast<int32_t>(call(rdram, ctx, kAngleDistance16, {0, angle}));
      // An available entry fades from the front to the away colour over one span. With n = 4 the
      // span is 16384: front 200, away 100 and d = 4096 give 200 - 25 = 175. From d = span on, the
      // away colour is used unblended.
      const int32_t span = div_s32(static_cast<int32_t>(kFadeSpan), n, kDrawBreak);
      for (uint32_t k = 0; k < 3; ++k) {
        const int32_t front = rd8(rdram, kFrontColour + k), away = rd8(rdram, kAwayColour + k);
        colour[k] = static_cast<uint32_t>(d < span ? front + div_s32((away - front) * d, span, kDrawBreak) : away);
      }
    }
    call(rdram, ctx, units::kQueueUnitOverlay, {type_at(rdram, list, i), matrix, colour[0], colour[1]},
         {colour[2], seat});
  }
}

void playerAttachedTransform(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), out = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x28);
  anchor_transform(rdram, ctx, r, out);
}

void playerAttachedMessage(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), code = arg(ctx, 2), reply = stack_arg(rdram, ctx, 0);
  // Code 1 asks for the anchor's transform, written to the address in the first stack argument.
  // Other codes leave the reply untouched.
  if (code != 1) return;
  Frame frame(rdram, ctx, 0x28);
  anchor_transform(rdram, ctx, r, reply);
}

}  // namespace game::weapons
