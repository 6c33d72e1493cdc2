/*
 * Runs the target's end of a link to a host computer. The host posts codes into mailbox words,
 * func_800785F0 acknowledges them and starts a memory transfer or an image copy, and hostCall
 * carries requests the other way. The routines call one another by console address, with arguments
 * and results in the register context. PI words go through piReadWord and piWriteWord, which poll
 * for idle first; below them load_word and store_word pick console memory or the bus in g_bus.
 * monitorInit prepares the mailbox, flags and region limits that the loop works from.
 */
#include "game/audio/kit/devboard_monitor.h"

#include <atomic>
#include <cstdio>

#include "game/audio/kit/devboard_bus.h"
#include "game/audio/kit/registers.h"
#include "game/console_call.h"
#include "platform/process.h"

namespace game::kit {
namespace {

namespace db = devboard;

constexpr uint32_t kReadStatusRegister = 0x80105DA0;

// ---- the bus and the monitor's plain loads and stores -------------------------------------------

std::atomic<DevBoardBus*> g_bus{nullptr};

// Must not return: bus_read and bus_write use the bus pointer right after their null test.
[[noreturn]] void unmapped(uint32_t address) {
  std::fprintf(stderr, "Unmapped development-board access at 0x%08X\n", address);
  platform::quick_exit(1);
}

uint32_t bus_read(uint32_t address) {
  // Loaded once, so the test and the call see the same bus even if another one is installed in
  // between.
  DevBoardBus* bus = g_bus.load();
  if (bus == nullptr) unmapped(address);
  return bus->read_word(address);
}
void bus_write(uint32_t address, uint32_t value) {
  DevBoardBus* bus = g_bus.load();
  if (bus == nullptr) unmapped(address);
  bus->write_word(address, value);
}

// Console memory: its cached window, and the uncached alias of RDRAM (physical 0..0x03EFFFFF),
// which is the same memory. Gives the cached address of the `size` bytes at `a`, or 0 when console
// memory does not hold them all.
constexpr uint32_t kWindowStart = 0x80000000, kWindowEnd = 0xA0000000;
constexpr uint32_t kUncachedRdramEnd = 0xA3F00000;
uint32_t memory_address(uint32_t a, uint32_t size) {
  // The uncached alias folds onto the cached window: 0xA0001000 becomes 0x80001000. Device
  // addresses such as 0xA4600010 lie above the limit and stay as they are.
  if (a >= kWindowEnd && a < kUncachedRdramEnd) a -= kWindowEnd - kWindowStart;
  // The sum is taken in 64 bits so that an address near 0xFFFFFFFF cannot wrap round and pass. 0
  // can mean "not console memory" because every accepted address is at least 0x80000000.
  if (a < kWindowStart || uint64_t{a} + size > kWindowEnd) return 0;
  return a;
}

// Words are big-endian, so byte 0 is the top one: offsets 0, 1, 2 and 3 give shifts of 24, 16, 8
// and 0.
uint32_t shift_of(uint32_t a) { return (3 - (a & 3)) * 8; }

uint32_t load_word(const uint8_t* rdram, uint32_t a) {
  const uint32_t m = memory_address(a, 4);
  return m != 0 ? rd32(rdram, m) : bus_read(a);
}
void store_word(uint8_t* rdram, uint32_t a, uint32_t v) {
  const uint32_t m = memory_address(a, 4);
  if (m != 0) {
    wr32(rdram, m, v);
  } else {
    bus_write(a, v);
  }
}
// A byte outside console memory is read from, and merged into, its word on the bus.
uint8_t load_byte(const uint8_t* rdram, uint32_t a) {
  const uint32_t m = memory_address(a, 1);
  return m != 0 ? rd8(rdram, m) : static_cast<uint8_t>(bus_read(a & ~3u) >> shift_of(a));
}
void store_byte(uint8_t* rdram, uint32_t a, uint8_t b) {
  const uint32_t m = memory_address(a, 1);
  if (m != 0) {
    wr8(rdram, m, b);
    return;
  }
  const uint32_t s = shift_of(a);
  bus_write(a & ~3u, (bus_read(a & ~3u) & ~(0xFFu << s)) | (uint32_t{b} << s));
}

// ---- calls between the monitor's routines -------------------------------------------------------

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
int32_t count_arg(const quorl_context* ctx, int n) { return static_cast<int32_t>(arg(ctx, n)); }

// These helpers go through the callee's console address, and the listed values become its argument
// registers. A routine therefore has to copy its own arguments into locals before the first such
// call.
uint32_t pi_read(uint8_t* rdram, quorl_context* ctx, uint32_t a) { return call(rdram, ctx, kPiReadWord, {a}); }
void pi_write(uint8_t* rdram, quorl_context* ctx, uint32_t a, uint32_t w) { call(rdram, ctx, kPiWriteWord, {a, w}); }
void spin(uint8_t* rdram, quorl_context* ctx, uint32_t n) { call(rdram, ctx, kSpinDelay, {n}); }
uint32_t read_status(uint8_t* rdram, quorl_context* ctx) { return call(rdram, ctx, kReadStatusRegister); }
void write_status(uint8_t* rdram, quorl_context* ctx, uint32_t s) { call(rdram, ctx, kSetStatusRegister, {s}); }

uint32_t host_call(uint8_t* rdram, quorl_context* ctx, uint32_t code, uint32_t x, uint32_t y, uint32_t z) {
  return call(rdram, ctx, kHostCall, {code, x, y, z});
}
// The data bytes of one request for `count` bytes still to move.
uint32_t chunk_of(int32_t count) { return count < static_cast<int32_t>(db::kChunk) ? static_cast<uint32_t>(count) : db::kChunk; }
// Sign-extends a 16-bit result: 0xFFFF becomes 0xFFFFFFFF, while 0x7FFF passes unchanged.
uint32_t adjusted(uint32_t r) { return (r & 0x8000) != 0 ? r | 0xFFFF0000 : r; }

// The host requests run with the interrupt-enable bit clear: `request` runs between the two calls
// and its result becomes v0 afterwards (the restore leaves v0 as its callees left it).
template <typename Request>
void with_interrupts_off(uint8_t* rdram, quorl_context* ctx, Request request) {
  // The saved value is the old enable bit alone. If interrupts were already off it is 0, and the
  // restore then leaves them off, so this may run inside another disabled section.
  const uint32_t saved = call(rdram, ctx, kDisableInterrupts);
  const uint32_t result = request();
  call(rdram, ctx, kRestoreInterrupts, {saved});
  set_v0(ctx, result);
}

void name_request(uint8_t* rdram, quorl_context* ctx, uint32_t code) {
  const uint32_t name = arg(ctx, 0), mode = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  with_interrupts_off(rdram, ctx, [&] {
    // The size counts the terminating zero, so the name reaches the data buffer complete; the host
    // gets the size and the mode as the first two request arguments.
    const uint32_t n = call(rdram, ctx, kStringSizeWithNul, {name});
    call(rdram, ctx, kPiWriteBytes, {db::kDataBuffer, name, n});
    return adjusted(host_call(rdram, ctx, code, n, mode, 0));
  });
}

}  // namespace

// The bus stays the caller's: it is not deleted here and has to outlive its installation. The
// returned pointer lets a caller put the previous one back.
DevBoardBus* install_devboard_bus(DevBoardBus* bus) { return g_bus.exchange(bus); }

// ---- status register ----------------------------------------------------------------------------

void disableInterrupts(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  const uint32_t s = read_status(rdram, ctx);
  write_status(rdram, ctx, s & ~1u);
  // Set last, because the status calls before it use v0 themselves.
  set_v0(ctx, s & 1);
}

void restoreInterrupts(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t bit = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  // Only ORs, so it can turn interrupts on but not off; the other status bits keep the values they
  // have now, not those at the time of the disable.
  write_status(rdram, ctx, read_status(rdram, ctx) | bit);
}

void setStatusRegister(uint8_t*, quorl_context* ctx) { cop0_status_write(ctx, arg(ctx, 0)); }

// ---- PI word and byte access --------------------------------------------------------------------

void piWriteWord(uint8_t* rdram, quorl_context* ctx) {
  // The status register lies outside console memory, so this poll is itself a bus access. With no
  // bus installed the process ends here, and the message names 0xA4600010 instead of the address
  // asked for.
  while ((load_word(rdram, db::kPiStatus) & db::kPiBusy) != 0) {
  }
  store_word(rdram, arg(ctx, 0), arg(ctx, 1));
}

void piReadWord(uint8_t* rdram, quorl_context* ctx) {
  while ((load_word(rdram, db::kPiStatus) & db::kPiBusy) != 0) {
  }
  set_v0(ctx, load_word(rdram, arg(ctx, 0)));
}

void spinDelay(uint8_t* rdram, quorl_context* ctx) {
  // Counts from 0 while the counter is below n; nothing else reads it meanwhile.
  const int32_t n = count_arg(ctx, 0);
  // Stores the loop's final value at once, so the call takes no time: 500 leaves 500, and zero or
  // a negative count leaves 0.
  wr32(rdram, db::kSpinCounter, static_cast<uint32_t>(n > 0 ? n : 0));
}

void piReadByte(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x18);
  set_v0(ctx, (pi_read(rdram, ctx, a & ~3u) >> shift_of(a)) & 0xFF);
}

