// The behaviour of the counted objects: the kind-7 handlers, a unit's touch (take, steal,
// collect), carrying with the ring drawn above the unit, dropping by a destroyed unit, the return
// of a loose home object and delivery at a marker of the unit's own team.
#include "game/audio/contract.h"
#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/gameplay/clock.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/counted_objects.h"
#include "game/weapons/contract.h"
#include "game/weapons/counted_support.h"

namespace game::weapons {

namespace {

using namespace counted;
namespace mk = marker;
namespace ur = units::unit_record;
namespace pr = units::player_record;

// Both take a 16-bit angle in a0 and leave a float in f0, so the first result has to be saved
// before the second call.
constexpr uint32_t kSinAngle16 = 0x8009D4B0, kCosAngle16 = 0x8009D510;
constexpr uint32_t kKindHeads = kProcessKindHeads;  // the kind-7 list starts at +14
// The radius of the view test of a single object, and of the ring of several.
constexpr float kSingleRadius = 30.0f, kRingViewRadius = 90.0f;
constexpr uint32_t kHudWindow = 45;
// notifyPlayer's message ids.
constexpr uint32_t kMsgObjectTaken = 5, kMsgYourObjectTaken = 6, kMsgCollected = 8;
constexpr uint32_t kMsgHoldingLate = 2, kMsgHoldingLast = 3;
constexpr uint32_t kMsgReturned = 4, kMsgReturnedBattle = 12;
constexpr uint32_t kMsgLooseLevel4 = 0, kMsgLoose = 8, kMsgLastObject = 11;
constexpr uint32_t kLevelWithOwnText = 4;

void notify(uint8_t* rdram, quorl_context* ctx, uint32_t player_record_address, uint32_t message) {
  call(rdram, ctx, units::kNotifyPlayer, {player_record_address, message});
}
// The message to every human player (numbers below the human count).
void notify_humans(uint8_t* rdram, quorl_context* ctx, uint32_t message) {
  // Human players are expected in the first records: with a count of 2, players 0 and 1 get the
  // message.
  const uint32_t humans = rd8(rdram, kHumanCount);
  for (uint32_t p = 0; p < humans; ++p) notify(rdram, ctx, player_record(p), message);
}

uint32_t owner_record(const uint8_t* rdram, uint32_t unit) { return rd32(rdram, unit + ur::kOwner); }
uint32_t unit_of(const uint8_t* rdram, uint32_t process) { return rd32(rdram, process + process_record::kOwned); }

// The chain ends at a link of 0, so an empty chain counts 0.
uint32_t count_chain(const uint8_t* rdram, uint32_t first) {
  uint32_t n = 0;
  for (uint32_t o = first; o != 0; o = rd32(rdram, o + co::kLink)) ++n;
  return n;
}

// Takes the first object off the unit's chain, 0 when it carries none.
uint32_t pop_carried(uint8_t* rdram, uint32_t unit) {
  const uint32_t o = rd32(rdram, unit + ur::kCarried);
  // The head moves on to the next object, but the popped object keeps its old link. The caller has
  // to give it a new chain or state.
  if (o != 0) wr32(rdram, unit + ur::kCarried, rd32(rdram, o + co::kLink));
  return o;
}

// The player notice: bit 0x4 for the player the object was made for, or for every player that is
// not at a pad when it was made for none.
void flag_players(uint8_t* rdram, uint32_t r) {
  const uint32_t first = rd8(rdram, r + co::kFirstPlayer);
  if (first != kNoPlayer) {
    wr8(rdram, player_record(first) + pr::kFlags, rd8(rdram, player_record(first) + pr::kFlags) | pr::kGeneratorsMode4);
    return;
  }
  // Without a first player, the loop covers the whole player count but sets the bit just where
  // kHuman is clear. The other records are not written.
  const uint32_t players = rd8(rdram, kPlayerCount);
  for (uint32_t p = 0; p < players; ++p) {
    const uint8_t flags = rd8(rdram, player_record(p) + pr::kFlags);
    if ((flags & pr::kHuman) == 0) wr8(rdram, player_record(p) + pr::kFlags, flags | pr::kGeneratorsMode4);
  }
}

// The queue call of one object's model at `position`, drawn at `scale`. The caller's frame has
// room for twelve stack words.
void queue_model(uint8_t* rdram, quorl_context* ctx, uint32_t model, uint32_t position, float scale, uint32_t mask) {
  const uint32_t s = float_bits(scale);
  call(rdram, ctx, scene::kQueueInstancedModelForViews, {model, position, s, s}, {0, 0, 0, 0, mask, 0, 0, 0});
}

uint32_t view_mask(uint8_t* rdram, quorl_context* ctx, float x, float y, float radius, uint32_t zone) {
  // The callee takes x and y in f12 and f14, so a0 and a1 are passed as 0. The radius follows as
  // float bits in a2 and the zone in a3.
  quorl::set_fpr_f32(ctx, 12, x);
  quorl::set_fpr_f32(ctx, 14, y);
  return call(rdram, ctx, scene::kVisibleViewMask, {0, 0, float_bits(radius), zone}) & 0xFF;
}

// A collectable touched by a unit of player `owner`.
void collect(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t unit, uint32_t owner, uint32_t text) {
  // This test comes before any change, so a refused touch leaves the object in place with its grid
  // entry and state intact.
  if (call(rdram, ctx, kGameModeRangeTest) != 0 && owner >= rd8(rdram, kHumanCount)) return;
  call(rdram, ctx, collision::kGridRelease, {rd16(rdram, r + co::kGridEntry)});
  // 0xFFFF marks the object as having no grid entry, so the released index must not stay in the
  // record.
  wr16(rdram, r + co::kGridEntry, 0xFFFF);
  const uint32_t team = team_of_player(rdram, owner);
  // The count goes up before mode 2 reads it below, so a team's first object gives c = 1 and
  // selects the first-collect format.
  add_to_count(rdram, team, 1);
  // From this state on, updateCountedObject does nothing but write 1 to its verdict.
  wr32(rdram, r + co::kState, co::kCollected);
  switch (game_mode(rdram)) {
    case 13:
      notify(rdram, ctx, owner_record(rdram, unit), kMsgCollected);
      return;
    case 2: {
      const uint32_t c = rd16(rdram, team + units::team_record::kCounted);
      call(rdram, ctx, audio::kSprintf, {text, c == 1 ? kFirstCollectFormat : kCollectCountFormat, c});
      call(rdram, ctx, frontend::kShowHudMessage, {owner, text, kHudWindow});
      call(rdram, ctx, kPlaceCountedObjects);
      return;
    }
    default:
      flag_players(rdram, r);
      return;
  }
}

}  // namespace

// Puts an object back on marker m from either the loose or the carried state. It lays out position
// and zone, fixes the grid entry, then links the object into the marker's chain and counts it for
// the marker's team.
void returnCountedObjectToMarker(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), m = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x40);
  call(rdram, ctx, kLayoutPlacedObjects, {m, r + co::kPosition, r + co::kZone});
  // Read after the layout call, which is handed the address of this field along with the position.
  const uint32_t zone = rd8(rdram, r + co::kZone);
  // A loose object still owns a grid entry, so that entry is moved to the new place and cell. A
  // carried one gave its entry up when it was taken and needs a new registration. The old state
  // must be tested before it is overwritten below.
  if (rd32(rdram, r + co::kState) == co::kLoose) {
    const uint32_t entry = rd16(rdram, r + co::kGridEntry);
    call(rdram, ctx, collision::kGridMoveEntry,
         {entry, s16_word(rdf(rdram, r + co::kPosition)), s16_word(rdf(rdram, r + co::kPosition + 4))});
    call(rdram, ctx, collision::kGridSetEntryCell, {entry, zone});
  } else {
    register_object(rdram, ctx, r, zone);
  }
  const uint32_t player = rd8(rdram, m + mk::kPlayer);
  wr32(rdram, r + co::kState, co::kAtHome);
  wr32(rdram, r + co::kHolder, m);
  wr32(rdram, r + co::kHome, m);
  wr8(rdram, r + co::kPlayer, static_cast<uint8_t>(player));
  // The object goes to the front of the marker's chain. Its link has to take the old head before
  // the head is replaced, or the rest of the chain would be lost.
  wr32(rdram, r + co::kLink, rd32(rdram, m + mk::kChain));
  wr32(rdram, m + mk::kChain, r);
  // Balances the decrease touchCountedObject makes when an object is taken from its marker.
  add_to_count(rdram, team_of_player(rdram, player), 1);
  const uint32_t mode = game_mode(rdram);
  notify(rdram, ctx, player_record(player), mode >= 7 && mode <= 14 ? kMsgReturnedBattle : kMsgReturned);
}

