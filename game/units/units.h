#pragma once
// The unit table: creating, grouping and taking away units; damage, hits and destruction with
// their scoring, wrecks and dropped items; the placement test of spawn spots, teleports and warps;
// the hit window; the unit's sounds; and small step operations. The record layouts are in
// game/units/contract.h (unit_record, unit_spawn, unit_type).
//
// Every function is a translated game function at its console address (game/units/contract.h).
#include <cstdint>

#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/units/contract.h"
#include "runtime/quorl.h"

namespace game::units {

// ---- constants of the game's data (floats unless said otherwise) --------------------------------
namespace unit_data {
// Creation.
constexpr uint32_t kWideSizeScale = 0x800718F0;  // size scale of an owner with the wide-view flag
constexpr uint32_t kSizeScale = 0x800718F4;
constexpr uint32_t kExtentValue = 0x800718F8;
constexpr uint32_t kArmedOffsetX1 = 0x800718FC;  // the two attached armed objects' offsets
constexpr uint32_t kArmedOffsetHeight = 0x80071900;
constexpr uint32_t kArmedOffsetX2 = 0x80071904;
constexpr uint32_t kAllWeaponsSwitch = 0x80125AB1;  // byte
constexpr uint32_t kAllWeaponsMarks = 0x8011F218;   // u16 per player 0 and 1: the HUD's mark
constexpr uint32_t kCountedTotal = 0x802194B0;      // s32: the units and objects that count
// Damage.
constexpr uint32_t kInvulnerableHumans = 0x80125AB0;  // byte
constexpr uint32_t kSelfDestruct = 0x80114694;        // u16: lifts the invulnerability
constexpr uint32_t kTypeFactor2 = 0x80071908, kTypeFactor6 = 0x8007190C, kTypeFactorOther = 0x80071910;
constexpr uint32_t kPushRandom = 0x80071914, kPushBase = 0x80071918;
constexpr uint32_t kKnockFactor = 0x8007191C, kKnockDivisor = 0x80071920;
constexpr uint32_t kKnockRandom = 0x80071924, kKnockBase = 0x80071928;
constexpr uint32_t kImpactThreshold = 0x8007229C;
constexpr uint32_t kSplashReach = 0x80072280, kSplashFalloff = 0x80072284, kSplashRandom = 0x8007228C;
constexpr uint32_t kSplashDivisor = 0x80072290, kSplashBase = 0x80072294, kSplashSpan = 0x80072298;
constexpr uint32_t kDestroyEffect = 0x80115BC8;  // EffectDefinition of a destroyed unit
constexpr uint32_t kKind49Model = 0x803A5660;    // words handed to the kind-49 object of type 11
constexpr uint32_t kKind49Word = 0x803A56C0;
constexpr uint32_t kLoadedModels = 0x803A53A0;   // word per model slot, 0 = not loaded
// Teleport, warp, springs and sequences.
constexpr uint32_t kTeleportEffect = 0x80116030;
constexpr uint32_t kTeleportRise = 0x80071DAC;  // divisor of the departure effect's height
constexpr uint32_t kSpringPull = 0x80071DA4, kSpringDamping = 0x80071DA8;
constexpr uint32_t kWarpRateBoost = 0x80071DB0, kWarpCountdown = 0x80071DB4, kWarpRate = 0x80071DB8;
constexpr uint32_t kWarpDone = 0x80071DC0;  // double
constexpr uint32_t kWarpCountdownStep = 0x80071DC8;
// The engine, charge and boost sounds.
constexpr uint32_t kPitchOffset = 0x80072268, kPitchDivisor = 0x8007226C;
constexpr uint32_t kBoostThreshold = 0x80072270;  // double
constexpr uint32_t kBoostOffset = 0x80072278, kBoostLevel = 0x8007227C;
constexpr uint32_t kTypePitches = 0x80114698;  // float per unit type
}  // namespace unit_data

// ---- the unit table -----------------------------------------------------------------------------
void clearUnits(uint8_t* rdram, quorl_context* ctx);           // 0x8008AD80
void createUnit(uint8_t* rdram, quorl_context* ctx);           // 0x8008AE04
void removeUnitFromOwner(uint8_t* rdram, quorl_context* ctx);  // 0x8008B6D0
void setUnitGroup(uint8_t* rdram, quorl_context* ctx);         // 0x8008B788
void unitIsLive(uint8_t* rdram, quorl_context* ctx);           // 0x80095B68

// ---- damage and destruction ---------------------------------------------------------------------
void destroyUnit(uint8_t* rdram, quorl_context* ctx);             // 0x8008B82C
void damageUnit(uint8_t* rdram, quorl_context* ctx);              // 0x8008BD5C
void unitTypeFactor(uint8_t* rdram, quorl_context* ctx);          // 0x8008BE74
void pushUnitAtAngle(uint8_t* rdram, quorl_context* ctx);         // 0x8008BEC4
void applyHitToUnit(uint8_t* rdram, quorl_context* ctx);          // 0x8008BF5C
void randomisedImpactAmount(uint8_t* rdram, quorl_context* ctx);  // 0x80096294
void playImpactSound(uint8_t* rdram, quorl_context* ctx);         // 0x8009660C

// ---- spawn spots, teleport, warp and the unit's services -----------------------------------------
void gridEntryBlocked(uint8_t* rdram, quorl_context* ctx);       // 0x8008F3FC
void isSpawnSpotFree(uint8_t* rdram, quorl_context* ctx);        // 0x8008F4AC
void stepUnitSprings(uint8_t* rdram, quorl_context* ctx);        // 0x8008F78C
void syncUnitGridEntry(uint8_t* rdram, quorl_context* ctx);      // 0x8008F7E8
void unitTeleportStep(uint8_t* rdram, quorl_context* ctx);       // 0x8008F874
void unitWarpStep(uint8_t* rdram, quorl_context* ctx);           // 0x80090040
void countdownWarpFlag(uint8_t* rdram, quorl_context* ctx);      // 0x80090218
void advanceUnitSequences(uint8_t* rdram, quorl_context* ctx);   // 0x8009025C
void isPairTwoOne(uint8_t* rdram, quorl_context* ctx);           // 0x80095B50
void playUnitCue(uint8_t* rdram, quorl_context* ctx);            // 0x80095B90
void stopUnitSounds(uint8_t* rdram, quorl_context* ctx);         // 0x80095BE4
void updateUnitEngineSound(uint8_t* rdram, quorl_context* ctx);  // 0x80095C50
void unitHitWindowOpen(uint8_t* rdram, quorl_context* ctx);      // 0x80096250
void startUnitTeleport(uint8_t* rdram, quorl_context* ctx);      // 0x800966D4

// ---- what the unit code of this folder shares ---------------------------------------------------
namespace unit_calls {

// Services of the system core, by console address.
constexpr uint32_t kPlaySoundCue = 0x800979F4;   // cue -> SoundHandle
constexpr uint32_t kStopSound = 0x80097BA4;      // handle, 0 -> none
constexpr uint32_t kPlaySoundAt = 0x80097FB4;    // cue, x, y, level (float bits), group (stack) -> handle
constexpr uint32_t kIsSoundHandleActive = 0x800981E0;
constexpr uint32_t kStartRumble = 0x80098B58;    // player, level, two timings -> none
constexpr uint32_t kSinAngle16 = 0x8009D4B0, kCosAngle16 = 0x8009D510;  // Angle16 -> f0
constexpr uint32_t kRandFloat = 0x8009D8A0;      // f12 scale -> f0
constexpr uint32_t kRandInt = 0x8009D914;
constexpr uint32_t kGameModeRangeTest = 0x8009D144;
constexpr uint32_t kSpawnProcess = 0x800A18D0;
constexpr uint32_t kMessageProcessesNearPoint = 0x800A2B9C;

constexpr uint32_t kUnitKind = 4;
constexpr uint32_t kGeneratorKind = 13;
constexpr uint32_t kGeneratorCount = 43;  // byte of a generator's record: the units it has out

inline uint32_t arg(const quorl_context* ctx, int reg) { return quorl::arg_u32(ctx, reg); }
// The caller's outgoing stack word at sp + offset (read before the callee lowers sp).
inline uint32_t caller_stack_word(const uint8_t* rdram, const quorl_context* ctx, uint32_t offset) {
  return rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + offset);
}

inline uint32_t unit_type_record(const uint8_t* rdram, uint32_t unit) {
  return unit_type::kTable + unit_type::kBytes * rd32(rdram, unit + unit_record::kType);
}
inline uint32_t unit_flags(const uint8_t* rdram, uint32_t unit) { return rd32(rdram, unit + unit_record::kFlags); }
// The unit's rounds of a weapon id, and their address.
inline uint32_t ammo_at(uint32_t unit, uint32_t id) { return unit + unit_record::kAmmo + 2 * id; }
inline uint16_t ammo(const uint8_t* rdram, uint32_t unit, uint32_t id) { return rd16(rdram, ammo_at(unit, id)); }
inline uint32_t owner_of(const uint8_t* rdram, uint32_t unit) { return rd32(rdram, unit + unit_record::kOwner); }
inline bool pad_driven(const uint8_t* rdram, uint32_t unit) {
  return (unit_flags(rdram, unit) & unit_record::kPadDriven) != 0;
}
// Registers the unit's GridEntry at (x, y) with its type's extents scaled by its size scale, the
// heading, kind bits 8 and the cell; the index, or 0xFFFF when the grid took none.
uint32_t register_unit_entry(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t owner, int32_t x, int32_t y,
                             uint32_t heading, uint32_t cell);
// The address of GridEntry `index`, 0 for an index that names no entry (0xFFFF).
uint32_t grid_entry_address(uint32_t index);

// f0 of a float function of one integer argument (sinAngle16, cosAngle16) or of a float in f12.
float call_angle(uint8_t* rdram, quorl_context* ctx, uint32_t vram, uint32_t angle);
float rand_float(uint8_t* rdram, quorl_context* ctx, float scale);

// Pushes both jolt springs by k along the angle rel (relative to the hull): spring 1 gains k cos
// rel, spring 2 loses k sin rel, and both stop.
void push_springs(uint8_t* rdram, quorl_context* ctx, uint32_t unit, uint32_t rel, float k);

// The damage rule of damageUnit, the contact effects and the unit messages: message 7 to an
// attacker (a PlayerRecord, 0 for none) of the victim's team; nothing more for a pad unit while
// the invulnerability option holds outside a self-destruct; else the hit points fall by the
// amount with the hit stamp renewed, and a unit left below 1 keeps 1 and is destroyed in the mode.
void damage_rule(uint8_t* rdram, quorl_context* ctx, uint32_t unit, int32_t amount, uint32_t attacker, uint32_t mode);

// The step operations the unit update carries copies of: both jolt springs relaxed with the pull
// and damping floats at the addresses; the unit's grid entry given its heading, position and
// height (none for a unit without an entry); the countdown of kAfterWarp by the float at the
// address; the two colour-sequence channels advanced.
void step_springs(uint8_t* rdram, uint32_t unit, uint32_t pull_at, uint32_t damping_at);
void sync_grid_entry(uint8_t* rdram, quorl_context* ctx, uint32_t unit);
void count_down_after_warp(uint8_t* rdram, uint32_t unit, uint32_t step_at);
void advance_sequences(uint8_t* rdram, uint32_t unit);

// The unit taken off the owner's list of a group 0..3 with the count byte (a unit not in it leaves
// both alone), or pushed on its head with the count byte.
void leave_group_list(uint8_t* rdram, uint32_t unit, uint32_t owner, int32_t group);
void join_group_list(uint8_t* rdram, uint32_t unit, uint32_t owner, uint32_t group);

// Takes the unit out of its owner's group list and the table: the list and its count byte (groups
// 0..3), the unit count, the alive flag, the process's link, group 4 and the behaviour hook.
void take_unit_out(uint8_t* rdram, quorl_context* ctx, uint32_t unit);

}  // namespace unit_calls

}  // namespace game::units
