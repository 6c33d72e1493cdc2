// The process manager with recording handlers at the handler table's addresses: spawn, link,
// kill and iteration order, the update gate, verdicts, pool exhaustion and eviction, serials,
// the kind-0 handler and the grid messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "game/gameplay/processes.h"
#include "game/gameplay/services.h"
#include "tests/game/gameplay/fixture.h"

namespace {
namespace processes_test {

using namespace gptest;
using game::kProcessHandlerRows;

// Entry points of the process manager, called by address.
constexpr uint32_t kSpawn = 0x800A18D0, kAlloc = 0x800A19DC, kNext = 0x800A1A28,
                   kNextPending = 0x800A1A80, kRelease = 0x800A1AFC, kLink = 0x800A1B44,
                   kKill = 0x800A1BE0, kUpdates = 0x800A1D24, kDraw = 0x800A1FDC,
                   kMessageAll = 0x800A2154, kInit = 0x800A22CC, kIsRecord = 0x800A2B74,
                   kNearPoint = 0x800A2B9C, kArea = 0x800A2C6C, kReclaim = 0x800A2DFC,
                   kSpawnKind0 = 0x800A2E30, kKind0Update = 0x800A2E5C;

// Records are 68 bytes each. The lists link them by index, not by address, which is why the tests
// compare indices.
uint32_t record(int i) { return game::kProcessPool + 68 * i; }
int index_of(uint32_t r) { return static_cast<int>((r - game::kProcessPool) / 68); }

// Runs the real manager against recording handlers. A test scripts what a handler does through
// `verdicts`, `on_update` and `on_message`, runs a pass, then reads the order of calls from the
// log and the state of the lists from memory.
class Processes : public GameplayTest {
 protected:
  // Some tests call this again between cases, so it also clears the scripted behaviour left by the
  // previous case.
  void SetUp() override {
    GameplayTest::SetUp();
    verdicts.clear();
    on_update = nullptr;
    on_message = nullptr;
    // Recording handlers at every handler address of the table.
    for (int k = 0; k < game::kProcessKindCount; ++k) {
      const auto& row = kProcessHandlerRows[k];
      if (row.update) install_fake(row.update, "update", [this](uint8_t* rdram, quorl_context* ctx) {
        const uint32_t r = reg(ctx, quorl::r_a0), verdict = reg(ctx, quorl::r_a1);
        // a1 points at the verdict word. The manager has to zero it before each call, repeats
        // included, because a handler that writes nothing means "keep".
        EXPECT_EQ(quorl::read_u32(rdram, quorl::sign_extend32(verdict)), 0u) << "verdict not cleared";
        auto& q = verdicts[r];
        // Each call takes one scripted verdict for its record; an empty queue leaves the word at
        // 0.
        if (!q.empty()) {
          quorl::write_u32(rdram, quorl::sign_extend32(verdict), q.front());
          q.pop_front();
        }
        // Runs after the verdict is stored, so the callback is free to overwrite the argument
        // registers, for instance to call the spawn function.
        if (on_update) on_update(rdram, ctx, r);
      });
      if (row.message) install_fake(row.message, "message", [this](uint8_t* rdram, quorl_context* ctx) {
        if (on_message) on_message(rdram, ctx, reg(ctx, quorl::r_a0));
      });
      if (row.draw) install_fake(row.draw, "draw");
    }
    install_fake(game::kClearUnits, "clearUnits");
    install_fake(game::kInitRandomItemWeights, "initRandomItemWeights");
    install_fake(game::kResetKind28State, "resetKind28State");
    install_fake(game::kResetKind29Counter, "resetKind29Counter");
    install_fake(game::kResetAreaMessageLevel, "resetAreaMessageLevel");
    // The initialiser calls the reset functions faked above, so it must run after they are
    // installed; its calls are then dropped from the log.
    call(kInit);
    seen().clear();
    // Every kind updates in phase 0; phase 1 stays off unless a test sets it.
    for (int k = 0; k < game::kProcessKindCount; ++k) mem.write_u8(game::kProcessRunFlags + k, 1);
  }

