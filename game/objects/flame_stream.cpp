// The flame stream (process kind 35): the spawn with its images, start and aim; the segment pool
// and lists; each update's segment steps, their grid tests and the emission of a new segment; and
// the quads of the draw.
#include "game/objects/flame_stream.h"

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/drawpass.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/projectile_hits.h"

namespace game::objects {

namespace {

using namespace weapons::effects;
namespace fs = flame_stream;
namespace ss = stream_segment;
namespace sp = stream_pool;
namespace sd = segment_description;
namespace st = stream_start;
namespace gc = collision::grid_contact;
namespace pr = units::player_record;

constexpr uint32_t kCopyDisplayListToFramePool = 0x8007B0E4;
constexpr uint32_t kQueueModelDraw = 0x8007B1F0;
constexpr uint32_t kClearOwnerLinkWords = 0x800967F0;
constexpr uint32_t kRomDmaRead = 0x8009ED00;
constexpr uint32_t kBuildStretchedModelMatrix = 0x8009FFB8;
constexpr uint32_t kInitStreamSegmentPool = 0x800EFE10;
constexpr uint32_t kStartProjectile35 = 0x800EFEC4;
constexpr uint32_t kStepProjectile35 = 0x800F0064;
// The draw entry reaches func_800F01F0 through this address. The other steps of the stream are
// likewise run by address through call, with arguments and results in the emulated registers.
constexpr uint32_t kDrawStreamSegments = 0x800F01F0;
constexpr uint32_t kPopStreamSegment = 0x800F0618;
constexpr uint32_t kPushStreamSegment = 0x800F0644;
constexpr uint32_t kStepStreamSegment = 0x800F0658;
constexpr uint32_t kInsertStreamSegment = 0x800F0930;
constexpr uint32_t kRemoveStreamSegment = 0x800F0978;
constexpr uint32_t kLoadStreamTextures = 0x800F09C0;
constexpr uint32_t kTestStreamSegmentHits = 0x800F0B08;
constexpr uint32_t kSpawnObjectKind63 = 0x800F38C0;

constexpr uint32_t kOne = 0x3F800000;  // 1.0f
constexpr uint32_t kGSetPrimColor = 0xFA000000, kGSetEnvColor = 0xFB000000;
constexpr uint32_t kMatrixCache = 0x40;
// Added to a byte at each update, so the phase wraps past 255.
constexpr uint32_t kPhaseStep = 9;
// A segment follows the aim for its first updates and turns by a random deviation at this age.
constexpr int32_t kTurnAge = 6;
// The base 0xF555 is -2731 in 16 bits and the mask 0x1556 lets through 0..5462, so the yaw
// deviates by -2731..2731, about 15 degrees either way. Masking gives 128 distinct values, not an
// even spread.
constexpr uint32_t kYawDeviation = 0x1556, kYawDeviationBase = 0xF555;
// The mask is a single bit, so the pitch deviates by either -2048 or +2048 and by nothing in
// between.
constexpr uint32_t kPitchDeviation = 0x1000, kPitchDeviationBase = 0xF800;
// Used as divisors of a random number: a remainder other than 0 out of 6 makes a puff, and a
// remainder of 0 out of 5 makes a scorch mark.
constexpr uint32_t kPuffChance = 6, kScorchChance = 5;

// A segment's colours by its life, and how often it is queued.
struct Colours {
  // The first two are the colour words of the draw commands. The group is the address of a word
  // that holds the group, read at draw time, and times is how often the same quad is queued.
  uint32_t prim, env, group, times;
};
// Life counts down, so the cases run from a fresh segment to a dying one. Life 26 and 24 are
// single-update colours; 25, 12..23 and any other value get the last line. Life 5..7 is queued
// twice, laying the same quad over itself.
Colours colours_for(uint32_t life) {
  if (life == 26) return {0x0666FF01, 0xC5DEFF04, kStreamGroups, 1};
  if (life == 24) return {0x8F428F01, 0xE1D48004, kStreamGroups, 1};
  if (life >= 8 && life <= 11) return {0x2D001E01, 0x5A1A1A03, kStreamGroups + 4, 1};
  if (life >= 5 && life <= 7) return {0x0C000001, 0x12081C01, kStreamGroups + 8, 2};
  if (life >= 1 && life <= 4) return {0x0C000001, 0x12081C01, kStreamGroups + 8, 1};
  return {0xE11E1E01, 0xFACA0003, kStreamGroups + 4, 1};
}

// A new segment's words from a description; the pool's serial counter moves on.
void fill_segment(uint8_t* rdram, uint32_t s, uint32_t d) {
  // The list links are not set here; they belong to the pop and insert steps.
  wr32(rdram, s + ss::kStream, rd32(rdram, d + sd::kStream));
  copy_vec3(rdram, s + ss::kPosition, d + sd::kPosition);
  wr16(rdram, s + ss::kYaw, rd16(rdram, d + sd::kYaw));
  wr16(rdram, s + ss::kPitch, rd16(rdram, d + sd::kPitch));
  wrf(rdram, s + ss::kAge, 0.0f);
  wr8(rdram, s + ss::kPhase, 0);
  wr8(rdram, s + ss::kLife, rd8(rdram, d + sd::kLife));
  wr32(rdram, s + ss::kSize, rd32(rdram, d + sd::kSize));
  // The counter lives in the pool, so all streams share one numbering. It wraps from 65535 to 0,
  // which keeps the choice of every eighth segment in stepStreamSegment regular, since 65536 is a
  // multiple of 8.
  const uint32_t serials = sp::kControl + sp::kSerials;
  const uint16_t serial = rd16(rdram, serials);
  wr16(rdram, s + ss::kSerial, serial);
  wr16(rdram, serials, static_cast<uint16_t>(serial + 1));
}

// A description of a new segment of the stream at the position with the aim.
void describe(uint8_t* rdram, uint32_t d, uint32_t rec, uint32_t position, uint32_t yaw, uint32_t pitch) {
  wr32(rdram, d + sd::kStream, rec);
  copy_vec3(rdram, d + sd::kPosition, position);
  wr16(rdram, d + sd::kYaw, static_cast<uint16_t>(yaw));
  wr16(rdram, d + sd::kPitch, static_cast<uint16_t>(pitch));
  wr8(rdram, d + sd::kLife, rd8(rdram, rec + fs::kSegmentLife));
  // The size is cut to a whole number, kept to one byte and turned back into a float, so 3.7
  // starts as 3.0. It lasts until the first step, which computes the size anew.
  const uint32_t size = trunc_unsigned(rdf(rdram, sp::kControl + sp::kSize), rdf(rdram, kStreamSizeSplit)) & 0xFF;
  wrf(rdram, d + sd::kSize, static_cast<float>(size));
}

void write_hit(uint8_t* rdram, uint32_t data, uint32_t contact, uint32_t s, uint32_t rec) {
  // The source was stored as 16 bits and is widened with its sign, so 0xFFFF goes out as -1. The
  // direction of the hit is the segment's yaw, not the surface normal.
  const uint32_t parameter = static_cast<uint32_t>(static_cast<int32_t>(rds16(rdram, rec + fs::kSource)));
  weapons::write_hit_data(rdram, data,
                          {contact + gc::kPoint, rd16(rdram, s + ss::kYaw), kStreamStrength,
                           weapons::player_record_of(rd8(rdram, rec + fs::kPlayer)), parameter});
}

// A scorch mark at the hit, turned to the heading of the surface normal.
void scorch(uint8_t* rdram, quorl_context* ctx, uint32_t contact, uint32_t zone) {
  // The arc cosine of the normal's y covers only half a turn, so the sign of x picks the side. A
  // normal of (1, 0) gives 0x4000, and (-1, 0) gives 0xC000.
  const float normal_x = rdf(rdram, contact + gc::kNormal);
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, contact + gc::kNormal + 4));
  uint32_t angle = call(rdram, ctx, kAcosAngle16) & 0xFFFF;
  if (normal_x < 0.0f) angle = (0u - angle) & 0xFFFF;
  call(rdram, ctx, kSpawnObjectKind63, {0, contact + gc::kPoint, zone, angle});
}

}  // namespace

