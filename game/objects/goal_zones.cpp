// Goal zones: the two spawners by level-item type, the mode filter they share, and what a contact
// decides in each game mode.
#include "game/objects/goal_zones.h"

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/gameplay/processes.h"
#include "game/units/contract.h"
#include "game/weapons/counted_objects.h"
#include "game/weapons/level_items.h"
#include "runtime/float_convert.h"

namespace game::objects {

namespace {

namespace gz = goal_zone;
namespace ur = units::unit_record;
namespace pr = units::player_record;

constexpr uint32_t kGameMode = 0x802194A0;
constexpr uint32_t kHumanCount = 0x802194A4;  // byte
constexpr uint32_t kSpawnProcess = 0x800A18D0;
constexpr uint32_t kMarkHumanPlayersLost = 0x8009B35C, kMarkHumanPlayersWon = 0x8009B3C8;
// The player byte of a kind-28 object that sets no status. Without the test for it, the contact
// would write a status at index 127 of the player table.
constexpr uint32_t kNoPlayer = 0x7F;
constexpr int32_t kUnitKind = 4, kObject28Kind = 28;
constexpr uint32_t kObject28Player = 0x1B;  // byte of a kind-28 record
// Address of func_800E9CAC, which the message handler calls through the function table and not
// directly.
constexpr uint32_t kGoalZoneContact = 0x800E9CAC;
constexpr uint32_t kWon = 1;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
uint32_t sword(int32_t v) { return static_cast<uint32_t>(v); }
// The low half of a word, sign-extended.
uint32_t low_half(uint32_t v) { return sword(static_cast<int16_t>(v & 0xFFFF)); }
// Truncates toward zero, then keeps 16 bits with their sign: -3.7 gives -3, and 40000.0 wraps to
// -25536.
uint32_t s16_word(float v) { return low_half(static_cast<uint32_t>(quorl::trunc_w_s(v))); }

// The game modes in which goal zones exist: 4, 5, 7, 9, 10 and every mode from 14 on.
bool zones_in_mode(uint32_t mode) {
  if (mode >= 14) return true;
  return mode == 4 || mode == 5 || mode == 7 || mode == 9 || mode == 10;
}

// A zone's record with its box on the grid; 0 when none could be had (or the mode has none).
uint32_t spawn_zone(uint8_t* rdram, quorl_context* ctx, uint32_t x, uint32_t y, uint32_t height,
                    std::initializer_list<uint32_t> box) {
  // The mode is tested before a process is asked for, so a mode without zones uses up no record.
  if (!zones_in_mode(rd32(rdram, kGameMode))) return 0;
  const uint32_t r = call(rdram, ctx, kSpawnProcess, {static_cast<uint32_t>(kGoalZoneKind), 68});
  if (r == 0) return 0;
  // The record has to exist first, since its address is the first argument of the registration.
  // The low 16 bits of the result are kept as the zone's grid entry.
  wr16(rdram, r + gz::kGridEntry, static_cast<uint16_t>(call(rdram, ctx, collision::kGridRegister, {r, x, y, height}, box)));
  return r;
}

// What every zone gets beside its box: heading, side, zone byte and an empty count, which the HUD
// shows for the human players' zone in game mode 14.
void finish_zone(uint8_t* rdram, quorl_context* ctx, uint32_t r, uint32_t heading, uint32_t side, uint32_t zone) {
  wr16(rdram, r + gz::kHeading, static_cast<uint16_t>(heading));
  wr8(rdram, r + gz::kSide, static_cast<uint8_t>(side));
  wr8(rdram, r + gz::kZone, static_cast<uint8_t>(zone));
  wr32(rdram, r + gz::kDelivered, 0);
  // Hands over the address of the count, not its value, and does so after the count is zeroed.
  if (rd32(rdram, kGameMode) == 14 && side == 0) call(rdram, ctx, frontend::kSetHudItemWord, {r + gz::kDelivered});
}

// A unit process of a human player: its UnitRecord, else 0.
uint32_t human_unit(const uint8_t* rdram, uint32_t sender) {
  // The kind is tested before the owned word is read, because that word is taken as a UnitRecord
  // only for kind 4.
  if (rds32(rdram, sender + process_record::kKind) != kUnitKind) return 0;
  const uint32_t unit = rd32(rdram, sender + process_record::kOwned);
  // Human players have the lowest owner indices: with two of them, 0 and 1 pass and 2 is a
  // computer player.
  return rd8(rdram, unit + ur::kOwnerIndex) < rd8(rdram, kHumanCount) ? unit : 0;
}

}  // namespace

// Takes twelve arguments, four in registers and eight on the stack, each cut to a signed halfword.
// The caller gives the centre as x, height, y and the box as x, height, y ranges, while the grid
// wants height last, so both are reordered on the way to spawn_zone.
void func_800E9990(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t sp = static_cast<uint32_t>(ctx->gpr[quorl::r_sp]);
  uint32_t s[8];
  // The stack words begin at sp + 0x10, above the home space of the four register arguments. They
  // are read before the Frame is made, while sp is still the caller's.
  for (uint32_t k = 0; k < 8; ++k) s[k] = low_half(rd32(rdram, sp + 0x10 + 4 * k));
  const uint32_t x = low_half(arg(ctx, 0)), height = low_half(arg(ctx, 1)), y = low_half(arg(ctx, 2));
  const uint32_t min_x = low_half(arg(ctx, 3));
  const uint32_t max_x = s[0], min_h = s[1], max_h = s[2], min_y = s[3], max_y = s[4], heading = s[5], zone = s[6];
  const uint32_t side = s[7] & 0xFF;
  Frame frame(rdram, ctx, 0x48);
  const uint32_t r = spawn_zone(rdram, ctx, x, y, height,
                                {min_x, max_x, min_y, max_y, min_h, max_h, heading, gz::kGridFlags, zone});
  if (r == 0) return;
  // The cast through int32_t keeps the sign: 0xFFFFFFFB becomes -5.0, not 4294967291.0.
  wrf(rdram, r + gz::kPosition, static_cast<float>(static_cast<int32_t>(x)));
  wrf(rdram, r + gz::kPosition + 4, static_cast<float>(static_cast<int32_t>(y)));
  wrf(rdram, r + gz::kPosition + 8, static_cast<float>(static_cast<int32_t>(height)));
  finish_zone(rdram, ctx, r, heading, side, zone);
}

// Builds the zone from a level-item entry: bytes 1 and 2 are the half widths in x and y, byte 3 is
// the side. A byte of 40 gives a box from -40 to 40 around the position.
void func_800E9B50(uint8_t* rdram, quorl_context* ctx) {
  const weapons::level_items::SpawnArgs a = weapons::level_items::spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x48);
  const int32_t half_x = rd8(rdram, a.entry + 1), half_y = rd8(rdram, a.entry + 2);
  const uint32_t r = spawn_zone(rdram, ctx, s16_word(rdf(rdram, a.position)), s16_word(rdf(rdram, a.position + 4)), 0,
                                {sword(-half_x), sword(half_x), sword(-half_y), sword(half_y), sword(gz::kBottom),
                                 sword(gz::kTop), a.heading, gz::kGridFlags, a.zone});
  if (r == 0) return;
  // Copies the position as raw words, so the record keeps the fractions and the height, although
  // the grid got whole numbers and height 0.
  for (uint32_t k = 0; k < 12; k += 4) wr32(rdram, r + gz::kPosition + k, rd32(rdram, a.position + k));
  finish_zone(rdram, ctx, r, a.heading, rd8(rdram, a.entry + 3), a.zone);
}