void piWriteByte(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = arg(ctx, 0), b = arg(ctx, 1) & 0xFF;
  Frame frame(rdram, ctx, 0x20);
  // A PI write takes a whole word, so the other three bytes are read and written back. Writing
  // 0xAB at offset 2 of 0x11223344 uses shift 8 and gives 0x1122AB44.
  const uint32_t s = shift_of(a);
  const uint32_t w = pi_read(rdram, ctx, a & ~3u);
  pi_write(rdram, ctx, a & ~3u, (w & ~(0xFFu << s)) | (b << s));
}

// Does the same merge with a plain load and store, without the PI busy poll. monitorTransfer
// relies on it for regions flagged kWordStores, where the destination must see word accesses only.
void storeByteByWord(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = arg(ctx, 0), b = arg(ctx, 1) & 0xFF;
  const uint32_t s = shift_of(a);
  store_word(rdram, a & ~3u, (load_word(rdram, a & ~3u) & ~(0xFFu << s)) | (b << s));
}

namespace {

// piReadBytes and piReadBytesWordwise: unaligned head and tail bytes, whole words between; every
// byte stored by `store`.
template <typename Store>
void read_bytes(uint8_t* rdram, quorl_context* ctx, Store store) {
  uint32_t src = arg(ctx, 0), dst = arg(ctx, 1);
  int32_t n = count_arg(ctx, 2);
  Frame frame(rdram, ctx, 0x28);
  // Alignment follows the source, since the destination is stored byte by byte. With src ending in
  // 3 and n = 6, this takes one byte, the word loop four and the tail one. A zero or negative
  // count moves nothing.
  for (; n > 0 && (src & 3) != 0; ++src, ++dst, --n) store(dst, call(rdram, ctx, kPiReadByte, {src}));
  for (; n >= 4; src += 4, dst += 4, n -= 4) {
    const uint32_t w = pi_read(rdram, ctx, src);
    for (uint32_t i = 0; i < 4; ++i) store(dst + i, (w >> (24 - 8 * i)) & 0xFF);
  }
  for (; n > 0; ++src, ++dst, --n) store(dst, call(rdram, ctx, kPiReadByte, {src}));
}

// piWriteBytes and piFillBytes: head and tail bytes through piWriteByte, whole words between;
// `byte(i)` is the i-th source byte.
template <typename Byte>
void write_bytes(uint8_t* rdram, quorl_context* ctx, Byte byte) {
  uint32_t dst = arg(ctx, 0);
  int32_t n = count_arg(ctx, 2);
  Frame frame(rdram, ctx, 0x28);
  uint32_t i = 0;
  // Here the destination sets the alignment, because it is the PI side; the source index i simply
  // keeps counting through all three loops.
  for (; n > 0 && (dst & 3) != 0; ++dst, ++i, --n) call(rdram, ctx, kPiWriteByte, {dst, byte(i)});
  for (; n >= 4; dst += 4, i += 4, n -= 4) {
    pi_write(rdram, ctx, dst, byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3));
  }
  for (; n > 0; ++dst, ++i, --n) call(rdram, ctx, kPiWriteByte, {dst, byte(i)});
}

}  // namespace

