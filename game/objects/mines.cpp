// Mines (kind 34): spawn, arming, the set-off paths, the explosion, the rise and the spiral of
// shots, the messages, the draw and the grid's reclaim; drop patterns (kind 40).
#include "game/objects/mines.h"

#include "game/collision/contract.h"
#include "game/gameplay/processes.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/breakables.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "runtime/float_convert.h"

namespace game::objects {

namespace {

using namespace weapons::effects;
namespace m = mine;
namespace dp = drop_pattern;

constexpr uint32_t kOne = 0x3F800000;  // 1.0f
constexpr uint32_t kBroadcastAreaMessage = 0x800A2C6C;
constexpr uint32_t kNoEntry = collision::grid::kNoEntry;
constexpr uint32_t kMatrixBytes = 68;
constexpr float kViewRadius = 10.0f;
// Links are read as signed 16-bit values, so a stored 0xFFFF arrives here as -1.
constexpr int32_t kEndOfList = -1;
// Messages.
constexpr uint32_t kContact = 0, kBroadcast = 3, kAreaQuery = 4, kAreaWave = 5;
constexpr uint32_t kUnitKind = 4, kKind28 = 28;
constexpr uint32_t kShieldedUnitType = 4;  // a unit of this type passes over type-0 mines
// The explosion's box broadcast and the contact reply of a type-0 mine.
constexpr uint32_t kBlastHalfSize = 108, kBlastAmount = 20, kBlastMask = 0xE49D0A;
constexpr uint32_t kReplyCode = 13, kReplyAmount = 20;
// The box of a mine's grid entry.
constexpr uint32_t kBoxBottom = 0, kBoxTop = 10, kBoxFlags = 0x100;
// Cues.
constexpr uint32_t kRiseCue = 52, kDropCue = 19, kDeployCue = 23;
// The shots of a type-1 mine: pitch = (r mod kPitchRange) + kPitchBase.
constexpr uint32_t kPitchRange = 10468, kPitchBase = 0x71C;
constexpr uint32_t kShotStrength = 15, kShotBudget = 7;
// The kind-41 selectors of a drop pattern by randInt & 3.
constexpr uint32_t kDeploySelectors[4] = {0, 1, 2, 4};

// Keeps the low 16 bits and sign-extends them to a full word, the form a signed halfword has in an
// argument slot: 40000 wraps to -25536 and goes out as 0xFFFF9C40.
uint32_t s16_word(int32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
// Truncates toward zero before the wrap, so -2.7 becomes -2, not -3.
uint32_t trunc_s16(float v) { return s16_word(quorl::trunc_w_s(v)); }

int32_t state_of(const uint8_t* rdram, uint32_t r) { return rds32(rdram, r + m::kState); }
void set_state(uint8_t* rdram, uint32_t r, int32_t s) { wr32(rdram, r + m::kState, static_cast<uint32_t>(s)); }
uint32_t zone_of(const uint8_t* rdram, uint32_t r) { return rd8(rdram, r + m::kZone); }

// Hands over the address of the record's own position, so the effect sees the height stored at the
// moment of the call; the kRising step relies on this.
void spawn_effect(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t definition) {
  call(rdram, ctx, weapons::kSpawnEffect, {r + m::kPosition, 0, zone_of(rdram, r), kOne}, {definition, 0});
}

// Sets off an armed mine, the upward speed of a type-1 mine from the path's triple (range, offset,
// factor). The registration may have found no entry: then there is none to release.
void set_off(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t triple) {
  // Only the first trigger counts: both branches below leave kArmed, so a second message in the
  // same frame can neither release the entry again nor restart the fuse.
  if (state_of(rdram, r) != m::kArmed) return;
  const uint32_t entry = rd16(rdram, r + m::kEntry);
  if (entry != kNoEntry) call(rdram, ctx, collision::kGridRelease, {entry});
  // Cleared right after the release, because reclaimGridEntryKind34 and the kRemoved step take any
  // other value for an entry still held.
  wr16(rdram, r + m::kEntry, static_cast<uint16_t>(kNoEntry));
  if (rds32(rdram, r + m::kType) == 0) {
    set_state(rdram, r, m::kExploding);
    // The stamp held the spawn frame until now. Without the restart the fuse would already have
    // run out, since arming takes longer than kFuseFrames.
    wr32(rdram, r + m::kStamp, rd32(rdram, kFrameCounter));
    spawn_effect(rdram, ctx, r, m::kTriggerEffect);
    return;
  }
  // A type-1 mine needs no stamp, as its rise ends by speed. The speed is (draw + offset) *
  // factor: a draw of 1 with offset 3 and factor 0.5 would give 2.
  set_state(rdram, r, m::kRising);
  const float speed = (rand_float(rdram, ctx, rdf(rdram, triple)) + rdf(rdram, triple + 4)) * rdf(rdram, triple + 8);
  wrf(rdram, r + m::kSpeed, speed);
  weapons::breakables::play_cue(rdram, ctx, kRiseCue, r + m::kPosition, zone_of(rdram, r));
}

// A kind-28 sender sets off either type and gets no reply. A unit gets one only from a type-0
// mine, and the reply does not depend on set_off having changed the state.
void contact(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t sender, uint32_t reply) {
  const uint32_t kind = weapons::breakables::sender_kind(rdram, sender);
  if (kind == kKind28) return set_off(rdram, ctx, r, m::kKind28Speed);
  if (kind != kUnitKind || state_of(rdram, r) == m::kArming) return;
  const bool type0 = rds32(rdram, r + m::kType) == 0;
  // The sender is a process record; the unit's type is in the record its kOwned word points at.
  const uint32_t unit = rd32(rdram, sender + process_record::kOwned);
  // Has to come before set_off, so that such a unit neither triggers the mine nor receives the
  // damage reply. Type-1 mines skip this test.
  if (type0 && rd32(rdram, unit + units::unit_record::kType) == kShieldedUnitType) return;
  set_off(rdram, ctx, r, m::kUnitSpeed);
  if (!type0) return;
  // Reply layout: code at +0, amount at +8, player at +0xC and position at +0x10. The word at +4
  // is left as the sender had it.
  wr32(rdram, reply, kReplyCode);
  wr32(rdram, reply + 8, kReplyAmount);
  wr32(rdram, reply + 0xC, rd32(rdram, r + m::kPlayer));
  copy_vec3(rdram, reply + 0x10, r + m::kPosition);
}

// A mine that is arming, set off or removed leaves the answer untouched, so the asker cannot tell
// it is there.
void area_query(uint8_t* rdram, uint32_t r, uint32_t data, uint32_t answer) {
  if (state_of(rdram, r) != m::kArmed) return;
  weapons::breakables::answer_area_query(rdram, data, answer, zone_of(rdram, r), r + m::kPosition);
}

// Only marks the mine. Its grid entry stays held until the next update, where the kRemoved step
// releases it and reports the end.
void area_wave(uint8_t* rdram, uint32_t r) {
  if (state_of(rdram, r) == m::kArmed) set_state(rdram, r, m::kRemoved);
}

// One of the spiral's shots from the mine's own position (which the shot may move).
void shoot(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t* verdict) {
  Frame frame(rdram, ctx, 0x48);
  const uint32_t direction = frame(0x38);
  // The pitch runs from 1820 to 1820 + 10467 = 12287. With 65536 as a full turn that is about 10
  // to 67.5 degrees, and the negated sine below points it downward.
  const uint32_t pitch = rand_int(rdram, ctx) % kPitchRange + kPitchBase;
  const uint32_t yaw = rd16(rdram, r + m::kYaw);
  const float cp = cos16(rdram, ctx, pitch);
  const float sy = sin16(rdram, ctx, yaw);
  // Yaw 0 points along +y, because x takes the sine and y the cosine. Scaling both by the pitch's
  // cosine keeps the direction at unit length.
  const float x = cp * sy;
  const float y = cp * cos16(rdram, ctx, yaw);
  put_vec3(rdram, direction, x, y, -sin16(rdram, ctx, pitch));
  const uint32_t zone = zone_of(rdram, r);
  call(rdram, ctx, weapons::kFireInstantShot, {r + m::kPosition, zone, direction, yaw},
       {rd8(rdram, r + m::kPlayerByte), m::kShotEffect, kShotStrength, 0, 0, kShotBudget});
  // The count must be above 0 on entry: 0 would wrap to 255 and start a long new series. From 17,
  // the seventeenth shot is the one that reaches 0.
  const uint8_t left = static_cast<uint8_t>(rd8(rdram, r + m::kShots) - 1);
  wr8(rdram, r + m::kShots, left);
  // The cast wraps the angle: 0xF000 + 0x2D2D = 0x11D2D is stored as 0x1D2D.
  wr16(rdram, r + m::kYaw, static_cast<uint16_t>(yaw + m::kShotTurn));
  if (left != 0) return;
  *verdict = 1;
  spawn_effect(rdram, ctx, r, m::kEndEffect);
}

}  // namespace

// Creates a mine lying in wait. The bounds test comes before the pool is asked for a record, so a
// point outside the zone costs nothing; a full pool also ends the call without a mine.
void spawnProjectile34(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1) & 0xFF, type = arg(ctx, 2), player = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x50);
  // The bounds test takes x and y as floats in registers 12 and 14. The two zeros in its argument
  // list only hold their integer slots, which puts the zone third.
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, position));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, position + 4));
  if (call(rdram, ctx, scene::kPointInZoneBounds, {0, 0, zone}) == 0) return;
  const uint32_t r = spawn(rdram, ctx, kKind34, kProcessRecordSize);
  if (r == 0) return;
  set_state(rdram, r, m::kArming);
  wr32(rdram, r + m::kType, type);
  copy_vec3(rdram, r + m::kPosition, position);
  wr8(rdram, r + m::kZone, static_cast<uint8_t>(zone));
  wr32(rdram, r + m::kPlayer, player);
  wr32(rdram, r + m::kStamp, rd32(rdram, kFrameCounter));
  // The remainder lies in 0 to 65534, so a yaw of 0xFFFF does not occur at spawn.
  wr16(rdram, r + m::kYaw, static_cast<uint16_t>(rand_int(rdram, ctx) % 0xFFFFu));
  // The type must be 0 or 1: the table holds two halfwords, and kModelNumbers starts 4 bytes after
  // it. Nothing here checks the value.
  const int32_t h = rd16(rdram, m::kHalfSizes + 2 * type);
  const uint32_t p = r + m::kPosition;
  // The grid gets the position in whole units and a box relative to it: a half size of 20 gives
  // -20 to 20 in x and y, with heights 0 to 10. The result may be kNoEntry, which every release
  // tests for.
  const uint32_t entry =
      call(rdram, ctx, collision::kGridRegister,
           {r, trunc_s16(rdf(rdram, p)), trunc_s16(rdf(rdram, p + 4)), trunc_s16(rdf(rdram, p + 8))},
           {s16_word(-h), s16_word(h), s16_word(-h), s16_word(h), kBoxBottom, kBoxTop, 0, kBoxFlags, zone});
  wr16(rdram, r + m::kEntry, static_cast<uint16_t>(entry));
  wr32(rdram, r + m::kPhase, rand_int(rdram, ctx));
}

