// Frame set-up and display lists: graphicsInit, the set-up list and the task hand-over of
// finishFrame, the framebuffer slots, the emitters with their matrix cache and the FramePool.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "game/hooks.h"
#include "runtime/messages.h"
#include "runtime/replacements.h"
#include "runtime/threads.h"
#include "tests/game/graphics_fixture.h"
#include "tests/runtime/scenario.h"

namespace {
namespace frame_test {

using namespace gfxtest;

// Runs the game's drawing routines at their addresses and checks the words, display lists and
// recorded calls they leave behind. The tests share one frame record, which graphicsInit builds:
// two tasks, two sets of lists, four framebuffer slots, the pending task and the list cursors. A
// frame appends to the world and overlay lists through the cursors, finishFrame wraps them in a
// set-up list and leaves a task pending, and takeFrameTask collects that task and moves on to the
// other set. So graphicsInit has to run first, and a frame has to be begun before anything is
// emitted or finished.
class FrameSetup : public GraphicsTest {};

TEST_F(FrameSetup, GraphicsInitBuildsTheFrameRecord) {
  mem.write_u16(g + fg::kSlot2, 7);  // every field graphicsInit sets is overwritten
  run(0x80079CB8);

  // The cleared block covers all three framebuffers: 320 x 240 pixels of 2 bytes are 153600 bytes,
  // and three times that is 460800.
  EXPECT_EQ(seen.block_zero, (std::vector<std::pair<uint32_t, uint32_t>>{{0x80000400, 460800}}));
  EXPECT_EQ(seen.rom_reads, (std::vector<std::vector<uint32_t>>{{0xB00B7E30, 0x803B17B0, 1024}}));
  // Each set's matrix area opens with an identity matrix of 64 bytes, which is why the emitter
  // tests find their first converted matrix at offset 64.
  EXPECT_EQ(seen.identities, (std::vector<uint32_t>{0x801298C0, 0x801298C0 + 49152}));
  EXPECT_EQ(mem.read_u32(0x801144F0), 0x803B17B0u);
  EXPECT_EQ(mem.read_u32(0x801144F8), g);
  EXPECT_EQ(mem.read_u32(0x80114500), g);
  EXPECT_EQ(mem.read_u8(0x801294B8), 1);

  // Both tasks start out the same. Words 12, 13 and 16 are zero here because finishFrame fills
  // them later with the list's address (+0x30), its size (+0x34) and the framebuffer (+0x40).
  const uint32_t task[18] = {1,          0,          0x800F8DB0, 208,        0x800F8E80, 4096,
                             0x80125EC0, 2048,       0x801294C0, 1024,       0x80158080, 0x80168080,
                             0,          0,          0x801287E0, 3072,       0,          0};
  for (uint32_t i = 0; i < 2; ++i) {
    for (uint32_t w = 0; w < 18; ++w) {
      EXPECT_EQ(mem.read_u32(g + 72 * i + 4 * w), task[w]) << "task " << i << " word " << w;
    }
    // The sets follow the two 72-byte tasks, 16 bytes each: set-up, world, overlay and matrix
    // addresses. The strides are the room one frame has: 256 bytes hold 32 set-up commands, 1024
    // bytes 128 overlay commands and 49152 bytes 768 matrices.
    const uint32_t s = g + 0x90 + 16 * i;
    EXPECT_EQ(mem.read_u32(s), 0x80157E80 + 256 * i);
    EXPECT_EQ(mem.read_u32(s + 4), 0x801420C0 + 44768 * i);
    EXPECT_EQ(mem.read_u32(s + 8), 0x801418C0 + 1024 * i);
    EXPECT_EQ(mem.read_u32(s + 12), 0x801298C0 + 49152 * i);
  }
  for (uint32_t slot : {fg::kSlot0, fg::kSlot1, fg::kSlot2, fg::kSlot3}) EXPECT_EQ(mem.read_u16(g + slot), 0xFFFF);
  EXPECT_EQ(mem.read_u32(g + fg::kPixels), 76800u);
  EXPECT_EQ(mem.read_u32(g + fg::kFramebuffer0), 0x80000400u);
  EXPECT_EQ(mem.read_u16(g + fg::kCurrentSet), 0);
  EXPECT_EQ(mem.read_u32(g + fg::kPendingTask), 0u);
}

// The set-up list word for word, under the clear colour, the depth-clear flag and the fog decision.
struct SetupCase {
  const char* name;
  uint8_t red, green, blue;
  uint8_t depth_clear;
  bool extended_visibility;
  // The clear colour as a 16-bit 5-5-5-1 pixel, written twice because a fill covers two pixels at
  // a time. For 0x84, 0x42, 0x21 the top five bits are 16, 8 and 4, so the pixel is 0x8000 + 0x200
  // + 8 + 1 = 0x8209.
  uint32_t fill;
};

// A zero in v0 makes the set-up list leave out its three fog commands; with the offline hook they
// stay in.
void visibility_on(uint8_t*, quorl_context* c) { c->gpr[quorl::r_v0] = 0; }

class SetupList : public GraphicsTest, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(SetupList, FinishFrameWritesTheSetupListAndHandsOverTheTask) {
  const SetupCase& k = GetParam();
  game::HookOverride fog(game::extended_visibility_cull_hook,
                         k.extended_visibility ? visibility_on : game::offline_extended_visibility_cull_hook);
  init_and_begin();
  run(0x80079C00, {k.red, k.green, k.blue});
  mem.write_u8(0x801144F7, 0x5A);  // the alpha byte comes from the game's data
  mem.write_u8(0x801294B8, k.depth_clear);
  run(0x8007ACF8, {0x06001000});  // one world-list call drawn in the frame
  const uint32_t world_list = world();