void piReadBytes(uint8_t* rdram, quorl_context* ctx) {
  read_bytes(rdram, ctx, [&](uint32_t a, uint32_t b) { store_byte(rdram, a, static_cast<uint8_t>(b)); });
}

void piReadBytesWordwise(uint8_t* rdram, quorl_context* ctx) {
  read_bytes(rdram, ctx, [&](uint32_t a, uint32_t b) { call(rdram, ctx, kStoreByteByWord, {a, b}); });
}

void piWriteBytes(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t src = arg(ctx, 1);
  write_bytes(rdram, ctx, [&](uint32_t i) -> uint32_t { return load_byte(rdram, src + i); });
}

void piFillBytes(uint8_t* rdram, quorl_context* ctx) {
  // Cut to one byte because write_bytes ORs four copies into a word; higher bits would spill into
  // the neighbouring bytes.
  const uint32_t b = arg(ctx, 1) & 0xFF;
  write_bytes(rdram, ctx, [b](uint32_t) { return b; });
}

void piCopyBytes(uint8_t* rdram, quorl_context* ctx) {
  uint32_t dst = arg(ctx, 0), src = arg(ctx, 1);
  int32_t n = count_arg(ctx, 2);
  Frame frame(rdram, ctx, 0x28);
  // The read finishes before the write starts. Each byte costs a PI word read for the source, then
  // a read and a write for the destination, so neither side needs alignment.
  for (; n > 0; ++dst, ++src, --n) call(rdram, ctx, kPiWriteByte, {dst, call(rdram, ctx, kPiReadByte, {src})});
}

