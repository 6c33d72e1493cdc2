// Kind-28 objects: the owner counts, the spawn of level-item type 32, the contacts with what the
// object drives over, the probe of the strip ahead, the update and the score at the match end.
#include "game/objects/kind28.h"

#include "game/audio/contract.h"
#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/gameplay/processes.h"
#include "game/units/contract.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/level_items.h"
#include "game/weapons/projectile_hits.h"
#include "runtime/float_convert.h"

namespace game::objects {

namespace {

using namespace weapons::effects;
namespace k = kind28;
namespace ge = collision::grid_entry;
namespace pr = units::player_record;

constexpr uint32_t kSetupKind = frontend::match_setup::kMatchKind;
constexpr uint32_t kGameMode = 0x802194A0;
constexpr uint32_t kPlayerCount = 0x802194A6;       // byte
constexpr uint32_t kLevelSlotPlayers = 0x80219582;  // byte per level slot: its player, 0x7F = none
constexpr uint32_t kGameModeRangeTest = 0x8009D144;  // 1 in the game modes 7..14
constexpr uint32_t kFixedSetupKind = 10;
constexpr int32_t kEndOfList = -1;

// The index is not checked here, so callers test has_entry first.
uint32_t entry_address(uint32_t index) { return collision::grid::kEntries + collision::grid::kEntryBytes * index; }
uint32_t grid_entry(const uint8_t* rdram, uint32_t r) { return rd16(rdram, r + k::kEntry); }
bool has_entry(const uint8_t* rdram, uint32_t r) { return grid_entry(rdram, r) != collision::grid::kNoEntry; }

// A float truncated toward zero and cut to a signed halfword, as the word the callee is given.
uint32_t trunc_s16(float v) {
  // The cast to int16_t wraps instead of clamping, and the result is sign-extended: -3.7 gives -3
  // (0xFFFFFFFD), while 40000.0 gives -25536.
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(quorl::trunc_w_s(v))));
}
uint32_t s16_word(const uint8_t* rdram, uint32_t a) { return static_cast<uint32_t>(static_cast<int32_t>(rds16(rdram, a))); }

// The overlap query of the object's entry (or of a probe) with the grid's vertical test off.
uint32_t query(uint8_t* rdram, quorl_context* ctx, uint32_t entry, uint32_t mask, uint32_t hits, uint32_t stop) {
  // The switch is a halfword in game memory and not an argument of the query, so it must be
  // written before the call.
  wr16(rdram, collision::grid::kVerticalTestSwitch, 0);
  return call(rdram, ctx, collision::kGridQueryOverlap, {entry, mask, hits, 0}, {stop}) & 0xFFFF;
}

// Moves the object's entry to its position.
void move_entry(uint8_t* rdram, quorl_context* ctx, uint32_t r) {
  // Only x and y are handed over. A changed heading has to be written into the entry separately,
  // as the fixed set-up branch of the update does.
  call(rdram, ctx, collision::kGridMoveEntry,
       {grid_entry(rdram, r), trunc_s16(rdf(rdram, r + k::kPosition)), trunc_s16(rdf(rdram, r + k::kPosition + 4))});
}

// The owner byte indexes kOwnerCounts directly, so this bound keeps reads and writes inside the
// bytes that resetKind28State clears.
bool counted(uint32_t owner) { return owner < k::kCountedOwners; }

// The count of the object's owner is one less; when it reaches 0 every player of the owner's team
// is out.
void count_loss(uint8_t* rdram, uint32_t owner) {
  if (!counted(owner)) return;
  const uint32_t at = k::kOwnerCounts + owner;
  const uint8_t left = static_cast<uint8_t>(rd8(rdram, at) - 1);
  wr8(rdram, at, left);
  if (left != 0) return;
  // The counts of team mates are not consulted: the first owner whose count falls to 0 puts the
  // whole team out, himself included. A fall from 2 to 1 has already returned above.
  const uint32_t team = rd32(rdram, weapons::player_record_of(owner) + pr::kTeam);
  const uint32_t players = rd8(rdram, kPlayerCount);
  for (uint32_t p = 0; p < players; ++p) {
    const uint32_t player = pr::kTable + pr::kBytes * p;
    if (rd32(rdram, player + pr::kTeam) == team) wr32(rdram, player + pr::kStatus, k::kOutStatus);
  }
}

