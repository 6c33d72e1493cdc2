// Moving item chains (kind 1) and their cars (kind 2): the spawn and the car links, the eased speed,
// the motion with the cars' boxes, the running sound, the cars' fates, the spreading destruction,
// the draw and the messages.
#include "game/objects/item_chains.h"

#include <cmath>

#include "game/audio/contract.h"
#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/clock.h"
#include "game/gameplay/processes.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/weapons/breakables.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"
#include "game/weapons/level_item_support.h"
#include "game/weapons/level_items.h"
#include "runtime/float_convert.h"

namespace game::objects {

namespace {

using namespace weapons::effects;
namespace ce = chain_entry;
namespace ke = car_entry;
namespace ch = item_chain;
namespace car = chain_car;
namespace cd = chain_data;
namespace li = weapons::level_items;
namespace bk = weapons::breakables;

constexpr uint32_t kItemChainSpeed = 0x800EE490, kRegisterChainPart = 0x800EE688;
constexpr uint32_t kDestroyChainPart = 0x800EEADC, kDamageChainPart = 0x800EEC2C;
constexpr uint32_t kHeadingBetweenPoints = 0x8009E9C8;
constexpr uint32_t kStopSound = 0x80097BA4, kPlaySoundCueWithLevels = 0x80097A6C;
constexpr uint32_t kSoundLoudnessAt = 0x80097EE4, kIsSoundHandleActive = 0x800981E0;
constexpr uint32_t kMessageProcessesNearPoint = 0x800A2B9C;
constexpr uint32_t kNoEntry = 0xFFFF, kNoPart = 0xFFFF;
constexpr uint32_t kMatrixBytes = 68;
constexpr uint32_t kCarFlags = 0x200000;
constexpr int32_t kStandStillSetup = 10;
constexpr uint32_t kSpreadOdds = 6;
constexpr uint32_t kUnitAnswer = 9, kHitAnswer = 1;
constexpr int32_t kDamagedType = 5, kDamagedHitPoints = 200000;
// Console memory's read-write window, which a car entry must lie in.
constexpr uint32_t kMemoryStart = 0x80000000, kMemoryEnd = 0xA0000000;

// Keeps the low 16 bits and extends their sign, for signed halfwords passed as argument words: -1
// becomes 0xFFFFFFFF, while 40000 wraps to -25536.
uint32_t s16_word(int32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }
uint32_t trunc_s16_word(float v) { return s16_word(quorl::trunc_w_s(v)); }

uint32_t next_of(const uint8_t* rdram, uint32_t c) { return rd32(rdram, c + car::kNext); }
int32_t hit_points(const uint8_t* rdram, uint32_t c) { return rds32(rdram, c + car::kHitPoints); }
void set_hit_points(uint8_t* rdram, uint32_t c, int32_t hp) { wr32(rdram, c + car::kHitPoints, static_cast<uint32_t>(hp)); }
// Integer division drops the odd half: a length of 75 gives 37. The centre, the box and the view
// radius share this value, so they agree.
int32_t half_length(const uint8_t* rdram, uint32_t c) { return rds16(rdram, c + car::kLength) / 2; }

// The car centre: half the length on from its rear end, at the chain's height.
struct Point {
  float x, y, height;
};
// A car's position is a distance along the track from the chain's start point, not a coordinate.
// Sine goes to x and cosine to y, so heading 0 runs along y: position 100 and length 80 put the
// centre 140 beyond the start.
Point centre(uint8_t* rdram, quorl_context* ctx, uint32_t c) {
  const uint32_t chain = rd32(rdram, c + car::kChain);
  const float d = rdf(rdram, c + car::kPosition) + static_cast<float>(half_length(rdram, c));
  const uint32_t heading = rd16(rdram, chain + ch::kHeading);
  const float x = rdf(rdram, chain + ch::kStart) + sin16(rdram, ctx, heading) * d;
  const float y = rdf(rdram, chain + ch::kStart + 4) + cos16(rdram, ctx, heading) * d;
  return {x, y, rdf(rdram, chain + ch::kHeight)};
}

void release_box(uint8_t* rdram, quorl_context* ctx, uint32_t c) {
  const uint32_t box = rd16(rdram, c + car::kEntry);
  // The marker makes a second call do nothing. It is put back right after the release, so that a
  // grid index reused by something else is not released through this car.
  if (box == kNoEntry) return;
  call(rdram, ctx, collision::kGridRelease, {box});
  wr16(rdram, c + car::kEntry, static_cast<uint16_t>(kNoEntry));
}

// The car must have a box, as its index is passed on without a test for 0xFFFF; moveKind1Object
// checks before it comes here.
void clamp_box(uint8_t* rdram, quorl_context* ctx, uint32_t c) {
  const Point p = centre(rdram, ctx, c);
  const uint32_t box = rd16(rdram, c + car::kEntry);
  call(rdram, ctx, collision::kGridClampEntryToCell, {box, trunc_s16_word(p.x), trunc_s16_word(p.y)});
  call(rdram, ctx, kMessageProcessesNearPoint, {box});
}

// The burst (when the part is not 0) and the car blast at the car centre.
void blast(uint8_t* rdram, quorl_context* ctx, uint32_t c, uint32_t burst) {
  Frame frame(rdram, ctx, 0x40);
  const uint32_t at = frame(0x28);
  const Point p = centre(rdram, ctx, c);
  put_vec3(rdram, at, p.x, p.y, p.height);
  const uint32_t chain = rd32(rdram, c + car::kChain);
  const uint32_t heading = rd16(rdram, chain + ch::kHeading), zone = rd8(rdram, chain + ch::kZone);
  if (burst != 0) call(rdram, ctx, weapons::kParticleBurst, {burst, at, heading, zone}, {0, 0, 0, 0, 0});
  call(rdram, ctx, weapons::kSpawnEffect, {at, heading, zone, float_bits(1.0f)}, {cd::kCarBlast, 0});
}

// Hit points of a car type at spawn; false for the types whose words are not written.
bool spawn_hit_points(int32_t type, int32_t* hp) {
  switch (type) {
    case 0: case 2: case 6: *hp = 200000; return true;
    case 1: case 4: *hp = 20; return true;
    case 3: *hp = 100; return true;
    default: return false;
  }
}

// What add_car needs to build a car, filled from call arguments in func_800EF400 or from a level
// entry in func_800EF770. Width and length are full sizes, halved where they are used; a burst
// word of 0 means no burst.
struct CarLayout {
  int32_t type, width, length, top;
  uint32_t drawn, damage_burst, destruction_burst, damaged_part;
  int32_t damaged_height;
};

// A new car with this layout at the end of the chain; nothing when the pool has no record.
void add_car(uint8_t* rdram, quorl_context* ctx, uint32_t chain, const CarLayout& s) {
  const uint32_t c = spawn(rdram, ctx, kChainCarKind, kProcessRecordSize);
  // Returning before the length grows means that a failed spawn leaves no gap: the next car takes
  // its place.
  if (c == 0) return;
  wr16(rdram, c + car::kEntry, static_cast<uint16_t>(kNoEntry));
  // The position must be read before the length grows, for it is the sum of the cars already in
  // the list. Cars of 100 and 80 added at head 0 get positions 0 and 100 and leave a total of 180.
  wrf(rdram, c + car::kPosition, rdf(rdram, chain + ch::kCarsLength) + rdf(rdram, chain + ch::kHead));
  wrf(rdram, chain + ch::kCarsLength, rdf(rdram, chain + ch::kCarsLength) + static_cast<float>(s.length));
  wr32(rdram, c + car::kType, static_cast<uint32_t>(s.type));
  wr16(rdram, c + car::kTop, static_cast<uint16_t>(s.top));
  wr16(rdram, c + car::kLength, static_cast<uint16_t>(s.length));
  wr32(rdram, c + car::kDrawn, s.drawn);
  wr32(rdram, c + car::kDestructionBurst, s.destruction_burst);
  wr32(rdram, c + car::kDamageBurst, s.damage_burst);
  wr32(rdram, c + car::kDamagedPart, s.damaged_part);
  wr32(rdram, c + car::kNext, 0);
  wr32(rdram, c + car::kChain, chain);
  wr16(rdram, c + car::kWidth, static_cast<uint16_t>(s.width));
  wr16(rdram, c + car::kDamagedHeight, static_cast<uint16_t>(s.damaged_height));
  int32_t hp = 0;
  if (spawn_hit_points(s.type, &hp)) {
    wr32(rdram, c + car::kSpawnHitPoints, static_cast<uint32_t>(hp));
    set_hit_points(rdram, c, hp);
  }
  // New cars go to the tail, so the list order is the order along the track; moveKind1Object
  // relies on it when it adds up the lengths.
  uint32_t last = rd32(rdram, chain + ch::kFirstCar);
  if (last == 0) {
    wr32(rdram, chain + ch::kFirstCar, c);
    return;
  }
  while (next_of(rdram, last) != 0) last = next_of(rdram, last);
  wr32(rdram, last + car::kNext, c);
}

// Frees the car with its box, as at the end of a chain.
void free_car(uint8_t* rdram, quorl_context* ctx, uint32_t c) {
  release_box(rdram, ctx, c);
  call(rdram, ctx, bk::kKillProcess, {c});
}

void unlink_car(uint8_t* rdram, uint32_t chain, uint32_t c) {
  const uint32_t first = rd32(rdram, chain + ch::kFirstCar);
  if (first == c) return wr32(rdram, chain + ch::kFirstCar, next_of(rdram, c));
  for (uint32_t p = first; p != 0; p = next_of(rdram, p)) {
    if (next_of(rdram, p) == c) return wr32(rdram, p + car::kNext, next_of(rdram, c));
  }
}

// Destroyed cars set their neighbours off, one draw per pair in different states.
void spread_destruction(uint8_t* rdram, quorl_context* ctx, uint32_t chain) {
  // The states are read afresh for each pair, so destruction can run through several cars towards
  // the tail in one pass, with a draw for each. Towards the head it moves one car per update,
  // since the earlier pair has already been visited.
  for (uint32_t c = rd32(rdram, chain + ch::kFirstCar); c != 0; c = next_of(rdram, c)) {
    const uint32_t n = next_of(rdram, c);
    if (n == 0) break;
    const bool c_destroyed = hit_points(rdram, c) == car::kDestroyed;
    const bool n_destroyed = hit_points(rdram, n) == car::kDestroyed;
    if (c_destroyed == n_destroyed) continue;
    if (rand_int(rdram, ctx) % kSpreadOdds != 0) continue;
    call(rdram, ctx, kDestroyChainPart, {c_destroyed ? n : c, 1});
  }
}

// The fates of the cars at 0 hit points. Returns whether a car dropped off; counts the alive cars.
bool settle_killed_cars(uint8_t* rdram, quorl_context* ctx, uint32_t chain, uint32_t verdict, int* alive) {
  bool dropped = false;
  for (uint32_t c = rd32(rdram, chain + ch::kFirstCar); c != 0;) {
    // Read before the switch, because the type 3 case frees the car.
    const uint32_t next = next_of(rdram, c);
    if (hit_points(rdram, c) == 0) {
      // Leaving 0 at once makes the fate run a single time. The calls below may then replace this
      // state: type 1 becomes destroyed, type 4 gets new points.
      set_hit_points(rdram, c, car::kDead);
      switch (rds32(rdram, c + car::kType)) {
        case 3: {
          Frame frame(rdram, ctx, 0x40);
          const uint32_t at = frame(0x28);
          const Point p = centre(rdram, ctx, c);
          put_vec3(rdram, at, p.x, p.y, p.height);
          // The replacement object is spawned from words of the car's record, so this has to come
          // before the car is freed.
          call(rdram, ctx, kSpawnObjectKind49,
               {at, rd16(rdram, chain + ch::kHeading), rd8(rdram, chain + ch::kZone), rd32(rdram, c + car::kDamagedPart)},
               {rd32(rdram, c + car::kDamageBurst), static_cast<uint32_t>(half_length(rdram, c))});
          // The dropped car leaves the list as it is freed, so that nothing reaches its record.
          unlink_car(rdram, chain, c);
          free_car(rdram, ctx, c);
          wr32(rdram, verdict, 1);
          dropped = true;
          c = next;
          continue;
        }
        case 1:
          call(rdram, ctx, kDestroyChainPart, {c, 1});
          break;
        case 4:
          call(rdram, ctx, kDamageChainPart, {c});
          break;
        default:
          break;
      }
    }
    // Read again after the switch: a damaged type 4 car is back at 200000 points and counts as
    // alive.
    if (hit_points(rdram, c) > 0) ++*alive;
    c = next;
  }
  return dropped;
}

void end_chain(uint8_t* rdram, quorl_context* ctx, uint32_t chain, uint32_t verdict) {
  for (uint32_t c = rd32(rdram, chain + ch::kFirstCar); c != 0;) {
    const uint32_t next = next_of(rdram, c);
    free_car(rdram, ctx, c);
    c = next;
  }
  wr32(rdram, chain + ch::kFirstCar, 0);
  wr32(rdram, verdict, 1);
}

float chain_speed(uint8_t* rdram, quorl_context* ctx, float x, float p, float v, uint32_t mode, uint32_t direction) {
  // The registers match what itemChainSpeed reads: x and p in float registers 12 and 14, v as raw
  // bits in the third argument, the direction on the stack, and the result in float register 0.
  quorl::set_fpr_f32(ctx, 12, x);
  quorl::set_fpr_f32(ctx, 14, p);
  call(rdram, ctx, kItemChainSpeed, {0, 0, float_bits(v), mode}, {direction});
  return quorl::fpr_f32(ctx, 0);
}

void move_to(uint8_t* rdram, quorl_context* ctx, uint32_t chain, float p) {
  call(rdram, ctx, kMoveKind1Object, {chain, float_bits(p)});
}

void arrive(uint8_t* rdram, uint32_t chain, uint8_t state) {
  wr8(rdram, chain + ch::kState, state);
  wr32(rdram, chain + ch::kStamp, rd32(rdram, kFrameCounter));
}

// The waits at the ends: the next state once more than the wait has passed.
void wait_at_end(uint8_t* rdram, uint32_t chain, uint8_t next) {
  // Strictly more: with a wait of 60 the state changes when 61 frames have passed since the stamp.
  if (frames_since(rdram, chain + ch::kStamp) > static_cast<int32_t>(rd16(rdram, chain + ch::kWait))) {
    wr8(rdram, chain + ch::kState, next);
  }
}

// One frame along the track in a mode and direction: the step, and at an arrival the new state and
// stamp (forward in mode 0 at the end; backward, or forward in mode 1, at the start).
float run_leg(uint8_t* rdram, quorl_context* ctx, uint32_t chain, float x, float p, float v, uint32_t mode,
              uint32_t direction) {
  // Arrival is declared a margin before the end, and the chain is then placed exactly on it, so no
  // remainder builds up from trip to trip. In mode 1 the target stays 0: a chain that reaches the
  // end jumps back to the start and waits there. The returned step is the one computed from the
  // speed, not the distance of that jump.
  const float step = chain_speed(rdram, ctx, x, p, v, mode, direction);
  const float to = step + p;
  bool arrived = false;
  uint8_t state = ch::kWaitingAtStart;
  float at = 0.0f;
  if (mode == 1) {
    arrived = to > x - rdf(rdram, cd::kRestartMargin);
  } else if (direction == 0) {
    arrived = x - rdf(rdram, cd::kForwardMargin) < to;
    state = ch::kWaitingAtEnd;
    at = x;
  } else {
    arrived = to < rdf(rdram, cd::kBackwardThreshold);
  }
  if (arrived) arrive(rdram, chain, state);
  move_to(rdram, ctx, chain, arrived ? at : to);
  return step;
}

// One frame of motion; the step taken (0 while waiting).
float run_motion(uint8_t* rdram, quorl_context* ctx, uint32_t chain) {
  // The head position at which the last car's far edge touches the end: a track of 1000 with 180
  // of cars leaves 820 to travel.
  const float x = rdf(rdram, chain + ch::kTrackLength) - rdf(rdram, chain + ch::kCarsLength);
  const float p = rdf(rdram, chain + ch::kHead);
  const float v = static_cast<float>(rd16(rdram, chain + ch::kSpeed));
  const uint32_t mode = rd8(rdram, chain + ch::kMode), state = rd8(rdram, chain + ch::kState);
  // Modes other than 0 and 1 match none of these cases, so such a chain stands still.
  if (state == ch::kWaitingAtStart && (mode == 0 || mode == 1)) {
    wait_at_end(rdram, chain, ch::kForward);
    return 0.0f;
  }
  if (mode == 0 && state == ch::kWaitingAtEnd) {
    wait_at_end(rdram, chain, ch::kBackward);
    return 0.0f;
  }
  if (mode == 0 && state == ch::kForward) return run_leg(rdram, ctx, chain, x, p, v, 0, 0);
  if (mode == 0 && state == ch::kBackward) return run_leg(rdram, ctx, chain, x, p, v, 0, 1);
  if (mode == 1 && state == ch::kForward) return run_leg(rdram, ctx, chain, x, p, v, 1, 0);
  return 0.0f;
}

// The running sound at the chain's middle, its level following the step.
void run_sound(uint8_t* rdram, quorl_context* ctx, uint32_t chain, float step, float head) {
  float level = 0.0f;
  if (step != 0.0f) {
    const float k = rdf(rdram, chain + ch::kCarsLength) / rdf(rdram, cd::kSoundPointDivisor) + head;
    const uint32_t heading = rd16(rdram, chain + ch::kHeading);
    const float x = rdf(rdram, chain + ch::kStart) + sin16(rdram, ctx, heading) * k;
    const float y = rdf(rdram, chain + ch::kStart + 4) + cos16(rdram, ctx, heading) * k;
    quorl::set_fpr_f32(ctx, 12, x);
    quorl::set_fpr_f32(ctx, 14, y);
    call(rdram, ctx, kSoundLoudnessAt, {0, 0, rd8(rdram, chain + ch::kZone)});
    // Backward steps are negative, hence the absolute value; a faster chain is louder. A level at
    // or below the silence bound becomes exactly 0, the value tested below to stop the cue.
    level = quorl::fpr_f32(ctx, 0) * std::fabs(step);
    if (static_cast<double>(level) <= rdd(rdram, cd::kSilence)) level = 0.0f;
  }
  const uint32_t handle = rd32(rdram, chain + ch::kSound);
  if (level == 0.0f) {
    call(rdram, ctx, kStopSound, {handle, 0});
    wr32(rdram, chain + ch::kSound, 0);
    return;
  }
  // A cue can end while its handle is still stored, so an inactive handle is replaced by a new cue
  // instead of being given a level.
  if (handle == 0 || call(rdram, ctx, kIsSoundHandleActive, {handle}) == 0) {
    const uint32_t start = trunc_s16_word(level * rdf(rdram, cd::kNewCueFactor));
    wr32(rdram, chain + ch::kSound,
         call(rdram, ctx, kPlaySoundCueWithLevels, {cd::kRunningCue, start, 128, 0}, {0xFFFFFFFF}));
    return;
  }
  call(rdram, ctx, audio::kMusicPlayerSetHandleLevel, {handle, trunc_s16_word(level * rdf(rdram, cd::kRunningCueFactor))});
}

// A car's contact: units get 9; projectiles wear the hit points down to 0 and get 1, as do kinds
// 28 and 66; other senders get no answer.
void car_contact(uint8_t* rdram, uint32_t c, uint32_t sender, uint32_t data, uint32_t answer) {
  const uint32_t kind = bk::sender_kind(rdram, sender);
  // Sender kinds outside the table leave the answer untouched, and so do kinds the switch does not
  // name.
  if (!bk::in_table(kind)) return;
  switch (kind) {
    case bk::kUnitKind:
      return wr32(rdram, answer, kUnitAnswer);
    case bk::kMissileKind: case bk::kShellKind: case bk::kTrailKind: case bk::kShotKind: {
      const int32_t hp = hit_points(rdram, c);
      // Only positive points are worn down; other values mark a car that is already killed. The
      // floor matters as well: 20 points hit with strength 35 would give -15, and
      // settle_killed_cars reacts to exactly 0.
      if (hp > 0) {
        const int32_t left = static_cast<int32_t>(static_cast<uint32_t>(hp) - rd32(rdram, data + bk::kContactStrength));
        set_hit_points(rdram, c, left < 0 ? 0 : left);
      }
      return wr32(rdram, answer, kHitAnswer);
    }
    case bk::kKind28: case bk::kKind66:
      return wr32(rdram, answer, kHitAnswer);
    default:
      return;
  }
}

// The box height of a part: top - bottom of its LevelPartBox, 0 for no part.
int32_t box_height(const uint8_t* rdram, const li::SpawnArgs& a, uint32_t part) {
  if (part == kNoPart) return 0;
  const uint32_t b = weapons::part_box_of(rdram, a.directory, a.package, part);
  return rds16(rdram, b + weapons::part_box::kTop) - rds16(rdram, b + weapons::part_box::kBottom);
}

}  // namespace

// x is the head's whole travel and p its present position. The step at full speed is v times the
// frame's time scale, and in mode 0 it is eased near the ends; combinations of mode and direction
// not handled here give 0.
void itemChainSpeed(uint8_t* rdram, quorl_context* ctx) {
  const float x = quorl::fpr_f32(ctx, 12), p = quorl::fpr_f32(ctx, 14);
  const float v = bits_float(arg(ctx, 2));
  const uint32_t mode = arg(ctx, 3) & 0xFF, direction = stack_arg(rdram, ctx, 0) & 0xFF;
  const float s = v * frame_time_scale(rdram);
  const float d = rdf(rdram, cd::kEaseDivisor);
  float result = 0.0f;
  if (mode == 1) {
    result = s;
  } else if (mode == 0 && direction == 0) {
    const float a = rdf(rdram, cd::kEaseForward);
    if (p < a) {
      const float b = rdf(rdram, cd::kEaseStartFactor);
      // The step grows with the square root of the distance covered: s = 8, p = 16 and d = 8 give
      // 8 * 4 / 8 = 4. Below the factor the root is replaced by the factor itself; at p = 0 the
      // root would be 0 and the chain would never leave the start.
      const float r = p >= b ? root(rdram, ctx, p) : b;
      result = s * r / d;
    } else if (p <= x - a) {
      result = s;
    } else {
      const float c = rdf(rdram, cd::kEaseEndFactor);
      const float r = x - p >= c ? root(rdram, ctx, x - p) : c;
      result = s * r / d;
    }
  } else if (mode == 0 && direction == 1) {
    const float e = rdf(rdram, cd::kEaseBackward);
    if (e <= p && p <= x - e) {
      result = -s;
    } else {
      // u is the distance to the end being eased, so one formula serves both the departure, where
      // p is close to x, and the arrival near 0.
      const float u = p < e ? p : x - p;
      const float f = rdf(rdram, cd::kEaseBackwardFactor);
      const float r = u >= f ? root(rdram, ctx, u) : f;
      result = (-v * frame_time_scale(rdram)) * r / d;
    }
  }
  quorl::set_fpr_f32(ctx, 0, result);
}

void registerChainPart(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x48);
  const uint32_t chain = rd32(rdram, c + car::kChain);
  const Point p = centre(rdram, ctx, c);
  // The box is centred on the car and reaches half the size each way, so an odd width loses one
  // unit: 75 spans -37 to 37. Its bottom is 0 and its top is the car's current kTop.
  const int32_t w = rds16(rdram, c + car::kWidth) / 2, l = half_length(rdram, c);
  const uint32_t box =
      call(rdram, ctx, collision::kGridRegister, {c, trunc_s16_word(p.x), trunc_s16_word(p.y), trunc_s16_word(p.height)},
           {s16_word(-w), s16_word(w), s16_word(-l), s16_word(l), 0, s16_word(rds16(rdram, c + car::kTop)),
            rd16(rdram, chain + ch::kHeading), kCarFlags, rd8(rdram, chain + ch::kZone)}) &
      0xFFFF;
  wr16(rdram, c + car::kEntry, static_cast<uint16_t>(box));
  call(rdram, ctx, kMessageProcessesNearPoint, {box});
}

