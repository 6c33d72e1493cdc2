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
// With 0x10000 as a full turn, these are about 30 and 45 degrees.
constexpr uint32_t kDebrisLowestPolar = 0x1556, kDebrisHighestPolar = 0x2000;
// The area message of a message blast: its amount and level.
constexpr uint32_t kBlastAmount = 40, kBlastLevel = 1;
constexpr uint32_t kOne = 0x3F800000;  // 1.0f

// What one spawn is given: the position's address, the angle, the zone, the scale (float bits),
// the definition and the kind's extra word.
struct Spawn {
  // An address in console memory, which has to stay readable only until the spawn has copied or
  // passed on the position.
  uint32_t position;
  uint32_t angle;
  uint32_t zone;
  // Kept as raw bits so that it reaches a record or a call unchanged; only the debris burst turns
  // it into a float to calculate with.
  uint32_t scale;
  uint32_t definition;
  // Its meaning follows the kind: the sub-effects' default for a sequence, an end point address
  // for a timed model, a reverse flag for keyframes, a message result for a shockwave, the address
  // of base values for a puff.
  uint32_t extra;
};

// The rodata floats of a rising puff's three random factors.
struct PuffRanges {
  // These are addresses of floats, not the floats themselves; spawn_rising_puff reads them at each
  // draw.
  uint32_t x, y, rise, offset;
};
constexpr PuffRanges kSpawnerPuff{kPuffRangeX, kPuffRangeY, kPuffRangeRise, kPuffOffset};
// The direct entry uses one range for all three factors, where the spawner has one for each.
constexpr PuffRanges kDirectPuff{kDirectPuffRange, kDirectPuffRange, kDirectPuffRange, kDirectPuffOffset};

// Negates the stored sign and returns the new value: 1 becomes 0xFF (-1 as s8), and the next call
// brings back 1. A stored 0 would stay 0, so the game data has to start it at a non-zero sign.
uint8_t flip_side(uint8_t* rdram) {
  const uint8_t side = static_cast<uint8_t>(0u - rd8(rdram, kEffectSideToggle));
  wr8(rdram, kEffectSideToggle, side);
  return side;
}

// The remainder runs from 0 to 65534, so the angle 0xFFFF is not drawn.
uint16_t angle_draw(uint8_t* rdram, quorl_context* ctx) {
  return static_cast<uint16_t>(rand_int(rdram, ctx) % kAngleDrawModulus);
}

// Where a kind's record keeps the words most effects begin with: the start frame, the position and
// the zone (kNone: the record has no such word).
constexpr uint32_t kNone = 0;
struct Layout {
  int32_t kind;
  uint32_t bytes;  // what the spawn asks of the pool (not read)
  uint32_t start, position, zone;
};
// A sequence has no start frame because it keeps its own clock. The byte counts in these layouts
// reach the end of the record's last field, rounded up to a word: here the scale at 0x30 plus 4
// gives 52. A field added at the end needs a larger count.
constexpr Layout kSequenceLayout{kEffectSequenceKind, 52, kNone, sequence_record::kPosition, sequence_record::kZone};
constexpr Layout kTimedModelLayout{kTimedModelEffectKind, 56, timed_model_record::kStart,
                                   timed_model_record::kPosition, timed_model_record::kZone};
constexpr Layout kPointLightLayout{kPointLightEffectKind, 36, point_light_record::kStart,
                                   point_light_record::kPosition, point_light_record::kZone};
constexpr Layout kKeyframedLayout{kKeyframedEffectKind, 40, keyframed_record::kStart, keyframed_record::kPosition,
                                  keyframed_record::kZone};
constexpr Layout kShockwaveLayout{kShockwaveEffectKind, 44, shockwave_record::kStart, shockwave_record::kPosition,
                                  shockwave_record::kZone};
constexpr Layout kLightingFlashLayout{kLightingFlashKind, 24, lighting_flash_record::kStart, kNone,
                                      lighting_flash_record::kZone};
// Neither position nor zone is kept, so begin ignores those two words of the Spawn, and
// spawnScreenFlash can pass 0 for them.
constexpr Layout kScreenFlashLayout{kScreenFlashKind, 20, screen_flash_record::kStart, kNone, kNone};
constexpr Layout kRisingPuffLayout{kRisingPuffKind, 48, rising_puff_record::kStart, rising_puff_record::kPosition,
                                   rising_puff_record::kZone};
constexpr Layout kEmitterLayout{kEffectEmitterKind, 40, emitter_record::kStart, emitter_record::kPosition,
                                emitter_record::kZone};