// Starts a type-1 mine directly in its shooting state, with no bounds test and no grid entry. As
// set_off accepts only armed mines, no message can change its course.
void spawnProjectile34Burst(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1) & 0xFF, player = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t r = spawn(rdram, ctx, kKind34, kProcessRecordSize);
  if (r == 0) return;
  set_state(rdram, r, m::kShooting);
  wr32(rdram, r + m::kType, 1);
  copy_vec3(rdram, r + m::kPosition, position);
  wr8(rdram, r + m::kZone, static_cast<uint8_t>(zone));
  wr32(rdram, r + m::kPlayer, player);
  wr32(rdram, r + m::kStamp, rd32(rdram, kFrameCounter));
  const uint32_t random = rand_int(rdram, ctx);
  // Both fields are normally filled on the way to kShooting. Here they must be set by hand, or
  // later steps would read whatever the record held before.
  wr16(rdram, r + m::kEntry, static_cast<uint16_t>(kNoEntry));
  wr8(rdram, r + m::kShots, m::kShotCount);
  wr16(rdram, r + m::kYaw, static_cast<uint16_t>(random % 0xFFFFu));
}

// One step of the state machine per call. The word at verdict_at becomes 1 when the mine is
// finished and is otherwise not written, so the caller must clear it first. An armed mine falls to
// the default case and waits for a message.
void func_800F1D94(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict_at = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x60);
  const uint32_t zone = zone_of(rdram, r);
  const uint32_t p = r + m::kPosition;
  uint32_t verdict = 0;
  switch (state_of(rdram, r)) {
    case m::kArming:
      // The comparison is strict: with 45 frames passed the mine is still arming, with 46 it is
      // armed.
      if (frames_since(rdram, r + m::kStamp) > m::kArmFrames) set_state(rdram, r, m::kArmed);
      return;
    case m::kExploding:
      if (frames_since(rdram, r + m::kStamp) <= m::kFuseFrames) return;
      // No entry is released here, since set_off gave it back when the fuse started.
      wr32(rdram, verdict_at, 1);
      call(rdram, ctx, kBroadcastAreaMessage, {zone, p, kBlastHalfSize, kBlastAmount},
           {rd32(rdram, r + m::kPlayer), kBlastMask});
      return;
    case m::kRising: {
      const float drop = rdf(rdram, m::kTrailDrop);
      // The height is lowered only for the effect call, which takes the position by address, and
      // is put back before the rise is added.
      wrf(rdram, p + 8, rdf(rdram, p + 8) - drop);
      spawn_effect(rdram, ctx, r, m::kTrailEffect);
      wrf(rdram, p + 8, rdf(rdram, p + 8) + drop);
      // The speed changes by a fixed step per update, while the movement is scaled by the frame
      // time. With speed 1.0 and a change of -0.5 the mine moves by 0.5, then by 0, and at -0.5
      // turns to shooting without moving; the first shot follows at the next update.
      const float speed = rdf(rdram, r + m::kSpeed) + rdf(rdram, m::kSpeedChange);
      wrf(rdram, r + m::kSpeed, speed);
      if (speed < 0.0f) {
        set_state(rdram, r, m::kShooting);
        wr8(rdram, r + m::kShots, m::kShotCount);
      } else {
        wrf(rdram, p + 8, rdf(rdram, p + 8) + speed * frame_time_scale(rdram));
      }
      return;
    }
    case m::kShooting:
      shoot(rdram, ctx, r, &verdict);
      // shoot works on a local verdict, so the caller's word is touched only after the last shot.
      if (verdict != 0) wr32(rdram, verdict_at, 1);
      return;
    case m::kRemoved: {
      const uint32_t entry = rd16(rdram, r + m::kEntry);
      // The entry may be gone already: reclaimGridEntryKind34 releases it itself before setting
      // this state.
      if (entry != kNoEntry) call(rdram, ctx, collision::kGridRelease, {entry});
      wr32(rdram, verdict_at, 1);
      return;
    }
    default:
      return;
  }
}