  const uint32_t fb = run(0x8007A0A0);

  EXPECT_EQ(fb, 0x80000400u);
  EXPECT_EQ(mem.read_u16(g + fg::kSlot3), 0);
  const uint32_t setup = 0x80157E80;
  // Addresses in the list are physical, so 0x80000400 appears as 0x00000400. Screen edges are in
  // quarter pixels: 0x500 and 0x3C0 are 320 and 240, while the rectangles end at 0x4FC and 0x3BC,
  // pixels 319 and 239. The depth buffer is cleared first by using it as the colour image, then
  // the framebuffer takes its place.
  Commands expected = {
      {0xDB060000, 0},          {0xDB060004, 0x003B17B0}, {0xDB060008, 0x00129470},
      {0xED000000, 0x005003C0}, {0xE200001C, 0},          {0xFE000000, 0x003DA800},
      {0xE7000000, 0},          {0xE3000A01, 0x00300000}, {0xFF10013F, 0x003DA800},
      {0xF7000000, 0xFFFCFFFC}, {0xF64FC3BC, 0},          {0xE7000000, 0},
      {0xFF10013F, 0x00000400}, {0xF7000000, k.fill},     {0xF64FC3BC, 0},
      {0xE7000000, 0},          {0xD9FFFFFF, 0x00010000},
      {0xF8000000, (uint32_t{k.red} << 24) | (uint32_t{k.green} << 16) | (uint32_t{k.blue} << 8) | 0x5A},
      {0xDB080000, 0x64009D00}, {0xE3000A01, 0},          {0xDE000000, 0x01000080},
  };
  // The fog commands are entries 16 to 18 of the full list. They go before entry 10 does, since
  // removing the earlier entry first would move them down by one.
  if (k.extended_visibility) expected.erase(expected.begin() + 16, expected.begin() + 19);
  // Without the depth clear only the rectangle itself drops out; the commands that select the
  // depth buffer and its fill value are still written.
  if (k.depth_clear == 0) expected.erase(expected.begin() + 10);
  expected.push_back({0xDE000000, world_list});
  expected.push_back({0xDE000000, 0x801418C0});
  expected.push_back({0xE9000000, 0});
  expected.push_back({0xDF000000, 0});
  // The size handed over follows the commands really written: 25 commands or 200 bytes in the full
  // case, 192 without the depth clear and 176 without fog.
  const uint32_t end = setup + 8 * static_cast<uint32_t>(expected.size());
  EXPECT_EQ(read_commands(setup, end), expected);

