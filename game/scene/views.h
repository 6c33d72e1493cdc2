#pragma once
// Views, per-view visibility, the occlusion buffers and the per-view model queues.
//
// Every split-screen view has a ViewRecord (game/scene/contract.h, view_record) rebuilt from its
// player's camera at the start of every gameplay draw pass: the eye on the ground plane, the unit
// view direction, a lateral axis scaled by the view's width, a height layer and a flag that turns
// culling off while the camera looks steeply. For a ground point (x, y) the forward distance f and
// the lateral value l are two dot products with the record; the point is inside the view's wedge
// when f > |l|. The view masks run one test per view and give a bit per view that sees the object.
//
// Each view also has a coarse depth buffer over the ground plane (OcclusionBuffer): 3 rows of 100
// columns across the wedge, each cell the nearest depth written and the value of the occluder that
// wrote it. Walls (the faces of a box that face the eye) are clipped to the wedge, projected to a
// column span and written or tested against it.
//
// The model queues put a SceneObject's parts into the frame's draw queues once per view of a mask,
// with the detail level chosen by the squared distance from that view's eye; variants prefix each
// mesh with commands copied into the FramePool, have the mesh rewritten by a wave effect, or build
// the placement per view (camera-facing beams, stretched models).
//
// Every function is a translated game function at its console address. Constants of the game's
// data are read from console memory on every call.
#include <cstdint>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::scene {

// ---- views and visibility ----------------------------------------------------------------------
void viewPointTest(uint8_t* rdram, quorl_context* ctx);        // f12 x, f14 y, a2 layer, a3 view -> 1/0
void viewCircleTest(uint8_t* rdram, quorl_context* ctx);       // f12 x, f14 y, a2 r, a3 layer; view
void viewFrustumTest(uint8_t* rdram, quorl_context* ctx);      // a0 corners, a1 layer, a2 view -> 1/0
void updateViewCameras(uint8_t* rdram, quorl_context* ctx);    // none -> none
void projectToViewScreen(uint8_t* rdram, quorl_context* ctx);  // a0 position, a1 result, a2 layer, a3 player
void entryViewMask(uint8_t* rdram, quorl_context* ctx);        // a0 GridEntry index, a1 layer -> mask
void quadViewMask(uint8_t* rdram, quorl_context* ctx);         // a0 corners, a1 layer -> mask
void rectViewMask(uint8_t* rdram, quorl_context* ctx);         // f12 x1, f14 y1, a2 x2, a3 y2; layer
void visibleViewMask(uint8_t* rdram, quorl_context* ctx);      // f12 x, f14 y, a2 r, a3 layer -> mask

inline constexpr Service kViewPointTest{0x800AA5D0, "viewPointTest"};
inline constexpr Service kViewFrustumTest{0x800AA8A8, "viewFrustumTest"};

// ---- the occlusion buffers ---------------------------------------------------------------------
void resetOcclusionBuffers(uint8_t* rdram, quorl_context* ctx);   // none -> none
void occlusionSetCell(uint8_t* rdram, quorl_context* ctx);        // a0 value, a1 depth, a2 cell
void occlusionInsertColumn(uint8_t* rdram, quorl_context* ctx);   // value, depth, view, column; rows
void occlusionInsertSpan(uint8_t* rdram, quorl_context* ctx);     // c1, d1, c2, d2; rows, value, view
void func_800AAEA0(uint8_t* rdram, quorl_context* ctx);           // x1, y1, x2, y2; view, 4 results
void occlusionInsertWall(uint8_t* rdram, quorl_context* ctx);     // x1, y1, x2, y2; rows, value, view
void occlusionInsertBox(uint8_t* rdram, quorl_context* ctx);      // x1, y1, x2, y2; rows, value, view
void occlusionInsertNearBox(uint8_t* rdram, quorl_context* ctx);  // ...; rows, value, view, limits
void occlusionCollectValues(uint8_t* rdram, quorl_context* ctx);  // a0 array, a1 view -> count
void occlusionTestSpan(uint8_t* rdram, quorl_context* ctx);       // c1, d1, c2, d2; class, view
void occlusionTestWall(uint8_t* rdram, quorl_context* ctx);       // x1, y1, x2, y2; class, view
void occlusionTestBox(uint8_t* rdram, quorl_context* ctx);        // x1, y1, x2, y2; class, view
void occlusionTestNearBox(uint8_t* rdram, quorl_context* ctx);    // ...; class, view, limits