bool probe_clear(uint8_t* rdram, quorl_context* ctx, uint32_t r, float reach) {
  // Call arguments are words, so the reach travels as its raw float bits and itemObject28PathClear
  // turns them back.
  return call(rdram, ctx, kItemObject28PathClear, {r, float_bits(reach)}) != 0;
}

}  // namespace

void resetKind28State(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  // Spawning only adds to these counts, so they have to be cleared before the objects of a level
  // are spawned.
  call(rdram, ctx, audio::kBlockZero, {k::kOwnerCounts, k::kCountedOwners});
}

void spawnItemType32(uint8_t* rdram, quorl_context* ctx) {
  const weapons::level_items::SpawnArgs a = weapons::level_items::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t mode = rd32(rdram, kGameMode);
  // Set-up kind 10 spawns the object in every game mode, the other kinds only in modes 4 and 10.
  // The test comes before the spawn, so a refused item takes no process record.
  if (rd32(rdram, kSetupKind) != kFixedSetupKind && mode != 4 && mode != 10) return;
  const uint32_t r = spawn(rdram, ctx, kKind28, kProcessRecordSize);
  if (r == 0) return;
  auto half = [&](uint32_t offset) { return rd16(rdram, a.entry + offset); };
  // Each pair is a field of the record and the byte offset of the halfword in the level entry that
  // selects its part.
  const uint32_t parts[][2] = {{k::kBody, 2},  {k::kDebris, 4},      {k::kBodyDamaged, 8},
                               {k::kGear, 0xA}, {k::kGearDamaged, 0xC}, {k::kUnlit, 0xE}};
  for (const auto& [field, offset] : parts) {
    wr32(rdram, r + field, weapons::level_items::part_entry(rdram, ctx, a, half(offset)));
  }
  copy_vec3(rdram, r + k::kPosition, a.position);
  wr16(rdram, r + k::kHeading, static_cast<uint16_t>(a.heading));
  wr8(rdram, r + k::kZone, static_cast<uint8_t>(a.zone));
  // Byte 1 of the level entry is a slot, not a player: slot 3 takes its owner from the byte at
  // 0x80219585.
  const uint8_t owner = rd8(rdram, kLevelSlotPlayers + rd8(rdram, a.entry + 1));
  wr8(rdram, r + k::kOwner, owner);
  const uint32_t entry = weapons::level_items::register_parts(rdram, ctx, a, half(2), k::kRegisterFlags, r);
  wr16(rdram, r + k::kEntry, static_cast<uint16_t>(entry));
  // The object starts at rest, and the update sets it moving through the same retry branch that
  // restarts a blocked one.
  wrf(rdram, r + k::kSpeed, 0.0f);
  wr32(rdram, r + k::kStamp, 0);
  wrf(rdram, r + k::kTopSpeed, static_cast<float>(rd8(rdram, a.entry + 6)));
  const int16_t points = call(rdram, ctx, kGameModeRangeTest) == 1 ? k::kBattlePoints : k::kOtherPoints;
  wr16(rdram, r + k::kFullPoints, static_cast<uint16_t>(points));
  wr16(rdram, r + k::kHitPoints, static_cast<uint16_t>(points));
  // Counted last, once the object exists; count_loss takes the same one away when it is destroyed.
  if (counted(owner)) wr8(rdram, k::kOwnerCounts + owner, static_cast<uint8_t>(rd8(rdram, k::kOwnerCounts + owner) + 1));
}

void itemObject28TouchOthers(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x4A0);
  const uint32_t hits = frame(0x18);
  if (!has_entry(rdram, r)) return;
  const uint32_t n = query(rdram, ctx, grid_entry(rdram, r), k::kTouchMask, hits, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t w = rd32(rdram, hits + collision::grid_contact::kBytes * i + collision::grid_contact::kOwner);
    // A contact without an owning process has nobody to receive the message.
    if (w == 0) continue;
    const uint32_t handler = weapons::hit_message_handler(rdram, w);
    // The touched process gets this object as sender, but no hit data and no address for an
    // answer, so nothing comes back to influence the movement.
    if (handler != 0) call(rdram, ctx, handler, {w, r, weapons::kHitMessage, 0}, {0});
  }
}

