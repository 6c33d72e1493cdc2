// Armed objects (kind 16): the target search, the spot test and the spawn, the pose of a carried
// gun, the firing routine with its line-of-sight countdown, damage and score, the message handler
// and its bodies, capture or stun by a flagged area wave, the host tests and the grid reclaim.
#include "game/weapons/armed_objects.h"

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/projectile_hits.h"
#include "runtime/float_convert.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace ao = armed_object;
namespace at = armed_type;
namespace ad = armed_data;
namespace pr = units::player_record;
namespace ur = units::unit_record;
namespace gc = collision::grid_contact;

constexpr uint32_t kOne = 0x3F800000;  // 1.0f
constexpr uint32_t kNoEntry = collision::grid::kNoEntry;
// The list heads are 16-bit indices, hence two bytes per process kind.
constexpr uint32_t kKind4Head = kProcessKindHeads + 2 * 4;
constexpr uint32_t kKind16Head = kProcessKindHeads + 2 * kArmedObjectKind;
// Grid types: what a spot must not overlap, what blocks the line of sight.
constexpr uint32_t kSpotMask = 0xE4550F, kSightMask = 0x64940B;
constexpr uint32_t kType3Flags = 0x400000, kGunFlags = 0x1000;
constexpr uint32_t kSpotType3 = 3;
// Top of a gun's box when the computed top does not rise above the floor value passed to
// register_box.
constexpr int32_t kLowTop = 70;
// Message codes, the sender kinds of contacts, the host pose message.
constexpr uint32_t kContact = 0, kBroadcast = 3, kAreaQuery = 4, kAreaWave = 5, kPoseMessage = 1;
constexpr uint32_t kUnitKind = 4, kKind28 = 28;
// Senders of these kinds do damage on contact; kinds 4 and 28 are merely answered.
constexpr uint32_t kProjectileKinds[] = {11, 35, 37, 38, 50};
// Cues.
constexpr uint32_t kShotCues[3] = {3, 0, 18};
constexpr uint32_t kCaptureCue = 18;
// Capture: the flash, the halos, the notice.
constexpr uint32_t kFlashRate = 0x3ECCCCCD;  // 0.4f
constexpr uint32_t kFlashFrames = 12;
constexpr int kHalos = 3;
constexpr uint32_t kCapturedNotice = 1;
// A wave carrying this value captures or stuns and does no damage.
constexpr uint32_t kWaveFlag = 1;
constexpr uint32_t kModeDefinitionWord = units::mode_definition::kWord;
// Byte offsets into the mode definition record, read when a flagged wave reaches a gun.
constexpr uint32_t kCaptureChance = 0x62, kCaptureDuration = 0x63;
// The pose reply: a MatrixF and the zone byte.
constexpr uint32_t kPoseZone = 0x40, kPoseBytes = 68;

uint32_t sword(int32_t v) { return static_cast<uint32_t>(v); }
// Cuts to 16 bits and extends the sign, the form in which the grid calls get their coordinates
// here: 40000 becomes -25536, the word 0xFFFF9C40.
uint32_t s16_word(int32_t v) { return sword(static_cast<int16_t>(v)); }
uint32_t trunc_s16(float v) { return s16_word(quorl::trunc_w_s(v)); }

// Reads straight through the record address, so callers rule out 0 first.
uint32_t team_of(const uint8_t* rdram, uint32_t player) { return rd32(rdram, player + pr::kTeam); }

// Whether a player (a PlayerRecord or 0) and the gun's owner are on different sides: a missing
// player or owner is on no side and differs from everyone.
bool hostile(const uint8_t* rdram, uint32_t player, uint32_t r) {
  const uint32_t o = armed::owner_record(rdram, r);
  // The tests for 0 must stay in front, since team_of would otherwise read from a missing record.
  return player == 0 || o == 0 || team_of(rdram, player) != team_of(rdram, o);
}

uint32_t play(uint8_t* rdram, quorl_context* ctx, uint32_t cue, uint32_t position, uint32_t loudness, uint32_t zone) {
  return call(rdram, ctx, kPlaySoundAt, {cue, rd32(rdram, position), rd32(rdram, position + 4), loudness}, {zone});
}

// The hit points after hp - trunc(s / F), with the score of a hit that brings them from above 0 to
// 0 or below by an attacker hostile to the owner. The caller has checked hp > 0.
int32_t hurt(uint8_t* rdram, quorl_context* ctx, uint32_t r, int32_t strength, uint32_t attacker) {
  // The owner's factor works as armour: strength 50 over 1.5 takes 33 points, so 30 points become
  // -3. The result is stored without a floor at 0.
  const int32_t taken = quorl::trunc_w_s(static_cast<float>(strength) / armed::owner_factor(rdram, r));
  const int32_t hp = static_cast<int32_t>(rd32(rdram, r + ao::kHitPoints) - sword(taken));
  wr32(rdram, r + ao::kHitPoints, sword(hp));
  // hostile() accepts a missing attacker, so 0 is ruled out here because there is no one to
  // credit. A gun without an owner scores for any player who destroys it.
  if (attacker != 0 && hp <= 0 && hostile(rdram, attacker, r)) {
    call(rdram, ctx, units::kAddPlayerScore, {attacker, rd32(rdram, armed::type_of(rdram, r) + at::kScore)});
  }
  return hp;
}

