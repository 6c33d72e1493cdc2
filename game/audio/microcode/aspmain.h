#pragma once
// n_aspMain: the game's audio microcode as native code. The runtime's task runner calls it for
// every audio task (type 2) after staging DMEM: the data segment at 0x000-0xF7F (jump table,
// constant vectors, resampling coefficients and whatever follows them), the task record at
// 0xFC0-0xFFF; 0xF80-0xFBF keep what the previous task left there. It walks the task's command
// list in chunks of at most 320 bytes, runs each command on the vector unit over DMEM and leaves
// its results in console memory.
//
// DMEM while it runs:
//   0x000-0x01F  jump table: opcode n's big-endian entry point at 2n (SETLOOP writes 0x00E-0x011)
//   0x020-0x0AF  constant vectors; the halfword at 0x05A is the weight of a mixed buffer's old
//                contents
//   0x0B0-0x2AF  resampling coefficients
//   0x2B0-0x3EF  the current chunk of the list
//   0x3F0-0x4EF  ADPCM codebook (LOADADPCM)
//   0x4F0-0xF9F  work area; commands' buffer offsets count from 0x4F0
//   0xFA0-0xFEF  state staging of the resampler and the envelope mixer; SETVOL's parameters at
//                0xFE0-0xFF1
//   0xFC0-0xFFF  the task record; only its list address (0xFF0) and size (0xFF4) are read, once
#include <cstdint>

#include "game/audio/microcode/dmem.h"
#include "game/audio/microcode/vector_unit.h"

namespace game::audio {

// Exit reasons: the list ran to its end; a command's entry point is none of the microcode's (the
// message and register dump are on the standard output); the list can never end (every command
// from some point on is one that does not count, all the way round DMEM).
constexpr uint32_t kAspExitDone = 1;
constexpr uint32_t kAspExitUnhandledJump = 3;
constexpr uint32_t kAspExitEndlessList = 4;

// The runtime's microcode shape (tessim::RspUcodeFunc); the microcode address is not used.
uint32_t n_aspMain(uint8_t* rdram, uint32_t ucode_addr);

namespace rsp {

// DMEM places of the microcode.
namespace asp {
constexpr uint32_t kJumpTable = 0x000;
constexpr uint32_t kLoopAddress = 0x00E;  // SETLOOP's word
constexpr uint32_t kConstants = 0x050;    // the constant vector whose element 5 is the mix weight
constexpr uint32_t kMixWeight = 0x05A;
constexpr uint32_t kResampleTable = 0x0B0;  // 64 entries of four taps, entry i for phase i/64
constexpr uint32_t kCommandBuffer = 0x2B0;
constexpr uint32_t kChunkBytes = 320;
constexpr uint32_t kCodebook = 0x3F0;
constexpr uint32_t kWorkArea = 0x4F0;
constexpr uint32_t kMain = 0x4F0;           // the main buffer, the envelope mixer's input
constexpr uint32_t kSecondOutput = 0x660;   // the resampler's other output buffer
constexpr uint32_t kDryLeft = 0x9D0;
constexpr uint32_t kDryRight = 0xB40;
constexpr uint32_t kWetLeft = 0xCB0;
constexpr uint32_t kWetRight = 0xE20;
constexpr uint32_t kSamplesPerFrame = 184;
constexpr uint32_t kStaging = 0xFA0;        // the resampler's and the envelope mixer's state
constexpr uint32_t kEnvelope = 0xFE0;     // SETVOL's parameters
constexpr uint32_t kLeftStart = 0xFF0;    // SETVOL's left starting volume
constexpr uint32_t kListAddress = 0xFF0;  // in the task record
constexpr uint32_t kListBytes = 0xFF4;
}  // namespace asp

// Entry points in the microcode's instruction memory that the jump table can name.
namespace entry {
constexpr uint32_t kSkip = 0x10EC;  // next command, this one not counted against the chunk
constexpr uint32_t kClearBuff = 0x119C;
constexpr uint32_t kLoadBuff = 0x11C8;
constexpr uint32_t kSaveBuff = 0x1208;
constexpr uint32_t kLoadAdpcm = 0x1248;
constexpr uint32_t kSetVol = 0x127C;
constexpr uint32_t kSetVolTail = 0x12B0;  // SETVOL's last store alone: w1's low half to 0xFEA
constexpr uint32_t kInterleave = 0x12D4;
constexpr uint32_t kDmemMove = 0x1348;
constexpr uint32_t kSetLoop = 0x1384;
constexpr uint32_t kAdpcm = 0x139C;
constexpr uint32_t kNoOp = 0x17D4;
constexpr uint32_t kResample = 0x17EC;
constexpr uint32_t kEnvMixer = 0x1A64;
constexpr uint32_t kMixer = 0x1C84;
}  // namespace entry

// Scalar registers that the native code keeps, for the register dump of a failure (our own
// assignment; the others stay 0).
namespace reg {
constexpr int kCommandPointer = 24;
constexpr int kChunkLeft = 25;
constexpr int kW0 = 26;
constexpr int kW1 = 27;
constexpr int kListAddress = 28;
constexpr int kListLeft = 29;
}  // namespace reg

// One audio task's machine: console memory, DMEM, the vector unit (cleared) and the scalar
// registers above.
struct AudioTask {
  AudioTask(uint8_t* console, Dmem data) : rdram(console), dmem(data), vu(data) {}
  uint8_t* rdram;
  Dmem dmem;
  VectorUnit vu;
  uint32_t gpr[32] = {};
};

// Console addresses in commands are the low 24 bits of a word.
constexpr uint32_t kConsoleAddressMask = 0xFFFFFF;

// 16 bytes between DMEM and a register, whole at any address (an aligned block as one quadword,
// any other as two doublewords).
void load_block(AudioTask& t, int vr, uint32_t dmem_addr);
void store_block(AudioTask& t, int vr, uint32_t dmem_addr);

// The commands (w0, w1: the command's two words).
void loadbuff(AudioTask& t, uint32_t w0, uint32_t w1);
void savebuff(AudioTask& t, uint32_t w0, uint32_t w1);
void loadadpcm(AudioTask& t, uint32_t w0, uint32_t w1);
void setloop(AudioTask& t, uint32_t w0, uint32_t w1);
void clearbuff(AudioTask& t, uint32_t w0, uint32_t w1);
void dmemmove(AudioTask& t, uint32_t w0, uint32_t w1);
void interleave(AudioTask& t, uint32_t w0, uint32_t w1);
void setvol(AudioTask& t, uint32_t w0, uint32_t w1);
void setvol_tail(AudioTask& t, uint32_t w0, uint32_t w1);
void mixer(AudioTask& t, uint32_t w0, uint32_t w1);
void adpcm(AudioTask& t, uint32_t w0, uint32_t w1);
void resample(AudioTask& t, uint32_t w0, uint32_t w1);
void envmixer(AudioTask& t, uint32_t w0, uint32_t w1);

}  // namespace rsp
}  // namespace game::audio
