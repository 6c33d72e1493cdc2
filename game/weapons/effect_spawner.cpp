// The effect spawner, the area blast, the spin-direction toggle and the direct spawn entries.
#include "game/weapons/effect_spawner.h"

#include <utility>

#include "game/console_call.h"
#include "game/objects/contract.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_support.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace def = effect_definition;

constexpr uint32_t kBroadcastAreaMessage = 0x800A2C6C;
constexpr uint32_t kSpawnTrailSparkSpray = 0x800A3758;
constexpr uint32_t kNoPlayer = 0x7F;
// What area damage asks of the grid, and the elevation bounds of debris pieces (Angle16 from the
// vertical).
constexpr uint32_t kAreaDamageMask = 0xE49D0A;
constexpr uint32_t kDebrisLowestPolar = 0x1556, kDebrisHighestPolar = 0x2000;
// The area message of a message blast: its amount and level.
constexpr uint32_t kBlastAmount = 40, kBlastLevel = 1;
constexpr uint32_t kOne = 0x3F800000;  // 1.0f

// What one spawn is given: the position's address, the angle, the zone, the scale (float bits),
// the definition and the kind's extra word.
struct Spawn {
  uint32_t position;
  uint32_t angle;
  uint32_t zone;
  uint32_t scale;
  uint32_t definition;
  uint32_t extra;
};

// The rodata floats of a rising puff's three random factors.
struct PuffRanges {
  uint32_t x, y, rise, offset;
};
constexpr PuffRanges kSpawnerPuff{kPuffRangeX, kPuffRangeY, kPuffRangeRise, kPuffOffset};
constexpr PuffRanges kDirectPuff{kDirectPuffRange, kDirectPuffRange, kDirectPuffRange, kDirectPuffOffset};

uint8_t flip_side(uint8_t* rdram) {
  const uint8_t side = static_cast<uint8_t>(0u - rd8(rdram, kEffectSideToggle));
  wr8(rdram, kEffectSideToggle, side);
  return side;
}

uint16_t angle_draw(uint8_t* rdram, quorl_context* ctx) {
  return static_cast<uint16_t>(rand_int(rdram, ctx) % kAngleDrawModulus);
}

// A record of the kind holding the definition, 0 when the pool has none.
uint32_t begin(uint8_t* rdram, quorl_context* ctx, int32_t kind, uint32_t bytes, const Spawn& s) {
  const uint32_t r = spawn(rdram, ctx, kind, bytes);
  if (r != 0) wr32(rdram, r + effect_record::kDefinition, s.definition);
  return r;
}

void spawn_sequence(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  namespace f = sequence_record;
  const uint32_t r = begin(rdram, ctx, kEffectSequenceKind, 52, s);
  if (r == 0) return;
  wrf(rdram, r + f::kClock, 0.0f);
  wr32(rdram, r + f::kIndex, 0);
  wr32(rdram, r + f::kExtra, s.extra);
  copy_vec3(rdram, r + f::kPosition, s.position);
  wr16(rdram, r + f::kAngle, static_cast<uint16_t>(s.angle));
  wr8(rdram, r + f::kZone, static_cast<uint8_t>(s.zone));
  wr32(rdram, r + f::kRepeat, 0);
  wr32(rdram, r + f::kScale, s.scale);
}

// The extra is the address of an end point, or 0 for none.
void spawn_timed_model(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  namespace f = timed_model_record;
  const uint32_t r = begin(rdram, ctx, kTimedModelEffectKind, 56, s);
  if (r == 0) return;
  wr32(rdram, r + f::kStart, rd32(rdram, kFrameCounter));
  copy_vec3(rdram, r + f::kPosition, s.position);
  wr16(rdram, r + f::kAngle, static_cast<uint16_t>(s.angle));
  wr8(rdram, r + f::kZone, static_cast<uint8_t>(s.zone));
  wr32(rdram, r + f::kScale, s.scale);
  wr8(rdram, r + f::kSpinSign, flip_side(rdram));
  wr16(rdram, r + f::kSpinBase, angle_draw(rdram, ctx));
  if (s.extra != 0) {
    wr8(rdram, r + f::kHasEnd, 1);
    copy_vec3(rdram, r + f::kEnd, s.extra);
  } else {
    wr8(rdram, r + f::kHasEnd, 0);
  }
}