// The destruction burst of a message: in the owner's colour, from the gun's own words, heading
// away from the message point; then the dying bit. The caller's frame has room for five stack
// words.
void burst(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t point) {
  // The heading runs from the message point to the gun, so the parts fly on in the direction of
  // the blast.
  const uint32_t away = call(rdram, ctx, armed::kHeadingBetweenPoints, {point, r + ao::kPosition});
  uint32_t rgb[3];
  armed::owner_colour(rdram, r, rgb);
  const uint32_t t = armed::type_of(rdram, r);
  call(rdram, ctx, kParticleBurstOverPartsTinted,
       {armed::model(rdram, rds32(rdram, t + at::kBaseModel)), r + ao::kPosition, rd16(rdram, r + ao::kHeading),
        rd8(rdram, r + ao::kZone)},
       {away & 0xFFFF, 0, rgb[0], rgb[1], rgb[2]});
  // From here on func_800E4DA0 drops messages to this gun, which keeps a second blast from
  // repeating the burst.
  wr8(rdram, r + ao::kFlags, rd8(rdram, r + ao::kFlags) | ao::kDying);
}

// Damage of a blast or wave of `strength` from `attacker`; the burst when the hit points are gone
// (also when they were before).
void blast(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t point, int32_t strength, uint32_t attacker) {
  // The first test meets hurt's condition that hit points are above 0. A gun already brought to 0
  // by damageObject skips hurt, earns no second score, and gets its burst here.
  if (rds32(rdram, r + ao::kHitPoints) > 0 && hurt(rdram, ctx, r, strength, attacker) > 0) return;
  burst(rdram, ctx, r, point);
}

// The message-0 body: units and kind 28 are answered 1, projectiles too and they do damage.
void contact(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t sender, uint32_t data, uint32_t answer) {
  const uint32_t kind = rd32(rdram, sender + process_record::kKind);
  bool projectile = false;
  for (uint32_t k : kProjectileKinds) projectile = projectile || kind == k;
  if (kind != kUnitKind && kind != kKind28 && !projectile) return;
  // The answer is optional; a projectile does its damage without one.
  if (answer != 0) wr32(rdram, answer + hit_reply::kResult, 1);
  if (projectile) {
    call(rdram, ctx, kDamageObject, {r, rd32(rdram, data + hit_data::kStrength), rd32(rdram, data + hit_data::kSource)});
  }
}

// The message-4 body: a free-standing gun of the query's zone answers with its place.
void area_query(uint8_t* rdram, uint32_t r, uint32_t data, uint32_t answer) {
  // A carried gun stays silent because its stored position is relative to its host, as
  // armedObjectPose shows, and would be wrong as a place in the zone.
  if (rd8(rdram, data) != rd8(rdram, r + ao::kZone) || rd32(rdram, r + ao::kHost) != 0 || answer == 0) return;
  wr8(rdram, answer, 1);
  wr32(rdram, answer + 4, rd32(rdram, r + ao::kPosition));
  wr32(rdram, answer + 8, rd32(rdram, r + ao::kPosition + 4));
}

// The line of sight from `start` to the target's ground point at the start's height: clear when
// the cast meets nothing or the target's own process. A gun without a target sees clear. The
// caller's frame holds the end point and a contact record and has room for three stack words.
bool sight_clear(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t start, uint32_t zone, uint32_t end,
                 uint32_t hit) {
  // Returns early for a gun without a target, before the end point is read from the target's
  // record.
  const uint32_t target = rd32(rdram, r + ao::kTarget);
  if (target == 0) return true;
  wr32(rdram, end, rd32(rdram, target + ur::kAimPoint));
  wr32(rdram, end + 4, rd32(rdram, target + ur::kAimPoint + 4));
  // Taking the start's height keeps the cast level, whatever the target's own height.
  wr32(rdram, end + 8, rd32(rdram, start + 8));
  // The switch is shared by grid calls and isArmedObjectSpotFree clears it, so it is set again
  // right before this cast.
  wr16(rdram, collision::grid::kVerticalTestSwitch, 1);
  const uint32_t c = call(rdram, ctx, collision::kGridSegmentCast, {start, end, kSightMask, zone}, {0, r, hit});
  // The contact record is consulted only when the cast met something. Meeting the target itself
  // counts as a clear view.
  return (c & 0xFFFF) == 0 || rd32(rdram, hit + gc::kOwner) == rd32(rdram, target + ur::kProcess);
}

}  // namespace