  // Returns the record's address, or 0 when no record can be had.
  uint32_t spawn(int kind) { return (run(kSpawn, {static_cast<uint32_t>(kind)})); }
  void updates(int phase = 0) { call(kUpdates, {static_cast<uint32_t>(phase)}); }

  // The records the update handlers saw, as pool indices, in call order.
  std::vector<int> updated() const {
    std::vector<int> out;
    for (const Seen& s : seen()) {
      if (s.name == "update") out.push_back(index_of(s.a[0]));
    }
    return out;
  }
  // The iterator starts from 0 and returns 0 at the end. It walks live processes only; a spawned
  // process is missing here until it has been linked.
  std::vector<int> kind_list(int kind) {
    std::vector<int> out;
    for (uint32_t r = run(kNext, {0, static_cast<uint32_t>(kind)}); r != 0;
         r = run(kNext, {r, static_cast<uint32_t>(kind)})) {
      out.push_back(index_of(r));
    }
    return out;
  }
  // Heads and links are signed halfwords, with -1 for an empty list or the last record.
  int16_t free_head() const { return static_cast<int16_t>(mem.read_u16(game::kProcessFreeHead)); }
  int16_t pending_head() const { return static_cast<int16_t>(mem.read_u16(game::kProcessPendingHead)); }
  // Every list word of the manager: heads and the links of all records.
  std::vector<uint16_t> list_words() const {
    std::vector<uint16_t> out{mem.read_u16(game::kProcessFreeHead), mem.read_u16(game::kProcessPendingHead)};
    for (int k = 0; k < game::kProcessKindCount; ++k) out.push_back(mem.read_u16(game::kProcessKindHeads + 2 * k));
    for (int i = 0; i < 1024; ++i) out.push_back(mem.read_u16(record(i) + 8));
    return out;
  }

