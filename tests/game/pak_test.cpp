// The Controller Pak front end on the emulated pak in a temporary folder: the save block's round
// trip and checks, file states, name conversion, pakInit on a rumble pak, the identity check, the
// rumble-pak checks, and the serial-interface lock given back on every path.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/devices/devices.h"
#include "runtime/controller_pak.h"
#include "runtime/registration.h"
#include "runtime/saves.h"
#include "runtime/sections.h"
#include "tests/game/devices_support.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace {
namespace pak_test {

using namespace game::pak;
using game::pads::kPakSlots;
using game::pads::kRumbleExpected;
using game::pads::kRumbleSlots;
using devtest::call;

// Entry points in console memory. The tests reach the routines only by these addresses, through
// run() or call().
constexpr uint32_t kCheckRumblePaks = 0x80098F24;
constexpr uint32_t kAcceptRumblePaks = 0x80098FBC;
constexpr uint32_t kFirstControllerWithPak = 0x80099028;
constexpr uint32_t kPakInit = 0x80099080;
constexpr uint32_t kNameToAscii = 0x80099160;
constexpr uint32_t kFileState = 0x800991CC;
constexpr uint32_t kCreateFile = 0x800992E0;
constexpr uint32_t kDeleteFile = 0x800993B0;
constexpr uint32_t kLoadBlock = 0x80099464;
constexpr uint32_t kWriteBlock = 0x80099534;
constexpr uint32_t kCheckId = 0x800996C4;
constexpr uint32_t kChecksum = 0x80099758;
constexpr uint32_t kFreeBytes = 0x80099784;

// Scratch buffers. kBlock and kOther are each exactly one 256-byte save block long, so writing a
// longer block to kBlock would spill into kOther, and from kOther into kOut.
constexpr uint32_t kBlock = 0x80310000u;
constexpr uint32_t kOther = 0x80310100u;
constexpr uint32_t kOut = 0x80310200u;
constexpr uint32_t kStates = 0x80310400u;  // 16 x 32 bytes

class Pak : public testsupport::ConsoleMemoryTest {
 protected:
  void SetUp() override {
    devtest::install_functions();
    devtest::install_fake_input();
    // The folder has to be set before any routine touches the pak, so that the pak file is created
    // under the temporary folder.
    quorl::set_app_folder_path(dir.path());
    quorl::set_save_file_path("", "game");
    devtest::open_serial_interface(rdram());
    // The game's file identity.
    for (uint32_t k = 0; k < 16; k++) mem.write_u8(kGameName + k, static_cast<uint8_t>(k < 6 ? 0x20 + k : 0));
    mem.write_bytes(kExtension, {0x1A, 0, 0, 0});
    mem.write_u16(kCompanyCode, 0x3459);
    mem.write_u32(kGameCode, 0x4E564B45u);
    // Ports count from 0 here, while the pak routines take channels from 1: ports[0] is the
    // channel 1 passed to kPakInit.
    devtest::input().ports[0] = {1, 1};
    devtest::input().ports[1] = {1, 1};  // no Controller Pak beyond channel 0: a rumble pak
    devtest::input().ports[2] = {1, 0};
  }
  // Covers the routines that a test enters through call() directly, where run() does not check the
  // lock.
  void TearDown() override { EXPECT_TRUE(devtest::si_lock_free(rdram())); }

