// The unit operations the other unit code leans on: whether a unit type fits at a spot, whether an
// entry is blocked, the four-stage teleport with its random search, the warp onto one of four
// spots, the hit window, the unit's one-shot cues and its charge, engine and boost sounds, and the
// step operations that the unit update carries copies of.
#include "game/audio/contract.h"
#include "game/boot/boot.h"
#include "game/collision/contract.h"
#include "game/collision/grid.h"
#include "game/gameplay/clock.h"
#include "game/scene/contract.h"
#include "game/units/camera.h"
#include "game/units/units.h"
#include "game/weapons/contract.h"

namespace game::units {

using namespace unit_calls;
namespace ur = unit_record;
namespace ut = unit_type;
namespace pr = player_record;
namespace ge = collision::grid_entry;
namespace gk = collision::grid_contact;
using quorl::r_a0;
using quorl::r_a1;
using quorl::r_a2;
using quorl::r_a3;

namespace {

// The zone mask is the plain spot mask with bit 0x01000000 added. All three masks contain 8, the
// kind bit of a unit's entry.
constexpr uint32_t kSpotMask = 0x0064510B, kZoneSpotMask = 0x0164510B, kOtherSpotMask = 0x00240008;
constexpr uint32_t kEntryKind = 8;
// Room for the largest number of contacts a query can report; callers reserve this much in their
// frame.
constexpr uint32_t kResultsBytes = gk::kBytes * gk::kMax;
constexpr int32_t kHitWindow = 45;
constexpr int kTries = 100, kNearTries = 50;
// The half is taken off a draw of 0 to 2999, giving offsets from -1500 to 1499.
constexpr int32_t kSearchSpan = 3000, kSearchHalf = 1500;
constexpr uint32_t kTeleportCue = 48, kArrivalCue = 29;
constexpr uint32_t kChargeCue = 71, kEngineCue = 49, kEngineCueOther = 36, kBoostCue = 38;
constexpr int32_t kChargeFrames = 8, kChargeRampFrame = 4;
constexpr uint32_t kEngineLevel = 127;
constexpr uint32_t kType4 = 4;
// Used as an AND mask at the end of a teleport. It does not contain kEntryKind, which is therefore
// put back separately.
constexpr uint32_t kArrivedKindBits = 0x051A2280;
constexpr uint32_t kNoSequence = static_cast<uint32_t>(-1000);

// The switch is a shared word in the grid's data, so it is cleared before every query made through
// overlapped, whatever its earlier value.
void clear_vertical_test(uint8_t* rdram) { wr16(rdram, collision::grid::kVerticalTestSwitch, 0); }

// The overlap query of the entry with the mask: 1 when something other than `ignore` overlaps it
// (anything at all when `ignore` is 0).
bool overlapped(uint8_t* rdram, quorl_context* ctx, uint32_t entry, uint32_t mask, uint32_t ignore, uint32_t results) {
  clear_vertical_test(rdram);
  // With nothing to ignore, any non-zero answer settles it. Otherwise the contacts are needed one
  // by one, and the last argument changes from 1 to 0.
  if (ignore == 0) return call(rdram, ctx, collision::kGridQueryOverlap, {entry, mask, results, 0}, {1}) != 0;
  const uint32_t n = call(rdram, ctx, collision::kGridQueryOverlap, {entry, mask, results, 0}, {0}) & 0xFFFF;
  for (uint32_t i = 0; i < n; ++i) {
    // Entries of units carry their process as owner, so ignore has to be a process address; a unit
    // record's address would never match them.
    if (rd32(rdram, results + gk::kBytes * i + gk::kOwner) != ignore) return true;
  }
  return false;
}

// The two floats take the first two argument places through float registers 12 and 14, so the
// integer list needs two fillers to bring the zone into third place.
bool in_zone(uint8_t* rdram, quorl_context* ctx, const Service& test, float x, float y, uint32_t zone) {
  quorl::set_fpr_f32(ctx, 12, x);
  quorl::set_fpr_f32(ctx, 14, y);
  return call(rdram, ctx, test, {0, 0, zone}) != 0;
}

// Stops and clears a looping sound.
void stop_loop(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t slot) {
  const uint32_t handle = rd32(rdram, unit + slot);
  // An empty slot is skipped and a stopped one is zeroed, so stopping twice does nothing the
  // second time.
  if (handle == 0) return;
  call(rdram, ctx, kStopSound, {handle, 0});
  wr32(rdram, unit + slot, 0);
}

void stop_loops(uint8_t* rdram, quorl_context* ctx, uint32_t unit) {
  for (uint32_t slot : {ur::kChargeSound, ur::kEngineSound, ur::kBoostSound}) stop_loop(rdram, ctx, unit, slot);
}

// The owner's camera takes the unit's first or second offsets of the teleport while it follows
// the unit in view choice 1.
void teleport_camera(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t which) {
  // All of these must hold: an owner with a view, view choice 1, and a camera whose target is this
  // unit's process. A camera following something else is left alone.
  const uint32_t owner = rd32(rdram, unit + ur::kOwner);
  if (owner == 0 || (rd8(rdram, owner + pr::kFlags) & pr::kHasView) == 0) return;
  if (rds32(rdram, owner + pr::kViewChoice) != 1) return;
  if (rd32(rdram, owner + pr::kCameraTarget) != rd32(rdram, unit + ur::kProcess)) return;
  call(rdram, ctx, kBlendCameraOffsets,
       {owner + pr::kCamera, unit_camera_offsets(rdram, rd32(rdram, unit + ur::kType), which)});
}

// The sixth box value of the type, without the unit's size scale; callers apply the scale where
// they want it.
int16_t box_top(const uint8_t* rdram, uint32_t unit) { return rds16(rdram, unit_type_record(rdram, unit) + ut::kBox + 10); }

void teleport_effect(uint8_t* rdram, quorl_context* ctx, uint32_t unit, const Frame& frame, float rise, uint32_t extra) {
  // The raised point is built in the caller's frame, so the unit's own position is not changed.
  // The frame has to reach at least offset 0x2C.
  const uint32_t at = frame(0x20);
  wr32(rdram, at, rd32(rdram, unit + ur::kPosition));
  wr32(rdram, at + 4, rd32(rdram, unit + ur::kPosition + 4));
  wrf(rdram, at + 8, rdf(rdram, unit + ur::kPosition + 8) + rise);
  call(rdram, ctx, weapons::kSpawnEffect, {at, 0, rd8(rdram, unit + ur::kZone), rd32(rdram, unit + ur::kSizeScale)},
       {unit_data::kTeleportEffect, extra});
}

// One try of the teleport's search: a spot and heading from three draws, near the unit for the
// first tries and about zone 0 for the others.
struct Spot {
  int32_t x, y;
  uint32_t heading;
};
Spot draw_spot(uint8_t* rdram, quorl_context* ctx, uint32_t unit, bool near) {
  const int32_t rx = static_cast<int32_t>(call(rdram, ctx, kRandInt)) % kSearchSpan;
  const int32_t ry = static_cast<int32_t>(call(rdram, ctx, kRandInt)) % kSearchSpan;
  // The remainder by 65535 gives headings from 0 to 65534.
  const uint32_t heading = call(rdram, ctx, kRandInt) % 65535;
  if (near) {
    const float scale = rdf(rdram, unit + ur::kSizeScale);
    // The offset grows with the unit's size: the lowest draw moves it by -1500 at scale 1 and by
    // -750 at scale 0.5.
    return {quorl::trunc_w_s(rdf(rdram, unit + ur::kPosition) + static_cast<float>(rx - kSearchHalf) * scale),
            quorl::trunc_w_s(rdf(rdram, unit + ur::kPosition + 4) + static_cast<float>(ry - kSearchHalf) * scale),
            heading};
  }
  // No zone index is added, so these are the inner bounds of zone 0, stored as four signed
  // halfwords: lowest x and y, then highest x and y.
  const uint32_t inner = rd32(rdram, scene::level_environment::kWord) + scene::level_environment::kZones +
                         scene::level_zone::kInner;
  const int32_t min_x = rds16(rdram, inner), min_y = rds16(rdram, inner + 2);
  const int32_t max_x = rds16(rdram, inner + 4), max_y = rds16(rdram, inner + 6);
  return {(max_x - min_x) / 2 - kSearchHalf + rx, (max_y - min_y) / 2 - kSearchHalf + ry, heading};
}

bool spot_free(uint8_t* rdram, quorl_context* ctx, uint32_t type, int32_t x, int32_t y, uint32_t heading,
               uint32_t zone, uint32_t kind, uint32_t zone_check) {
  const auto s16 = [](int32_t v) { return static_cast<uint32_t>(static_cast<int16_t>(v)); };
  // Ignore is passed as 0, so any overlap at all rejects the spot.
  return call(rdram, ctx, kIsSpawnSpotFree, {type, s16(x), s16(y), heading & 0xFFFF}, {zone, kind, zone_check, 0}) != 0;
}

// The search of stage 1: -1 when every try failed.
int32_t search_spot(uint8_t* rdram, quorl_context* ctx, uint32_t unit) {
  const uint32_t type = rd32(rdram, unit + ur::kType);
  // Tries 0 to 49 look near the unit and 50 to 99 about zone 0. Each try uses three fresh draws,
  // whether or not the spot is accepted.
  for (int t = 0; t < kTries; ++t) {
    const Spot s = draw_spot(rdram, ctx, unit, t < kNearTries);
    if (!spot_free(rdram, ctx, type, s.x, s.y, s.heading, 0, 0, 1)) continue;
    // Nothing in the unit is written until a spot passes, so a failed search leaves its position
    // and stage 1 as they were, and the next step can search again.
    wrf(rdram, unit + ur::kPosition, static_cast<float>(s.x));
    wrf(rdram, unit + ur::kPosition + 4, static_cast<float>(s.y));
    wr16(rdram, unit + ur::kHeading, static_cast<uint16_t>(s.heading));
    wr8(rdram, unit + ur::kZone, 0);
    const uint32_t entry = register_unit_entry(rdram, ctx, unit, 0, s.x, s.y, s.heading, 0);  // owned by nothing yet
    wr16(rdram, unit + ur::kGridEntry, static_cast<uint16_t>(entry));
    const uint32_t e = grid_entry_address(entry);
    // The new entry holds the place while the unit is still vanished. It carries kTeleportArrived
    // instead of the unit kind until stage 3 swaps them back.
    if (e != 0) wr32(rdram, e + ge::kKindBits, (rd32(rdram, e + ge::kKindBits) & ~kEntryKind) | ur::kTeleportArrived);
    wr32(rdram, unit + ur::kTeleportStage, 2);
    return 0;
  }
  return -1;
}

void set_level(uint8_t* rdram, quorl_context* ctx, uint32_t handle, uint32_t level) {
  call(rdram, ctx, audio::kMusicPlayerSetHandleLevel, {handle, level});
}
void set_pitch(uint8_t* rdram, quorl_context* ctx, uint32_t handle, float pitch) {
  // A float that follows an integer argument travels in an integer register, hence the raw bits.
  call(rdram, ctx, audio::kMusicPlayerSetHandleFloat, {handle, float_bits(pitch)});
}

// Starts the cue into the slot when the slot is empty or its sound has ended.
uint32_t keep_playing(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t slot, uint32_t cue) {
  const uint32_t handle = rd32(rdram, unit + slot);
  // A non-zero handle is not enough, because the sound may have ended by itself; it is asked about
  // before a new one is started, so the cue does not restart on every step.
  if (handle == 0 || call(rdram, ctx, kIsSoundHandleActive, {handle}) == 0) {
    wr32(rdram, unit + slot, call(rdram, ctx, kPlaySoundCue, {cue}));
  }
  return rd32(rdram, unit + slot);
}

}  // namespace

void gridEntryBlocked(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t entry = arg(ctx, r_a0), mask = arg(ctx, r_a1), ignore = arg(ctx, r_a2);
  Frame frame(rdram, ctx, 0x20 + kResultsBytes);
  set_v0(ctx, overlapped(rdram, ctx, entry, mask, ignore, frame(0x20)) ? 1 : 0);
}

void isSpawnSpotFree(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t type = arg(ctx, r_a0), heading = arg(ctx, r_a3) & 0xFFFF;
  const int16_t x = static_cast<int16_t>(arg(ctx, r_a1)), y = static_cast<int16_t>(arg(ctx, r_a2));
  // The fifth to eighth arguments lie at 0x10 to 0x1C of the caller's stack and must be read
  // before Frame moves the stack pointer.
  const uint32_t zone = caller_stack_word(rdram, ctx, 0x10) & 0xFF;
  const uint32_t kind = caller_stack_word(rdram, ctx, 0x14) & 0xFF;
  const bool zone_check = (caller_stack_word(rdram, ctx, 0x18) & 0xFF) != 0;
  const uint32_t ignore = caller_stack_word(rdram, ctx, 0x1C);
  Frame frame(rdram, ctx, 0x38 + kResultsBytes);
  // With the zone check on, the point has to lie within both the inner and the outer bounds of the
  // zone; failing either one ends the test before a probe is registered.
  if (zone_check && (!in_zone(rdram, ctx, scene::kPointInZoneBoundsInner, static_cast<float>(x), static_cast<float>(y), zone) ||
                     !in_zone(rdram, ctx, scene::kPointInZoneBounds, static_cast<float>(x), static_cast<float>(y), zone))) {
    set_v0(ctx, 0);
    return;
  }
  const uint32_t box = ut::kTable + ut::kBytes * type + ut::kBox;
  uint32_t extents[6];
  // The box comes straight from the type table, because there is no unit record here to take a
  // size scale from.
  for (uint32_t i = 0; i < 6; ++i) extents[i] = static_cast<uint32_t>(static_cast<int32_t>(rds16(rdram, box + 2 * i)));
  // The probe belongs to nothing and has the kind of a unit's entry, so the spot is tested with
  // the type's box at the given heading.
  const uint32_t probe =
      call(rdram, ctx, collision::kGridRegisterBox, {0, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0},
           {extents[0], extents[1], extents[2], extents[3], extents[4], extents[5], heading, kEntryKind, zone}) &
      0xFFFF;
  const uint32_t results = frame(0x38);
  if (kind == 0) {
    // The overlap answer is turned round, since this method reports free and not blocked.
    set_v0(ctx, overlapped(rdram, ctx, probe, zone_check ? kZoneSpotMask : kSpotMask, ignore, results) ? 0 : 1);
    return;
  }
  if (overlapped(rdram, ctx, probe, kOtherSpotMask, ignore, results)) {
    set_v0(ctx, 0);
    return;
  }
  // For a non-zero kind, asking has a side effect: once the spot proves free, processes near the
  // probe are sent a message. Callers that only want to know should pass kind 0.
  call(rdram, ctx, kMessageProcessesNearPoint, {probe});
  set_v0(ctx, 1);
}

namespace unit_calls {

// The constants are passed by address, so each caller can bring its own pair. The pull is added to
// the speed, so it must be negative to draw the spring back to zero.
void step_springs(uint8_t* rdram, uint32_t unit, uint32_t pull_at, uint32_t damping_at) {
  const float pull = rdf(rdram, pull_at), damping = rdf(rdram, damping_at);
  for (uint32_t spring : {ur::kSprings, ur::kSprings + 8}) {
    const float d = rdf(rdram, unit + spring);
    // The new speed moves the displacement in the same step. With a pull of -0.5, a damping of 0.5
    // and a spring at 8 at rest, the speed becomes -2 and the displacement 6, then -2.5 and 3.5.
    const float w = (pull * d + rdf(rdram, unit + spring + 4)) * damping;
    wrf(rdram, unit + spring + 4, w);
    wrf(rdram, unit + spring, d + w);
  }
}

// Carries heading, place and height from the unit to its entry. Heading and height are written
// directly, while x and y go through the grid's move call; fractions are dropped toward zero.
void sync_grid_entry(uint8_t* rdram, quorl_context* ctx, uint32_t unit) {
  const uint32_t index = rd16(rdram, unit + ur::kGridEntry);
  const uint32_t e = grid_entry_address(index);  // a unit without an entry writes no entry
  if (e != 0) wr16(rdram, e + ge::kHeading, rd16(rdram, unit + ur::kHeading));
  call(rdram, ctx, collision::kGridMoveEntry,
       {index, static_cast<uint32_t>(quorl::trunc_w_s(rdf(rdram, unit + ur::kPosition))),
        static_cast<uint32_t>(quorl::trunc_w_s(rdf(rdram, unit + ur::kPosition + 4)))});
  if (e != 0) wr16(rdram, e + ge::kZ, static_cast<uint16_t>(quorl::trunc_w_s(rdf(rdram, unit + ur::kPosition + 8))));
}

void count_down_after_warp(uint8_t* rdram, uint32_t unit, uint32_t step_at) {
  // After a warp kWarpProgress serves as a countdown, loaded by unitWarpStep. The flag is not
  // tested here, so the caller should step this only while kAfterWarp is set.
  const float left = rdf(rdram, unit + ur::kWarpProgress) - rdf(rdram, step_at);
  wrf(rdram, unit + ur::kWarpProgress, left);
  if (0.0f >= left) wr32(rdram, unit + ur::kFlags, unit_flags(rdram, unit) & ~ur::kAfterWarp);
}

// Each sequence is a row of 12-byte entries whose word at offset 8 is a length in frames. One call
// moves a sequence on by at most one entry.
void advance_sequences(uint8_t* rdram, uint32_t unit) {
  const uint32_t now = rd32(rdram, state::kFrameCounter);
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t start = unit + ur::kSequenceStarts + 4 * i, entry = unit + ur::kSequenceEntries + 4 * i;
    const int32_t s = rds32(rdram, start);
    // The sign is tested first so that an idle sequence's entry pointer is never followed. With
    // start 100 and length 5, the entry stays through frame 104 and gives way at 105.
    if (s < 0 || static_cast<int32_t>(now - static_cast<uint32_t>(s)) < rds32(rdram, rd32(rdram, entry) + 8)) continue;
    const uint32_t next = rd32(rdram, entry) + 12;
    wr32(rdram, entry, next);
    // A length of zero marks the end: the start turns negative and the sequence rests on that
    // entry. Otherwise timing restarts from the current frame, so a late step is not made up.
    wr32(rdram, start, rds32(rdram, next + 8) != 0 ? now : kNoSequence);
  }
}

}  // namespace unit_calls

