#pragma once
// The flame stream (process kind 35), the units' stream weapon. The weapon code spawns one process
// per burst of fire and, on every frame it keeps firing, hands it the muzzle and aim, upon which the
// process emits one flame segment at its next update. Segments fly out along the aim with the
// shooter's motion, grow, slow, sink and change colour with age, and end after 26 updates; each
// eighth one casts the stretch back to the newest against the grid, so that walls block the stream,
// the objects it touches get hit messages and the ground keeps scorch marks (kind 63). The draw
// stretches a camera-facing quad from each segment to the next older one.
//
// Segments come from one pool of 200 shared by every stream. The pool's free list is built once
// per session and never rebuilt: segments of streams dropped when the game mode changes stay out of
// the pool, as on the console, whose pool state online peers share.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::objects {

constexpr int32_t kFlameStreamKind = 35;

// ProjectileKind35: the per-kind words of the stream's ProcessRecord.
namespace flame_stream {
constexpr uint32_t kOwner = 0x0C;          // the firing unit's ProcessRecord (kind 4)
constexpr uint32_t kOwnerSerial = 0x10;    // the owner's serial word when the stream started
constexpr uint32_t kNewest = 0x14;         // the newest StreamSegment, 0 = none
constexpr uint32_t kShooterVelocity = 0x18;  // f32 x, y
constexpr uint32_t kVelocityFactor = 0x20;   // f32
constexpr uint32_t kEmitter = 0x24;        // f32 x, y, height of the last aim
constexpr uint32_t kRequest = 0x30;        // u16: 1 = emit one segment at the next update
constexpr uint32_t kYaw = 0x32;            // u16 Angle16
constexpr uint32_t kPitch = 0x34;          // u16 Angle16
constexpr uint32_t kSource = 0x36;         // s16: the further hit parameter of its hits
constexpr uint32_t kPlayer = 0x38;         // byte: the attacking player, 127 = none
constexpr uint32_t kBlockingLife = 0x39;   // byte: segments whose life is not above it stop moving
constexpr uint32_t kZone = 0x3A;           // byte
constexpr uint32_t kCount = 0x3B;          // byte: segments in the list
constexpr uint32_t kSegmentLife = 0x3C;    // byte: the life of a new segment
}  // namespace flame_stream

// StreamSegment: 44 bytes, the pool's 200 from kSegments.
namespace stream_segment {
constexpr uint32_t kNext = 0x00;       // the next older segment, or the free-list link
constexpr uint32_t kPrevious = 0x04;   // the next newer segment
constexpr uint32_t kStream = 0x08;     // the stream's ProcessRecord
constexpr uint32_t kPosition = 0x0C;   // f32 x, y, height
constexpr uint32_t kYaw = 0x18;        // u16
constexpr uint32_t kPitch = 0x1A;      // u16
constexpr uint32_t kAge = 0x1C;        // f32, grows by the speed base every update; read by nothing
constexpr uint32_t kPhase = 0x20;      // byte, grows by 9 every update; read by nothing
constexpr uint32_t kLife = 0x21;       // byte: updates left
constexpr uint32_t kSize = 0x24;       // f32
constexpr uint32_t kSerial = 0x28;     // u16 from the pool's counter
constexpr uint32_t kBytes = 44;
constexpr uint32_t kSegments = 0x803AB550;
constexpr int kCount = 200;
constexpr uint32_t kLife0 = 26;        // the life every segment starts with
constexpr uint32_t kTestSerial = 4;    // segments whose serial mod 8 is this test the grid
}  // namespace stream_segment

// StreamSegmentPool: the control record in the game's data.
namespace stream_pool {
constexpr uint32_t kControl = 0x801255E4;
constexpr uint32_t kFreeHead = 0x00;  // the first free segment, 0 = empty
constexpr uint32_t kBuilt = 0x04;     // 1 once the free list has been built
constexpr uint32_t kSerials = 0x08;   // u16 counter of segments handed out
constexpr uint32_t kSize = 0x0C;      // f32: the size of a new segment, as an unsigned byte
}  // namespace stream_pool

// The segment descriptions and start parameters the stream builds on its stack.
namespace segment_description {
constexpr uint32_t kStream = 0x00, kPosition = 0x04, kYaw = 0x10, kPitch = 0x12, kLife = 0x14, kSize = 0x18;
constexpr uint32_t kBytes = 0x1C;
}  // namespace segment_description
namespace stream_start {
constexpr uint32_t kOwner = 0x00, kPosition = 0x04, kYaw = 0x10, kPitch = 0x12, kZone = 0x14, kLife = 0x16;
constexpr uint32_t kShooterVelocity = 0x18, kVelocityFactor = 0x20, kSource = 0x24, kPlayer = 0x28;
constexpr uint32_t kBytes = 0x2C;
}  // namespace stream_start