void moveChainPartBox(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  clamp_box(rdram, ctx, arg(ctx, 0));
}

void moveKind1Object(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t chain = arg(ctx, 0);
  const float to = bits_float(arg(ctx, 1));
  Frame frame(rdram, ctx, 0x30);
  const int32_t speed = rd16(rdram, chain + ch::kSpeed);
  // The stored step is the whole-number move, limited to the speed either way. A jump from 820 to
  // 0 at speed 30 is stored as -30, and a move of 0.7 as 0; lastLinkedBody uses the sign.
  int32_t step = static_cast<int16_t>(quorl::trunc_w_s(to - rdf(rdram, chain + ch::kHead)));
  if (step > speed) step = speed;
  if (step < -speed) step = -speed;
  wr16(rdram, chain + ch::kStep, static_cast<uint16_t>(step));
  wrf(rdram, chain + ch::kHead, to);
  float along = 0.0f;
  for (uint32_t c = rd32(rdram, chain + ch::kFirstCar); c != 0; c = next_of(rdram, c)) {
    // Each position is rebuilt from the head, so cars keep their spacing without drift. Cars with
    // no points left still count with their length, which keeps their place empty.
    const float at = to + along;
    wrf(rdram, c + car::kPosition, at);
    const float length = static_cast<float>(rds16(rdram, c + car::kLength));
    if (hit_points(rdram, c) > 0) {
      // A car is inside while some part of it overlaps the window: its far edge is past the start
      // and its rear before the end. Outside it loses its box, and on entering it gets a new one.
      const bool inside = at + length > rdf(rdram, chain + ch::kWindowStart) && at < rdf(rdram, chain + ch::kWindowEnd);
      const bool boxed = rd16(rdram, c + car::kEntry) != kNoEntry;
      if (!inside) {
        release_box(rdram, ctx, c);
      } else if (!boxed) {
        call(rdram, ctx, kRegisterChainPart, {c});
      } else {
        clamp_box(rdram, ctx, c);
      }
    }
    along = along + length;
  }
}