void stepUnitSprings(uint8_t* rdram, quorl_context* ctx) {
  step_springs(rdram, arg(ctx, r_a0), unit_data::kSpringPull, unit_data::kSpringDamping);
}

void syncUnitGridEntry(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 24);
  sync_grid_entry(rdram, ctx, unit);
}

// Moves the teleport on by at most one stage per call. Elapsed frames count from the start of the
// teleport, not of the stage: with an extra of 30, the stages act from frames 13, 51, 81 and 131.
// Returns -1 when a search failed on this call and 0 otherwise.
void unitTeleportStep(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x40);
  const int32_t e = static_cast<int32_t>(rd32(rdram, state::kFrameCounter) - rd32(rdram, unit + ur::kTeleportStart));
  const int32_t extra = rds32(rdram, unit + ur::kTeleportFrames);
  int32_t result = 0;
  switch (rds32(rdram, unit + ur::kTeleportStage)) {
    case 0:
      if (e < 13) break;
      wr32(rdram, unit + ur::kTeleportStage, 1);
      // The effect rises with the scaled top of the unit's box and starts at the old position,
      // since the search has not yet moved the unit.
      teleport_effect(rdram, ctx, unit, frame,
                      static_cast<float>(box_top(rdram, unit)) * rdf(rdram, unit + ur::kSizeScale) /
                          rdf(rdram, unit_data::kTeleportRise),
                      0);
      call(rdram, ctx, kPlayUnitCue, {unit, kTeleportCue});
      break;
    case 1:
      // The stage advances inside search_spot, and only on success; after a failure it stays at 1
      // and the next call tries again.
      if (e >= 51) result = search_spot(rdram, ctx, unit);
      break;
    case 2:
      if (e <= extra + 50) break;
      wr32(rdram, unit + ur::kTeleportStage, 3);
      call(rdram, ctx, kPlayUnitCue, {unit, kArrivalCue});
      // Integer halving of the unscaled top: 25 gives a rise of 12. The position is already the
      // new one.
      teleport_effect(rdram, ctx, unit, frame, static_cast<float>(box_top(rdram, unit) / 2), 1);
      call(rdram, ctx, kPlayUnitCue, {unit, kTeleportCue});
      break;
    case 3: {
      if (e <= extra + 100) break;
      const uint32_t index = rd16(rdram, unit + ur::kGridEntry);
      const uint32_t entry = grid_entry_address(index);
      if (entry != 0) {
        // Only now does the entry belong to the unit's process; since the search it had no owner.
        wr32(rdram, entry + ge::kOwner, rd32(rdram, unit + ur::kProcess));
        // Bits outside the kept mask are dropped and the unit kind returns, so queries for units
        // find the entry again.
        wr32(rdram, entry + ge::kKindBits, (rd32(rdram, entry + ge::kKindBits) & kArrivedKindBits) | kEntryKind);
      }
      // The stage word remains 3, so it is this cleared flag that shows the teleport is over;
      // unitIsLive reports a living unit again from here.
      wr32(rdram, unit + ur::kFlags, unit_flags(rdram, unit) & ~ur::kVanished);
      call(rdram, ctx, collision::kSnapCornersToGround, {unit + ur::kBody, index});
      teleport_camera(rdram, ctx, unit, 1);
      break;
    }
    default:
      break;
  }
  set_v0(ctx, static_cast<uint32_t>(result));
}

