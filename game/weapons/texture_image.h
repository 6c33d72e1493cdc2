#pragma once
// The animated texture image (process kind 9): a 64 x 32 field of one-byte intensities computed
// anew every frame. 200 dots of light rise, drift sideways with wrap-around, glow onto their
// neighbours and fade, and are reborn at the bottom when their brightness runs out. At level start
// the process is started on the image that the first G_SETTIMG of a model's display list loads;
// from then on it overwrites the image's 2,048 bytes every frame, so that every list that loads
// the image shows the animation. It has no message or draw handler and never ends by itself.
//
// The dots are shared by every kind-9 process: starting another re-seeds them.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::weapons {

constexpr int32_t kTextureImageKind = 9;

// TextureImageKind9: the per-kind word of the process.
namespace texture_image {
constexpr uint32_t kImage = 0x0C;  // console address of the 2,048-byte image
constexpr uint32_t kColumns = 64, kRows = 32, kBytes = kColumns * kRows;
}  // namespace texture_image

// TextureDot: 24 bytes, 200 of them in textureDots.
namespace texture_dot {
constexpr uint32_t kX = 0x00;           // f32 column
constexpr uint32_t kY = 0x04;           // f32 row
constexpr uint32_t kStepX = 0x08;       // f32 column step per frame
constexpr uint32_t kStepY = 0x0C;       // f32 row step per frame (negative: the dot rises)
constexpr uint32_t kBrightness = 0x10;  // f32
constexpr uint32_t kFade = 0x14;        // f32 brightness step per frame (negative)
constexpr uint32_t kBytes = 24;
}  // namespace texture_dot
constexpr uint32_t kTextureDots = 0x803A7050;
constexpr int32_t kTextureDotCount = 200;

// Game words.
constexpr uint32_t kDotBaseBrightness = 0x80123B70;   // s32
constexpr uint32_t kDotBrightnessRange = 0x80123B74;  // u32, the divisor of a remainder
constexpr uint32_t kDotsAnimated = 0x80123B78;        // s32: the first n dots move (at most 200)

// The seeding constants: floats for the column step's range and base, the row speed's range and
// base, the life length's base and the start row, and the double 2^32 of the unsigned conversion.
struct DotSeeding {
  uint32_t step_range, step_base, speed_range, speed_base, life_base, start_row, two_to_32;
};
constexpr DotSeeding kFirstSeeding = {0x800752EC, 0x800752F8, 0x800752FC, 0x80075300,
                                      0x80075304, 0x80075308, 0x800752F0};
constexpr DotSeeding kRebirthSeeding = {0x800752B0, 0x800752B4, 0x800752B8, 0x800752BC,
                                        0x800752C8, 0x800752D8, 0x800752D0};
constexpr DotSeeding kSpareSeeding = {0x80075278, 0x8007527C, 0x80075280, 0x80075284,
                                      0x80075290, 0x800752A0, 0x80075298};
constexpr uint32_t kDotWrapAdd = 0x800752DC;  // f32 added to a column that became negative
constexpr uint32_t kDotWrapAt = 0x800752E0;   // f32 subtracted from a column at or above it
constexpr uint32_t kDotGlow1 = 0x800752E4, kDotGlow2 = 0x800752E8;  // f32 glow factors

// The checks of the remainder by kDotBrightnessRange in each seeding, which a range of 0 raises.
constexpr uint32_t kSpareSeedingCheck = 0x800D93BC;
constexpr uint32_t kRebirthSeedingCheck = 0x800D950C;
constexpr uint32_t kFirstSeedingCheck = 0x800D99E4;

void seedTextureDot(uint8_t* rdram, quorl_context* ctx);                    // 0x800D92E0
void advanceTextureDot(uint8_t* rdram, quorl_context* ctx);                 // 0x800D942C
void textureImageUpdate(uint8_t* rdram, quorl_context* ctx);                // 0x800D97EC
void startTextureImageProcess(uint8_t* rdram, quorl_context* ctx);          // 0x800D9900
void startTextureImageFromDisplayList(uint8_t* rdram, quorl_context* ctx);  // 0x800D9A88
void startTextureImageProcesses(uint8_t* rdram, quorl_context* ctx);        // 0x800D9AE0

}  // namespace game::weapons
