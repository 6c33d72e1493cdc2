#pragma once
// The game's own system threads and device front ends: the scheduler thread that owns the signal
// processor, the display processor and the video output; the controller thread with detection,
// pad reads and rumble; the Controller Pak wrappers with the game's 256-byte save block; and the
// sound front end over the music player (banks, cues, positional loudness, the music loader and
// the three audio-frame hooks).
//
// Each function is a translated game function at its console address. Console-library routines,
// the music player, the frame code's slot functions and the SDK's block clear are reached through
// the function map by console address, like every call of the game.
#include <cstdint>

#include "game/audio/contract.h"
#include "game/scene/contract.h"
#include "runtime/quorl.h"

namespace game {

// ---- console-library routines (replaced by the runtime) ----------------------------------------
namespace os {
constexpr uint32_t kContStartQuery = 0x801030B0;
constexpr uint32_t kContGetQuery = 0x80103134;
constexpr uint32_t kContStartReadData = 0x80103190;
constexpr uint32_t kContGetReadData = 0x80103254;
constexpr uint32_t kContInit = 0x801033F0;
constexpr uint32_t kCreateMesgQueue = 0x80103830;
constexpr uint32_t kCreateThread = 0x80103860;
constexpr uint32_t kGetTime = 0x801059D0;
constexpr uint32_t kMotorStop = 0x80107F10;
constexpr uint32_t kMotorStart = 0x80108078;
constexpr uint32_t kMotorInit = 0x80108360;
constexpr uint32_t kPfsAllocateFile = 0x80109490;
constexpr uint32_t kPfsDeleteFile = 0x8010A9A0;
constexpr uint32_t kPfsFileState = 0x8010AFB0;
constexpr uint32_t kPfsFreeBlocks = 0x8010B2A0;
constexpr uint32_t kPfsInit = 0x8010B500;
constexpr uint32_t kPfsReadWriteFile = 0x8010C63C;
constexpr uint32_t kRecvMesg = 0x8010D880;
constexpr uint32_t kSendMesg = 0x8010F6D0;
constexpr uint32_t kSetEventMesg = 0x8010F820;
constexpr uint32_t kSpTaskStartGo = 0x8011038C;
constexpr uint32_t kSpTaskYielded = 0x801104C0;
constexpr uint32_t kStartThread = 0x80110560;
constexpr uint32_t kViBlack = 0x80111330;
constexpr uint32_t kViGetCurrentFramebuffer = 0x801114E0;
constexpr uint32_t kViSetEvent = 0x80111A10;
constexpr uint32_t kViSetMode = 0x80111A80;
constexpr uint32_t kViSetSpecialFeatures = 0x80111AF0;
constexpr uint32_t kViSwapBuffer = 0x80111CB0;

constexpr uint32_t kMesgNoBlock = 0;
constexpr uint32_t kMesgBlock = 1;
constexpr uint32_t kEventSp = 4;
constexpr uint32_t kEventSi = 5;
constexpr uint32_t kEventDp = 9;
constexpr uint32_t kEventPreNmi = 14;
}  // namespace os

// ---- the SDK, the music player and the frame code ------------------------------------------------
namespace sdk {
constexpr uint32_t kBlockZero = audio::kBlockZero.vram;    // a0 address, a1 byte count
constexpr uint32_t kAudioHeapInit = audio::kAudioHeapInit.vram;  // a0 heap record, a1 base, a2 length
}  // namespace sdk

namespace player {
constexpr uint32_t kRestart = audio::kMusicPlayerRestart.vram;
constexpr uint32_t kPlayCue = audio::kMusicPlayerPlayCue.vram;
constexpr uint32_t kPlayCueAt = audio::kMusicPlayerPlayCueAt.vram;
constexpr uint32_t kStopChannels = audio::kMusicPlayerStopChannels.vram;
constexpr uint32_t kStopHandle = audio::kMusicPlayerStopHandle.vram;
constexpr uint32_t kCountHandle = audio::kMusicPlayerCountHandle.vram;
constexpr uint32_t kInit = audio::kMusicPlayerInit.vram;
constexpr uint32_t kLoadBank = audio::kMusicPlayerLoadBank.vram;
constexpr uint32_t kSelectBank = audio::kMusicPlayerSelectBank.vram;
constexpr uint32_t kSetDefault = audio::kMusicPlayerSetDefault.vram;
constexpr uint32_t kStart = audio::kMusicPlayerStart.vram;
constexpr uint32_t kSetCurrent = audio::kMusicPlayerSetCurrent.vram;
constexpr uint32_t kSetPending = audio::kMusicPlayerSetPending.vram;
constexpr uint32_t kSetTable = audio::kMusicPlayerSetTable.vram;
// The player's effects and music bus volumes (signed halfwords).
constexpr uint32_t kEffectsVolume = 0x803AD98C;
constexpr uint32_t kMusicVolume = 0x803AD98E;
}  // namespace player

namespace frame {
constexpr uint32_t kTakeFrameTask = 0x8007ADC0;  // v0 = pending task; clears it, switches list set
constexpr uint32_t kSetFbSlot = 0x8007ADF0;      // a0 slot 0..3, a1 framebuffer or 0
constexpr uint32_t kGetFbSlot = 0x8007AF84;      // a0 slot 0..3; v0 framebuffer or 0
constexpr uint32_t kFramebuffers = 0x80000400;   // three 320 x 240 pictures of 16-bit pixels
constexpr uint32_t kFramebufferHalfwords = 3 * 320 * 240;
constexpr uint32_t kTaskFramebuffer = 0x40;      // word of a graphics task: its framebuffer
}  // namespace frame

// ---- game scheduler -------------------------------------------------------------------------------
namespace sched {
constexpr uint32_t kBlock = 0x80222930;        // GameScheduler, 520 bytes
constexpr uint32_t kQueueBuffer = 0x80222948;  // 8 messages
constexpr uint32_t kQueueCapacity = 8;
constexpr uint32_t kThread = 0x80222968;
constexpr uint32_t kStackTop = 0x80224B40;
constexpr uint32_t kPreResetCounter = 0x80224B40;
constexpr uint32_t kViModes = 0x80127090;      // the game's VI mode records, 80 bytes each
constexpr uint32_t kViModeSize = 80;
constexpr uint32_t kSpecialFeatures = 0x42;    // gamma off, dither filter on

// Offsets in GameScheduler.
constexpr uint32_t kRetraceCount = 0x1E8;      // s32
constexpr uint32_t kRetracesPerFrame = 0x1EC;  // u16
constexpr uint32_t kSinceAudio = 0x1EE;        // u16
constexpr uint32_t kSinceSwap = 0x1F0;         // u16
constexpr uint32_t kBlanked = 0x1F2;           // u16
constexpr uint32_t kSpState = 0x1F4;           // u16
constexpr uint32_t kGfxDoneQueued = 0x1F8;     // s32
constexpr uint32_t kGfxPending = 0x1FC;        // s32
constexpr uint32_t kAudioTask = 0x200;
constexpr uint32_t kGfxTask = 0x204;

// Signal-processor state bits.
constexpr uint16_t kSpRunning = 0x1;
constexpr uint16_t kAudioWaits = 0x2;
constexpr uint16_t kGfxYielded = 0x4;
constexpr uint16_t kDpDoneWhileYielded = 0x8;

// Messages on the scheduler queue.
constexpr uint32_t kMsgRetrace = 666;
constexpr uint32_t kMsgSpDone = 667;
constexpr uint32_t kMsgDpDone = 668;
constexpr uint32_t kMsgGfxReady = 669;
constexpr uint32_t kMsgPreReset = 670;
}  // namespace sched

void createScheduler(uint8_t* rdram, quorl_context* ctx);         // 0x800A1150
void getScheduler(uint8_t* rdram, quorl_context* ctx);            // 0x800A1280
void func_800A1290(uint8_t* rdram, quorl_context* ctx);           // 0x800A1290 the thread loop
void initSchedulerState(uint8_t* rdram, quorl_context* ctx);      // 0x800A134C
void schedulerRetrace(uint8_t* rdram, quorl_context* ctx);        // 0x800A140C
void schedulerSpDone(uint8_t* rdram, quorl_context* ctx);         // 0x800A15F0
void schedulerDpDone(uint8_t* rdram, quorl_context* ctx);         // 0x800A16F8
void schedulerGfxTaskReady(uint8_t* rdram, quorl_context* ctx);   // 0x800A179C
void schedulerPreReset(uint8_t* rdram, quorl_context* ctx);       // 0x800A17DC
void startGraphicsTask(uint8_t* rdram, quorl_context* ctx);       // 0x800A17F0
void trySwapFramebuffer(uint8_t* rdram, quorl_context* ctx);      // 0x800A1858

// ---- controller thread, pads and rumble -------------------------------------------------------
namespace pads {
constexpr uint32_t kPadState = 0x80216DB0;         // 16 bytes
constexpr uint32_t kSiEventQueue = 0x80216DC0;     // 4 messages at 0x80216DE0
constexpr uint32_t kSiEventBuffer = 0x80216DE0;
constexpr uint32_t kControllerStatus = 0x80216DF0;  // 4 x 4 bytes
constexpr uint32_t kPakHandles = 0x80216E00;       // 4 x 104 bytes
constexpr uint32_t kPakHandleSize = 104;
constexpr uint32_t kRumbleSlots = 0x80216FA0;
constexpr uint32_t kPakSlots = 0x80216FB0;
constexpr uint32_t kRumbleExpected = 0x80216FC0;
constexpr uint32_t kRumbleRemaining = 0x80216FD0;
constexpr uint32_t kRumbleOn = 0x80216FE0;
constexpr uint32_t kRumbleMinusOff = 0x80216FF0;
constexpr uint32_t kRumblePhase = 0x80217000;
constexpr uint32_t kSiAccessQueue = 0x80217010;    // 1 message at 0x80217028
constexpr uint32_t kSiAccessBuffer = 0x80217028;
constexpr uint32_t kSiToken = 0x80219200;
constexpr uint32_t kTickQueue = 0x80217030;        // 2 messages at 0x80217048
constexpr uint32_t kTickBuffer = 0x80217048;
constexpr uint32_t kThread = 0x80217050;
constexpr uint32_t kStackTop = 0x80219200;
constexpr uint32_t kThreadId = 5;
constexpr uint32_t kThreadPriority = 16;
constexpr uint32_t kPlayerMap = 0x80219208;
constexpr uint32_t kPadsPrevious = 0x80219218;     // 4 x 6 bytes
constexpr uint32_t kPollRequest = 0x80219230;
constexpr uint32_t kPadsCurrent = 0x80219238;      // 4 x 6 bytes
constexpr uint32_t kPadNewFlag = 0x80114800;
constexpr uint32_t kConnectedCount = 0x80114804;
constexpr uint32_t kResetType = 0x8000030C;        // not 0 after a warm reset
constexpr uint64_t kWarmResetWait = 0x1FFFFFF;     // console ticks
// padAxisFromBinding's constants in the game's read-only data.
constexpr uint32_t kAxisThreshold = 0x80072470;    // double
constexpr uint32_t kAxisPositive = 0x80072478;     // float
constexpr uint32_t kAxisNegative = 0x8007247C;     // float
}  // namespace pads

void readControllerMerged(uint8_t* rdram, quorl_context* ctx);    // 0x80098250
void allCButtonsHeld(uint8_t* rdram, quorl_context* ctx);         // 0x80098334
void readController(uint8_t* rdram, quorl_context* ctx);          // 0x8009836C
void startSteadyRumble(uint8_t* rdram, quorl_context* ctx);       // 0x80098430
void padAxisFromBinding(uint8_t* rdram, quorl_context* ctx);      // 0x80098454
void clearPadEdges(uint8_t* rdram, quorl_context* ctx);           // 0x80098534
void startControllerThread(uint8_t* rdram, quorl_context* ctx);   // 0x800985A0
void controllerThread(uint8_t* rdram, quorl_context* ctx);        // 0x800988E8
void notifyControllerThread(uint8_t* rdram, quorl_context* ctx);  // 0x80098AFC
void requestControllerPoll(uint8_t* rdram, quorl_context* ctx);   // 0x80098B2C
void startRumble(uint8_t* rdram, quorl_context* ctx);             // 0x80098B58
void stopRumble(uint8_t* rdram, quorl_context* ctx);              // 0x80098BC8
void stopAllRumble(uint8_t* rdram, quorl_context* ctx);           // 0x80098BF8
void detectControllers(uint8_t* rdram, quorl_context* ctx);       // 0x80098CC8

// ---- Controller Pak front end -------------------------------------------------------------------
namespace pak {
constexpr uint32_t kGameName = 0x80114808;     // 16 pak character codes
constexpr uint32_t kCharTable = 0x80114814;    // indexed by the code itself (16..65)
constexpr uint32_t kExtension = 0x80114818;    // 4 codes
constexpr uint32_t kCompanyCode = 0x8011481C;  // halfword
constexpr uint32_t kGameCode = 0x80114820;     // word
constexpr uint32_t kHumanPlayers = 0x802194A4;  // byte of GameState
constexpr uint32_t kBlockSize = 256;
constexpr uint32_t kFileStateSize = 32;
constexpr int32_t kChecksumMismatch = -69;
constexpr int32_t kReadBackMismatch = -99;
constexpr int32_t kNoPak = 1;
constexpr int32_t kNewPak = 2;
constexpr int32_t kNoFile = 5;
constexpr int32_t kNotControllerPak = 10;
constexpr int32_t kDeviceError = 11;
}  // namespace pak

void checkRumblePaks(uint8_t* rdram, quorl_context* ctx);         // 0x80098F24
void acceptRumblePaks(uint8_t* rdram, quorl_context* ctx);        // 0x80098FBC
void firstControllerWithPak(uint8_t* rdram, quorl_context* ctx);  // 0x80099028
void pakInit(uint8_t* rdram, quorl_context* ctx);                 // 0x80099080
void pakNameToAscii(uint8_t* rdram, quorl_context* ctx);          // 0x80099160
void pakFileState(uint8_t* rdram, quorl_context* ctx);            // 0x800991CC
void pakCreateFile(uint8_t* rdram, quorl_context* ctx);           // 0x800992E0
void pakDeleteFile(uint8_t* rdram, quorl_context* ctx);           // 0x800993B0
void pakLoadSaveBlock(uint8_t* rdram, quorl_context* ctx);        // 0x80099464
void pakWriteSaveBlock(uint8_t* rdram, quorl_context* ctx);       // 0x80099534
void pakCheckId(uint8_t* rdram, quorl_context* ctx);              // 0x800996C4
void pakBlockChecksum(uint8_t* rdram, quorl_context* ctx);        // 0x80099758
void pakFreeBytes(uint8_t* rdram, quorl_context* ctx);            // 0x80099784

// ---- sound front end ---------------------------------------------------------------------------
namespace sound {
constexpr uint32_t kTrackedCount = 0x801B4490;
constexpr uint32_t kTracked = 0x801B4494;      // 42 words
constexpr uint32_t kTrackedCapacity = 42;
constexpr uint32_t kMusicLoader = 0x801B4540;  // 20 bytes
constexpr uint32_t kHeapRecord = 0x801B4560;
constexpr uint32_t kDoneBuffer = 0x801B4570;
constexpr uint32_t kDoneQueue = 0x801B4590;
constexpr uint32_t kLastTaskMicros = 0x801B45A8;
constexpr uint32_t kTickTime = 0x801B45B0;     // two words, high first
constexpr uint32_t kTickBuffer = 0x801B45B8;
constexpr uint32_t kHeap = 0x801B45D8;
constexpr uint32_t kHeapSize = 0x3EBC0;
constexpr uint32_t kCueBlock = 0x801F3198;     // range entry 1, 0xC00 bytes
constexpr uint32_t kCueBlockSize = 0xC00;
constexpr uint32_t kDefaultBank = 0x801F3D98;  // range entry 3, 0xA800 bytes
constexpr uint32_t kDefaultBankSize = 0xA800;
constexpr uint32_t kCueBank = 0x801FE598;      // range entry 0, 0x4000 bytes
constexpr uint32_t kCueBankSize = 0x4000;
constexpr uint32_t kMusicBuffer0 = 0x80202598;
constexpr uint32_t kMusicBuffer1 = 0x8020C998;
constexpr uint32_t kMusicBufferSize = 0xA400;
constexpr uint32_t kTickQueue = 0x80216D98;
constexpr uint32_t kCueRequests = 0x801147E0;  // byte
constexpr uint32_t kPendingAudioTask = 0x801147E8;
constexpr uint32_t kHookTable = 0x801147EC;
constexpr uint32_t kRomRangeTable = 0x80114710;  // {cartridge offset, length} per entry
constexpr uint32_t kClockRate = 0x80126E50;    // 64-bit, high word first
constexpr uint32_t kCueBankRom = 0xB0593A28;
constexpr uint32_t kDefaultBankRom = 0xB0624008;
constexpr uint32_t kEffectsLevel = 0x502D;
constexpr uint32_t kMusicLevel = 0x313B;
constexpr uint32_t kMusicOffEntry = 5;          // the track loaded while music is off
// Views (GameState): count byte and 40-byte records with x (+0), y (+4) and layer (+37).
constexpr uint32_t kViewCount = 0x802194A5;
constexpr uint32_t kViews = scene::view_record::kTable;
constexpr uint32_t kViewSize = scene::view_record::kBytes;
constexpr uint32_t kViewLayer = scene::view_record::kLayer;
// Constants of the loudness in the game's read-only data.
constexpr uint32_t kLoudC = 0x80072438;
constexpr uint32_t kLoudK = 0x80072430;
constexpr uint32_t kLoudT = 0x80072440;
constexpr uint32_t kCueC = 0x80072448;
constexpr uint32_t kCueK = 0x80072450;
constexpr uint32_t kCueT = 0x80072458;
constexpr uint32_t kCueF = 0x80072460;  // float
// The audio task header.
constexpr uint32_t kBootUcode = 0x800F8DB0;
constexpr uint32_t kBootUcodeSize = 0xD0;
constexpr uint32_t kUcodeSize = 4096;
constexpr uint32_t kUcodeDataSize = 2048;
// MusicLoader offsets.
constexpr uint32_t kLoaderState = 0;   // u16: 0 none, 1 playing, 2 loaded and waiting
constexpr uint32_t kLoaderIndex = 2;   // s16
constexpr uint32_t kLoaderHandle = 4;
constexpr uint32_t kLoaderBuffers = 8;
constexpr uint32_t kLoaderLevel = 0x10;
// Buses of the bus-volume hook.
constexpr uint32_t kBusEffects = 1;
constexpr uint32_t kBusMusic = 2;
}  // namespace sound

void soundInit(uint8_t* rdram, quorl_context* ctx);                    // 0x80097560
void audioFrameTick(uint8_t* rdram, quorl_context* ctx);               // 0x80097660
void audioTaskDone(uint8_t* rdram, quorl_context* ctx);                // 0x800976AC
void audioHookInit(uint8_t* rdram, quorl_context* ctx);                // 0x80097794
void audioHookWaitFrame(uint8_t* rdram, quorl_context* ctx);           // 0x800977DC
void audioHookRunTask(uint8_t* rdram, quorl_context* ctx);             // 0x80097844
void loadCueBanks(uint8_t* rdram, quorl_context* ctx);                 // 0x8009790C
void loadDefaultBank(uint8_t* rdram, quorl_context* ctx);              // 0x800979A0
void playSoundCue(uint8_t* rdram, quorl_context* ctx);                 // 0x800979F4
void playSoundCueWithLevels(uint8_t* rdram, quorl_context* ctx);       // 0x80097A6C
void fadeOutEffects(uint8_t* rdram, quorl_context* ctx);               // 0x80097B20
void fadeOutMusic(uint8_t* rdram, quorl_context* ctx);                 // 0x80097B44
void fadeOutEffectsAndMusic(uint8_t* rdram, quorl_context* ctx);       // 0x80097B68
void stopSound(uint8_t* rdram, quorl_context* ctx);                    // 0x80097BA4
void loadRomRangeEntry(uint8_t* rdram, quorl_context* ctx);            // 0x80097BC4
void setMusicSetting(uint8_t* rdram, quorl_context* ctx);              // 0x80097C1C
void initMusicLoader(uint8_t* rdram, quorl_context* ctx);              // 0x80097C84
void otherMusicBuffer(uint8_t* rdram, quorl_context* ctx);             // 0x80097CB8
void loadRomRangeIntoMusicBuffer(uint8_t* rdram, quorl_context* ctx);  // 0x80097CC8
void loadRomResource(uint8_t* rdram, quorl_context* ctx);              // 0x80097D14
void updateMusicLoader(uint8_t* rdram, quorl_context* ctx);            // 0x80097DF8
void soundLoudnessAt(uint8_t* rdram, quorl_context* ctx);              // 0x80097EE4
void playSoundAt(uint8_t* rdram, quorl_context* ctx);                  // 0x80097FB4
void trackSoundHandle(uint8_t* rdram, quorl_context* ctx);             // 0x8009813C
void clearTrackedSoundHandles(uint8_t* rdram, quorl_context* ctx);     // 0x80098180
void isSoundHandleTracked(uint8_t* rdram, quorl_context* ctx);         // 0x80098190
void isSoundHandleActive(uint8_t* rdram, quorl_context* ctx);          // 0x800981E0

}  // namespace game
