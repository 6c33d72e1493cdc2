#pragma once
// What the counted objects' spawners and handlers share: the game state they read, the players and
// teams by number, the object's grid box and its model choice.
#include <cstdint>

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/clock.h"
#include "game/units/contract.h"
#include "game/weapons/counted_objects.h"
#include "runtime/float_convert.h"
#include "runtime/quorl.h"

namespace game::weapons::counted {

namespace co = counted_object;

constexpr uint32_t kGameMode = 0x802194A0;     // word
constexpr uint32_t kHumanCount = 0x802194A4;   // byte
constexpr uint32_t kPlayerCount = 0x802194A6;  // byte
constexpr uint32_t kLevelId = 0x8021949C;      // word
constexpr uint32_t kLevelSlotPlayers = 0x80219582;  // byte per level slot: its player, 0x7F = none
constexpr uint32_t kNoPlayer = 0x7F;
constexpr uint32_t kRandInt = 0x8009D914;
constexpr uint32_t kSpawnProcess = 0x800A18D0;
constexpr uint32_t kGameModeRangeTest = 0x8009D144;  // 1 in the game modes 7..14

inline uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
inline uint32_t game_mode(const uint8_t* rdram) { return rd32(rdram, kGameMode); }

// The PlayerRecord of a player number, and that player's TeamRecord.
inline uint32_t player_record(uint32_t p) { return units::player_record::kTable + units::player_record::kBytes * p; }
inline uint32_t team_of_player(const uint8_t* rdram, uint32_t p) {
  return rd32(rdram, player_record(p) + units::player_record::kTeam);
}
// A unit's team: the team word of its owner's PlayerRecord.
inline uint32_t team_of_unit(const uint8_t* rdram, uint32_t unit) {
  return rd32(rdram, rd32(rdram, unit + units::unit_record::kOwner) + units::player_record::kTeam);
}
// Adds `delta` to the team's 16-bit count of counted objects.
inline void add_to_count(uint8_t* rdram, uint32_t team, int delta) {
  const uint32_t at = team + units::team_record::kCounted;
  wr16(rdram, at, static_cast<uint16_t>(rd16(rdram, at) + delta));
}

// A float cut toward zero to a signed 16-bit value, as the word a callee receives.
inline uint32_t s16_word(float v) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(quorl::trunc_w_s(v))));
}
inline uint32_t sword(int32_t v) { return static_cast<uint32_t>(v); }

// A record of the kind from spawnProcess, 0 when the pool has none.
inline uint32_t spawn(uint8_t* rdram, quorl_context* ctx, int32_t kind) {
  return call(rdram, ctx, kSpawnProcess, {static_cast<uint32_t>(kind), 68});
}

inline void copy_position(uint8_t* rdram, uint32_t to, uint32_t from) {
  for (uint32_t k = 0; k < 12; k += 4) wr32(rdram, to + k, rd32(rdram, from + k));
}

// Puts the object's box on the grid at its position in the zone; the entry goes to +0x38. The
// caller's frame has room for nine stack words.
inline void register_object(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t zone) {
  const uint32_t p = r + co::kPosition;
  const uint32_t entry = call(rdram, ctx, collision::kGridRegister,
                              {r, s16_word(rdf(rdram, p)), s16_word(rdf(rdram, p + 4)), s16_word(rdf(rdram, p + 8))},
                              {sword(-co::kBoxHalf), sword(co::kBoxHalf), sword(-co::kBoxHalf), sword(co::kBoxHalf),
                               sword(co::kBoxBottom), sword(co::kBoxTop), 0, co::kGridFlags, zone});
  wr16(rdram, r + co::kGridEntry, static_cast<uint16_t>(entry));
}

// Lays the object down loose where its position says: on the grid in the zone, out of every chain,
// held by no one and time-stamped now. Its role, home and player bytes stay.
inline void lay_loose(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t zone) {
  register_object(rdram, ctx, r, zone);
  wr8(rdram, r + co::kZone, static_cast<uint8_t>(zone));
  wr32(rdram, r + co::kState, co::kLoose);
  wr32(rdram, r + co::kHolder, 0);
  wr32(rdram, r + co::kLink, 0);
  wr32(rdram, r + co::kStamp, rd32(rdram, kFrameCounter));
}

// One random draw: the odd or the even one of the two random models.
inline uint32_t random_model(uint8_t* rdram, quorl_context* ctx) {
  return rd32(rdram, (call(rdram, ctx, kRandInt) & 1) != 0 ? kRandomModelOdd : kRandomModelEven);
}
// The model `m`, or a random one (one draw) when the match options ask for random models.
inline void choose_model(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t m) {
  wr32(rdram, r + co::kModel, rd8(rdram, kRandomCountedModels) == 0 ? m : random_model(rdram, ctx));
}

}  // namespace game::weapons::counted