// ---- transfers, the image copy and the start -----------------------------------------------------

void monitorTransfer(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t dir = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x30);
  uint32_t a = pi_read(rdram, ctx, db::kAddress);
  uint32_t n = pi_read(rdram, ctx, db::kLength);
  uint32_t b = db::kTransferBuffer;
  // The sum wraps at 32 bits: 0xF1000000 becomes 0x80127E40.
  if (a > db::kLocalAddresses) a += db::kLocalOffset;
  while (n != 0) {
    // The search restarts for each piece, because a range may cross regions with different flags.
    // The first entry whose last address reaches a is the one that holds it.
    uint32_t entry = db::kRegionTable;
    while (load_word(rdram, entry) < a) entry += 8;
    // The piece stops at the region's end: with a last address of 0x803FFFFF and a = 0x803FFFF0,
    // at most 0x10 bytes go under these flags and the rest under the next entry's.
    uint32_t chunk = load_word(rdram, entry) - a + 1;
    if (chunk > n) chunk = n;
    const uint32_t flags = load_word(rdram, entry + 4);
    // The direction values 1 and 2 are also the kHostReads and kHostWrites bits. A refused read
    // fills its part of the buffer with zeros and a refused write is skipped; both still advance,
    // so later pieces keep their place in the buffer.
    if ((dir & flags) == 0) {
      if (dir == 1) call(rdram, ctx, kPiFillBytes, {b, 0, chunk});
    } else if ((flags & db::kPiSpace) != 0) {
      if (dir == 1) {
        call(rdram, ctx, kPiCopyBytes, {b, a, chunk});
      } else {
        call(rdram, ctx, kPiCopyBytes, {a, b, chunk});
      }
    } else if (dir == 1) {
      // The PI side comes first in a0 both here and in the read below, although it is the
      // destination here and the source there.
      call(rdram, ctx, kPiWriteBytes, {b, a, chunk});
    } else {
      call(rdram, ctx, (flags & db::kWordStores) != 0 ? kPiReadBytesWordwise : kPiReadBytes, {b, a, chunk});
    }
    b += chunk;
    a += chunk;
    n -= chunk;
  }
}

void monitorCopyImage(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  // Both masks clear the low two bits, since the copy goes word by word; the length is also held
  // below 0x02000000.
  const uint32_t a = pi_read(rdram, ctx, db::kAddress) & 0xB1FFFFFC;
  const uint32_t n = pi_read(rdram, ctx, db::kLength) & 0x01FFFFFC;
  pi_write(rdram, ctx, db::kAnswer, 0);
  while (pi_read(rdram, ctx, db::kImageReady) == 0) spin(rdram, ctx, 500);
  for (uint32_t k = 0; k < n / 4; ++k) {
    // The destination is the source with bits 23 and 24 cleared, so an image at 0xB1000000 is
    // copied to 0xB0000000.
    pi_write(rdram, ctx, (a & 0xB07FFFFF) + 4 * k, pi_read(rdram, ctx, a + 4 * k));
  }
  spin(rdram, ctx, 2000);
  // Zeroing the address word marks the end of the copy; the answer word was already 0 before the
  // wait.
  pi_write(rdram, ctx, db::kAddress, 0);
}