void spawn_point_light(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  namespace f = point_light_record;
  const uint32_t r = begin(rdram, ctx, kPointLightEffectKind, 36, s);
  if (r == 0) return;
  wr32(rdram, r + f::kStart, rd32(rdram, kFrameCounter));
  copy_vec3(rdram, r + f::kPosition, s.position);
  wr8(rdram, r + f::kZone, static_cast<uint8_t>(s.zone));
}

// The extra's low byte is the reverse flag.
void spawn_keyframed(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  namespace f = keyframed_record;
  const uint32_t r = begin(rdram, ctx, kKeyframedEffectKind, 40, s);
  if (r == 0) return;
  wr32(rdram, r + f::kStart, rd32(rdram, kFrameCounter));
  copy_vec3(rdram, r + f::kPosition, s.position);
  wr8(rdram, r + f::kZone, static_cast<uint8_t>(s.zone));
  wr8(rdram, r + f::kReverse, static_cast<uint8_t>(s.extra));
  wr32(rdram, r + f::kScale, s.scale);
}

// A non-zero extra says an area message is running, which the shockwave then carries when its
// definition lets it.
void spawn_shockwave(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  namespace f = shockwave_record;
  const uint32_t r = begin(rdram, ctx, kShockwaveEffectKind, 44, s);
  if (r == 0) return;
  wr32(rdram, r + f::kStart, rd32(rdram, kFrameCounter));
  copy_vec3(rdram, r + f::kPosition, s.position);
  wr8(rdram, r + f::kZone, static_cast<uint8_t>(s.zone));
  wr16(rdram, r + f::kSpinBase, angle_draw(rdram, ctx));
  const bool carries = s.extra != 0 && rd8(rdram, s.definition + def::shockwave::kAreaMessage) != 0;
  wr8(rdram, r + f::kAreaMessage, carries ? 1 : 0);
  wr32(rdram, r + f::kScale, s.scale);
  wr8(rdram, r + f::kSpinSign, flip_side(rdram));
}

void spawn_lighting_flash(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  namespace f = lighting_flash_record;
  const uint32_t r = begin(rdram, ctx, kLightingFlashKind, 24, s);
  if (r == 0) return;
  wr8(rdram, r + f::kZone, static_cast<uint8_t>(s.zone));
  wr32(rdram, r + f::kStart, rd32(rdram, kFrameCounter));
}

void spawn_screen_flash(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  const uint32_t r = begin(rdram, ctx, kScreenFlashKind, 20, s);
  if (r == 0) return;
  wr32(rdram, r + screen_flash_record::kStart, rd32(rdram, kFrameCounter));
}

// The extra is the address of three base values (size, height, rise speed), each scaled by a
// random factor.
void spawn_rising_puff(uint8_t* rdram, quorl_context* ctx, const Spawn& s, const PuffRanges& k) {
  namespace f = rising_puff_record;
  const uint32_t r = begin(rdram, ctx, kRisingPuffKind, 48, s);
  if (r == 0) return;
  copy_vec3(rdram, r + f::kPosition, s.position);
  wr8(rdram, r + f::kZone, static_cast<uint8_t>(s.zone));
  wr8(rdram, r + f::kSpinSign, flip_side(rdram));
  wr32(rdram, r + f::kStart, rd32(rdram, kFrameCounter));
  wr16(rdram, r + f::kSpinBase, angle_draw(rdram, ctx));
  const std::pair<uint32_t, uint32_t> factors[] = {{f::kSize, k.x}, {f::kTall, k.y}, {f::kRise, k.rise}};
  for (uint32_t i = 0; i < 3; ++i) {
    const float factor = rand_float(rdram, ctx, rdf(rdram, factors[i].second)) + rdf(rdram, k.offset);
    wrf(rdram, r + factors[i].first, factor * rdf(rdram, s.extra + 4 * i));
  }
}