void projectile34Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x80);
  const uint32_t mtx = frame(0x20);
  const uint32_t p = r + m::kPosition, zone = zone_of(rdram, r);
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, p));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, p + 4));
  // Only the low byte counts as the view mask. With no view left, the lights and the matrix are
  // not prepared at all.
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, float_bits(kViewRadius), zone}) & 0xFF;
  if (mask == 0) return;
  const uint32_t type = rd32(rdram, r + m::kType);
  uint32_t blink = 0;
  // Takes bit 3 of the sum, so the value flips every 8 frames: sums 0 to 7 give 0, 8 to 15 give 1,
  // 16 gives 0 again. The random phase keeps mines from blinking in step. Type 1 stays at 0.
  if (type == 0) blink = ((rd32(rdram, kFrameCounter) + rd32(rdram, r + m::kPhase)) >> 3) & 1;
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, p});
  copy_words(rdram, mtx, m::kMatrixTemplate, kMatrixBytes);
  // The words go in as x, height, y, because the matrix has height as its second axis. They are
  // passed as raw float bits.
  call(rdram, ctx, kSetMatrixYawAndTranslation, {mtx, rd32(rdram, p), rd32(rdram, p + 8), rd32(rdram, p + 4)},
       {rd16(rdram, r + m::kYaw)});
  // Two lookups: the type gives a model number, and that number selects the pointer in modelTable.
  const uint32_t model = rd32(rdram, scene::kModelTable + 4 * rd32(rdram, m::kModelNumbers + 4 * type));
  call(rdram, ctx, scene::kQueueModelForViews, {model, lights, mtx, 0}, {0, blink, mask});
}