void installMonitorVectors(uint8_t* rdram, quorl_context*) {
  // The words stand where the console's exception vectors are; nothing here executes them.
  for (uint32_t k = 0; k < db::kStubWords; ++k) {
    // Each vector word is saved before the stub replaces it. A second call would save the stub's
    // own words, so this belongs in set-up only.
    wr32(rdram, db::kGeneralSaved + 4 * k, rd32(rdram, db::kGeneralVector + 4 * k));
    wr32(rdram, db::kGeneralVector + 4 * k, rd32(rdram, db::kGeneralStub + 4 * k));
  }
  for (uint32_t k = 0; k < db::kStubWords; ++k) {
    wr32(rdram, db::kTlbSaved + 4 * k, rd32(rdram, db::kTlbVector + 4 * k));
    wr32(rdram, db::kTlbVector + 4 * k, rd32(rdram, db::kTlbStub + 4 * k));
  }
  wr32(rdram, db::kVectorsInstalled, db::kVectorsInstalledValue);
}

void monitorInit(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  const uint32_t s = call(rdram, ctx, kDisableInterrupts);
  call(rdram, ctx, kInstallMonitorVectors);
  pi_write(rdram, ctx, db::kCommand, 0);
  pi_write(rdram, ctx, db::kAnswer, 0);
  const uint32_t m = rd32(rdram, db::kMemorySize);
  wr8(rdram, db::kAttached, 1);
  wr8(rdram, db::kResume, 0xFF);
  // Accepts sizes from 4 MiB to 32 MiB in steps of 128 KiB; otherwise the table keeps its limits.
  // A size of 0x400000 gives the inclusive limits 0x803FFFFF and 0xA03FFFFF.
  if (m > 0x3FFFFF && m <= 0x2000000 && (m & 0x1FFFF) == 0) {
    wr32(rdram, db::kCachedLimit, 0x80000000 + m - 1);
    wr32(rdram, db::kUncachedLimit, 0xA0000000 + m - 1);
  }
  call(rdram, ctx, kRestoreInterrupts, {s});
}

// ---- the command loop ---------------------------------------------------------------------------

void func_800785F0(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  for (;;) {
    uint32_t c;
    while ((c = pi_read(rdram, ctx, db::kCommand)) == 0) spin(rdram, ctx, 1000);
    bool executed = false;
    if (c == db::kIgnored) {
      pi_write(rdram, ctx, db::kAnswer, 0);
      spin(rdram, ctx, 1000);
    } else {
      // First half of the handshake: the code is acknowledged but not yet run. The host then has
      // to change the command word, and only the value 2 cancels.
      pi_write(rdram, ctx, db::kAnswer, db::kAnswerSeen);
      while (pi_read(rdram, ctx, db::kCommand) == c) spin(rdram, ctx, 500);
      if (pi_read(rdram, ctx, db::kCommand) == db::kIgnored) {
        pi_write(rdram, ctx, db::kAnswer, 0);  // dropped
      } else {
        switch (c) {
          // Detaching also clears the resume flag, so a later 0x11 does not end the loop until
          // 0x14 has set the flag again.
          case db::kDetach:
            wr32(rdram, db::kStateWord, rd32(rdram, db::kStateWord) & ~1u);
            wr8(rdram, db::kAttached, 0);
            wr8(rdram, db::kResume, 0);
            write_status(rdram, ctx, read_status(rdram, ctx) & ~1u);
            break;
          case db::kClearFlags:
            wr8(rdram, db::kAttached, 0);
            wr8(rdram, db::kResume, 0);
            break;
          case db::kSetResume:
            wr8(rdram, db::kResume, 0xFF);
            break;
          case db::kClearResume:
            wr8(rdram, db::kResume, 0);
            break;
          case db::kReportFlags:
            // The resume flag goes in the top byte and the attached flag in the next: 0xFF010000
            // in the state monitorInit leaves.
            pi_write(rdram, ctx, db::kTransferBuffer,
                     uint32_t{rd8(rdram, db::kResume)} << 24 | uint32_t{rd8(rdram, db::kAttached)} << 16);
            break;
          case db::kWriteMemory:
            call(rdram, ctx, kMonitorTransfer, {2});
            break;
          case db::kReadMemory:
            call(rdram, ctx, kMonitorTransfer, {1});
            break;
          case db::kCopyImage:
            call(rdram, ctx, kMonitorCopyImage);
            break;
          default:  // 0x10, 0x11 and codes outside the table
            break;
        }
        executed = true;
        // The zero answer tells the host that the command is done. The loop then waits for the go
        // code to disappear, or it would take that 1 as a new command.
        pi_write(rdram, ctx, db::kAnswer, 0);
        while (pi_read(rdram, ctx, db::kCommand) == db::kGo) spin(rdram, ctx, 500);
      }
    }
    // The executed test keeps a cancelled 0x11 from leaving the loop, since c still holds the code
    // then.
    if (executed && c == db::kLeave && rd8(rdram, db::kResume) != 0) return;
  }
}

