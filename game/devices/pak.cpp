// The Controller Pak front end: one pak operation per wrapper on the handle of one controller
// (1-based), each between taking and releasing the serial-interface lock; the game's 256-byte
// save block with its byte-sum check word; pak names in ASCII; and the rumble-pak checks.
#include <cstdint>

#include "game/devices/console_call.h"
#include "game/devices/devices.h"
#include "game/devices/si_lock.h"
#include "runtime/controller_pak.h"

namespace game {

using namespace devices;
using namespace pads;

namespace {

// Pak requests become calls into the console library, with arguments taken from the emulated
// registers and the result handed back in v0. Loading and saving rest on read_block and block_sum:
// the sum goes into the block's first word before a write and is compared with that word after a
// read. pakDeleteFile takes an entry in the layout that pakFileState works on. The rumble-pak
// functions share two word tables, the expected paks and the detected slots, in which -1 means
// that no pak was found.
constexpr uint32_t kDetectControllersVram = 0x80098CC8;
constexpr uint32_t kFrameSize = 0x28;
constexpr uint32_t kTokenSlot = 0x20;  // the lock token's word in the frame

// Controller 1 maps to the first handle, so n must be at least 1; a 0 would wrap to an address one
// handle before the array.
uint32_t handle_of(uint32_t controller) { return kPakHandles + kPakHandleSize * (controller - 1); }
uint32_t word(uint32_t base, uint32_t i) { return base + 4 * i; }

uint32_t block_sum(const uint8_t* rdram, uint32_t block) {
  uint32_t sum = 0;
  // Starts at 4 because bytes 0 to 3 hold the check word, which cannot be part of its own sum.
  // With a 256-byte block the sum is at most 252 * 255 = 64260, far from overflowing.
  for (uint32_t k = 4; k < pak::kBlockSize; k++) sum += rd8(rdram, block + k);
  return sum;
}

int32_t read_block(uint8_t* rdram, quorl_context* ctx, uint32_t controller, uint32_t file, uint32_t block) {
  // The third argument selects the direction, 0 for a read here and 1 in pakWriteSaveBlock; the
  // fourth is the offset within the file.
  return static_cast<int32_t>(call(rdram, ctx, os::kPfsReadWriteFile,
                                   {handle_of(controller), file, 0, 0}, {pak::kBlockSize, block}));
}

// Re-detects, then walks the human players' expected rumble paks.
uint32_t human_players(const uint8_t* rdram) {
  const uint32_t n = rd8(rdram, pak::kHumanPlayers);
  // The limit of 4 keeps the callers inside the per-controller tables whatever the byte in memory
  // says.
  return n < 4 ? n : 4;
}

}  // namespace

void checkRumblePaks(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kDetectControllersVram);
  uint32_t result = 1;
  for (uint32_t i = 0; i < human_players(rdram); i++) {
    const int32_t slot = rds32(rdram, word(kRumbleSlots, i));
    if (rd32(rdram, word(kRumbleExpected, i)) != 0 && slot == -1) {
      // Stopping here leaves this player's expectation set, so the check keeps failing until the
      // pak is back or acceptRumblePaks is called. With expected 1, 0, 1 and slots 0, 1, -1,
      // player 2's new pak becomes expected, then player 3's missing one gives 0.
      result = 0;
      break;
    }
    wr32(rdram, word(kRumbleExpected, i), slot != -1 ? 1 : 0);
  }
  set_v0(ctx, result);
}

void acceptRumblePaks(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kDetectControllersVram);
  for (uint32_t i = 0; i < human_players(rdram); i++) {
    // Unlike checkRumblePaks, this overwrites the expectation without comparing, so a pak that was
    // removed is no longer missed.
    wr32(rdram, word(kRumbleExpected, i), rds32(rdram, word(kRumbleSlots, i)) != -1 ? 1 : 0);
  }
}

void firstControllerWithPak(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t count = rd32(rdram, kConnectedCount);
  for (uint32_t i = 0; i < count && i < 4; i++) {
    const int32_t slot = rds32(rdram, word(kPakSlots, i));
    if (slot != -1) {
      // The result comes from the stored slot, not from the loop index, and is one higher so that
      // it is a 1-based controller number; this leaves 0 free to mean that no pak was found.
      set_v0(ctx, static_cast<uint32_t>(slot + 1));
      return;
    }
  }
  set_v0(ctx, 0);
}