  // Scripted verdicts per record address: 0 keeps the process, 1 removes it, 2 runs its update
  // again at once.
  std::map<uint32_t, std::deque<uint32_t>> verdicts;
  std::function<void(uint8_t*, quorl_context*, uint32_t)> on_update, on_message;
};

// A table row is 12 bytes, with the update, message and draw handlers at offsets 0, 4 and 8. Kind
// 20 has none, so its row must be zero.
TEST_F(Processes, InitStoresTheHandlerTableAndResetsTheKinds) {
  int stored = 0;
  for (int k = 0; k < game::kProcessKindCount; ++k) {
    for (int slot = 0; slot < 3; ++slot) stored += mem.read_u32(game::kProcessHandlerTable + 12 * k + 4 * slot) != 0;
  }
  EXPECT_EQ(stored, 123);
  EXPECT_EQ(mem.read_u32(game::kProcessHandlerTable + 0), 0x800A2E5Cu);  // kind 0 update
  EXPECT_EQ(mem.read_u32(game::kProcessHandlerTable + 12 * 25 + 4), 0x800ED804u);
  EXPECT_EQ(mem.read_u32(game::kProcessHandlerTable + 12 * 64 + 8), 0x800DA340u);
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(mem.read_u32(game::kProcessHandlerTable + 12 * 20 + 4 * slot), 0u);

  // Dirty state, then a second reset: everything back, resets called in order, no handler.
  spawn(4);
  call(kLink);
  mem.write_u32(record(77) + 0x20, 0xDEADBEEF);
  seen().clear();
  call(kInit);
  EXPECT_EQ(names(), (std::vector<std::string>{"clearUnits", "initRandomItemWeights", "resetKind28State",
                                                "resetKind29Counter", "resetAreaMessageLevel"}));
  EXPECT_EQ(mem.read_u32(record(77) + 0x20), 0u);
  EXPECT_EQ(mem.read_u32(game::kProcessSpawnCounter), 1000u);
  EXPECT_EQ(free_head(), 0);
  EXPECT_EQ(pending_head(), -1);
  EXPECT_TRUE(kind_list(4).empty());
  // The free list is rebuilt in index order, from record 0 to record 1023, which ends it.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(static_cast<int16_t>(mem.read_u16(record(i) + 8)), i == 1023 ? -1 : i + 1);
}

// Serials start at 1000, so the second pair gets 1002 and 1003. The pending list is newest first
// (b, a), but linking puts the batch in spawn order ahead of the older processes: a, b, old1,
// old2.
TEST_F(Processes, SpawnsLinkInSpawnOrderAheadOfOlderOnes) {
  const uint32_t old1 = spawn(4), old2 = spawn(4);
  updates();  // links them: old1, old2
  seen().clear();
  const uint32_t a = spawn(4), b = spawn(4);
  EXPECT_EQ(mem.read_u32(a), 1002u);
  EXPECT_EQ(mem.read_u32(b), 1003u);
  EXPECT_EQ(mem.read_u32(a + 4), 4u);
  // Pending, not yet live: the kind's iterator does not see them, the pending iterator does.
  EXPECT_EQ(kind_list(4), (std::vector<int>{index_of(old1), index_of(old2)}));
  EXPECT_EQ(run(kNextPending, {0, 4}), b);
  EXPECT_EQ(run(kNextPending, {b, 4}), a);
  EXPECT_EQ(run(kNextPending, {a, 4}), 0u);
  EXPECT_EQ(run(kNextPending, {0, 5}), 0u);
  updates();
  EXPECT_EQ(updated(), (std::vector<int>{index_of(a), index_of(b), index_of(old1), index_of(old2)}));
  EXPECT_EQ(kind_list(4), updated());
}

// Allocation takes the record off the free list and nothing more: the spawn after it still gets
// serial 1000, and neither linking nor the update pass sees the allocated record. Its owner has to
// give it back with the release call, which clears the first word and makes it the head of the
// free list.
TEST_F(Processes, AllocatedRecordsTakeNoSerialAndStayOutOfEveryList) {
  const uint32_t r = (run(kAlloc));
  EXPECT_EQ(r, record(0));
  const uint32_t s = spawn(6);
  EXPECT_EQ(s, record(1));
  EXPECT_EQ(mem.read_u32(s), 1000u);
  call(kLink);
  updates();
  EXPECT_EQ(updated(), (std::vector<int>{1}));
  call(kRelease, {r});
  EXPECT_EQ(free_head(), 0);
  EXPECT_EQ(mem.read_u32(r), 0u);
  EXPECT_EQ(spawn(6), record(0));
  EXPECT_EQ(mem.read_u32(record(0)), 1001u);
}

// The child's kind comes after the parent's, so the pass would reach it later if it were linked at
// once. It stays pending until the pass is over, and the draw pass then finds it.
TEST_F(Processes, SpawnDuringTheUpdatePassWaitsForTheNextPassButIsDrawnThisFrame) {
  uint32_t child = 0;
  on_update = [&](uint8_t* rdram, quorl_context* ctx, uint32_t) {
    // The handler runs again in the second pass, so this keeps it to one child.
    if (child != 0) return;
    quorl::set_gpr_s32(ctx, quorl::r_a0, 6);  // a later kind with update and draw handlers
    get_function(kSpawn)(rdram, ctx);
    child = reg(ctx, quorl::r_v0);
  };
  const uint32_t parent = spawn(3);
  updates();
  ASSERT_NE(child, 0u);
  EXPECT_EQ(updated(), (std::vector<int>{index_of(parent)}));
  EXPECT_EQ(pending_head(), -1) << "the pass links its spawns at the end";
  seen().clear();
  call(kDraw);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].a[0], child);
  seen().clear();
  updates();
  EXPECT_EQ(updated(), (std::vector<int>{index_of(parent), index_of(child)}));
}

// Phase 0 flags start at the base, phase 1 flags 65 bytes later, one byte per kind. A process runs
// only if the flag of the current phase is set and its kind has an update handler; otherwise it is
// skipped but stays in its list.
TEST_F(Processes, UpdateGatePerPhaseAndKind) {
  struct Case {
    int kind, phase;
    bool flag0, flag1, runs;
  };
  const Case cases[] = {
      {4, 0, true, false, true},  {4, 1, true, false, false}, {4, 1, false, true, true},
      {4, 0, false, true, false}, {2, 0, true, true, false},  // kind 2 has no update handler
      {20, 0, true, true, false}, {64, 1, false, true, true},
  };
  for (const Case& c : cases) {
    SetUp();
    mem.write_u8(game::kProcessRunFlags + c.kind, c.flag0);
    mem.write_u8(game::kProcessRunFlags + 65 + c.kind, c.flag1);
    spawn(c.kind);
    updates(c.phase);
    EXPECT_EQ(updated().size(), c.runs ? 1u : 0u) << "kind " << c.kind << " phase " << c.phase;
    EXPECT_EQ(kind_list(c.kind).size(), 1u);
  }
}