// A record of the kind holding the definition and the common words, 0 when the pool has none.
uint32_t begin(uint8_t* rdram, quorl_context* ctx, const Layout& layout, const Spawn& s) {
  // The pool can run out. Returning before the first write keeps address 0 untouched, and callers
  // that add fields must test for 0 before they write or draw anything.
  const uint32_t r = spawn(rdram, ctx, layout.kind, layout.bytes);
  if (r == 0) return 0;
  wr32(rdram, r + effect_record::kDefinition, s.definition);
  if (layout.start != kNone) wr32(rdram, r + layout.start, rd32(rdram, kFrameCounter));
  // The record gets its own copy, so the caller may reuse its block at once, as
  // effectSequenceUpdate does when several entries fall due in one frame.
  if (layout.position != kNone) copy_vec3(rdram, r + layout.position, s.position);
  if (layout.zone != kNone) wr8(rdram, r + layout.zone, static_cast<uint8_t>(s.zone));
  return r;
}

void spawn_sequence(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  namespace f = sequence_record;
  const uint32_t r = begin(rdram, ctx, kSequenceLayout, s);
  if (r == 0) return;
  // effectSequenceUpdate adds the frame time before it tests the first entry, so an entry due at 0
  // fires in the first update.
  wrf(rdram, r + f::kClock, 0.0f);
  wr32(rdram, r + f::kIndex, 0);
  wr32(rdram, r + f::kExtra, s.extra);
  wr16(rdram, r + f::kAngle, static_cast<uint16_t>(s.angle));
  // repeat_block takes 0 as the sign to draw a new count; another value here would make the first
  // repeat entry count down or close at once.
  wr32(rdram, r + f::kRepeat, 0);
  wr32(rdram, r + f::kScale, s.scale);
}

// The extra is the address of an end point, or 0 for none.
void spawn_timed_model(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  namespace f = timed_model_record;
  const uint32_t r = begin(rdram, ctx, kTimedModelLayout, s);
  if (r == 0) return;
  wr16(rdram, r + f::kAngle, static_cast<uint16_t>(s.angle));
  wr32(rdram, r + f::kScale, s.scale);
  wr8(rdram, r + f::kSpinSign, flip_side(rdram));
  wr16(rdram, r + f::kSpinBase, angle_draw(rdram, ctx));
  // The end point words are written only when there is an end point, so a reader must check this
  // flag before using them.
  wr8(rdram, r + f::kHasEnd, s.extra != 0 ? 1 : 0);
  if (s.extra != 0) copy_vec3(rdram, r + f::kEnd, s.extra);
}

void spawn_point_light(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  // The common words are all this record holds; angle, scale and extra have no effect on a point
  // light.
  begin(rdram, ctx, kPointLightLayout, s);
}

// The extra's low byte is the reverse flag.
void spawn_keyframed(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  const uint32_t r = begin(rdram, ctx, kKeyframedLayout, s);
  if (r == 0) return;
  // Only the low byte counts: an extra of 0x100 plays forwards, 0x101 backwards.
  wr8(rdram, r + keyframed_record::kReverse, static_cast<uint8_t>(s.extra));
  wr32(rdram, r + keyframed_record::kScale, s.scale);
}

// A non-zero extra says an area message is running, which the shockwave then carries when its
// definition lets it.
void spawn_shockwave(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  namespace f = shockwave_record;
  const uint32_t r = begin(rdram, ctx, kShockwaveLayout, s);
  if (r == 0) return;
  wr16(rdram, r + f::kSpinBase, angle_draw(rdram, ctx));
  // Both the caller and the definition must agree. The record keeps just the yes or no, not the
  // extra value itself.
  const bool carries = s.extra != 0 && rd8(rdram, s.definition + def::shockwave::kAreaMessage) != 0;
  wr8(rdram, r + f::kAreaMessage, carries ? 1 : 0);
  wr32(rdram, r + f::kScale, s.scale);
  wr8(rdram, r + f::kSpinSign, flip_side(rdram));
}

void spawn_lighting_flash(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  begin(rdram, ctx, kLightingFlashLayout, s);
}

void spawn_screen_flash(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  begin(rdram, ctx, kScreenFlashLayout, s);
}

// The extra is the address of three base values (size, height, rise speed), each scaled by a
// random factor.
void spawn_rising_puff(uint8_t* rdram, quorl_context* ctx, const Spawn& s, const PuffRanges& k) {
  namespace f = rising_puff_record;
  const uint32_t r = begin(rdram, ctx, kRisingPuffLayout, s);
  if (r == 0) return;
  wr8(rdram, r + f::kSpinSign, flip_side(rdram));
  wr16(rdram, r + f::kSpinBase, angle_draw(rdram, ctx));
  // Pairs each record field with the range of its factor. The order matters twice: it matches the
  // three floats at the extra's address, and it fixes which random draw goes to which field.
  const std::pair<uint32_t, uint32_t> factors[] = {{f::kSize, k.x}, {f::kTall, k.y}, {f::kRise, k.rise}};
  for (uint32_t i = 0; i < 3; ++i) {
    // The factor lies between the offset and the offset plus the range. With an offset of 0.75 and
    // a draw of 0.5, a base size of 10 is stored as 12.5.
    const float factor = rand_float(rdram, ctx, rdf(rdram, factors[i].second)) + rdf(rdram, k.offset);
    // The extra must point at three floats here; unlike in spawn_timed_model, 0 does not mean
    // none.
    wrf(rdram, r + factors[i].first, factor * rdf(rdram, s.extra + 4 * i));
  }
}