void spawn_emitter(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  namespace f = emitter_record;
  const uint32_t r = begin(rdram, ctx, kEffectEmitterKind, 40, s);
  if (r == 0) return;
  wr32(rdram, r + f::kStart, rd32(rdram, kFrameCounter));
  copy_vec3(rdram, r + f::kPosition, s.position);
  wr8(rdram, r + f::kZone, static_cast<uint8_t>(s.zone));
  wr32(rdram, r + f::kScale, s.scale);
}

void broadcast_area_damage(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  const uint32_t half = static_cast<uint32_t>(static_cast<int32_t>(rds16(rdram, s.definition + def::area_damage::kHalfExtent)));
  call(rdram, ctx, kBroadcastAreaMessage,
       {s.zone, s.position, half, rd32(rdram, s.definition + def::area_damage::kAmount)}, {kNoPlayer, kAreaDamageMask});
}

void burst_debris(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  const float scale = bits_float(s.scale);
  const float count = static_cast<float>(rds32(rdram, s.definition + def::debris::kCount)) * scale;
  const float speed = rdf(rdram, s.definition + def::debris::kSpeed) * scale;
  call(rdram, ctx, objects::kSpawnEffectKind62,
       {s.position, s.zone, static_cast<uint32_t>(quorl::trunc_w_s(count)), kDebrisLowestPolar},
       {kDebrisHighestPolar, float_bits(speed)});
}

void spray_sparks(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  call(rdram, ctx, kSpawnTrailSparkSpray, {s.position, s.angle, s.zone, s.definition}, {s.extra, s.scale});
}

void spawn_effect(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  switch (rds32(rdram, s.definition + def::kKind)) {
    case def::kSequence: return spawn_sequence(rdram, ctx, s);
    case def::kTimedModel: return spawn_timed_model(rdram, ctx, s);
    case def::kPointLight: return spawn_point_light(rdram, ctx, s);
    case def::kKeyframed: return spawn_keyframed(rdram, ctx, s);
    case def::kShockwave: return spawn_shockwave(rdram, ctx, s);
    case def::kLightingFlash: return spawn_lighting_flash(rdram, ctx, s);
    case def::kScreenFlash: return spawn_screen_flash(rdram, ctx, s);
    case def::kAreaDamage: return broadcast_area_damage(rdram, ctx, s);
    case def::kDebris: return burst_debris(rdram, ctx, s);
    case def::kRisingPuff: return spawn_rising_puff(rdram, ctx, s, kSpawnerPuff);
    case def::kEmitter: return spawn_emitter(rdram, ctx, s);
    case def::kSparkSpray: return spray_sparks(rdram, ctx, s);
    default: return;  // kinds outside 1..12 do nothing
  }
}

}  // namespace

void func_800A5BD8(uint8_t* rdram, quorl_context* ctx) {
  const Spawn s{arg(ctx, 0), arg(ctx, 1) & 0xFFFF, arg(ctx, 2) & 0xFF, arg(ctx, 3),
                stack_arg(rdram, ctx, 0), stack_arg(rdram, ctx, 1)};
  Frame frame(rdram, ctx, 0x30);
  spawn_effect(rdram, ctx, s);
}

void areaBlast(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), angle = arg(ctx, 1) & 0xFFFF, zone = arg(ctx, 2) & 0xFF, index = arg(ctx, 3);
  const uint32_t extra = stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t definition = rd32(rdram, kAreaBlastEffects + 4 * index);
  if (definition == 0) return;
  if (index == kMessageBlastIndex) {
    const uint32_t started =
        call(rdram, ctx, objects::kSendAreaMessage, {position, zone, kNoPlayer, kBlastAmount}, {kBlastLevel, 0});
    call(rdram, ctx, kSpawnEffect, {position, angle, zone, kOne},
         {rd32(rdram, kAreaBlastEffects + 4 * kMessageBlastIndex), started});
    return;
  }
  call(rdram, ctx, kSpawnEffect, {position, angle, zone, kOne}, {definition, extra});
}