// Takes a record, loads the images, packs the arguments into a start block on the stack and starts
// the stream from it. Returns the record, or 0 when none is free, in which case nothing has been
// loaded.
void spawnProjectile35(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), zone = arg(ctx, 1), yaw = arg(ctx, 3);
  const uint32_t velocity = stack_arg(rdram, ctx, 0), factor = stack_arg(rdram, ctx, 1);
  const uint32_t owner = stack_arg(rdram, ctx, 2), source = stack_arg(rdram, ctx, 3);
  const uint32_t player = stack_arg(rdram, ctx, 4);
  Frame frame(rdram, ctx, 0x48);
  const uint32_t params = frame(0x18);
  const uint32_t rec = spawn(rdram, ctx, kFlameStreamKind, kProcessRecordSize);
  if (rec == 0) {
    set_v0(ctx, 0);
    return;
  }
  call(rdram, ctx, kLoadStreamTextures);
  // The first segment's pitch is left as the stack holds it: its first update takes the aim's.
  wr32(rdram, params + st::kOwner, owner);
  copy_vec3(rdram, params + st::kPosition, position);
  wr16(rdram, params + st::kYaw, static_cast<uint16_t>(yaw));
  wr8(rdram, params + st::kZone, static_cast<uint8_t>(zone));
  wr16(rdram, params + st::kLife, static_cast<uint16_t>(ss::kLife0));
  // Eight bytes are two floats: only the horizontal velocity of the shooter is carried.
  copy_words(rdram, params + st::kShooterVelocity, velocity, 8);
  wr32(rdram, params + st::kVelocityFactor, factor);
  wr32(rdram, params + st::kSource, source);
  wr8(rdram, params + st::kPlayer, static_cast<uint8_t>(player));
  // The pool must exist before the start below takes its first segment from it. Repeating the call
  // for later streams changes nothing once the pool is built.
  call(rdram, ctx, kInitStreamSegmentPool, {sp::kControl});
  call(rdram, ctx, kStartProjectile35, {rec, params});
  set_v0(ctx, rec);
}

