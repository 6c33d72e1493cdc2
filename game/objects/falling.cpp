// Falling objects (kind 48): spawn from a level item, release by an area wave, fall, answers and
// draw. Toppling parts (kind 49): spawn, lifetime and the tilting, sliding, wobbling draw.
#include "game/objects/falling.h"

#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/weapons/breakables.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "runtime/float_convert.h"

namespace game::objects {

namespace {

using namespace weapons::effects;
namespace fo = falling_object;
namespace tp = toppling_part;

// Sixteen floats take 64 bytes and the cache word after them four more, so copying the template in
// the draw of kind 48 sets that word too.
constexpr uint32_t kMatrixBytes = 68;
constexpr uint32_t kMultiplyMatrices = 0x8009F4B4;
constexpr uint32_t kAreaQuery = 4, kAreaWave = 5;
// The remainder 0..181 plus 182 gives a spin of 182..363 angle units per unit of height. A full
// turn is 65536 units, so that is roughly one to two degrees.
constexpr uint32_t kSpinRange = 182, kSpinBase = 182;
// The stamp is set back by 0..59 frames. As the fall needs more than 120 frames since the stamp,
// it starts 62 to 121 frames after the wave, and objects hit by the same wave drop at different
// moments.
constexpr uint32_t kReleaseJitter = 60;
constexpr uint32_t kPeriodRange = 30, kPeriodBase = 15;
// Where the draw of kind 49 makes its divisions by the wobble periods.
constexpr uint32_t kPhaseDivisionCheck = 0x800F67F0;

int32_t state_of(const uint8_t* rdram, uint32_t r) { return rds32(rdram, r + fo::kState); }
void set_state(uint8_t* rdram, uint32_t r, int32_t s) { wr32(rdram, r + fo::kState, static_cast<uint32_t>(s)); }

// Shared by the direct query and the message route. The state is not looked at, so an object
// answers while it still waits out of sight, with the position it has at that moment.
void area_query(uint8_t* rdram, uint32_t r, uint32_t data, uint32_t answer) {
  weapons::breakables::answer_area_query(rdram, data, answer, rd8(rdram, r + fo::kZone), r + fo::kPosition);
}

// A wave counts only in the waiting state. A second wave neither restarts the delay nor draws a
// random number, and it cannot lift a landed object back into the cycle.
void area_wave(uint8_t* rdram, quorl_context* ctx, uint32_t r) {
  if (state_of(rdram, r) != fo::kWaiting) return;
  set_state(rdram, r, fo::kReleased);
  const uint32_t jitter = rand_int(rdram, ctx) % kReleaseJitter;
  wr32(rdram, r + fo::kStamp, rd32(rdram, kFrameCounter) - jitter);
}

// The calling convention passes the first two float arguments in registers f12 and f14. Callers
// therefore put zeros in the first two integer slots of the visibility call and pass the radius as
// raw bits in the third.
void set_f12_f14(quorl_context* ctx, const uint8_t* rdram, uint32_t p) {
  quorl::set_fpr_f32(ctx, 12, rdf(rdram, p));
  quorl::set_fpr_f32(ctx, 14, rdf(rdram, p + 4));
}

}  // namespace

// Builds the record in the waiting state. When no record is free it returns before any random draw
// or write.
void spawnItemType29(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t entry = arg(ctx, 0), package = arg(ctx, 1), position = arg(ctx, 2), heading = arg(ctx, 3) & 0xFFFF;
  const uint32_t zone = stack_arg(rdram, ctx, 0) & 0xFF, index = stack_arg(rdram, ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t r = spawn(rdram, ctx, kKind48, kProcessRecordSize);
  if (r == 0) return;
  wr32(rdram, r + fo::kPart, call(rdram, ctx, weapons::kLevelItemPartEntry, {package, index, rd16(rdram, entry + 2)}));
  const float speed =
      (rand_float(rdram, ctx, rdf(rdram, fo::kSpeedRange)) + rdf(rdram, fo::kSpeedOffset)) * rdf(rdram, fo::kSpeedFactor);
  wrf(rdram, r + fo::kSpeed, speed);
  set_state(rdram, r, fo::kWaiting);
  wr16(rdram, r + fo::kHeading, static_cast<uint16_t>(heading));
  copy_vec3(rdram, r + fo::kPosition, position);
  // This must follow the vector copy: it replaces the level item's height with the common start
  // height and keeps only x and y of the placement.
  wr32(rdram, r + fo::kPosition + 8, rd32(rdram, fo::kStartHeight));
  wr16(rdram, r + fo::kRadius, static_cast<uint16_t>(fo::kViewRadius));
  wr8(rdram, r + fo::kZone, static_cast<uint8_t>(zone));
  wr32(rdram, r + fo::kStamp, 0);
  // Two separate draws, so the two axes tumble at different rates. The stamp of 0 above is not
  // read until a wave has replaced it.
  wr16(rdram, r + fo::kSpin1, static_cast<uint16_t>(rand_int(rdram, ctx) % kSpinRange + kSpinBase));
  wr16(rdram, r + fo::kSpin2, static_cast<uint16_t>(rand_int(rdram, ctx) % kSpinRange + kSpinBase));
}

// Draws only while falling or landed, so a released object stays hidden until its delay has run
// out.
void itemObject48Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  const int32_t state = state_of(rdram, r);
  if (state != fo::kFalling && state != fo::kLanded) return;
  Frame frame(rdram, ctx, 0x80);
  const uint32_t mtx = frame(0x20);
  const uint32_t p = r + fo::kPosition, zone = rd8(rdram, r + fo::kZone);
  copy_words(rdram, mtx, fo::kMatrixTemplate, kMatrixBytes);
  // The registers must be loaded right before the visibility call, which takes x and y from them.
  set_f12_f14(ctx, rdram, p);
  const float radius = static_cast<float>(rds16(rdram, r + fo::kRadius));
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, float_bits(radius), zone}) & 0xFF;
  if (mask == 0) return;
  call(rdram, ctx, kSetMatrixTranslation, {mtx, p});
  const float height = rdf(rdram, p + 8);
  // The angles depend on the height and not on time, so the tumbling unwinds as the object drops.
  // Spin 363 at height 200 gives 72600, which wraps to 7064. At height 0 the first angle is 0 and
  // the second is the plain heading, which is the resting pose.
  const uint32_t a =
      trunc_unsigned(static_cast<float>(rd16(rdram, r + fo::kSpin1)) * height, rdf(rdram, fo::kSpin1Split)) & 0xFFFF;
  const uint32_t b = trunc_unsigned(static_cast<float>(rd16(rdram, r + fo::kSpin2)) * height +
                                        static_cast<float>(rd16(rdram, r + fo::kHeading)),
                                    rdf(rdram, fo::kSpin2Split)) &
                     0xFFFF;
  call(rdram, ctx, kSetMatrixEulerRotation, {mtx, a, b, 0});
  const uint32_t lights = call(rdram, ctx, scene::kGetLightSetParam, {zone});
  call(rdram, ctx, scene::kQueueModelForViews, {rd32(rdram, r + fo::kPart), lights, mtx, 0}, {0, 0, mask});
}