void unitWarpStep(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x30);
  // The boost rate applies while kBoostEnd is non-zero, and the frame time scale keeps the warp's
  // pace tied to elapsed time.
  const float rate = rdf(rdram, rd32(rdram, unit + ur::kBoostEnd) != 0 ? unit_data::kWarpRateBoost : unit_data::kWarpRate);
  const float progress = rdf(rdram, unit + ur::kWarpProgress) + rate * rdf(rdram, kFrameTimeScale);
  wrf(rdram, unit + ur::kWarpProgress, progress);
  // Written as a negated comparison, so a progress that is not a number also returns here instead
  // of moving the unit.
  if (!(rdd(rdram, unit_data::kWarpDone) <= static_cast<double>(progress))) return;
  const uint32_t type = rd32(rdram, unit + ur::kType);
  const uint32_t spots = rd32(rdram, unit + ur::kWarpSpots);
  // The first free spot in order wins. When all four are taken nothing is moved and the warp flag
  // stays, so the next call tries them again.
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t spot = spots + start_spot::kBytes * i;
    const float x = rdf(rdram, spot + start_spot::kX), y = rdf(rdram, spot + start_spot::kY);
    const uint32_t heading = rd16(rdram, spot + start_spot::kHeading), zone = rd8(rdram, spot + start_spot::kZone);
    // Kind 1 selects the narrower mask and sends the message to nearby processes when the spot is
    // free. The zone bounds are not tested, since the spot names its own zone.
    if (!spot_free(rdram, ctx, type, quorl::trunc_w_s(x), quorl::trunc_w_s(y), heading, zone, 1, 0)) continue;
    wrf(rdram, unit + ur::kPosition, x);
    wrf(rdram, unit + ur::kPosition + 4, y);
    wr16(rdram, unit + ur::kHeading, static_cast<uint16_t>(heading));
    wr8(rdram, unit + ur::kZone, static_cast<uint8_t>(zone));
    const uint32_t index = rd16(rdram, unit + ur::kGridEntry);
    // A relink and not a move, because the zone may change with the spot; the heading is not among
    // its arguments and is written separately below.
    call(rdram, ctx, collision::kGridRelinkEntry,
         {index, static_cast<uint32_t>(quorl::trunc_w_s(x)), static_cast<uint32_t>(quorl::trunc_w_s(y)), zone});
    const uint32_t entry = grid_entry_address(index);
    if (entry != 0) wr16(rdram, entry + ge::kHeading, static_cast<uint16_t>(heading));
    call(rdram, ctx, collision::kSnapCornersToGround, {unit + ur::kBody, index});
    wr32(rdram, unit + ur::kFlags, (unit_flags(rdram, unit) & ~ur::kWarping) | ur::kAfterWarp);
    // The same field now starts the countdown that count_down_after_warp lowers, which is why the
    // flags are switched in the step just before.
    wr32(rdram, unit + ur::kWarpProgress, rd32(rdram, unit_data::kWarpCountdown));
    return;
  }
}