void projectile35Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t rec = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x18);
  // A step result of 0 means the last segment has gone, and the verdict then ends the process.
  // While the stream lives the verdict is not written.
  if (call(rdram, ctx, kStepProjectile35, {rec}) == 0) wr32(rdram, verdict, 1);
}

void projectile35Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t rec = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kDrawStreamSegments, {rec});
}

// Renews the aim and asks for one more segment. The next step uses up the request, so several
// calls before it still yield one segment, with the latest aim. Without further calls the stream
// emits nothing new and burns out.
void setUpProjectile35(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t rec = arg(ctx, 0), position = arg(ctx, 1), yaw = arg(ctx, 2), pitch = arg(ctx, 3);
  const uint32_t velocity = stack_arg(rdram, ctx, 0), factor = stack_arg(rdram, ctx, 1);
  wr16(rdram, rec + fs::kRequest, 1);
  copy_vec3(rdram, rec + fs::kEmitter, position);
  wr16(rdram, rec + fs::kYaw, static_cast<uint16_t>(yaw));
  wr16(rdram, rec + fs::kPitch, static_cast<uint16_t>(pitch));
  copy_words(rdram, rec + fs::kShooterVelocity, velocity, 8);
  wr32(rdram, rec + fs::kVelocityFactor, factor);
}

// Chains the fixed array of segments into the free list. The flag makes it run once: building
// again would put segments still in use by a stream back on the list.
void initStreamSegmentPool(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t control = arg(ctx, 0);
  if (rd32(rdram, control + sp::kBuilt) != 0) return;
  for (uint32_t j = 0; j < ss::kCount; ++j) {
    const uint32_t s = ss::kSegments + ss::kBytes * j;
    // Each segment points to its neighbour in memory and the last one to 0. The backward link is
    // not needed in the free list, and popStreamSegment clears it.
    wr32(rdram, s + ss::kNext, j + 1 < ss::kCount ? s + ss::kBytes : 0);
  }
  wr32(rdram, control + sp::kFreeHead, ss::kSegments);
  wr32(rdram, control + sp::kBuilt, 1);
}

void fillStreamSegment(uint8_t* rdram, quorl_context* ctx) { fill_segment(rdram, arg(ctx, 1), arg(ctx, 2)); }

