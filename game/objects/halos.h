#pragma once
// Unit halos (process kind 60), the animated level texture (process kind 29) and the level's
// colours in that texture's display lists.
//
// A halo is a translucent model turning about three axes, fading in over 6 frames and out until
// frame 51; it follows the unit it is attached to (and ends when the unit's process changes) or
// stands free at a point. The unit code and the capture of armed objects start three at once.
//
// The level texture: one kind-29 process keeps three copies of a 120-byte display list in the game
// data. Every update writes the tile settings, two scroll offsets and the combine mode into the
// next copy and points every registered model part (word +4, the list its part runs before its
// geometry) at it, so that the copy written is never the one the parts used before. Level items
// of type 34 register parts; applyLevelColours writes the level's prim and env colours into all
// three copies.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kHaloKind = 60;
constexpr int32_t kLevelTextureKind = 29;

// ObjectKind60: the per-kind words of a halo.
namespace halo {
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height (a free halo)
constexpr uint32_t kZone = 0x18;      // byte (a free halo)
constexpr uint32_t kUnit = 0x1C;      // UnitRecord followed, 0 = free
constexpr uint32_t kSerial = 0x20;    // serial of that unit's process at the spawn
constexpr uint32_t kAngles = 0x24;    // three u16 Angle16
constexpr uint32_t kRates = 0x2A;     // three halfwords: 364..1023 or their negatives
constexpr uint32_t kSpawned = 0x30;   // s32 frameCounter at the spawn
constexpr uint32_t kScale = 0x34;     // f32, also the visibility radius
constexpr int32_t kFadeIn = 6;        // frames
constexpr int32_t kFadeOut = 45;      // frames after the fade-in
constexpr int32_t kLife = 51;         // the update ends a halo this many frames after its spawn
}  // namespace halo

// ObjectKind29: the per-kind words of the level texture.
namespace level_texture {
constexpr uint32_t kPhase = 0x0A;   // byte 0..2: the copy in use
constexpr uint32_t kCount = 0x0B;   // byte: registered parts
constexpr uint32_t kParts = 0x0C;   // ten ModelPart addresses
constexpr uint32_t kMaxParts = 10;
}  // namespace level_texture

// The singleton word (0 = no kind-29 process) and the three display lists (copy k at
// kTextureAnimLists + kTextureAnimListBytes k).
constexpr uint32_t kKind29Singleton = 0x80125AC0;
constexpr uint32_t kTextureAnimLists = 0x80125AC8;
constexpr uint32_t kTextureAnimListBytes = 120;
// Offsets of the commands written in each copy.
namespace texture_list {
constexpr uint32_t kTile1 = 8, kTile0 = 16, kTileSize1 = 24, kTileSize0 = 32, kCombine = 80;
constexpr uint32_t kPrimColour = 96, kEnvColour = 104;
}  // namespace texture_list

// Read-only data of the game.
constexpr uint32_t kHaloMatrixTemplate = 0x800772A0;  // MatrixF and its cache word, 68 bytes
constexpr uint32_t kHaloModelWord = 0x803A561C;       // modelTable entry 159
constexpr uint32_t kScrollFactorS = 0x800772F0;       // f32 S0
constexpr uint32_t kScrollFactorT = 0x80077318;       // f32 T0
constexpr uint32_t kWobbleS = 0x800772F8;             // doubles d1, d2, d3
constexpr uint32_t kWobbleT = 0x80077320;             // doubles e1, e2, e3
constexpr uint32_t kWobbleSplitS = 0x80077310;        // double
constexpr uint32_t kWobbleSplitT = 0x80077340;        // double
constexpr uint32_t kWobbleAmplitudeS = 0x80077338;    // f32
constexpr uint32_t kWobbleAmplitudeT = 0x80077348;    // f32

void objectKind60Draw(uint8_t* rdram, quorl_context* ctx);    // 0x800F6C70
void spawnObjectKind60(uint8_t* rdram, quorl_context* ctx);   // 0x800F6ED0
void objectKind60Update(uint8_t* rdram, quorl_context* ctx);  // 0x800F708C
void applyLevelColours(uint8_t* rdram, quorl_context* ctx);   // 0x800F7150
void spawnObjectKind29(uint8_t* rdram, quorl_context* ctx);   // 0x800F71FC
void objectKind29Update(uint8_t* rdram, quorl_context* ctx);  // 0x800F7230
void resetKind29Counter(uint8_t* rdram, quorl_context* ctx);  // 0x800F756C
void spawnItemType34(uint8_t* rdram, quorl_context* ctx);     // 0x800F757C

}  // namespace game::objects