void countdownWarpFlag(uint8_t* rdram, quorl_context* ctx) {
  count_down_after_warp(rdram, arg(ctx, r_a0), unit_data::kWarpCountdownStep);
}

void advanceUnitSequences(uint8_t* rdram, quorl_context* ctx) { advance_sequences(rdram, arg(ctx, r_a0)); }

void isPairTwoOne(uint8_t*, quorl_context* ctx) {
  // The order matters: 2 and 1 gives 1, while 1 and 2 gives 0.
  set_v0(ctx, arg(ctx, r_a0) == 2 && arg(ctx, r_a1) == 1 ? 1 : 0);
}

// A pad-driven unit's cue is played without a place and its handle returned. Other units' cues are
// played at their position and give 0, so the caller has no handle with which to stop them.
void playUnitCue(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), cue = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 32);
  if (pad_driven(rdram, unit)) {
    set_v0(ctx, call(rdram, ctx, kPlaySoundCue, {cue}));
    return;
  }
  // The position words already hold float bits, so they are passed on unconverted, in the same
  // form as 1.0f.
  call(rdram, ctx, kPlaySoundAt,
       {cue, rd32(rdram, unit + ur::kPosition), rd32(rdram, unit + ur::kPosition + 4), float_bits(1.0f)},
       {rd8(rdram, unit + ur::kZone)});
  set_v0(ctx, 0);
}

