#pragma once
// The hit protocol of projectiles and shots: the object that a projectile's step meets gets message
// 0 with a ProjectileHitData block and answers in a ProjectileHitReply block. Both blocks live on
// the console stack of the projectile's update, in console byte order (receivers read halves such
// as +0x12), and are written field by field: the words a projectile does not fill keep what the
// stack held.
#include <cstdint>

#include "game/units/players.h"
#include "runtime/quorl.h"

namespace game::weapons {

// ProjectileHitData: 36 bytes.
namespace hit_data {
constexpr uint32_t kBytes = 36;
constexpr uint32_t kPoint = 0x00;      // f32 x, y, height of the hit
constexpr uint32_t kHeading = 0x0C;    // u16 the projectile's heading; +0x0E is not written
constexpr uint32_t kStrength = 0x10;   // word
constexpr uint32_t kSource = 0x14;     // word: the kind's source word (a PlayerRecord for shots)
constexpr uint32_t kParameter = 0x18;  // word: the further hit parameter
constexpr uint32_t kLast = 0x20;       // word 0; +0x1C is not written
}  // namespace hit_data

// ProjectileHitReply: 28 bytes, filled from a template of the game's data before each message.
namespace hit_reply {
constexpr uint32_t kBytes = 28;
constexpr uint32_t kResult = 0x00;   // word: what the projectile does, below
constexpr uint32_t kHeading = 0x04;  // u16: the new heading of a deflection
// Results; what each does depends on the projectile kind.
constexpr uint32_t kStop = 1, kPassThrough = 2, kStopSilently = 3, kStopToo = 4, kDeflect = 5;
}  // namespace hit_reply

// The source word of the hits of a player's shots: the player's PlayerRecord, 0 for the player
// index 0x7F (none).
inline uint32_t player_record_of(uint32_t player) { return units::player_address(player); }

// The message code of a hit.
constexpr uint32_t kHitMessage = 0;

// The fields of a hit that every projectile fills.
struct HitFields {
  uint32_t point;  // address of the hit point (x, y, height)
  uint32_t heading;
  uint32_t strength;
  uint32_t source;
  uint32_t parameter;
};

// A step in the ground plane from (x, y) to (nx, ny) at the projectile's height.
struct LevelStep {
  float x, y, nx, ny, height;
};
// Where the step is cast and what the cast may meet: the floats of the kind's data above which the
// step is cast at a fixed height and that height, the grid types, the zone and the object passed
// over, and the cast's start, end and result blocks.
struct LevelCast {
  uint32_t threshold, fixed_height, mask, zone, pass_through;
  uint32_t from, to, contact;
};
// Casts the step with the grid's vertical test on; gives the cast's word (low 16 bits not 0: met).
uint32_t cast_level_step(uint8_t* rdram, quorl_context* ctx, const LevelStep& step, const LevelCast& cast);

// Writes the hit data's listed fields at `data`.
void write_hit_data(uint8_t* rdram, uint32_t data, const HitFields& hit);

// The message handler of the record's kind, 0 for none. A kind word above the handler table (no
// valid record carries one) counts as no handler.
uint32_t hit_message_handler(const uint8_t* rdram, uint32_t record);

// Fills the reply at `reply` from the 28 bytes at `reply_template`, sends message 0 with the data
// at `data` from `sender` to `object` through its kind's message handler when it has one, and gives
// the reply's result word. The outgoing stack word sp+0x10 of the caller's frame carries the reply.
uint32_t send_hit(uint8_t* rdram, quorl_context* ctx, uint32_t object, uint32_t sender, uint32_t data, uint32_t reply,
                  uint32_t reply_template);

}  // namespace game::weapons