  // The task of list set 0, pending, with its list, size and framebuffer; message 669 blocking.
  EXPECT_EQ(mem.read_u32(g + fg::kPendingTask), g);
  EXPECT_EQ(mem.read_u32(g + 0x30), setup);
  EXPECT_EQ(mem.read_u32(g + 0x34), end - setup);
  EXPECT_EQ(mem.read_u32(g + 0x40), 0x80000400u);
  EXPECT_EQ(seen.sends, (std::vector<std::vector<uint32_t>>{{0x80222930, 669, 1}}));
  EXPECT_EQ(seen.fog_decisions, 1);
  // Both lists of the frame end with G_ENDDL.
  EXPECT_EQ(read_commands(world_list, world_list + 16), (Commands{{0xDE000000, 0x06001000}, {0xDF000000, 0}}));
  EXPECT_EQ(read_commands(0x801418C0, 0x801418C8), (Commands{{0xDF000000, 0}}));
}

// Black gives 0x00010001 and not zero, because the lowest bit of each pixel stays set whatever the
// colour is.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupList,
    ::testing::Values(SetupCase{"White", 255, 255, 255, 1, false, 0xFFFFFFFF},
                      SetupCase{"Black", 0, 0, 0, 1, false, 0x00010001},
                      SetupCase{"Mixed", 0x84, 0x42, 0x21, 1, false, 0x82098209},
                      SetupCase{"NoDepthClear", 10, 20, 30, 0, false, 0x08870887},
                      SetupCase{"ExtendedVisibility", 10, 20, 30, 1, true, 0x08870887}),
    [](const auto& info) { return std::string(info.param.name); });

// Taking the task empties the pending word and flips the current set from 0 to 1, so the next
// frame writes to lists that the task just taken does not use.
TEST_F(FrameSetup, TakeFrameTaskSwitchesTheListSet) {
  init_and_begin();
  run(0x8007A0A0);
  EXPECT_EQ(run(0x8007ADC0), g);
  EXPECT_EQ(mem.read_u32(g + fg::kPendingTask), 0u);
  EXPECT_EQ(mem.read_u16(g + fg::kCurrentSet), 1);
  EXPECT_EQ(run(0x8007AD94), g + 0xA0);

  // The scheduler's hand-over of the buffer: rendered in slot 2, slot 3 free again.
  run(0x8007ADF0, {2, 0x80000400});
  // Framebuffer 0 went into slot 3 when the first frame finished. Slot 3 has to be empty again
  // before the next finish, which would otherwise wait for it.
  run(0x8007ADF0, {3, 0});
  begin_frame();
  EXPECT_EQ(run(0x8007A0A0), 0x80025C00u);  // the lowest index not in slots 0..2
  EXPECT_EQ(mem.read_u32(g + fg::kPendingTask), g + 72);
  EXPECT_EQ(mem.read_u32(g + 72 + 0x30), 0x80157F80u);
  EXPECT_EQ(mem.read_u32(g + 72 + 0x40), 0x80025C00u);
  // Command 21 is the first one after the fixed part of the list, the call of the world list. It
  // has to name the second set's list, just as segment 2 in command 2 has to point at the second
  // set.
  EXPECT_EQ(mem.read_u32(0x80157F80 + 8 * 21), 0xDE000000u);
  EXPECT_EQ(mem.read_u32(0x80157F80 + 8 * 21 + 4), 0x801420C0u + 44768);
  EXPECT_EQ(mem.read_u32(0x80157F80 + 16), 0xDB060008u);
  EXPECT_EQ(mem.read_u32(0x80157F80 + 20), 0x00129480u);
}

// ---- framebuffers and slots ------------------------------------------------------------------------

TEST_F(FrameSetup, FramebufferAddressesAndIndices) {
  run(0x80079CB8);
  // The index is read as a signed 16-bit value: 0x10001 counts as 1, and 0xFFFF is -1, which gives
  // address 0.
  const std::pair<uint32_t, uint32_t> addresses[] = {
      {0, 0x80000400}, {1, 0x80025C00}, {2, 0x8004B400}, {0xFFFF, 0}, {0xFFFFFFFF, 0}, {0x10001, 0x80025C00}};
  for (auto [index, address] : addresses) EXPECT_EQ(run(0x8007A720, {index}), address) << index;
  // Only the exact start of a framebuffer matches, so 0x80025C02 gives 3, the answer for an
  // unknown address. Address 0 is told apart from that and gives -1.
  const std::pair<uint32_t, int32_t> indices[] = {
      {0x80025C00, 1}, {0x80000400, 0}, {0x8004B400, 2}, {0x80000000, 3}, {0x80025C02, 3}, {0, -1}};
  for (auto [address, index] : indices) {
    EXPECT_EQ(static_cast<int32_t>(run(0x8007A75C, {address})), index) << hex(address);
  }
}

TEST_F(FrameSetup, SlotFunctions) {
  run(0x80079CB8);
  // The slots lie in reverse order in the record, slot 0 at 0xB6 down to slot 3 at 0xB0.
  const uint32_t offsets[4] = {0xB6, 0xB4, 0xB2, 0xB0};
  for (uint32_t slot = 0; slot < 4; ++slot) {
    run(0x8007ADF0, {slot, 0x8004B400});
    EXPECT_EQ(mem.read_u16(g + offsets[slot]), 2) << slot;
    EXPECT_EQ(run(0x8007AF84, {slot}), 0x8004B400u);
    run(0x8007ADF0, {slot, 0x80000000});  // no framebuffer starts there
    EXPECT_EQ(mem.read_u16(g + offsets[slot]), 3) << slot;
    run(0x8007ADF0, {slot, 0});
    EXPECT_EQ(mem.read_u16(g + offsets[slot]), 0xFFFF) << slot;
    EXPECT_EQ(run(0x8007AF84, {slot}), 0u);
  }
  run(0x8007ADF0, {4, 0x80000400});  // no slot: nothing is written
  for (uint32_t o : offsets) EXPECT_EQ(mem.read_u16(g + o), 0xFFFF);
  EXPECT_EQ(run(0x8007AF84, {4}), 0u);
  EXPECT_EQ(run(0x8007AF84, {0xFFFFFFFF}), 0u);
}

// The pick is the lowest index from 0 to 2 that none of slots 2, 1 and 0 holds, or -1 when they
// hold all three. With 2 and 1 taken it is 0. The values -1 and 3 stand for no framebuffer and
// block nothing.
TEST_F(FrameSetup, PickFreeFramebuffer) {
  run(0x80079CB8);
  struct {
    int16_t s2, s1, s0;
    int32_t free;
  } cases[] = {{-1, -1, -1, 0}, {0, -1, -1, 1}, {1, 0, -1, 2}, {2, 0, 1, -1}, {2, 1, -1, 0}, {3, 3, 3, 0}};
  for (auto c : cases) {
    mem.write_u16(g + 0xB2, static_cast<uint16_t>(c.s2));
    mem.write_u16(g + 0xB4, static_cast<uint16_t>(c.s1));
    mem.write_u16(g + 0xB6, static_cast<uint16_t>(c.s0));
    EXPECT_EQ(static_cast<int32_t>(run(0x8007A7B4)), c.free) << c.s2 << " " << c.s1 << " " << c.s0;
  }
}

// With all three framebuffers in slots 0..2, finishFrame on the main thread returns only after the
// scheduler thread has freed one; the scheduler then receives 669 and takes the task. With slot 3
// still holding a framebuffer it waits for the scheduler to clear slot 3 in the same way.
struct WaitCase {
  int16_t slots[4];        // slots 0..3 before the frame's finish
  uint32_t freed_slot;     // the slot the scheduler clears
  const char* framebuffer;  // what finishFrame gives
};
// The scenario body takes no arguments, so the test puts each case here before it starts the run.
WaitCase g_wait;
constexpr uint32_t kMainRecord = 0x80300000, kSchedRecord = 0x80300200;
constexpr uint32_t kWakeQueue = 0x80310000, kWakeBuffer = 0x80310020;
constexpr uint32_t kSchedQueue = 0x80222930, kSchedBuffer = 0x80222948;

// The main thread calls finishFrame when no framebuffer can be had, and the scheduler thread frees
// one only after a delayed wake-up. The log proves the order: a finish that did not wait would put
// main's second line before the scheduler's.
void finish_waits_for_a_free_framebuffer() {
  using scenario::Scenario;
  install_game_with_fakes();  // before the scenario adds its thread entry to the function map
  Scenario& s = Scenario::make();
  // The runtime's own send routine is put into the function map here, so that message 669 really
  // reaches the queue on which the scheduler thread blocks, where the other tests only record the
  // call.
  for (const auto& slot : tessim::replacement_slots()) {
    if (slot.vram == gfx::kOsSendMesg) add_loaded_function(slot.vram, slot.func);
  }
  testsupport::Call boot(s.mem, 0x80380000);
  boot.run_at(0x80079CB8);
  tessim::create_message_queue(s.rdram(), kWakeQueue, kWakeBuffer, 1);
  tessim::create_message_queue(s.rdram(), kSchedQueue, kSchedBuffer, 8);
  const uint32_t frame = gfx::kFrameGfx;
  const uint32_t offsets[4] = {0xB6, 0xB4, 0xB2, 0xB0};
  for (uint32_t slot = 0; slot < 4; ++slot) s.mem.write_u16(frame + offsets[slot], static_cast<uint16_t>(g_wait.slots[slot]));
  // No frame is begun in this scenario, so the three cursors are set by hand to the starts of set
  // 0's lists and to the first matrix place after the identity. finishFrame ends both lists
  // through them.
  s.mem.write_u32(frame + 0xC8, 0x801420C0);  // the frame begin's cursors
  s.mem.write_u32(frame + 0xCC, 0x801418C0);
  s.mem.write_u32(frame + 0xD0, 0x801298C0 + 64);

  s.spawn(kSchedRecord, 3, 30, [&](uint8_t* rdram) {
    quorl_context ctx;
    quorl::init_context(&ctx);
    ctx.gpr[quorl::r_sp] = quorl::sign_extend32(0x80390000);
    tessim::receive_message(rdram, kWakeQueue, 0, tessim::kMesgBlock);
    // Slot 3 is logged before anything is freed and must still hold the case's value, which shows
    // that the waiting finishFrame has not stored its framebuffer yet.
    s.note("scheduler frees slot " + std::to_string(g_wait.freed_slot) + ", slot 3 " +
           std::to_string(static_cast<int16_t>(s.mem.read_u16(frame + 0xB0))));
    ctx.gpr[quorl::r_a0] = g_wait.freed_slot;
    ctx.gpr[quorl::r_a1] = 0;
    get_function(0x8007ADF0)(rdram, &ctx);
    const uint32_t msg = 0x80390100;
    tessim::receive_message(rdram, kSchedQueue, msg, tessim::kMesgBlock);
    // Taking the task is also what empties the pending word, so main sees 00000000 there once it
    // is back from finishFrame.
    get_function(0x8007ADC0)(rdram, &ctx);
    s.note("scheduler got " + std::to_string(s.mem.read_u32(msg)) + " task " +
           hex(static_cast<uint32_t>(ctx.gpr[quorl::r_v0])));
    // No second message is due, so this receive parks the thread until main ends the scenario.
    tessim::receive_message(rdram, kSchedQueue, msg, tessim::kMesgBlock);
  });
  s.spawn(kMainRecord, 2, 10, [&](uint8_t* rdram) {
    quorl_context ctx;
    quorl::init_context(&ctx);
    ctx.gpr[quorl::r_sp] = quorl::sign_extend32(0x80388000);
    s.start(kSchedRecord);  // waits for its wake-up
    // The wake-up comes from a host thread after 30 ms, which gives main time to get into the
    // wait. The thread is detached and captures nothing, so it depends on no local of this
    // function.
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      tessim::send_external_message(kWakeQueue, 1, false, tessim::EventKind::VI);
    }).detach();
    s.note("main finishes the frame");
    get_function(0x8007A0A0)(rdram, &ctx);
    s.note("main got " + hex(static_cast<uint32_t>(ctx.gpr[quorl::r_v0])) + ", pending " +
           hex(s.mem.read_u32(frame + 0xC4)));
    s.finish();
  });
  s.start(kMainRecord);
  const int16_t slot3 = g_wait.slots[3];
  s.expect_log({"main finishes the frame",
                "scheduler frees slot " + std::to_string(g_wait.freed_slot) + ", slot 3 " + std::to_string(slot3),
                "scheduler got 669 task 801293E0",
                std::string("main got ") + g_wait.framebuffer + ", pending 00000000"});
}