void destroyChainPart(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, 0), flag = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  release_box(rdram, ctx, c);
  blast(rdram, ctx, c, rd32(rdram, c + car::kDestructionBurst));
  // A nonzero flag leaves the state that spread_destruction looks for in neighbours; with 0 the
  // car ends as kDead.
  set_hit_points(rdram, c, flag != 0 ? car::kDestroyed : car::kDead);
}

void damageChainPart(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  // The new height goes to the live grid entry and to the record, because registerChainPart takes
  // the top from the record when the car gets a box again.
  const uint16_t damaged = rd16(rdram, c + car::kDamagedHeight);
  const uint32_t box = rd16(rdram, c + car::kEntry);
  if (box != kNoEntry) {
    wr16(rdram, collision::grid::kEntries + collision::grid::kEntryBytes * box + bk::kTopOffset, damaged);
  }
  wr16(rdram, c + car::kTop, damaged);
  blast(rdram, ctx, c, rd32(rdram, c + car::kDamageBurst));
  // Type 5 has no case in settle_killed_cars, so once these points are worn to 0 the car just
  // stays dead.
  wr32(rdram, c + car::kType, static_cast<uint32_t>(kDamagedType));
  set_hit_points(rdram, c, kDamagedHitPoints);
  wr32(rdram, c + car::kDrawn, rd32(rdram, c + car::kDamagedPart));
}

