// Controllers, rumble and the audio interface over fake host callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/audio.h"
#include "runtime/callbacks.h"
#include "runtime/controllers.h"
#include "runtime/messages.h"
#include "runtime/threads.h"
#include "platform/process.h"
#include "tests/support/console_memory.h"

namespace {
namespace input_audio_test {

// Runs the controller, rumble and audio calls against callbacks that answer from g_host and log
// what they were asked. A test sets the answers there, makes a tessim call, then checks the
// records written to console memory, the SI message count or the log. These addresses are the
// fixed places of those records, spaced so that none overlaps. Both fixtures reset g_host and the
// callbacks before each test, because they outlive a single one.
constexpr uint32_t kStatuses = 0x80300000u;
constexpr uint32_t kPattern = 0x80300100u;
constexpr uint32_t kPads = 0x80300200u;
constexpr uint32_t kHandle = 0x80300400u;
constexpr uint32_t kSiQueue = 0x80310000u;

// The device is the low half and the accessory the high half, so info(1, 1) is 0x0000000100000001.
uint64_t info(uint32_t device, uint32_t accessory) { return device | (uint64_t{accessory} << 32); }

// What the fake host answers, per port, and what it was asked.
struct Port {
  uint64_t info = 0;
  bool answers = false;
  uint16_t buttons = 0;
  float x = 0, y = 0;
};
struct FakeHost {
  Port ports[4];
  std::vector<std::string> calls;
  uint8_t* rdram = nullptr;
  const int16_t* samples = nullptr;
  size_t sample_count = 0;
  size_t queued_frames = 0;
};
FakeHost g_host;

tessim::InputCallbacks input_callbacks(bool with_info = true) {
  tessim::InputCallbacks in;
  in.poll = [] {
    // SI must not be posted yet.
    tessim::deliver_pending_external_messages(g_host.rdram);
    // Records the message count at the moment of the poll. Pending messages were delivered just
    // before, so an SI message posted too early would change the 0 in the log.
    g_host.calls.push_back("poll, SI messages " +
                           std::to_string(quorl::read_u32(g_host.rdram, quorl::sign_extend32(kSiQueue + 8))));
  };
  in.get_n64_input = [](int port, uint16_t* buttons, float* x, float* y) {
    // Logs only when a value arrives nonzero, so a log that has not grown proves the caller
    // cleared all three.
    if (*buttons != 0 || *x != 0 || *y != 0) g_host.calls.push_back("outputs not cleared");
    const Port& p = g_host.ports[port];
    *buttons = p.buttons;
    *x = p.x;
    *y = p.y;
    return p.answers;
  };
  in.set_rumble = [](int port, bool on) {
    g_host.calls.push_back("rumble " + std::to_string(port) + (on ? " on" : " off"));
  };
  if (with_info) in.get_connected_device_info = [](int port) { return g_host.ports[port].info; };
  return in;
}

class Controllers : public testsupport::ConsoleMemoryTest {
 protected:
  void SetUp() override {
    g_host = FakeHost{};
    g_host.rdram = rdram();
    tessim::set_callbacks({}, {}, {}, input_callbacks(), {}, {}, {});
    tessim::adopt_calling_thread();
    tessim::create_message_queue(rdram(), kSiQueue, kSiQueue + 0x80, 8);
    // Posts of event 5, which is SI, arrive in this queue as message 0x55. The tests never receive
    // them, so the count only grows.
    tessim::set_event_message(5, kSiQueue, 0x55);
  }
  void TearDown() override { tessim::set_callbacks({}, {}, {}, {}, {}, {}, {}); }
  // Delivers what is pending, then reads the count at offset 8 of the queue. Messages are counted
  // and not removed, so a later call still includes the earlier ones.
  int si_messages() {
    tessim::deliver_pending_external_messages(rdram());
    return static_cast<int>(mem.read_u32(kSiQueue + 8));
  }
  void fill(uint32_t address, size_t size, uint8_t value) {
    mem.write_bytes(address, std::vector<uint8_t>(size, value));
  }
};

// Gives whether queries and reads left the records alone.
bool untouched_before_init(testsupport::ConsoleMemory& mem) {
  // Every port answers with nonzero input, so a query or read that ignored the missing init would
  // overwrite some of the 0xEE bytes.
  for (Port& p : g_host.ports) p = {info(1, 0), true, 0xFFFF, 1, 1};
  mem.write_bytes(kStatuses, std::vector<uint8_t>(16, 0xEE));
  mem.write_bytes(kPads, std::vector<uint8_t>(24, 0xEE));
  tessim::get_controller_query(mem.rdram(), kStatuses);
  tessim::get_controller_read_data(mem.rdram(), kPads);
  return tessim::controller_count() == 0 &&
         mem.read_bytes(kStatuses, 16) == std::vector<uint8_t>(16, 0xEE) &&
         mem.read_bytes(kPads, 24) == std::vector<uint8_t>(24, 0xEE);
}

TEST_F(Controllers, NothingIsWrittenBeforeInit) {
  // The count is process-wide: look in a child that has not run osContInit.
  EXPECT_EXIT(platform::quick_exit(untouched_before_init(mem) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(Controllers, PortStatus) {
  g_host.ports[0].info = info(1, 1);  // controller with a rumble pak
  g_host.ports[1].info = info(1, 0);  // bare controller
  g_host.ports[2].info = info(3, 2);  // another device, another accessory
  g_host.ports[3].info = info(0, 1);  // nothing
  fill(kStatuses, 16, 0xEE);
  fill(kPattern, 4, 0xEE);
  EXPECT_EQ(tessim::init_controllers(rdram(), kPattern, kStatuses), 0);
  EXPECT_EQ(tessim::controller_count(), 4);
  // One bit per answering port, port 0 lowest: ports 0, 1 and 2 give 1 + 2 + 4 = 7. The count
  // above is 4 all the same.
  EXPECT_EQ(mem.read_u8(kPattern), 0b0111);
  struct Expected {
    uint16_t type;
    uint8_t status, error;
  };
  // Device 1 gives type 5, while device 3 counts as present with type 0. Accessories 1 and 2 both
  // give status 1. For the empty port only the error byte is written, so its type and status keep
  // the fill.
  const Expected expected[4] = {{5, 1, 0}, {5, 0, 0}, {0, 1, 0}, {0xEEEE, 0xEE, 8}};
  auto check_statuses = [&] {
    for (uint32_t port = 0; port < 4; port++) {
      SCOPED_TRACE("port " + std::to_string(port));
      EXPECT_EQ(mem.read_u16(kStatuses + 4 * port), expected[port].type);
      EXPECT_EQ(mem.read_u8(kStatuses + 4 * port + 2), expected[port].status);
      EXPECT_EQ(mem.read_u8(kStatuses + 4 * port + 3), expected[port].error);
    }
  };
  check_statuses();
  // The query gives the same, after its SI message.
  fill(kStatuses, 16, 0xEE);
  EXPECT_EQ(tessim::start_controller_query(), 0);
  EXPECT_EQ(si_messages(), 1);
  tessim::get_controller_query(rdram(), kStatuses);
  check_statuses();

  // Without a device-info slot no port answers.
  tessim::set_callbacks({}, {}, {}, input_callbacks(false), {}, {}, {});
  EXPECT_EQ(tessim::init_controllers(rdram(), kPattern, kStatuses), 0);
  EXPECT_EQ(mem.read_u8(kPattern), 0);
  for (uint32_t port = 0; port < 4; port++) EXPECT_EQ(mem.read_u8(kStatuses + 4 * port + 3), 8);
}

TEST_F(Controllers, ReadPollsFirstAndWritesAnsweredPads) {
  // The host reports no device on any port here, yet ports 0 and 2 are filled below: the answer to
  // the read decides, not what init found.
  tessim::init_controllers(rdram(), kPattern, kStatuses);
  g_host.ports[0] = {info(1, 0), true, 0x9020, 1.0f, 0.5f};
  g_host.ports[1] = {info(1, 0), false, 0xFFFF, 1.0f, 1.0f};  // no answer this time
  g_host.ports[2] = {info(1, 0), true, 0x0001, -1.0f, -1.0f};
  // Old records: port 1 keeps its own, error byte included.
  fill(kPads, 24, 0);
  mem.write_bytes(kPads + 6, {0x12, 0x34, 0x05, 0xFB, 0x08, 0x00});

  EXPECT_EQ(tessim::start_controller_read(), 0);
  EXPECT_EQ(g_host.calls, std::vector<std::string>{"poll, SI messages 0"});
  EXPECT_EQ(si_messages(), 1);
  tessim::get_controller_read_data(rdram(), kPads);
  // Three pads of 6 bytes. Buttons are stored high byte first, and the stick (1, 0.5) becomes 75,
  // 37. For port 2, -69 as a byte is 256 - 69 = 187, or 0xBB.
  EXPECT_EQ(mem.read_bytes(kPads, 18),
            (std::vector<uint8_t>{0x90, 0x20, 75, 37, 0, 0,          //
                                  0x12, 0x34, 0x05, 0xFB, 0x08, 0,   // kept
                                  0x00, 0x01, 0xBB, 0xBB, 0, 0}));  // (-69, -69)
  EXPECT_EQ(g_host.calls.size(), 1u) << "outputs are cleared before each read";

  // A read the host makes itself: the poll and the same records, and no SI message.
  fill(kPads, 24, 0);
  mem.write_bytes(kPads + 6, {0x12, 0x34, 0x05, 0xFB, 0x08, 0x00});
  g_host.calls.clear();
  // The earlier start left one message in the queue, so the poll line has to be built from this
  // count and not from 0.
  const int messages = si_messages();
  tessim::read_controllers_now(rdram(), kPads);
  EXPECT_EQ(g_host.calls, std::vector<std::string>{"poll, SI messages " + std::to_string(messages)});
  EXPECT_EQ(si_messages(), messages);
  EXPECT_EQ(mem.read_bytes(kPads, 18),
            (std::vector<uint8_t>{0x90, 0x20, 75, 37, 0, 0, 0x12, 0x34, 0x05, 0xFB, 0x08, 0, 0x00, 0x01, 0xBB, 0xBB, 0, 0}));

  // Without a read slot nothing is written.
  tessim::InputCallbacks in = input_callbacks();
  in.get_n64_input = nullptr;
  tessim::set_callbacks({}, {}, {}, in, {}, {}, {});
  fill(kPads, 24, 0xEE);
  tessim::get_controller_read_data(rdram(), kPads);
  EXPECT_EQ(mem.read_bytes(kPads, 24), std::vector<uint8_t>(24, 0xEE));
}

// Full tilt gives 82 along an axis but 69 on each axis of a diagonal. Half tilt gives 41, and
// input beyond the gate is pulled back to it: (3, 3) ends where (1, 1) does.
TEST(Stick, OctagonalGate) {
  struct Case {
    float x, y;
    int ex, ey;
  };
  for (Case c : {Case{1, 0, 82, 0}, Case{1, 1, 69, 69}, Case{0.5f, 0, 41, 0}, Case{1, 0.5f, 75, 37},
                 Case{0, 0, 0, 0}, Case{2, 0, 82, 0}, Case{0, 1, 0, 82}, Case{-1, 0, -82, 0},
                 Case{0, -1, 0, -82}, Case{-1, -1, -69, -69}, Case{3, 3, 69, 69}}) {
    const tessim::StickPosition p = tessim::convert_stick(c.x, c.y);
    EXPECT_EQ(p.x, c.ex) << c.x << ", " << c.y;
    EXPECT_EQ(p.y, c.ey) << c.x << ", " << c.y;
  }
}

TEST_F(Controllers, Rumble) {
  struct Case {
    uint64_t info;
    int32_t result;
    int32_t status;
  };
  // The successful case must stay last, because start and stop below use the handle it leaves
  // behind with status 8.
  for (Case c : {Case{info(0, 1), 4, 0}, Case{info(2, 1), 4, 0}, Case{info(1, 0), 1, 0},
                 Case{info(1, 2), 11, 0}, Case{info(1, 1), 0, 8}}) {
    SCOPED_TRACE(std::to_string(c.info));
    g_host.ports[2].info = c.info;
    fill(kHandle, 0x68, 0xEE);
    EXPECT_EQ(tessim::init_rumble(rdram(), 0x80777000u, kHandle, 2), c.result);
    // The queue, the port and the 0xFF are written on failure too, so only the status sets a
    // refused handle apart.
    EXPECT_EQ(mem.read_u32(kHandle + 0x00), static_cast<uint32_t>(c.status));
    EXPECT_EQ(mem.read_u32(kHandle + 0x04), 0x80777000u);
    EXPECT_EQ(mem.read_u32(kHandle + 0x08), 2u);
    EXPECT_EQ(mem.read_u8(kHandle + 0x65), 0xFF);
  }
  EXPECT_EQ(tessim::start_rumble(rdram(), kHandle), 0);
  EXPECT_EQ(tessim::stop_rumble(rdram(), kHandle), 0);
  EXPECT_EQ(g_host.calls, (std::vector<std::string>{"rumble 2 on", "rumble 2 off"}));

  // A handle never initialised.
  fill(kHandle, 0x68, 0);
  mem.write_u32(kHandle, 0xF7);  // every bit but 0x08
  // Result 5 hangs on bit 0x08 alone, and the unchanged log size shows that the host was not
  // called.
  EXPECT_EQ(tessim::start_rumble(rdram(), kHandle), 5);
  EXPECT_EQ(tessim::stop_rumble(rdram(), kHandle), 5);
  EXPECT_EQ(g_host.calls.size(), 2u);
}

// ---- audio -----------------------------------------------------------------------------------------

class Audio : public testsupport::ConsoleMemoryTest {
 protected:
  void SetUp() override {
    g_host = FakeHost{};
    // Cleared before the frequency is set, so that 48000 reaches no host callback and stays out of
    // the log.
    tessim::set_callbacks({}, {}, {}, {}, {}, {}, {});
    tessim::set_audio_frequency(48000);
  }
  void TearDown() override { tessim::set_callbacks({}, {}, {}, {}, {}, {}, {}); }
  static tessim::AudioCallbacks callbacks() {
    tessim::AudioCallbacks a;
    a.queue_samples = [](const int16_t* samples, size_t count) {
      g_host.samples = samples;
      g_host.sample_count = count;
    };
    a.queued_frames = [] { return g_host.queued_frames; };
    a.set_frequency = [](uint32_t hz) { g_host.calls.push_back("frequency " + std::to_string(hz)); };
    return a;
  }
};

TEST_F(Audio, RemainingLength) {
  // No queued-frames slot: 100 bytes less one frame's worth.
  EXPECT_EQ(tessim::get_audio_remaining(), 0u);  // 100 - 800
  EXPECT_EQ(tessim::set_audio_frequency(3000), 3000u);
  EXPECT_EQ(tessim::get_audio_remaining(), 50u);  // 100 - 50
  tessim::set_callbacks({}, {}, callbacks(), {}, {}, {}, {});
  EXPECT_EQ(tessim::set_audio_frequency(32000), 32000u);
  EXPECT_EQ(g_host.calls, std::vector<std::string>{"frequency 32000"});
  EXPECT_EQ(tessim::audio_frequency(), 32000u);
  struct Case {
    size_t frames;
    uint32_t remaining;
  };
  // Four bytes per queued frame, less 32000 / 60 = 533 rounded down: 134 frames give 536 - 533 =
  // 3, while 133 give 532, one too few, so 0.
  for (Case c : {Case{1000, 4000 - 533}, Case{133, 0}, Case{134, 3}, Case{0, 0}}) {
    g_host.queued_frames = c.frames;
    EXPECT_EQ(tessim::get_audio_remaining(), c.remaining) << c.frames << " frames";
  }
}

TEST_F(Audio, QueuedBuffersGoToTheHost) {
  EXPECT_EQ(tessim::queue_audio_buffer(rdram(), 0x80400000u, 8), 0);  // no slot: nothing, still 0
  tessim::set_callbacks({}, {}, callbacks(), {}, {}, {}, {});
  EXPECT_EQ(tessim::queue_audio_buffer(rdram(), 0x80400000u, 1), 0);
  EXPECT_EQ(g_host.samples, nullptr) << "a length of 1 queues nothing";
  mem.write_u32(0x80400000u, 0x11112222u);
  EXPECT_EQ(tessim::queue_audio_buffer(rdram(), 0x80400000u, 0x1001), 0);
  // The length is in bytes and a sample takes two, so 0x1001 gives 0x800 samples and the odd byte
  // is dropped. A length of 1 therefore holds no sample.
  EXPECT_EQ(g_host.sample_count, 0x800u);
  ASSERT_EQ(static_cast<const void*>(g_host.samples), quorl::host_ptr(rdram(), quorl::sign_extend32(0x80400000u)));
  // Console word order: the word's halves in host order.
  EXPECT_EQ(static_cast<uint16_t>(g_host.samples[0]), 0x2222);
  EXPECT_EQ(static_cast<uint16_t>(g_host.samples[1]), 0x1111);
}

}  // namespace input_audio_test
}  // namespace