  // Calls a routine and checks at once that it gave the lock back, so a failure names the routine
  // that kept it. The result is made signed so that it compares directly with the error codes.
  int32_t run(uint32_t vram, std::initializer_list<uint32_t> args) {
    const int32_t r = static_cast<int32_t>(call(rdram(), vram, args));
    EXPECT_TRUE(devtest::si_lock_free(rdram())) << "lock kept by 0x" << std::hex << vram;
    return r;
  }
  // Returns the file number that the routine stores at kOut. It uses EXPECT because gtest's ASSERT
  // macros need a function that returns void, so after a failure the test goes on with whatever
  // kOut holds.
  uint32_t create() {
    EXPECT_EQ(run(kCreateFile, {1, kOut}), 0);
    return mem.read_u32(kOut);
  }
  // The step of 7 is odd, so the 256 bytes take 256 different values: seed 3 gives 3, 10, 17 and
  // so on. It also fills the first four bytes, where the check word belongs.
  void fill(uint32_t block, uint8_t seed) {
    for (uint32_t k = 0; k < 256; k++) mem.write_u8(block + k, static_cast<uint8_t>(seed + 7 * k));
  }
  // Stores a block on the pak as it is, check word and all.
  void raw_write(uint32_t file, uint32_t block) {
    // Goes round kWriteBlock, which would compute a fresh check word and so repair a block damaged
    // on purpose. The length and the block address travel on the stack, after the four register
    // arguments.
    ASSERT_EQ(static_cast<int32_t>(call(rdram(), game::os::kPfsReadWriteFile,
                                        {game::pads::kPakHandles, file, 1, 0}, {256, block})), 0);
  }
  // gtest builds a new fixture for each test, so each one gets its own TempDir.
  testsupport::TempDir dir;
};

TEST_F(Pak, SaveBlockRoundTripAndItsChecks) {
  ASSERT_EQ(run(kPakInit, {1}), 0);
  const uint32_t file = create();
  fill(kBlock, 3);
  ASSERT_EQ(run(kWriteBlock, {1, file, kBlock}), 0);
  uint32_t sum = 0;
  // The sum starts at byte 4 because bytes 0 to 3 hold the sum itself. For seed 3 the whole
  // pattern adds up to 32640 and the first four bytes to 54, so the check word is 32586, or
  // 0x00007F4A.
  for (uint32_t k = 4; k < 256; k++) sum += mem.read_u8(kBlock + k);
  EXPECT_EQ(mem.read_u32(kBlock), sum);
  EXPECT_EQ(call(rdram(), kChecksum, {kBlock}), sum);

  ASSERT_EQ(run(kLoadBlock, {1, file, kOther}), 0);
  EXPECT_EQ(mem.read_bytes(kOther, 256), mem.read_bytes(kBlock, 256));

  // Any changed content byte or check-word byte makes the load fail; the block stays as read.
  for (uint32_t offset : {1u, 2u, 3u, 4u, 5u, 131u, 255u}) {
    SCOPED_TRACE(offset);
    // Rebuilds the good block on each pass, so that exactly one bit differs. Flipping 0x10 in a
    // content byte moves the sum by 16 up or down, which the stored check word cannot match.
    fill(kOther, 3);
    mem.write_u32(kOther, sum);
    mem.write_u8(kOther + offset, static_cast<uint8_t>(mem.read_u8(kOther + offset) ^ 0x10));
    raw_write(file, kOther);
    const auto stored = mem.read_bytes(kOther, 256);
    // Overwrites the buffer with another pattern, so the comparison below proves that the failing
    // load really delivered the stored bytes.
    fill(kOther, 99);
    EXPECT_EQ(run(kLoadBlock, {1, file, kOther}), kChecksumMismatch);
    EXPECT_EQ(mem.read_bytes(kOther, 256), stored);
  }

  // A block of zeros has check word 0 and loads.
  for (uint32_t k = 0; k < 256; k += 4) mem.write_u32(kBlock + k, 0);
  raw_write(file, kBlock);
  EXPECT_EQ(run(kLoadBlock, {1, file, kOther}), 0);
  EXPECT_EQ(call(rdram(), kChecksum, {kBlock}), 0u);

  // The pak kept the block in its file.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "saves" / "game_pak1.mpk"));
}

// The write's read-back, with a pak that answers as scripted.
int g_rw_calls = 0;
// Result codes for the scripted write and read; 0 means success.
int g_fail_write = 0, g_fail_read = 0;
// The first flag alters content only, so the check word no longer fits. The second alters the
// check word to match, which leaves only a comparison with the written data to notice.
bool g_corrupt = false, g_corrupt_consistent = false;
// Stands in for the pak's read/write call and moves no data. A read leaves the buffer as it found
// it, unless one of the corruption flags is set.
void scripted_read_write(uint8_t* rdram, quorl_context* ctx) {
  g_rw_calls++;
  const bool write = (quorl::arg_u32(ctx, quorl::r_a2) & 0xFF) != 0;
  // The sixth argument: the first four are in registers with 16 bytes of stack reserved for them,
  // the fifth is at sp + 0x10 and this one at sp + 0x14.
  const uint32_t block = quorl::read_u32(rdram, quorl::sign_extend32(quorl::arg_u32(ctx, quorl::r_sp) + 0x14));
  int32_t r = write ? g_fail_write : g_fail_read;
  if (!write && r == 0 && (g_corrupt || g_corrupt_consistent)) {
    const uint64_t b = quorl::sign_extend32(block);
    // Byte 9 lies in the summed part. With seed 1 it goes from 64 to 65 without wrapping, so the
    // sum rises by exactly 1 and adding 1 to the check word keeps the block consistent.
    quorl::write_u8(rdram, b + 9, static_cast<uint8_t>(quorl::read_u8(rdram, b + 9) + 1));
    if (g_corrupt_consistent) quorl::write_u32(rdram, b, quorl::read_u32(rdram, b) + 1);
  }
  quorl::set_gpr_s32(ctx, quorl::r_v0, static_cast<uint32_t>(r));
}

// The call count tells whether the read-back took place: 1 when the write itself failed, otherwise
// 2. No pak is initialised and no file created, because the scripted function answers in the pak's
// place.
TEST_F(Pak, WriteReadsBackAndReportsEveryFailure) {
  add_loaded_function(game::os::kPfsReadWriteFile, scripted_read_write);
  struct Case {
    const char* name;
    int fail_write, fail_read;
    bool corrupt, consistent;
    int32_t result;
    int calls;
  };
  const Case cases[] = {
      {"clean", 0, 0, false, false, 0, 2},
      {"write fails and is not read back", 4, 0, false, false, 4, 1},
      {"read-back fails", 0, 3, false, false, 3, 2},
      {"read back with a wrong check word", 0, 0, true, false, kChecksumMismatch, 2},
      {"read back with other content", 0, 0, false, true, kReadBackMismatch, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_rw_calls = 0;
    g_fail_write = c.fail_write;
    g_fail_read = c.fail_read;
    g_corrupt = c.corrupt;
    g_corrupt_consistent = c.consistent;
    fill(kBlock, 1);
    EXPECT_EQ(run(kWriteBlock, {1, 0, kBlock}), c.result);
    EXPECT_EQ(g_rw_calls, c.calls);
  }
}

TEST_F(Pak, FileStatesListSixteenSlotsWithEmptyEntries) {
  ASSERT_EQ(run(kPakInit, {1}), 0);
  for (uint8_t k = 0; k < 4; k++) {
    // Only byte 7 of the name differs between the four files, after a zero at byte 6. That is
    // enough to make them distinct, since creating an existing name returns 9.
    mem.write_u8(kGameName + 7, k);
    create();
  }
  // Files remain in slots 0 and 3.
  for (uint32_t k = 0; k < 16 * 32; k += 4) mem.write_u32(kStates + k, 0xAAAAAAAAu);
  uint32_t count = 0;
  ASSERT_EQ(run(kFileState, {1, kStates, kOut}), 0);
  count = mem.read_u32(kOut);
  EXPECT_EQ(count, 4u);
  // Deleting takes the address of a 32-byte state entry, not a file number. Both deletions must
  // therefore come before the entries are overwritten with the 0xAA pattern below.
  EXPECT_EQ(run(kDeleteFile, {1, kStates + 32 * 1}), 0);
  EXPECT_EQ(run(kDeleteFile, {1, kStates + 32 * 2}), 0);
  for (uint32_t k = 0; k < 16 * 32; k += 4) mem.write_u32(kStates + k, 0xAAAAAAAAu);
  ASSERT_EQ(run(kFileState, {1, kStates, kOut}), 0);
  EXPECT_EQ(mem.read_u32(kOut), 2u);
  for (uint32_t f = 0; f < 16; f++) {
    SCOPED_TRACE(f);
    const uint32_t e = kStates + 32 * f;
    // Deleting does not move the remaining files up: the last one stays in slot 3, and its name
    // byte 7 still equals its slot number.
    if (f == 0 || f == 3) {
      EXPECT_EQ(mem.read_u32(e), 256u);
      EXPECT_EQ(mem.read_u32(e + 4), 0x4E564B45u);
      EXPECT_EQ(mem.read_u16(e + 8), 0x3459u);
      EXPECT_EQ(mem.read_u8(e + 0xE + 7), f);
    } else {
      // The buffer held 0xAA bytes before the call, so zeros here show that the routine clears the
      // entries of empty slots itself.
      EXPECT_EQ(mem.read_u32(e), 0u);
      EXPECT_EQ(mem.read_u32(e + 4), 0u);
      EXPECT_EQ(mem.read_u16(e + 8), 0u);
      EXPECT_EQ(mem.read_u8(e + 0xE), 0u);
    }
  }
  uint32_t free_bytes = 0;
  ASSERT_EQ(run(kFreeBytes, {1, kOut}), 0);
  free_bytes = mem.read_u32(kOut);
  // Two files of 256 bytes remain, which leaves 31488 - 512 = 30976.
  EXPECT_EQ(free_bytes, 31488u - 2 * 256);
  // A file that exists already, and a pak never initialised: the errors come back unchanged.
  mem.write_u8(kGameName + 7, 0);
  EXPECT_EQ(run(kCreateFile, {1, kOut}), 9);
  EXPECT_EQ(run(kFreeBytes, {3, kOut}), 5);
  EXPECT_EQ(run(kLoadBlock, {3, 0, kBlock}), 5);
  EXPECT_EQ(run(kDeleteFile, {3, kStates}), 5);
}

int g_state_calls = 0;
// Succeeds for every file but number 2, where it returns 3.
void state_fails_at_two(uint8_t*, quorl_context* ctx) {
  const uint32_t f = quorl::arg_u32(ctx, quorl::r_a1);
  g_state_calls++;
  quorl::set_gpr_s32(ctx, quorl::r_v0, f == 2 ? 3 : 0);
}

TEST_F(Pak, FileStateStopsAtAnErrorOtherThanNoFile) {
  add_loaded_function(game::os::kPfsFileState, state_fails_at_two);
  EXPECT_EQ(run(kFileState, {1, kStates, kOut}), 3);
  // Files 0 and 1 were counted before the error, and the third call was the last, so the count is
  // stored even when the listing fails.
  EXPECT_EQ(mem.read_u32(kOut), 2u);
  EXPECT_EQ(g_state_calls, 3);
}

TEST_F(Pak, NamesConvertToAscii) {
  // Fills the table with letters that repeat after 26 codes: 16 gives A, 41 gives Z, 42 gives A
  // again and 65 gives X.
  for (uint32_t c = 16; c <= 65; c++) mem.write_u8(kCharTable + c, static_cast<uint8_t>('A' + (c - 16) % 26));
  struct Case {
    std::vector<uint8_t> codes;
    int32_t max;
    std::string text;
  };
  // The maximum leaves out the terminator: three codes with a maximum of 2 give two letters and a
  // zero at index 2. The last case probes the edges of the ranges: 1, 15, 150 and 255 become
  // spaces, 66 and 149 become asterisks, and 65 still comes from the table.
  const Case cases[] = {
      {{16, 17, 18}, 0, ""},
      {{16, 17, 18, 0}, 8, "ABC"},
      {{16, 17, 18}, 2, "AB"},
      {{0, 16}, 4, ""},
      {{1, 15, 150, 255, 66, 149, 65, 0}, 16, "    **X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    mem.write_bytes(kBlock, std::vector<uint8_t>(32, 0));
    mem.write_bytes(kBlock, c.codes);
    // The 0xEE filler shows that nothing is written past the terminator.
    mem.write_bytes(kOther, std::vector<uint8_t>(32, 0xEE));
    call(rdram(), kNameToAscii, {kOther, kBlock, static_cast<uint32_t>(c.max)});
    const auto out = mem.read_bytes(kOther, c.text.size() + 2);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(c.text.size())), c.text);
    EXPECT_EQ(out[c.text.size()], 0);
    EXPECT_EQ(out[c.text.size() + 1], 0xEE);
  }
}

TEST_F(Pak, PakInitCountsARumblePakAsNoPak) {
  EXPECT_EQ(run(kPakInit, {1}), 0);
  EXPECT_EQ(run(kPakInit, {2}), kNoPak);
  EXPECT_EQ(run(kPakInit, {3}), kNotControllerPak);  // nothing inserted
  EXPECT_EQ(mem.read_u32(game::pads::kPadNewFlag), 0u);
}

TEST_F(Pak, IdentityCheckAnswersFromTheEmulatedPak) {
  ASSERT_EQ(run(kPakInit, {1}), 0);
  EXPECT_EQ(run(kCheckId, {1}), 0);
  const auto formatted = quorl::controller_pak_image(0).bytes();
  for (size_t at : {size_t{0x25}, size_t{0x3C}, size_t{0x3F}}) {
    SCOPED_TRACE(at);
    // Starts from the intact image each time, so every pass has a single damaged bit.
    auto damaged = std::vector<unsigned char>(formatted.begin(), formatted.end());
    damaged[at] ^= 0x01;
    testsupport::write_file(quorl::controller_pak_path(0), damaged);
    // Initialisation still succeeds on the damaged image; only the identity check below rejects
    // it.
    ASSERT_EQ(run(kPakInit, {1}), 0);
    EXPECT_EQ(run(kCheckId, {1}), kNotControllerPak);
  }
  testsupport::write_file(quorl::controller_pak_path(0),
                          std::vector<unsigned char>(formatted.begin(), formatted.end()));
  ASSERT_EQ(run(kPakInit, {1}), 0);
  EXPECT_EQ(run(kCheckId, {1}), 0);
  // Channel 5 lies beyond the console's four controller ports.
  EXPECT_EQ(run(kCheckId, {5}), kNotControllerPak);
}

TEST_F(Pak, RumbleChecksCompareTheExpectedPaks) {
  devtest::input().ports[0] = {1, 0};
  mem.write_u8(kHumanPlayers, 2);
  for (uint32_t i = 0; i < 4; i++) mem.write_u32(kRumbleExpected + 4 * i, 1);
  // Player 0 lacks the expected rumble pak: 0, and player 1 is not looked at.
  mem.write_u32(kRumbleExpected + 4, 7);
  EXPECT_EQ(run(kCheckRumblePaks, {}), 0u);
  EXPECT_EQ(mem.read_u32(kRumbleExpected + 4), 7u);
  run(kAcceptRumblePaks, {});
  EXPECT_EQ(mem.read_u32(kRumbleExpected), 0u);
  EXPECT_EQ(mem.read_u32(kRumbleExpected + 4), 1u);
  // With two human players, entry 2 keeps its 1 although port 2 has nothing inserted.
  EXPECT_EQ(mem.read_u32(kRumbleExpected + 8), 1u);  // not a human player
  EXPECT_EQ(run(kCheckRumblePaks, {}), 1u);
  devtest::input().ports[1] = {1, 0};
  EXPECT_EQ(run(kCheckRumblePaks, {}), 0u);

  // The first player with a Controller Pak.
  mem.write_u32(game::pads::kConnectedCount, 2);
  // 0xFFFFFFFF marks a player without a pak. Player 1's slot 2 comes back as channel 3, counted
  // from 1, which leaves 0 free to mean that none was found.
  mem.write_u32(kPakSlots, 0xFFFFFFFFu);
  mem.write_u32(kPakSlots + 4, 2);
  EXPECT_EQ(call(rdram(), kFirstControllerWithPak, {}), 3u);
  mem.write_u32(kPakSlots + 4, 0xFFFFFFFFu);
  mem.write_u32(kPakSlots + 8, 1);  // beyond the connected count
  EXPECT_EQ(call(rdram(), kFirstControllerWithPak, {}), 0u);
}

}  // namespace pak_test
}  // namespace