void itemObject1Update(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t chain = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x48);
  spread_destruction(rdram, ctx, chain);
  int alive = 0;
  // A chain that lost a car ends with all its other cars, so that none keeps a reference to it.
  if (settle_killed_cars(rdram, ctx, chain, verdict, &alive) || alive == 0) return end_chain(rdram, ctx, chain, verdict);
  // In this set-up the chain neither moves nor updates its sound, though its cars can still be
  // destroyed.
  if (rds32(rdram, kSetupKind) == kStandStillSetup) return;
  // Taken before the move, so the sound point uses the head of the previous frame.
  const float head = rdf(rdram, chain + ch::kHead);
  const float step = run_motion(rdram, ctx, chain);
  run_sound(rdram, ctx, chain, step, head);
}

void func_800EF400(uint8_t* rdram, quorl_context* ctx) {
  const CarLayout s{static_cast<int32_t>(arg(ctx, 1)),
                  static_cast<int32_t>(arg(ctx, 2)),
                  static_cast<int32_t>(arg(ctx, 3)),
                  static_cast<int16_t>(stack_arg(rdram, ctx, 0)),
                  stack_arg(rdram, ctx, 1),
                  stack_arg(rdram, ctx, 2),
                  stack_arg(rdram, ctx, 3),
                  stack_arg(rdram, ctx, 4),
                  static_cast<int16_t>(stack_arg(rdram, ctx, 5))};
  const uint32_t chain = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x28);
  add_car(rdram, ctx, chain, s);
}