void pakInit(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, kFrameSize);
  const uint32_t n = arg(ctx, 0);
  take_si_lock(rdram, ctx, frame.local(kTokenSlot));
  int32_t r = static_cast<int32_t>(call(rdram, ctx, os::kPfsInit, {kSiEventQueue, handle_of(n), n - 1}));
  // The motor probe runs just for this one error, and still under the lock because it uses the
  // same serial interface. If the probe fails too, the original error is returned.
  if (r == pak::kNotControllerPak &&
      call(rdram, ctx, os::kMotorInit, {kSiEventQueue, handle_of(n), n - 1}) == 0) {
    r = pak::kNoPak;  // a rumble pak counts as no pak
  }
  release_si_lock(rdram, ctx);
  if (r == pak::kNewPak) wr32(rdram, kPadNewFlag, 2);
  set_v0(ctx, static_cast<uint32_t>(r));
}

void pakNameToAscii(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t dst = arg(ctx, 0);
  const uint32_t src = arg(ctx, 1);
  const int32_t max = static_cast<int32_t>(arg(ctx, 2));
  int32_t i = 0;
  // A max of 0 or less skips the loop and writes just the terminator. The terminator comes after
  // up to max characters, so dst needs room for max + 1 bytes.
  for (; i < max; i++) {
    const uint8_t c = rd8(rdram, src + static_cast<uint32_t>(i));
    if (c == 0) break;
    uint8_t out = ' ';
    // Codes 66 to 149 become an asterisk, and codes 16 to 65 are looked up with the code itself as
    // index, not the code minus 16. The rest, 1 to 15 and 150 to 255, stay a space, so the bytes
    // 15, 70, 0 give a space and an asterisk.
    if (c >= 66 && c <= 149) {
      out = '*';
    } else if (c >= 16 && c <= 65) {
      out = rd8(rdram, pak::kCharTable + c);
    }
    wr8(rdram, dst + static_cast<uint32_t>(i), out);
  }
  wr8(rdram, dst + static_cast<uint32_t>(i), 0);
}

void pakFileState(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, kFrameSize);
  const uint32_t n = arg(ctx, 0);
  const uint32_t states = arg(ctx, 1);
  const uint32_t count = arg(ctx, 2);
  wr32(rdram, count, 0);
  take_si_lock(rdram, ctx, frame.local(kTokenSlot));
  int32_t r = 0;
  for (uint32_t f = 0; f < 16; f++) {
    const uint32_t entry = states + pak::kFileStateSize * f;
    r = static_cast<int32_t>(call(rdram, ctx, os::kPfsFileState, {handle_of(n), f, entry}));
    if (r == 0) {
      wr32(rdram, count, rd32(rdram, count) + 1);
    } else if (r == pak::kNoFile) {
      // An unused file number is no error. Its codes and the first byte of its name are cleared so
      // that the entry reads as empty, and r goes back to 0 so that an empty last entry is not
      // returned as a failure.
      wr32(rdram, entry + 0x0, 0);
      wr32(rdram, entry + 0x4, 0);
      wr16(rdram, entry + 0x8, 0);
      wr8(rdram, entry + 0xE, 0);
      r = 0;
    } else {
      // Another error ends the listing: count keeps the files found so far and the later entries
      // are not written.
      break;
    }
  }
  release_si_lock(rdram, ctx);
  set_v0(ctx, static_cast<uint32_t>(r));
}

void pakCreateFile(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, kFrameSize);
  const uint32_t n = arg(ctx, 0);
  const uint32_t file_no = arg(ctx, 1);
  take_si_lock(rdram, ctx, frame.local(kTokenSlot));
  // The new file is exactly one kBlockSize long, the amount that pakLoadSaveBlock and
  // pakWriteSaveBlock transfer from offset 0.
  const uint32_t r = call(rdram, ctx, os::kPfsAllocateFile,
                          {handle_of(n), rd16(rdram, pak::kCompanyCode), rd32(rdram, pak::kGameCode), pak::kGameName},
                          {pak::kExtension, pak::kBlockSize, file_no});
  release_si_lock(rdram, ctx);
  set_v0(ctx, r);
}