// Fills the record from the start block and gives the stream its first segment. The owner has to
// be a process record, since its serial is read without a test.
void startProjectile35(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t rec = arg(ctx, 0), params = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t d = frame(0x18);
  const uint32_t owner = rd32(rdram, params + st::kOwner);
  wr32(rdram, rec + fs::kOwner, owner);
  // The serial is kept beside the address because a record can be reused. The end of the stream
  // compares both before it touches the owner.
  wr32(rdram, rec + fs::kOwnerSerial, rd32(rdram, owner + process_record::kSerial));
  wr8(rdram, rec + fs::kCount, 0);
  wr16(rdram, rec + fs::kRequest, 0);
  wr32(rdram, rec + fs::kNewest, 0);
  wr8(rdram, rec + fs::kSegmentLife, static_cast<uint8_t>(rd16(rdram, params + st::kLife)));
  copy_words(rdram, rec + fs::kShooterVelocity, params + st::kShooterVelocity, 8);
  wr32(rdram, rec + fs::kVelocityFactor, rd32(rdram, params + st::kVelocityFactor));
  wr8(rdram, rec + fs::kZone, rd8(rdram, params + st::kZone));
  wr16(rdram, rec + fs::kSource, static_cast<uint16_t>(rd32(rdram, params + st::kSource)));
  wr8(rdram, rec + fs::kPlayer, rd8(rdram, params + st::kPlayer));
  wr8(rdram, rec + fs::kBlockingLife, 0);
  const uint32_t s = call(rdram, ctx, kPopStreamSegment, {sp::kControl});
  // With the pool empty the stream starts without a segment, and a later request can still give it
  // one.
  if (s == 0) return;
  describe(rdram, d, rec, params + st::kPosition, rd16(rdram, params + st::kYaw), rd16(rdram, params + st::kPitch));
  fill_segment(rdram, s, d);
  wr8(rdram, rec + fs::kCount, static_cast<uint8_t>(rd8(rdram, rec + fs::kCount) + 1));
  // Passing 0 as the neighbour makes this segment the whole list.
  call(rdram, ctx, kInsertStreamSegment, {rec + fs::kNewest, s, 0});
}

// Steps the segments from newest to oldest, gives back the one that ends, then serves a pending
// request. Returns 1 while the stream lives and 0 when its last segment has ended.
void stepProjectile35(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t rec = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t d = frame(0x18);
  // At most one segment ends in an update; the older ones wait for the next.
  for (uint32_t s = rd32(rdram, rec + fs::kNewest); s != 0; s = rd32(rdram, s + ss::kNext)) {
    if (call(rdram, ctx, kStepStreamSegment, {rec, s}) != 1) continue;
    // Unlinking has to come before the push, which overwrites the links that the removal reads.
    call(rdram, ctx, kRemoveStreamSegment, {rec + fs::kNewest, s});
    call(rdram, ctx, kPushStreamSegment, {sp::kControl, s});
    const uint8_t count = static_cast<uint8_t>(rd8(rdram, rec + fs::kCount) - 1);
    wr8(rdram, rec + fs::kCount, count);
    // The stream ends as soon as its last segment does. This comes before the request is looked
    // at, so a request pending in that update is not served.
    if (count == 0) {
      // The unit lets go of its stream only if it is still the unit that started it.
      const uint32_t owner = rd32(rdram, rec + fs::kOwner);
      if (rd32(rdram, rec + fs::kOwnerSerial) == rd32(rdram, owner + process_record::kSerial)) {
        call(rdram, ctx, kClearOwnerLinkWords, {owner});
      }
      set_v0(ctx, 0);
      return;
    }
    // The push has pointed this segment's next link into the free list, so walking on from it
    // would step segments that belong to no stream.
    break;
  }
  if (rd16(rdram, rec + fs::kRequest) == 0) {
    set_v0(ctx, 1);
    return;
  }
  // Cleared before the pool is asked, so a request that meets an empty pool is spent and not tried
  // again.
  wr16(rdram, rec + fs::kRequest, 0);
  const uint32_t s = call(rdram, ctx, kPopStreamSegment, {sp::kControl});
  if (s != 0) {
    describe(rdram, d, rec, rec + fs::kEmitter, rd16(rdram, rec + fs::kYaw), rd16(rdram, rec + fs::kPitch));
    fill_segment(rdram, s, d);
    // Inserting before the head keeps the list ordered from newest to oldest, which the draw and
    // the hit test rely on. The new segment is not stepped until the next update, so it is first
    // drawn at the muzzle.
    call(rdram, ctx, kInsertStreamSegment, {rec + fs::kNewest, s, rd32(rdram, rec + fs::kNewest)});
    wr8(rdram, rec + fs::kCount, static_cast<uint8_t>(rd8(rdram, rec + fs::kCount) + 1));
  }
  set_v0(ctx, 1);
}