// The three 1 KiB flame images, copied from the cartridge at every spawn.
constexpr uint32_t kStreamImages = 0x803AA750;
constexpr uint32_t kStreamImageRom = 0xB0102068;
constexpr uint32_t kStreamImageBytes = 0x400;
constexpr int kStreamImageCount = 3;

// Game data.
constexpr uint32_t kStreamLastHit = 0x801255D8;    // f32 x, y, height of the last first-cast hit
constexpr uint32_t kStreamDraws = 0x80125630;      // s32: draws of a stream so far
constexpr uint32_t kStreamQuadLists = 0x801257D8;  // two words 8 bytes apart: the quad's lists
constexpr uint32_t kStreamGroups = 0x80125968;     // three words: the colour classes' group lists
constexpr uint32_t kStreamMaterial = 0x80125978;   // every queued quad's material
constexpr uint32_t kStreamTexCoords = 0x80125634;  // four f32 pairs
constexpr uint32_t kStreamPuff = 0x80116484;       // EffectDefinition of a dying segment
// Read-only data.
constexpr uint32_t kStreamSizeSplit = 0x80076D90;  // f32
constexpr uint32_t kStreamAngleSplit = 0x80076D98; // f64
constexpr uint32_t kStreamRadiusFactor = 0x80076DA0, kStreamJitterRange = 0x80076DA4;
constexpr uint32_t kStreamJitterOffset = 0x80076DA8;
constexpr uint32_t kStreamAngleFactor = 0x80076DB0;  // f64
constexpr uint32_t kStreamQuadLength = 0x80076DB8;
constexpr uint32_t kSegmentSpeedBase = 0x80076E28, kSegmentSizeOffset = 0x80076E2C;
constexpr uint32_t kSegmentSpeedOffset = 0x80076E30, kSegmentSpeedFactor = 0x80076E34;
constexpr uint32_t kSegmentSinking = 0x80076E38;
constexpr uint32_t kStreamTexCentre = 0x80076E40;  // f64
constexpr uint32_t kStreamTexScale = 0x80076E48;
constexpr uint32_t kStreamReplyTemplate = 0x80076E4C;  // ProjectileHitReply, 28 bytes

// The first cast meets what blocks and takes hits; the second, with a margin, the units.
constexpr uint32_t kStreamCastMask = 0x0064940B, kStreamUnitMask = 0x800;
constexpr uint32_t kStreamUnitMargin = 50;
constexpr uint32_t kStreamStrength = 4;

void spawnProjectile35(uint8_t* rdram, quorl_context* ctx);      // 0x800EFC70
void projectile35Update(uint8_t* rdram, quorl_context* ctx);     // 0x800EFD74
void projectile35Draw(uint8_t* rdram, quorl_context* ctx);       // 0x800EFDA8
void setUpProjectile35(uint8_t* rdram, quorl_context* ctx);      // 0x800EFDC8
void initStreamSegmentPool(uint8_t* rdram, quorl_context* ctx);  // 0x800EFE10
void fillStreamSegment(uint8_t* rdram, quorl_context* ctx);      // 0x800EFE60
void startProjectile35(uint8_t* rdram, quorl_context* ctx);      // 0x800EFEC4
void stepProjectile35(uint8_t* rdram, quorl_context* ctx);       // 0x800F0064
void func_800F01F0(uint8_t* rdram, quorl_context* ctx);          // 0x800F01F0, the segments' draw
void popStreamSegment(uint8_t* rdram, quorl_context* ctx);       // 0x800F0618
void pushStreamSegment(uint8_t* rdram, quorl_context* ctx);      // 0x800F0644
void stepStreamSegment(uint8_t* rdram, quorl_context* ctx);      // 0x800F0658
void insertStreamSegment(uint8_t* rdram, quorl_context* ctx);    // 0x800F0930
void removeStreamSegment(uint8_t* rdram, quorl_context* ctx);    // 0x800F0978
void loadStreamTextures(uint8_t* rdram, quorl_context* ctx);     // 0x800F09C0
void rotateQuadTexCoords(uint8_t* rdram, quorl_context* ctx);    // 0x800F0A20
void testStreamSegmentHits(uint8_t* rdram, quorl_context* ctx);  // 0x800F0B08

}  // namespace game::objects
