// What happens when a player loses a unit: the camera follower that holds the wreck view and then
// hands the player to its kind-6 process or back to its main unit (and, in state 0, a free-look
// camera under the stick); the home target with the unit-choice layout; the unit choice and the
// respawn; the standing in the battle modes; the unit limit and total cost; the walks over a
// player's unit lists; the weapon order list.
#include <cstdio>

#include "game/collision/contract.h"
#include "game/frontend/contract.h"
#include "game/gameplay/clock.h"
#include "game/units/camera_support.h"
#include "game/units/player_units.h"
#include "game/units/units.h"
#include "game/weapons/contract.h"
#include "game/weapons/projectile_hits.h"

namespace game::units {

using camera_calls::kControlMainUnit;
using camera_calls::kReadControllerMerged;
using camera_calls::kSetIdentityMatrix;
using namespace unit_calls;
namespace cf = camera_follower;
namespace pr = player_record;
namespace ur = unit_record;
namespace us = unit_spawn;
namespace ut = unit_type;
namespace tr = team_record;
using quorl::r_a0;
using quorl::r_a1;
using quorl::r_a2;
using quorl::r_a3;

namespace {

constexpr uint32_t kSetMatrixYawAndTranslation = 0x8009EFD4;  // MatrixF, x, y, z (float bits), angle (stack)
constexpr uint32_t kChooserKind = camera_calls::kChooserKind;
constexpr uint32_t kChooserPlayer = 0x0C, kChooserIndex = 0x14;  // the kind-6 record's player and choice
constexpr uint32_t kTypeListBytes = 4 * ut::kCount;
constexpr int32_t kTurnPerStick = 10;
constexpr int32_t kStandingIn = 0, kStandingOut = 2;
constexpr int32_t kResourcesToStay = 5;
constexpr uint32_t kRespawnBehaviour = 4;
constexpr uint8_t kMarker = 11;  // the weapon order list's marker

// A null process reads as kind 0, so callers can test an empty home target against the chooser
// kind without a check of their own.
uint32_t process_kind(const uint8_t* rdram, uint32_t process) {
  return process != 0 ? rd32(rdram, process + process_record::kKind) : 0;
}
uint32_t seat_of(const uint8_t* rdram, uint32_t p) { return rd8(rdram, p + pr::kSeat); }
uint32_t group_head(const uint8_t* rdram, uint32_t p, uint32_t g) { return rd32(rdram, p + pr::kGroupHeads + 4 * g); }
uint32_t group_count(const uint8_t* rdram, uint32_t p, uint32_t g) { return rd8(rdram, p + pr::kGroupCounts + g); }
bool battle_mode(uint8_t* rdram, quorl_context* ctx) { return call(rdram, ctx, kGameModeRangeTest) == 1; }

// The steps that make T the player's home target; the unit-choice layout closes when the kind-6
// process stops being it and opens with the type under the choice when it becomes it.
void make_home_target(uint8_t* rdram, quorl_context* ctx, uint32_t p, uint32_t t) {
  // The frame has room for a list that holds every unit type: one word per type from 0x20,
  // followed by one flag byte per type.
  Frame frame(rdram, ctx, 0x30 + kTypeListBytes + ut::kCount + 1);
  const uint32_t seat = seat_of(rdram, p);
  // The old target must be examined before the new one is stored, since only its kind tells
  // whether the layout is open and has to be closed.
  if (process_kind(rdram, rd32(rdram, p + pr::kHomeTarget)) == kChooserKind) {
    call(rdram, ctx, frontend::kViewLayoutFieldByMode, {seat});
    call(rdram, ctx, frontend::kMarkViewLayout, {seat});
  }
  wr32(rdram, p + pr::kHomeTarget, t);
  // When the player's view does not follow the home target, only the stored target changes: the
  // camera stays where it is and no layout opens.
  if (rd8(rdram, p + pr::kFollowHome) == 0) return;
  call(rdram, ctx, kSetCameraTarget, {p + pr::kCamera, t});
  call(rdram, ctx, kRefreshPlayerCamera, {p});
  if (process_kind(rdram, t) != kChooserKind) return;
  const uint32_t types = frame(0x20), flags = frame(0x20 + kTypeListBytes);
  const uint32_t player = rd32(rdram, t + kChooserPlayer);
  // The chooser keeps a position in the list, not a type number, so the list is built again to
  // translate it. With types 0, 1 and 3 on offer, choice 2 means type 3.
  call(rdram, ctx, kListAvailableUnitTypes, {player, types, flags});
  const uint32_t player_seat = seat_of(rdram, player);
  call(rdram, ctx, frontend::kOpenViewLayoutWindow, {player_seat});
  const uint32_t type = rd32(rdram, types + 4 * rd32(rdram, t + kChooserIndex));
  // The value shown is the name word from the record of the chosen type, found by its number in
  // the type table.
  call(rdram, ctx, frontend::kSetViewLayoutValue,
       {rd32(rdram, ut::kTable + ut::kBytes * type + ut::kName), player_seat});
}

// What a follower does when it has held the wreck view: the player gets its kind-6 process (state 1)
// or its main unit back (state 2). False while that cannot be done yet.
bool hand_on(uint8_t* rdram, quorl_context* ctx, uint32_t p, uint8_t state, bool through_service) {
  if (state == cf::kThenChooser) {
    const uint32_t chooser = call(rdram, ctx, weapons::kSpawnPlayerAttached, {p});
    if (chooser == 0) return false;  // the process pool is full: tried again later
    // Both ways store the same target. The follower's update goes through the registered service,
    // while onPlayerUnitLost makes the change directly.
    if (through_service) {
      call(rdram, ctx, kSetPlayerHomeTarget, {p, chooser});
    } else {
      make_home_target(rdram, ctx, p, chooser);
    }
    return true;
  }
  // A negative answer means that control could not be given back, and it is reported as false like
  // a failed spawn.
  return static_cast<int32_t>(call(rdram, ctx, kControlMainUnit, {p})) >= 0;
}

// One frame of free look: the stick turns the follower and drives it over the ground, up to what
// stands in the way.
void free_look(uint8_t* rdram, quorl_context* ctx, uint32_t r) {
  Frame frame(rdram, ctx, 0xB8);
  const uint32_t end = frame(0x20), contact = frame(0x30), data = frame(0x58), reply = frame(0x88);
  const uint32_t pad = call(rdram, ctx, kReadControllerMerged, {rd8(rdram, r + cf::kSeat)});
  // The two stick bytes are signed, so the casts keep left and back negative; read as unsigned, -1
  // would be 255.
  const int32_t sx = static_cast<int8_t>(rd8(rdram, pad)), sy = static_cast<int8_t>(rd8(rdram, pad + 1));
  const float scale = rdf(rdram, kFrameTimeScale);
  const uint32_t turn =
      trunc_unsigned(static_cast<float>(sx * kTurnPerStick) * scale, rdf(rdram, cf::kTurnSplit));
  // Pushing the stick to the positive side lowers the heading, and the mask wraps it. With a stick
  // of 50 and a time scale of 1 the turn is 500, so a heading of 100 becomes 65136.
  const uint32_t heading = (rd16(rdram, r + cf::kHeading) - turn) & 0xFFFF;
  wr16(rdram, r + cf::kHeading, static_cast<uint16_t>(heading));
  const float speed = static_cast<float>(sy) * rdf(rdram, cf::kSpeed) * scale;
  const float x = rdf(rdram, r + cf::kX), y = rdf(rdram, r + cf::kY);
  const float s = call_angle(rdram, ctx, kSinAngle16, heading), c = call_angle(rdram, ctx, kCosAngle16, heading);
  // Sine drives x and cosine drives y, so heading 0 points along positive y. The speed keeps the
  // sign of the stick, which makes pulling back move the follower backwards without turning it.
  const float nx = x + speed * s, ny = y + speed * c;
  wrf(rdram, end, nx);
  wrf(rdram, end + 4, ny);
  wrf(rdram, end + 8, 0.0f);
  // The follower has no height of its own and the end point is at 0, so the shared switch is
  // cleared for this cast. The unit scans set it back to 1 for themselves.
  wr16(rdram, collision::grid::kVerticalTestSwitch, 0);
  const uint32_t hit = call(rdram, ctx, collision::kGridSegmentCast,
                            {r + cf::kX, end, camera::kObstacleKinds, rd8(rdram, r + cf::kZone)}, {0, r, contact});
  bool blocked = false;
  // These values count only when the cast has hit something. They are used further down only if
  // blocked is set, which happens solely inside the hit branch.
  const float hx = rdf(rdram, contact + collision::grid_contact::kPoint);
  const float hy = rdf(rdram, contact + collision::grid_contact::kPoint + 4);
  if (hit != 0) {
    const uint32_t owner = rd32(rdram, contact + collision::grid_contact::kOwner);
    // An obstacle without an owner always stops the follower. One with an owner is sent a message,
    // and stops it only if the answer is kBlocks; otherwise the follower goes on to the full end
    // point.
    if (owner == 0) {
      blocked = true;
    } else {
      wrf(rdram, data, hx);
      wrf(rdram, data + 4, hy);
      wrf(rdram, data + 8, 0.0f);
      wr16(rdram, data + 0x0C, static_cast<uint16_t>(heading));
      wr32(rdram, data + 0x10, 0);
      wr32(rdram, data + camera::kObstacleDataLast, 0);
      blocked = weapons::send_hit(rdram, ctx, owner, r, data, reply, camera::kObstacleTemplate) == camera::kBlocks;
    }
  }
  if (!blocked) {
    wrf(rdram, r + cf::kX, nx);
    wrf(rdram, r + cf::kY, ny);
  } else if (speed > 0.0f) {  // one unit back along the way it went
    // The step back is measured from the hit point, not from the start. At heading 0 with a hit at
    // y 200, a forward move ends at 199 and a backward one at 201, so the follower stays on the
    // side it came from.
    wrf(rdram, r + cf::kX, hx - s);
    wrf(rdram, r + cf::kY, hy - c);
  } else {
    wrf(rdram, r + cf::kX, hx + s);
    wrf(rdram, r + cf::kY, hy + c);
  }
}

void answer_pose(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t reply) {
  Frame frame(rdram, ctx, 32);
  call(rdram, ctx, kSetIdentityMatrix, {reply});
  // The ground plane is x and z in the matrix, so the record's y goes into the third place and the
  // height is 0. The coordinates are passed as raw float bits, and the angle goes on the stack.
  call(rdram, ctx, kSetMatrixYawAndTranslation,
       {reply, rd32(rdram, r + cf::kX), float_bits(0.0f), rd32(rdram, r + cf::kY)}, {rd16(rdram, r + cf::kHeading)});
  wr8(rdram, reply + camera::kPoseZone, rd8(rdram, r + cf::kZone));
}

// The next unit of the player's lists after `unit` (its group's list on from it while it is alive,
// else from group 0), on through the later groups.
uint32_t next_unit(const uint8_t* rdram, uint32_t p, uint32_t unit) {
  uint32_t g = 0, candidate;
  // The link of a dead unit is not followed. The walk then starts over at the head of group 0, the
  // same as for a null unit.
  if (unit != 0 && (rd32(rdram, unit + ur::kFlags) & ur::kAlive) != 0) {
    g = rd32(rdram, unit + ur::kGroup);
    candidate = rd32(rdram, unit + ur::kNext);
  } else {
    candidate = group_head(rdram, p, 0);
  }
  while (candidate == 0 && g < 3) candidate = group_head(rdram, p, ++g);
  // The loop has moved past empty groups up to group 3, so 0 means that nothing is left. After the
  // last unit of group 1, for instance, groups 2 and 3 are tried in turn.
  return candidate;
}

int32_t list_cost(const uint8_t* rdram, uint32_t p, uint32_t g) {
  int32_t sum = 0;
  // An empty group costs 0, because the walk ends at the first null link.
  for (uint32_t u = group_head(rdram, p, g); u != 0; u = rd32(rdram, u + ur::kNext)) {
    sum += rds32(rdram, unit_type_record(rdram, u) + ut::kCost);
  }
  return sum;
}

}  // namespace

void spawnCameraFollower(uint8_t* rdram, quorl_context* ctx) {
  // The two floats come in f12 and f14 and take up the places of a0 and a1, which is why heading
  // and zone start at a2. State and seat follow on the stack from 0x10, after the home slots of
  // the four registers.
  const float x = quorl::fpr_f32(ctx, 12), y = quorl::fpr_f32(ctx, 14);
  const uint32_t heading = arg(ctx, r_a2), zone = arg(ctx, r_a3);
  const uint8_t state = static_cast<uint8_t>(caller_stack_word(rdram, ctx, 0x10));
  const uint32_t seat = caller_stack_word(rdram, ctx, 0x14);
  Frame frame(rdram, ctx, 32);
  const uint32_t r = call(rdram, ctx, kSpawnProcess, {cf::kKind, cf::kParameterBytes});
  if (r != 0) {
    wr8(rdram, r + cf::kState, state);
    // Only a state below kIdle uses the remaining fields. For a higher one the state byte alone is
    // written, and cameraFollowerUpdate returns at once for such a record.
    if (state < cf::kIdle) {
      wr16(rdram, r + cf::kHeading, static_cast<uint16_t>(heading));
      wrf(rdram, r + cf::kX, x);
      wrf(rdram, r + cf::kY, y);
      wr8(rdram, r + cf::kSeat, static_cast<uint8_t>(seat));
      wr8(rdram, r + cf::kZone, static_cast<uint8_t>(zone));
      wr32(rdram, r + cf::kFrames, 0);
    }
  }
  // The result is 0 when no record could be had; onPlayerUnitLost tests for that and hands the
  // player on directly.
  set_v0(ctx, r);
}

void cameraFollowerUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, r_a0), verdict = arg(ctx, r_a1);
  const uint8_t state = rd8(rdram, r + cf::kState);
  // Free look has no time limit: it neither counts frames nor sets the verdict, so the update
  // never hands the player on from this state.
  if (state == cf::kFreeLook) {
    free_look(rdram, ctx, r);
    return;
  }
  if (state >= cf::kIdle) return;
  Frame frame(rdram, ctx, 24);
  const int32_t frames = rds32(rdram, r + cf::kFrames) + 1;
  wr32(rdram, r + cf::kFrames, static_cast<uint32_t>(frames));
  // The count goes on rising past the limit. If handing on fails, the next frame passes this test
  // again and makes another attempt.
  if (frames < cf::kHoldFrames) return;
  // The verdict is written only once the player really has a new target, so a failed attempt
  // leaves the follower holding the view.
  if (hand_on(rdram, ctx, player_address(rd8(rdram, r + cf::kSeat)), state, true)) wr32(rdram, verdict, 1);
}