// Ages, sizes, steers and moves one segment, and lets every eighth one test for hits. Returns 1
// when its life has run out, leaving the unlinking to stepProjectile35.
void stepStreamSegment(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t rec = arg(ctx, 0), s = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t at = frame(0x18);
  const uint32_t zone = rd8(rdram, rec + fs::kZone);
  // Life must be at least 1 on entry: 1 becomes 0 and ends the segment, while 0 would wrap to 255.
  const uint32_t life = (rd8(rdram, s + ss::kLife) - 1u) & 0xFF;
  wr8(rdram, s + ss::kLife, static_cast<uint8_t>(life));
  wr8(rdram, s + ss::kPhase, static_cast<uint8_t>(rd8(rdram, s + ss::kPhase) + kPhaseStep));
  if (life == 0) {
    // A dying segment leaves a puff on the ground in five cases of six.
    if (rand_int(rdram, ctx) % kPuffChance != 0) {
      // The puff keeps the segment's x and y but is put at height 0.
      put_vec3(rdram, at, rdf(rdram, s + ss::kPosition), rdf(rdram, s + ss::kPosition + 4), 0.0f);
      call(rdram, ctx, weapons::kSpawnEffect, {at, 0, zone, kOne}, {kStreamPuff, 0});
    }
    set_v0(ctx, 1);
    return;
  }

  // Growing and slowing along a quarter sine of its age.
  const int32_t age = static_cast<int32_t>(ss::kLife0) - static_cast<int32_t>(life);
  // Maps the age onto a quarter turn, 0x4000. Halfway through its life the angle is 0x2000 and w
  // about 0.71. As w rises towards 1, the size grows by it and the speed falls by it.
  const int32_t a = age * 0x4000 / static_cast<int32_t>(ss::kLife0);
  const float base = rdf(rdram, kSegmentSpeedBase);
  // This sum grows by the base speed and is not the age used for the steering, which comes from
  // the life.
  wrf(rdram, s + ss::kAge, rdf(rdram, s + ss::kAge) + base);
  const float w = sin16(rdram, ctx, static_cast<uint32_t>(a) & 0xFFFF);
  wrf(rdram, s + ss::kSize, w + rdf(rdram, kSegmentSizeOffset));
  const float speed = (base - w) + rdf(rdram, kSegmentSpeedOffset);

  // In its first five updates a segment copies the stream's aim, so the root of the flame swings
  // with the weapon. At the sixth it turns once by a random amount, and from then on it keeps its
  // direction.
  if (age < kTurnAge) {
    wr16(rdram, s + ss::kYaw, rd16(rdram, rec + fs::kYaw));
    wr16(rdram, s + ss::kPitch, rd16(rdram, rec + fs::kPitch));
  } else if (age == kTurnAge) {
    const uint32_t yaw = rd16(rdram, s + ss::kYaw) + (rand_int(rdram, ctx) & kYawDeviation) + kYawDeviationBase;
    wr16(rdram, s + ss::kYaw, static_cast<uint16_t>(yaw));
    const uint32_t pitch = rd16(rdram, s + ss::kPitch) + (rand_int(rdram, ctx) & kPitchDeviation) + kPitchDeviationBase;
    wr16(rdram, s + ss::kPitch, static_cast<uint16_t>(pitch));
  }

  const uint32_t p = s + ss::kPosition;
  // The blocking life is that of the segment whose test was stopped. With 14, segments of life 14
  // or less, the older and farther ones, stay in place while those of 15 and more move on. With 0
  // nothing is held, since life is at least 1 here.
  if (rd8(rdram, rec + fs::kBlockingLife) < life) {
    const float f = speed * rdf(rdram, kSegmentSpeedFactor);
    const uint32_t yaw = rd16(rdram, s + ss::kYaw), pitch = rd16(rdram, s + ss::kPitch);
    const float sin_yaw = sin16(rdram, ctx, yaw), cos_yaw = cos16(rdram, ctx, yaw);
    const float sin_pitch = sin16(rdram, ctx, pitch), cos_pitch = cos16(rdram, ctx, pitch);
    // The cosine of the pitch shortens the horizontal step, so the length of the step stays f
    // whatever the pitch. Yaw 0 points along y.
    wrf(rdram, p, rdf(rdram, p) + (f * sin_yaw) * cos_pitch);
    wrf(rdram, p + 8, rdf(rdram, p + 8) + f * sin_pitch);
    wrf(rdram, p + 4, rdf(rdram, p + 4) + (f * cos_yaw) * cos_pitch);
    // The shooter's motion carries the flame along.
    const float carry = frame_time_scale(rdram) * rdf(rdram, rec + fs::kVelocityFactor);
    // Only this carried motion is scaled by the frame time; the flame's own step f is a fixed
    // amount per update.
    wrf(rdram, p, rdf(rdram, p) + carry * rdf(rdram, rec + fs::kShooterVelocity));
    wrf(rdram, p + 4, rdf(rdram, p + 4) + carry * rdf(rdram, rec + fs::kShooterVelocity + 4));
  }
  // Outside the test above, so a blocked segment still sinks.
  wrf(rdram, p + 8, rdf(rdram, p + 8) - rdf(rdram, kSegmentSinking));

  // One segment in eight tests, which limits the number of casts. The block is cleared first, so a
  // flame moves on once the obstacle has gone. As the list runs from newest to oldest, a block set
  // here already holds the older segments in the same update.
  if ((rd16(rdram, s + ss::kSerial) & 7) == ss::kTestSerial) {
    wr8(rdram, rec + fs::kBlockingLife, 0);
    call(rdram, ctx, kTestStreamSegmentHits, {s});
  }
  set_v0(ctx, 0);
}

