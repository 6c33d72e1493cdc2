// Pop-up targets (kind 27): the spawn with its part entries, grid entry, slot and gun; the sink and
// rise cycle and the destroyed target's last sinking; the bobbing draw; hits and the pose message.
#include "game/objects/popup_targets.h"

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/clock.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/breakables.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/level_item_support.h"
#include "game/weapons/level_items.h"
#include "game/weapons/projectile_hits.h"
#include "runtime/float_convert.h"

namespace game::objects {

namespace {

namespace pt = popup_target;
namespace li = weapons::level_items;
namespace ge = collision::grid_entry;
namespace slot_f = scene::zone_item_slot;
using weapons::effects::arg;
using weapons::effects::stack_arg;

constexpr uint32_t kMatrixBytes = 68;
constexpr uint32_t kSolidFlags = 2, kDrawMode = 2, kHeightClass = 1;
constexpr uint32_t kGunType = 2, kGunPlayer = 2;
// Phase added per frame. The 16-bit phase comes round after about 50 frames, as 65536 / 1310 =
// 50.03.
constexpr uint32_t kBobRate = 0x51E;
constexpr uint32_t kHitKinds[] = {weapons::breakables::kMissileKind, weapons::breakables::kShellKind,
                                  weapons::breakables::kTrailKind, weapons::breakables::kShotKind};

int32_t state(const uint8_t* rdram, uint32_t r) { return rds32(rdram, r + pt::kState); }
void set_state(uint8_t* rdram, uint32_t r, int32_t s) { wr32(rdram, r + pt::kState, static_cast<uint32_t>(s)); }
uint32_t entry_index(const uint8_t* rdram, uint32_t r) { return rd16(rdram, r + pt::kEntry); }
// Cuts a value to 16 bits and extends its sign over the whole argument word: 40000 becomes -25536.
uint32_t s16_word(int32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
int32_t frames_since_stamp(const uint8_t* rdram, uint32_t r) {
  // The subtraction is unsigned and read as signed, so it holds across a wrap of the counter and
  // is negative while the stamp still lies ahead.
  return static_cast<int32_t>(rd32(rdram, kFrameCounter) - rd32(rdram, r + pt::kStamp));
}

// The depth below zero, beyond the part's top, at which a sinking phase ends.
float depth(const uint8_t* rdram, uint32_t r, int32_t below) {
  // With a top of 30 and a `below` of 50 the phase ends under -80, so the part's top is then 50
  // beneath the ground.
  return static_cast<float>(-below - static_cast<int32_t>(rds16(rdram, r + pt::kTop)));
}

// The next wait: frameCounter plus randInt mod 60.
void stamp(uint8_t* rdram, quorl_context* ctx, uint32_t r) {
  // The jitter of 0 to 59 puts the stamp ahead of the present frame. As a wait ends once more than
  // 120 frames have passed since the stamp, it lasts 121 to 180 frames.
  const uint32_t jitter = weapons::effects::rand_int(rdram, ctx) % static_cast<uint32_t>(pt::kWaitJitter);
  wr32(rdram, r + pt::kStamp, rd32(rdram, kFrameCounter) + jitter);
}

// The offset changed by `step`; the grid entry follows to the position and the offset's height.
float move(uint8_t* rdram, quorl_context* ctx, uint32_t r, float step) {
  // The new offset is stored and returned even when there is no grid entry, because the update
  // compares it with the end of the phase.
  const float offset = rdf(rdram, r + pt::kOffset) + step;
  wrf(rdram, r + pt::kOffset, offset);
  const uint32_t e = entry_index(rdram, r);
  if (e == collision::grid::kNoEntry) return offset;
  const uint32_t p = r + pt::kPosition;
  call(rdram, ctx, collision::kGridMoveEntry,
       {e, s16_word(quorl::trunc_w_s(rdf(rdram, p))), s16_word(quorl::trunc_w_s(rdf(rdram, p + 4)))});
  // The move call takes only x and y, so the height is written straight into the entry. It is the
  // offset without the bob, cut toward zero: -12.7 is stored as -12.
  wr16(rdram, collision::grid::kEntries + collision::grid::kEntryBytes * e + ge::kZ,
       static_cast<uint16_t>(quorl::trunc_w_s(offset)));
  return offset;
}

// With `keep` the bits are added to those already in the slot; without it they replace them, so a
// value of 0 clears every view.
void set_views(uint8_t* rdram, uint32_t slot, uint8_t value, bool keep) {
  if (slot == 0) return;
  wr8(rdram, slot + slot_f::kViews, static_cast<uint8_t>((keep ? rd8(rdram, slot + slot_f::kViews) : 0) | value));
}

// The pose a gun asks for: the target's yaw and drawn translation, and its zone at +0x40.
void anchor(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t reply) {
  Frame frame(rdram, ctx, 0x20);
  // The height is the one stored by the last draw, bob included, so the gun moves with the
  // picture. Before the first draw it is the height copied at the spawn.
  const uint32_t p = r + pt::kPosition;
  call(rdram, ctx, weapons::effects::kSetIdentityMatrix, {reply});
  call(rdram, ctx, weapons::effects::kSetMatrixYawAndTranslation,
       {reply, rd32(rdram, p), rd32(rdram, r + pt::kDrawnHeight), rd32(rdram, p + 4)}, {rd16(rdram, r + pt::kHeading)});
  // 68 - 4 = 0x40, the cache word behind the matrix; its first byte carries the zone.
  wr8(rdram, reply + kMatrixBytes - 4, rd8(rdram, r + pt::kZone));
}

void hit(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t sender, uint32_t data, uint32_t reply) {
  const uint32_t kind = weapons::breakables::sender_kind(rdram, sender);
  bool counts = false;
  for (uint32_t k : kHitKinds) counts |= kind == k;
  // A sender of another kind gets no result written into the reply.
  if (!counts) return;
  const int32_t before = rds32(rdram, r + pt::kHitPoints);
  // Only a hit that finds points left can score, so the reward is paid once. With hits of strength
  // 25, 60 goes to 35, 10 and -15, and the third one scores.
  if (before > 0) {
    const int32_t left = before - rds32(rdram, data + weapons::hit_data::kStrength);
    wr32(rdram, r + pt::kHitPoints, static_cast<uint32_t>(left));
    // Shots of no player (the level mines' spirals) carry attacker 0: no one scores.
    const uint32_t attacker = rd32(rdram, data + weapons::hit_data::kSource);
    if (left < 1 && attacker != 0) {
      Frame frame(rdram, ctx, 0x18);
      call(rdram, ctx, units::kAddPlayerScore, {attacker, static_cast<uint32_t>(pt::kScore)});
    }
  }
  // Hits on a target that is already destroyed and sinking are still answered with 1.
  wr32(rdram, reply + weapons::hit_reply::kResult, 1);
}

}  // namespace

void spawnItemType28(uint8_t* rdram, quorl_context* ctx) {
  const li::SpawnArgs a = li::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x40);
  const uint32_t r = weapons::effects::spawn(rdram, ctx, kPopupTargetKind, kProcessRecordSize);
  if (r == 0) return;
  // The second part supplies the box on the grid and the top that sets how deep the target sinks.
  const uint32_t second = rd16(rdram, a.entry + 4);
  for (uint32_t k = 0; k < 3; ++k) {
    // Halves +2, +4 and +6 of the level entry name the three parts in the order the draw expects.
    wr32(rdram, r + pt::kParts + 4 * k, li::part_entry(rdram, ctx, a, rd16(rdram, a.entry + 2 + 2 * k)));
  }
  wr32(rdram, r + pt::kHitPoints, static_cast<uint32_t>(pt::kFullHitPoints));
  wr16(rdram, r + pt::kHeading, static_cast<uint16_t>(a.heading));
  wrf(rdram, r + pt::kOffset, 0.0f);
  set_state(rdram, r, pt::kUp);
  wr16(rdram, r + pt::kEntry, static_cast<uint16_t>(li::register_parts(rdram, ctx, a, second, kSolidFlags, r)));
  wr32(rdram, r + pt::kSlot,
       li::take_slot(rdram, ctx, a, rd32(rdram, r + pt::kParts), kDrawMode, li::kAllViews, kHeightClass));
  wr8(rdram, r + pt::kZone, static_cast<uint8_t>(a.zone));
  // A target starts up with a stamp of -1000. Even at frame 0 that makes 1000 frames since the
  // stamp, more than 120, so it starts sinking without a first wait.
  wr32(rdram, r + pt::kStamp, static_cast<uint32_t>(pt::kLongAgo));
  const uint32_t top =
      second == weapons::kNoPart
          ? 0
          : rd16(rdram, weapons::part_box_of(rdram, a.directory, a.package, second) + weapons::part_box::kTop);
  wr16(rdram, r + pt::kTop, static_cast<uint16_t>(top));
  // The third word lands on the drawn height, which gives the pose a value before any draw.
  weapons::effects::copy_vec3(rdram, r + pt::kPosition, a.position);
  // Outside the battle modes the gun word stays 0, which the update takes as nothing to detach.
  uint32_t gun = 0;
  if (weapons::effects::in_battle_mode(rdram, ctx)) {
    const uint32_t at = frame(0x30);
    weapons::effects::copy_vec3(rdram, at, pt::kGunPosition);
    gun = call(rdram, ctx, weapons::kSpawnArmedObject16, {kGunType, at, 0, 0}, {a.zone, kGunPlayer, r});
  }
  wr32(rdram, r + pt::kGun, gun);
}

// Runs one step of the cycle. The hit points are looked at before the state, so a target shot in
// any phase turns to its last sinking in the same call, starting from the offset it has.
void func_800F2DB4(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t slot = rd32(rdram, r + pt::kSlot);
  // The upper four bits are the views the draw tests after shifting them down.
  set_views(rdram, slot, 0xF0, true);
  if (rds32(rdram, r + pt::kHitPoints) < 1) {
    set_state(rdram, r, pt::kDestroyed);
    const uint32_t gun = rd32(rdram, r + pt::kGun);
    if (gun != 0) {
      call(rdram, ctx, weapons::kDetachArmedObject, {gun, r});
      // Hit points stay below 1 while the target sinks away, so this block runs again in each
      // update; the cleared word keeps the gun from being detached twice.
      wr32(rdram, r + pt::kGun, 0);
    }
  }
  switch (state(rdram, r)) {
    case pt::kSinking:
      if (move(rdram, ctx, r, -rdf(rdram, pt::kSinkStep)) < depth(rdram, r, pt::kDownDepth)) {
        set_state(rdram, r, pt::kDown);
        stamp(rdram, ctx, r);
      }
      break;
    case pt::kDown:
      if (frames_since_stamp(rdram, r) > pt::kWaitFrames) set_state(rdram, r, pt::kRising);
      break;
    case pt::kRising:
      // The offset is not set back to 0 at the top. The target rests at the first value above 0,
      // less than one rise step over it, and sinks from there.
      if (move(rdram, ctx, r, rdf(rdram, pt::kRiseStep)) > 0.0f) {
        set_state(rdram, r, pt::kUp);
        stamp(rdram, ctx, r);
      }
      break;
    case pt::kUp:
      if (frames_since_stamp(rdram, r) > pt::kWaitFrames) set_state(rdram, r, pt::kSinking);
      break;
    case pt::kDestroyed:
      if (move(rdram, ctx, r, -rdf(rdram, pt::kGoneStep)) < depth(rdram, r, pt::kGoneDepth)) {
        // The slot's views are cleared and the grid entry released in the same update that reports
        // the end, so neither picture nor box outlasts the process.
        set_views(rdram, slot, 0, false);
        wr32(rdram, verdict, 1);
        const uint32_t e = entry_index(rdram, r);
        if (e != collision::grid::kNoEntry) call(rdram, ctx, collision::kGridRelease, {e});
      }
      break;
    default:
      break;
  }
}

void itemObject27Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  const uint32_t slot = rd32(rdram, r + pt::kSlot);
  if (slot == 0) return;
  const uint32_t zone = rd8(rdram, r + pt::kZone);
  // A view must be set both in the slot and for the zone: 0xF0 shifted down is 0xF, and with zone
  // views of 5 the mask is 5.
  const uint32_t mask = (rd8(rdram, slot + slot_f::kViews) >> 4) & rd8(rdram, scene::view_record::kZoneViews + zone);
  if (mask == 0) return;
  Frame frame(rdram, ctx, 0x70);
  const uint32_t m = frame(0x20);
  const uint32_t phase = (rd32(rdram, kFrameCounter) * kBobRate) & 0xFFFE;
  const float bob = rdf(rdram, pt::kBobAmplitude) * weapons::effects::sin16(rdram, ctx, phase);
  // The bob goes into the drawn height only. The offset stays free of it, so it disturbs neither
  // the phase limits nor the grid entry.
  wrf(rdram, r + pt::kDrawnHeight, bob + rdf(rdram, r + pt::kOffset));
  weapons::effects::copy_words(rdram, m, pt::kMatrixTemplate, kMatrixBytes);
  const uint32_t p = r + pt::kPosition;
  call(rdram, ctx, weapons::effects::kSetMatrixYawAndTranslation,
       {m, rd32(rdram, p), rd32(rdram, r + pt::kDrawnHeight), rd32(rdram, p + 4)}, {rd16(rdram, r + pt::kHeading)});
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, p});
  const bool destroyed = state(rdram, r) == pt::kDestroyed;
  // A living target shows parts 0 and 1 together, a destroyed one part 2 alone.
  for (uint32_t k = destroyed ? 2 : 0; k < (destroyed ? 3u : 2u); ++k) {
    call(rdram, ctx, scene::kQueueModelForViews, {rd32(rdram, r + pt::kParts + 4 * k), lights, m, 0}, {0, 0, mask});
  }
}

void itemObject27Anchor(uint8_t* rdram, quorl_context* ctx) { anchor(rdram, ctx, arg(ctx, 0), arg(ctx, 3)); }

void itemObject27Hit(uint8_t* rdram, quorl_context* ctx) {
  hit(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}

void itemObject27Message(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), sender = arg(ctx, 1), code = arg(ctx, 2), data = arg(ctx, 3);
  // The code takes a2 and moves the data to a3, so the reply is the fifth argument and comes from
  // the caller's stack. The separate hit and anchor parts have no code and find the reply in a3.
  const uint32_t reply = stack_arg(rdram, ctx, 0);
  if (code == weapons::breakables::kContact) {
    hit(rdram, ctx, r, sender, data, reply);
  } else if (code == pt::kPoseCode) {
    anchor(rdram, ctx, r, reply);
  }
}

}  // namespace game::objects