// Moves the object from released to falling to landed. Waiting is left through area_wave alone,
// and landed has no way out here.
void itemObject48Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  switch (state_of(rdram, r)) {
    case fo::kReleased:
      if (frames_since(rdram, r + fo::kStamp) > fo::kReleaseFrames) set_state(rdram, r, fo::kFalling);
      return;
    case fo::kFalling: {
      // The speed changes first and the new speed is added to the height in the same update. Both
      // steps are per update, with no scaling by frame time.
      const float speed = rdf(rdram, r + fo::kSpeed) + rdf(rdram, fo::kSpeedChange);
      wrf(rdram, r + fo::kSpeed, speed);
      const float height = rdf(rdram, r + fo::kPosition + 8) + speed;
      wrf(rdram, r + fo::kPosition + 8, height);
      // Clamps the overshoot: height 3 with speed -5 gives -2, which is stored as 0. A height of
      // exactly 0 stays in the falling state for one more update.
      if (height < 0.0f) {
        wrf(rdram, r + fo::kPosition + 8, 0.0f);
        set_state(rdram, r, fo::kLanded);
      }
      return;
    }
    default:
      return;
  }
}

void itemObject48AreaQuery(uint8_t* rdram, quorl_context* ctx) {
  area_query(rdram, arg(ctx, 0), arg(ctx, 2), arg(ctx, 3));
}