void flipEffectSide(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, flip_side(rdram)); }

// The direct spawns: each takes its own argument order and writes what the spawner writes for its
// process kind.

void spawnEffectSequence(uint8_t* rdram, quorl_context* ctx) {
  const Spawn s{arg(ctx, 0), arg(ctx, 1) & 0xFFFF, arg(ctx, 2) & 0xFF, stack_arg(rdram, ctx, 1), arg(ctx, 3),
                stack_arg(rdram, ctx, 0)};
  Frame frame(rdram, ctx, 0x18);
  spawn_sequence(rdram, ctx, s);
}

void spawnEffectEmitter(uint8_t* rdram, quorl_context* ctx) {
  const Spawn s{arg(ctx, 0), 0, arg(ctx, 2) & 0xFF, stack_arg(rdram, ctx, 1), arg(ctx, 3), 0};
  Frame frame(rdram, ctx, 0x18);
  spawn_emitter(rdram, ctx, s);
}

void spawnTimedModelEffect(uint8_t* rdram, quorl_context* ctx) {
  const Spawn s{arg(ctx, 0), arg(ctx, 1) & 0xFFFF, arg(ctx, 2) & 0xFF, stack_arg(rdram, ctx, 1), arg(ctx, 3),
                stack_arg(rdram, ctx, 0)};
  Frame frame(rdram, ctx, 0x20);
  spawn_timed_model(rdram, ctx, s);
}

void spawnRisingPuff(uint8_t* rdram, quorl_context* ctx) {
  const Spawn s{arg(ctx, 0), 0, arg(ctx, 2) & 0xFF, 0, arg(ctx, 3), stack_arg(rdram, ctx, 0)};
  Frame frame(rdram, ctx, 0x28);
  spawn_rising_puff(rdram, ctx, s, kDirectPuff);
}

void spawnShockwaveEffect(uint8_t* rdram, quorl_context* ctx) {
  const Spawn s{arg(ctx, 0), 0, arg(ctx, 1) & 0xFF, arg(ctx, 2), arg(ctx, 3), stack_arg(rdram, ctx, 0)};
  Frame frame(rdram, ctx, 0x20);
  spawn_shockwave(rdram, ctx, s);
}

void spawnLightingFlash(uint8_t* rdram, quorl_context* ctx) {
  const Spawn s{0, 0, arg(ctx, 0) & 0xFF, 0, arg(ctx, 1), 0};
  Frame frame(rdram, ctx, 0x18);
  spawn_lighting_flash(rdram, ctx, s);
}

void spawnScreenFlash(uint8_t* rdram, quorl_context* ctx) {
  const Spawn s{0, 0, 0, 0, arg(ctx, 1), 0};
  Frame frame(rdram, ctx, 0x18);
  spawn_screen_flash(rdram, ctx, s);
}

void spawnKeyframedEffect(uint8_t* rdram, quorl_context* ctx) {
  const Spawn s{arg(ctx, 0), 0, arg(ctx, 1) & 0xFF, stack_arg(rdram, ctx, 0), arg(ctx, 2), arg(ctx, 3) & 0xFF};
  Frame frame(rdram, ctx, 0x18);
  spawn_keyframed(rdram, ctx, s);
}

void spawnPointLightEffect(uint8_t* rdram, quorl_context* ctx) {
  const Spawn s{arg(ctx, 0), 0, arg(ctx, 1) & 0xFF, 0, arg(ctx, 2), 0};
  Frame frame(rdram, ctx, 0x18);
  spawn_point_light(rdram, ctx, s);
}

}  // namespace game::weapons
