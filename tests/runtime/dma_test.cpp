// Cartridge DMA: byte placement, the address mapping of the PI replacements, completion messages,
// the unknown-region and crossing rules, and the fatal paths.
#include <gtest/gtest.h>

#include <mutex>

#include "runtime/messages.h"
#include "runtime/pi.h"
#include "runtime/rom_image.h"
#include "runtime/saves.h"
#include "runtime/threads.h"
#include "tests/support/call.h"
#include "tests/support/cartridge.h"
#include "tests/support/console_memory.h"

namespace {
namespace dma_test {

// These tests start cartridge transfers directly through do_dma and through the replaced PI entry
// points, then check the bytes that arrived, the messages in kQueue and the text on stderr. The
// fixture gives each test a patterned cartridge image, save memory with a computable pattern and
// an empty queue for eight messages. A finished transfer shows up as message 0 in that queue, and
// messages() reads it back from console memory. Cases that end the process run as death tests, so
// their changes stay in the child.
constexpr uint32_t kQueue = 0x80300000u;
constexpr uint32_t kIoMessage = 0x80300100u;
constexpr uint32_t kPiHandle = 0x80300200u;

class Dma : public testsupport::ConsoleMemoryTest {
 protected:
  void SetUp() override {
    testsupport::CartridgeBuilder cart;
    cart.pattern(0, 0x20000);
    image = cart.bytes();
    // The runtime gets a copy, since the tests still compare against image afterwards.
    quorl::set_rom_image(std::vector<uint8_t>(image));
    quorl::set_save_type(5);
    {
      // save_memory_locked() is used with the save mutex held; the inner block releases it before
      // the rest of the setup runs.
      std::lock_guard lock(quorl::save_mutex());
      auto& save = quorl::save_memory_locked();
      save.assign(quorl::save_memory_size(5), 0);
      // Each save byte follows from its offset, so an expected value can be worked out by hand:
      // offset 0x10 holds 16 * 7 + 1 = 0x71.
      for (size_t i = 0; i < save.size(); ++i) save[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    tessim::adopt_calling_thread();
    // The queue structure sits at kQueue and its eight message slots start 0x80 bytes behind it,
    // the place messages() reads from.
    tessim::create_message_queue(rdram(), kQueue, kQueue + 0x80, 8);
  }
  // The messages the transfers posted, oldest first.
  std::vector<uint32_t> messages() {
    // Pending messages have to be delivered before the count at offset 8 is read. The slots are
    // then read from the first one without receiving anything, which gives the right order only
    // while no test takes a message from the queue.
    tessim::deliver_pending_external_messages(rdram());
    std::vector<uint32_t> out;
    const uint32_t count = mem.read_u32(kQueue + 8);
    for (uint32_t i = 0; i < count; ++i) out.push_back(mem.read_u32(kQueue + 0x80 + 4 * i));
    return out;
  }
  std::vector<uint8_t> image;
};

TEST_F(Dma, CartridgeReadPlacesBytesByTheXorRuleAndPostsMessageZero) {
  quorl::do_dma(rdram(), kQueue, 0x80100000u, 0x10001000u, 16, 0);
  const uint8_t* host = rdram();
  for (uint32_t i = 0; i < 16; ++i) {
    // Console byte i lies at host offset i ^ 3, so the first byte of a word lands in the fourth
    // host byte: image[0x1000] goes to 0x100003.
    EXPECT_EQ(host[0x100000u + (i ^ 3)], image[0x1000 + i]) << i;
  }
  EXPECT_EQ(host[0x100003u], image[0x1000]);
  EXPECT_EQ(messages(), std::vector<uint32_t>{0});
}

TEST_F(Dma, ReplacementsMapTheirAddresses) {
  // osPiStartDma: device AND 0x0FFFFFFF OR 0x10000000; stack words memory, size, queue.
  testsupport::Call pi(mem);
  pi.args({0, 0, 0, 0xB0000800u}).stack_arg(0, 0x80110000u).stack_arg(1, 8).stack_arg(2, kQueue);
  // 0xB0000800 masks to 0x00000800 and becomes 0x10000800, which is offset 0x800 of the image.
  pi.run(pi_start_dma_quorl);
  EXPECT_EQ(pi.v0(), 0u);
  EXPECT_EQ(mem.read_bytes(0x80110000u, 8), std::vector<uint8_t>(image.begin() + 0x800, image.begin() + 0x808));

  // osEPiStartDma: (base OR device) AND 0x1FFFFFFF, the rest from the I/O message.
  mem.write_u32(kPiHandle + quorl::pi_handle::kBaseAddress, 0xA8000000u);
  mem.write_u32(kIoMessage + quorl::io_message::kQueue, kQueue);
  mem.write_u32(kIoMessage + quorl::io_message::kMemoryAddress, 0x80120000u);
  mem.write_u32(kIoMessage + quorl::io_message::kDeviceAddress, 0x00000010u);
  mem.write_u32(kIoMessage + quorl::io_message::kSize, 4);
  testsupport::Call epi(mem);
  epi.args({kPiHandle, kIoMessage, 0}).run(epi_start_dma_quorl);
  EXPECT_EQ(epi.v0(), 0u);
  // 0xA8000000 OR 0x10, masked, is 0x08000010: save memory at offset 0x10. The four bytes are the
  // fixture's pattern from there, 0x71 and then steps of 7.
  EXPECT_EQ(mem.read_bytes(0x80120000u, 4), (std::vector<uint8_t>{0x71, 0x78, 0x7F, 0x86}));
  // With this base the same call reaches the cartridge instead: 0xB0000020 masks to 0x10000020,
  // image offset 0x20.
  mem.write_u32(kPiHandle + quorl::pi_handle::kBaseAddress, 0xB0000000u);
  mem.write_u32(kIoMessage + quorl::io_message::kDeviceAddress, 0x00000020u);
  epi.args({kPiHandle, kIoMessage, 0}).run(epi_start_dma_quorl);
  EXPECT_EQ(mem.read_bytes(0x80120000u, 4), std::vector<uint8_t>(image.begin() + 0x20, image.begin() + 0x24));
  EXPECT_EQ(messages(), (std::vector<uint32_t>{0, 0, 0}));

  // osCartRomInit: type, domain and base; other fields untouched; the handle sign-extended.
  mem.write_bytes(quorl::kCartHandle, std::vector<uint8_t>(16, 0xEE));
  testsupport::Call init(mem);
  init.run(init_cart_handle_quorl);
  EXPECT_EQ(init.v0(), 0xFFFFFFFF80800000ull);
  // The 0xEE filler shows which bytes were left alone: only bytes 4 and 9 and the four base bytes
  // from 12 on may change.
  EXPECT_EQ(mem.read_bytes(quorl::kCartHandle, 16),
            (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0, 0xEE, 0xEE,
                                  0xB0, 0, 0, 0}));
}

TEST_F(Dma, SaveMemoryRoundTrip) {
  mem.write_bytes(0x80130000u, {1, 2, 3, 4, 5, 6, 7, 8});
  // Direction 1 copies from console memory to the device, direction 0 the other way. The read
  // below goes to a different address, so it can't pass on the bytes written here.
  quorl::do_dma(rdram(), kQueue, 0x80130000u, 0x08000100u, 8, 1);
  {
    std::lock_guard lock(quorl::save_mutex());
    const auto& save = quorl::save_memory_locked();
    EXPECT_EQ(std::vector<uint8_t>(save.begin() + 0x100, save.begin() + 0x108),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  }
  quorl::do_dma(rdram(), kQueue, 0x80140000u, 0x08000100u, 8, 0);
  EXPECT_EQ(mem.read_bytes(0x80140000u, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(messages(), (std::vector<uint32_t>{0, 0}));
}

TEST_F(Dma, TransfersCrossingAnEndCopyTheInsideWarnAndComplete) {
  const uint32_t end = 0x10000000u + static_cast<uint32_t>(image.size());
  struct Case {
    const char* name;
    uint32_t memory, physical, size, direction, inside;
  };
  // The last field is how many bytes lie inside both ranges. For the image end, a 16-byte transfer
  // starting 4 bytes before it has 4 inside; the console memory case starts 8 bytes below
  // 0xA0000000.
  const Case cases[] = {
      {"image end", 0x80150000u, end - 4, 16, 0, 4},
      {"past the image", 0x80150000u, end + 0x100, 16, 0, 0},
      {"save memory end (read)", 0x80150000u, 0x08000000u + 0x20000 - 8, 16, 0, 8},
      {"save memory end (write)", 0x80150000u, 0x08000000u + 0x20000 - 8, 16, 1, 8},
      {"console memory end", 0x9FFFFFF8u, 0x10000000u, 16, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem.write_bytes(0x80150000u, std::vector<uint8_t>(32, 0xEE));
    testing::internal::CaptureStderr();
    quorl::do_dma(rdram(), kQueue, c.memory, c.physical, c.size, c.direction);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[WARN]"), std::string::npos) << err;
    // The first line feed must also be the last character, so exactly one line was printed.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(messages().size(), 1u);
    // A new queue brings the count back to zero, so every case can expect exactly one message.
    tessim::create_message_queue(rdram(), kQueue, kQueue + 0x80, 8);
    if (c.direction == 0 && c.memory == 0x80150000u) {
      const auto got = mem.read_bytes(0x80150000u, 16);
      // Bytes inside the range must differ from the filler and those beyond it must still hold it,
      // so nothing is written for the missing part.
      for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(got[i] == 0xEE, i >= c.inside) << i;
    }
  }
  // The copy function returns the number of bytes it copied, here the 2 before the end out of 8.
  EXPECT_EQ(quorl::copy_rom_to_rdram(rdram(), 0x80160000u, end - 2, 8), 2u);
}

TEST_F(Dma, UnknownRegionWarnsAndPostsNothing) {
  for (uint32_t direction : {0u, 1u}) {
    testing::internal::CaptureStderr();
    quorl::do_dma(rdram(), kQueue, 0x80150000u, 0x05000000u, 4, direction);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string("[WARN] PI DMA ") + (direction ? "write to" : "read from") +
                       " unknown region, phys address 0x05000000\n");
  }
  EXPECT_TRUE(messages().empty());
}

TEST_F(Dma, FatalPaths) {
  // The save type is changed in the child process only.
  EXPECT_EXIT(
      {
        quorl::set_save_type(4);
        quorl::do_dma(rdram(), kQueue, 0x80150000u, 0x08000000u, 4, 0);
      },
      testing::ExitedWithCode(1), "Attempted to use SRAM saving with other save type");
  EXPECT_EXIT(quorl::do_dma(rdram(), kQueue, 0x80150000u, 0x10000000u, 4, 1), testing::ExitedWithCode(1),
              "ROM DMA write unimplemented");
  EXPECT_EXIT(
      {
        testsupport::Call c(mem);
        c.run(osEPiRawStartDma_quorl);
      },
      testing::ExitedWithCode(1), "Stub `osEPiRawStartDma_quorl` function called!(.|\n)*bye and good luck!");
}

}  // namespace dma_test
}  // namespace