void itemObject48AreaWave(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  area_wave(rdram, ctx, arg(ctx, 0));
}

// Same answers as the two direct entries, chosen by a code. The code takes the third argument, so
// the data moves to the fourth and the answer address to the stack. Other codes leave everything
// untouched.
void itemObject48Message(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), code = arg(ctx, 2), data = arg(ctx, 3);
  const uint32_t answer = stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  if (code == kAreaQuery) return area_query(rdram, r, data, answer);
  if (code == kAreaWave) area_wave(rdram, ctx, r);
}

// The word at sp+0x10 is the callers' own and is not read.
void spawnObjectKind49(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), heading = arg(ctx, 1) & 0xFFFF, zone = arg(ctx, 2) & 0xFF;
  const uint32_t model = arg(ctx, 3), radius = stack_arg(rdram, ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t r = spawn(rdram, ctx, kKind49, tp::kRecordBytes);
  if (r == 0) return;
  // Periods of 15..44 frames. The base keeps them above zero, which matters because the draw
  // divides by each of them.
  for (uint32_t i = 0; i < 4; ++i) wr32(rdram, r + tp::kPeriods + 4 * i, rand_int(rdram, ctx) % kPeriodRange + kPeriodBase);
  wr16(rdram, r + tp::kHeading, static_cast<uint16_t>(heading));
  wr32(rdram, r + tp::kModel, model);
  copy_vec3(rdram, r + tp::kPosition, position);
  wr8(rdram, r + tp::kZone, static_cast<uint8_t>(zone));
  wr32(rdram, r + tp::kRadius, radius);
  wr32(rdram, r + tp::kSpawnFrame, rd32(rdram, kFrameCounter));
  weapons::breakables::play_cue(rdram, ctx, tp::kCue, r + tp::kPosition, zone);
}

// The verdict is written only to end the object, at the first update with an age above 100.
// Otherwise the caller's value stands.
void objectKind49Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  if (frames_since(rdram, r + tp::kSpawnFrame) > tp::kLifeFrames) wr32(rdram, verdict, 1);
}