void spawn_emitter(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  const uint32_t r = begin(rdram, ctx, kEmitterLayout, s);
  // The scale is the one word an emitter needs beyond the common ones; effectEmitterUpdate applies
  // it to the spread and hands it to each sub-effect.
  if (r != 0) wr32(rdram, r + emitter_record::kScale, s.scale);
}

void broadcast_area_damage(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  // The extent is read as a signed 16-bit value and widened. Neither it nor the amount is
  // multiplied by the effect's scale, in contrast to the debris burst.
  const int32_t half = rds16(rdram, s.definition + def::area_damage::kHalfExtent);
  call(rdram, ctx, kBroadcastAreaMessage,
       {s.zone, s.position, static_cast<uint32_t>(half), rd32(rdram, s.definition + def::area_damage::kAmount)},
       {kNoPlayer, kAreaDamageMask});
}

void burst_debris(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  const float scale = bits_float(s.scale);
  // The scaled count is cut towards zero when it is passed on: 5 pieces at scale 0.5 give 2.5 and
  // so 2 pieces, and a small enough scale leaves none.
  const float count = static_cast<float>(rds32(rdram, s.definition + def::debris::kCount)) * scale;
  const float speed = rdf(rdram, s.definition + def::debris::kSpeed) * scale;
  call(rdram, ctx, objects::kSpawnEffectKind62,
       {s.position, s.zone, static_cast<uint32_t>(quorl::trunc_w_s(count)), kDebrisLowestPolar},
       {kDebrisHighestPolar, float_bits(speed)});
}

void spray_sparks(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  // The definition's address is passed along as it is; no field but the kind has been read from it
  // by this point.
  call(rdram, ctx, kSpawnTrailSparkSpray, {s.position, s.angle, s.zone, s.definition}, {s.extra, s.scale});
}

void spawn_effect(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  // Reads the kind from the definition at each spawn, so the address must be a real definition: 0
  // is not caught here. effectSequenceUpdate and areaBlast test for 0 before they call the
  // spawner.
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
  // The first four words come from registers, the definition and extra from the stack. Angle and
  // zone are cut to 16 and 8 bits, so stray upper bits in a register do not matter. All are taken
  // before the frame opens.
  const Spawn s{arg(ctx, 0), arg(ctx, 1) & 0xFFFF, arg(ctx, 2) & 0xFF, arg(ctx, 3),
                stack_arg(rdram, ctx, 0), stack_arg(rdram, ctx, 1)};
  Frame frame(rdram, ctx, 0x30);
  spawn_effect(rdram, ctx, s);
}

void areaBlast(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t position = arg(ctx, 0), angle = arg(ctx, 1) & 0xFFFF, zone = arg(ctx, 2) & 0xFF, index = arg(ctx, 3);
  const uint32_t extra = stack_arg(rdram, ctx, 0);
  Frame frame(rdram, ctx, 0x28);
  // Entries are 4-byte addresses, so index 3 reads at +12. The index is not checked against a
  // table length; callers must pass one the table has.
  const uint32_t definition = rd32(rdram, kAreaBlastEffects + 4 * index);
  // An empty entry also stops the message blast, before any area message goes out.
  if (definition == 0) return;
  if (index == kMessageBlastIndex) {
    // The message has to be sent first, because its result becomes the extra of the effect. If
    // that effect is a shockwave, a non-zero result lets it carry the message. The caller's own
    // extra is not used for this index.
    const uint32_t started =
        call(rdram, ctx, objects::kSendAreaMessage, {position, zone, kNoPlayer, kBlastAmount}, {kBlastLevel, 0});
    // The definition is read from the table again after the call, not taken from the earlier read.
    call(rdram, ctx, kSpawnEffect, {position, angle, zone, kOne},
         {rd32(rdram, kAreaBlastEffects + 4 * kMessageBlastIndex), started});
    return;
  }
  call(rdram, ctx, kSpawnEffect, {position, angle, zone, kOne}, {definition, extra});
}

// The sign is returned as an unsigned byte, so -1 arrives as 255 and a caller wanting the sign
// must extend it.
void flipEffectSide(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, flip_side(rdram)); }