void cameraFollowerPose(uint8_t* rdram, quorl_context* ctx) {
  // Here the reply is the fourth register argument, whereas the message form below finds it on the
  // stack.
  answer_pose(rdram, ctx, arg(ctx, r_a0), arg(ctx, r_a3));
}

void cameraFollowerMessage(uint8_t* rdram, quorl_context* ctx) {
  // Other messages are ignored and their reply buffer is left as the sender prepared it.
  if (arg(ctx, r_a2) != camera::kPoseMessage) return;
  answer_pose(rdram, ctx, arg(ctx, r_a0), caller_stack_word(rdram, ctx, 0x10));
}

void setPlayerHomeTarget(uint8_t* rdram, quorl_context* ctx) {
  make_home_target(rdram, ctx, arg(ctx, r_a0), arg(ctx, r_a1));
}

// Fills two parallel arrays, the type numbers as words and a usable flag as a byte each, and
// returns the number of entries. The caller needs room for every type, since a battle mode may
// offer them all.
void listAvailableUnitTypes(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0), types = arg(ctx, r_a1), flags = arg(ctx, r_a2);
  Frame frame(rdram, ctx, 32);
  if (battle_mode(rdram, ctx)) {
    const uint32_t mask = rd32(rdram, rd32(rdram, mode_definition::kWord) + mode_definition::kBuyMask);
    const int32_t resources = rds32(rdram, rd32(rdram, p + pr::kTeam) + tr::kResources);
    uint32_t n = 0;
    for (uint32_t t = 0; t < static_cast<uint32_t>(ut::kCount); ++t) {
      // A type the mode does not sell is left out and the list closes up, so a position is not a
      // type number. With mask binary 101, types 0 and 2 land at positions 0 and 1.
      if ((mask & (1u << t)) == 0) continue;
      wr32(rdram, types + 4 * n, t);
      // A type too dear for the team stays in the list with flag 0. Resources equal to the cost
      // are enough: with 30 in hand, a cost of 30 gives 1 and 31 gives 0.
      wr8(rdram, flags + n, resources >= rds32(rdram, ut::kTable + ut::kBytes * t + ut::kCost) ? 1 : 0);
      ++n;
    }
    set_v0(ctx, n);
    return;
  }
  const uint32_t d = call(rdram, ctx, frontend::kPlayerSetupRecord, {rd32(rdram, p + pr::kDefinition)});
  const uint32_t mask = rd8(rdram, p + pr::kChoiceMask);
  // Outside the battle modes the list is the five types of the player's setup, in fixed places.
  // The choice mask only sets the flags: binary 10110 gives 0, 1, 1, 0, 1 from the first place on.
  for (uint32_t k = 0; k < 5; ++k) {
    wr32(rdram, types + 4 * k, rd32(rdram, d + player_definition::kUnitTypes + 4 * k));
    wr8(rdram, flags + k, static_cast<uint8_t>((mask >> k) & 1));
  }
  set_v0(ctx, 5);
}

