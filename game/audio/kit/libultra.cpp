/*
 * Checks and edits Controller Pak page chains, prepares accessory commands, unlinks threads and
 * copies task records, all in emulated memory. Each routine picks up its register and stack
 * arguments before it opens a frame, because the frame moves the stack pointer and calls reload
 * the argument registers. The page-chain routines finish with a status in v0 or hand over to a
 * bank select, a page routine or an inode read and return straight after it. The serial buffer,
 * the thread lists and the task copy sit at fixed addresses, so successive calls share them.
 */
#include "game/audio/kit/libultra.h"

#include "game/audio/kit/registers.h"
#include "game/host/internals.h"

namespace game::kit {
namespace {

// The runtime's message and address services.
constexpr uint32_t kReceiveMessage = 0x8010D880;
constexpr uint32_t kSendMessage = 0x8010F6D0;
constexpr uint32_t kVirtualToPhysical = 0x801118D0;

// ThreadRecord fields.
constexpr uint32_t kThreadQueue = 0x08;
constexpr uint32_t kThreadNext = 0x0C;
constexpr uint32_t kThreadState = 0x10;  // u16
constexpr uint16_t kThreadStopped = 1;

// Entries are two bytes wide: page 5 lies at table + 10.
uint32_t inode(uint32_t table, uint32_t page) { return table + 2 * page; }
// Entry 0x0105 names page 5 of bank 1.
uint32_t page_of(uint16_t entry) { return entry & 0xFF; }
uint32_t bank_of(uint16_t entry) { return entry >> 8; }

// An accessory command: the 64-byte buffer cleared but for its status word 1, the command's four
// header bytes {0xFF, sent, received, command} in the frame, then the address checksum.
void accessory_command(uint8_t* rdram, quorl_context* ctx, uint32_t buffer, const uint8_t (&header)[4]) {
  // Read before the checksum call, which gets the address as its own first argument.
  const uint32_t address = quorl::arg_u32(ctx, quorl::r_a1) & 0xFFFF;
  Frame frame(rdram, ctx, 0x30);
  // Fifteen words cover offsets 0x00 to 0x3B; the sixteenth, at 0x3C, is the status word. For
  // kSerialCommands that is the address kSerialStatus.
  for (uint32_t w = 0; w < 15; ++w) wr32(rdram, buffer + 4 * w, 0);
  wr32(rdram, buffer + 0x3C, 1);
  // The header goes into the frame and not into the buffer, which holds just zeros and the status
  // word when the checksum routine is called.
  for (uint32_t i = 0; i < 4; ++i) wr8(rdram, frame(0x18) + i, header[i]);
  call(rdram, ctx, __osContAddressCrc_quorl, {address});
}
// The two headers mirror each other: a read sends 3 bytes and receives 33, a write sends 35 and
// receives 1.
constexpr uint8_t kReadHeader[4] = {0xFF, 3, 33, 2};
constexpr uint8_t kWriteHeader[4] = {0xFF, 35, 1, 3};

// Stores the bank as the handle's active bank and selects it.
void select_bank(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t handle = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t bank = quorl::arg_u32(ctx, quorl::r_a3) & 0xFF;
  // The handle is updated before the select call, so it already names the new bank while that call
  // runs.
  wr8(rdram, handle + pak_handle::kActiveBank, static_cast<uint8_t>(bank));
  Frame frame(rdram, ctx, 0x20);
  call(rdram, ctx, __osPfsSelectBank_quorl, {handle, bank});
}

}  // namespace

void pakRawAccess(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t handle = quorl::arg_u32(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x48);
  // One call does one of two things: with another bank active it records and selects bank 0 and
  // returns, and only with bank 0 already active does it read the controller RAM.
  if (rd8(rdram, handle + pak_handle::kActiveBank) != 0) {
    wr8(rdram, handle + pak_handle::kActiveBank, 0);
    call(rdram, ctx, __osPfsSelectBank_quorl, {handle, 0});
    return;
  }
  // Block 1 of the controller RAM into a block of the frame.
  call(rdram, ctx, __osContRamRead_quorl,
       {rd32(rdram, handle + pak_handle::kQueue), rd32(rdram, handle + pak_handle::kChannel), 1, frame(0x18)});
}

// The bank arrives in a3, where select_bank looks for it, so the registers pass through unchanged.
void pakPageSum(uint8_t* rdram, quorl_context* ctx) { select_bank(rdram, ctx); }

void pakPageClear(uint8_t* rdram, quorl_context* ctx) { select_bank(rdram, ctx); }

void pakReleasePages(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t handle = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t table = quorl::arg_u32(ctx, quorl::r_a1);
  const uint32_t first = quorl::arg_u32(ctx, quorl::r_a2) & 0xFF;
  const uint32_t result = quorl::arg_u32(ctx, quorl::r_a3);
  const uint32_t bank = stack_word(rdram, ctx, 0) & 0xFF;
  const uint32_t last = stack_word(rdram, ctx, 1);
  const uint32_t mark = stack_word(rdram, ctx, 2);
  const uint16_t e = rd16(rdram, inode(table, first));
  // The end marker is 1, whose high byte would read as bank 0. It names no bank, so the caller's
  // bank stands in.
  const uint32_t concerned = e == kInodeEndOfChain ? bank : bank_of(e);
  // In bank 0 the pages below the handle's first inode page cannot belong to a chain; in other
  // banks only page 0 is excluded.
  const int32_t lowest = concerned != 0 ? 1 : rds32(rdram, handle + pak_handle::kFirstInodePage);
  // With a first inode page of 5, entry 0x0002 is refused because 2 < 5, while 0x0102 passes
  // because bank 1 starts at page 1. A refusal leaves the table and the caller's last entry
  // untouched.
  if (static_cast<int32_t>(page_of(e)) < lowest && e != kInodeEndOfChain) {
    set_v0(ctx, 3);
    return;
  }
  // Saved before the mark below can overwrite the table entry. The caller gets the whole entry,
  // bank and page, not a bare page number.
  wr16(rdram, last, e);
  // Only the mark value 1 frees the page; with other values the table stays as it was.
  if (mark == 1) wr16(rdram, inode(table, first), kInodeFree);
  Frame frame(rdram, ctx, 0x20);
  call(rdram, ctx, kPakPageSum, {handle, first, result, bank});
}

void pakClaimPages(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t handle = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t table = quorl::arg_u32(ctx, quorl::r_a1);
  const int32_t wanted = static_cast<int32_t>(quorl::arg_u32(ctx, quorl::r_a2));
  const uint32_t first_out = quorl::arg_u32(ctx, quorl::r_a3);
  const uint32_t bank = stack_word(rdram, ctx, 0) & 0xFF;
  const uint32_t last_out = stack_word(rdram, ctx, 2);
  constexpr int32_t kPages = 128;
  // The search for a free page skips the same reserved pages as pakReleasePages.
  int32_t page = bank != 0 ? 1 : rds32(rdram, handle + pak_handle::kFirstInodePage);
  while (page < kPages && rd16(rdram, inode(table, static_cast<uint32_t>(page))) != kInodeFree) ++page;
  // Nothing is free: the first page is reported as -1 and the address for the last page is not
  // written.
  if (page >= kPages) {
    wr32(rdram, first_out, static_cast<uint32_t>(-1));
    set_v0(ctx, 0);
    return;
  }
  Frame frame(rdram, ctx, 0x48);
  const uint32_t zeros = frame(0x18);
  // These 32 zero bytes are the page data handed to pakPageClear.
  for (uint32_t w = 0; w < 8; ++w) wr32(rdram, zeros + 4 * w, 0);
  const uint32_t first = static_cast<uint32_t>(page), last = first;
  const int32_t count = 1;
  // One page is already in hand, so wanted values of 1 or less skip this search and claim just
  // that page.
  for (++page; count < wanted && page < kPages; ++page) {
    if (rd16(rdram, inode(table, static_cast<uint32_t>(page))) == kInodeFree) {
      // Chains the earlier page to the one found: in bank 1, with page 5 in hand and page 9 free,
      // entry 5 becomes 0x0109.
      wr16(rdram, inode(table, last), static_cast<uint16_t>(bank << 8 | static_cast<uint32_t>(page)));
      call(rdram, ctx, kPakPageClear, {handle, last, zeros, bank});
      return;
    }
  }
  wr32(rdram, first_out, first);
  // Both tests are needed. With page 127 in hand the counter is already 128, yet a request for one
  // page is met and must go on to the end marker.
  if (page == kPages && count < wanted) {
    wr32(rdram, last_out, last);
    set_v0(ctx, 0);
    return;
  }
  wr16(rdram, inode(table, last), kInodeEndOfChain);
  call(rdram, ctx, kPakPageClear, {handle, last, zeros, bank});
}

void pakNextPage(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t handle = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t bank_byte = quorl::arg_u32(ctx, quorl::r_a1);
  const uint32_t table = quorl::arg_u32(ctx, quorl::r_a2);
  const uint32_t entry = quorl::arg_u32(ctx, quorl::r_a3);
  const uint16_t e = rd16(rdram, entry);
  // The table holds one bank at a time. When the entry points into another, the bank byte is
  // changed and the inode read requested, and the entry itself does not advance.
  if (bank_of(e) != rd8(rdram, bank_byte)) {
    wr8(rdram, bank_byte, static_cast<uint8_t>(bank_of(e)));
    Frame frame(rdram, ctx, 0x20);
    call(rdram, ctx, __osPfsRWInode_quorl, {handle, table, 0, bank_of(e)});
    return;
  }
  const uint16_t next = rd16(rdram, inode(table, page_of(e)));
  // Stored before it is judged, so the caller finds the end marker or the bad value in its entry
  // when v0 is not 0.
  wr16(rdram, entry, next);
  // The whole halfword is compared, bank included: with a first inode page of 5, 0x0102 is 258 and
  // passes, while 0x0002 fails. The page range 1 to 127 is then checked on the low byte alone.
  const bool page = static_cast<int32_t>(next) >= rds32(rdram, handle + pak_handle::kFirstInodePage) &&
                    bank_of(next) < rd8(rdram, handle + pak_handle::kBanks) && page_of(next) >= 1 &&
                    page_of(next) <= 127;
  set_v0(ctx, page ? 0 : next == kInodeEndOfChain ? 5 : 3);
}

void pakIdChecksum(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t block = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t sum = quorl::arg_u32(ctx, quorl::r_a1);
  const uint32_t inverted = quorl::arg_u32(ctx, quorl::r_a2);
  // The loop accumulates directly in emulated memory, so both sums must start at zero.
  wr16(rdram, sum, 0);
  wr16(rdram, inverted, 0);
  for (uint32_t i = 0; i < 14; ++i) {
    const uint16_t d = rd16(rdram, block + 2 * i);
    wr16(rdram, sum, static_cast<uint16_t>(rd16(rdram, sum) + d));
    // A halfword and its complement add up to 0xFFFF, so for separate result addresses outside the
    // block the two sums always total 14 * 0xFFFF, which is 0xFFF2 in 16 bits.
    wr16(rdram, inverted, static_cast<uint16_t>(rd16(rdram, inverted) + static_cast<uint16_t>(~d)));
  }
  set_v0(ctx, 0);
}

void pakByteSum(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t bytes = quorl::arg_u32(ctx, quorl::r_a0);
  const int32_t count = static_cast<int32_t>(quorl::arg_u32(ctx, quorl::r_a1));
  uint32_t total = 0;
  // The count is signed, so zero or a negative count gives 0.
  for (int32_t i = 0; i < count; ++i) total += rd8(rdram, bytes + static_cast<uint32_t>(i));
  // 300 bytes of 0xFF add up to 76500, which returns as 10964.
  set_v0(ctx, total & 0xFFFF);
}

void siGetAccess(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  if (rd32(rdram, kSiAccessReady) == 0) {
    call(rdram, ctx, __osSiCreateAccessQueue_quorl);
    return;
  }
  // The received message lands in a frame word that is not read afterwards; the wait itself is
  // what matters.
  call(rdram, ctx, kReceiveMessage, {kSiAccessQueue, frame(0x1C), 1});
}

void siReleaseAccess(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kSendMessage, {kSiAccessQueue, 0, 0});
}