// The direct spawns: each takes its own argument order and writes what the spawner writes for its
// process kind.

namespace {

using SpawnFn = void(uint8_t* rdram, quorl_context* ctx, const Spawn& s);

// The Spawn is already built when this runs, so the caller's stack arguments have been read before
// the frame opens. Each entry chooses its own frame size.
void spawn_direct(uint8_t* rdram, quorl_context* ctx, uint32_t frame_bytes, const Spawn& s, SpawnFn* spawn_kind) {
  Frame frame(rdram, ctx, frame_bytes);
  spawn_kind(rdram, ctx, s);
}

// Fixes the ranges so that the puff fits SpawnFn, which has no parameter for them.
void spawn_direct_puff(uint8_t* rdram, quorl_context* ctx, const Spawn& s) {
  spawn_rising_puff(rdram, ctx, s, kDirectPuff);
}

}  // namespace

// Here the definition is the fourth register argument and the scale the second stack word, whereas
// func_800A5BD8 takes the scale in the register and the definition on the stack. The braces follow
// the field order of Spawn, not the argument order.
void spawnEffectSequence(uint8_t* rdram, quorl_context* ctx) {
  spawn_direct(rdram, ctx, 0x18,
               {arg(ctx, 0), arg(ctx, 1) & 0xFFFF, arg(ctx, 2) & 0xFF, stack_arg(rdram, ctx, 1), arg(ctx, 3),
                stack_arg(rdram, ctx, 0)},
               spawn_sequence);
}

// The second register argument and the first stack word are not read. The zeros stand for angle
// and extra, which spawn_emitter does not use.
void spawnEffectEmitter(uint8_t* rdram, quorl_context* ctx) {
  spawn_direct(rdram, ctx, 0x18, {arg(ctx, 0), 0, arg(ctx, 2) & 0xFF, stack_arg(rdram, ctx, 1), arg(ctx, 3), 0},
               spawn_emitter);
}

// Same argument order as spawnEffectSequence; the first stack word is the end point's address or
// 0.
void spawnTimedModelEffect(uint8_t* rdram, quorl_context* ctx) {
  spawn_direct(rdram, ctx, 0x20,
               {arg(ctx, 0), arg(ctx, 1) & 0xFFFF, arg(ctx, 2) & 0xFF, stack_arg(rdram, ctx, 1), arg(ctx, 3),
                stack_arg(rdram, ctx, 0)},
               spawn_timed_model);
}

// The scale is 0 because a puff does not store one; its size comes from the three base values at
// the stack argument.
void spawnRisingPuff(uint8_t* rdram, quorl_context* ctx) {
  spawn_direct(rdram, ctx, 0x28, {arg(ctx, 0), 0, arg(ctx, 2) & 0xFF, 0, arg(ctx, 3), stack_arg(rdram, ctx, 0)},
               spawn_direct_puff);
}

// No angle is taken, so the zone moves up to the second argument and the scale to the third.
void spawnShockwaveEffect(uint8_t* rdram, quorl_context* ctx) {
  spawn_direct(rdram, ctx, 0x20,
               {arg(ctx, 0), 0, arg(ctx, 1) & 0xFF, arg(ctx, 2), arg(ctx, 3), stack_arg(rdram, ctx, 0)},
               spawn_shockwave);
}

// A lighting flash has no place, so the zone comes first and the definition second.
void spawnLightingFlash(uint8_t* rdram, quorl_context* ctx) {
  spawn_direct(rdram, ctx, 0x18, {0, 0, arg(ctx, 0) & 0xFF, 0, arg(ctx, 1), 0}, spawn_lighting_flash);
}

// Only the second argument, the definition, is used; the first is ignored.
void spawnScreenFlash(uint8_t* rdram, quorl_context* ctx) {
  spawn_direct(rdram, ctx, 0x18, {0, 0, 0, 0, arg(ctx, 1), 0}, spawn_screen_flash);
}

// The reverse flag travels in the fourth register and the scale on the stack.
void spawnKeyframedEffect(uint8_t* rdram, quorl_context* ctx) {
  spawn_direct(rdram, ctx, 0x18,
               {arg(ctx, 0), 0, arg(ctx, 1) & 0xFF, stack_arg(rdram, ctx, 0), arg(ctx, 2), arg(ctx, 3) & 0xFF},
               spawn_keyframed);
}

// Takes position, zone and definition, the only words its record keeps besides the start frame.
void spawnPointLightEffect(uint8_t* rdram, quorl_context* ctx) {
  spawn_direct(rdram, ctx, 0x18, {arg(ctx, 0), 0, arg(ctx, 1) & 0xFF, 0, arg(ctx, 2), 0}, spawn_point_light);
}

}  // namespace game::weapons