// Process a answers 2 three times and then 0, so it runs four times in a row before b gets its
// turn. Removing b in the middle of the list must not lose c.
TEST_F(Processes, VerdictsKeepRemoveOrRepeat) {
  const uint32_t a = spawn(4), b = spawn(4), c = spawn(4);
  verdicts[a] = {2, 2, 2, 0};
  verdicts[b] = {1};
  updates();
  EXPECT_EQ(updated(), (std::vector<int>{index_of(a), index_of(a), index_of(a), index_of(a), index_of(b),
                                         index_of(c)}));
  EXPECT_EQ(kind_list(4), (std::vector<int>{index_of(a), index_of(c)}));
  EXPECT_EQ(mem.read_u32(b), 0u);
  // The removed record becomes the head of the free list.
  EXPECT_EQ(free_head(), index_of(b));
  EXPECT_EQ(mem.read_u32(a), 1000u);
  // The freed record is the next one spawned, with a new serial.
  EXPECT_EQ(spawn(7), b);
  // Serials 1000 to 1002 are taken, so the reused record gets 1003 and a stale reference to the
  // old process can be told from the new one.
  EXPECT_EQ(mem.read_u32(b), 1003u);
}

// Kill looks in the kind's list and in the pending list. The free list is last in, first out:
// live2 is freed first and pending second, so pending is the head and links to live2.
TEST_F(Processes, KillRemovesFromKindOrPendingListAndIgnoresStrayRecords) {
  const uint32_t live1 = spawn(8), live2 = spawn(8), live3 = spawn(8);
  call(kLink);
  const uint32_t pending = spawn(8);
  call(kKill, {live2});
  call(kKill, {pending});
  EXPECT_EQ(kind_list(8), (std::vector<int>{index_of(live1), index_of(live3)}));
  EXPECT_EQ(pending_head(), -1);
  EXPECT_EQ(mem.read_u32(pending), 0u);
  EXPECT_EQ(free_head(), index_of(pending));
  EXPECT_EQ(static_cast<int16_t>(mem.read_u16(pending + 8)), index_of(live2));
  updates();
  EXPECT_EQ(updated(), (std::vector<int>{index_of(live1), index_of(live3)}));

  // A record in no list (already killed, or allocated) is left as it is.
  const auto before = list_words();
  // live2 is already on the free list. Freeing it twice would link it in again and corrupt that
  // list, so kill must leave every link as it is.
  call(kKill, {live2});
  EXPECT_EQ(list_words(), before);
}

// Fills all 1024 records: 1022 of kind 1 and one each of kinds 50 and 60. A spawn of kind 0 to 7
// may then take a record from kinds 45 to 64, highest kind first, so kind 60 goes before kind 50.
TEST_F(Processes, FullPoolEvictsTheHighestDisposableKindForLowKindsOnly) {
  for (int i = 0; i < 1022; ++i) spawn(1);
  const uint32_t k50 = spawn(50), k60 = spawn(60);
  call(kLink);
  ASSERT_EQ(free_head(), -1);
  seen().clear();

  EXPECT_EQ(spawn(8), 0u);  // kinds 8 and up never evict
  EXPECT_EQ(spawn(3), k60);  // the highest non-empty kind of 45..64 gives up its head
  EXPECT_TRUE(kind_list(60).empty());
  EXPECT_EQ(spawn(7), k50);
  EXPECT_TRUE(seen().empty()) << "eviction calls no handler";
  EXPECT_EQ(mem.read_u32(k50 + 4), 7u);

  // Nothing left in 45..64: every spawn fails and no list changes.
  call(kLink);
  const auto before = list_words();
  const uint32_t counter = mem.read_u32(game::kProcessSpawnCounter);
  EXPECT_EQ(spawn(3), 0u);
  EXPECT_EQ(spawn(0), 0u);
  EXPECT_EQ(spawn(8), 0u);
  EXPECT_EQ(list_words(), before);
  // A failed spawn must not use up a serial either.
  EXPECT_EQ(mem.read_u32(game::kProcessSpawnCounter), counter);
}