void itemObject28PathClear(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  const float reach = bits_float(arg(ctx, 1));
  Frame frame(rdram, ctx, 0x508);
  // The lowest 0x40 bytes stay free for outgoing arguments: the box registration passes 13 words,
  // 0x34 bytes.
  const uint32_t hits = frame(0x40), data = frame(0x4C0), reply = frame(0x4E4);
  // Without an entry there is no box to probe with: the way counts as blocked.
  if (!has_entry(rdram, r)) return set_v0(ctx, 0);
  const uint32_t e = entry_address(grid_entry(rdram, r));
  // The probe keeps the width and height of the object's box and starts at its front edge. With
  // kY1 at 40 and a reach of 12.5 it spans 40 to 52 along the heading.
  const uint32_t front = s16_word(rdram, e + ge::kY1);
  const uint32_t far = trunc_s16(static_cast<float>(rds16(rdram, e + ge::kY1)) + reach);
  const uint32_t position = r + k::kPosition;
  const uint32_t probe =
      call(rdram, ctx, collision::kGridRegisterBox,
           {0, trunc_s16(rdf(rdram, position)), trunc_s16(rdf(rdram, position + 4)), trunc_s16(rdf(rdram, position + 8))},
           {s16_word(rdram, e + ge::kX0), s16_word(rdram, e + ge::kX1), front, far, s16_word(rdram, e + ge::kZ0),
            s16_word(rdram, e + ge::kZ1), rd16(rdram, r + k::kHeading), 0, rd8(rdram, r + k::kZone)});
  const uint32_t n = query(rdram, ctx, probe & 0xFFFF, k::kProbeMask, hits, 0);
  if (n == 0) return set_v0(ctx, 1);
  // Only the heading is filled in, so a receiver that reads the strength finds 0.
  call(rdram, ctx, audio::kBlockZero, {data, weapons::hit_data::kBytes});
  wr16(rdram, data + weapons::hit_data::kHeading, rd16(rdram, r + k::kHeading));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t w = rd32(rdram, hits + collision::grid_contact::kBytes * i + collision::grid_contact::kOwner);
    // The probe adjoins the object's own box, which must not count as an obstacle.
    if (w == r) continue;
    // A contact without an owner cannot be asked to give way, so it blocks at once.
    if (w == 0) return set_v0(ctx, 0);
    // The question is a real hit message, so receivers may react to it before the object reaches
    // them. The first kStop ends the loop and later contacts are not asked. Other kind-28 objects
    // block this way, since itemObject28Contact answers kStop to any sender that supplies a reply.
    if (weapons::send_hit(rdram, ctx, w, r, data, reply, k::kReplyTemplate) == weapons::hit_reply::kStop) {
      return set_v0(ctx, 0);
    }
  }
  set_v0(ctx, 1);
}