void pakDeleteFile(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, kFrameSize);
  const uint32_t n = arg(ctx, 0);
  const uint32_t entry = arg(ctx, 1);
  take_si_lock(rdram, ctx, frame.local(kTokenSlot));
  // The file is found by its identity, not by its number: game code at 0x4, company code at 0x8,
  // extension at 0xA and name at 0xE of the entry.
  const uint32_t r = call(rdram, ctx, os::kPfsDeleteFile,
                          {handle_of(n), rd16(rdram, entry + 0x8), rd32(rdram, entry + 0x4), entry + 0xE},
                          {entry + 0xA});
  release_si_lock(rdram, ctx);
  set_v0(ctx, r);
}

void pakLoadSaveBlock(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, kFrameSize);
  const uint32_t n = arg(ctx, 0);
  const uint32_t file = arg(ctx, 1);
  const uint32_t block = arg(ctx, 2);
  take_si_lock(rdram, ctx, frame.local(kTokenSlot));
  int32_t r = read_block(rdram, ctx, n, file, block);
  release_si_lock(rdram, ctx);
  // The sum is compared only after a successful read, so a library error is not replaced by a
  // mismatch. The comparison touches memory alone and needs no lock.
  if (r == 0 && block_sum(rdram, block) != rd32(rdram, block)) r = pak::kChecksumMismatch;
  set_v0(ctx, static_cast<uint32_t>(r));
}

void pakWriteSaveBlock(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, kFrameSize);
  const uint32_t n = arg(ctx, 0);
  const uint32_t file = arg(ctx, 1);
  const uint32_t block = arg(ctx, 2);

  take_si_lock(rdram, ctx, frame.local(kTokenSlot));
  const uint32_t sum = block_sum(rdram, block);
  // The check word must be in place before the write, since the whole block goes to the pak in one
  // transfer.
  wr32(rdram, block, sum);
  int32_t r = static_cast<int32_t>(call(rdram, ctx, os::kPfsReadWriteFile,
                                        {handle_of(n), file, 1, 0}, {pak::kBlockSize, block}));
  release_si_lock(rdram, ctx);
  if (r != 0) {
    set_v0(ctx, static_cast<uint32_t>(r));
    return;
  }

  take_si_lock(rdram, ctx, frame.local(kTokenSlot));
  // The read-back goes into the caller's own buffer, so after this call the block holds what the
  // pak returned rather than what was passed in.
  r = read_block(rdram, ctx, n, file, block);
  if (r == 0 && block_sum(rdram, block) != rd32(rdram, block)) r = pak::kChecksumMismatch;
  release_si_lock(rdram, ctx);
  if (r != 0) {
    set_v0(ctx, static_cast<uint32_t>(r));
    return;
  }
  // Catches a block that is consistent in itself but is not the one just written. If the written
  // sum was 1200 and the pak still returns an older block with check word and sum 1100, the test
  // above passes and this one fails.
  set_v0(ctx, block_sum(rdram, block) != sum ? static_cast<uint32_t>(pak::kReadBackMismatch) : 0);
}

// The console SDK's identity check would reach controller-memory routines that are not emulated;
// the emulated pak answers instead: 0 while the pak's ID block is intact, 10 otherwise.
void pakCheckId(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, kFrameSize);
  const uint32_t n = arg(ctx, 0);
  take_si_lock(rdram, ctx, frame.local(kTokenSlot));
  const int channel = static_cast<int>(n) - 1;
  // The range tests come first so that n = 0, which gives channel -1, never reaches the lookup.
  const bool intact = channel >= 0 && channel < quorl::kPakChannels && quorl::controller_pak_id_intact(channel);
  release_si_lock(rdram, ctx);
  set_v0(ctx, intact ? 0 : static_cast<uint32_t>(pak::kNotControllerPak));
}

void pakBlockChecksum(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, block_sum(rdram, arg(ctx, 0))); }

void pakFreeBytes(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, kFrameSize);
  const uint32_t n = arg(ctx, 0);
  const uint32_t out = arg(ctx, 1);
  take_si_lock(rdram, ctx, frame.local(kTokenSlot));
  // v0 carries the library's status; the amount itself is written through out.
  const uint32_t r = call(rdram, ctx, os::kPfsFreeBlocks, {handle_of(n), out});
  release_si_lock(rdram, ctx);
  set_v0(ctx, r);
}

}  // namespace game