void triggerProjectile34(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  set_off(rdram, ctx, arg(ctx, 0), m::kTriggerSpeed);
}

void triggerProjectile34Alt(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  set_off(rdram, ctx, arg(ctx, 0), m::kAltTriggerSpeed);
}

void projectile34Contact(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), sender = arg(ctx, 1), reply = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x20);
  contact(rdram, ctx, r, sender, reply);
}

void projectile34AreaQuery(uint8_t* rdram, quorl_context* ctx) {
  area_query(rdram, arg(ctx, 0), arg(ctx, 2), arg(ctx, 3));
}

void projectile34AreaWave(uint8_t* rdram, quorl_context* ctx) { area_wave(rdram, arg(ctx, 0)); }

// Dispatches by message code and ignores unknown ones. The reply address is the fifth argument, so
// it is read from the stack before this function takes its own Frame.
void projectile34Message(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), sender = arg(ctx, 1), code = arg(ctx, 2), data = arg(ctx, 3);
  const uint32_t reply = stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  switch (code) {
    case kContact:
      // Goes through the game address of projectile34Contact, which expects the reply address as
      // its fourth argument.
      call(rdram, ctx, kProjectile34Contact, {r, sender, data, reply});
      return;
    case kBroadcast:
      set_off(rdram, ctx, r, m::kBroadcastSpeed);
      return;
    case kAreaQuery:
      area_query(rdram, r, data, reply);
      return;
    case kAreaWave:
      area_wave(rdram, r);
      return;
    default:
      return;
  }
}