// Decides by game mode what it means that the sender touched the zone. Modes 4 and 10 look for a
// kind-28 object, modes 7 and 9 for a unit of either side, mode 14 for a human unit with cargo.
// Any other mode ignores the contact.
void func_800E9CAC(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t r = arg(ctx, 0), sender = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t side = rd8(rdram, r + gz::kSide);
  switch (rd32(rdram, kGameMode)) {
    case 4:
    case 10: {
      if (rds32(rdram, sender + process_record::kKind) != kObject28Kind) return;
      const uint32_t p = rd8(rdram, sender + kObject28Player);
      // Writes the status of this one player directly, without looking at the zone's side; the
      // other modes go through the calls that mark the human players together.
      if (p != kNoPlayer) wr32(rdram, pr::kTable + pr::kBytes * p + pr::kStatus, kWon);
      return;
    }
    case 7:
    case 9: {
      if (rds32(rdram, sender + process_record::kKind) != kUnitKind) return;
      const uint32_t unit = rd32(rdram, sender + process_record::kOwned);
      const bool human = rd8(rdram, unit + ur::kOwnerIndex) < rd8(rdram, kHumanCount);
      // Two of the four pairings count: a human unit in the human zone and a computer unit in a
      // computer zone. A unit in the other side's zone changes nothing.
      if (human && side == 0) {
        const uint32_t team = rd32(rdram, rd32(rdram, unit + ur::kOwner) + pr::kTeam);
        // Reaching the zone wins only once the team's count has caught up with the total: with a
        // total of 3, a team at 2 gets nothing and one at 3 wins. A total of 0 lets the first
        // human unit win.
        if (static_cast<int32_t>(rd16(rdram, team + units::team_record::kCounted)) >= rds32(rdram, weapons::kCountedTotal)) {
          call(rdram, ctx, kMarkHumanPlayersWon);
        }
      } else if (!human && side != 0) {
        call(rdram, ctx, kMarkHumanPlayersLost);
      }
      return;
    }
    case 14: {
      const uint32_t unit = human_unit(rdram, sender);
      if (unit == 0 || side != 0) return;
      // The address of the owner's halfword counter, not its value, because the loop below lowers
      // it in place.
      const uint32_t carried = rd32(rdram, unit + ur::kOwner) + pr::kThirdCounter;
      // The unloaded objects keep their records, carried by no one and drawn nowhere.
      for (uint32_t o = rd32(rdram, unit + ur::kCarried); o != 0; o = rd32(rdram, unit + ur::kCarried)) {
        // Takes the head off the unit's list by moving the unit's link to the next object. The
        // loop then reads the head again, so it ends with an empty list and a later contact can't
        // count the same objects twice.
        wr32(rdram, unit + ur::kCarried, rd32(rdram, o + weapons::counted_object::kLink));
        // One object moves from the carried count to the delivered count per pass: three objects
        // brought to a zone at 1 leave it at 4 and the owner's counter 3 lower.
        wr32(rdram, r + gz::kDelivered, rd32(rdram, r + gz::kDelivered) + 1);
        wr16(rdram, carried, static_cast<uint16_t>(rd16(rdram, carried) - 1));
      }
      // Stands after the loop, so it is also tested when the unit brought nothing.
      if (rds32(rdram, r + gz::kDelivered) >= rds32(rdram, weapons::kCountedTotal)) {
        call(rdram, ctx, kMarkHumanPlayersWon);
      }
      return;
    }
    default:
      return;
  }
}

void goalZoneMessage(uint8_t* rdram, quorl_context* ctx) {
  // The third argument selects the message; code 0 is the contact, and other codes are dropped
  // before a frame is made.
  if (arg(ctx, 2) != 0) return;
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kGoalZoneContact, {arg(ctx, 0), arg(ctx, 1)});
}

}  // namespace game::objects