TEST(FrameSetupThreads, FinishFrameWaitsForAFreeFramebuffer) {
  // In the first case slots 0 to 2 hold all three indices and the pick itself fails. In the
  // second, index 2 is missing from slots 0 to 2, so a pick would succeed, and it is the occupied
  // slot 3 that holds the finish back.
  const WaitCase cases[] = {{{0, 1, 2, -1}, 1, "80025C00"},   // slot 1 freed: index 1 is free
                            {{0, 1, -1, 2}, 3, "8004B400"}};  // slot 3 cleared: index 2
  for (const WaitCase& k : cases) {
    g_wait = k;
    SCENARIO(finish_waits_for_a_free_framebuffer) << "freed slot " << k.freed_slot;
  }
}

// ---- emitters -----------------------------------------------------------------------------------------

class Emitters : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    init_and_begin();
  }
  static constexpr uint32_t kM = 0x80300000;  // a MatrixF with its cache word at +0x40
};

// The word at +0x40 of a matrix remembers where its converted copy lies. The first emit converts
// and stores that address; the second finds it and only appends a command, so two commands share
// one conversion.
TEST_F(Emitters, MatrixConvertedOncePerFrame) {
  write_matrix(kM, {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
  const uint32_t slot = 0x801298C0 + 64;
  run(0x8007A9EC, {kM, 1});  // push
  run(0x8007AAA8, {kM, 2});  // load, through the second copy of the routine
  EXPECT_EQ(seen.conversions, std::vector<uint32_t>{slot});
  EXPECT_EQ(mem.read_u32(kM + 0x40), slot);
  EXPECT_EQ(matrix_cursor(), slot + 64);
  EXPECT_EQ(mem.read_u16(slot + 10), 2);  // element 5, integer half
  // The command holds the flags with the push bit inverted: 1 (push) becomes 0 and 2 (load)
  // becomes 3. The projection further down is 6 and becomes 7.
  EXPECT_EQ(world_commands(), (Commands{{0xDA380000, 0x00129900}, {0xDA380003, 0x00129900}}));

  // A projection of a new matrix: PERSPNORM (low 16 bits), then load with the projection bit.
  mem.write_u32(kM + 0x40, 0);
  run(0x8007AB64, {kM, 0x1234FFFE});
  EXPECT_EQ(seen.conversions.size(), 2u);
  const Commands all = world_commands();
  EXPECT_EQ(Commands(all.begin() + 2, all.end()),
            (Commands{{0xDB0E0000, 0xFFFE}, {0xDA380007, 0x00129940}}));
}

// These routines take matrices that are already in fixed point, so they need neither a conversion
// nor a place in the matrix area. Matrix addresses turn physical, while display list addresses go
// into the call unchanged. The second copy has a count of 0 and appends nothing.
TEST_F(Emitters, FixedEmittersAndCalls) {
  run(0x8007AC34, {0x80200000, 4});
  run(0x8007AC6C, {0x80200040, 7});
  run(0x8007ACA4, {0x80200080, 5, 0xABCD0102});
  run(0x8007ACF8, {0x06000010});
  run(0x8007AD1C, {0x80123456});
  mem.write_u32(0x80300100, 0xFD100000);
  mem.write_u32(0x80300104, 0x11223344);
  mem.write_u32(0x80300108, 0xF5000000);
  mem.write_u32(0x8030010C, 0x55667788);
  run(0x8007AD40, {2, 0x80300100});
  run(0x8007AD40, {0, 0x80300100});
  EXPECT_EQ(world_commands(), (Commands{{0xDA380005, 0x00200000},
                                        {0xDA380006, 0x00200040},
                                        {0xDB0E0000, 0x0102},
                                        {0xDA380004, 0x00200080},
                                        {0xDE000000, 0x06000010},
                                        {0xFD100000, 0x11223344},
                                        {0xF5000000, 0x55667788}}));
  EXPECT_EQ(read_commands(0x801418C0, mem.read_u32(g + fg::kOverlayCursor)), (Commands{{0xDE000000, 0x80123456}}));
  EXPECT_EQ(run(0x8007ADB0), g + 0xC8);
  EXPECT_EQ(run(0x8007ADE0), g + 0xC8);
  EXPECT_EQ(run(0x8007AD94), g + 0x90);
}

// The area has room for 768 matrices of 64 bytes and the identity takes the first place, which
// leaves 767. The last one starts at 767 * 64 = 49088 and ends exactly where the other set's area
// begins.
TEST_F(Emitters, MatrixAreaHolds767MatricesPerFrame) {
  for (uint32_t i = 0; i < 767; ++i) {
    mem.write_u32(kM + 0x40, 0);
    run(0x8007A9EC, {kM, 2});
  }
  EXPECT_EQ(seen.conversions.size(), 767u);
  EXPECT_EQ(seen.conversions.back(), 0x801298C0u + 767 * 64);
  const uint32_t cursor = world_cursor();
  mem.write_u32(kM + 0x40, 0);
  run(0x8007A9EC, {kM, 2});  // the 768th appends nothing
  // A projection that finds no room leaves out its perspective command as well, so the world list
  // does not grow at all.
  run(0x8007AB64, {kM, 1});
  EXPECT_EQ(world_cursor(), cursor);
  EXPECT_EQ(seen.conversions.size(), 767u);
  EXPECT_EQ(mem.read_u32(kM + 0x40), 0u);
  // A matrix already converted this frame is still emitted.
  mem.write_u32(kM + 0x40, 0x801298C0 + 64);
  run(0x8007A9EC, {kM, 2});
  EXPECT_EQ(world_cursor(), cursor + 8);
}

// ---- FramePool ----------------------------------------------------------------------------------------

TEST_F(FrameSetup, AllocFrameBlocksAtTheBanksEdge) {
  mem.write_u8(0x80114512, 1);
  EXPECT_EQ(run(0x8007B190, {8192}), 0x8018CEE0u);
  EXPECT_EQ(mem.read_u16(0x80114510), 8192);
  EXPECT_EQ(run(0x8007B190, {1}), 0u);
  EXPECT_EQ(mem.read_u16(0x80114510), 8192);
  mem.write_u16(0x80114510, 8000);
  EXPECT_EQ(run(0x8007B190, {192}), 0x8018CEE0u + 8000 * 8);
  // A request for 0 units in a full bank succeeds with the bank's end address, so a result other
  // than 0 does not mean that there is room to write.
  EXPECT_EQ(run(0x8007B190, {0}), 0x8018CEE0u + 8192 * 8);  // nothing left, nothing asked
  mem.write_u8(0x80114512, 2);
  mem.write_u16(0x80114510, 10);
  EXPECT_EQ(run(0x8007B190, {5}), 0x8019CEE0u + 80);
  EXPECT_EQ(mem.read_u16(0x80114510), 15);
}

TEST_F(FrameSetup, CopyDisplayListToFramePool) {
  for (uint32_t i = 0; i < 6; ++i) mem.write_u32(0x80300000 + 4 * i, 0x01010101 * (i + 1));
  // n commands take n + 1 units: with exactly n free the continuation comes back.
  mem.write_u16(0x80114510, 8192 - 3);
  // Three commands need a fourth unit for the closing branch, so three free units are too few.
  // Nothing is copied or reserved, and the caller can run the continuation directly.
  EXPECT_EQ(run(0x8007B0E4, {0x80300000, 3, 0x06000800}), 0x06000800u);
  EXPECT_TRUE(seen.block_copy.empty());
  EXPECT_EQ(mem.read_u16(0x80114510), 8192 - 3);

  mem.write_u16(0x80114510, 8192 - 4);
  const uint32_t dst = 0x8017CEE0 + (8192 - 4) * 8;
  EXPECT_EQ(run(0x8007B0E4, {0x80300000, 3, 0x06000800}), dst);
  EXPECT_EQ(mem.read_u16(0x80114510), 8192);
  EXPECT_EQ(seen.block_copy, (std::vector<std::vector<uint32_t>>{{0x80300000, dst, 24}}));
  // The added last command is a branch without return, so the copy carries on into the
  // continuation list.
  EXPECT_EQ(read_commands(dst, dst + 32), (Commands{{0x01010101, 0x02020202},
                                                    {0x03030303, 0x04040404},
                                                    {0x05050505, 0x06060606},
                                                    {0xDE010000, 0x06000800}}));
}

}  // namespace frame_test
}  // namespace