// Both passes go through the kinds in ascending order, whatever the spawn order: kind 1 was
// spawned after kind 4 but comes first. Kinds without the handler in question are passed over.
TEST_F(Processes, DrawAndMessagePassesVisitEveryKindInOrder) {
  const uint32_t u = spawn(4), e = spawn(1), bare = spawn(20), m = spawn(2);
  call(kDraw);  // kinds 1 and 4 have draw handlers, 2 and 20 none
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0].a[0], e);
  EXPECT_EQ(seen()[1].a[0], u);
  seen().clear();

  // A message handler may end its own process: the pass read the link before the call.
  const uint32_t u2 = spawn(4);
  on_message = [&](uint8_t* rdram, quorl_context* ctx, uint32_t r) {
    if (r != u2) return;
    quorl::set_gpr_s32(ctx, quorl::r_a0, r);
    get_function(kKill)(rdram, ctx);
  };
  call(kMessageAll);
  std::vector<uint32_t> got;
  for (const Seen& s : seen()) {
    EXPECT_EQ(s.name, "message");
    // The broadcast sends message 2, in a2, with the other arguments zero.
    EXPECT_EQ(s.a[1], 0u);
    EXPECT_EQ(s.a[2], 2u);
    EXPECT_EQ(s.a[3], 0u);
    EXPECT_EQ(s.stack[0], 0u);
    got.push_back(s.a[0]);
  }
  EXPECT_EQ(got, (std::vector<uint32_t>{e, m, u2, u}));
  EXPECT_EQ(kind_list(4), (std::vector<int>{index_of(u)}));
  (void)bare;
}

// Puts the real kind 0 handler back in place of the recorder. The counts fit one message per 16
// updates: 927 / 16 gives 57 and 928 / 16 gives 58.
TEST_F(Processes, Kind0HandlerShowsItsMessagesAndEndsAt928) {
  add_loaded_function(kKind0Update, game::processKind0Update);
  std::vector<uint32_t> shown;
  install_fake(game::kShowHudMessage, "hud", [&](uint8_t*, quorl_context* ctx) {
    EXPECT_EQ(reg(ctx, quorl::r_a0), 0u);
    EXPECT_EQ(reg(ctx, quorl::r_a2), 45u);
    shown.push_back(reg(ctx, quorl::r_a1));
  });
  // Each table entry gets its own value, so the shown order can be checked. Entry 0 is not
  // expected on screen: the first message shown is entry 1, the last entry 58.
  for (uint32_t i = 0; i <= 58; ++i) mem.write_u32(game::kKind0MessageTable + 4 * i, 0xA0000000 + i);
  // Turns the other kinds off in phase 0, leaving kind 0 alone in the long run of updates.
  for (int k = 1; k < game::kProcessKindCount; ++k) mem.write_u8(game::kProcessRunFlags + k, 0);
  // A leftover counter in the record must be cleared by the spawn, or the sequence would start in
  // the middle.
  mem.write_u32(record(0) + 0xC, 0x55555555);
  const uint32_t r = (run(kSpawnKind0));
  ASSERT_EQ(r, record(0));
  EXPECT_EQ(mem.read_u32(r + 0xC), 0u);
  for (int frame = 1; frame <= 927; ++frame) updates();
  EXPECT_EQ(mem.read_u32(r + 0xC), 927u);
  EXPECT_EQ(kind_list(0).size(), 1u);
  EXPECT_EQ(shown.size(), 57u);
  updates();
  EXPECT_TRUE(kind_list(0).empty()) << "the verdict ends it on the update that reaches 928";
  ASSERT_EQ(shown.size(), 58u);
  for (uint32_t i = 0; i < 58; ++i) EXPECT_EQ(shown[i], 0xA0000001 + i);
}