inline constexpr Service kResetOcclusionBuffers{0x800AAAE0, "resetOcclusionBuffers"};
inline constexpr Service kOcclusionSetCell{0x800AAB68, "occlusionSetCell"};
inline constexpr Service kOcclusionInsertColumn{0x800AAB90, "occlusionInsertColumn"};
inline constexpr Service kOcclusionInsertSpan{0x800AAC14, "occlusionInsertSpan"};
inline constexpr Service kClipWallToView{0x800AAEA0, "func_800AAEA0"};
inline constexpr Service kOcclusionInsertWall{0x800AB4DC, "occlusionInsertWall"};
inline constexpr Service kOcclusionInsertBox{0x800AB58C, "occlusionInsertBox"};
inline constexpr Service kOcclusionInsertNearBox{0x800AB980, "occlusionInsertNearBox"};
inline constexpr Service kOcclusionCollectValues{0x800ABE6C, "occlusionCollectValues"};
inline constexpr Service kOcclusionTestSpan{0x800ABF38, "occlusionTestSpan"};
inline constexpr Service kOcclusionTestWall{0x800AC0F4, "occlusionTestWall"};
inline constexpr Service kOcclusionTestBox{0x800AC198, "occlusionTestBox"};
inline constexpr Service kOcclusionTestNearBox{0x800AC538, "occlusionTestNearBox"};

// ---- per-view model queueing -------------------------------------------------------------------
void chooseDetailLevel(uint8_t* rdram, quorl_context* ctx);            // position, eye, count -> level
void queueModelForView(uint8_t* rdram, quorl_context* ctx);
void queueInstancedModelForView(uint8_t* rdram, quorl_context* ctx);
void queueInstancedModelForViews(uint8_t* rdram, quorl_context* ctx);
void queueModelPartsForViews(uint8_t* rdram, quorl_context* ctx);
void queueModelForViewsLod3(uint8_t* rdram, quorl_context* ctx);
void queueRotatedLevelForViews(uint8_t* rdram, quorl_context* ctx);
void queueRotatedModelForViews(uint8_t* rdram, quorl_context* ctx);
void queueModelForViews(uint8_t* rdram, quorl_context* ctx);
void queueModelListForViews(uint8_t* rdram, quorl_context* ctx);
void queueParticleModelForViews(uint8_t* rdram, quorl_context* ctx);
void queueTrailForView(uint8_t* rdram, quorl_context* ctx);
void queueTrailForViews(uint8_t* rdram, quorl_context* ctx);
void queueStretchedModelForViews(uint8_t* rdram, quorl_context* ctx);

inline constexpr Service kChooseDetailLevel{0x800AD214, "chooseDetailLevel"};
inline constexpr Service kQueueModelForView{0x800AD2D0, "queueModelForView"};
inline constexpr Service kQueueInstancedModelForView{0x800AD4C4, "queueInstancedModelForView"};
inline constexpr Service kQueueRotatedLevelForViews{0x800ADFC8, "queueRotatedLevelForViews"};
inline constexpr Service kQueueTrailForView{0x800AE8EC, "queueTrailForView"};

// ---- records and constants ---------------------------------------------------------------------

// OcclusionBuffer: view v, row r (0 lowest), column c at kBase + kViewBytes v + kRowBytes r + 8 c;
// a cell is its float depth and the 32-bit value of the occluder that wrote it.
namespace occlusion {
constexpr uint32_t kBase = 0x80237180;
constexpr uint32_t kViewBytes = 2400, kRowBytes = 800, kCellBytes = 8;
constexpr uint32_t kDepth = 0, kValue = 4;
constexpr int32_t kViews = 4, kRows = 3, kColumns = 100;
constexpr int32_t kMaxValues = kRows * kColumns;  // the most values a collect writes
// Floats of the game's data.
constexpr uint32_t kResetDepth = 0x80072DC0;  // every cell's depth after a reset
constexpr uint32_t kEmptyDepth = 0x80072E7C;  // the depth the collect counts as empty
constexpr uint32_t kMiddleDivisor = 0x80072E80;  // a short test span's middle depth: (d1 + d2) / M
}  // namespace occlusion

// Floats and the double of the visibility tests.
namespace visibility {
constexpr uint32_t kRaisedTarget = 0x80072E84;  // added to a camera target that equals its eye
constexpr uint32_t kLayerHeight = 0x80072E88;   // an eye above it is in height layer 1
constexpr uint32_t kScreenDivisor = 0x80072E8C; // projectToViewScreen's screen coordinates
// The circle test's distance estimate larger + smaller A / B, by which of |ex|, |ey| is smaller and
// its sign.
constexpr uint32_t kSmallerXPositive = 0x80072DA0, kSmallerXNegative = 0x80072DA4;
constexpr uint32_t kSmallerYPositive = 0x80072DA8, kPositiveDivisor = 0x80072DAC;
constexpr uint32_t kSmallerYNegative = 0x80072DB0, kNegativeDivisor = 0x80072DB4;
constexpr uint32_t kRadiusFactor = 0x80072DB8;  // double E: the wedge widened by r E
}  // namespace visibility

// The model queues' data: the level masks queueRotatedModelForViews starts from, the beam matrix
// template (a MatrixF and its cache word), and the stretched model's constant.
namespace model_queue {
constexpr uint32_t kInitialLevelMasks = 0x80072EE4;  // four bytes
constexpr uint32_t kBeamTemplate = 0x80072F04;       // 68 bytes
constexpr uint32_t kStretchConstant = 0x80072F60;
constexpr uint32_t kMatrixCacheWord = 0x40;          // MatrixF +0x40: its FixedMatrix this frame
}  // namespace model_queue

}  // namespace game::scene
