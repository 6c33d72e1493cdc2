// Effect sequences (process kind 52) and emitters (process kind 56).
#include "game/weapons/effect_sequences.h"

#include <atomic>
#include <cstdio>

#include "game/console_call.h"
#include "game/weapons/contract.h"
#include "game/weapons/effect_spawner.h"
#include "game/weapons/effect_support.h"

namespace game::weapons {

namespace {

using namespace effects;
namespace def = effect_definition;
namespace entry = effect_definition::sequence_entry;
namespace repeat = effect_definition::repeat_spec;
namespace seq = sequence_record;

// Reports once per run that a sequence was ended for a repeat block without end.
void report_endless(uint32_t definition) {
  // The exchange returns the old value, so only the first caller gets past it, even when threads
  // race.
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  std::fprintf(stderr, "Effect sequence 0x%08X ended: its repeat block did not end within %d steps of one frame\n",
               definition, kSequenceStepLimit);
}

// Adds in unsigned arithmetic, where a negative step wraps round to a step back: index 5 with -3
// gives 2.
void step_index(uint8_t* rdram, uint32_t r, int32_t by) {
  wr32(rdram, r + seq::kIndex, static_cast<uint32_t>(rds32(rdram, r + seq::kIndex)) + static_cast<uint32_t>(by));
}

// A repeat entry: the block is done when the counter has come down to 1; otherwise the counter is
// set on entering the block (or counted down), the clock rewinds by a random amount and the index
// steps back to the block's start.
void repeat_block(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t e) {
  // The counter holds the rewinds left plus one, and 0 means no block is open. A drawn count of 3
  // goes 3, 2, 1 with a rewind each time, then closes, so the block plays four times in all.
  int32_t counter = rds32(rdram, r + seq::kRepeat);
  if (counter == 1) {
    wr32(rdram, r + seq::kRepeat, 0);
    step_index(rdram, r, 1);
    return;
  }
  const uint32_t spec = rd32(rdram, e + entry::kExtra);
  const uint32_t least = rd8(rdram, spec + repeat::kLeast), greatest = rd8(rdram, spec + repeat::kGreatest);
  if (counter == 0) {
    // Equal counts skip the draw, which would otherwise divide by zero. The upper count itself is
    // not drawn: 2 and 5 give 2, 3 or 4.
    counter = static_cast<int32_t>(least == greatest ? least : least + rand_int(rdram, ctx) % (greatest - least));
  } else if (least != repeat::kForever) {
    counter -= 1;
  }
  wr32(rdram, r + seq::kRepeat, static_cast<uint32_t>(counter));
  const float shortest = rdf(rdram, e + entry::kAlong);
  const float rewind = shortest + rand_float(rdram, ctx, rdf(rdram, e + entry::kAcross) - shortest);
  // Subtracting keeps the time by which the clock had overshot the repeat entry.
  wrf(rdram, r + seq::kClock, rdf(rdram, r + seq::kClock) - rewind);
  // Counted from the repeat entry itself: a step back of 2 at index 6 resumes at entry 4.
  step_index(rdram, r, -static_cast<int32_t>(rd8(rdram, spec + repeat::kStepBack)));
}

// An effect entry: the sub-effect at the entry's offset turned by the sequence's angle and scaled.
void spawn_entry(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t e, uint32_t block) {
  const uint32_t angle = rd16(rdram, r + seq::kAngle);
  const float c = cos16(rdram, ctx, angle);
  const float s = sin16(rdram, ctx, angle);
  const float a = rdf(rdram, e + entry::kAlong), b = rdf(rdram, e + entry::kAcross);
  const float scale = rdf(rdram, r + seq::kScale);
  // A plane rotation, then the scale: with c = 0, s = 1, along 10, across 0 and scale 2, x stays
  // put and y grows by 20.
  wrf(rdram, block, rdf(rdram, r + seq::kPosition) + (c * a - b * s) * scale);
  wrf(rdram, block + 4, rdf(rdram, r + seq::kPosition + 4) + (s * a + b * c) * scale);
  wrf(rdram, block + 8, rdf(rdram, r + seq::kPosition + 8) + scale * rdf(rdram, e + entry::kHeight));
  uint32_t extra = rd32(rdram, e + entry::kExtra);
  // Only the mark inherits the sequence's extra; an extra of 0 is passed on as 0.
  if (extra == entry::kUseDefault) extra = rd32(rdram, r + seq::kExtra);
  // The sum of the angles wraps at 16 bits: 0xC000 + 0x8000 becomes 0x4000.
  call(rdram, ctx, kSpawnEffect,
       {block, (angle + rd16(rdram, e + entry::kAngle)) & 0xFFFF, rd8(rdram, r + seq::kZone), float_bits(scale)},
       {rd32(rdram, e + entry::kEffect), extra});
  step_index(rdram, r, 1);
}

// One coordinate of an emitter's sub-effect: the centre with two random offsets in [-half, half).
float scatter(uint8_t* rdram, quorl_context* ctx, float centre, float half) {
  // Two draws bunch the results near the centre: a half of 10 reaches from -20 to just under 20,
  // with the edges rare.
  const float first = -half + rand_float(rdram, ctx, half + half);
  const float partial = first + centre;
  return partial + (-half + rand_float(rdram, ctx, half + half));
}

}  // namespace

void effectSequenceUpdate(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t block = frame(0x20);
  // The clock advances once per update, outside the loop, so a repeat block's rewind can make an
  // entry wait for a later frame.
  wrf(rdram, r + seq::kClock, rdf(rdram, r + seq::kClock) + frame_time_scale(rdram));
  const uint32_t definition = rd32(rdram, r + effect_record::kDefinition);
  const uint32_t entries = rd32(rdram, definition + def::sequence::kEntries);
  for (int32_t steps = 0;; ++steps) {
    // A step is one entry handled, whether it spawns or repeats, so long runs of due entries count
    // too.
    if (steps == kSequenceStepLimit) {
      report_endless(definition);
      wr32(rdram, verdict, 1);
      return;
    }
    const uint32_t e = entries + entry::kBytes * rd32(rdram, r + seq::kIndex);
    // Entries must stand in playing order, as the first one not yet due stops the loop. The end
    // entry waits for its due time as well.
    if (rdf(rdram, r + seq::kClock) < rdf(rdram, e + entry::kDue)) return;
    const uint32_t effect = rd32(rdram, e + entry::kEffect);
    if (effect == entry::kRepeatMark) {
      repeat_block(rdram, ctx, r, e);
    } else if (effect == 0) {
      wr32(rdram, verdict, 1);
      return;
    } else {
      spawn_entry(rdram, ctx, r, e, block);
    }
  }
}

void effectEmitterUpdate(uint8_t* rdram, quorl_context* ctx) {
  namespace f = emitter_record;
  namespace em = def::emitter;
  const uint32_t r = arg(ctx, 0), verdict = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x38);
  const uint32_t block = frame(0x20);
  const uint32_t definition = rd32(rdram, r + effect_record::kDefinition);
  // A duration of 30 leaves ages 0 to 29 to emit; a duration of 0 ends the emitter at its first
  // update.
  if (frames_since(rdram, r + f::kStart) >= rds32(rdram, definition + em::kDuration)) {
    wr32(rdram, verdict, 1);
    return;
  }
  // One draw per update, so at most one sub-effect starts in a frame.
  const float chance = rand_float(rdram, ctx, rdf(rdram, kEmitterChanceRange));
  if (!(chance < rdf(rdram, definition + em::kChance))) return;
  const float scale = rdf(rdram, r + f::kScale), divisor = rdf(rdram, kEmitterSpreadDivisor);
  const float h = rdf(rdram, definition + em::kSpread) * scale / divisor;
  const float v = rdf(rdram, definition + em::kRise) * scale / divisor;
  // Position draws happen only after the chance draw succeeds, two per coordinate in the order x,
  // y, height; reordering them changes which random values each one gets.
  wrf(rdram, block, scatter(rdram, ctx, rdf(rdram, r + f::kPosition), h));
  wrf(rdram, block + 4, scatter(rdram, ctx, rdf(rdram, r + f::kPosition + 4), h));
  wrf(rdram, block + 8, scatter(rdram, ctx, rdf(rdram, r + f::kPosition + 8), v));
  // Sub-effects inherit the zone and scale, but start with angle 0 and extra 0.
  call(rdram, ctx, kSpawnEffect, {block, 0, rd8(rdram, r + f::kZone), float_bits(scale)},
       {rd32(rdram, definition + em::kSubEffect), 0});
}

}  // namespace game::weapons