void updateCountedObject(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t state = rd32(rdram, r + co::kState);
  if (state == co::kCollected) {
    wr32(rdram, verdict, 1);
    return;
  }
  // In mode 3 every object at home adds the frame time to its team's total from its own update, so
  // two objects at home make the time run twice as fast.
  if (game_mode(rdram) == 3 && state == co::kAtHome) {
    const uint32_t team = team_of_player(rdram, rd8(rdram, r + co::kPlayer));
    const uint32_t at = team + units::team_record::kHoldTime;
    const float old_time = rdf(rdram, at);
    const float new_time = old_time + rdf(rdram, kFrameTimeScale);
    wrf(rdram, at, new_time);
    const float total = static_cast<float>(rds32(rdram, kCountedTotal));
    const float k1 = rdf(rdram, kHoldWarning1), k2 = rdf(rdram, kHoldWarning2);
    // Fires just on the frame in which the remaining time falls below the threshold. With a total
    // of 100 and a threshold of 10, going from 89.5 to 90.5 takes the remainder from 10.5 to 9.5
    // and sends the message; the next frame starts below 10 and does not.
    if (k1 > total - new_time && total - old_time >= k1) {
      notify_humans(rdram, ctx, kMsgHoldingLast);
    } else if (k2 > total - new_time && total - old_time >= k2) {
      notify_humans(rdram, ctx, kMsgHoldingLate);
    }
  }
  if (rd32(rdram, r + co::kRole) == co::kHomeObject && state == co::kLoose &&
      static_cast<int32_t>(rd32(rdram, kFrameCounter) - rd32(rdram, r + co::kStamp)) >= kReturnFrames) {
    call(rdram, ctx, kReturnCountedObjectToMarker, {r, rd32(rdram, r + co::kHome)});
  }
}