void stopUnitSounds(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 24);
  stop_loops(rdram, ctx, unit);
}

void updateUnitEngineSound(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  if (!pad_driven(rdram, unit)) return;
  Frame frame(rdram, ctx, 32);
  // The share of top speed now in use, which drives the engine's pitch and the boost sound.
  // kTopSpeed must not be zero.
  const float q = rdf(rdram, unit + ur::kSpeed) / rdf(rdram, unit + ur::kTopSpeed);
  const uint32_t type = rd32(rdram, unit + ur::kType);
  const float type_pitch = rdf(rdram, unit_data::kTypePitches + 4 * type);

  const int32_t t = static_cast<int32_t>(rd32(rdram, state::kFrameCounter) - rd32(rdram, unit + ur::kLastShell));
  if (t < kChargeFrames) {
    // Started only when the slot is empty, and not through keep_playing, so a cue that ends within
    // the 8 frames is not begun again.
    if (rd32(rdram, unit + ur::kChargeSound) == 0) wr32(rdram, unit + ur::kChargeSound, call(rdram, ctx, kPlaySoundCue, {kChargeCue}));
    // The level climbs from 0 at frame 4 through 63 and 127 to 191 at frame 7. Before frame 4 the
    // formula would be negative, hence the test.
    if (t >= kChargeRampFrame) set_level(rdram, ctx, rd32(rdram, unit + ur::kChargeSound), static_cast<uint32_t>((255 * t - 1020) / 4));
  } else {
    stop_loop(rdram, ctx, unit, ur::kChargeSound);
  }

  const uint32_t engine = keep_playing(rdram, ctx, unit, ur::kEngineSound, type == kType4 ? kEngineCue : kEngineCueOther);
  // Pitch rises in a straight line with the speed share and is then multiplied by the type's own
  // factor.
  set_pitch(rdram, ctx, engine,
            (q + rdf(rdram, unit_data::kPitchOffset)) / rdf(rdram, unit_data::kPitchDivisor) * type_pitch);
  set_level(rdram, ctx, engine, kEngineLevel);
  // Type 4 leaves before the boost part, so this method neither starts nor stops a boost sound for
  // it.
  if (type == kType4) return;

  if (static_cast<double>(q) > rdd(rdram, unit_data::kBoostThreshold)) {
    const uint32_t boost = keep_playing(rdram, ctx, unit, ur::kBoostSound, kBoostCue);
    // The level grows with the speed share above the offset. Were kBoostOffset 0.5, a share of
    // 0.75 would give half of kBoostLevel and 1.0 all of it.
    const float level = (q - rdf(rdram, unit_data::kBoostOffset)) * 2.0f * rdf(rdram, unit_data::kBoostLevel);
    set_level(rdram, ctx, boost, static_cast<uint32_t>(static_cast<int16_t>(quorl::trunc_w_s(level))));
    set_pitch(rdram, ctx, boost, type_pitch);
  } else {
    stop_loop(rdram, ctx, unit, ur::kBoostSound);
  }
}

