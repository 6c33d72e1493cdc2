// romDmaRead against small stand-ins for the console library's cache, PI and message routines,
// registered at their console addresses: the stand-in PI copies from a synthetic cartridge
// image as the runtime's does and posts one completion message.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "game/system/romread.h"
#include "runtime/sections.h"
#include "tests/support/call.h"
#include "tests/support/cartridge.h"
#include "tests/support/console_memory.h"
#include "tests/support/synthetic_game.h"

namespace {
namespace romread_test {

using namespace romread;
using testsupport::Call;

// The caller's sp in each test. With the 80-byte frame below it, the message block is expected at
// 0x801FFF00 - 0x50 + 0x20 = 0x801FFED0.
constexpr uint32_t kStackTop = 0x801FFF00;

struct Seen {
  std::vector<std::string> calls;
  uint32_t inval_addr = 0, inval_size = 0;
  uint32_t io_message = 0, priority = 0xFF, direction = 0xFF, device = 0;
  uint32_t memory = 0, size = 0, queue = 0;
  bool frame_block_clear = false;
  uint32_t recv_queue = 0, recv_message = 0xFF, recv_flag = 0xFF;
  int pending = 0;
  bool blocked_forever = false;
};
Seen seen;
// Points into the static cartridge of SetUpTestSuite, which outlives the tests; it must be set
// before a transfer runs.
const std::vector<uint8_t>* image = nullptr;

uint32_t arg(const quorl_context* ctx, int reg) { return quorl::arg_u32(ctx, reg); }

void fake_inval_dcache(uint8_t*, quorl_context* ctx) {
  seen.calls.push_back("osInvalDCache");
  seen.inval_addr = arg(ctx, quorl::r_a0);
  seen.inval_size = arg(ctx, quorl::r_a1);
}

void fake_pi_start_dma(uint8_t* rdram, quorl_context* ctx) {
  seen.calls.push_back("osPiStartDma");
  // The first four arguments are in a0..a3; the fifth to seventh lie on the stack from sp + 0x10,
  // above the 16 bytes the calling convention reserves for the register arguments.
  const uint64_t sp = ctx->gpr[quorl::r_sp];
  seen.io_message = arg(ctx, quorl::r_a0);
  seen.priority = arg(ctx, quorl::r_a1);
  seen.direction = arg(ctx, quorl::r_a2);
  seen.device = arg(ctx, quorl::r_a3);
  seen.memory = quorl::read_u32(rdram, sp + 0x10);
  seen.size = quorl::read_u32(rdram, sp + 0x14);
  seen.queue = quorl::read_u32(rdram, sp + 0x18);
  seen.frame_block_clear = true;
  // Checked here, while the caller's frame is live. SetUp filled this stack area with 0xEE, so a
  // word the reader did not clear shows up as nonzero.
  for (uint32_t k = 0; k < kIoMessageSize + 4; k += 4) {  // the block and the slot behind it
    if (quorl::read_u32(rdram, quorl::sign_extend32(seen.io_message + k)) != 0) seen.frame_block_clear = false;
  }
  // Drops the top four address bits and sets the cartridge's physical base, so 0x12345 and
  // 0xB0012345 both become 0x10012345 and read the image at 0x12345.
  const uint32_t physical = (seen.device & 0x0FFFFFFF) | 0x10000000;
  // The bytes are copied at once, before the completion is counted, so they are in place when the
  // reader takes its message.
  quorl::copy_to_console(rdram, quorl::sign_extend32(seen.memory), image->data() + (physical - 0x10000000),
                         seen.size);
  seen.pending++;
  quorl::set_gpr_s32(ctx, quorl::r_v0, 0);
}

void fake_recv_mesg(uint8_t*, quorl_context* ctx) {
  seen.calls.push_back("osRecvMesg");
  seen.recv_queue = arg(ctx, quorl::r_a0);
  seen.recv_message = arg(ctx, quorl::r_a1);
  seen.recv_flag = arg(ctx, quorl::r_a2);
  if (seen.pending == 0) seen.blocked_forever = true;
  else seen.pending--;
  quorl::set_gpr_s32(ctx, quorl::r_v0, 0);
}

class RomDmaRead : public testsupport::ConsoleMemoryTest {
 protected:
  static void SetUpTestSuite() {
    static testsupport::CartridgeBuilder cart;
    // The fixed seed gives the same image on every run, so a failing case can be repeated.
    std::mt19937 rng(5);
    for (auto& b : cart.bytes()) b = static_cast<uint8_t>(rng());
    image = &cart.bytes();
    static testsupport::SyntheticGame game;
    game.add(0x8009ED00, romDmaRead, 0xA0)
        .add(kOsInvalDCache, fake_inval_dcache, 0)
        .add(kOsPiStartDma, fake_pi_start_dma, 0)
        .add(kOsRecvMesg, fake_recv_mesg, 0);
    game.install();
  }