// ---- shared ---------------------------------------------------------------------------------------

namespace armed {

uint32_t type_of(const uint8_t* rdram, uint32_t r) { return at::kTable + at::kBytes * rd8(rdram, r + ao::kType); }

// Maps the owner byte to a player record, with 0 for no owner; the helpers below test for that 0.
uint32_t owner_record(const uint8_t* rdram, uint32_t r) { return player_record_of(rd8(rdram, r + ao::kOwner)); }

float owner_factor(const uint8_t* rdram, uint32_t r) {
  const uint32_t o = owner_record(rdram, r);
  // The neutral 1.0 leaves damage and shot strength unchanged for a gun without an owner, and
  // keeps hurt's division valid.
  return o == 0 ? 1.0f : rdf(rdram, o + kOwnerFactor);
}

void owner_colour(const uint8_t* rdram, uint32_t r, uint32_t rgb[3]) {
  const uint32_t o = owner_record(rdram, r);
  // Without an owner the colour is black.
  for (uint32_t c = 0; c < 3; ++c) rgb[c] = o == 0 ? 0 : rd8(rdram, o + pr::kColour + c);
}

uint32_t model(const uint8_t* rdram, int32_t n) { return rd32(rdram, scene::kModelTable + 4 * sword(n)); }

// On false *team is left untouched, so the caller must not use it then.
bool owner_team(const uint8_t* rdram, uint32_t r, uint32_t* team) {
  const uint32_t o = owner_record(rdram, r);
  if (o == 0) return false;
  *team = team_of(rdram, o);
  return true;
}

// Walks the kind-4 process list for the nearest eligible unit. `best` and `limit` are squared
// distances: with limit 10000, a unit 60 and 80 away gives exactly 10000 and is refused, as the
// test is strict. On equal distances the unit met first wins. Returns 0 when none qualifies.
uint32_t nearest_unit(uint8_t* rdram, quorl_context* ctx, float x, float y, uint32_t zone, bool exclude, uint32_t team,
                      float best, float limit, uint32_t mask) {
  uint32_t choice = 0;
  for (int16_t i = rds16(rdram, kKind4Head); i != -1;) {
    const uint32_t process = kProcessPool + kProcessRecordSize * static_cast<uint32_t>(i);
    // The index moves on before the tests, because a `continue` would otherwise visit the same
    // process forever.
    i = rds16(rdram, process + process_record::kLink);
    const uint32_t u = rd32(rdram, process + process_record::kOwned);
    if (u == 0 || rd8(rdram, u + ur::kZone) != (zone & 0xFF)) continue;
    const uint32_t owner = rd32(rdram, u + ur::kOwner);
    // Units without an owner belong to no team and stay eligible even when a team is excluded.
    if (exclude && owner != 0 && team_of(rdram, owner) == team) continue;
    if (call(rdram, ctx, units::kUnitHitWindowOpen, {u}) == 0) continue;
    // Bit n of the mask rules out unit type n: 0x300 leaves out types 8 and 9. Only the low five
    // bits of the type count.
    if ((mask >> (rd32(rdram, u + ur::kType) & 31) & 1) != 0) continue;
    const float dx = rdf(rdram, u + ur::kAimPoint) - x, dy = rdf(rdram, u + ur::kAimPoint + 4) - y;
    const float d = dx * dx + dy * dy;
    if (d < best) {
      best = d;
      choice = u;
    }
  }
  return best < limit ? choice : 0;
}

void pose(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t position, uint32_t heading, uint32_t zone) {
  call(rdram, ctx, kArmedObjectPose, {r, position, heading, zone});
}

// Registers a gun's box in the collision grid: a square of the type's half size around x and y,
// turned by the heading. `bottom` and `floor` are addresses of float constants. The result is the
// 16-bit entry index that goes into the gun's record.
uint32_t register_box(uint8_t* rdram, quorl_context* ctx, uint32_t owner, uint32_t type, float x, float y, float height,
                      uint32_t heading, uint32_t flags, uint32_t zone, uint32_t bottom, uint32_t floor) {
  const uint32_t t = at::kTable + at::kBytes * (type & 0xFF);
  const uint32_t low = s16_word(-rds32(rdram, t + at::kHalfSize));
  const uint32_t high = s16_word(rds16(rdram, t + at::kHalfSizeLow));
  const float top = height + rdf(rdram, t + at::kHeight);
  // With height 10, a type height of 30 and a floor of 50, the top of 40 is too low and 70 is used
  // instead.
  const uint32_t top_word = top > rdf(rdram, floor) ? trunc_s16(top) : sword(kLowTop);
  return call(rdram, ctx, collision::kGridRegister, {owner, trunc_s16(x), trunc_s16(y), 0},
              {low, high, low, high, trunc_s16(height - rdf(rdram, bottom)), top_word, heading & 0xFFFF, flags,
               zone & 0xFF}) &
         0xFFFF;
}

void release_entry(uint8_t* rdram, quorl_context* ctx, uint32_t entry) {
  // Releasing "no entry" does nothing. The gun's record is not touched, so the caller has to clear
  // its own copy of the index.
  if ((entry & 0xFFFF) != kNoEntry) call(rdram, ctx, collision::kGridRelease, {entry & 0xFFFF});
}

}  // namespace armed

