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
// Every function here is a translated game function at its console address. Window handlers,
// element actions, script callees and every other function they reach, this folder's own included,
// are called through the function map, so test fakes and mods' replacements are honoured. All
// state lives in console memory.
#include <cstdint>

#include "game/frontend/contract.h"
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
}  // namespace animated_image

// The element data record of the alpha callbacks (a FillRect): its alpha byte.
constexpr uint32_t kFillRectAlpha = 7;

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

// Game code called from here.
namespace callee {
constexpr uint32_t kStepAnimationTimer = 0x8007D33C;  // a0 AnimatedImage, a1 step (float bits) -> v0 1 past the last frame
constexpr uint32_t kPlaySoundCue = 0x800979F4;        // a0 cue
constexpr uint32_t kReadController = 0x8009836C;      // a0 player -> v0 PadState
constexpr uint32_t kRandFloat = 0x8009D8A0;           // f12 scale -> f0 in [0, scale)
constexpr uint32_t kOsGetTime = 0x801059D0;           // v0 high, v1 low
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