void drawCountedObject(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x58);
  const uint32_t state = rd32(rdram, r + co::kState);
  // Carried objects are skipped here; drawUnitOverlayEffect draws them from the unit's chain.
  if (state != co::kAtHome && state != co::kLoose) return;
  const float x = rdf(rdram, r + co::kPosition), y = rdf(rdram, r + co::kPosition + 4);
  const uint32_t zone = rd8(rdram, r + co::kZone);
  if (state == co::kLoose) {
    // The label is issued before the view test, so a loose object gets it even when its model is
    // in no view.
    call(rdram, ctx, frontend::kObjectHudLabel, {s16_word(x), s16_word(y), 0, zone}, {rd8(rdram, r + co::kPlayer), 0});
  }
  const uint32_t mask = view_mask(rdram, ctx, x, y, kSingleRadius, zone);
  if (mask == 0) return;
  const uint32_t position = frame(0x40);
  copy_position(rdram, position, r + co::kPosition);
  // The height is raised in a copy on the frame. Adding it to the record itself would lift the
  // object further with each draw.
  wrf(rdram, position + 8, rdf(rdram, position + 8) + rdf(rdram, kCountedDrawHeight));
  queue_model(rdram, ctx, rd32(rdram, r + co::kModel), position, rdf(rdram, kCountedDrawScale), mask);
}