// ---- the target search, the spot test and the spawn ---------------------------------------------

void pickUnitTarget(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t point = arg(ctx, 0), zone = arg(ctx, 1) & 0xFF, team = arg(ctx, 2);
  // The limit arrives as an integer and is compared with squared distances in nearest_unit.
  const int32_t limit = static_cast<int32_t>(arg(ctx, 3));
  const uint32_t mask = stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 0x30);
  set_v0(ctx, armed::nearest_unit(rdram, ctx, rdf(rdram, point), rdf(rdram, point + 4), zone, true, team,
                                  rdf(rdram, ad::kPickStart), static_cast<float>(limit), mask));
}

// Tests a spot by placing a probe box of the type's size and asking the grid what it overlaps. A
// point outside the zone's bounds is refused before any probe is registered.
void isArmedObjectSpotFree(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t type = arg(ctx, 0) & 0xFF, position = arg(ctx, 1), heading = arg(ctx, 2) & 0xFFFF;
  const uint32_t zone = arg(ctx, 3) & 0xFF;
  Frame frame(rdram, ctx, 0x4D0);
  const uint32_t hits = frame(0x40);
  const float x = rdf(rdram, position), y = rdf(rdram, position + 4);
  // The point travels in float registers 12 and 14, which is why the first two integer arguments
  // of the call are 0.
  quorl::set_fpr_f32(ctx, 12, x);
  quorl::set_fpr_f32(ctx, 14, y);
  if (call(rdram, ctx, scene::kPointInZoneBounds, {0, 0, zone}) == 0) return set_v0(ctx, 0);
  const uint32_t t = at::kTable + at::kBytes * type;
  const uint32_t low = s16_word(-rds32(rdram, t + at::kHalfSize));
  const uint32_t high = s16_word(rds16(rdram, t + at::kHalfSizeLow));
  const uint32_t probe = call(rdram, ctx, collision::kGridRegisterBox, {0, trunc_s16(x), trunc_s16(y), 0},
                              {low, high, low, high, 0, 0, heading, 0, zone});
  // The probe has bottom and top 0, so the vertical test is switched off for this query, whereas
  // sight_clear switches it on.
  wr16(rdram, collision::grid::kVerticalTestSwitch, 0);
  const uint32_t met = call(rdram, ctx, collision::kGridQueryOverlap, {probe & 0xFFFF, kSpotMask, hits, 0}, {1});
  set_v0(ctx, (met & 0xFFFF) == 0 ? 1 : 0);
}