// ---- host requests ------------------------------------------------------------------------------

void hostCall(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t code = arg(ctx, 0), x = arg(ctx, 1), y = arg(ctx, 2), z = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x28);
  pi_write(rdram, ctx, db::kRequestArgs, x);
  pi_write(rdram, ctx, db::kRequestArgs + 4, y);
  pi_write(rdram, ctx, db::kRequestArgs + 8, z);
  // The code goes last because it posts the request; the three arguments must already be in place
  // when the host sees it.
  pi_write(rdram, ctx, db::kRequest, code);
  do {
    spin(rdram, ctx, 1000);
    // A command while a request waits: the host wants the target stopped.
    if (pi_read(rdram, ctx, db::kCommand) != 0) do_break(kHostCallBreak);
  } while (pi_read(rdram, ctx, db::kRequest) != 0);
  set_v0(ctx, pi_read(rdram, ctx, db::kResult));
}

void stringSizeWithNul(uint8_t* rdram, quorl_context* ctx) {
  uint32_t s = arg(ctx, 0), n = 1;
  while (load_byte(rdram, s++) != 0) ++n;
  // An empty string gives 1 and "abc" gives 4.
  set_v0(ctx, n);
}

void hostRequest101(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  with_interrupts_off(rdram, ctx, [&] { return host_call(rdram, ctx, 0x101, 0, 0, 0); });
}

void hostNameRequest202(uint8_t* rdram, quorl_context* ctx) { name_request(rdram, ctx, 0x202); }
void hostNameRequest303(uint8_t* rdram, quorl_context* ctx) { name_request(rdram, ctx, 0x303); }

void hostRequest404(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t x = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  with_interrupts_off(rdram, ctx, [&] { return adjusted(host_call(rdram, ctx, 0x404, x, 0, 0)); });
}

void hostReceive505(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t x = arg(ctx, 0);
  uint32_t dst = arg(ctx, 1), total = 0;
  int32_t count = count_arg(ctx, 2);
  Frame frame(rdram, ctx, 0x28);
  with_interrupts_off(rdram, ctx, [&] {
    while (count > 0) {
      // The count is not passed through adjusted: a full chunk of 0x8000 has bit 15 set and would
      // turn into a huge value. For 0x9000 bytes the requests ask for 0x8000, then 0x1000 if the
      // first is met in full.
      const uint32_t r = host_call(rdram, ctx, 0x505, x, chunk_of(count), 0);
      // A zero result ends the transfer early; v0 then holds the bytes moved so far.
      if (r == 0) break;
      call(rdram, ctx, kPiReadBytes, {db::kDataBuffer, dst, r});
      dst += r;
      count -= static_cast<int32_t>(r);
      total += r;
    }
    return total;
  });
}

void hostSend606(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t x = arg(ctx, 0);
  uint32_t src = arg(ctx, 1), total = 0;
  int32_t count = count_arg(ctx, 2);
  Frame frame(rdram, ctx, 0x28);
  with_interrupts_off(rdram, ctx, [&] {
    while (count > 0) {
      const uint32_t chunk = chunk_of(count);
      // The data must be in the buffer before the request is posted. If the host takes only 0x6000
      // of 0x8000 bytes, src advances by 0x6000 and the next round copies the untaken rest again.
      call(rdram, ctx, kPiWriteBytes, {db::kDataBuffer, src, chunk});
      const uint32_t r = host_call(rdram, ctx, 0x606, x, chunk, 0);
      if (r == 0) break;
      src += r;
      count -= static_cast<int32_t>(r);
      total += r;
    }
    return total;
  });
}

void hostRequest707(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t x = arg(ctx, 0), y = arg(ctx, 1), z = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x20);
  with_interrupts_off(rdram, ctx, [&] { return host_call(rdram, ctx, 0x707, x, y, z); });
}

}  // namespace game::kit