void itemObject1Draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t chain = arg(ctx, 0);
  Frame frame(rdram, ctx, 0xA0);
  const uint32_t m = frame(0x28), at = frame(0x70);
  const uint32_t zone = rd8(rdram, chain + ch::kZone), heading = rd16(rdram, chain + ch::kHeading);
  for (uint32_t c = rd32(rdram, chain + ch::kFirstCar); c != 0; c = next_of(rdram, c)) {
    // A car at exactly 0 is still drawn; the chain's next update settles its fate.
    if (hit_points(rdram, c) < 0) continue;
    copy_words(rdram, m, cd::kDrawMatrixTemplate, kMatrixBytes);
    const Point p = centre(rdram, ctx, c);
    put_vec3(rdram, at, p.x, p.y, p.height);
    const uint32_t box = rd16(rdram, c + car::kEntry);
    uint32_t mask = 0;
    // A boxed car is tested by its grid entry; one without a box, for instance outside the window,
    // falls back to a radius of half its length around the centre.
    if (box != kNoEntry) {
      mask = call(rdram, ctx, scene::kEntryViewMask, {box, zone}) & 0xFF;
    } else {
      quorl::set_fpr_f32(ctx, 12, p.x);
      quorl::set_fpr_f32(ctx, 14, p.y);
      const float radius = static_cast<float>(half_length(rdram, c));
      mask = call(rdram, ctx, scene::kVisibleViewMask, {0, 0, float_bits(radius), zone}) & 0xFF;
    }
    if (mask == 0) continue;
    const uint32_t lights = call(rdram, ctx, scene::kApplySceneLights, {zone, at});
    // This call takes the height between x and y, unlike the x, y, height order of the vectors
    // here.
    call(rdram, ctx, kSetMatrixYawAndTranslation, {m, float_bits(p.x), float_bits(p.height), float_bits(p.y)},
         {heading});
    call(rdram, ctx, scene::kQueueModelForViews, {rd32(rdram, c + car::kDrawn), lights, m, 0}, {0, 0, mask});
  }
}