// Casts twice along the flame: first for what can stop it, then with a margin for units. The first
// cast may set the blocking life; the second only delivers a hit.
void testStreamSegmentHits(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = arg(ctx, 0);
  Frame frame(rdram, ctx, 0xA8);
  const uint32_t contact = frame(0x20), data = frame(0x44), reply = frame(0x68), second_reply = frame(0x84);
  const uint32_t rec = rd32(rdram, s + ss::kStream);
  const uint32_t newest = rd32(rdram, rec + fs::kNewest);
  // The requested segment is not in the list yet, as it is added after the steps, so the stretch
  // then starts at the emitter. Without a request the newest segment would be tested against
  // itself, a stretch of no length, and is skipped.
  const bool requested = rd16(rdram, rec + fs::kRequest) != 0;
  if (!requested && newest == s) return;
  // The stretch from the muzzle (or the newest segment) back to this one.
  const uint32_t start = requested ? rec + fs::kEmitter : newest + ss::kPosition, end = s + ss::kPosition;
  const uint32_t owner = rd32(rdram, rec + fs::kOwner), zone = rd8(rdram, rec + fs::kZone);
  const uint32_t life = rd8(rdram, s + ss::kLife);

  bool filled = false;
  wr16(rdram, collision::grid::kVerticalTestSwitch, 1);
  if ((call(rdram, ctx, collision::kGridSegmentCast, {start, end, kStreamCastMask, zone}, {0, owner, contact}) &
       0xFFFF) != 0) {
    copy_vec3(rdram, kStreamLastHit, contact + gc::kPoint);
    const uint32_t object = rd32(rdram, contact + gc::kOwner);
    // No owner means that the hit belongs to no process. It blocks the flame at this segment's
    // life and leaves a scorch mark in one case of five.
    if (object == 0) {
      wr8(rdram, rec + fs::kBlockingLife, static_cast<uint8_t>(life));
      if (rand_int(rdram, ctx) % kScorchChance == 0) scorch(rdram, ctx, contact, zone);
    } else {
      write_hit(rdram, data, contact, s, rec);
      filled = true;
      const uint32_t result = weapons::send_hit(rdram, ctx, object, rec, data, reply, kStreamReplyTemplate);
      // An object decides by its reply whether the flame stops. Both stop replies block it, any
      // other lets it pass through.
      if (result == weapons::hit_reply::kStop || result == weapons::hit_reply::kStopToo) {
        wr8(rdram, rec + fs::kBlockingLife, static_cast<uint8_t>(life));
      }
      // The reply is tested before the random draw, so other replies use up no random number.
      if (result == weapons::hit_reply::kStopToo && rand_int(rdram, ctx) % kScorchChance == 0) {
        scorch(rdram, ctx, contact, zone);
      }
    }
  }

  // The units along the stretch, with a margin; their answers are not read.
  wr16(rdram, collision::grid::kVerticalTestSwitch, 1);
  if ((call(rdram, ctx, collision::kGridSegmentCast, {start, end, kStreamUnitMask, zone},
            {kStreamUnitMargin, owner, contact}) &
       0xFFFF) == 0) {
    return;
  }
  // The second cast reuses the contact block, so the results of the first are gone by now.
  const uint32_t object = rd32(rdram, contact + gc::kOwner);
  if (object == 0) return;
  // A first cast that met no process left the data unfilled: this hit fills it.
  if (!filled) write_hit(rdram, data, contact, s, rec);
  weapons::send_hit(rdram, ctx, object, rec, data, second_reply, kStreamReplyTemplate);
}