// Creates a gun and returns its record, or 0 if the spot is taken or no process could be had. With
// a host, `position` and the heading are relative to that host, since armedObjectPose later
// combines them with the host's matrix.
void spawnArmedObject16(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t type = arg(ctx, 0) & 0xFF, position = arg(ctx, 1), base = arg(ctx, 2) & 0xFFFF;
  const uint32_t offset = arg(ctx, 3) & 0xFFFF;
  const uint32_t zone = stack_arg(rdram, ctx, 0) & 0xFF, owner = stack_arg(rdram, ctx, 1) & 0xFF;
  const uint32_t host = stack_arg(rdram, ctx, 2);
  Frame frame(rdram, ctx, 0x48);
  // Both angles wrap at 16 bits: 0xF000 + 0x2000 is 0x1000. The base is also stored alone further
  // down, as the angle without the offset.
  const uint32_t heading = (base + offset) & 0xFFFF;
  // The spot test applies to free-standing guns; a carried one goes where its host is.
  if (host == 0 && call(rdram, ctx, kIsArmedObjectSpotFree, {type, position, heading, zone}) == 0) {
    return set_v0(ctx, 0);
  }
  const uint32_t r = spawn(rdram, ctx, kArmedObjectKind, 0x44);
  if (r == 0) return set_v0(ctx, 0);
  wr16(rdram, r + ao::kHeading, static_cast<uint16_t>(heading));
  wr8(rdram, r + ao::kType, static_cast<uint8_t>(type));
  const uint32_t t = at::kTable + at::kBytes * type;
  if (rd32(rdram, t + at::kPopUp) != 0) {
    // A pop-up gun starts lowered and has no grid entry. With its raise at 0, blasts and unflagged
    // waves pass over it.
    wr8(rdram, r + ao::kPresence, ao::kDown);
    wr16(rdram, r + ao::kEntry, kNoEntry);
    wr8(rdram, r + ao::kRaise, 0);
  } else {
    wr8(rdram, r + ao::kPresence, ao::kAlwaysUp);
    const uint32_t entry = armed::register_box(
        rdram, ctx, r, type, rdf(rdram, position), rdf(rdram, position + 4), rdf(rdram, position + 8), heading,
        type == kSpotType3 ? kType3Flags : kGunFlags, zone, ad::kSpawnBottom, ad::kSpawnTopFloor);
    wr16(rdram, r + ao::kEntry, static_cast<uint16_t>(entry));
    wr8(rdram, r + ao::kRaise, ao::kFullyUp);
  }
  wr8(rdram, r + ao::kTargeting, ao::kSearching);
  // No shot, spin or sinking has happened yet, and the marker keeps these stamps from being taken
  // for real frames.
  for (uint32_t stamp : {ao::kLastShot, ao::kSpinEnd, ao::kSinkStart}) wr32(rdram, r + stamp, sword(ao::kNoStamp));
  wr16(rdram, r + ao::kBaseAngle, static_cast<uint16_t>(base));
  wr32(rdram, r + ao::kTarget, 0);
  copy_vec3(rdram, r + ao::kPosition, position);
  wr8(rdram, r + ao::kOwner, static_cast<uint8_t>(owner));
  wr8(rdram, r + ao::kZone, static_cast<uint8_t>(zone));
  // No sight test has been made yet, so the line starts as blocked.
  wr8(rdram, r + ao::kSightClear, 0);
  wr8(rdram, r + ao::kFlags, 0);
  wr32(rdram, r + ao::kHost, host);
  wr32(rdram, r + ao::kHitPoints, rd32(rdram, t + at::kHitPoints));
  set_v0(ctx, r);
}

// ---- the line of sight, the pose and firing -----------------------------------------------------

void armedObjectLineOfSight(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), start = arg(ctx, 1), zone = arg(ctx, 2) & 0xFF;
  Frame frame(rdram, ctx, 0x60);
  // The frame lends sight_clear its end point and contact record, placed above the stack words of
  // the cast.
  set_v0(ctx, sight_clear(rdram, ctx, r, start, zone, frame(0x20), frame(0x30)) ? 1 : 0);
}

// Writes the gun's world position, 16-bit heading and zone byte to the three given addresses. For
// a carried gun it also brings the record's zone and the grid entry up to date, so calling it has
// side effects.
void armedObjectPose(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), position = arg(ctx, 1), heading = arg(ctx, 2), zone = arg(ctx, 3);
  const uint32_t host = rd32(rdram, r + ao::kHost);
  if (host == 0) {
    copy_vec3(rdram, position, r + ao::kPosition);
    wr16(rdram, heading, rd16(rdram, r + ao::kHeading));
    wr8(rdram, zone, rd8(rdram, r + ao::kZone));
    return;
  }
  Frame frame(rdram, ctx, 0x78);
  const uint32_t reply = frame(0x18), data = frame(0x60);
  // The reply is preset to an identity matrix and zone 0, so a host without a message handler
  // leaves the stored position unchanged and puts the gun in zone 0.
  call(rdram, ctx, kSetIdentityMatrix, {reply});
  wr8(rdram, reply + kPoseZone, 0);
  wrf(rdram, data, 0.0f);
  wrf(rdram, data + 4, 0.0f);
  const uint32_t handler = hit_message_handler(rdram, host);
  if (handler != 0) call(rdram, ctx, handler, {host, r, kPoseMessage, data}, {reply});
  const uint32_t entry = rd16(rdram, r + ao::kEntry);
  const uint32_t host_zone = rd8(rdram, reply + kPoseZone);
  // When the host has changed zone, the gun's record and its grid entry follow, so that hits and
  // searches by zone still find the gun.
  if (host_zone != rd8(rdram, r + ao::kZone)) {
    wr8(rdram, r + ao::kZone, static_cast<uint8_t>(host_zone));
    if (entry != kNoEntry) call(rdram, ctx, collision::kGridSetEntryCell, {entry, host_zone});
  }
  call(rdram, ctx, kTransformPoint, {reply, r + ao::kPosition, position});
  // A lowered pop-up gun may have no entry, so there is nothing to move then.
  if (entry != kNoEntry) {
    call(rdram, ctx, collision::kGridMoveEntry,
         {entry, trunc_s16(rdf(rdram, position)), trunc_s16(rdf(rdram, position + 4))});
  }
  // The arc cosine covers half a turn, and the sign of matrix element 8 picks the side: an angle
  // of 0x2000 with a negative element becomes 0xE000. The gun's own heading is added and the sum
  // wraps at 16 bits.
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, reply + 4 * 10));
  uint32_t yaw = call(rdram, ctx, kAcosAngle16);
  if (rdf(rdram, reply + 4 * 8) < 0.0f) yaw = 0u - yaw;
  wr16(rdram, heading, static_cast<uint16_t>(rd16(rdram, r + ao::kHeading) + yaw));
  wr8(rdram, zone, static_cast<uint8_t>(host_zone));
}