// Frees one grid entry by giving up the first mine in the list that still holds one, and returns
// 1, or 0 when none does. Mines already set off and burst mines hold none and are passed over.
void reclaimGridEntryKind34(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  for (int32_t i = rds16(rdram, m::kListHead); i != kEndOfList;) {
    const uint32_t r = kProcessPool + kProcessRecordSize * static_cast<uint32_t>(i);
    const uint32_t entry = rd16(rdram, r + m::kEntry);
    if (entry != kNoEntry) {
      call(rdram, ctx, collision::kGridRelease, {entry});
      wr16(rdram, r + m::kEntry, static_cast<uint16_t>(kNoEntry));
      // The mine ends at its next update. Clearing the entry above keeps that update from
      // releasing it a second time.
      set_state(rdram, r, m::kRemoved);
      return set_v0(ctx, 1);
    }
    i = rds16(rdram, r + process_record::kLink);
  }
  set_v0(ctx, 0);
}

// Stores the pattern and starts at cell (0, 0); the drops are made by projectile40Update. The
// origin is copied with its height, but the steps are x and y pairs of 8 bytes.
void spawnProjectile40(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t origin = arg(ctx, 0), row_step = arg(ctx, 1), column_step = arg(ctx, 2), player = arg(ctx, 3);
  const uint32_t value = stack_arg(rdram, ctx, 0), zone = stack_arg(rdram, ctx, 1), mode = stack_arg(rdram, ctx, 2);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t r = spawn(rdram, ctx, kKind40, kProcessRecordSize);
  if (r == 0) return;
  copy_vec3(rdram, r + dp::kOrigin, origin);
  copy_words(rdram, r + dp::kRowStep, row_step, 8);
  copy_words(rdram, r + dp::kColumnStep, column_step, 8);
  wr32(rdram, r + dp::kPlayer, player);
  wr16(rdram, r + dp::kValue, static_cast<uint16_t>(value));
  wr8(rdram, r + dp::kZone, static_cast<uint8_t>(zone));
  wr8(rdram, r + dp::kMode, static_cast<uint8_t>(mode));
  wr32(rdram, r + dp::kColumn, 0);
  wr32(rdram, r + dp::kRow, 0);
}