  void SetUp() override {
    // Tests share this global record, so each starts from a fresh one.
    seen = Seen{};
    // Stale bytes on the stack below the caller's frame.
    mem.write_bytes(kStackTop - 0x100, std::vector<uint8_t>(0x100, 0xEE));
  }

  // Returns the finished call so that a test can check that sp came back to kStackTop.
  Call read(uint32_t offset, uint32_t dest, uint32_t count) {
    Call call(mem, kStackTop);
    call.args({offset, dest, count}).run_at(0x8009ED00);
    return call;
  }
};

TEST_F(RomDmaRead, CopiesTheCartridgeBytesByTheByteRule) {
  struct Case {
    uint32_t offset, dest, count;
  };
  const Case cases[] = {
      {0x1000, 0x80200000, 16},      {0x12345, 0x80200001, 7},   {0x7, 0x80200003, 1},
      {0x400001, 0x80250002, 0x1003}, {0x7FFFF0, 0x80300000, 16}, {0x2, 0x80310000, 0x40001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.offset << " -> " << c.dest << " x " << c.count);
    seen = Seen{};
    // Paints the destination and four guard bytes on each side. For 0x80200001 x 7 the guards are
    // 0x801FFFFD..0x80200000 and 0x80200008..0x8020000B, and must still be 0x5A afterwards.
    mem.write_bytes(c.dest - 4, std::vector<uint8_t>(c.count + 8, 0x5A));
    Call call = read(c.offset, c.dest, c.count);

    const std::vector<uint8_t> expected(image->begin() + c.offset, image->begin() + c.offset + c.count);
    EXPECT_EQ(mem.read_bytes(c.dest, c.count), expected);
    EXPECT_EQ(mem.read_bytes(c.dest - 4, 4), std::vector<uint8_t>(4, 0x5A));
    EXPECT_EQ(mem.read_bytes(c.dest + c.count, 4), std::vector<uint8_t>(4, 0x5A));
    EXPECT_EQ(call.sp(), kStackTop);

    // The order counts: the cache is invalidated before the transfer so that stale lines cannot
    // hide the new bytes, and the wait comes last.
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"osInvalDCache", "osPiStartDma", "osRecvMesg"}));
    EXPECT_EQ(seen.inval_addr, c.dest);
    EXPECT_EQ(seen.inval_size, c.count);
    // The I/O message block lies in the 80-byte frame at sp + 0x20, cleared with the slot.
    EXPECT_EQ(seen.io_message, kStackTop - kFrameSize + kIoMessageOffset);
    EXPECT_TRUE(seen.frame_block_clear);
    EXPECT_EQ(seen.priority, 0u);
    EXPECT_EQ(seen.direction, 0u);
    // The reader passes the cartridge offset as given, with no bus base added.
    EXPECT_EQ(seen.device, c.offset);
    EXPECT_EQ(seen.memory, c.dest);
    EXPECT_EQ(seen.size, c.count);
    EXPECT_EQ(seen.queue, kMainMessageQueue);
    EXPECT_EQ(seen.recv_queue, kMainMessageQueue);
    EXPECT_EQ(seen.recv_message, 0u);
    // Flag 1 asks for a blocking receive; the null message pointer above means the message itself
    // is dropped.
    EXPECT_EQ(seen.recv_flag, 1u);
    EXPECT_FALSE(seen.blocked_forever);
    EXPECT_EQ(seen.pending, 0);
  }
}

// Without a transfer no completion is posted, so a blocking receive here would never return. The
// count has to be tested before the first library call.
TEST_F(RomDmaRead, ACountOfZeroStartsNoTransferAndDoesNotWait) {
  mem.write_bytes(0x80200000, std::vector<uint8_t>(16, 0x5A));
  Call call = read(0x1000, 0x80200000, 0);
  EXPECT_TRUE(seen.calls.empty());
  EXPECT_EQ(call.sp(), kStackTop);
  EXPECT_EQ(mem.read_bytes(0x80200000, 16), std::vector<uint8_t>(16, 0x5A));
}

}  // namespace romread_test
}  // namespace
