#pragma once
// The development-board host monitor of the game's code image: PI word and byte access, the loop
// that serves the commands a host computer posts into a mailbox in cartridge space, the memory
// transfer and image copy behind them, and the requests the target sends to the host. Nothing in
// the game calls any of it; the routines sit at their console addresses so that the function map
// finds them.
//
// Console memory backs none of the PI registers and cartridge-space words these routines touch.
// Every such access goes through the development-board bus (game/audio/kit/devboard_bus.h), which
// in the program ends the process with "Unmapped development-board access at 0x%08X": no build
// serves the mailbox, since a served mailbox would let whoever sits on the other side read and
// write console memory and copy code into it. The routines' plain loads and stores reach console
// memory for addresses it backs (its cached window and the uncached alias of RDRAM) and the bus
// for all others.
#include <cstdint>

#include "runtime/quorl.h"

namespace game::kit {

constexpr uint32_t kDisableInterrupts = 0x80077C40;
constexpr uint32_t kRestoreInterrupts = 0x80077C78;
constexpr uint32_t kPiWriteWord = 0x80077CA8;
constexpr uint32_t kPiReadWord = 0x80077CE0;
constexpr uint32_t kSpinDelay = 0x80077D1C;
constexpr uint32_t kPiReadByte = 0x80077D64;
constexpr uint32_t kPiReadBytes = 0x80077DA4;
constexpr uint32_t kStoreByteByWord = 0x80077E80;
constexpr uint32_t kPiReadBytesWordwise = 0x80077EBC;
constexpr uint32_t kPiWriteByte = 0x80077FD0;
constexpr uint32_t kPiWriteBytes = 0x80078048;
constexpr uint32_t kPiFillBytes = 0x80078134;
constexpr uint32_t kPiCopyBytes = 0x80078200;
constexpr uint32_t kMonitorTransfer = 0x80078274;
constexpr uint32_t kMonitorCopyImage = 0x80078424;
constexpr uint32_t kMonitorInit = 0x80078524;
constexpr uint32_t kMonitorCommandLoop = 0x800785F0;
constexpr uint32_t kHostCall = 0x80078830;
constexpr uint32_t kStringSizeWithNul = 0x800788E8;
constexpr uint32_t kHostRequest101 = 0x80078908;
constexpr uint32_t kHostNameRequest202 = 0x80078954;
constexpr uint32_t kHostNameRequest303 = 0x800789E4;
constexpr uint32_t kHostRequest404 = 0x80078A74;
constexpr uint32_t kHostReceive505 = 0x80078ADC;
constexpr uint32_t kHostSend606 = 0x80078BA0;
constexpr uint32_t kHostRequest707 = 0x80078C68;
constexpr uint32_t kInstallMonitorVectors = 0x80078D50;
constexpr uint32_t kSetStatusRegister = 0x80078E40;
// The break instruction of hostCall's wait, reported when the host stops the target.
constexpr uint32_t kHostCallBreak = 0x80078898;

namespace devboard {
// PI and cartridge-space words.
constexpr uint32_t kPiStatus = 0xA4600010;      // bits 0 (DMA busy) and 1 (I/O busy)
constexpr uint32_t kPiBusy = 0x3;
constexpr uint32_t kImageReady = 0xB0000010;    // non-zero once an image may be copied
constexpr uint32_t kTransferBuffer = 0xB1FE0000;
constexpr uint32_t kDataBuffer = 0xB1FF0000;    // names and data of the host requests
constexpr uint32_t kResult = 0xB1FFFFDC;        // a host request's result
constexpr uint32_t kRequest = 0xB1FFFFE0;       // its code; the host clears it when done
constexpr uint32_t kRequestArgs = 0xB1FFFFE4;   // three words
constexpr uint32_t kCommand = 0xB1FFFFF0;       // written by the host
constexpr uint32_t kAddress = 0xB1FFFFF4;
constexpr uint32_t kLength = 0xB1FFFFF8;
constexpr uint32_t kAnswer = 0xB1FFFFFC;        // the target's answer
constexpr uint32_t kAnswerSeen = 0x101;
constexpr uint32_t kChunk = 0x8000;             // data bytes of one request

// Commands of the host.
constexpr uint32_t kIgnored = 2, kGo = 1;
constexpr uint32_t kNothing = 0x10, kLeave = 0x11, kDetach = 0x12, kClearFlags = 0x13, kSetResume = 0x14,
                   kClearResume = 0x15, kReportFlags = 0x16, kWriteMemory = 0x17, kReadMemory = 0x18,
                   kCopyImage = 0x19;

// The monitor's state in console memory.
constexpr uint32_t kSpinCounter = 0x80127E30;  // s32
constexpr uint32_t kStateWord = 0x80127FB8;    // bit 0 cleared on detach
constexpr uint32_t kAttached = 0x80128160;     // byte
constexpr uint32_t kResume = 0x80128162;       // byte
constexpr uint32_t kVectorsInstalled = 0x80128178;
constexpr uint32_t kVectorsInstalledValue = 0xFFFFF7FE;
constexpr uint32_t kMemorySize = 0x80000318;
// The exception stubs (5 words each) of the code image and the words they replaced.
constexpr uint32_t kGeneralVector = 0x80000180, kGeneralStub = 0x80078CE0, kGeneralSaved = 0x80078CF4;
constexpr uint32_t kTlbVector = 0x80000000, kTlbStub = 0x80078D18, kTlbSaved = 0x80078D2C;
constexpr uint32_t kStubWords = 5;

// MonitorRegionTable: {last address (inclusive), flags} entries searched in order.
constexpr uint32_t kRegionTable = 0x801144A0;
constexpr uint32_t kCachedLimit = 0x801144A8, kUncachedLimit = 0x801144B8;  // entries 1 and 3
constexpr uint32_t kHostReads = 0x1, kHostWrites = 0x2, kPiSpace = 0x4, kWordStores = 0x8;
// Transfer addresses above this one address the monitor's own data.
constexpr uint32_t kLocalAddresses = 0xEFFFFFFF, kLocalOffset = 0x8F127E40;
}  // namespace devboard

// The status register: v0 = its old bit 0, written back with bit 0 clear / a0 ORed back in.
void disableInterrupts(uint8_t* rdram, quorl_context* ctx);
void restoreInterrupts(uint8_t* rdram, quorl_context* ctx);
// a0 address, a1 word / a0 address -> v0 word; PI_STATUS is polled idle first.
void piWriteWord(uint8_t* rdram, quorl_context* ctx);
void piReadWord(uint8_t* rdram, quorl_context* ctx);
// a0 count: counts the monitor's spin counter up to it.
void spinDelay(uint8_t* rdram, quorl_context* ctx);
// a0 PI address -> v0 its byte.
void piReadByte(uint8_t* rdram, quorl_context* ctx);
// a0 PI source, a1 memory destination, a2 count.
void piReadBytes(uint8_t* rdram, quorl_context* ctx);
// a0 memory address, a1 byte: merged into its aligned word.
void storeByteByWord(uint8_t* rdram, quorl_context* ctx);
// a0 PI source, a1 memory destination, a2 count; every byte stored by storeByteByWord.
void piReadBytesWordwise(uint8_t* rdram, quorl_context* ctx);
// a0 PI address, a1 byte: merged into its PI word.
void piWriteByte(uint8_t* rdram, quorl_context* ctx);
// a0 PI destination, a1 memory source, a2 count.
void piWriteBytes(uint8_t* rdram, quorl_context* ctx);
// a0 PI destination, a1 byte value, a2 count.
void piFillBytes(uint8_t* rdram, quorl_context* ctx);
// a0 destination, a1 source, a2 count: byte by byte through PI accesses.
void piCopyBytes(uint8_t* rdram, quorl_context* ctx);
// a0 direction: 1 target memory to the transfer buffer, 2 the buffer to target memory.
void monitorTransfer(uint8_t* rdram, quorl_context* ctx);
void monitorCopyImage(uint8_t* rdram, quorl_context* ctx);
void monitorInit(uint8_t* rdram, quorl_context* ctx);
// The command loop: serves the mailbox until command 0x11 arrives while the resume flag is set.
void func_800785F0(uint8_t* rdram, quorl_context* ctx);
// a0 request code, a1..a3 arguments -> v0 the host's result word.
void hostCall(uint8_t* rdram, quorl_context* ctx);
// a0 string -> v0 its length plus 1.
void stringSizeWithNul(uint8_t* rdram, quorl_context* ctx);
void hostRequest101(uint8_t* rdram, quorl_context* ctx);
// a0 name, a1 mode -> v0 the result, sign-extended from bit 15 when that bit is set.
void hostNameRequest202(uint8_t* rdram, quorl_context* ctx);
void hostNameRequest303(uint8_t* rdram, quorl_context* ctx);
// a0 word -> v0 the result, adjusted the same way.
void hostRequest404(uint8_t* rdram, quorl_context* ctx);
// a0 word, a1 memory destination / source, a2 count -> v0 bytes moved.
void hostReceive505(uint8_t* rdram, quorl_context* ctx);
void hostSend606(uint8_t* rdram, quorl_context* ctx);
// a0..a2 words -> v0 the result word.
void hostRequest707(uint8_t* rdram, quorl_context* ctx);
void installMonitorVectors(uint8_t* rdram, quorl_context* ctx);
// a0 new status register value.
void setStatusRegister(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::kit
