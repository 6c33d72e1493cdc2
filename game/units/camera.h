#pragma once
// The players' cameras, views and scores. Each player with a split-screen view has a third-person
// camera in its CameraBlock (game/units/players.h) that follows a target process: every frame it
// asks the target for its pose (message 1), places eye and look-at point from a pair of
// CameraOffsets in the target's frame, blends between two offset sets, pulls the eye in front of
// what stands in the way (a segment cast and message 0), shakes, and builds a look-at matrix. The
// per-frame player step reads the pad for the view toggle, the switch of pad control between a
// player's units and START. Each view has a viewport of the split-screen layout and a perspective
// projection that the frame clock rebuilds. Scoring pays the battle modes' 10,000-point bonus,
// counts kills with the team's tally and shows the players' short HUD messages.
//
// Every function is a translated game function at its console address (game/units/contract.h).
#include <cstdint>

#include "runtime/quorl.h"

namespace game::units {

// ---- constants of the game's data (floats unless said otherwise) --------------------------------
namespace camera {
constexpr uint32_t kStartReach = 0x80072B30;    // reach of attachCamera; also its up vector height
constexpr uint32_t kObstacleTemplate = 0x80072B34;  // 28-byte reply template of the obstacle query
constexpr uint32_t kCastHeight = 0x80072B50;    // height at which the obstacle test casts
constexpr uint32_t kPullHeight = 0x80072B54;    // height about which a pulled-in eye is scaled
constexpr uint32_t kClearFactor = 0x80072B58;   // reach factor when nothing is in the way
constexpr uint32_t kLocalUp = 0x80072B5C;       // Vec3 turned by the target's matrix
constexpr uint32_t kReachGrowth = 0x80072B68;
constexpr uint32_t kReachMax = 0x80072B6C;
constexpr uint32_t kBaseHeight = 0x80072B70;    // eye height at reach 0
constexpr uint32_t kBlendDivisor = 0x80072B74;
constexpr uint32_t kKind11Factor = 0x80072B78;  // reach factor of a kind-11 target (no obstacle test)
constexpr uint32_t kGroundPull = 0x80072B7C;
constexpr uint32_t kShakeCentring = 0x80072B80;
constexpr uint32_t kShakeDecay = 0x80072B84;
constexpr uint32_t kDistanceK1 = 0x80072B90;    // octagonal distance: max + min K1 / K2
constexpr uint32_t kDistanceK2 = 0x80072B94;
// CameraOffsets of the game's data: unit type t, view choice v at base + 48 t + 24 v.
constexpr uint32_t kUnitOffsetsOneView = 0x80121D90;
constexpr uint32_t kUnitOffsetsSplit = 0x80122060;
constexpr uint32_t kUnitOffsetsTypeBytes = 48;
constexpr uint32_t kFollowerOffsets = 0x80122330;  // camera followers, kind-6 processes, new players
constexpr uint32_t kSwingInOffsets = 0x80122348;   // where a new unit's camera blends from
// The obstacle test: the kinds it casts against, and the pose and obstacle messages.
constexpr uint32_t kObstacleKinds = 0x00A00403;
constexpr uint32_t kPoseMessage = 1;
constexpr uint32_t kPoseReplyBytes = 68;  // MatrixF, then the zone byte at +64
constexpr uint32_t kPoseZone = 64;
constexpr uint32_t kObstacleDataBytes = 40;
constexpr uint32_t kObstacleDataLast = 0x20;  // the one word of the data block that is written
constexpr uint32_t kBlocks = 1;               // the obstacle reply's first word when it blocks
constexpr uint32_t kKind11 = 11;               // a target of this kind is never pulled in
constexpr uint32_t kStartButton = 0x1000;
constexpr int32_t kPauseState = 5;
constexpr uint32_t kSoundFadeTicks = 2;
constexpr uint32_t kUnitRequestWord = 2;       // the request word of a unit camera
}  // namespace camera

namespace view {
// Split-screen layouts: viewport display list 0x01000138 + 24 k and viewport record
// 0x803B17B0 + 16 k of segment 1.
constexpr uint32_t kViewportLists = 0x01000138;
constexpr uint32_t kViewportListBytes = 24;
constexpr uint32_t kViewports = 0x803B17B0;
constexpr uint32_t kViewportBytes = 16;
constexpr uint32_t kWideLayoutA = 0x01000150;  // the halves of a two-view screen
constexpr uint32_t kWideLayoutB = 0x01000168;
// The first projection, then the one the frame clock rebuilds.
struct ProjectionConstants {
  uint32_t fov, wide_fov, wide_aspect, aspect, near_plane, scale;
};
constexpr ProjectionConstants kFirst{0x80072CB8, 0x80072CBC, 0x80072CAC, 0x80072CB0, 0x80072CC0, 0x80072CC4};
constexpr ProjectionConstants kRebuilt{0x80072CD8, 0x80072CDC, 0x80072CD0, 0x80072CD4, 0x80072CC8, 0x80072CCC};
constexpr uint32_t kFallbackFar = 0x80072CB4;  // the far plane when drawDistance is not used
}  // namespace view

namespace scoring {
constexpr uint32_t kBonusPoints = 10000;
constexpr int32_t kBonusResources = 10, kBonusCount = 5;
constexpr uint32_t kBonusText = 0x80072D64;
constexpr uint32_t kOneKillText = 0x80072D00;
constexpr uint32_t kKillsFormat = 0x80072D10;
constexpr uint32_t kMessageTexts = 0x8011666C;  // word per message id: text address
constexpr uint32_t kMessageCues = 0x801166A0;   // word per message id: sound cue
constexpr uint32_t kWindowKind = 45;
constexpr int32_t kMessageCoolDown = 60;  // a message shows again only when more frames passed
constexpr uint32_t kKillTextBytes = 32;
}  // namespace scoring

// ---- cameras ------------------------------------------------------------------------------------
void attachCamera(uint8_t* rdram, quorl_context* ctx);          // 0x800A61A0
void clipCameraEye(uint8_t* rdram, quorl_context* ctx);         // 0x800A6320
void updateCamera(uint8_t* rdram, quorl_context* ctx);          // 0x800A6588
void setCameraTarget(uint8_t* rdram, quorl_context* ctx);       // 0x800A6ABC
void blendCameraOffsets(uint8_t* rdram, quorl_context* ctx);    // 0x800A6ADC
void setCameraOffsets(uint8_t* rdram, quorl_context* ctx);      // 0x800A6B08
void restartCameraBlend(uint8_t* rdram, quorl_context* ctx);    // 0x800A6B38
void setCameraRequestWord(uint8_t* rdram, quorl_context* ctx);  // 0x800A6B5C
void shakeCamerasNear(uint8_t* rdram, quorl_context* ctx);      // 0x800A7090

// ---- views --------------------------------------------------------------------------------------
void initPlayerView(uint8_t* rdram, quorl_context* ctx);        // 0x800A72C0
void updateViewProjection(uint8_t* rdram, quorl_context* ctx);  // 0x800A7664

// ---- the players' camera step and control switches ----------------------------------------------
void updatePlayerCamera(uint8_t* rdram, quorl_context* ctx);        // 0x800A8690
void cameraToUnitView(uint8_t* rdram, quorl_context* ctx);          // 0x800A8A78
void lendPlayerCamera(uint8_t* rdram, quorl_context* ctx);          // 0x800A8B14
void restorePlayerCamera(uint8_t* rdram, quorl_context* ctx);       // 0x800A8E3C
void togglePlayerView(uint8_t* rdram, quorl_context* ctx);          // 0x800A8E84
void controlGroup3Unit(uint8_t* rdram, quorl_context* ctx);         // 0x800A93D0
void controlMainUnit(uint8_t* rdram, quorl_context* ctx);           // 0x800A94FC
void updatePlayerCameraTarget(uint8_t* rdram, quorl_context* ctx);  // 0x800A9660

// ---- scoring and player messages ----------------------------------------------------------------
void countPlayerKill(uint8_t* rdram, quorl_context* ctx);  // 0x800A89B0
void func_800A8B38(uint8_t* rdram, quorl_context* ctx);    // the home target's camera and HUD
void addPlayerScore(uint8_t* rdram, quorl_context* ctx);   // 0x800A9A98
void notifyPlayer(uint8_t* rdram, quorl_context* ctx);     // 0x800A9B64

// The CameraOffsets of a unit of type `type` for view choice `choice`, by the view count.
uint32_t unit_camera_offsets(const uint8_t* rdram, uint32_t type, uint32_t choice);

}  // namespace game::units