void useUnitChoice(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0), k = arg(ctx, r_a1);
  // Each use clears one bit, and when the last is gone all five come back at once, including the
  // one just used. From binary 00100, using choice 2 leaves 0, which becomes 31.
  uint8_t mask = static_cast<uint8_t>(rd8(rdram, p + pr::kChoiceMask) & ~(1u << k));
  if (mask == 0) mask = 31;
  wr8(rdram, p + pr::kChoiceMask, mask);
}

void respawnPlayerUnit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0), type = arg(ctx, r_a1), no_grants = arg(ctx, r_a2);
  Frame frame(rdram, ctx, 0x70);
  const uint32_t params = frame(0x20);
  const uint32_t spots = rd32(rdram, p + pr::kStartSpots);
  uint32_t spot = 0;
  // The spots are tried in their stored order and the first free one ends the loop, so earlier
  // spots are preferred.
  for (uint32_t j = 0; j < start_spot::kCount && spot == 0; ++j) {
    const uint32_t s = spots + start_spot::kBytes * j;
    const auto s16 = [&](uint32_t a) {
      // The test takes whole 16-bit coordinates: the fraction is cut off towards zero and the sign
      // is kept, so -12.7 is asked as -12.
      return static_cast<uint32_t>(static_cast<int16_t>(quorl::trunc_w_s(rdf(rdram, a))));
    };
    if (call(rdram, ctx, kIsSpawnSpotFree, {type, s16(s + start_spot::kX), s16(s + start_spot::kY),
                                            rd16(rdram, s + start_spot::kHeading)},
             {rd8(rdram, s + start_spot::kZone), 1, 0, 0}) != 0) {
      spot = s;
    }
  }
  if (spot == 0) {
    set_v0(ctx, static_cast<uint32_t>(-1));
    return;
  }
  // The unit is placed at the exact float position of the spot; the truncated values served only
  // for the test above.
  wr32(rdram, params + us::kPosition, rd32(rdram, spot + start_spot::kX));
  wr32(rdram, params + us::kPosition + 4, rd32(rdram, spot + start_spot::kY));
  wrf(rdram, params + us::kPosition + 8, 0.0f);
  wr16(rdram, params + us::kHeading, rd16(rdram, spot + start_spot::kHeading));
  wr8(rdram, params + us::kZone, rd8(rdram, spot + start_spot::kZone));
  wr8(rdram, params + us::kOwner, static_cast<uint8_t>(seat_of(rdram, p)));
  wr32(rdram, params + us::kType, type);
  wr32(rdram, params + us::kGroup, 0);
  wr32(rdram, params + us::kBehaviour, kRespawnBehaviour);
  // Pad control together with group 0 decides what follows a later loss: onPlayerUnitLost then
  // picks the state that leads to the chooser.
  wr32(rdram, params + us::kFlags, ur::kPadDriven);
  // The two grant words are carried over from the player unless the caller asked for a unit
  // without them.
  wr32(rdram, params + us::kGrants, no_grants != 0 ? 0 : rd32(rdram, p + pr::kGrants));
  wr32(rdram, params + us::kGrants + 4, no_grants != 0 ? 0 : rd32(rdram, p + pr::kGrants + 4));
  wr32(rdram, params + us::kGenerator, 0);
  const uint32_t unit = call(rdram, ctx, kCreateUnit, {params});
  if (unit == 0) {  // a free spot but no room in the tables: as if no spot were free
    set_v0(ctx, static_cast<uint32_t>(-1));
    return;
  }
  // The target is the unit's process, not the unit itself. If the chooser was the home target
  // until now, this also closes its layout.
  make_home_target(rdram, ctx, p, rd32(rdram, unit + ur::kProcess));
  set_v0(ctx, 0);
}

