// The display-list walker, the raw RDP list walker and the start of graphics tasks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "renderer/display/extended_commands.h"
#include "renderer/display/graphics_task.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/rdp.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"
#include "tests/renderer/display/display_fixture.h"

namespace {
namespace walker_test {

using namespace Vexel;
using displaytest::fillSegment;
using displaytest::hashOf;
using displaytest::kConsole;

using Command = std::pair<uint32_t, uint32_t>;  // w0, w1

// What the test handlers saw.
std::vector<uint32_t> recorded;
std::vector<std::vector<uint32_t>> rawCommands;
int taskStartHooks = 0;
int reloadHooks = 0;

uint32_t w1(const uint32_t* command) { return commandWord(command, 1); }

void handleRecord(State&, const uint32_t*& command) { recorded.push_back(w1(command)); }
void handleTableAt64(State&, const uint32_t*& command) { recorded.push_back(2000 + w1(command)); }
void handleExtended(State&, const uint32_t*& command) { recorded.push_back(3000 + w1(command)); }
// Consumes the next command as its own second word.
void handleTakeNext(State& state, const uint32_t*& command) {
  if (state.nextCommand(command)) recorded.push_back(1000 + w1(command));
}
// Call (bit 16 clear) or branch (set) to the RDRAM address in w1.
void handleDisplayList(State& state, const uint32_t*& command) {
  if (((commandWord(command, 0) >> 16) & 1) == 0) state.pushDisplayList(command);
  state.jumpTo(command, w1(command));
}
void handleEndDisplayList(State& state, const uint32_t*& command) { command = state.popDisplayList(); }
// Switches to the microcode whose text is at w1 and data at w1 + 0x1000.
void handleLoadUCode(State& state, const uint32_t*& command) {
  state.external.interpreter->loadUCodeGBI(w1(command), w1(command) + 0x1000, false);
}
// Raw RDP commands: records the whole command, then moves its pointer away (which must not move the walk).
void handleRaw(State& state, const uint32_t*& command) {
  const uint32_t length = state.rdp->commandLengths[(commandWord(command, 0) >> 24) & 0x3f];
  std::vector<uint32_t> words;
  for (uint32_t i = 0; i < 2 * length; ++i) words.push_back(commandWord(command, i));
  rawCommands.push_back(words);
  command = nullptr;
}

void setupTestRDP(GBI& table, bool microcodeLayout) {
  if (!microcodeLayout) {
    for (uint32_t k = 0; k < 64; ++k) table.setHandler(k, handleRaw, "handleRaw");
  }
}
void setupTestFamily(GBI& table) {
  table.taskStartHook = [](State&) { ++taskStartHooks; };
  table.reloadHook = [](State&) { ++reloadHooks; };
  table.setHandler(0x01, handleRecord, "handleRecord");
  table.setHandler(0x02, handleTakeNext, "handleTakeNext");
  table.setHandler(0x03, handleLoadUCode, "handleLoadUCode");
  table.setHandler(0x64, handleTableAt64, "handleTableAt64");
  table.setHandler(0xDE, handleDisplayList, "handleDisplayList");
  table.setHandler(0xDF, handleEndDisplayList, "handleEndDisplayList");
  table.constants = {{CullBoth, 0x600}, {CullFront, 0x200}, {MatrixProjection, 0x4},
                     {MatrixLoad, 0x2}, {MatrixPush, 0x1}, {ShadingSmooth, 0x200000}};
}

Command record(uint32_t v) { return {0x01000000, v}; }
Command take() { return {0x02000000, 0}; }
Command call(uint32_t address) { return {0xDE000000, address}; }
Command branch(uint32_t address) { return {0xDE010000, address}; }
Command end() { return {0xDF000000, 0}; }
Command nop() { return {0x00000000, 0}; }

constexpr uint32_t kText = 0x100000, kData = 0x101000;  // the test microcode
constexpr uint32_t kUnknownText = 0x110000;             // data at + 0x1000, both unknown
constexpr uint32_t kMemoryEnd = 0x20000000;             // end of the read-write window

class Walker : public testsupport::ConsoleMemoryTest {
 protected:
  void SetUp() override {
    recorded.clear();
    rawCommands.clear();
    taskStartHooks = reloadHooks = 0;
    fillSegment(mem, kText, 0x100, 1);
    fillSegment(mem, kData, 0x40, 2);
    test.text(0x100, hashOf(mem, kText, 0x100), {test.build(FamilyF3DEX2, kVariantNoNearClip)});
    test.data(0x40, hashOf(mem, kData, 0x40), {&test.db.descriptors.back()});
    setups.rdpHandlers = setupTestRDP;
    setups.families[FamilyF3DEX2] = setupTestFamily;
    interpreter = std::make_unique<Interpreter>(test.db, setups);
    state = std::make_unique<State>(rdram(), &miInterrupt, nullptr);
    interpreter->state = state.get();
    state->external.interpreter = interpreter.get();
    state->rdp->bindRDPListTable();
  }