// Sends the messages of the current mode, then moves the object to the front of the unit's carried
// chain. The caller must already have unlinked it from its marker, because the same link field is
// reused here.
void takeCountedObject(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, 0), r = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t owner = owner_record(rdram, unit);
  switch (game_mode(rdram)) {
    case 11:
      notify(rdram, ctx, owner, kMsgCollected);
      break;
    case 1:
    case 2:
    case 3: {
      notify(rdram, ctx, owner, kMsgObjectTaken);
      const uint32_t player = rd8(rdram, r + co::kPlayer);
      if (player != kNoPlayer) {
        notify(rdram, ctx, player_record(player), kMsgYourObjectTaken);
        break;
      }
      // An object that belongs to no player is announced to the human players of all teams but the
      // taker's.
      const uint32_t team = team_of_unit(rdram, unit), humans = rd8(rdram, kHumanCount);
      for (uint32_t p = 0; p < humans; ++p) {
        if (team_of_player(rdram, p) != team) notify(rdram, ctx, player_record(p), kMsgYourObjectTaken);
      }
      break;
    }
    case 14: {
      bool loose = false;
      // Searches the kind-7 process list for another loose object. The object being taken must be
      // excluded, since its own state changes only after this switch and may still read loose.
      for (int16_t i = rds16(rdram, kKindHeads + 2 * kCountedObjectKind); i != -1 && !loose;) {
        const uint32_t o = kProcessPool + kProcessRecordSize * static_cast<uint32_t>(i);
        loose = o != r && rd32(rdram, o + co::kState) == co::kLoose;
        i = rds16(rdram, o + process_record::kLink);
      }
      const uint32_t message = !loose ? kMsgLastObject : rd32(rdram, kLevelId) == kLevelWithOwnText ? kMsgLooseLevel4 : kMsgLoose;
      notify(rdram, ctx, owner, message);
      break;
    }
    default:
      break;
  }
  // The old head is saved in the link before the unit's head is replaced, which keeps objects
  // already carried.
  wr32(rdram, r + co::kLink, rd32(rdram, unit + ur::kCarried));
  wr32(rdram, unit + ur::kCarried, r);
  wr32(rdram, r + co::kState, co::kCarried);
  // The holder is the unit's process record, whereas an object at home has its marker as holder.
  wr32(rdram, r + co::kHolder, rd32(rdram, unit + ur::kProcess));
}

void releaseCarriedObjects(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, 0), m = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  // Each object is popped before it is returned, because the return overwrites its link with the
  // marker's chain. The order reverses: a unit carrying A then B leaves an empty marker with B
  // then A.
  for (uint32_t o = pop_carried(rdram, unit); o != 0; o = pop_carried(rdram, unit)) {
    call(rdram, ctx, kReturnCountedObjectToMarker, {o, m});
  }
}

// Empties the unit's chain and lays the objects loose in a row along x, the first at the unit's
// own position and each further one kDropSpacing beyond the last.
void dropCarriedObjects(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x40);
  float x = rdf(rdram, unit + ur::kPosition);
  const uint32_t zone = rd8(rdram, unit + ur::kZone);
  for (uint32_t o = pop_carried(rdram, unit); o != 0; o = pop_carried(rdram, unit)) {
    wrf(rdram, o + co::kPosition, x);
    wr32(rdram, o + co::kPosition + 4, rd32(rdram, unit + ur::kPosition + 4));
    wr32(rdram, o + co::kPosition + 8, rd32(rdram, unit + ur::kPosition + 8));
    // The position is written first, so the object is already at its new place when it is laid
    // loose.
    lay_loose(rdram, ctx, o, zone);
    x = x + rdf(rdram, kDropSpacing);
  }
  // A unit of no player has no record to keep the count in.
  const uint32_t owner = owner_record(rdram, unit);
  // Clears the mode 14 counter that touchCountedObject raises for each object taken.
  if (game_mode(rdram) == 14 && owner != 0) wr16(rdram, owner + pr::kThirdCounter, 0);
}

void drawUnitOverlayEffect(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t first = arg(ctx, 0), centre = arg(ctx, 1), zone = arg(ctx, 2) & 0xFF, base = arg(ctx, 3);
  // The fifth argument lies at sp+0x10 of the caller's stack pointer, so it is read before the
  // frame is set up.
  const uint32_t views = rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10) & 0xFF;
  Frame frame(rdram, ctx, 0x58);
  const uint32_t n = count_chain(rdram, first);
  if (n == 0) return;
  const float cx = rdf(rdram, centre), cy = rdf(rdram, centre + 4);
  // A single object is drawn right at the centre, without the base angle and with its own scale
  // and the smaller view radius.
  if (n == 1) {
    const uint32_t mask = view_mask(rdram, ctx, cx, cy, kSingleRadius, zone) & views;
    if (mask != 0) queue_model(rdram, ctx, rd32(rdram, first + co::kModel), centre, rdf(rdram, kCarriedScale), mask);
    return;
  }
  const uint32_t mask = view_mask(rdram, ctx, cx, cy, kRingViewRadius, zone) & views;
  if (mask == 0) return;
  // Spreads the objects evenly over a 16-bit turn; n is at least 2 here. Three objects give a step
  // of 21845 and, with base 0, angles 0, 21845 and 43690.
  const uint32_t step = 65535 / n;
  const uint32_t position = frame(0x40);
  uint32_t i = 0;
  for (uint32_t o = first; o != 0; o = rd32(rdram, o + co::kLink), ++i) {
    // The mask wraps the sum into one turn: base 60000 plus 21845 is 81845, which becomes 16309.
    const uint32_t angle = (step * i + base) & 0xFFFF;
    const float radius = rdf(rdram, kRingRadius);
    call(rdram, ctx, kSinAngle16, {angle});
    const float sine = quorl::fpr_f32(ctx, 0);
    call(rdram, ctx, kCosAngle16, {angle});
    const float cosine = quorl::fpr_f32(ctx, 0);
    // Sine goes to x and cosine to y, so angle 0 lies along positive y.
    wrf(rdram, position, cx + radius * sine);
    wrf(rdram, position + 4, cy + radius * cosine);
    wr32(rdram, position + 8, rd32(rdram, centre + 8));
    queue_model(rdram, ctx, rd32(rdram, o + co::kModel), position, rdf(rdram, kRingScale), mask);
  }
}