// Draws the stream as quads between neighbouring segments, for each view that can see them.
void func_800F01F0(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t rec = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x98);
  const uint32_t m = frame(0x30), commands = frame(0x78);
  const uint32_t zone = rd8(rdram, rec + fs::kZone), views = rd8(rdram, kViewCount);
  // The lowest bit of the counter alternates between two quad lists. It moves on once per drawn
  // stream, not per frame, so the streams share the alternation.
  const uint32_t counter = rd32(rdram, kStreamDraws);
  const uint32_t quad = rd32(rdram, kStreamQuadLists + 8 * (counter & 1));
  for (uint32_t s = rd32(rdram, rec + fs::kNewest); s != 0; s = rd32(rdram, s + ss::kNext)) {
    const float size = rdf(rdram, s + ss::kSize);
    quorl::set_fpr_f32(ctx, 12, rdf(rdram, s + ss::kPosition));
    quorl::set_fpr_f32(ctx, 14, rdf(rdram, s + ss::kPosition + 4));
    // The visibility test covers a circle around this segment alone, with a radius in proportion
    // to its size.
    const uint32_t radius = float_bits(size * rdf(rdram, kStreamRadiusFactor));
    const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, radius, zone}) & 0xFF;
    for (uint32_t v = 0; v < views; ++v) {
      // Written as a negated comparison, so a size that is not a number is skipped as well as zero
      // and negative ones.
      if (!(size > 0.0f) || (mask & (1u << v)) == 0) continue;
      // Each quad runs to the next older segment; the oldest draws none.
      const uint32_t t = rd32(rdram, s + ss::kNext);
      // Leaves the loop over the views; the outer loop then ends too, as there is no next segment.
      if (t == 0) break;
      // Drawn anew for each quad and view, so the flame flickers and two views show it
      // differently.
      const float jitter = rand_float(rdram, ctx, rdf(rdram, kStreamJitterRange)) - rdf(rdram, kStreamJitterOffset);
      const uint32_t angle =
          trunc_unsigned(static_cast<double>(jitter) * rdd(rdram, kStreamAngleFactor), rdd(rdram, kStreamAngleSplit)) &
          0xFFFF;
      // A fresh matrix for every quad: the queue converts it anew.
      wr32(rdram, m + kMatrixCache, 0);
      const uint32_t eye = pr::kTable + pr::kBytes * v + pr::kEye;
      // A result of 0 means that there is no matrix to draw with, so this view is passed over.
      if (call(rdram, ctx, kBuildStretchedModelMatrix, {eye, s + ss::kPosition, t + ss::kPosition, angle},
               {float_bits(size), rd32(rdram, kStreamQuadLength), m}) == 0) {
        continue;
      }
      const Colours c = colours_for(rd8(rdram, s + ss::kLife));
      // Two commands of two words each set the colours ahead of the shared quad list. They are
      // built on the stack, so the queue is given a copy from the frame pool.
      const uint32_t words[4] = {kGSetPrimColor, c.prim, kGSetEnvColor, c.env};
      for (uint32_t k = 0; k < 4; ++k) wr32(rdram, commands + 4 * k, words[k]);
      for (uint32_t n = 0; n < c.times; ++n) {
        const uint32_t list = call(rdram, ctx, kCopyDisplayListToFramePool, {commands, 2, quad});
        call(rdram, ctx, kQueueModelDraw, {rd32(rdram, c.group), list, kStreamMaterial, 0}, {0, m, 0, v, 1, 1});
      }
    }
  }
  wr32(rdram, kStreamDraws, counter + 1);
}