void onPlayerUnitLost(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0), unit = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 0x28);
  // A unit the player was not steering leaves camera and home target alone; only the attached
  // process is spawned.
  if (!pad_driven(rdram, unit)) {
    call(rdram, ctx, weapons::kSpawnPlayerAttached, {p});
    return;
  }
  // Losing a unit of group 0 leads to the choice of a new one, while losing a steered unit of
  // another group gives the player the main unit back.
  const uint8_t state = rds32(rdram, unit + ur::kGroup) == 0 ? cf::kThenChooser : cf::kThenMainUnit;
  // The position travels in the float registers, so the first two integer arguments of the call
  // are only placeholders.
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, unit + ur::kPosition));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, unit + ur::kPosition + 4));
  const uint32_t follower = call(rdram, ctx, kSpawnCameraFollower, {0, 0, rd16(rdram, unit + ur::kHeading), rd8(rdram, unit + ur::kZone)},
                                 {state, seat_of(rdram, p)});
  if (follower != 0) {
    make_home_target(rdram, ctx, p, follower);
    return;
  }
  // No record for the follower: the player is handed on at once.
  std::fprintf(stderr, "onPlayerUnitLost: no camera follower for player %u; handed on at once\n", seat_of(rdram, p));
  // The same state is used as for the follower, so the player ends up with the same kind of
  // target, only without the wreck view.
  hand_on(rdram, ctx, p, state, false);
}