// Handles one cell per call, columns first, so a full pattern takes 5 * 9 = 45 calls.
void projectile40Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict_at = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x50);
  const uint32_t point = frame(0x38);
  const int32_t column = rds32(rdram, r + dp::kColumn), row = rds32(rdram, r + dp::kRow);
  const float jitter = rdf(rdram, dp::kJitter);
  const float column_offset = rdf(rdram, dp::kColumnOffset), jitter_offset = rdf(rdram, dp::kJitterOffset);
  // Columns count from an offset, so an offset of 2 would spread them from -2 to 2 around the
  // origin. Rows count from 1, which puts the first row one step away from the origin.
  const float across = static_cast<float>(column) - column_offset;
  const float down = static_cast<float>(row + 1);
  // Here k is a byte offset, 0 for x and 4 for y. Each call draws one random number, so x and y
  // must stay separate statements in this order to keep the random sequence.
  auto coordinate = [&](uint32_t k) {
    const float r1 = rand_float(rdram, ctx, jitter);
    const float along = down * rdf(rdram, r + dp::kRowStep + k) + rdf(rdram, r + dp::kOrigin + k);
    return ((across * rdf(rdram, r + dp::kColumnStep + k) + along) + r1) - jitter_offset;
  };
  const float x = coordinate(0);
  const float y = coordinate(4);
  wrf(rdram, point, x);
  wrf(rdram, point + 4, y);
  const uint32_t zone = rd8(rdram, r + dp::kZone);
  call(rdram, ctx, collision::kGroundHeightAt, {point, zone});
  // The ground height comes back in float register 0 and completes the point before any cue or
  // spawn uses it.
  wrf(rdram, point + 8, quorl::fpr_f32(ctx, 0));
  if (rd8(rdram, r + dp::kMode) == 0) {
    weapons::breakables::play_cue(rdram, ctx, kDropCue, point, zone);
    // One draw in sixteen gives a type-1 mine.
    const uint32_t type = (rand_int(rdram, ctx) & 0xF) == 0 ? 1 : 0;
    call(rdram, ctx, kSpawnProjectile34, {point, zone, type, rd32(rdram, r + dp::kPlayer)});
  } else if ((column + row) % 3 == 0) {
    const uint32_t selector = kDeploySelectors[rand_int(rdram, ctx) & 3];
    weapons::breakables::play_cue(rdram, ctx, kDeployCue, point, zone);
    call(rdram, ctx, weapons::kSpawnProjectile41, {selector, point, rd16(rdram, r + dp::kValue), zone},
         {rd8(rdram, r + dp::kPlayerByte)});
  }
  if (column != dp::kColumns - 1) {
    wr32(rdram, r + dp::kColumn, static_cast<uint32_t>(column + 1));
    return;
  }
  wr32(rdram, r + dp::kColumn, 0);
  wr32(rdram, r + dp::kRow, static_cast<uint32_t>(row + 1));
  // Reached after the last column: finishing row 8 makes this 9 and ends the pattern.
  if (row + 1 == dp::kRows) wr32(rdram, verdict_at, 1);
}

}  // namespace game::objects
