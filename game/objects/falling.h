#pragma once
// Falling objects (process kind 48) and toppling parts (process kind 49).
//
// A falling object, placed by a level item of type 29, hangs out of sight until an area wave
// reaches it. Up to a minute of frames later it falls, tumbling with the height it still has, and
// rests at height 0 for the rest of the level. It answers area queries as a ranked receiver.
//
// A toppling part tilts about a pivot for 60 frames while it turns, then slides down a slope in the
// direction of its heading, wobbling on four periods of its own, and ends after 101 frames.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kKind48 = 48, kKind49 = 49;

// ItemObjectKind48: the per-kind words of the record.
namespace falling_object {
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height
constexpr uint32_t kZone = 0x18;      // byte
constexpr uint32_t kHeading = 0x1A;   // u16 Angle16
constexpr uint32_t kPart = 0x1C;      // LevelPartEntry of the model
constexpr uint32_t kState = 0x20;     // s32, below
constexpr uint32_t kStamp = 0x24;     // s32 frame of the release
constexpr uint32_t kSpeed = 0x28;     // f32 vertical speed
constexpr uint32_t kSpin1 = 0x2C;     // u16 182..363
constexpr uint32_t kSpin2 = 0x2E;     // u16 182..363
constexpr uint32_t kRadius = 0x30;    // s16 view radius

enum State : int32_t { kWaiting = 0, kReleased = 1, kFalling = 2, kLanded = 3 };
constexpr int32_t kReleaseFrames = 120;  // falls when more frames than this have passed
constexpr int16_t kViewRadius = 30;

// Game data.
constexpr uint32_t kSpeedRange = 0x800770D0, kSpeedOffset = 0x800770D4, kSpeedFactor = 0x800770D8;
constexpr uint32_t kStartHeight = 0x800770DC;
constexpr uint32_t kMatrixTemplate = 0x800770E0;  // MatrixF and its cache word, 68 bytes
constexpr uint32_t kSpin1Split = 0x80077124, kSpin2Split = 0x80077128;
constexpr uint32_t kSpeedChange = 0x8007712C;
}  // namespace falling_object

// ObjectKind49: the per-kind words of the record.
namespace toppling_part {
constexpr uint32_t kPosition = 0x0C;  // f32 x, y, height of the pivot's place
constexpr uint32_t kHeading = 0x18;   // u16 Angle16, the direction of the fall
constexpr uint32_t kZone = 0x1A;      // byte
constexpr uint32_t kModel = 0x1C;     // model address
constexpr uint32_t kSpawnFrame = 0x20;  // s32 frameCounter
constexpr uint32_t kPeriods = 0x24;   // 4 x s32 wobble periods P1..P4, 15..44 frames
constexpr uint32_t kRadius = 0x34;    // s32 visibility radius

constexpr uint32_t kRecordBytes = 56;
constexpr int32_t kLifeFrames = 100;  // ends at the first update with an older age
constexpr int32_t kTiltFrames = 60, kFullTilt = 5462;
constexpr int32_t kSpinFrames = 90, kFullSpin = 2730;
constexpr uint32_t kCue = 43;

// Game data.
constexpr uint32_t kPivot = 0x80077280;      // f32 x, y, height in the model's frame
constexpr uint32_t kSpinWobble = 0x8007728C;  // f32
constexpr uint32_t kSlideSpeed = 0x80077290;  // f32 per frame after the tilt
}  // namespace toppling_part

void spawnItemType29(uint8_t* rdram, quorl_context* ctx);        // 0x800F33C0
void itemObject48Draw(uint8_t* rdram, quorl_context* ctx);       // 0x800F352C
void itemObject48Update(uint8_t* rdram, quorl_context* ctx);     // 0x800F36D0
void itemObject48AreaQuery(uint8_t* rdram, quorl_context* ctx);  // 0x800F375C
void itemObject48AreaWave(uint8_t* rdram, quorl_context* ctx);   // 0x800F3794
void itemObject48Message(uint8_t* rdram, quorl_context* ctx);    // 0x800F3800
void spawnObjectKind49(uint8_t* rdram, quorl_context* ctx);      // 0x800F6650
void objectKind49Update(uint8_t* rdram, quorl_context* ctx);     // 0x800F67C8
void objectKind49Draw(uint8_t* rdram, quorl_context* ctx);       // 0x800F67F0

}  // namespace game::objects
