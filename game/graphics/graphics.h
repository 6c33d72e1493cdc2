#pragma once
// The game's per-frame graphics core in console memory.
//
// The frame record `FrameGfx` owns two graphics task records and two list sets (set-up list,
// world list, overlay list, matrix area); while the scheduler renders the frame of one list set
// the game builds the next one in the other. Three framebuffers rotate through four slots
// (on display, queued, being rendered, being drawn). Drawing appends F3DEX2 commands, two words
// each, through the cursor words of `FrameGfx`; the `FramePool` gives per-frame memory for lists
// and vertices built while drawing.
//
// The model draw queues collect the draw pass's model instances and flush them sorted by group,
// view, material and matrix into the world list; the morph models blend two keyframes' vertices
// into the `FramePool` and queue the result.
//
// Every function is a translated game function at its console address; calls into other game
// folders and into the console SDK go through the function map.
#include <cstdint>

#include "game/audio/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "runtime/quorl.h"

namespace game::gfx {

// ---- console memory of the frame -------------------------------------------------------------
constexpr uint32_t kFramebuffers = 0x80000400;       // three 320x240 16-bit framebuffers
constexpr uint32_t kFramebufferBytes = 153600;
constexpr uint32_t kFramebufferPixels = 76800;
constexpr uint32_t kStaticBlockWord = 0x801144F0;    // address of the static graphics block
constexpr uint32_t kClearColor = 0x801144F4;         // red, green, blue, alpha bytes
constexpr uint32_t kFrameGfxWord = 0x801144F8;       // FrameGfx, for the frame finish and set-up list
constexpr uint32_t kFrameGfxWord2 = 0x80114500;      // FrameGfx, for emitters, slots and hand-over
constexpr uint32_t kPoolUsed = 0x80114510;           // s16: FramePool units used in the bank
constexpr uint32_t kPoolBank = 0x80114512;           // u8: FramePool bank 0..2
constexpr uint32_t kYieldBuffer = 0x801287E0;
constexpr uint32_t kYieldBufferSize = 3072;
constexpr uint32_t kFrameGfx = 0x801293E0;
constexpr uint32_t kDepthClearFlag = 0x801294B8;     // byte, FrameGfx + 0xD8
constexpr uint32_t kDramStack = 0x801294C0;
constexpr uint32_t kDramStackSize = 1024;
constexpr uint32_t kMatrixAreas = 0x801298C0;
constexpr uint32_t kMatrixAreaBytes = 49152;         // 768 FixedMatrix slots
constexpr uint32_t kOverlayLists = 0x801418C0;
constexpr uint32_t kOverlayListBytes = 1024;
constexpr uint32_t kWorldLists = 0x801420C0;
constexpr uint32_t kWorldListBytes = 44768;
constexpr uint32_t kSetupLists = 0x80157E80;
constexpr uint32_t kSetupListBytes = 256;
constexpr uint32_t kOutputBuffer = 0x80158080;
constexpr uint32_t kOutputBufferEnd = 0x80168080;
constexpr uint32_t kFramePool = 0x8017CEE0;          // three banks of 0x10000 bytes
constexpr uint32_t kFramePoolBankBytes = 0x10000;
constexpr int32_t kFramePoolUnits = 8192;            // 8-byte units per bank
constexpr uint32_t kStaticBlock = 0x803B17B0;
constexpr uint32_t kStaticBlockCart = 0xB00B7E30;
constexpr uint32_t kStaticBlockBytes = 1024;
constexpr uint32_t kDepthBuffer = 0x803DA800;

constexpr uint32_t kBootMicrocode = 0x800F8DB0, kBootMicrocodeSize = 208;
constexpr uint32_t kMicrocode = 0x800F8E80, kMicrocodeSize = 4096;
constexpr uint32_t kMicrocodeData = 0x80125EC0, kMicrocodeDataSize = 2048;

// FrameGfx fields.
namespace frame_gfx {
constexpr uint32_t kTasks = 0x00;         // GfxTaskRecord[2], 72 bytes each
constexpr uint32_t kTaskBytes = 72;
constexpr uint32_t kListSets = 0x90;      // FrameListSet[2], 16 bytes each
constexpr uint32_t kSlot3 = 0xB0;         // s16: framebuffer the frame is drawn for
constexpr uint32_t kSlot2 = 0xB2;         // s16: being rendered
constexpr uint32_t kSlot1 = 0xB4;         // s16: rendered, waiting to be shown
constexpr uint32_t kSlot0 = 0xB6;         // s16: on display
constexpr uint32_t kPixels = 0xB8;        // s32: pixels per framebuffer
constexpr uint32_t kFramebuffer0 = 0xBC;  // u32
constexpr uint32_t kCurrentSet = 0xC0;    // u16
constexpr uint32_t kPendingTask = 0xC4;   // u32
constexpr uint32_t kWorldCursor = 0xC8;
constexpr uint32_t kOverlayCursor = 0xCC;
constexpr uint32_t kMatrixCursor = 0xD0;
constexpr uint32_t kDepthClear = 0xD8;    // byte
}  // namespace frame_gfx

// FrameListSet fields.
namespace list_set {
constexpr uint32_t kSetup = 0x0, kWorld = 0x4, kOverlay = 0x8, kMatrices = 0xC;
}

// GfxTaskRecord fields (the console's task header and the framebuffer word).
namespace gfx_task {
constexpr uint32_t kType = 0x00, kFlags = 0x04, kBootUcode = 0x08, kBootUcodeSize = 0x0C;
constexpr uint32_t kUcode = 0x10, kUcodeSize = 0x14, kUcodeData = 0x18, kUcodeDataSize = 0x1C;
constexpr uint32_t kDramStack = 0x20, kDramStackSize = 0x24, kOutputBuff = 0x28;
constexpr uint32_t kOutputBuffEnd = 0x2C, kDataPtr = 0x30, kDataSize = 0x34, kYieldPtr = 0x38;
constexpr uint32_t kYieldSize = 0x3C, kFramebuffer = 0x40, kReserved = 0x44;
}  // namespace gfx_task

// ---- model draw queues -------------------------------------------------------------------------
constexpr uint32_t kModelCount = 0x80168080;
constexpr uint32_t kModelGroupCount = 0x80168084;
constexpr uint32_t kInstancedCount = 0x80168088;
constexpr uint32_t kInstancedGroupCount = 0x8016808C;
constexpr uint32_t kModelInstances = 0x80168090;     // 24 bytes each
constexpr uint32_t kModelGroups = 0x80175710;        // 28 bytes each
constexpr uint32_t kModelBuckets = 0x801777E0;       // 6 lists x 32 words
constexpr uint32_t kInstancedInstances = 0x80177AE0; // 40 bytes each
constexpr uint32_t kInstancedGroups = 0x8017CAE0;    // 28 bytes each
constexpr uint32_t kInstancedBuckets = 0x8017CE60;   // 32 words of list 0
constexpr uint32_t kViewCount = 0x802194A5;          // byte
constexpr uint32_t kPlayerRecords = units::player_record::kTable;
constexpr uint32_t kPlayerRecordBytes = units::player_record::kBytes;
constexpr uint32_t kPlayerViewMatrix = units::player_record::kViewMatrix;
constexpr uint32_t kDepthOffsetMinimum = 0x80071080; // double, game data

constexpr int32_t kModelInstanceLimit = 2288;
constexpr int32_t kModelGroupLimit = 300;
constexpr int32_t kInstancedInstanceLimit = 512;
constexpr int32_t kInstancedGroupLimit = 32;
constexpr uint32_t kFlushWorldLimit = 44512;         // bytes into the world list

namespace group {
constexpr uint32_t kList = 0x00, kHeads = 0x04, kNext = 0x18, kBytes = 28;
}
namespace model_instance {
constexpr uint32_t kModel = 0x00, kMaterial = 0x04, kLights = 0x08, kMatrix = 0x0C;
constexpr uint32_t kOrdering = 0x10, kPalette = 0x12, kNext = 0x14, kBytes = 24;
}
namespace instanced {
constexpr uint32_t kModel = 0x00, kMaterial = 0x04, kArg = 0x08, kFlags = 0x09, kRotation = 0x0A;
constexpr uint32_t kPosition = 0x0C, kScaleX = 0x18, kScaleY = 0x1C, kDepthOffset = 0x20;
constexpr uint32_t kNext = 0x24, kBytes = 40;
}

// ---- morph models ----------------------------------------------------------------------------
constexpr uint32_t kEaseConstant = 0x80071070;       // float: ease-out constant of easeCurve
constexpr uint32_t kTimeEnd = 0x80071074;            // float: end of the normalised time
constexpr uint32_t kSplitEaseConstant = 0x80071078;  // float: ease-out constant of splitKeyframeTime
constexpr uint32_t kWeightScale = 0x8007107C;        // float

// ---- routines of other folders and of the console SDK, reached through the function map -------
constexpr uint32_t kReturnOne = units::kReturnOne.vram;          // the fog decision
constexpr uint32_t kRomDmaRead = 0x8009ED00;
constexpr uint32_t kSetIdentityMatrix = 0x8009EEE0;
constexpr uint32_t kSetMatrixTranslation = 0x8009EF30;
constexpr uint32_t kTransformPoint = 0x8009F288;
constexpr uint32_t kScaleMatrix = 0x8009F824;
constexpr uint32_t kRotateMatrixZ = 0x8009F8A0;
constexpr uint32_t kGetScheduler = 0x800A1280;
constexpr uint32_t kEmitZoneLightLists = scene::kEmitZoneLightLists.vram;
constexpr uint32_t kBlockCopy = audio::kBlockCopy.vram;          // a0 source, a1 destination, a2 bytes
constexpr uint32_t kBlockZero = audio::kBlockZero.vram;          // a0 address, a1 bytes
constexpr uint32_t kMatrixFloatToFixed = audio::kMatrixFloatToFixed.vram; // a0 MatrixF, a1 FixedMatrix
constexpr uint32_t kIdentityMatrix = audio::kIdentityMatrix.vram;     // a0 FixedMatrix
constexpr uint32_t kOsSendMesg = 0x8010F6D0;

constexpr uint32_t kFrameTaskMessage = 669;          // "graphics task ready" to the scheduler

// ---- GBI ---------------------------------------------------------------------------------------
constexpr uint32_t kGEndDL = 0xDF000000;
constexpr uint32_t kGDL = 0xDE000000;                // call (push)
constexpr uint32_t kGBranch = 0xDE010000;            // branch (no push)
constexpr uint32_t kGMtx = 0xDA380000;
constexpr uint32_t kGFullSync = 0xE9000000;
constexpr uint32_t kGVtx = 0x01;                     // opcode byte

// The physical address of a console address: the top bit cleared.
inline uint32_t physical(uint32_t addr) { return addr + 0x80000000u; }

// ---- frame set-up and display lists ------------------------------------------------------------
void measureDisplayListVertices(uint8_t* rdram, quorl_context* ctx);  // 0x80079570
void blendVertices(uint8_t* rdram, quorl_context* ctx);               // 0x800795D4
void morphVertices(uint8_t* rdram, quorl_context* ctx);               // 0x800796F0
void isMorphPastHalf(uint8_t* rdram, quorl_context* ctx);             // 0x8007995C
void drawMorphedModel(uint8_t* rdram, quorl_context* ctx);            // 0x80079968
void easeCurve(uint8_t* rdram, quorl_context* ctx);                   // 0x80079AFC
void splitKeyframeTime(uint8_t* rdram, quorl_context* ctx);           // 0x80079B34

void setClearColor(uint8_t* rdram, quorl_context* ctx);               // 0x80079C00
void getClearColor(uint8_t* rdram, quorl_context* ctx);               // 0x80079C5C
void graphicsInit(uint8_t* rdram, quorl_context* ctx);                // 0x80079CB8
void finishFrame(uint8_t* rdram, quorl_context* ctx);                 // 0x8007A0A0
void buildFrameSetupList(uint8_t* rdram, quorl_context* ctx);         // 0x8007A250
void setFrameGfx(uint8_t* rdram, quorl_context* ctx);                 // 0x8007A710
void getFramebufferAddress(uint8_t* rdram, quorl_context* ctx);       // 0x8007A720
void findFramebufferIndex(uint8_t* rdram, quorl_context* ctx);        // 0x8007A75C
void pickFreeFramebuffer(uint8_t* rdram, quorl_context* ctx);         // 0x8007A7B4
void submitFrameTask(uint8_t* rdram, quorl_context* ctx);             // 0x8007A8F0
void emitMatrix(uint8_t* rdram, quorl_context* ctx);                  // 0x8007A9EC, 0x8007AAA8
void emitProjection(uint8_t* rdram, quorl_context* ctx);              // 0x8007AB64
void emitFixedMatrix(uint8_t* rdram, quorl_context* ctx);             // 0x8007AC34, 0x8007AC6C
void emitFixedProjection(uint8_t* rdram, quorl_context* ctx);         // 0x8007ACA4
void appendWorldDisplayListCall(uint8_t* rdram, quorl_context* ctx);  // 0x8007ACF8
void appendOverlayDisplayListCall(uint8_t* rdram, quorl_context* ctx);  // 0x8007AD1C
void copyCommandsToWorldList(uint8_t* rdram, quorl_context* ctx);     // 0x8007AD40
void getCurrentListSet(uint8_t* rdram, quorl_context* ctx);           // 0x8007AD94
void getListCursors(uint8_t* rdram, quorl_context* ctx);              // 0x8007ADB0, 0x8007ADE0
void takeFrameTask(uint8_t* rdram, quorl_context* ctx);               // 0x8007ADC0
void setFbSlot(uint8_t* rdram, quorl_context* ctx);                   // 0x8007ADF0
void getFbSlot(uint8_t* rdram, quorl_context* ctx);                   // 0x8007AF84

// ---- FramePool and model draw queues -----------------------------------------------------------
void resetFrameDrawQueues(uint8_t* rdram, quorl_context* ctx);        // 0x8007B03C
void copyDisplayListToFramePool(uint8_t* rdram, quorl_context* ctx);  // 0x8007B0E4
void allocFrameBlocks(uint8_t* rdram, quorl_context* ctx);            // 0x8007B190
void queueModelDraw(uint8_t* rdram, quorl_context* ctx);              // 0x8007B1F0
void queueInstancedModel(uint8_t* rdram, quorl_context* ctx);         // 0x8007B498
void flushModelDrawQueue(uint8_t* rdram, quorl_context* ctx);         // 0x8007B65C
void flushInstancedDrawQueue(uint8_t* rdram, quorl_context* ctx);     // 0x8007B8EC

}  // namespace game::gfx