void unitHitWindowOpen(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0);
  const uint32_t flags = unit_flags(rdram, unit);
  const int32_t hit = rds32(rdram, unit + ur::kHitFrame);
  uint32_t open = 0;
  // Vanished is tested first and wins over the decoy flag, so a unit in mid-teleport has no open
  // window whatever else is set.
  if ((flags & ur::kVanished) != 0) {
    open = 0;
  } else if ((flags & ur::kDecoy) != 0 || hit == ur::kNoHitStamp) {
    open = 1;
  } else {
    // The window lasts 45 frames from the stamp: a hit at frame 200 keeps it open through 244 and
    // closes it at 245.
    open = static_cast<int32_t>(rd32(rdram, state::kFrameCounter) - static_cast<uint32_t>(hit)) < kHitWindow ? 1 : 0;
  }
  set_v0(ctx, open);
}

// Prepares the state that unitTeleportStep works through. The extra frames put off only the last
// two stages, not the effect or the search.
void startUnitTeleport(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t unit = arg(ctx, r_a0), extra = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 24);
  wr32(rdram, unit + ur::kTeleportStage, 0);
  wr32(rdram, unit + ur::kFlags, unit_flags(rdram, unit) | ur::kVanished);
  wr32(rdram, unit + ur::kTeleportStart, rd32(rdram, state::kFrameCounter));
  stop_loops(rdram, ctx, unit);
  // The entry is released while its index is still known. The index is then replaced by kNoEntry,
  // so later code does not write into an entry that may have gone to something else.
  call(rdram, ctx, collision::kGridRelease, {rd16(rdram, unit + ur::kGridEntry)});
  wr16(rdram, unit + ur::kGridEntry, collision::grid::kNoEntry);
  wr32(rdram, unit + ur::kSegment, 0);
  // The first camera offsets are blended in here, and the second ones when the teleport ends.
  teleport_camera(rdram, ctx, unit, 0);
  wr32(rdram, unit + ur::kTeleportFrames, extra);
}

}  // namespace game::units
