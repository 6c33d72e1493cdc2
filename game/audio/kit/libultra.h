#pragma once
// Console-library routines the runtime does not replace: the Controller Pak identity check and
// page-chain routines, their checksums, the serial-interface access token, the builders of
// accessory commands, thread destruction and the address conversion of a signal-processor task.
// The runtime's own controller, pak and thread services leave them without callers. Paths that
// need a console-library internal the runtime does not provide end in that internal's stub, which
// stops the program with its name (game/host/internals.h).
#include <cstdint>

#include "game/audio/contract.h"
#include "runtime/quorl.h"

namespace game::kit {

constexpr uint32_t kDestroyCurrentThread = 0x801058A0;
constexpr uint32_t kDestroyThread = 0x801058B0;
constexpr uint32_t kPackRumbleCommand = 0x801081E4;
constexpr uint32_t kPackPakWriteCommand = 0x80108734;
constexpr uint32_t kPackPakReadCommand = 0x80108ACC;
constexpr uint32_t kPakClaimPages = 0x80109914;
constexpr uint32_t kPakPageClear = 0x80109B78;
constexpr uint32_t kPakByteSum = 0x80109C40;
constexpr uint32_t kPakIdChecksum = 0x80109C9C;
constexpr uint32_t kPakReleasePages = 0x8010AC80;
constexpr uint32_t kPakPageSum = 0x8010AEB8;
constexpr uint32_t kPakNextPage = 0x8010C540;
constexpr uint32_t kPakRawAccess = audio::kPakRawAccess.vram;
constexpr uint32_t kSiGetAccess = 0x8010FBB0;
constexpr uint32_t kSiReleaseAccess = 0x8010FBF4;
constexpr uint32_t kCopyTaskToPhysical = 0x801100E0;

// The console library's pak handle (fields used here).
namespace pak_handle {
constexpr uint32_t kQueue = 0x04;
constexpr uint32_t kChannel = 0x08;
constexpr uint32_t kFirstInodePage = 0x60;  // s32
constexpr uint32_t kBanks = 0x64;           // u8
constexpr uint32_t kActiveBank = 0x65;      // u8
}  // namespace pak_handle

// Inode entries: {u8 bank, u8 page} of the next page, or one of these.
constexpr uint16_t kInodeEndOfChain = 1;
constexpr uint16_t kInodeFree = 3;

// The serial command buffer, its status word, the access token and the thread lists.
constexpr uint32_t kSerialCommands = 0x803AF230;
constexpr uint32_t kSerialStatus = 0x803AF26C;
constexpr uint32_t kSiAccessQueue = 0x803B04F8;
constexpr uint32_t kSiAccessReady = 0x80126EC0;
constexpr uint32_t kActiveThreads = 0x80126EEC;
constexpr uint32_t kRunningThread = 0x80126EF0;
constexpr uint32_t kTaskCopy = 0x803B0510;

// a0 PakHandle -> none. Ends at the bank select or at the controller-RAM read.
void pakRawAccess(uint8_t* rdram, quorl_context* ctx);
// a0 PakHandle, a1 page, a2 result address, a3 bank -> none. Ends at the bank select.
void pakPageSum(uint8_t* rdram, quorl_context* ctx);
// a0 PakHandle, a1 page, a2 32-byte data, a3 bank -> none. Ends at the bank select.
void pakPageClear(uint8_t* rdram, quorl_context* ctx);
// a0 PakHandle, a1 inode table, a2 first page, a3 result address, sp+0x10 bank, sp+0x14 address
// for the last page entry, sp+0x18 mark flag -> v0 = 3 for an inconsistent chain; otherwise ends
// at pakPageSum.
void pakReleasePages(uint8_t* rdram, quorl_context* ctx);
// a0 PakHandle, a1 inode table, a2 pages wanted, a3 address for the first page, sp+0x10 bank,
// sp+0x14 address of the claimed count, sp+0x18 address for the last page -> v0 = 0 when no page
// or not enough pages are free; otherwise ends at pakPageClear.
void pakClaimPages(uint8_t* rdram, quorl_context* ctx);
// a0 PakHandle, a1 address of the current bank byte, a2 inode table, a3 address of the current
// entry -> v0 = 0 (the next entry is a page), 5 (end of chain) or 3 (inconsistent); ends at the
// inode read when the entry lies in another bank.
void pakNextPage(uint8_t* rdram, quorl_context* ctx);
// a0 14 halfwords, a1 address of their sum, a2 address of the sum of their complements (u16
// each) -> v0 = 0.
void pakIdChecksum(uint8_t* rdram, quorl_context* ctx);
// a0 bytes, a1 count -> v0 = the low 16 bits of their unsigned sum.
void pakByteSum(uint8_t* rdram, quorl_context* ctx);
// Takes the serial-interface access token (a blocking receive); ends at the access-queue
// creation while there is none.
void siGetAccess(uint8_t* rdram, quorl_context* ctx);
// Gives the token back (a send that does not block).
void siReleaseAccess(uint8_t* rdram, quorl_context* ctx);
// a0 channel, a1 accessory address -> none. Ends at the address checksum.
void packPakReadCommand(uint8_t* rdram, quorl_context* ctx);
// a0 channel, a1 accessory address, a2 32-byte data -> none. Ends at the address checksum.
void packPakWriteCommand(uint8_t* rdram, quorl_context* ctx);
// a0 channel, a1 accessory address, a2 data, a3 64-byte command buffer -> none. Ends at the
// address checksum.
void packRumbleCommand(uint8_t* rdram, quorl_context* ctx);
// a0 ThreadRecord or 0 for the running thread -> none. Unlinks the thread from the active list;
// ends at the dequeue (a thread not stopped) or at the dispatch (the running thread). 0 while no
// thread runs does nothing.
void destroyThread(uint8_t* rdram, quorl_context* ctx);
// destroyThread(0).
void destroyCurrentThread(uint8_t* rdram, quorl_context* ctx);
// a0 task record -> v0 = 0x803B0510: a copy of the 64-byte record with its non-zero addresses
// turned into physical ones.
void copyTaskToPhysical(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::kit