  void put(uint32_t address, const std::vector<Command>& commands) {
    for (const Command& c : commands) {
      mem.write_u32(kConsole | address, c.first);
      mem.write_u32(kConsole | (address + 4), c.second);
      address += 8;
    }
  }
  void identify() {
    ::testing::internal::CaptureStderr();
    interpreter->loadUCodeGBI(kText, kData, true);
    ASSERT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(interpreter->currentGBI, nullptr);
  }
  void run(uint32_t address) { interpreter->processDisplayLists(address, state->rdramView().words(address, 8)); }
  const uint32_t* at(uint32_t address) const { return reinterpret_cast<const uint32_t*>(rdram() + address); }
  void runRaw(uint32_t start, uint32_t end) { interpreter->processRDPLists(start, at(start), at(end)); }

  displaytest::TestDatabase test;
  GBISetupTable setups;
  uint32_t miInterrupt = 0;
  std::unique_ptr<Interpreter> interpreter;
  std::unique_ptr<State> state;
};

TEST_F(Walker, LoadUCodeGBIIdentifiesOnlyWhenTheAddressesChange) {
  put(0x200000, {record(1), end()});

  // Right after construction (0, 0) equals the last addresses: nothing is identified, lists are skipped.
  ::testing::internal::CaptureStderr();
  interpreter->loadUCodeGBI(0, 0, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(interpreter->currentGBI, nullptr);
  run(0x200000);
  EXPECT_TRUE(recorded.empty());
  EXPECT_EQ(state->displayListCount, 1u);
  EXPECT_EQ(state->displayListAddress, 0x200000u);

  // Addresses are masked to 8-byte alignment within 16 MiB.
  interpreter->loadUCodeGBI(kText | 0xFF000007, kData | 0x04000005, true);
  ASSERT_EQ(interpreter->currentGBI, &interpreter->gbiManager.table(FamilyF3DEX2));
  EXPECT_EQ(interpreter->lastTextAddress, kText);
  EXPECT_EQ(interpreter->lastDataAddress, kData);
  EXPECT_EQ(taskStartHooks, 1);
  // The RSP took over the microcode's constants.
  EXPECT_EQ(state->rsp->noNearClipping, 1);
  EXPECT_EQ(state->rsp->cullBothBits, 0x600u);
  EXPECT_EQ(state->rsp->cullFrontBits, 0x200u);
  EXPECT_EQ(state->rsp->matrixProjectionBit, 0x4u);
  EXPECT_EQ(state->rsp->matrixLoadBit, 0x2u);
  EXPECT_EQ(state->rsp->matrixPushBit, 0x1u);
  EXPECT_EQ(state->rsp->smoothShadingBit, 0x200000u);

  // A second task with the same addresses does not identify again (the text no longer matches),
  // but its task-start hook runs; a switch inside a list runs the reload hook.
  fillSegment(mem, kText, 0x100, 99);
  interpreter->loadUCodeGBI(kText, kData, true);
  EXPECT_NE(interpreter->currentGBI, nullptr);
  EXPECT_EQ(taskStartHooks, 2);
  interpreter->loadUCodeGBI(kText, kData, false);
  EXPECT_EQ(taskStartHooks, 2);
  EXPECT_EQ(reloadHooks, 1);
  run(0x200000);
  EXPECT_EQ(recorded, std::vector<uint32_t>{1});

  // A failed identification is not retried while the addresses stay.
  ::testing::internal::CaptureStderr();
  interpreter->loadUCodeGBI(kUnknownText, kUnknownText + 0x1000, true);
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(interpreter->currentGBI, nullptr);
  ::testing::internal::CaptureStderr();
  interpreter->loadUCodeGBI(kUnknownText, kUnknownText + 0x1000, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(interpreter->currentGBI, nullptr);
  recorded.clear();
  run(0x200000);
  EXPECT_TRUE(recorded.empty());
  EXPECT_EQ(state->displayListCount, 3u);
}

TEST_F(Walker, FollowsCallsBranchesAndReturns) {
  identify();
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, std::vector<Command>>> lists;  // the first one runs
    std::vector<uint32_t> expected;
  };
  constexpr uint32_t A = 0x300000, B = 0x310000, C = 0x320000;
  const Case cases[] = {
      {"no-ops, then end with an empty stack stops right after it", {{A, {nop(), nop(), record(1), end(), record(99)}}}, {1}},
      {"a call returns after the call command", {{A, {record(1), call(B), record(3), end()}}, {B, {record(2), end()}}}, {1, 2, 3}},
      {"a branch into a list that ends returns to the caller of the branching list",
       {{A, {record(1), call(B), record(4), end()}}, {B, {record(2), branch(C), record(98)}}, {C, {record(3), end()}}},
       {1, 2, 3, 4}},
      {"opcodes without a handler are skipped", {{A, {{0x55000000, 7}, record(1), {0xC8000000, 7}, end()}}}, {1}},
      {"a handler consumes the next command", {{A, {take(), record(7), record(1), end()}}}, {1007, 1}},
      {"a jump outside console memory ends the list", {{A, {record(1), call(0x3FFFFFF0), record(2), end()}}}, {1}},
      {"a jump to the last command of console memory runs it and stops",
       {{A, {call(kMemoryEnd - 8), record(2), end()}}, {kMemoryEnd - 8, {record(5)}}}, {5}},
      {"a list running into the end of console memory stops there", {{kMemoryEnd - 32, {nop(), record(1), nop(), record(2)}}}, {1, 2}},
      {"a command whose extra word lies outside ends the list", {{kMemoryEnd - 16, {record(1), take()}}}, {1}},
      {"a switch to an unknown microcode ends the list",
       {{A, {record(1), {0x03000000, kUnknownText}, record(2), end()}}}, {1}},
  };
  for (const Case& c : cases) {
    for (const auto& [address, commands] : c.lists) put(address, commands);
    recorded.clear();
    ::testing::internal::CaptureStderr();
    run(c.lists.front().first);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(recorded, c.expected) << c.what;
    EXPECT_TRUE(state->displayListStack.empty()) << c.what;  // no call is left to resume in a later list
    if (interpreter->currentGBI == nullptr) identify();
  }
}

TEST_F(Walker, CallDepthHasNoLimit) {
  identify();
  constexpr uint32_t kDepth = 5000, kBase = 0x400000, kStride = 32;
  for (uint32_t i = 0; i < kDepth; ++i) {
    put(kBase + i * kStride, {call(kBase + (i + 1) * kStride), record(i), end()});
  }
  put(kBase + kDepth * kStride, {end()});
  run(kBase);
  ASSERT_EQ(recorded.size(), kDepth);
  EXPECT_EQ(recorded.front(), kDepth - 1);
  EXPECT_EQ(recorded.back(), 0u);
}

TEST_F(Walker, ExtendedOpcodeTakesPrecedenceOverTheTable) {
  identify();
  constexpr uint32_t L = 0x300000;
  put(L, {{0x64000005, 1}, end()});

  run(L);  // extended commands off: the table's handler
  state->setExtendedOpcode(0x64);
  interpreter->extendedCommandHandler = handleExtended;
  run(L);
  state->clearExtendedOpcode();
  run(L);
  EXPECT_EQ(recorded, (std::vector<uint32_t>{2001, 3001, 2001}));

  // The built-in extended handler dispatches on the low 24 bits; indices past the table are ignored.
  recorded.clear();
  interpreter->extendedCommandHandler = runExtendedCommand;
  ExtendedCommandTable::handlers[5] = handleRecord;
  put(L, {{0x64000005, 1}, {0x6400002E, 2}, {0x64FFFFFF, 3}, {0x64000005, 4}, end()});
  state->setExtendedOpcode(0x64);
  run(L);
  ExtendedCommandTable::handlers[5] = nullptr;
  EXPECT_EQ(recorded, (std::vector<uint32_t>{1, 4}));

  // Raw lists compare the 6-bit opcode; an extended command counts as one 64-bit word.
  recorded.clear();
  interpreter->extendedCommandHandler = handleExtended;
  state->setExtendedOpcode(0x24);
  put(L, {{0xE4000000, 9}, {0x36000000, 1}});
  runRaw(L, L + 16);
  EXPECT_EQ(recorded, std::vector<uint32_t>{3009});
  EXPECT_EQ(rawCommands, (std::vector<std::vector<uint32_t>>{{0x36000000, 1}}));
}

TEST_F(Walker, ObserverSeesEveryCommand) {
  identify();
  struct Seen {
    uint32_t address, w0, w1, words;
    std::string name;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  interpreter->setCommandObserver(
      [](void* context, uint32_t address, const uint32_t* words, uint32_t count, const char* name) {
        static_cast<std::vector<Seen>*>(context)->push_back(
            {address, commandWord(words, 0), commandWord(words, 1), count, name != nullptr ? name : "-"});
      },
      &seen);
  put(0x300000, {record(1), {0x55000000, 2}, end()});
  run(0x300000);
  put(0x310000, {{0x24000000, 1}, {2, 3}});
  runRaw(0x310000, 0x310010);
  EXPECT_EQ(seen, (std::vector<Seen>{{0x300000, 0x01000000, 1, 2, "handleRecord"},
                                     {0x300008, 0x55000000, 2, 2, "-"},
                                     {0x300010, 0xDF000000, 0, 2, "handleEndDisplayList"},
                                     {0x310000, 0x24000000, 1, 4, "handleRaw"}}));
}

TEST_F(Walker, RawListsCarryACommandCutAtTheEnd) {
  constexpr uint32_t R = 0x500000;
  std::vector<uint32_t> rect = {0x24000000 | 0x123456, 0x00ABCDEF, 0x00100020, 0x04000400};
  std::vector<uint32_t> triangle;
  for (uint32_t i = 0; i < 44; ++i) triangle.push_back(i == 0 ? 0x0F000000u : 0x1000u + i);
  auto write = [&](uint32_t address, const std::vector<uint32_t>& words) {
    for (uint32_t i = 0; i < words.size(); ++i) mem.write_u32(kConsole | (address + 4 * i), words[i]);
  };
  write(R, rect);
  write(R + 16, triangle);
  write(R + 16 + 176, {0x36000000, 7});

  struct Step {
    uint32_t start, end;
    size_t commandsAfter;  // raw commands run so far
  };
  const Step steps[] = {
      {R, R + 8, 0},            // half a texture rectangle: nothing yet
      {R + 8, R + 16, 1},       // the second half completes it
      {R + 16, R + 96, 1},      // 10 of the triangle's 22 words
      {R + 96, R + 136, 1},     // 5 more
      {R + 136, R + 200, 3},    // the last 7 run it, then the fill rectangle ends exactly at the end
      {R + 200, R + 200, 3},    // start equal to end: nothing
  };
  for (const Step& s : steps) {
    runRaw(s.start, s.end);
    EXPECT_EQ(rawCommands.size(), s.commandsAfter) << "call ending at +" << (s.end - R);
  }
  ASSERT_EQ(rawCommands.size(), 3u);
  EXPECT_EQ(rawCommands[0], rect);
  EXPECT_EQ(rawCommands[1], triangle);
  EXPECT_EQ(rawCommands[2], (std::vector<uint32_t>{0x36000000, 7}));

  // A null end does nothing but the bookkeeping.
  uint64_t count = state->displayListCount;
  interpreter->processRDPLists(R, at(R), nullptr);
  EXPECT_EQ(state->displayListCount, count + 1);
  EXPECT_EQ(rawCommands.size(), 3u);
}

TEST_F(Walker, RawListsStayInsideConsoleMemory) {
  constexpr uint32_t R = kMemoryEnd - 16;
  put(R, {{0x36000000, 1}, {0x24000000, 2}});
  // The end lies beyond console memory: it is clamped, and the rectangle is cut there.
  interpreter->processRDPLists(R, at(R), at(R) + 64);
  EXPECT_EQ(rawCommands.size(), 1u);
  EXPECT_EQ(state->rdp->carryFilled, 8u);
  EXPECT_EQ(state->rdp->carryMissing, 8u);
  // A list that starts outside does nothing.
  interpreter->processRDPLists(kMemoryEnd, at(kMemoryEnd), at(kMemoryEnd) + 8);
  EXPECT_EQ(rawCommands.size(), 1u);
  EXPECT_EQ(state->rdp->carryMissing, 8u);
}

TEST_F(Walker, GraphicsTasksUseTheMaskedTaskWords) {
  constexpr uint32_t L = 0x600000;
  put(L, {record(1), end()});
  uint32_t task[16] = {};
  task[4] = 0x84000000 | kText;  // bit 26 and up are not part of the address
  task[6] = 0xA0000000 | kData;
  task[12] = 0x84000000 | L;

  // Without an identified microcode the dummy workload is skipped.
  runDummyWorkload(*interpreter, L);
  EXPECT_TRUE(recorded.empty());

  runGraphicsTask(*interpreter, task);
  EXPECT_EQ(interpreter->lastTextAddress, kText);
  EXPECT_EQ(interpreter->lastDataAddress, kData);
  EXPECT_EQ(state->displayListAddress, L);
  EXPECT_EQ(recorded, std::vector<uint32_t>{1});
  EXPECT_EQ(taskStartHooks, 1);

  // The host's display-list call gets the masked address.
  std::vector<uint32_t> calls;
  DisplayListCall hostCall{[](void* context, uint32_t address) {
                             static_cast<std::vector<uint32_t>*>(context)->push_back(address);
                           },
                           &calls};
  runGraphicsTask(*interpreter, task, hostCall);
  EXPECT_EQ(calls, std::vector<uint32_t>{L});
  EXPECT_EQ(taskStartHooks, 2);

  // Later dummy workloads run with the last table.
  runDummyWorkload(*interpreter, L);
  EXPECT_EQ(recorded, (std::vector<uint32_t>{1, 1}));
}

}  // namespace walker_test
}  // namespace