// Fires one round from the posed gun: muzzle, sight test, sound, one or two projectiles, then the
// bookkeeping. A blocked line of sight ends it before any sound or projectile.
void fireProjectile37(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), world = arg(ctx, 1), heading = arg(ctx, 2) & 0xFFFF, zone = arg(ctx, 3) & 0xFF;
  // Between tests the last result stands: while the countdown runs, a blocked gun leaves at once
  // without a new cast.
  if (rd8(rdram, r + ao::kSightCountdown) != 0 && rd8(rdram, r + ao::kSightClear) == 0) return;
  // Below the matrix: the outgoing words of spawnProjectile37.
  Frame frame(rdram, ctx, 0x110);
  const uint32_t m = frame(0x40), muzzle = frame(0x88), end = frame(0x98), velocity = frame(0xA8);
  const uint32_t drift = frame(0xB0), offset = frame(0xB8), hit = frame(0xC8), second = frame(0xF0);
  const uint32_t t = armed::type_of(rdram, r);

  copy_vec3(rdram, offset, t + at::kMuzzle);
  const uint8_t flags = rd8(rdram, r + ao::kFlags);
  // The mirror bit flips the sideways offset, and toggling it makes successive calls alternate
  // sides. The toggle comes before the sight test, so a call that ends there has switched sides
  // too.
  if ((flags & ao::kMirror) != 0) wrf(rdram, offset, -rdf(rdram, offset));
  wr8(rdram, r + ao::kFlags, flags ^ ao::kMirror);
  call(rdram, ctx, kSetIdentityMatrix, {m});
  // The matrix takes height as its second translation value, so the third word of `world` goes in
  // front of the second.
  call(rdram, ctx, kSetMatrixYawAndTranslation, {m, rd32(rdram, world), rd32(rdram, world + 8), rd32(rdram, world + 4)},
       {heading});
  call(rdram, ctx, kTransformPoint, {m, offset, muzzle});

  if (rd8(rdram, r + ao::kSightCountdown) == 0) {
    // The cast starts at the muzzle, so the matrix and the transformed offset have to be ready by
    // now.
    const bool clear = sight_clear(rdram, ctx, r, muzzle, zone, end, hit);
    wr8(rdram, r + ao::kSightClear, clear ? 1 : 0);
    // The countdown restarts for either result, which limits the casts to one per interval.
    wr8(rdram, r + ao::kSightCountdown, ao::kSightInterval);
    if (!clear) return;
  }

  const float speed = static_cast<float>(rds32(rdram, t + at::kShotSpeed));
  // The sine gives the first component and the cosine the second, so heading 0 fires along the
  // second axis.
  wrf(rdram, velocity, speed * sin16(rdram, ctx, heading));
  wrf(rdram, velocity + 4, speed * cos16(rdram, ctx, heading));
  wrf(rdram, drift, 0.0f);
  wrf(rdram, drift + 4, 0.0f);
  const uint32_t shot_type = rd32(rdram, t + at::kShotType);
  // Shot types from 3 up use cue 0, the same as type 1, which also keeps the index inside the
  // table.
  play(rdram, ctx, shot_type < 3 ? kShotCues[shot_type] : 0, world, kOne, zone);

  const float factor = armed::owner_factor(rdram, r);
  // The owner's factor that divides damage taken in hurt multiplies the damage dealt here: 20 at
  // 1.5 is 30.
  const float strength = static_cast<float>(rds32(rdram, t + at::kShotStrength)) * factor;
  const uint32_t source = armed::owner_record(rdram, r);
  // Both muzzles share velocity, heading and source; they differ in start point and strength
  // divisor. The strength passed on is cut to 8 bits.
  auto shoot = [&](uint32_t from, uint32_t split) {
    call(rdram, ctx, kSpawnProjectile37, {from, zone, velocity, drift},
         {heading, trunc_unsigned(strength, rdf(rdram, split)) & 0xFF, rd32(rdram, t + at::kShotSize), shot_type, r, 0,
          source, float_bits(speed * factor)});
  };
  shoot(muzzle, ad::kStrengthSplit);
  // A first component of 0 in the type's record means that there is no second muzzle.
  if (rdf(rdram, t + at::kSecondMuzzle) != 0.0f) {
    copy_vec3(rdram, offset, t + at::kSecondMuzzle);
    // The mirror bit was toggled above, so no flags now means that it was set on entry. The second
    // muzzle is therefore mirrored in the same call as the first.
    if (rd8(rdram, r + ao::kFlags) == 0) wrf(rdram, offset, -rdf(rdram, offset));
    call(rdram, ctx, kTransformPoint, {m, offset, second});
    shoot(second, ad::kStrengthSplit2);
  }

  const uint32_t target = rd32(rdram, r + ao::kTarget);
  // The target learns which gun shot at it.
  if (target != 0) wr32(rdram, target + ur::kShotBy, r);
  wr32(rdram, r + ao::kLastShot, rd32(rdram, kFrameCounter));
  // A call counts as one shot even when two muzzles fired.
  wr8(rdram, r + ao::kShotsLeft, static_cast<uint8_t>(rd8(rdram, r + ao::kShotsLeft) - 1));
}

