#pragma once
// The per-frame motion of a unit against the grid: friction and throttle, integration, a sweep of
// the unit's entry in sub-steps shorter than half its smaller side, the push out of what it meets
// along a chosen direction with retries from the frame's start, the destruction of a unit on the
// front of a moving object chain, and on success the bounce, the rumble and message 0 to what was
// hit. Beside it the contact resolver, the penetration measure, the chain-front test and the drive
// step without the grid.
//
// Floats that follow an address arrive as their bits in the next integer register; the fifth and
// later arguments are stack words.
#include <cstdint>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::collision {

// ---- the translated functions -----------------------------------------------------------------
// ignored, entry A, entry B, direction, then the deepest corner out -> f0 squared depth
void entryPenetrationDepth(uint8_t* rdram, quorl_context* ctx);
// body, entry, probe (in/out), start, then contacts, count, owner out, point out, side out -> 0, 1
void resolveMoveContacts(uint8_t* rdram, quorl_context* ctx);
// contacts, count -> 1 when one is the front face of a chain's leading member
void contactsHitChainFront(uint8_t* rdram, quorl_context* ctx);
// see the contract -> 0 moved, 1 blocked
void moveWithCollision(uint8_t* rdram, quorl_context* ctx);
// body, throttle, heading, position
void driveBody(uint8_t* rdram, quorl_context* ctx);

// Console addresses of the functions above that no contract names.
inline constexpr Service kEntryPenetrationDepth{0x800B6CC4, "entryPenetrationDepth"};
inline constexpr Service kResolveMoveContacts{0x800B6F40, "resolveMoveContacts"};
inline constexpr Service kContactsHitChainFront{0x800B739C, "contactsHitChainFront"};
inline constexpr Service kDriveBody{0x800B8100, "driveBody"};

// The game's constants of the movement (floats unless said otherwise).
namespace movement_data {
constexpr uint32_t kOppositeLimit = 0x80073118;  // push directions that sum below this cancel
constexpr uint32_t kShortWayBack = 0x80073120;   // double: a way back this short takes the normals
constexpr uint32_t kPushMargin = 0x80073128;     // added to the depth of a push out
constexpr uint32_t kMoveSpeedFactor = 0x8007312C;  // the neutral speed factor of the move
constexpr uint32_t kStepMargin = 0x80073130;     // taken off the half side of a sweep step
constexpr uint32_t kRumbleShare = 0x80073134;    // speed share above which a hit rumbles
constexpr uint32_t kRumbleScale = 0x80073138;    // double
constexpr uint32_t kRumbleSplit = 0x80073140;    // double
constexpr uint32_t kBounce = 0x80073148;         // speed factor after a push out
constexpr uint32_t kDriveSpeedFactor = 0x8007314C;  // the neutral speed factor of driveBody
constexpr uint32_t kChainMemberKind = 0x200000;  // kind bits of a chain member's entry, exactly
constexpr uint32_t kMoveMask = 0xE4540F;         // what a moving unit meets
}  // namespace movement_data

}  // namespace game::collision