// ---- the function table ------------------------------------------------------------------------------

namespace {
namespace frame_test {

// Some routines exist twice in the game's code, such as emitMatrix at 0x8007A9EC and 0x8007AAA8.
// Both addresses must lead to the same function, or callers of one copy would miss it.
TEST(GraphicsFunctions, EveryFunctionAtEachOfItsAddresses) {
  const std::pair<uint32_t, quorl_func*> expected[] = {
      {0x80079570, gfx::measureDisplayListVertices}, {0x800795D4, gfx::blendVertices},
      {0x800796F0, gfx::morphVertices},       {0x8007995C, gfx::isMorphPastHalf},
      {0x80079968, gfx::drawMorphedModel},    {0x80079AFC, gfx::easeCurve},
      {0x80079B34, gfx::splitKeyframeTime},
      {0x80079C00, gfx::setClearColor},       {0x80079C5C, gfx::getClearColor},
      {0x80079CB8, gfx::graphicsInit},        {0x8007A0A0, gfx::finishFrame},
      {0x8007A250, gfx::buildFrameSetupList}, {0x8007A710, gfx::setFrameGfx},
      {0x8007A720, gfx::getFramebufferAddress}, {0x8007A75C, gfx::findFramebufferIndex},
      {0x8007A7B4, gfx::pickFreeFramebuffer}, {0x8007A8F0, gfx::submitFrameTask},
      {0x8007A9EC, gfx::emitMatrix},          {0x8007AAA8, gfx::emitMatrix},
      {0x8007AB64, gfx::emitProjection},      {0x8007AC34, gfx::emitFixedMatrix},
      {0x8007AC6C, gfx::emitFixedMatrix},     {0x8007ACA4, gfx::emitFixedProjection},
      {0x8007ACF8, gfx::appendWorldDisplayListCall}, {0x8007AD1C, gfx::appendOverlayDisplayListCall},
      {0x8007AD40, gfx::copyCommandsToWorldList}, {0x8007AD94, gfx::getCurrentListSet},
      {0x8007ADB0, gfx::getListCursors},      {0x8007ADE0, gfx::getListCursors},
      {0x8007ADC0, gfx::takeFrameTask},       {0x8007ADF0, gfx::setFbSlot},
      {0x8007AF84, gfx::getFbSlot},           {0x8007B0E4, gfx::copyDisplayListToFramePool},
      {0x8007B190, gfx::allocFrameBlocks},    {0x8007B03C, gfx::resetFrameDrawQueues},
      {0x8007B1F0, gfx::queueModelDraw},      {0x8007B498, gfx::queueInstancedModel},
      {0x8007B65C, gfx::flushModelDrawQueue}, {0x8007B8EC, gfx::flushInstancedDrawQueue},
  };
  game::register_game_code();
  init_code_sections();
  load_code_sections(game::kCodeRom, game::kCodeVram, game::kCodeSize);
  for (auto [vram, func] : expected) EXPECT_EQ(get_function(vram), func) << hex(vram);
}

}  // namespace frame_test
}  // namespace