void itemObject28Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x4B0);
  const uint32_t hits = frame(0x18);
  const uint32_t owner = rd8(rdram, r + k::kOwner);

  // Only the presence of a contact matters here; the hits are not read. Attacker 0 means that
  // nobody earns the destruction points.
  if (has_entry(rdram, r) && query(rdram, ctx, grid_entry(rdram, r), k::kFatalMask, hits, 1) != 0) {
    call(rdram, ctx, kItemObject28Damage, {r, static_cast<uint32_t>(k::kFatalDamage), 0});
  }
  // Damage from messages only lowers the hit points and plays the effects. Releasing the entry,
  // setting the verdict and counting the loss happen here, whatever the cause, and this test
  // follows the fatal contact so that it takes effect in the same update.
  if (rds16(rdram, r + k::kHitPoints) <= 0) {
    if (has_entry(rdram, r)) call(rdram, ctx, collision::kGridRelease, {grid_entry(rdram, r)});
    wr32(rdram, verdict, 1);
    count_loss(rdram, owner);
    return;
  }
  // In this set-up the object does not drive itself: its entry just follows the position and
  // heading in the record, and neither the touches nor the label below are reached.
  if (rd32(rdram, kSetupKind) == kFixedSetupKind) {
    if (!has_entry(rdram, r)) return;
    wr16(rdram, entry_address(grid_entry(rdram, r)) + ge::kHeading, rd16(rdram, r + k::kHeading));
    move_entry(rdram, ctx, r);
    return;
  }

  const float dt = frame_time_scale(rdram);
  float speed = rdf(rdram, r + k::kSpeed);
  if (speed != 0.0f) {
    // The acceleration is added once per update without dt; only the distance is scaled by it.
    speed = speed + rdf(rdram, k::kAcceleration);
    if (speed > rdf(rdram, r + k::kTopSpeed)) speed = rdf(rdram, r + k::kTopSpeed);
    wrf(rdram, r + k::kSpeed, speed);
    // The first probe looks further than this update's step. With speed 20, dt 0.5 and a lead of 8
    // it reaches 18; if that is blocked and the loss is 5, the second probe reaches just the step
    // itself, 15 * 0.5 = 7.5. An obstacle near but not yet in the way therefore slows the object
    // before it stops it.
    if (!probe_clear(rdram, ctx, r, dt * speed + rdf(rdram, k::kProbeLead))) {
      speed = speed - rdf(rdram, k::kBlockedLoss);
      wrf(rdram, r + k::kSpeed, speed);
      // The speed is tested first, so no probe, and no hit message, goes out for a step that is
      // not forward.
      if (0.0f >= speed || !probe_clear(rdram, ctx, r, speed * dt)) {
        speed = 0.0f;
        wrf(rdram, r + k::kSpeed, speed);
        // The stamp starts the wait before the next attempt to move.
        wr32(rdram, r + k::kStamp, rd32(rdram, kFrameCounter));
      }
    }
    if (speed > 0.0f) {
      const uint32_t heading = rd16(rdram, r + k::kHeading);
      // Heading 0 points along +y, hence the sine for x and the cosine for y.
      const float x = speed * sin16(rdram, ctx, heading) * dt + rdf(rdram, r + k::kPosition);
      wrf(rdram, r + k::kPosition, x);
      const float y = speed * cos16(rdram, ctx, heading) * dt + rdf(rdram, r + k::kPosition + 4);
      wrf(rdram, r + k::kPosition + 4, y);
      if (has_entry(rdram, r)) move_entry(rdram, ctx, r);
    }
  } else if (frames_since(rdram, r + k::kStamp) > k::kRetryFrames) {
    // The object stands still, so the reach is a fixed length instead of one derived from speed.
    // On success it moves from the next update on; on failure the new stamp imposes another full
    // wait.
    if (probe_clear(rdram, ctx, r, k::kRetryReach)) {
      wr32(rdram, r + k::kSpeed, rd32(rdram, k::kStartSpeed));
    } else {
      wr32(rdram, r + k::kStamp, rd32(rdram, kFrameCounter));
    }
  }
  // Runs after the move, so the query sees the entry at its new place, and also while the object
  // stands still.
  call(rdram, ctx, kItemObject28TouchOthers, {r});
  call(rdram, ctx, frontend::kObjectHudLabel,
       {trunc_s16(rdf(rdram, r + k::kPosition)), trunc_s16(rdf(rdram, r + k::kPosition + 4)),
        rd16(rdram, r + k::kHeading), rd8(rdram, r + k::kZone)},
       {owner, 0});
}

void scoreKind28Objects(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 32);
  // The list is chained by signed pool indices, not addresses; an empty list has -1 at its head
  // and the loop does not run.
  for (int32_t i = rds16(rdram, k::kListHead); i != kEndOfList;) {
    const uint32_t r = kProcessPool + kProcessRecordSize * static_cast<uint32_t>(i);
    const uint32_t owner = rd8(rdram, r + k::kOwner);
    // An object without an owner has no PlayerRecord to score.
    if (owner != k::kNoOwner) {
      const uint32_t p = weapons::player_record_of(owner);
      // The score is given per object, so a player with three surviving objects receives it three
      // times, and one already out receives nothing.
      if (rd32(rdram, p + pr::kStatus) != k::kOutStatus) call(rdram, ctx, units::kAddPlayerScore, {p, static_cast<uint32_t>(k::kSurvivorScore)});
    }
    i = rds16(rdram, r + process_record::kLink);
  }
}

}  // namespace game::objects