void updatePlayerStanding(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 24);
  // Outside the battle modes the status is not written at all.
  if (!battle_mode(rdram, ctx)) return;
  if ((rd8(rdram, p + pr::kFlags) & pr::kHuman) != 0) {
    int32_t standing = kStandingIn;
    // A human player is out only with groups 0 and 3 both empty and fewer than 5 team resources: 4
    // is out, 5 stays in. The status is written on every call, so new resources bring the player
    // back in.
    if (group_count(rdram, p, 0) == 0 && group_count(rdram, p, 3) == 0 &&
        rds32(rdram, rd32(rdram, p + pr::kTeam) + tr::kResources) < kResourcesToStay) {
      standing = kStandingOut;
    }
    wr32(rdram, p + pr::kStatus, static_cast<uint32_t>(standing));
    return;
  }
  // For other players group 1 replaces group 0 and generators replace resources. This branch only
  // ever writes the out status and does not take it back.
  if (group_count(rdram, p, 1) == 0 && group_count(rdram, p, 3) == 0 && rd8(rdram, p + pr::kGenerators) == 0) {
    wr32(rdram, p + pr::kStatus, static_cast<uint32_t>(kStandingOut));
  }
}

void playerCanAddUnit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0);
  // The limit applies to one group only, group 2 for a human player and group 1 for the others.
  const uint32_t group = (rd8(rdram, p + pr::kFlags) & pr::kHuman) != 0 ? 2 : 1;
  // The comparison is strict, so with a limit of 4 a fourth unit may still be added but a fifth
  // may not.
  set_v0(ctx, group_count(rdram, p, group) < rd8(rdram, p + pr::kUnitLimit) ? 1 : 0);
}

