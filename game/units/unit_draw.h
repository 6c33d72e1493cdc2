#pragma once
// The draw side of process kind 4: the views that see a unit, its body and turret matrices from
// its pose, the teleport squash and the roll, the type's part list with its animations, the
// shadow, the colour-sequence overlays and attached objects, the boost trail, the fade and
// shimmer, and the owner's screen tint during the timed states. Beside it the overlay model of a
// unit type in one colour and the squash of a matrix.
//
// Every function is a translated game function at its console address.
#include <cstdint>

#include "game/contract.h"
#include "game/units/contract.h"
#include "runtime/quorl.h"

namespace game::units {

void unitProcessDraw(uint8_t* rdram, quorl_context* ctx);    // a0 process -> none
void func_80092C38(uint8_t* rdram, quorl_context* ctx);      // a0 unit, a1 position, a2 variant
void drawUnitSequences(uint8_t* rdram, quorl_context* ctx);  // a0 unit, a1 MatrixF, a2 view mask
void queueUnitOverlay(uint8_t* rdram, quorl_context* ctx);   // type, MatrixF, r, g; sp+0x10 b, view
void squashMatrix(uint8_t* rdram, quorl_context* ctx);       // a0 MatrixF, a1 size, a2 height, a3 p

inline constexpr Service kUnitProcessDraw{0x80094744, "unitProcessDraw"};
inline constexpr Service kDrawUnit{0x80092C38, "func_80092C38"};
inline constexpr Service kDrawUnitSequences{0x8009299C, "drawUnitSequences"};
inline constexpr Service kSquashMatrix{0x8009277C, "squashMatrix"};

// Constants of the game's data (floats unless said otherwise).
namespace draw_data {
// The squash: p thresholds, offsets, divisors, bases, factors and levels of its three stages, the
// one and the lift divisor, for squashMatrix and for the draw.
struct Squash {
  uint32_t t1, o1, d1, c1, k1, a1, t2, o2, d2, c2, k2, a2, d3, c3, k3, e3, one, lift;
};
constexpr Squash kSquashMatrix{0x80071F90, 0x80071F94, 0x80071F98, 0x80071F9C, 0x80071FA0, 0x80071FA4,
                               0x80071FA8, 0x80071FAC, 0x80071FB0, 0x80071FB4, 0x80071FB8, 0x80071FBC,
                               0x80071FC0, 0x80071FC4, 0x80071FC8, 0x80071FCC, 0x80071FD0, 0x80071FD4};
constexpr Squash kDrawSquash{0x80072074, 0x80072078, 0x8007207C, 0x80072080, 0x80072084, 0x80072088,
                             0x8007208C, 0x80072090, 0x80072094, 0x80072098, 0x8007209C, 0x800720A0,
                             0x800720A4, 0x800720A8, 0x800720AC, 0x800720B0, 0x800720B4, 0x800720B8};
constexpr uint32_t kMatrixTemplate = 0x80071FDC;     // 68 bytes: a MatrixF with its cache word
constexpr uint32_t kRecoilTemplate = 0x8007192C;     // 64 bytes
constexpr uint32_t kTrailColours = 0x8007202C;       // two 4-byte colours
constexpr uint32_t kRollPoint = 0x80072020;          // x, y of the roll's point and vector
constexpr uint32_t kRollHeight = 0x800720BC;
constexpr uint32_t kCarriedHeight = 0x80072034;
constexpr uint32_t kTintEnd = 0x80072038;            // double
constexpr uint32_t kTintScale = 0x80072040;          // split beside it
constexpr uint32_t kSpringScale1 = 0x80072048, kSpringSplit1 = 0x80072050;  // doubles
constexpr uint32_t kSpringScale2 = 0x80072058, kSpringSplit2 = 0x80072060;  // doubles
constexpr uint32_t kUnitScale = 0x80072068;          // also the one of the unsquash
constexpr uint32_t kSquashDivisor = 0x8007206C, kUnsquashDivisor = 0x80072070;
constexpr uint32_t kShimmerDivisor = 0x800720C0, kShimmerOffset = 0x800720D4;
constexpr uint32_t kShimmerRate = 0x800720D8, kShimmerValue = 0x800720DC;
constexpr uint32_t kShimmerEnd = 0x800720E0, kShimmerScale = 0x800720E4;
constexpr uint32_t kFadeDivisor = 0x800720E8, kFadeEnd = 0x800720EC, kFadeScale = 0x800720F0;  // split beside
constexpr uint32_t kMuzzleBase = 0x80072140, kMuzzleScale = 0x80072144;
constexpr uint32_t kScrollBase = 0x80072148, kScrollScale = 0x8007214C;
constexpr uint32_t kRecoilBase = 0x80072150;
constexpr uint32_t kSpeedMarkScale = 0x80072154;
constexpr uint32_t kArmedModels = 0x80123BC8;        // 96-byte records, word 0 the model slot
constexpr uint32_t kArmedModelBytes = 96;
}  // namespace draw_data

}  // namespace game::units