TEST_F(Processes, IsProcessRecordCoversExactlyThePool) {
  // The pool ends at 0x80224EF0 + 1024 x 68 = 0x80235EF0, which is already outside. Only the range
  // is tested: 0x80230000 lies inside a record, not at its start, and still counts. The same
  // offset with another top byte is refused.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x80224EF0, 1}, {0x80235EEF, 1}, {0x80230000, 1}, {0x80235EF0, 0},
      {0x80224EEF, 0}, {0x00224EF0, 0}, {0xA0224EF0, 0}, {0x7FFFFFFF, 0},
  };
  for (auto [a, want] : cases) EXPECT_EQ(run(kIsRecord, {a}), want) << std::hex << a;
}

// Entries are 36 bytes with the owner in the first word. Of the four owners one is zero and one is
// of a kind without a message handler; both are skipped without ending the loop, since fx, after
// ctl, is still reached.
TEST_F(Processes, NearPointMessagesTheOwnersOfOverlappingEntries) {
  const uint32_t unit = spawn(4), ctl = spawn(5) /* no message handler */, fx = spawn(6);
  call(kLink);
  mem.write_u16(game::kGridQueryWord, 0xFFFF);
  install_fake(game::kGridQueryOverlap, "query", [&](uint8_t* rdram, quorl_context* ctx) {
    // The query word must be cleared before the query runs, not after it.
    EXPECT_EQ(mem.read_u16(game::kGridQueryWord), 0u);
    const uint32_t buf = reg(ctx, quorl::r_a2);
    const uint32_t owners[] = {unit, 0, ctl, fx};
    for (int i = 0; i < 4; ++i) quorl::write_u32(rdram, quorl::sign_extend32(buf + 36 * i), owners[i]);
    quorl::set_gpr_s32(ctx, quorl::r_v0, 0x10004);  // only the low 16 bits count
  });
  seen().clear();
  call(kNearPoint, {0xABCD1234});
  ASSERT_EQ(seen().size(), 3u);
  const Seen& q = seen()[0];
  // The handle is cut to its low 16 bits: 0xABCD1234 arrives as 0x1234.
  EXPECT_EQ(q.a[0], 0x1234u);
  EXPECT_EQ(q.a[1], 0x401100u);
  // The result buffer is in the caller's own 1200-byte frame, 24 bytes above its stack pointer.
  EXPECT_EQ(q.a[2], kStackTop - 1200 + 24);
  EXPECT_EQ(q.a[3], 0u);
  EXPECT_EQ(q.stack[0], 0u);
  for (int i : {1, 2}) {
    EXPECT_EQ(seen()[i].a[2], 2u);
    EXPECT_EQ(seen()[i].a[3], 0u);
  }
  EXPECT_EQ(seen()[1].a[0], unit);
  EXPECT_EQ(seen()[2].a[0], fx);
}