void func_800EF770(uint8_t* rdram, quorl_context* ctx) {
  const li::SpawnArgs a = li::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x70);
  const uint32_t start = frame(0x30), end = frame(0x40);
  const uint32_t chain = spawn(rdram, ctx, kItemChainKind, kProcessRecordSize);
  if (chain == 0) return;
  wr32(rdram, chain + ch::kSound, 0);
  // Both points start as zeros so that they hold defined values even if no part position is
  // written.
  call(rdram, ctx, audio::kBlockZero, {start, 12});
  call(rdram, ctx, audio::kBlockZero, {end, 12});
  call(rdram, ctx, weapons::kCollectItemPartPositions, {a.directory, a.package, rd32(rdram, a.entry + ce::kStart), start},
       {1});
  call(rdram, ctx, weapons::kCollectItemPartPositions, {a.directory, a.package, rd32(rdram, a.entry + ce::kEnd), end},
       {1});
  wr16(rdram, chain + ch::kHeading, static_cast<uint16_t>(call(rdram, ctx, kHeadingBetweenPoints, {start, end})));
  wrf(rdram, chain + ch::kHeight, 0.0f);
  const float dx = rdf(rdram, start) - rdf(rdram, end), dy = rdf(rdram, start + 4) - rdf(rdram, end + 4);
  wrf(rdram, chain + ch::kTrackLength, root(rdram, ctx, dx * dx + dy * dy));
  wr8(rdram, chain + ch::kZone, rd8(rdram, start + weapons::collected_position::kZone));
  wr32(rdram, chain + ch::kStart, rd32(rdram, start));
  wr32(rdram, chain + ch::kStart + 4, rd32(rdram, start + 4));
  wr32(rdram, chain + ch::kWindowStart, rd32(rdram, cd::kWindowStart));
  wrf(rdram, chain + ch::kWindowEnd, rdf(rdram, chain + ch::kTrackLength) + rdf(rdram, cd::kWindowEndMargin));
  wrf(rdram, chain + ch::kHead, 0.0f);
  wr16(rdram, chain + ch::kWait, rd16(rdram, a.entry + ce::kWait));
  wr8(rdram, chain + ch::kState, ch::kWaitingAtStart);
  wr16(rdram, chain + ch::kStep, 0);
  // The cars' length, the head and the first car have to be 0 before the loop below, because
  // add_car reads all three to place and link each car.
  wrf(rdram, chain + ch::kCarsLength, 0.0f);
  wr8(rdram, chain + ch::kMode, rd8(rdram, a.entry + ce::kMode));
  wr32(rdram, chain + ch::kFirstCar, 0);
  // With the stamp at 0 the first wait is measured from frame 0, so a chain spawned after more
  // frames than its wait turns to forward at its first motion update.
  wr32(rdram, chain + ch::kStamp, 0);
  wr16(rdram, chain + ch::kSpeed, rd16(rdram, a.entry + ce::kSpeed));
  const uint32_t data = rd32(rdram, weapons::descriptor_of(rdram, a.directory, a.package) +
                                        scene::package_descriptor::kRecords);
  for (uint32_t s = 0; s < ce::kMaxCars; ++s) {
    const int32_t offset = rds32(rdram, a.entry + ce::kCars + 4 * s);
    // An empty slot can stand between used ones, so the loop goes on.
    if (offset == -1) continue;
    // An entry outside console memory is skipped like a missing one.
    const uint32_t e = data + static_cast<uint32_t>(offset);
    if (e < kMemoryStart || e > kMemoryEnd - ke::kBytes) continue;
    const uint32_t part = rd16(rdram, e + ke::kPart), damaged = rd16(rdram, e + ke::kDamagedPart);
    int32_t width = 0;
    if (part != kNoPart) {
      const uint32_t b = weapons::part_box_of(rdram, a.directory, a.package, part);
      width = rds16(rdram, b + weapons::part_box::kMaxX) - rds16(rdram, b + weapons::part_box::kMinX);
    }
    CarLayout layout{static_cast<int32_t>(rd8(rdram, e + ke::kType)),
                 width,
                 rds16(rdram, e + ke::kLength),
                 box_height(rdram, a, part),
                 0, 0, 0, 0,
                 box_height(rdram, a, damaged)};
    layout.drawn = li::part_entry(rdram, ctx, a, part);
    layout.damage_burst = li::part_entry(rdram, ctx, a, rd16(rdram, e + ke::kDamageBurst));
    layout.destruction_burst = li::part_entry(rdram, ctx, a, rd16(rdram, e + ke::kDestructionBurst));
    layout.damaged_part = li::part_entry(rdram, ctx, a, damaged);
    add_car(rdram, ctx, chain, layout);
  }
}