void flagPlayersForCountedObject(uint8_t* rdram, quorl_context* ctx) { flag_players(rdram, arg(ctx, 0)); }

// Decides what a touch by a unit does: a collectable is collected, any other object is taken from
// its marker or picked up when loose. The refusals come before the first change to the object, so
// a refused touch has no effect.
void touchCountedObject(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), sender = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x68);
  // Only kind 4 processes own a unit record that the reads below can use.
  if (rds32(rdram, sender + process_record::kKind) != 4) return;
  const uint32_t unit = unit_of(rdram, sender);
  const uint32_t owner = rd8(rdram, unit + ur::kOwnerIndex);
  // A unit of no player has no team to count for, steal from or carry home to.
  if (owner == kNoPlayer) return;
  if (rd32(rdram, r + co::kRole) == co::kCollectable) {
    // The text buffer starts at 0x20 in a frame of 0x68 bytes, which leaves 72 bytes for the
    // formatted message.
    collect(rdram, ctx, r, unit, owner, frame(0x20));
    return;
  }
  const uint32_t mode = game_mode(rdram);
  if (mode == 14 && (rd32(rdram, unit + ur::kFlags) & ur::kPadDriven) == 0) return;
  const uint32_t state = rd32(rdram, r + co::kState);
  if (state == co::kAtHome) {
    const uint32_t home = rd32(rdram, r + co::kHome);
    const uint32_t team = team_of_player(rdram, rd8(rdram, home + mk::kPlayer));
    // A team cannot take an object that stands at a marker of its own side, including a
    // teammate's.
    if (team == team_of_unit(rdram, unit)) return;
    // The object must leave the marker's chain before takeCountedObject reuses its link, otherwise
    // the marker's chain would run on into the unit's.
    call(rdram, ctx, kUnlinkChainedProcess, {home, r});
    add_to_count(rdram, team, -1);
  }
  // An object already carried or collected is left alone.
  if (state != co::kAtHome && state != co::kLoose) return;
  // A carried object has no grid entry; it is registered again when it returns to a marker.
  call(rdram, ctx, collision::kGridRelease, {rd16(rdram, r + co::kGridEntry)});
  wr16(rdram, r + co::kGridEntry, 0xFFFF);
  call(rdram, ctx, kTakeCountedObject, {unit, r});
  if (mode == 14) {
    const uint32_t at = owner_record(rdram, unit) + pr::kThirdCounter;
    wr16(rdram, at, static_cast<uint16_t>(rd16(rdram, at) + 1));
  }
  flag_players(rdram, r);
}

void countedObjectMessage(uint8_t* rdram, quorl_context* ctx) {
  // Only messages with 0 in a2 count as a touch; others are ignored.
  if (arg(ctx, 2) != 0) return;
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kTouchCountedObject, {arg(ctx, 0), arg(ctx, 1)});
}

void deliverCarriedObjects(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, 0), m = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x18);
  // A unit of no player belongs to no team and delivers nothing.
  if (owner_record(rdram, unit) == 0) return;
  // Teams are compared, not players, so a unit can deliver at a teammate's marker. The objects
  // then belong to that marker's player.
  if (team_of_player(rdram, rd8(rdram, m + mk::kPlayer)) != team_of_unit(rdram, unit)) return;
  call(rdram, ctx, kReleaseCarriedObjects, {unit, m});
}

}  // namespace game::weapons