void playerUnitsTotalCost(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0);
  // Only groups 3 and 0 count towards the total; groups 1 and 2 are left out.
  const int32_t path_units = list_cost(rdram, p, 3);
  set_v0(ctx, static_cast<uint32_t>(path_units + list_cost(rdram, p, 0)));
}

void nextPlayerUnit(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, next_unit(rdram, arg(ctx, r_a0), arg(ctx, r_a1)));
}

void nextPlayerUnitMatching(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0), must = arg(ctx, r_a2), must_not = arg(ctx, r_a3);
  const uint32_t ref = caller_stack_word(rdram, ctx, 0x10);
  // The search starts after the given unit, so that unit is not tested first; a null one starts at
  // the head of group 0.
  for (uint32_t u = next_unit(rdram, p, arg(ctx, r_a1)); u != 0; u = next_unit(rdram, p, u)) {
    const uint32_t flags = rd32(rdram, u + ur::kFlags);
    // Every bit of must has to be set and no bit of must_not. A null reference unit drops the zone
    // condition.
    if ((flags & must) == must && (flags & must_not) == 0 &&
        (ref == 0 || rd8(rdram, u + ur::kZone) == rd8(rdram, ref + ur::kZone))) {
      set_v0(ctx, u);
      return;
    }
  }
  set_v0(ctx, 0);
}

void promoteWeaponOrder(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0), w = arg(ctx, r_a1);
  // The unit code passes slot-1 weapons 2..17; the marker itself moves nothing.
  if (w == kMarker || w < 2 || w >= pr::kWeaponOrderBytes) return;
  const uint32_t list = p + pr::kWeaponOrder;
  uint32_t e = 2;
  while (e < pr::kWeaponOrderBytes && rd8(rdram, list + e) != kMarker) ++e;
  if (e == pr::kWeaponOrderBytes) return;  // no marker in the list
  // The order of these three writes matters. Entry 11 first goes back to where the marker stood,
  // which undoes the previous promotion, and only then takes the new weapon. From a list where
  // each entry holds its own index, promoting 5 gives entry 11 = 5 and entry 5 = 11; promoting 7
  // next restores entry 5 and leaves entry 11 = 7 and entry 7 = 11. Promoting the same weapon
  // twice changes nothing.
  wr8(rdram, list + e, rd8(rdram, list + kMarker));
  wr8(rdram, list + kMarker, rd8(rdram, list + w));
  wr8(rdram, list + w, kMarker);
}

}  // namespace game::units