// ---- damage and messages ------------------------------------------------------------------------

void func_800E44C8(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), sender = arg(ctx, 1), data = arg(ctx, 2), answer = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x18);
  contact(rdram, ctx, r, sender, data, answer);
}

void damageObject(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), attacker = arg(ctx, 2);
  const int32_t strength = static_cast<int32_t>(arg(ctx, 1));
  // Guards hurt's condition and keeps a destroyed gun from scoring twice. This path makes no burst
  // and sets no dying bit, even when the hit points run out.
  if (rds32(rdram, r + ao::kHitPoints) <= 0) return;
  Frame frame(rdram, ctx, 0x20);
  hurt(rdram, ctx, r, strength, attacker);
}

// Tries to take the gun over for the wave's source; a failed attempt stuns it instead. The flash
// and the sound come in both cases. `d2` is the squared distance from the wave's centre and goes
// with `r2` into the draw.
void armedObjectCapture(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), world = arg(ctx, 1), zone = arg(ctx, 2) & 0xFF;
  const uint32_t source = stack_arg(rdram, ctx, 0), d2 = stack_arg(rdram, ctx, 1), r2 = stack_arg(rdram, ctx, 2);
  const uint32_t player = player_record_of(source);
  // A wave from the gun's own side has no effect, not even the flash.
  if (!hostile(rdram, player, r)) return;
  Frame frame(rdram, ctx, 0x40);
  const uint32_t frames = frame(0x20), point = frame(0x28);
  const uint32_t t = armed::type_of(rdram, r);
  call(rdram, ctx, objects::kSpawnObjectKind61, {world, zone, kFlashRate, kFlashFrames});
  play(rdram, ctx, kCaptureCue, world, rd32(rdram, ad::kCaptureLoudness), zone);
  // Cleared first because the call below gets this address; the word is read later as the length
  // of the stun.
  wr32(rdram, frames, 0);
  const uint32_t mode = rd32(rdram, kModeDefinitionWord);
  const uint32_t captured =
      call(rdram, ctx, units::kRandomisedImpactAmount,
           {rd8(rdram, mode + kCaptureChance), rd8(rdram, mode + kCaptureDuration), d2, r2}, {frames});
  const float x = rdf(rdram, world), y = rdf(rdram, world + 4), height = rdf(rdram, world + 8);
  if (captured != 0) {
    for (int k = 0; k < kHalos; ++k) {
      const float scale = static_cast<float>(rds32(rdram, t + at::kHalfSize)) * rdf(rdram, ad::kHaloScale);
      put_vec3(rdram, point, x, y, height + rdf(rdram, t + at::kHeight) / rdf(rdram, ad::kHaloHeightDivisor));
      call(rdram, ctx, objects::kSpawnObjectKind60, {0, float_bits(scale), point, zone});
    }
    // The new owner byte changes the gun's side, so the old target is dropped and the search
    // starts again for the new team.
    wr8(rdram, r + ao::kOwner, static_cast<uint8_t>(source));
    wr32(rdram, r + ao::kTarget, 0);
    wr8(rdram, r + ao::kTargeting, ao::kSearching);
    call(rdram, ctx, units::kNotifyPlayer, {player, kCapturedNotice});
    return;
  }
  put_vec3(rdram, point, x, y, height + rdf(rdram, ad::kStunHeight));
  call(rdram, ctx, kSpawnEffect, {point, 0, zone, rd32(rdram, ad::kCaptureLoudness)}, {ad::kStunEffect, 0});
  wr8(rdram, r + ao::kTargeting, ao::kSpinning);
  wr32(rdram, r + ao::kTarget, 0);
  // The stun ends at an absolute frame: counter 1000 plus 90 frames gives 1090.
  wr32(rdram, r + ao::kSpinEnd, rd32(rdram, kFrameCounter) + rd32(rdram, frames));
}

void armedObjectAreaQuery(uint8_t* rdram, quorl_context* ctx) { area_query(rdram, arg(ctx, 0), arg(ctx, 2), arg(ctx, 3)); }