// Follows the whole path: the point becomes a temporary box in the grid, the box is queried for
// overlaps, and each owner found gets message 3 with a pointer to the area block.
TEST_F(Processes, AreaMessageRegistersAProbeBoxAndSendsTheAreaBlock) {
  const uint32_t unit = spawn(4);
  call(kLink);
  constexpr uint32_t kPoint = 0x80300000;
  // The values test the conversion to integers: -3.75 is truncated towards zero to -3, 12.9 to 12,
  // and 40000 does not fit 16 signed bits and wraps to -25536.
  mem.write_f32(kPoint, -3.75f);
  mem.write_f32(kPoint + 4, 40000.5f);
  mem.write_f32(kPoint + 8, 12.9f);
  uint32_t probe = 7, count = 1;
  install_fake(game::kGridRegisterBox, "box", [&](uint8_t*, quorl_context* ctx) {
    quorl::set_gpr_s32(ctx, quorl::r_v0, probe);
  });
  install_fake(game::kGridQueryOverlap, "query", [&](uint8_t* rdram, quorl_context* ctx) {
    quorl::write_u32(rdram, quorl::sign_extend32(reg(ctx, quorl::r_a2)), unit);
    quorl::set_gpr_s32(ctx, quorl::r_v0, count);
  });
  std::vector<uint32_t> block;
  // The block is in the sender's stack frame, so it has to be read while the message is being
  // handled.
  on_message = [&](uint8_t* rdram, quorl_context* ctx, uint32_t) {
    const uint32_t a3 = reg(ctx, quorl::r_a3);
    for (int i = 0; i < 5; ++i) block.push_back(quorl::read_u32(rdram, quorl::sign_extend32(a3 + 4 * i)));
  };
  // Shadows the fixture's `run`, because this function takes two more arguments on the stack. The
  // upper bits of the radius 0xFFFF0030 and of 0x1FF are there to be cut off.
  auto run = [&] {
    seen().clear();
    block.clear();
    testsupport::Call c(mem, kStackTop);
    c.args({0x1FF, kPoint, 0xFFFF0030, 0x11111111}).stack_arg(0, 0x22222222).stack_arg(1, 0x00400000);
    c.run_at(kArea);
    EXPECT_EQ(c.sp(), kStackTop);
  };
  run();
  ASSERT_EQ(names(), (std::vector<std::string>{"box", "query", "message"}));
  const Seen& box = seen()[0];
  EXPECT_EQ(box.a[0], 0u);
  EXPECT_EQ(box.a[1], static_cast<uint32_t>(-3));
  EXPECT_EQ(box.a[2], static_cast<uint32_t>(static_cast<int16_t>(40000)));  // kept to 16 bits
  EXPECT_EQ(box.a[3], 12u);
  // Low and high extent for each of three axes, 0x30 either way, then two zeros and the low byte
  // of the first argument.
  const uint32_t extents[9] = {static_cast<uint32_t>(-0x30), 0x30, static_cast<uint32_t>(-0x30), 0x30,
                               static_cast<uint32_t>(-0x30), 0x30, 0, 0, 0xFF};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(box.stack[i], extents[i]) << i;
  const Seen& q = seen()[1];
  EXPECT_EQ(q.a[0], 7u);
  EXPECT_EQ(q.a[1], 0x00400000u);
  EXPECT_EQ(q.a[2], kStackTop - 1264 + 0x38);
  const Seen& msg = seen()[2];
  EXPECT_EQ(msg.a[0], unit);
  EXPECT_EQ(msg.a[1], 0u);
  EXPECT_EQ(msg.a[2], 3u);
  // The block begins right behind the query buffer: 0x38 + 32 entries x 36 bytes = 0x4B8. A change
  // to either size moves it.
  EXPECT_EQ(msg.a[3], kStackTop - 1264 + 0x4B8);
  EXPECT_EQ(msg.stack[0], 0u);
  // The block carries the point's original floats, not the truncated coordinates given to the box.
  EXPECT_EQ(block, (std::vector<uint32_t>{mem.read_u32(kPoint), mem.read_u32(kPoint + 4), mem.read_u32(kPoint + 8),
                                          0x11111111, 0x22222222}));

  count = 0;
  run();
  EXPECT_EQ(names(), (std::vector<std::string>{"box", "query"}));
  // 0xFFFF in place of a probe means no box was registered, so there is nothing to query with.
  probe = 0xFFFF;
  run();
  EXPECT_EQ(names(), (std::vector<std::string>{"box"}));
}

// The second reclaim is tried only if the first returns 0, and any non-zero answer is reported as
// 1: 5 and 9 both become 1.
TEST_F(Processes, ReclaimAsksKind34ThenKind16) {
  struct Case {
    uint32_t k34, k16, v0;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {1, 1, 1, {"k34"}}, {0, 5, 1, {"k34", "k16"}}, {0, 0, 0, {"k34", "k16"}}, {9, 0, 1, {"k34"}}};
  for (const Case& c : cases) {
    install_fake(game::kReclaimGridEntryKind34, "k34", [&](uint8_t*, quorl_context* ctx) { ctx->gpr[2] = c.k34; });
    install_fake(game::kReclaimGridEntryKind16, "k16", [&](uint8_t*, quorl_context* ctx) { ctx->gpr[2] = c.k16; });
    seen().clear();
    EXPECT_EQ(run(kReclaim), c.v0);
    EXPECT_EQ(names(), c.calls);
  }
}

}  // namespace processes_test
}  // namespace
