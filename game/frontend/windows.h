#pragma once
// The window engine of the front end and the HUD: the 20-slot window stack, the element scripts
// that animate a window's elements, and the pad input and focus of a window with an active handler.
//
// A window is a WindowDef of the game's data placed into a slot of the stack by openWindow. Each
// frame updateWindows runs, per slot in index order, either the window's handler (runWindowHandler:
// per-frame handler, pad input, element actions, then one script step per element) or, for a shown
// window without an active handler, one script step per element. Windows form trees: a sub-window
// suspends its parent, and closing it re-arms the parent.
//
// drawWindows then writes every shown window's elements as display-list commands into the window
// system's own buffer (two buffers used in alternate frames) and calls it from the frame's overlay
// list. The front end's frame step (frontEndFrame) and the HUD's (stepHudWindows) run the update and
// the draw and advance the window clock, which gives frameDelta, the time step of the scripts.
//
// Every function here is a translated game function at its console address. Window handlers,
// element actions, script callees and every other function they reach, this folder's own included,
// are called through the function map, so test fakes and mods' replacements are honoured. All
// state lives in console memory.
#include <cstdint>

#include "game/audio/contract.h"
#include "game/frontend/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "runtime/quorl.h"

namespace game::frontend {

// ---- the window stack ------------------------------------------------------------------------
constexpr uint32_t kWindowStack = 0x803A57F0;  // 20 WindowSlot records
constexpr int kWindowSlots = 20;
constexpr uint32_t kWindowSlotBytes = 16;
constexpr uint32_t kUiDrawState = 0x803A5930;  // the element renderer's state, just above the slots

inline constexpr uint32_t window_slot(uint32_t n) { return kWindowStack + kWindowSlotBytes * n; }

// WindowSlot fields.
namespace window_slot_field {
constexpr uint32_t kFlags = 0;       // u16, 0 = free
constexpr uint32_t kSaved = 2;       // u16, the flags at opening or at the last suspendWindow
constexpr uint32_t kParent = 4;      // s8 slot index, -1 = a root window
constexpr uint32_t kChildren = 5;    // four s8 slot indices (+5..+8), -1 = empty; only positive ones are followed
constexpr int kChildCount = 4;
constexpr uint32_t kDefinition = 12; // the WindowDef
}  // namespace window_slot_field

// Slot flag bits.
namespace window_flag {
constexpr uint16_t kOpen = 0x80;
constexpr uint16_t kPending = 0x40;  // becomes kHandler at the end of the next updateWindows pass
constexpr uint16_t kHandler = 0x02;  // runWindowHandler runs for the window every frame
constexpr uint16_t kShown = 0x01;    // drawn; its scripts run in updateWindows while kHandler is clear
}  // namespace window_flag

// Modes of openWindow (a2, low halfword). Any mode other than 2 and 3 opens like 0.
namespace open_mode {
constexpr uint16_t kKeepParentShown = 0;
constexpr uint16_t kHideParent = 1;
constexpr uint16_t kReplace = 2;       // a1's window shows a0 in its own slot and restarts
constexpr uint16_t kWithoutHandler = 3;
}  // namespace open_mode

// WindowStatus: what handlers, actions, scripts and runWindowHandler return.
namespace window_status {
constexpr int16_t kStay = 0;
constexpr int16_t kClose = 1;       // close this window (ignored for a root window)
constexpr int16_t kCloseChain = 3;  // close the whole tree up to and including its root
}  // namespace window_status

// WindowDef (game data).
namespace window_def {
constexpr uint32_t kHide = 0;        // address of a u16 hide variable, or 0
constexpr uint32_t kElements = 4;    // the UiElement list
constexpr uint32_t kPalette = 8;     // the WindowPalette
constexpr uint32_t kMasks = 12;      // the WindowInputMasks
constexpr uint32_t kHandlers = 16;   // the WindowHandlers
constexpr uint32_t kPlayer = 20;     // u16: the player whose pad drives the window
constexpr uint32_t kX = 22;          // s16 origin
constexpr uint32_t kY = 24;
constexpr uint32_t kBytes = 28;
}  // namespace window_def

// UiElement: 16-byte records one after another; the list ends at the first kind 0.
namespace ui_element {
constexpr uint32_t kKind = 0;        // u8, 0 ends the list
constexpr uint32_t kStyle = 1;       // u8: colour selector with the focus bits below
constexpr uint32_t kX = 2;           // s16 offset from the window origin
constexpr uint32_t kY = 4;           // s16
constexpr uint32_t kData = 8;        // kind-specific data; the AnimatedImage of a script's animate
constexpr uint32_t kBehaviour = 12;  // the ElementBehaviour, 0 = none
constexpr uint32_t kBytes = 16;
constexpr uint8_t kFocused = 0x80;
constexpr uint8_t kSelectable = 0x10;
}  // namespace ui_element

// ElementBehaviour (game data, written at run time).
namespace element_behaviour {
constexpr uint32_t kFirst = 0;       // the script's first ElementCommand, 0 = no script
constexpr uint32_t kCurrent = 4;     // the current ElementCommand, 0 = ended or never started
constexpr uint32_t kActions = 8;     // three element actions, bound to input masks +16, +20, +24
constexpr uint32_t kBytes = 20;
}  // namespace element_behaviour

// ElementCommand (16 bytes of game data; its value word holds the command's running state).
namespace element_command {
constexpr uint32_t kOp = 0;          // u16
constexpr uint32_t kValue = 4;       // f32 for ops 0..6; a callee's own word for op 7
constexpr uint32_t kOperand = 8;     // the operand record; for op 7 the function to call
constexpr uint32_t kNext = 12;       // the next command, 0 ends the script
constexpr uint32_t kBytes = 16;
}  // namespace element_command

// Script ops and the fields of their operand records.
namespace script_op {
constexpr uint16_t kWait = 0;        // +0 f32 duration
constexpr uint16_t kRandomWait = 1;  // +0 f32 minimum, +4 f32 maximum
constexpr uint16_t kMoveTo = 2;      // +0 f32 duration, +4 s16 target x, +6 s16 target y
constexpr uint16_t kMoveX = 3;       // +0 f32 duration, +4 s16 target x
constexpr uint16_t kMoveY = 4;       // +0 f32 duration, +6 s16 target y
constexpr uint16_t kFall = 5;        // +0 f32 acceleration, +4 f32 start speed, +8 s16 horizontal speed, +10 s16 floor y
constexpr uint16_t kAnimate = 6;     // +0 u16 repeat count, 0 = for ever
constexpr uint16_t kCall = 7;        // the operand word is the function
constexpr uint16_t kStopClose = 8;   // returns status 1 every step
constexpr uint16_t kStopCloseChain = 9;
}  // namespace script_op

// The most commands one element enters in one step: a chain of commands that finish at once runs
// in one step, but a cycle of them after a long frame ends the step on the command reached.
constexpr int kMaxEnteredCommandsPerStep = 256;

// AnimatedImage fields that the scripts touch.
namespace animated_image {
constexpr uint32_t kPeriod = 0;      // f32
constexpr uint32_t kTimeLeft = 4;    // f32
constexpr uint32_t kFrame = 8;       // u16
constexpr uint32_t kImages = 12;     // the frames' image AssetRecords, a word each
constexpr uint32_t kRectangles = 16; // optional frame rectangles (8 bytes a frame), 0 = none
}  // namespace animated_image

// The element data record of the alpha callbacks (a FillRect): its alpha byte.
constexpr uint32_t kFillRectAlpha = 7;

// ---- drawing ------------------------------------------------------------------------------------
// UiDrawState: the element renderer's state. The 2-D drawing routines get the address of the cursor
// word and advance it.
namespace draw_state {
constexpr uint32_t kMatrixCursor = 0x803A5930;  // the next free 64-byte FixedMatrix
constexpr uint32_t kRenderMode = 0x803A5940;    // u16, kNoRenderMode = none set
constexpr uint32_t kFont = 0x803A5942;          // u16
constexpr uint32_t kCursor = 0x803A5944;        // the display-list cursor
constexpr uint32_t kScaleX = 0x803A594C;        // f32 text and image scales
constexpr uint32_t kScaleY = 0x803A5950;
constexpr uint32_t kDisplayLists = 0x803A5954;  // two words: buffer 0, buffer 1 (0 = none)
constexpr uint32_t kMatrixBuffers = 0x803A5960; // two words: buffer 0, buffer 1 (0 = none)
}  // namespace draw_state
constexpr uint16_t kNoRenderMode = 0xFFFF;
// Non-zero: the glyph routines use the font's fixed glyph width.
constexpr uint32_t kFixedPitchFlag = 0x80114700;

// Buffer sizes. Both display-list buffers of a set-up are taken from the arena one after the
// other, so the second starts where the first ends.
constexpr uint32_t kFrontEndDisplayListBytes = 60000;
constexpr uint32_t kGameplayDisplayListBytes = 24240;
constexpr uint32_t kMatrixBufferBytes = 1920;   // 30 matrices
constexpr uint32_t kFixedMatrixBytes = 64;

// UiElementKind: the element's kind byte. Kind values above kCallback draw nothing.
namespace element_kind {
constexpr uint8_t kEnd = 0, kNothing = 1, kTextStyle = 2, kFillRect = 3;
constexpr uint8_t kText = 4, kTextRight = 5, kTextCentred = 6, kTextCentredXY = 7;
constexpr uint8_t kValueField = 8, kTextBlock = 9;
constexpr uint8_t kImage = 10, kImageCentred = 11, kImageCentredXY = 12;
constexpr uint8_t kImageVariable = 13, kImageVariableCentred = 14, kImageMode4 = 15;
constexpr uint8_t kSubImage = 16, kSubImageMode4 = 17, kAnimatedImage = 18, kPrimColour = 19;
constexpr uint8_t kView = 20, kModel = 21, kDisplayList = 22, kCallback = 23;
}  // namespace element_kind

// WindowPalette: six colours of 4 bytes (red, green, blue, alpha); the element's style byte picks
// one (0x10 entry 0, 0x90 entry 1, 1..3 entries 2..4, any other non-zero value entry 5).
constexpr uint32_t kPaletteEntries = 6;

// The element data records.
namespace text_style {
constexpr uint32_t kFont = 0;    // s16: f < 0 selects font ~f with the fixed pitch
constexpr uint32_t kScaleX = 4;  // f32
constexpr uint32_t kScaleY = 8;
}  // namespace text_style
namespace fill_rect {
constexpr uint32_t kWidth = 0, kHeight = 2;  // u16
constexpr uint32_t kColour = 4;              // red, green, blue, alpha; alpha 0 draws nothing
}  // namespace fill_rect
namespace value_field {
constexpr uint32_t kValue = 0;   // address of the value, 0 = nothing drawn
constexpr uint32_t kFormat = 4;  // u16: bits 0..1 alignment, 4..7 value type, bit 15 (below)
constexpr uint16_t kAlignment = 0x0003;
constexpr uint16_t kType = 0x00F0;
constexpr uint16_t kSigned16 = 0x20, kUnsigned16 = 0x30, kSigned8 = 0x40, kUnsigned8 = 0x50;  // else a word
constexpr uint16_t kHexWord = 0x8000;  // the word drawn by drawHexNumber
}  // namespace value_field
namespace text_block {
constexpr uint32_t kText = 0;
constexpr uint32_t kBoxWidth = 4, kAlignment = 6;  // s16, handed to drawTextString
}  // namespace text_block
namespace sub_image {
constexpr uint32_t kImage = 0;
constexpr uint32_t kLeft = 4, kTop = 6, kRight = 8, kBottom = 10;  // s16 image pixels
}  // namespace sub_image
namespace view_camera {
constexpr uint32_t kEye = 0, kTarget = 12;  // three f32 each
}  // namespace view_camera
namespace model_placement {
constexpr uint32_t kX = 0, kHeight = 4, kZ = 8;  // f32
constexpr uint32_t kYaw = 12;                    // u16 binary angle
constexpr uint32_t kUnitType = 14;               // u16
}  // namespace model_placement
// The AssetRecord fields of an image that the renderer reads.
namespace image_record {
constexpr uint32_t kType = 0;                    // byte: 3 and 4 draw in render mode 2, others in 1
constexpr uint32_t kWidth = 2, kHeight = 4;      // u16
constexpr uint32_t kTileWidth = 6, kTileHeight = 8;  // u16, 0 = the whole size
}  // namespace image_record

// Display-list words written by the renderer itself (F3DEX2).
namespace dl {
constexpr uint32_t kCall = 0xDE000000;
constexpr uint32_t kEnd = 0xDF000000;
constexpr uint32_t kPrimColour = 0xFA000000;
constexpr uint32_t kFill = 0xF6000000;
constexpr uint32_t kWindowSetup = 0x01000138;   // segment 1: the 2-D set-up before each window
constexpr uint32_t kPartSetup = 0x01000348;     // segment 1: before each model part
constexpr uint32_t kLoadModelView = 0xDA380003;
constexpr uint32_t kLoadProjection = 0xDA380007;
constexpr uint32_t kPerspNorm = 0xDB0E0000;
constexpr uint32_t kLightCount = 0xDB020000, kOneLight = 0x18;
constexpr uint32_t kLight1 = 0xDC08060A, kLight2 = 0xDC08090A;
}  // namespace dl
constexpr uint32_t kDirectionalLight = 0x80116850;  // game data
constexpr uint32_t kAmbientLight = 0x80116848;

// The model a unit type shows in the windows: word +0x6C of its UnitTypeRecord, a slot of the
// ModelSlotTable.
constexpr uint32_t kUnitTypeWindowModel = 0x6C;
constexpr uint32_t kFontLineHeights = 0x801B4450;  // u16 per 16-byte font slot

// Constants of the game's data.
constexpr uint32_t kWindowTextScale = 0x8007319C;  // f32, both scales at the start of a window
constexpr uint32_t kViewNear = 0x80073190;         // f32, setupElementView's projection
constexpr uint32_t kViewFar = 0x80073194;
constexpr uint32_t kViewScale = 0x80073198;        // also the height of its up vector
constexpr float kViewFieldOfView = 37.0f;
constexpr uint32_t kViewAspect = 0x3FAAAAAB;       // 4/3 as float bits

// ---- the frame steps and the window clock ---------------------------------------------------------
// Scale pairs (f32 factor, f32 divisor): frameDelta = microseconds x factor / divisor.
constexpr uint32_t kFrontEndClockFactor = 0x80073290, kFrontEndClockDivisor = 0x80073294;
constexpr uint32_t kHudClockFactor = 0x80073298, kHudClockDivisor = 0x8007329C;
constexpr uint32_t kSpareClockFactor = 0x80073288, kSpareClockDivisor = 0x8007328C;
constexpr uint32_t kClockRate = 0x80126E50;      // u64: console clock counts per second
constexpr uint32_t kFrameTimeScale = 0x80219488; // f32, gameplay's own time step
// GameFlow words read by the frame steps.
constexpr uint32_t kFramesInState = 0x802195C4;
constexpr uint32_t kCurrentState = 0x802195CC;
constexpr uint32_t kFramesInMode = 0x802195D4;

// ---- input --------------------------------------------------------------------------------------
// WindowInputMasks: seven words.
namespace input_mask {
constexpr uint32_t kNext = 0;          // handler +4, repeats up on counter B
constexpr uint32_t kPrevious = 4;      // handler +8, repeats down on counter B
constexpr uint32_t kBack = 8;          // handler +16
constexpr uint32_t kOther = 12;        // handler +12
constexpr uint32_t kAction0 = 16;      // focused element's action +8
constexpr uint32_t kAction1 = 20;      // focused element's action +12, repeats down on counter A
constexpr uint32_t kAction2 = 24;      // focused element's action +16, repeats up on counter A
constexpr uint32_t kBytes = 28;
}  // namespace input_mask

// WindowHandlers: five words.
namespace window_handler {
constexpr uint32_t kEveryFrame = 0;
constexpr uint32_t kNext = 4;
constexpr uint32_t kPrevious = 8;
constexpr uint32_t kOther = 12;
constexpr uint32_t kBack = 16;
constexpr uint32_t kBytes = 20;
}  // namespace window_handler

// The stick bits readMenuInput adds to the pad's button bits.
namespace stick_bit {
constexpr uint32_t kUp = 0x40000000;
constexpr uint32_t kDown = 0x10000000;
constexpr uint32_t kRight = 0x20000000;
constexpr uint32_t kLeft = 0x80000000;
}  // namespace stick_bit

// MenuRepeatState, 8 bytes per player: s16 stick-x and stick-y sums, s16 counters A and B.
constexpr uint32_t kMenuRepeatState = 0x80116820;
namespace menu_repeat {
constexpr uint32_t kStickX = 0, kStickY = 2, kCounterA = 4, kCounterB = 6;
constexpr uint32_t kBytes = 8;
}  // namespace menu_repeat
constexpr int16_t kStickStep = 500;
constexpr int16_t kRepeatDelay = 11;  // frames from a press to its first repeat
constexpr int16_t kRepeatPeriod = 10;
constexpr uint32_t kMenuCue = 45;     // the sound cue of handler +4/+8 and of element actions

// ---- shared words -------------------------------------------------------------------------------
constexpr uint32_t kFrontEndClockHigh = 0x803A5938;
constexpr uint32_t kFrontEndClockLow = 0x803A593C;
constexpr uint32_t kFrameDelta = 0x803A5948;   // f32
constexpr uint32_t kMenuSignalA = 0x803A5970;  // s16; while either signal is non-zero input is ignored
constexpr uint32_t kMenuSignalB = 0x803A5972;
constexpr uint32_t kBufferParity = 0x80116840; // u16

// Constants of the game's data.
constexpr uint32_t kAnimateRepeatStep = 0x80073230;         // f64, the script step's
constexpr uint32_t kAnimateRepeatStepSingle = 0x80073200;   // f64, stepAnimationCommand's
constexpr uint32_t kFadeRate = 0x800732A0;                  // f32
constexpr uint32_t kFadeLimit = 0x800732A4;
constexpr uint32_t kFadeSplit = 0x800732A8;
constexpr uint32_t kCountLimit = 0x800732AC;
constexpr uint32_t kCountStep = 0x800732B0;

// ---- console addresses of the functions of this engine -----------------------------------------
constexpr uint32_t kFindFocusedElement = 0x800BD880;
constexpr uint32_t kMoveFocus = 0x800BD8B8;
constexpr uint32_t kFindSelectableBackward = 0x800BD8D4;
constexpr uint32_t kFindSelectableForward = 0x800BD908;
constexpr uint32_t kFocusPreviousSelectable = 0x800BD93C;
constexpr uint32_t kFocusNextSelectable = 0x800BDA30;
constexpr uint32_t kReadMenuInput = 0x800BDAF8;
constexpr uint32_t kStepWaitCommand = 0x800BDD64;
constexpr uint32_t kStepMoveCommand = 0x800BDDC8;
constexpr uint32_t kStepFallCommand = 0x800BDF34;
constexpr uint32_t kStepAnimationCommand = 0x800BDFD4;
constexpr uint32_t kStepCallCommand = 0x800BE080;
constexpr uint32_t kStepScript = 0x800BE0BC;        // func_800BE0BC
constexpr uint32_t kEnterCommand = 0x800BE30C;      // func_800BE30C
constexpr uint32_t kStartScripts = 0x800BE3FC;      // func_800BE3FC
constexpr uint32_t kRunWindowScripts = 0x800BE538;
constexpr uint32_t kRunWindowHandler = 0x800BE5D0;
constexpr uint32_t kOpenWindow = 0x800BEBA8;
constexpr uint32_t kCloseWindowChain = 0x800BEE0C;
constexpr uint32_t kCloseWindow = 0x800BEEB4;
constexpr uint32_t kCloseChildWindows = 0x800BF000;
constexpr uint32_t kSuspendWindow = 0x800BF130;
constexpr uint32_t kResumeWindow = 0x800BF1A4;
constexpr uint32_t kUpdateWindows = 0x800BF204;
constexpr uint32_t kSetElementOpaque = 0x800BFD40;
constexpr uint32_t kSetElementTransparent = 0x800BFD64;
constexpr uint32_t kMenuSignalAValue = 0x800BFD84;
constexpr uint32_t kMenuSignalBValue = 0x800BFD94;
constexpr uint32_t kFadeInElement = 0x800BFDA4;
constexpr uint32_t kCountCommandValue = 0x800BFE4C;
constexpr uint32_t kSetTextStyle = 0x800BBDC0;
constexpr uint32_t kDrawFilledRect = 0x800BBE24;
constexpr uint32_t kDrawTextAt = 0x800BBF74;
constexpr uint32_t kDrawValueField = 0x800BC020;
constexpr uint32_t kDrawTextBlock = 0x800BC1D4;
constexpr uint32_t kDrawImageAt = 0x800BC2A4;
constexpr uint32_t kDrawImageMode4 = 0x800BC370;
constexpr uint32_t kDrawSubImageAt = 0x800BC410;
constexpr uint32_t kDrawSubImageMode4 = 0x800BC500;
constexpr uint32_t kDrawAnimatedImageAt = 0x800BC5C0;
constexpr uint32_t kSetPrimColourFromRecord = 0x800BC6A0;
constexpr uint32_t kSetupElementView = 0x800BC6EC;
constexpr uint32_t kDrawModelAt = 0x800BC874;
constexpr uint32_t kDrawWindowElements = 0x800BC9F4;  // func_800BC9F4
constexpr uint32_t kDrawWindowTree = 0x800BF3EC;
constexpr uint32_t kDrawWindows = 0x800BF484;
constexpr uint32_t kUpdateFrameDelta = 0x800BF618;

// Game code called from here.
namespace callee {
constexpr uint32_t kStepAnimationTimer = 0x8007D33C;  // a0 AnimatedImage, a1 step (float bits) -> v0 1 past the last frame
constexpr uint32_t kPlaySoundCue = 0x800979F4;        // a0 cue
constexpr uint32_t kReadController = 0x8009836C;      // a0 player -> v0 PadState
constexpr uint32_t kRandFloat = 0x8009D8A0;           // f12 scale -> f0 in [0, scale)
constexpr uint32_t kOsGetTime = 0x801059D0;           // v0 high, v1 low
// 2-D drawing (a0 is the address of the cursor word unless said otherwise).
constexpr uint32_t kAppendOverlayDisplayListCall = 0x8007AD1C;  // a0 display list
constexpr uint32_t kSet2DRenderMode = 0x8007BDFC;     // a1 mode
constexpr uint32_t kDrawImage = 0x8007C9B8;           // a1 image, a2 x, a3 y, scale x, scale y
constexpr uint32_t kDrawImageExt = 0x8007CE64;        // drawImage's, then left, top, right, bottom
constexpr uint32_t kDrawAnimationFrame = 0x8007D39C;  // a1 AnimatedImage, a2 x, a3 y, scales
constexpr uint32_t kDrawNumber = 0x80096BDC;          // a1 value, a2 font, a3 x, y, scales, alignment
constexpr uint32_t kDrawHexNumber = 0x80096E14;       // as drawNumber
constexpr uint32_t kDrawText = 0x80096F48;            // a1 text, a2 font, a3 x, y, scales
constexpr uint32_t kDrawTextString = 0x8009700C;      // drawText's, then box width, alignment, budget
constexpr uint32_t kMeasureTextWidth = 0x800973E0;    // a0 text, a1 font, a2 scale x -> v0 width
// Controller, matrices and the console kit.
constexpr uint32_t kRequestControllerPoll = 0x80098B2C;
constexpr uint32_t kSetIdentityMatrix = 0x8009EEE0;   // a0 MatrixF
constexpr uint32_t kSetMatrixYawAndTranslation = 0x8009EFD4;  // a0 MatrixF, a1..a3 x, y, z, angle
constexpr uint32_t kMultiplyMatrices = 0x8009F4B4;    // a0 A, a1 B, a2 out = A x B
constexpr uint32_t kDivideU64 = 0x80106C88;           // a0:a1 / a2:a3 -> v0:v1
constexpr uint32_t kMultiply64 = 0x80106D88;          // a0:a1 x a2:a3 -> v0:v1
constexpr uint32_t kCompareS64 = audio::kCompareS64.vram;
constexpr uint32_t kS64ToFloat = audio::kS64ToFloat.vram;
constexpr uint32_t kPerspectiveMatrixF = audio::kPerspectiveMatrixF.vram;
constexpr uint32_t kLookAtMatrixF = audio::kLookAtMatrixF.vram;
constexpr uint32_t kMatrixFloatToFixed = audio::kMatrixFloatToFixed.vram;
// Scene: the arena, the lights and the loaded models.
constexpr uint32_t kGameArenaReset = scene::kGameArenaReset.vram;
constexpr uint32_t kGameArenaAlloc = scene::kGameArenaAlloc.vram;  // a0 bytes -> v0 address or 0
constexpr uint32_t kClearSceneLights = scene::kClearSceneLights.vram;
// The ModelSlotTable: a word per slot, 0 or -1 when not loaded, else the slot's SceneObject.
constexpr uint32_t kModelSlotTable = scene::kModelTable;
constexpr uint32_t kUnitTypes = units::unit_type::kTable;
constexpr uint32_t kUnitTypeBytes = units::unit_type::kBytes;
// The screen sets the front-end set-up opens, by game-flow state, and the HUD set-up.
constexpr uint32_t kOpenPakScreenSet = 0x800CB110;          // state 1
constexpr uint32_t kOpenMenuScreenSet = 0x800BFEA0;         // state 2
constexpr uint32_t kOpenFinalRankingScreenSet = 0x800CFDD0; // state 8
constexpr uint32_t kOpenTitleScreenSet = 0x800CD970;        // every other state
constexpr uint32_t kResetGameHud = 0x800C6920;
}  // namespace callee

// PadState fields (readController's record).
namespace pad_state {
constexpr uint32_t kStickX = 0, kStickY = 1;  // s8
constexpr uint32_t kHeld = 4, kPressed = 8;
}  // namespace pad_state

// ---- window stack --------------------------------------------------------------------------------
// openWindow: a0 WindowDef, a1 WindowDef of the window to attach to (0 = none), a2 mode.
void openWindow(uint8_t* rdram, quorl_context* ctx);          // 0x800BEBA8
void closeWindowChain(uint8_t* rdram, quorl_context* ctx);    // 0x800BEE0C: a0 slot
void closeWindow(uint8_t* rdram, quorl_context* ctx);         // 0x800BEEB4: a0 slot
void closeChildWindows(uint8_t* rdram, quorl_context* ctx);   // 0x800BF000: a0 WindowDef
void suspendWindow(uint8_t* rdram, quorl_context* ctx);       // 0x800BF130: a0 WindowDef
void resumeWindow(uint8_t* rdram, quorl_context* ctx);        // 0x800BF1A4: a0 WindowDef
void updateWindows(uint8_t* rdram, quorl_context* ctx);       // 0x800BF204
void resetWindows(uint8_t* rdram, quorl_context* ctx);        // 0x800BF798

// ---- element scripts -----------------------------------------------------------------------------
void func_800BE3FC(uint8_t* rdram, quorl_context* ctx);       // a0 WindowDef: rewind and start every script
void func_800BE30C(uint8_t* rdram, quorl_context* ctx);       // a0 WindowDef, a1 UiElement: enter and step
void func_800BE0BC(uint8_t* rdram, quorl_context* ctx);       // a0 WindowDef, a1 UiElement -> v0 0, 1 or 3
void runWindowScripts(uint8_t* rdram, quorl_context* ctx);    // 0x800BE538: a0 WindowDef -> v0 0, 1 or 3
void stepWaitCommand(uint8_t* rdram, quorl_context* ctx);     // 0x800BDD64: a0 UiElement -> v0 1 done
void stepMoveCommand(uint8_t* rdram, quorl_context* ctx);     // 0x800BDDC8
void stepFallCommand(uint8_t* rdram, quorl_context* ctx);     // 0x800BDF34
void stepAnimationCommand(uint8_t* rdram, quorl_context* ctx);// 0x800BDFD4
void stepCallCommand(uint8_t* rdram, quorl_context* ctx);     // 0x800BE080: a0 passed on, a1 UiElement
// Element callbacks: a0 WindowDef, a1 UiElement.
void setElementOpaque(uint8_t* rdram, quorl_context* ctx);    // 0x800BFD40
void setElementTransparent(uint8_t* rdram, quorl_context* ctx);// 0x800BFD64
void menuSignalAValue(uint8_t* rdram, quorl_context* ctx);    // 0x800BFD84
void menuSignalBValue(uint8_t* rdram, quorl_context* ctx);    // 0x800BFD94
void fadeInElement(uint8_t* rdram, quorl_context* ctx);       // 0x800BFDA4
void countCommandValue(uint8_t* rdram, quorl_context* ctx);   // 0x800BFE4C

// ---- drawing ---------------------------------------------------------------------------------------
void drawWindows(uint8_t* rdram, quorl_context* ctx);         // 0x800BF484
void drawWindowTree(uint8_t* rdram, quorl_context* ctx);      // 0x800BF3EC: a0 slot
void func_800BC9F4(uint8_t* rdram, quorl_context* ctx);       // a0 WindowDef: its elements
// Painters: a0 the data record of one element kind, a1 x, a2 y (signed 16-bit); they use the
// UiDrawState like the renderer but do not reset it.
void setTextStyle(uint8_t* rdram, quorl_context* ctx);        // 0x800BBDC0: a0 only -> v0 1 fixed pitch, else the font
void drawFilledRect(uint8_t* rdram, quorl_context* ctx);      // 0x800BBE24
void drawTextAt(uint8_t* rdram, quorl_context* ctx);          // 0x800BBF74: a0 the text
void drawValueField(uint8_t* rdram, quorl_context* ctx);      // 0x800BC020
void drawTextBlock(uint8_t* rdram, quorl_context* ctx);       // 0x800BC1D4
void drawImageAt(uint8_t* rdram, quorl_context* ctx);         // 0x800BC2A4: a0 the image
void drawImageMode4(uint8_t* rdram, quorl_context* ctx);      // 0x800BC370: a0 the image
void drawSubImageAt(uint8_t* rdram, quorl_context* ctx);      // 0x800BC410
void drawSubImageMode4(uint8_t* rdram, quorl_context* ctx);   // 0x800BC500
void drawAnimatedImageAt(uint8_t* rdram, quorl_context* ctx); // 0x800BC5C0
void setPrimColourFromRecord(uint8_t* rdram, quorl_context* ctx);  // 0x800BC6A0: a0 only
void setupElementView(uint8_t* rdram, quorl_context* ctx);    // 0x800BC6EC: a0 ViewCamera
void drawModelAt(uint8_t* rdram, quorl_context* ctx);         // 0x800BC874: a0 ModelPlacement

// ---- the frame steps -------------------------------------------------------------------------------
void frontEndFrame(uint8_t* rdram, quorl_context* ctx);       // 0x800BF80C
void stepHudWindows(uint8_t* rdram, quorl_context* ctx);      // 0x800BFAEC
void resetFrontEndForMode(uint8_t* rdram, quorl_context* ctx);// 0x800BFCA4
void updateFrameDelta(uint8_t* rdram, quorl_context* ctx);    // 0x800BF618

// ---- input and focus -----------------------------------------------------------------------------
void runWindowHandler(uint8_t* rdram, quorl_context* ctx);    // 0x800BE5D0: a0 WindowDef -> v0 status
// readMenuInput: a0 player, a1 mask +0, a2 mask +4, a3 mask +20, sp+0x10 mask +24 -> v0 input bits.
void readMenuInput(uint8_t* rdram, quorl_context* ctx);       // 0x800BDAF8
void findFocusedElement(uint8_t* rdram, quorl_context* ctx);  // 0x800BD880: a0 WindowDef -> v0 element or 0
void moveFocus(uint8_t* rdram, quorl_context* ctx);           // 0x800BD8B8: a0 loses, a1 gains
void findSelectableBackward(uint8_t* rdram, quorl_context* ctx);  // 0x800BD8D4: a0 start, a1 first
void findSelectableForward(uint8_t* rdram, quorl_context* ctx);   // 0x800BD908: a0 start
void focusPreviousSelectable(uint8_t* rdram, quorl_context* ctx); // 0x800BD93C: a0 WindowDef
void focusNextSelectable(uint8_t* rdram, quorl_context* ctx);     // 0x800BDA30: a0 WindowDef

}  // namespace game::frontend