// Splits an area wave by its flag: a flagged one goes to the capture, any other does damage
// reduced by the falloff. The message holds the centre at 0, r2 at 0x08, the source at 0x0C, the
// flag at 0x10 and the strength at 0x14.
void armedObjectWaveHit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), data = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x48);
  const uint32_t world = frame(0x28), heading = frame(0x34), zone = frame(0x38);
  const uint32_t source = rd32(rdram, data + 0x0C), r2 = rd32(rdram, data + 0x08);
  // This branch comes before the raise test, so a lowered pop-up gun can still be captured or
  // stunned.
  if (rd32(rdram, data + 0x10) == kWaveFlag) {
    // The posed position is needed because a carried gun's stored one is relative to its host.
    armed::pose(rdram, ctx, r, world, heading, zone);
    const float dx = rdf(rdram, data) - rdf(rdram, world), dy = rdf(rdram, data + 4) - rdf(rdram, world + 4);
    // The distance stays squared and ignores height: 30 and 40 give 2500.
    const uint32_t d2 = sword(quorl::trunc_w_s(dx * dx + dy * dy));
    const uint32_t z = rd8(rdram, zone);
    call(rdram, ctx, kArmedObjectCapture, {r, world, z, rd32(rdram, data + 0x14)}, {source, d2, r2});
    return;
  }
  if (rd8(rdram, r + ao::kRaise) == 0) return;
  const int32_t strength = static_cast<int32_t>(call(rdram, ctx, objects::kScaleByFalloff, {rd32(rdram, data + 0x14), r2}));
  blast(rdram, ctx, r, data, strength, player_record_of(source));
}

void armedObjectBlastHit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), data = arg(ctx, 2);
  if (rd8(rdram, r + ao::kRaise) == 0) return;
  Frame frame(rdram, ctx, 0x30);
  // The strength is used as sent, without the falloff that a wave goes through.
  blast(rdram, ctx, r, data, rds32(rdram, data + 0x0C), player_record_of(rd32(rdram, data + 0x10)));
}

void func_800E4DA0(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), sender = arg(ctx, 1), code = arg(ctx, 2), data = arg(ctx, 3);
  const uint32_t answer = stack_arg(rdram, ctx, 0);
  // A gun that has had its burst ignores further messages and leaves the answer unwritten.
  if ((rd8(rdram, r + ao::kFlags) & ao::kDying) != 0) return;
  Frame frame(rdram, ctx, 0x18);
  switch (code) {
    case kContact: return contact(rdram, ctx, r, sender, data, answer);
    case kBroadcast: call(rdram, ctx, kArmedObjectBlastHit, {r, sender, data}); return;
    case kAreaQuery: return area_query(rdram, r, data, answer);
    case kAreaWave: call(rdram, ctx, kArmedObjectWaveHit, {r, sender, data}); return;
    // Codes not listed are ignored.
    default: return;
  }
}

// ---- hosts and the grid reclaim -----------------------------------------------------------------

namespace {
bool carried_by(const uint8_t* rdram, uint32_t r, uint32_t host) {
  // The serial and the kind are checked before the host, since a host may hold the address of a
  // record that is free or has been taken by another kind of process.
  return rd32(rdram, r + process_record::kSerial) != 0 &&
         rd32(rdram, r + process_record::kKind) == static_cast<uint32_t>(kArmedObjectKind) &&
         rd32(rdram, r + ao::kHost) == host;
}
}  // namespace

void isArmedObjectOf(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, carried_by(rdram, arg(ctx, 0), arg(ctx, 1)) ? 1 : 0);
}

// Ends a carried gun on its host's request by taking its hit points to 0. There is no burst and no
// score here, and the host link stays. Returns 0 and changes nothing if the gun is not carried by
// that host.
void detachArmedObject(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  if (!carried_by(rdram, r, arg(ctx, 1))) return set_v0(ctx, 0);
  wr32(rdram, r + ao::kHitPoints, 0);
  set_v0(ctx, 1);
}

// Gives one grid entry back by sacrificing the first gun on the list that holds one. Returns 1
// when an entry was freed and 0 when no gun has any, so a caller needing more must call again.
void reclaimGridEntryKind16(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  for (int16_t i = rds16(rdram, kKind16Head); i != -1;) {
    const uint32_t r = kProcessPool + kProcessRecordSize * static_cast<uint32_t>(i);
    i = rds16(rdram, r + process_record::kLink);
    const uint32_t entry = rd16(rdram, r + ao::kEntry);
    if (entry == kNoEntry) continue;
    call(rdram, ctx, collision::kGridRelease, {entry});
    // Clearing the index keeps the entry from being released a second time, and the targeting
    // state marks the gun as removed.
    wr16(rdram, r + ao::kEntry, kNoEntry);
    wr8(rdram, r + ao::kTargeting, ao::kRemoved);
    return set_v0(ctx, 1);
  }
  set_v0(ctx, 0);
}

}  // namespace game::weapons
