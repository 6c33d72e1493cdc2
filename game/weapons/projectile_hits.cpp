// The hit message of projectiles and shots: the data block, the reply from its template and the
// call of the hit object's message handler.
#include "game/weapons/projectile_hits.h"

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/weapons/effect_support.h"

namespace game::weapons {

uint32_t cast_level_step(uint8_t* rdram, quorl_context* ctx, const LevelStep& step, const LevelCast& cast) {
  // Only a height strictly above the threshold is replaced. Both ends get the same height, which
  // keeps the cast level.
  const float at = step.height > rdf(rdram, cast.threshold) ? rdf(rdram, cast.fixed_height) : step.height;
  effects::put_vec3(rdram, cast.from, step.x, step.y, at);
  effects::put_vec3(rdram, cast.to, step.nx, step.ny, at);
  // The switch must be set before the cast and is left at 1 afterwards.
  wr16(rdram, collision::grid::kVerticalTestSwitch, 1);
  return call(rdram, ctx, collision::kGridSegmentCast, {cast.from, cast.to, cast.mask, cast.zone},
              {0, cast.pass_through, cast.contact});
}

void write_hit_data(uint8_t* rdram, uint32_t data, const HitFields& hit) {
  for (uint32_t k = 0; k < 12; k += 4) wr32(rdram, data + hit_data::kPoint + k, rd32(rdram, hit.point + k));
  // Only the low 16 bits of the heading are kept, as a 16-bit angle.
  wr16(rdram, data + hit_data::kHeading, static_cast<uint16_t>(hit.heading));
  wr32(rdram, data + hit_data::kStrength, hit.strength);
  wr32(rdram, data + hit_data::kSource, hit.source);
  wr32(rdram, data + hit_data::kParameter, hit.parameter);
  wr32(rdram, data + hit_data::kLast, 0);
}

uint32_t hit_message_handler(const uint8_t* rdram, uint32_t record) {
  const uint32_t kind = rd32(rdram, record + process_record::kKind);
  // The comparison is unsigned, so a negative kind is rejected too and never indexes the table.
  if (kind >= static_cast<uint32_t>(kProcessKindCount)) return 0;
  // Entries are 12 bytes with the handler in the second word: kind 11 reads at offset 136.
  return rd32(rdram, kProcessHandlerTable + 12 * kind + 4);
}

uint32_t send_hit(uint8_t* rdram, quorl_context* ctx, uint32_t object, uint32_t sender, uint32_t data, uint32_t reply,
                  uint32_t reply_template) {
  // The template goes in first, so an object without a handler, or a handler that writes no
  // result, yields the template's result word.
  for (uint32_t k = 0; k < hit_reply::kBytes; k += 4) wr32(rdram, reply + k, rd32(rdram, reply_template + k));
  const uint32_t handler = hit_message_handler(rdram, object);
  if (handler != 0) call(rdram, ctx, handler, {object, sender, kHitMessage, data}, {reply});
  return rd32(rdram, reply + hit_reply::kResult);
}

}  // namespace game::weapons