void packPakReadCommand(uint8_t* rdram, quorl_context* ctx) {
  accessory_command(rdram, ctx, kSerialCommands, kReadHeader);
}

void packPakWriteCommand(uint8_t* rdram, quorl_context* ctx) {
  accessory_command(rdram, ctx, kSerialCommands, kWriteHeader);
}

void packRumbleCommand(uint8_t* rdram, quorl_context* ctx) {
  // The caller supplies the buffer in a3, so the shared kSerialCommands is not touched.
  accessory_command(rdram, ctx, quorl::arg_u32(ctx, quorl::r_a3), kWriteHeader);
}

void destroyThread(uint8_t* rdram, quorl_context* ctx) {
  uint32_t thread = quorl::arg_u32(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x20);
  shared_noop(rdram, ctx);  // interrupts off
  if (thread != 0) {
    if (rd16(rdram, thread + kThreadState) != kThreadStopped) {
      // The queue stored in the thread's own record tells the dequeue where to look. The active
      // list has not been changed at this point.
      call(rdram, ctx, __osDequeueThread_quorl, {rd32(rdram, thread + kThreadQueue), thread});
      return;
    }
  } else {
    // Argument 0 takes the running thread without the stopped test; the same thread passed by
    // address goes through it.
    thread = rd32(rdram, kRunningThread);
  }
  // With no running thread there is nothing to unlink; an empty list has nothing to walk.
  if (thread != 0) {
    const uint32_t head = rd32(rdram, kActiveThreads);
    if (head == thread) {
      // The head has no predecessor, so the list pointer itself moves on.
      wr32(rdram, kActiveThreads, rd32(rdram, thread + kThreadNext));
    } else if (head != 0) {
      // p trails one record behind next. In the list A, B, C, removing B stops with p = A and
      // links A to C; a thread that is not in the list ends the walk at 0 and changes nothing.
      uint32_t p = head, next;
      while ((next = rd32(rdram, p + kThreadNext)) != 0 && next != thread) p = next;
      if (next == thread) wr32(rdram, p + kThreadNext, rd32(rdram, thread + kThreadNext));
    }
    // Tested after the unlinking, so the running thread has left the list before the dispatcher is
    // called.
    if (thread == rd32(rdram, kRunningThread)) {
      call(rdram, ctx, __osDispatchThread_quorl);
      return;
    }
  }
  shared_noop(rdram, ctx);  // interrupts back
}

void destroyCurrentThread(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kDestroyThread, {0});
}

void copyTaskToPhysical(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t task = quorl::arg_u32(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x20);
  // The conversion below works on this copy, so the caller's record keeps its virtual addresses.
  // The next call overwrites the copy.
  call(rdram, ctx, audio::kBlockCopy, {task, kTaskCopy, 64});
  // code, code data, stack, output buffer, output size word, data, yield data
  for (uint32_t offset : {0x10u, 0x18u, 0x20u, 0x28u, 0x2Cu, 0x30u, 0x38u}) {
    const uint32_t address = rd32(rdram, kTaskCopy + offset);
    // A zero field means no address and must stay zero, so it skips the conversion.
    if (address != 0) wr32(rdram, kTaskCopy + offset, call(rdram, ctx, kVirtualToPhysical, {address}));
  }
  set_v0(ctx, kTaskCopy);
}

}  // namespace game::kit