void func_800EFB30(uint8_t* rdram, quorl_context* ctx) {
  // Here the arguments are car, sender, data and answer; func_800EFB90 gets the message as its
  // third argument, so its data moves to the fourth and its answer to the stack.
  car_contact(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2), arg(ctx, 3));
}

void func_800EFB90(uint8_t* rdram, quorl_context* ctx) {
  if (arg(ctx, 2) != bk::kContact) return;
  car_contact(rdram, arg(ctx, 0), arg(ctx, 1), arg(ctx, 3), stack_arg(rdram, ctx, 0));
}

// Stops the running cue on any message, whatever its content, and leaves the handle in the record.
void itemObject1Message(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t handle = rd32(rdram, arg(ctx, 0) + ch::kSound);
  if (handle == 0) return;
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kStopSound, {handle, 0});
}

void lastLinkedBody(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t chain = arg(ctx, 0);
  uint32_t c = rd32(rdram, chain + ch::kFirstCar);
  // Picks the car at the front of the motion: the last one while the chain moves forward, and the
  // first one when it moves back or its stored step is 0. Without cars the result is 0.
  if (rds16(rdram, chain + ch::kStep) > 0) {
    while (c != 0 && next_of(rdram, c) != 0) c = next_of(rdram, c);
  }
  set_v0(ctx, c);
}

}  // namespace game::objects