// Works out the whole pose from the age and the frame counter and writes nothing to the record, so
// skipped or repeated draws do not change the motion.
void objectKind49Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x1A0);
  const uint32_t rz = frame(0x20), rx = frame(0x68), ry = frame(0xB0), rzx = frame(0xF8), m = frame(0x140);
  const uint32_t q = frame(0x188), u = frame(0x194), place = frame(0x1A0);
  const uint32_t p = r + tp::kPosition, zone = rd8(rdram, r + tp::kZone);
  set_f12_f14(ctx, rdram, p);
  const float radius = static_cast<float>(rds32(rdram, r + tp::kRadius));
  const uint32_t mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, float_bits(radius), zone}) & 0xFF;
  if (mask == 0) return;
  const int32_t age = frames_since(rdram, r + tp::kSpawnFrame);
  // Linear ramps held at their end value. At age 30 the tilt is 5462 * 30 / 60 = 2731, about 15 of
  // its 30 degrees. The turn runs on until age 90, thus 30 frames into the slide.
  const int32_t tilt = age <= tp::kTiltFrames ? div_s32(tp::kFullTilt * age, tp::kTiltFrames, 0) : tp::kFullTilt;
  const int32_t spin = age <= tp::kSpinFrames ? div_s32(tp::kFullSpin * age, tp::kSpinFrames, 0) : tp::kFullSpin;
  // The product wraps in unsigned arithmetic and is then read as signed. Dividing it by a period
  // gives one sine cycle in about that many frames: period 15 advances the phase by 4369 per
  // frame.
  const int32_t product = static_cast<int32_t>(rd32(rdram, kFrameCounter) * 65535u);
  uint32_t phase[4];
  for (uint32_t i = 0; i < 4; ++i) {
    phase[i] = static_cast<uint32_t>(div_s32(product, rds32(rdram, r + tp::kPeriods + 4 * i), kPhaseDivisionCheck)) &
               0xFFFF;
  }
  const float turn = static_cast<float>(static_cast<uint32_t>(spin) & 0xFFFF) +
                     rdf(rdram, tp::kSpinWobble) * sin16(rdram, ctx, phase[3]);
  // The wobble can make the turn negative. Truncating to signed first and masking afterwards wraps
  // it into a 16-bit angle, so -100 becomes 65436.
  const uint32_t s = static_cast<uint32_t>(quorl::trunc_w_s(turn)) & 0xFFFF;
  const uint32_t t = static_cast<uint32_t>(tilt) & 0xFFFF;
  // The matrix m serves as the identity input of the three rotations and receives the final
  // product later, so the rotations must be finished before it is reused.
  call(rdram, ctx, kSetIdentityMatrix, {m});
  call(rdram, ctx, kRotateMatrixZ, {m, rz, s});
  call(rdram, ctx, kSetIdentityMatrix, {m});
  call(rdram, ctx, kRotateMatrixX, {m, rx, t});
  call(rdram, ctx, kSetIdentityMatrix, {m});
  call(rdram, ctx, kRotateMatrixY, {m, ry, rd16(rdram, r + tp::kHeading)});
  // Finds where the tilt alone moves the pivot. Adding pivot minus q below brings that point back,
  // so the model tilts about the pivot and not about its origin.
  call(rdram, ctx, kTransformPoint, {rx, tp::kPivot, q});
  float ox = 0.0f, oy = 0.0f, oh = 0.0f;
  // The slide follows the slope of the full tilt. At age 70, k is 10: about 8.7 steps forward and
  // 5 steps down.
  if (age > tp::kTiltFrames) {
    const float k = static_cast<float>(age - tp::kTiltFrames);
    const float sine = sin16(rdram, ctx, tp::kFullTilt);
    const float cosine = cos16(rdram, ctx, tp::kFullTilt);
    const float step = rdf(rdram, tp::kSlideSpeed);
    oy = k * cosine * step;
    oh = -sine * k * step;
  }
  const float b1 = 2.0f * sin16(rdram, ctx, phase[0]);
  const float b2 = 2.0f * sin16(rdram, ctx, phase[1]);
  const float b3 = 2.0f * sin16(rdram, ctx, phase[2]);
  // The second wobble drives the height and the third drives y, so the indices are crossed here on
  // purpose of the sum below, which runs in x, y, height order.
  const float bx = b1, by = b3, bh = b2;
  const float o[3] = {ox, oy, oh}, b[3] = {bx, by, bh};
  for (uint32_t i = 0; i < 3; ++i) {
    const float v = rdf(rdram, tp::kPivot + 4 * i);
    wrf(rdram, u + 4 * i, ((v - rdf(rdram, q + 4 * i)) + o[i]) + b[i]);
  }
  // The offset is still in the part's own frame. Turning it by the heading makes the slide go the
  // way the part falls, and only then is the world position added.
  call(rdram, ctx, kTransformPoint, {ry, u, place});
  for (uint32_t i = 0; i < 3; ++i) wrf(rdram, place + 4 * i, rdf(rdram, place + 4 * i) + rdf(rdram, p + 4 * i));
  // The product is turn, then tilt, then heading. The heading has to come last, because the offset
  // was turned by ry alone.
  call(rdram, ctx, kMultiplyMatrices, {rz, rx, rzx});
  call(rdram, ctx, kMultiplyMatrices, {rzx, ry, m});
  call(rdram, ctx, kSetMatrixTranslation, {m, place});
  // This matrix is built on the stack, where the cache word holds leftovers, so it has to be
  // cleared before the model is queued.
  wr32(rdram, m + 0x40, 0);
  const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, p});
  call(rdram, ctx, scene::kQueueModelForViews, {rd32(rdram, r + tp::kModel), lights, m, 0}, {0, 0, mask});
}

}  // namespace game::objects
