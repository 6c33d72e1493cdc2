#pragma once
// The event-script machine that stages the game's scripted sequences (mission intros and
// cut-scenes): a block of byte code read from the cartridge into the game arena, one script per
// slot, a decoder that leaves each instruction's operands in fixed registers, and command handlers
// that give the opcodes their meaning. Every function taking (rdram, ctx) is a translated game
// function at its console address; the common instruction loop and the shared opcode services are
// native helpers the handlers call.
//
// Decoding never reads outside the block that was loaded ([block, block + size), the size from the
// selected cartridge range): an instruction that would cross its end reads as opcode 0, the end of
// a script, so a script that runs off the block or a string without its terminator ends there.
// A script placed elsewhere in console memory, or decoded before any block is loaded, is bounded by
// the end of console memory only.
#include <cstdint>
#include <functional>

#include "game/contract.h"
#include "runtime/quorl.h"

namespace game::scene {

namespace script {

// EventScriptSlot: slot i at kSlots + kSlotBytes i.
constexpr uint32_t kSlots = 0x803A66C0;
constexpr uint32_t kSlotBytes = 16;
constexpr int kSlotCount = 50;
constexpr uint32_t kNext = 0;        // u32: the next instruction, 0 = slot free
constexpr uint32_t kObject = 4;      // u32: the object the handler works on, 0 = none
constexpr uint32_t kWait = 8;        // f32: wait timer in frame units
constexpr uint32_t kCommand = 12;    // u16: current command, kNoCommand = none yet
constexpr uint32_t kFlags = 14;      // u16: command flags
constexpr uint32_t kSavedIndex = 15; // byte: the low byte of kFlags
constexpr uint16_t kNoCommand = 0xFFFF;
constexpr uint16_t kFirstUnrun = 54;  // commands from here on never run
constexpr uint16_t kAutoFire0 = 0x8000, kAutoFire1 = 0x4000;

// The registers the decoder writes.
constexpr uint32_t kOpcode = 0x803A6A04;        // byte
constexpr uint32_t kCommandReg = 0x803A6A00;    // byte
constexpr uint32_t kWaitReg = 0x803A6A06;       // u16
constexpr uint32_t kX = 0x803A69E8, kY = 0x803A69F4, kZ = 0x803A69EC;  // f32
constexpr uint32_t kAngle = 0x803A6A02;         // u16
constexpr uint32_t kAnglePresent = 0x803A69E2;  // byte
constexpr uint32_t kAngle2 = 0x803A69E0;        // u16
constexpr uint32_t kAngle2Present = 0x803A66BC; // byte
constexpr uint32_t kXPresent = 0x803A7030, kYPresent = 0x803A7032, kZPresent = 0x803A7031;  // bytes
constexpr uint32_t kColour1 = 0x803A7022, kColour2 = 0x803A7023, kColour3 = 0x803A7024;    // bytes
constexpr uint32_t kTriple1 = 0x803A6FC8, kTriple2 = 0x803A6672, kTriple3 = 0x803A7025;    // bytes
constexpr uint32_t kFourth = 0x803A666C;        // byte
constexpr uint32_t kScalar = 0x803A69F8;        // f32
constexpr uint32_t kScalar2 = 0x803A7028;       // f32
constexpr uint32_t kWord = 0x803A66BE;          // u16
constexpr uint32_t kPair1 = 0x803A666E, kPair2 = 0x803A6670;  // u16
constexpr uint32_t kCount = 0x803A6FD4;         // f32
constexpr uint32_t kText = 0x803A7018;          // u32

// The divisors of the scaled operands (cartridge data).
constexpr uint32_t kMoveXDivisor = 0x800742D0, kMoveYDivisor = 0x800742D4, kMoveZDivisor = 0x800742D8;
constexpr uint32_t kUpXDivisor = 0x800742DC, kUpYDivisor = 0x800742E0, kUpZDivisor = 0x800742E4;
constexpr uint32_t kScalarDivisor = 0x800742E8, kScalar42Divisor = 0x800742EC;
constexpr uint32_t kScalar2Divisor = 0x800742F0, kPointDivisor = 0x800742F4, kXZDivisor = 0x800742F8;

// The machine's words.
constexpr uint32_t kBlock = 0x803A6660;         // u32: the running block
constexpr uint32_t kRestoreKind = 0x803A6664;   // u32: the set-up kind to restore at the end
constexpr uint32_t kCameraSwitch = 0x803A6668;  // f32
constexpr uint32_t kLastBlock = 0x803A6674;     // u32: the block read last
constexpr uint32_t kProjection = 0x803A6678;    // MatrixF
constexpr uint32_t kCameraBlockWord = 0x803A66B8;
constexpr uint32_t kLoaderByte = 0x803A69F0;
constexpr uint32_t kRangeEnd = 0x803A69FC, kRangeStart = 0x803A702C;
constexpr uint32_t kMusicParam = 0x803A701C;    // byte
constexpr uint32_t kPerspNorm = 0x803A701E;     // u16
constexpr uint32_t kSelection = 0x803A7020;     // u16
constexpr uint32_t kDrawDistanceHold = 0x803A7033;  // byte
constexpr uint32_t kWorkBuffers = 0x803A6FCC;   // two u32
constexpr uint32_t kWorkBufferBytes = 18400;
constexpr uint32_t kTextBoxHead = 0x80121CD0;   // byte, kEndOfList = empty
constexpr uint32_t kSavedCount = 0x80121CD1;    // byte
constexpr uint32_t kFieldOfView = 0x80121CD4;   // f32
constexpr uint32_t kAspect = 0x80121CD8;        // f32
constexpr uint32_t kViewportList = 0x80121CDC;  // u32
constexpr uint32_t kFromFrontEnd = 0x80121CE0;  // byte
constexpr uint32_t kReadBlock = 0x80121CE3;     // byte: read the range at the next load
constexpr uint32_t kBuffersReady = 0x80121CE4;  // byte
constexpr uint32_t kMusicStarted = 0x80121CE5;  // byte
constexpr uint32_t kSavedPositions = 0x803A6F88;  // 16 x {i16 x, i16 y}
constexpr uint8_t kEndOfList = 255;

// The script camera block: the camera block of PlayerRecord 0.
constexpr uint32_t kCameraBlock = 0x80235F78;
constexpr uint32_t kViewScale = 0x80236068;     // f32 PlayerRecord 0 + 0x168

// The viewport display lists whose view scale takes the double step.
constexpr uint32_t kViewportLists = 0x1000138;
constexpr bool wide_viewport(uint32_t list) { return list == 0x1000150 || list == 0x1000168 || list == 0x10001E0; }

// The pools the loader frees: four script markers and sixteen text boxes (their flags halfwords).
constexpr uint32_t kMarkers = 0x803A6FD8, kMarkerBytes = 16, kMarkerFlags = 14;
constexpr int kMarkerCount = 4;
constexpr uint32_t kTextBoxes = 0x803A6A08, kTextBoxBytes = 88, kTextBoxFlags = 80;
constexpr int kTextBoxCount = 16;

// Words of the game the machine reads and writes.
constexpr uint32_t kSetupKind = 0x80117EB4;     // MatchSetup set-up kind
constexpr uint32_t kSetupSelection = 0x80117F44;
constexpr uint32_t kRequestedMode = 0x802195D8, kRequestedState = 0x802195C8;
constexpr uint32_t kLevelId = 0x8021949C;
constexpr uint32_t kFrameTimeScale = 0x80219488;
constexpr uint32_t kFrameCounter = 0x8021945C;
constexpr uint32_t kDrawDistance = 0x8023A060;
constexpr uint32_t kScriptKind = 10;
constexpr uint32_t kOverlayLevel = 25;

}  // namespace script

// Console addresses of the machine's functions and of the command handlers.
inline constexpr Service kDecodeScriptInstruction{0x800D12B0, "func_800D12B0"};
inline constexpr Service kStartScript{0x800D4B58, "func_800D4B58"};
inline constexpr Service kStopScriptSlot{0x800D53D4, "func_800D53D4"};
inline constexpr Service kInitEventScriptBuffers{0x800D4D00, "initEventScriptBuffers"};
inline constexpr Service kEventScriptSlotIndex{0x800D0814, "eventScriptSlotIndex"};
inline constexpr Service kSetScriptViewScale{0x800D2574, "setScriptViewScale"};
inline constexpr Service kScriptAreaEffect{0x800D0DF8, "func_800D0DF8"};
inline constexpr Service kScriptCameraHandler{0x800D25E0, "func_800D25E0"};
inline constexpr Service kScriptLightHandler{0x800D37D0, "func_800D37D0"};
inline constexpr Service kScriptUnitHandler{0x800D1C90, "func_800D1C90"};
inline constexpr Service kScriptArmedHandler{0x800D2B44, "func_800D2B44"};
inline constexpr Service kScriptKind1Handler{0x800D39F8, "func_800D39F8"};
inline constexpr Service kScriptKind28Handler{0x800D3C64, "func_800D3C64"};
inline constexpr Service kScriptKind31Handler{0x800D404C, "func_800D404C"};
inline constexpr Service kScriptMarkerHandler{0x800D31DC, "func_800D31DC"};
inline constexpr Service kScriptKind59Handler{0x800D3554, "func_800D3554"};
inline constexpr Service kScriptOverlayHandler{0x800D441C, "func_800D441C"};
inline constexpr Service kAllocScriptMarker{0x800D096C, "allocScriptMarker"};
inline constexpr Service kNearestKind1Process{0x800D0F58, "nearestKind1Process"};
inline constexpr Service kNearestKind28Process{0x800D104C, "nearestKind28Process"};
inline constexpr Service kNearestKind31Process{0x800D1140, "nearestKind31Process"};
inline constexpr Service kSaveScriptPosition{0x800D1234, "saveScriptPosition"};
inline constexpr Service kRestoreScriptPosition{0x800D1274, "restoreScriptPosition"};
inline constexpr Service kLinkScriptTextBox{0x800D05E0, "linkScriptTextBox"};
inline constexpr Service kAllocScriptTextBox{0x800D09E0, "allocScriptTextBox"};
inline constexpr Service kAnimateScriptTextBox{0x800D0A74, "animateScriptTextBox"};

// The handler of a command code, 0 when it has none.
uint32_t script_handler(uint32_t command);
// Every reset of the game arena takes the block and the work buffers with it: the next load reads
// the selected range again (when one is selected) and allocates its buffers again.
void forget_script_memory(uint8_t* rdram);

// ---- the machine (event_scripts.cpp) -----------------------------------------------------------
void eventScriptSlotIndex(uint8_t* rdram, quorl_context* ctx);    // a0 slot -> index or 255
void func_800D12B0(uint8_t* rdram, quorl_context* ctx);           // a0 instruction, a1 command -> length
void getScriptCameraView(uint8_t* rdram, quorl_context* ctx);     // a0 MatrixF, a1 u16, a2 u32
void setScriptViewScale(uint8_t* rdram, quorl_context* ctx);      // a0 viewport list, a1 fov bits
void func_800D4B58(uint8_t* rdram, quorl_context* ctx);           // a0 script -> command or 0xffff
void initEventScriptBuffers(uint8_t* rdram, quorl_context* ctx);  // none
void func_800D4DE0(uint8_t* rdram, quorl_context* ctx);           // none: load and start
void func_800D520C(uint8_t* rdram, quorl_context* ctx);           // a0 start, a1 end: select
void func_800D53D4(uint8_t* rdram, quorl_context* ctx);           // a0 slot: stop
void func_800D5508(uint8_t* rdram, quorl_context* ctx);           // none -> 0, 1, 2 or 3

// ---- the command handlers of the camera, lights, units and armed objects (script_commands.cpp) -
void func_800D0DF8(uint8_t* rdram, quorl_context* ctx);  // a0 effect index, a1 position
void func_800D1C90(uint8_t* rdram, quorl_context* ctx);  // units, commands 10..24
void func_800D25E0(uint8_t* rdram, quorl_context* ctx);  // the script camera, command 0
void func_800D2B44(uint8_t* rdram, quorl_context* ctx);  // armed objects, commands 30, 31
void func_800D37D0(uint8_t* rdram, quorl_context* ctx);  // the directional lights, commands 1, 2

// ---- world objects, markers and saved positions (script_objects.cpp) ---------------------------
void allocScriptMarker(uint8_t* rdram, quorl_context* ctx);      // none -> a free marker, or 0
void nearestKind1Process(uint8_t* rdram, quorl_context* ctx);    // f12 x, f14 y -> process or 0
void nearestKind28Process(uint8_t* rdram, quorl_context* ctx);   // f12 x, f14 y -> process or 0
void nearestKind31Process(uint8_t* rdram, quorl_context* ctx);   // f12 x, f14 y -> process or 0
void saveScriptPosition(uint8_t* rdram, quorl_context* ctx);     // a0 x, a1 y -> entry, 255 when full
void restoreScriptPosition(uint8_t* rdram, quorl_context* ctx);  // a0 entry, a1 x float, a2 y float
void func_800D31DC(uint8_t* rdram, quorl_context* ctx);          // script markers, command 40
void func_800D3554(uint8_t* rdram, quorl_context* ctx);          // kind-59 objects, command 41
void func_800D39F8(uint8_t* rdram, quorl_context* ctx);          // kind-1 objects, command 32
void func_800D3C64(uint8_t* rdram, quorl_context* ctx);          // kind-28 objects, command 33
void func_800D404C(uint8_t* rdram, quorl_context* ctx);          // kind-31 objects, command 34

// ---- the overlay: text boxes, pictures and rectangles (script_overlay.cpp) --------------------
void linkScriptTextBox(uint8_t* rdram, quorl_context* ctx);       // a0 box, a1 draw priority
void allocScriptTextBox(uint8_t* rdram, quorl_context* ctx);      // none -> a free box, or 0
void animateScriptTextBox(uint8_t* rdram, quorl_context* ctx);    // a0 box
void func_800D441C(uint8_t* rdram, quorl_context* ctx);           // texts and pictures, commands 50..53
void drawEventScriptOverlay(uint8_t* rdram, quorl_context* ctx);  // none

// ---- the common instruction loop and the shared opcodes ----------------------------------------

// How a run of the instruction loop ended.
enum class ScriptRun {
  kWaiting,  // the wait timer is still running (the loop did not run) or a wait stopped it
  kEnded,    // opcode 0: the pointer was not stored; the handler cleans up and calls end_script
};

// Runs slot S's instruction loop for this frame: counts the wait timer down by frameTimeScale and,
// once it has run out, decodes instructions from S's pointer with S's command. The loop itself acts
// on the waits (1, 2), the command change (8, before `act` sees it) and the music start (47);
// `act` sees every opcode but 0 with the registers the decoder filled. It stores the pointer when a
// wait stops it.
ScriptRun run_script_loop(uint8_t* rdram, quorl_context* ctx, uint32_t slot, const std::function<void(uint8_t)>& act);
// The same, with the address of the instruction after the one acted on.
ScriptRun run_script_loop(uint8_t* rdram, quorl_context* ctx, uint32_t slot,
                          const std::function<void(uint8_t op, uint32_t next)>& act);
// Decodes the instruction at a as the decoder does (the registers written), with the given command:
// its length, 0 for opcode 0 and for an instruction that would cross the block's end.
uint32_t decode_script_instruction(uint8_t* rdram, uint32_t a, uint16_t command);
// Frees S after its opcode 0 (its script word := 0).
void end_script(uint8_t* rdram, uint32_t slot);
// Opcode 16: area effect `index` (0..10) at the position (three floats).
void script_area_effect(uint8_t* rdram, quorl_context* ctx, uint32_t index, uint32_t position);
// The X, Y, Z registers added to or stored into the three floats at a.
void add_script_move(uint8_t* rdram, uint32_t a);
void set_script_point(uint8_t* rdram, uint32_t a);
// Opcode 47: starts the music entry of the command register.
void script_start_music(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::scene