// Takes the head of the free list, so the segment given back last is reused first. Both links are
// cleared, so no stale neighbour comes along. An empty pool returns 0 and stays as it is.
void popStreamSegment(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t control = arg(ctx, 0);
  const uint32_t s = rd32(rdram, control + sp::kFreeHead);
  if (s != 0) {
    wr32(rdram, control + sp::kFreeHead, rd32(rdram, s + ss::kNext));
    wr32(rdram, s + ss::kNext, 0);
    wr32(rdram, s + ss::kPrevious, 0);
  }
  set_v0(ctx, s);
}

// The segment must already be out of its stream's list and must not be free: pushing the head a
// second time would make it point to itself.
void pushStreamSegment(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t control = arg(ctx, 0), s = arg(ctx, 1);
  wr32(rdram, s + ss::kPrevious, 0);
  wr32(rdram, s + ss::kNext, rd32(rdram, control + sp::kFreeHead));
  wr32(rdram, control + sp::kFreeHead, s);
}

void insertStreamSegment(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t head = arg(ctx, 0), s = arg(ctx, 1), before = arg(ctx, 2);
  // This case overwrites the head without looking at it, so it is meant for an empty list;
  // segments already there would be lost.
  if (before == 0) {
    wr32(rdram, s + ss::kNext, 0);
    wr32(rdram, s + ss::kPrevious, 0);
    wr32(rdram, head, s);
    return;
  }
  // Read before the neighbour's backward link is changed. Putting N before the head A gives N, A:
  // N has no previous segment, A points back to N, and the head moves to N.
  const uint32_t previous = rd32(rdram, before + ss::kPrevious);
  wr32(rdram, s + ss::kNext, before);
  wr32(rdram, s + ss::kPrevious, previous);
  wr32(rdram, before + ss::kPrevious, s);
  if (previous != 0) wr32(rdram, previous + ss::kNext, s);
  if (rd32(rdram, head) == before) wr32(rdram, head, s);
}

// Closes the gap on both sides: taking B out of A, B, C links A and C to each other. The links of
// the removed segment are left as they were, and pushStreamSegment then replaces them.
void removeStreamSegment(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t head = arg(ctx, 0), s = arg(ctx, 1);
  const uint32_t next = rd32(rdram, s + ss::kNext), previous = rd32(rdram, s + ss::kPrevious);
  if (rd32(rdram, head) == s) {
    wr32(rdram, head, next);
  } else if (previous != 0) {
    wr32(rdram, previous + ss::kNext, next);
  }
  if (next != 0) wr32(rdram, next + ss::kPrevious, previous);
}

void loadStreamTextures(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  for (uint32_t k = 0; k < kStreamImageCount; ++k) {
    // The images lie one after another in ROM and in memory alike, so a single offset serves both,
    // with one transfer for each image.
    call(rdram, ctx, kRomDmaRead,
         {kStreamImageRom + kStreamImageBytes * k, kStreamImages + kStreamImageBytes * k, kStreamImageBytes});
  }
}

// Turns the four texture corners about the centre of the image. It starts from the fixed table
// each time and not from the vertices, so repeated turns do not add up rounding errors.
void rotateQuadTexCoords(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t angle = arg(ctx, 0) & 0xFFFF, vertices = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  const float c = cos16(rdram, ctx, angle), s = sin16(rdram, ctx, angle);
  const double centre = rdd(rdram, kStreamTexCentre);
  const float scale = rdf(rdram, kStreamTexScale);
  for (uint32_t i = 0; i < 4; ++i) {
    const float u = rdf(rdram, kStreamTexCoords + 8 * i), w = rdf(rdram, kStreamTexCoords + 8 * i + 4);
    // With a quarter turn the cosine is 0 and the sine 1, so a corner (u, w) goes to (-w, u)
    // before the centre is added and the result is scaled.
    const float ts = scale * static_cast<float>(centre + static_cast<double>(c * u - s * w));
    const float tt = scale * static_cast<float>(centre + static_cast<double>(s * u + c * w));
    // A vertex takes 16 bytes, with its texture coordinates as 16-bit integers at bytes 8 and 10.
    // The fraction is cut off towards zero.
    wr16(rdram, vertices + 16 * i + 8, static_cast<uint16_t>(quorl::trunc_w_s(ts)));
    wr16(rdram, vertices + 16 * i + 10, static_cast<uint16_t>(quorl::trunc_w_s(tt)));
  }
}

}  // namespace game::objects
