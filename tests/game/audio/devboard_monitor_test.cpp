// The development-board host monitor against a stand-in board installed through the monitor's bus:
// a map of PI and cartridge-space words with a scripted host side that sees every access and may
// change the words between polls. Without it, the program's bus ends the process at the first
// access.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/audio/kit/devboard_bus.h"
#include "game/audio/kit/devboard_monitor.h"
#include "game/console_call.h"
#include "tests/support/call.h"
#include "tests/support/game_world.h"
#include "tests/support/synthetic_game.h"

namespace {
namespace devboard_monitor_test {

namespace kit = game::kit;
namespace db = game::kit::devboard;

using Bytes = std::vector<uint8_t>;

// One bus access. In the log a read carries the word it returned, but the copy a host script gets
// for a read carries 0, because the script runs before the word is fetched.
struct Access {
  bool write;
  uint32_t address, value;
};
struct Runaway {};  // the monitor polled far longer than any scenario needs

// Stands in for the hardware behind DevBoardBus. Scripts and tests change `words` directly, which
// neither adds to `log` nor calls `host` again, so the log holds only what the monitor itself did.
class Board : public kit::DevBoardBus {
 public:
  uint32_t read_word(uint32_t a) override {
    tick();
    // The script runs before the fetch, so it can decide what this very read returns. A scripted
    // status sequence or a ready word that turns 1 on the third poll depends on this order.
    if (host) host({false, a, 0});
    const uint32_t v = words[a];
    log.push_back({false, a, v});
    return v;
  }
  void write_word(uint32_t a, uint32_t v) override {
    tick();
    // The store comes before the host call, so a script reacting to the write sees the new word
    // and may replace it or post a reply in another word.
    words[a] = v;
    log.push_back({true, a, v});
    if (host) host({true, a, v});
  }

  // Bytes in the board's big-endian words.
  void put(uint32_t a, const Bytes& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      // The byte at offset 0 of a word is its top byte: offset 0 shifts by 24, offset 1 by 16 and
      // offset 3 by 0. Putting 0xAB at an address ending in 1 changes only bits 16 to 23.
      const uint32_t at = a + static_cast<uint32_t>(i), s = (3 - (at & 3)) * 8;
      uint32_t& w = words[at & ~3u];
      w = (w & ~(0xFFu << s)) | (uint32_t{bytes[i]} << s);
    }
  }
  // Reads the bytes back with the same shifts as put, without logging. A word that was never set
  // comes back as zeros, and looking it up creates its map entry.
  Bytes get(uint32_t a, size_t n) {
    Bytes out;
    for (uint32_t at = a; at < a + n; ++at) out.push_back(static_cast<uint8_t>(words[at & ~3u] >> ((3 - (at & 3)) * 8)));
    return out;
  }
  // Accesses other than the PI status polls.
  std::vector<Access> accesses() const {
    std::vector<Access> out;
    for (const Access& x : log) {
      if (x.address != db::kPiStatus) out.push_back(x);
    }
    return out;
  }
  // The values written to one word, in order. Its size also tells byte-wise from word-wise copies:
  // four single bytes merged into one word leave four entries, a whole-word store leaves one.
  std::vector<uint32_t> written(uint32_t a) const {
    std::vector<uint32_t> out;
    for (const Access& x : log) {
      if (x.write && x.address == a) out.push_back(x.value);
    }
    return out;
  }

  // Indexing creates a missing word as 0, so unset board words read as zero. To show that a word
  // was never touched, use count() instead of indexing.
  std::map<uint32_t, uint32_t> words;
  std::vector<Access> log;
  std::function<void(const Access&)> host;

 private:
  // Turns an endless poll into a thrown Runaway. The limit is 4,194,304 accesses over the life of
  // the board, that is, one test; clearing `log` does not reset the counter.
  void tick() {
    if (++accesses_ > (1u << 22)) throw Runaway{};
  }
  uint32_t accesses_ = 0;
};

// Consecutive byte values from `first`, wrapping past 0xFF to 0, so a byte that lands in the wrong
// place shows up as a wrong value.
Bytes pattern(size_t n, uint8_t first) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// Each test gets a fresh board, installed as the monitor's bus. The derived fixtures add only a
// host script and helpers for one part of the monitor.
class DevBoardMonitor : public gametest::GameTest {
 protected:
  void SetUp() override { kit::install_devboard_bus(&board); }
  // The bus holds a pointer to a member of this fixture, so it is taken out here, before the
  // fixture and its board are destroyed.
  void TearDown() override { kit::install_devboard_bus(nullptr); }

  // MonitorRegionTable entries {last address, flags}.
  void regions(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    // Each entry takes 8 bytes, the last address and then the flags. An entry starts where the one
    // before it ends, so the entries must ascend; the tables used here close with 0xFFFFFFFF so
    // that no address falls past the end.
    uint32_t a = db::kRegionTable;
    for (const auto& [last, flags] : entries) {
      words(a, {last, flags});
      a += 8;
    }
  }

  Board board;
};

// ---- PI access ----------------------------------------------------------------------------------

TEST_F(DevBoardMonitor, BytesAreTheBigEndianBytesOfTheirWords) {
  constexpr uint32_t kWord = 0xB0000100;
  board.words[kWord] = 0x11223344;
  const uint32_t want[4] = {0x11, 0x22, 0x33, 0x44};
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(run(kit::kPiReadByte, {kWord + k}), want[k]) << k;
  const uint32_t merged[4] = {0xAB223344, 0x11AB3344, 0x1122AB44, 0x112233AB};
  for (uint32_t k = 0; k < 4; ++k) {
    // The word is reset for each offset, so each result shows one merge and not the sum of the
    // earlier ones.
    board.words[kWord] = 0x11223344;
    run(kit::kPiWriteByte, {kWord + k, 0x1AB});  // only the low byte counts
    EXPECT_EQ(board.words[kWord], merged[k]) << k;
  }
  // The same merge on a memory word.
  const uint32_t m = scratch(4);
  mem.write_u32(m, 0x11223344);
  run(kit::kStoreByteByWord, {m + 2, 0xAB});
  EXPECT_EQ(mem.read_u32(m), 0x1122AB44u);
}

// Heads and tails byte by byte, whole words between: `accesses` counts the PI word reads of the
// copies in and the PI word writes of the copies out.
TEST_F(DevBoardMonitor, ByteCopiesTakeUnalignedHeadsAndTailsByteByByte) {
  struct Case {
    uint32_t offset, count, accesses;
  };
  // Offset 2 with count 7 takes bytes 2 and 3 singly, word 4 to 7 whole and byte 8 singly: 4
  // accesses. Offset 1 with count 6 covers no whole word, so it takes 6. A count of 0 touches
  // nothing.
  const Case cases[] = {{0, 8, 2}, {1, 6, 6}, {3, 1, 1}, {2, 7, 4}, {1, 2, 2}, {0, 0, 0}, {3, 9, 3}};
  constexpr uint32_t kPi = db::kDataBuffer;
  const Bytes pi_bytes = pattern(16, 0x40);
  // The memory ends start 5 and 2 bytes into their blocks, out of step with the PI offsets, while
  // the expected counts depend on the PI offset and count alone.
  const uint32_t memory = scratch(32) + 5, source = scratch(32) + 2;
  mem.write_bytes(source, pattern(16, 0x80));
  auto reads = [&] {
    size_t n = 0;
    for (const Access& x : board.accesses()) n += x.write ? 0 : 1;
    return n;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << k.offset << " count " << k.count);
    for (uint32_t routine : {kit::kPiReadBytes, kit::kPiReadBytesWordwise}) {
      board.put(kPi, pi_bytes);
      // One guard byte lies before the destination and at least eight after the longest copy of 9,
      // so a store outside the range spoils the 0xEE filling.
      mem.write_bytes(memory - 1, Bytes(18, 0xEE));
      board.log.clear();
      run(routine, {kPi + k.offset, memory, k.count});
      Bytes want(18, 0xEE);
      std::copy_n(pi_bytes.begin() + k.offset, k.count, want.begin() + 1);
      EXPECT_EQ(mem.read_bytes(memory - 1, 18), want);
      EXPECT_EQ(reads(), k.accesses);
    }
    // Out: from memory, and a fill (of the value's low byte).
    for (bool fill : {false, true}) {
      board.put(kPi, Bytes(16, 0xEE));
      board.log.clear();
      if (fill) {
        run(kit::kPiFillBytes, {kPi + k.offset, 0x1C5, k.count});
      } else {
        run(kit::kPiWriteBytes, {kPi + k.offset, source, k.count});
      }
      Bytes want(16, 0xEE);
      const Bytes in = fill ? Bytes(16, 0xC5) : pattern(16, 0x80);
      std::copy_n(in.begin(), k.count, want.begin() + k.offset);
      EXPECT_EQ(board.get(kPi, 16), want) << (fill ? "fill" : "write");
      // Only writes are counted. A single byte also costs a read of its word for the merge, which
      // would otherwise count head and tail bytes twice.
      EXPECT_EQ(board.written(kPi).size() + board.written(kPi + 4).size() + board.written(kPi + 8).size() +
                    board.written(kPi + 12).size(),
                k.accesses);
    }
  }
}

TEST_F(DevBoardMonitor, WordwiseCopiesStoreEveryByteThroughAWordMerge) {
  // The fake passes each call on to the real routine, so memory is still filled while the recorder
  // counts the merges.
  gametest::Recorder& merge = fake(kit::kStoreByteByWord, "storeByteByWord").does(kit::storeByteByWord);
  board.put(db::kDataBuffer, pattern(8, 0x40));
  const uint32_t memory = scratch(16);
  run(kit::kPiReadBytesWordwise, {db::kDataBuffer + 1, memory + 3, 6});
  EXPECT_EQ(mem.read_bytes(memory + 3, 6), pattern(6, 0x41));
  ASSERT_EQ(merge.count(), 6u);
  // The fifth call stores byte 4 of the copy: address memory + 3 + 4 and value 0x41 + 4 = 0x45.
  EXPECT_EQ(merge.calls()[4].a[0], memory + 7);
  EXPECT_EQ(merge.calls()[4].a[1], 0x45u);
  // The plain copy gives the same bytes without the merge routine, so the count stays at 6.
  run(kit::kPiReadBytes, {db::kDataBuffer + 1, memory + 3, 6});
  EXPECT_EQ(merge.count(), 6u);
}

// Before each word access the status is read until bits 0 and 1 are clear; the other bits do not
// hold the access back.
TEST_F(DevBoardMonitor, EveryWordAccessWaitsForAnIdlePiStatus) {
  // Three busy values, with both bits, bit 0 alone and bit 1 alone, then one with both clear and
  // the remaining bits set. The host steps through them on each status read, so an access can go
  // ahead only on the fourth poll.
  const uint32_t script[4] = {db::kPiBusy, 1, 2, ~db::kPiBusy};
  int poll = 0;
  board.host = [&](const Access& x) {
    if (!x.write && x.address == db::kPiStatus) board.words[db::kPiStatus] = script[poll++ % 4];
  };
  const uint32_t source = scratch(8);
  run(kit::kPiReadWord, {db::kResult});
  run(kit::kPiWriteWord, {db::kResult, 7});
  run(kit::kPiWriteBytes, {db::kDataBuffer + 2, source, 7});
  run(kit::kPiCopyBytes, {db::kDataBuffer, db::kTransferBuffer, 2});
  size_t accesses = 0;
  int idle_polls = 0;
  for (const Access& x : board.log) {
    if (x.address == db::kPiStatus) {
      if ((x.value & db::kPiBusy) == 0) ++idle_polls;
      continue;
    }
    ++accesses;
    // Exactly one idle status must come between two accesses: 0 would mean an access made while
    // busy or without polling, 2 a needless extra poll.
    EXPECT_EQ(idle_polls, 1) << "access " << accesses << " at 0x" << std::hex << x.address;
    idle_polls = 0;
  }
  // The two words; the write's two head bytes (read and write), middle word and tail byte; the
  // copy's two bytes (read, then read and write).
  EXPECT_EQ(accesses, 1u + 1 + (2 * 2 + 1 + 2) + 2 * 3);
  // The 15 accesses at four polls each make 60 polls, which also shows that no poll follows the
  // last access.
  EXPECT_EQ(poll, static_cast<int>(4 * accesses));
}

// ---- the command loop ---------------------------------------------------------------------------

// The host's side of the command handshake: it posts a command, answers the target's 0x101 with
// the step's follow-up word (1 to go on, 2 to drop the command) and posts the next command once the
// target answers 0; after the last it posts nothing.
struct Step {
  uint32_t command;
  uint32_t follow_up = db::kGo;
};
// What the target did with one step. A command that is run or dropped collects 0x101 and then 0,
// an ignored one only 0.
struct Served {
  uint32_t command;
  std::vector<uint32_t> answers;
  uint8_t attached, resume;  // when the target answered 0
};

class MonitorCommandLoop : public DevBoardMonitor {
 protected:
  // Runs the command loop against the scripted host until it returns. `steps` must not be empty
  // and must end with a command that leaves the loop; otherwise the polling goes on until the
  // board throws Runaway.
  std::vector<Served> serve(const std::vector<Step>& steps, uint32_t status = 0) {
    std::vector<Served> served;
    size_t current = 0;
    board.words[db::kCommand] = steps[0].command;
    served.push_back({steps[0].command, {}, 0, 0});
    board.host = [&, this](const Access& x) {
      if (!x.write || x.address != db::kAnswer) return;
      served.back().answers.push_back(x.value);
      if (x.value == db::kAnswerSeen) {
        // The follow-up goes into the same word that held the command, so the target must have
        // taken the command before it answers 0x101.
        board.words[db::kCommand] = steps[current].follow_up;
        return;
      }
      // The flags are copied at the moment of the final answer, before the next command is posted
      // and can change them.
      served.back().attached = mem.read_u8(db::kAttached);
      served.back().resume = mem.read_u8(db::kResume);
      if (++current < steps.size()) {
        board.words[db::kCommand] = steps[current].command;
        served.push_back({steps[current].command, {}, 0, 0});
      } else {
        board.words[db::kCommand] = 0;
      }
    };
    // A Call is built by hand because the status register must be set before the loop starts and
    // the stack pointer checked after it returns.
    testsupport::Call c(mem, gametest::kStackTop);
    c.ctx().status = status;
    c.run_at(kit::kMonitorCommandLoop);
    EXPECT_EQ(c.sp(), gametest::kStackTop);
    EXPECT_EQ(current, steps.size()) << "the loop ended before the last command";
    return served;
  }
  void flags(uint8_t attached, uint8_t resume) {
    mem.write_u8(db::kAttached, attached);
    mem.write_u8(db::kResume, resume);
  }
};

TEST_F(MonitorCommandLoop, AnIgnoredCommandIsAnsweredWithZeroAndADroppedOneIsNotRun) {
  // Resume starts at 0 because set-resume is the probe: a flag still 0 after the second step shows
  // that the command was dropped, and 0xFF after the third that it ran.
  flags(1, 0);
  const std::vector<Served> served =
      serve({{db::kIgnored}, {db::kSetResume, db::kIgnored}, {db::kSetResume}, {db::kLeave}});
  ASSERT_EQ(served.size(), 4u);
  EXPECT_EQ(served[0].answers, std::vector<uint32_t>{0});
  EXPECT_EQ(served[0].resume, 0);
  EXPECT_EQ(served[1].answers, (std::vector<uint32_t>{db::kAnswerSeen, 0}));
  EXPECT_EQ(served[1].resume, 0) << "the dropped command ran";
  EXPECT_EQ(served[2].resume, 0xFF);
}

TEST_F(MonitorCommandLoop, LeaveEndsTheLoopOnlyWhileTheResumeFlagIsSet) {
  flags(1, 0);
  const std::vector<Served> served = serve({{db::kLeave}, {db::kLeave}, {db::kSetResume}, {db::kLeave}});
  ASSERT_EQ(served.size(), 4u);
  for (const Served& s : served) EXPECT_EQ(s.answers, (std::vector<uint32_t>{db::kAnswerSeen, 0}));
  // A dropped leave does not end it either.
  const std::vector<Served> again = serve({{db::kLeave, db::kIgnored}, {db::kLeave}});
  // Resume is still 0xFF from the run above, so the first leave would have ended the loop had it
  // not been dropped. The check in serve that all steps were answered would catch that.
  EXPECT_EQ(again.size(), 2u);
}

// Each flag command, then 0x16 reports the flags at the start of the transfer buffer; 0x14 and 0x11
// end the loop.
TEST_F(MonitorCommandLoop, FlagCommandsSetTheFlagsThatTheReportShows) {
  struct Case {
    uint32_t command;
    uint8_t attached, resume;
  };
  const Case cases[] = {
      {db::kNothing, 1, 0xFF}, {db::kClearFlags, 0, 0}, {db::kSetResume, 1, 0xFF},
      {db::kClearResume, 1, 0}, {0x1A, 1, 0xFF},  // outside the table: nothing
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << k.command);
    flags(1, 0xFF);
    // Set-resume starts from a cleared flag, the others from a set one, so a command that changes
    // resume has a visible effect.
    mem.write_u8(db::kResume, k.command == db::kSetResume ? 0 : 0xFF);
    board.words[db::kTransferBuffer] = 0xDEADBEEF;
    // Set-resume comes before the leave because two of the cases clear the flag, and without it
    // the leave would not end the loop. The report runs first, so it still shows the flags of the
    // case.
    const std::vector<Served> served = serve({{k.command}, {db::kReportFlags}, {db::kSetResume}, {db::kLeave}});
    EXPECT_EQ(served[0].attached, k.attached);
    EXPECT_EQ(served[0].resume, k.resume);
    // Resume is the top byte, attached the next, and the low half is zero: 0xFF and 1 give
    // 0xFF010000. The 0xDEADBEEF put there before proves that the whole word is replaced.
    EXPECT_EQ(board.words[db::kTransferBuffer], uint32_t{k.resume} << 24 | uint32_t{k.attached} << 16);
  }
}

TEST_F(MonitorCommandLoop, DetachClearsTheFlagsAndTheInterruptBit) {
  flags(1, 0xFF);
  mem.write_u32(db::kStateWord, 0x000000FF);
  // The status is 0 here, so interrupts are already off and the detach changes nothing in the
  // status register. The state word loses only bit 0, from 0xFF to 0xFE.
  const std::vector<Served> served = serve({{db::kDetach}, {db::kSetResume}, {db::kLeave}});
  EXPECT_EQ(served[0].attached, 0);
  EXPECT_EQ(served[0].resume, 0);
  EXPECT_EQ(mem.read_u32(db::kStateWord), 0xFEu);
  // With interrupts enabled, clearing the bit is a status-register change the runtime does not
  // handle.
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        serve({{db::kDetach}}, 0x1);
      },
      testing::ExitedWithCode(1), "Unhandled status register bits changed: 0x00000001");
}

// ---- transfers ----------------------------------------------------------------------------------

class MonitorTransfer : public DevBoardMonitor {
 protected:
  // Only the direction is an argument; address and length are taken from the board's words.
  // Direction 1 copies console memory to the transfer buffer, direction 2 copies the buffer to
  // memory.
  void transfer(uint32_t dir, uint32_t address, uint32_t length) {
    board.words[db::kAddress] = address;
    board.words[db::kLength] = length;
    run(kit::kMonitorTransfer, {dir});
  }
};

TEST_F(MonitorTransfer, HighAddressesReachTheMonitorsDataAndUncachedOnesConsoleMemory) {
  // The last region, which holds 0xF1000000, has no flags and would read as zeros. The transfer
  // below still returns data, so the high address is translated to 0x80127E40 before the table is
  // searched.
  regions({{0x7FFFFFFF, 0}, {0x803FFFFF, 3}, {0x9FFFFFFF, 0}, {0xA03FFFFF, 3}, {0xFFFFFFFF, 0}});
  mem.write_bytes(0x80127E40, pattern(8, 0x10));
  transfer(1, 0xF1000000, 8);
  EXPECT_EQ(board.get(db::kTransferBuffer, 8), pattern(8, 0x10));
  EXPECT_EQ(board.written(db::kTransferBuffer).size(), 1u);  // whole words
  // The uncached alias of memory is the same memory.
  mem.write_bytes(0x80300001, pattern(5, 0x60));
  transfer(1, 0xA0300001, 5);
  EXPECT_EQ(board.get(db::kTransferBuffer, 5), pattern(5, 0x60));
  board.put(db::kTransferBuffer, pattern(4, 0x70));
  transfer(2, 0xA0300004, 4);
  EXPECT_EQ(mem.read_bytes(0x80300004, 4), pattern(4, 0x70));
  // The command loop's 0x18 reads memory into the buffer.
  mem.write_bytes(0x80200000, pattern(4, 0x30));
  board.words[db::kAddress] = 0x80200000;
  board.words[db::kLength] = 4;
  // The leave posted after the read ends the loop only while resume is set.
  mem.write_u8(db::kResume, 0xFF);
  board.words[db::kCommand] = db::kReadMemory;
  board.host = [&](const Access& x) {
    if (x.write && x.address == db::kAnswer) board.words[db::kCommand] = x.value == 0 ? db::kLeave : db::kGo;
  };
  run(kit::kMonitorCommandLoop);
  EXPECT_EQ(board.get(db::kTransferBuffer, 4), pattern(4, 0x30));
}

// A region the direction may not touch reads as zeros or is left alone, and the buffer position
// moves past it all the same.
TEST_F(MonitorTransfer, ARegionWithoutTheDirectionsFlagReadsAsZerosAndIsNotWritten) {
  constexpr uint32_t kBase = 0x80600000;
  regions({{kBase - 1, 3}, {kBase + 0x0F, db::kHostReads}, {kBase + 0x1F, db::kHostWrites}, {kBase + 0x2F, 3},
           {0xFFFFFFFF, 0}});
  mem.write_bytes(kBase, pattern(0x40, 0x01));
  board.put(db::kTransferBuffer, Bytes(0x28, 0xEE));
  // The range runs from offset 0x08 to 0x27 and crosses three regions: 8 readable bytes from 0x09,
  // 16 bytes of zeros for the write-only region, then 8 bytes from 0x21. The last 8 buffer bytes
  // stay 0xEE.
  transfer(1, kBase + 8, 0x20);
  Bytes want = pattern(8, 0x09);
  want.resize(0x18, 0);
  for (uint8_t b : pattern(8, 0x21)) want.push_back(b);
  want.resize(0x28, 0xEE);
  EXPECT_EQ(board.get(db::kTransferBuffer, 0x28), want);

  mem.write_bytes(kBase, Bytes(0x40, 0x11));
  board.put(db::kTransferBuffer, pattern(0x20, 0xA0));
  transfer(2, kBase + 8, 0x20);
  Bytes memory(0x40, 0x11);
  // The first 8 buffer bytes fall on the read-only region and are skipped, not held over, so
  // offset 0x10 receives buffer byte 8, which is 0xA8.
  std::copy_n(pattern(0x18, 0xA8).begin(), 0x18, memory.begin() + 0x10);
  EXPECT_EQ(mem.read_bytes(kBase, 0x40), memory);
}

TEST_F(MonitorTransfer, PiRegionsCopyByteByByteAndWordStoreRegionsMergeEveryByte) {
  constexpr uint32_t kCart = 0xB0000000, kWordOnly = 0x80700000;
  regions({{0x806FFFFF, 3}, {0x807000FF, db::kHostWrites | db::kWordStores}, {0xAFFFFFFF, 0},
           {0xB0FFFFFF, db::kHostReads | db::kHostWrites | db::kPiSpace}, {0xFFFFFFFF, 0}});
  board.put(kCart, pattern(8, 0x50));
  transfer(1, kCart + 1, 6);
  EXPECT_EQ(board.get(db::kTransferBuffer, 6), pattern(6, 0x51));
  // Six writes over two words show that a PI source is copied byte by byte, where ordinary memory
  // goes out in whole words.
  EXPECT_EQ(board.written(db::kTransferBuffer).size() + board.written(db::kTransferBuffer + 4).size(), 6u);

  board.put(db::kTransferBuffer, pattern(6, 0x90));
  transfer(2, kCart + 1, 6);
  EXPECT_EQ(board.get(kCart, 8), (Bytes{0x50, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x57}));
  EXPECT_EQ(board.written(kCart).size() + board.written(kCart + 4).size(), 6u);

  gametest::Recorder& merge = fake(kit::kStoreByteByWord, "storeByteByWord").does(kit::storeByteByWord);
  // The buffer still holds the bytes from 0x90 put there for the cartridge copy; the transfer out
  // did not change them.
  transfer(2, kWordOnly + 1, 6);
  EXPECT_EQ(mem.read_bytes(kWordOnly + 1, 6), pattern(6, 0x90));
  EXPECT_EQ(merge.count(), 6u);
  transfer(2, 0x80600001, 6);  // a plain region
  EXPECT_EQ(mem.read_bytes(0x80600001, 6), pattern(6, 0x90));
  EXPECT_EQ(merge.count(), 6u);
}

TEST_F(MonitorTransfer, TheImageCopyWaitsForTheBoardAndCopiesWords) {
  constexpr uint32_t kFrom = 0xB1000000;  // copied to 0xB1000000 & 0xB07FFFFF
  for (uint32_t k = 0; k < 3; ++k) board.words[kFrom + 4 * k] = 0x1000 + k;
  board.words[db::kAddress] = kFrom | 3;  // the low bits do not count
  // 14 bytes round down to 12, so three words are copied and the fourth destination word at
  // 0xB000000C must stay untouched.
  board.words[db::kLength] = 14;          // whole words only
  int polls = 0;
  board.host = [&](const Access& x) {
    if (!x.write && x.address == db::kImageReady && ++polls == 3) board.words[db::kImageReady] = 1;
  };
  run(kit::kMonitorCopyImage);
  EXPECT_EQ(polls, 3);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(board.words[0xB0000000 + 4 * k], 0x1000 + k) << k;
  // count() is used because indexing would create the very entry whose absence is being checked.
  EXPECT_EQ(board.words.count(0xB000000C), 0u);
  EXPECT_EQ(board.words[db::kAddress], 0u);
  EXPECT_EQ(board.written(db::kAnswer), std::vector<uint32_t>{0});
}

// ---- start-up -----------------------------------------------------------------------------------

TEST_F(DevBoardMonitor, InitInstallsTheVectorsClearsTheMailboxAndSizesMemory) {
  struct Case {
    uint32_t size;
    bool sized;
  };
  // Size 0x400000 gives the limits 0x803FFFFF and 0xA03FFFFF. The refused sizes are one just too
  // small, one too large and one between two accepted sizes; they leave both limits at their old
  // values.
  const Case cases[] = {{0x400000, true}, {0x800000, true}, {0x2000000, true},
                        {0x3FFFFF, false}, {0x2020000, false}, {0x410000, false}};
  // Init only reads the stubs, so they are written once. It overwrites the vectors, so those are
  // refilled for each case; otherwise the saved copy would hold the stub of the case before.
  for (uint32_t k = 0; k < 5; ++k) {
    mem.write_u32(db::kGeneralStub + 4 * k, 0x5A000000 + k);
    mem.write_u32(db::kTlbStub + 4 * k, 0x7B000000 + k);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "memory size 0x" << std::hex << c.size);
    for (uint32_t k = 0; k < 5; ++k) {
      mem.write_u32(db::kGeneralVector + 4 * k, 0x0E000000 + k);
      mem.write_u32(db::kTlbVector + 4 * k, 0x0F000000 + k);
    }
    mem.write_u32(db::kMemorySize, c.size);
    mem.write_u32(db::kCachedLimit, 0x11111111);
    mem.write_u32(db::kUncachedLimit, 0x33333333);
    mem.write_u8(db::kAttached, 0);
    mem.write_u8(db::kResume, 0);
    // Leftover values in the mailbox, so that the zeros expected after init prove it was cleared.
    board.words[db::kCommand] = 0x19;
    board.words[db::kAnswer] = 0x101;
    run(kit::kMonitorInit);
    EXPECT_EQ(mem.read_u32(db::kCachedLimit), c.sized ? 0x80000000 + c.size - 1 : 0x11111111);
    EXPECT_EQ(mem.read_u32(db::kUncachedLimit), c.sized ? 0xA0000000 + c.size - 1 : 0x33333333);
    EXPECT_EQ(board.words[db::kCommand], 0u);
    EXPECT_EQ(board.words[db::kAnswer], 0u);
    EXPECT_EQ(mem.read_u8(db::kAttached), 1);
    EXPECT_EQ(mem.read_u8(db::kResume), 0xFF);
    // These checks hold for refused sizes too: a bad memory size only leaves the limits alone and
    // does not stop the installation.
    for (uint32_t k = 0; k < 5; ++k) {
      EXPECT_EQ(mem.read_u32(db::kGeneralVector + 4 * k), 0x5A000000 + k);
      EXPECT_EQ(mem.read_u32(db::kGeneralSaved + 4 * k), 0x0E000000 + k);
      EXPECT_EQ(mem.read_u32(db::kTlbVector + 4 * k), 0x7B000000 + k);
      EXPECT_EQ(mem.read_u32(db::kTlbSaved + 4 * k), 0x0F000000 + k);
    }
    EXPECT_EQ(mem.read_u32(db::kVectorsInstalled), db::kVectorsInstalledValue);
  }
}

// disableInterrupts and restoreInterrupts read the status through its function-table slot and
// write it through setStatusRegister; a real change of bit 0 is one the runtime does not handle.
TEST_F(DevBoardMonitor, InterruptBitChangesGoThroughTheStatusRegister) {
  gametest::Recorder& read = fake(0x80105DA0, "read_status_register");
  gametest::Recorder& write = fake(kit::kSetStatusRegister, "setStatusRegister");
  // Bit 0 is set, so the routine returns 1 and writes the value back with only that bit cleared.
  // With 0x10 the bit is already clear: it returns 0 and still writes.
  read.returns(0x0400FF01);
  EXPECT_EQ(run(kit::kDisableInterrupts), 1u);
  EXPECT_EQ(write.last().a[0], 0x0400FF00u);
  read.returns(0x10);
  EXPECT_EQ(run(kit::kDisableInterrupts), 0u);
  EXPECT_EQ(write.last().a[0], 0x10u);
  // Restoring ORs the saved bit into the status read at that moment, 0x10, which gives 0x11.
  run(kit::kRestoreInterrupts, {1});
  EXPECT_EQ(write.last().a[0], 0x11u);
  reload();
  EXPECT_EQ(run(kit::kDisableInterrupts), 0u);  // bit 0 already clear: no change
  run(kit::kRestoreInterrupts, {0});
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        run(kit::kRestoreInterrupts, {1});
      },
      testing::ExitedWithCode(1), "Unhandled status register bits changed: 0x00000001");
}

// ---- host requests ------------------------------------------------------------------------------

// The host's side of the requests: it takes each request when its code is written, answers after
// two polls of the code word and may put data into the data buffer.
struct Request {
  uint32_t code, args[3];
  Bytes data;  // the data buffer's first bytes when the request was made
};

class MonitorHostRequests : public DevBoardMonitor {
 protected:
  void SetUp() override {
    DevBoardMonitor::SetUp();
    // The arguments and the data buffer are captured when the code word is written, so the target
    // must fill them in first. A write of 0 to the code word is not taken as a request.
    board.host = [this](const Access& x) {
      if (x.write && x.address == db::kRequest && x.value != 0) {
        Request r{x.value, {board.words[db::kRequestArgs], board.words[db::kRequestArgs + 4],
                            board.words[db::kRequestArgs + 8]}, board.get(db::kDataBuffer, peek)};
        requests.push_back(r);
        board.words[db::kResult] = answer(requests.size() - 1, r);
        // The first poll still sees the code. On the second the count reaches 0 and the word is
        // cleared before the read returns, by which time the result is already in place.
        polls = 2;
      } else if (!x.write && x.address == db::kRequest && polls > 0 && --polls == 0) {
        board.words[db::kRequest] = 0;
      }
    };
  }
  // The answer to request n; by default the number of bytes asked for.
  std::function<uint32_t(size_t n, const Request&)> answer = [](size_t, const Request& r) { return r.args[1]; };
  std::vector<Request> requests;
  // How many data-buffer bytes are kept with each request; a test that checks longer data raises
  // it first.
  size_t peek = 8;
  int polls = 0;
};

TEST_F(MonitorHostRequests, AReceiveAsksForChunksUntilDoneOrUntilTheHostAnswersZero) {
  struct Case {
    std::vector<uint32_t> answers;  // the host's answer to each request (the last repeats)
    std::vector<uint32_t> asked;    // the bytes the target asks for
    uint32_t total;
  };
  // In the third case the answers 0x3000, 0x8000 and 0x8000 add up to 0x13000, so the last request
  // asks for the remaining 0x5000. A short answer does not end the transfer, an answer of 0 does.
  const Case cases[] = {
      {{0x8000}, {0x8000, 0x8000, 0x8000}, 0x18000},
      {{0x8000, 0}, {0x8000, 0x8000}, 0x8000},
      {{0x3000, 0x8000, 0x8000, 0x5000}, {0x8000, 0x8000, 0x8000, 0x5000}, 0x18000},
      {{0}, {0x8000}, 0},
  };
  const uint32_t dst = scratch(0x18010);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "case " << &k - cases);
    requests.clear();
    answer = [&](size_t n, const Request&) {
      const uint32_t r = k.answers[std::min(n, k.answers.size() - 1)];
      // The reply's bytes tell the requests apart.
      Bytes data(r);
      for (uint32_t i = 0; i < r; ++i) data[i] = static_cast<uint8_t>(n * 0x40 + i / 0x100);
      board.put(db::kDataBuffer, data);
      return r;
    };
    mem.write_bytes(dst, Bytes(0x18010, 0xEE));
    EXPECT_EQ(run(kit::kHostReceive505, {0x1234, dst, 0x18000}), k.total);
    std::vector<uint32_t> asked;
    for (const Request& r : requests) {
      EXPECT_EQ(r.code, 0x505u);
      EXPECT_EQ(r.args[0], 0x1234u);
      EXPECT_EQ(r.args[2], 0u);
      asked.push_back(r.args[1]);
    }
    EXPECT_EQ(asked, k.asked);
    // Each reply lands after the one before.
    Bytes want;
    for (size_t n = 0; n < requests.size() && want.size() < k.total; ++n) {
      const uint32_t r = k.answers[std::min(n, k.answers.size() - 1)];
      for (uint32_t i = 0; i < r; ++i) want.push_back(static_cast<uint8_t>(n * 0x40 + i / 0x100));
    }
    // The rest of the block, including the 0x10 bytes past the largest transfer, must still hold
    // 0xEE.
    want.resize(0x18010, 0xEE);
    EXPECT_EQ(mem.read_bytes(dst, 0x18010), want);
  }
}

TEST_F(MonitorHostRequests, ASendPutsEachChunkInTheDataBufferFirst) {
  const uint32_t src = scratch(0x9000);
  Bytes data(0x9000);
  // The low byte of i * 7 repeats every 0x100 bytes, so the page number is added to make the two
  // chunks differ: byte 0 is 0 and byte 0x8000 is 8.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 0x1000);
  mem.write_bytes(src, data);
  // 0x1000 is the whole second chunk, so that one is compared in full and the first by its opening
  // 0x1000 bytes.
  peek = 0x1000;
  EXPECT_EQ(run(kit::kHostSend606, {5, src, 0x9000}), 0x9000u);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].args[1], 0x8000u);
  EXPECT_EQ(requests[0].data, Bytes(data.begin(), data.begin() + 0x1000));
  EXPECT_EQ(requests[1].args[1], 0x1000u);
  EXPECT_EQ(requests[1].data, Bytes(data.begin() + 0x8000, data.end()));
  answer = [](size_t, const Request&) { return 0u; };
  EXPECT_EQ(run(kit::kHostSend606, {5, src, 0x9000}), 0u);
}

TEST_F(MonitorHostRequests, NameRequestsSendTheNameWithItsTerminator) {
  const uint32_t empty = scratch(4), name = scratch(8);
  mem.write_bytes(name, {'a', 'b', '.', 'c', 0, 'x'});
  EXPECT_EQ(run(kit::kStringSizeWithNul, {empty}), 1u);
  EXPECT_EQ(run(kit::kStringSizeWithNul, {name}), 5u);
  // The buffer is refilled before each request, so the 0xEE left after the terminator shows that
  // nothing beyond the name was sent.
  board.put(db::kDataBuffer, Bytes(8, 0xEE));
  run(kit::kHostNameRequest202, {empty, 3});
  board.put(db::kDataBuffer, Bytes(8, 0xEE));
  run(kit::kHostNameRequest303, {name, 0x41});
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].code, 0x202u);
  EXPECT_EQ(requests[0].args[0], 1u);
  EXPECT_EQ(requests[0].args[1], 3u);
  EXPECT_EQ(requests[0].data, (Bytes{0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(requests[1].code, 0x303u);
  EXPECT_EQ(requests[1].args[0], 5u);
  EXPECT_EQ(requests[1].args[1], 0x41u);
  EXPECT_EQ(requests[1].data, (Bytes{'a', 'b', '.', 'c', 0, 0xEE, 0xEE, 0xEE}));
}

// 0x202, 0x303 and 0x404 sign-extend a result with bit 15 set; 0x101 and 0x707 give the word as
// it is. Every request runs between disableInterrupts and restoreInterrupts.
TEST_F(MonitorHostRequests, ResultsWithBit15SetAreSignExtendedByTheNameAndWordRequests) {
  struct Case {
    uint32_t routine;
    std::vector<uint32_t> a;
    uint32_t code, args[3], result, v0;
  };
  const uint32_t name = scratch(4);
  // 0x1234ABCD has bit 15 set, so its upper half is replaced and the result is 0xFFFFABCD.
  // 0x12340001 has it clear and comes back whole, upper half included.
  const Case cases[] = {
      {kit::kHostNameRequest202, {name, 2}, 0x202, {1, 2, 0}, 0x8000, 0xFFFF8000},
      {kit::kHostNameRequest202, {name, 2}, 0x202, {1, 2, 0}, 0x7FFF, 0x7FFF},
      {kit::kHostNameRequest303, {name, 7}, 0x303, {1, 7, 0}, 0x1234ABCD, 0xFFFFABCD},
      {kit::kHostRequest404, {0x99}, 0x404, {0x99, 0, 0}, 0x00018000, 0xFFFF8000},
      {kit::kHostRequest404, {0x99}, 0x404, {0x99, 0, 0}, 0x12340001, 0x12340001},
      {kit::kHostRequest101, {}, 0x101, {0, 0, 0}, 0x8000, 0x8000},
      {kit::kHostRequest707, {4, 5, 6}, 0x707, {4, 5, 6}, 0xFFFF, 0xFFFF},
  };
  fake(kit::kDisableInterrupts, "disableInterrupts").returns(1);
  // The odd return value 0xBAD would show up as the result if a routine did not keep the host's
  // answer across this call.
  gametest::Recorder& on = fake(kit::kRestoreInterrupts, "restoreInterrupts").returns(0xBAD);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "request 0x" << std::hex << k.code << " result 0x" << k.result);
    requests.clear();
    answer = [&](size_t, const Request&) { return k.result; };
    gametest::calls().clear();
    const uint32_t a[4] = {k.a.size() > 0 ? k.a[0] : 0, k.a.size() > 1 ? k.a[1] : 0, k.a.size() > 2 ? k.a[2] : 0, 0};
    EXPECT_EQ(run(k.routine, {a[0], a[1], a[2], a[3]}), k.v0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, k.code);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(requests[0].args[i], k.args[i]) << i;
    EXPECT_EQ(gametest::names(), (std::vector<std::string>{"disableInterrupts", "restoreInterrupts"}));
    // Restore must get the 1 that disable returned, not a fixed value, so that a caller with
    // interrupts already off keeps them off.
    EXPECT_EQ(on.last().a[0], 1u);
  }
}

TEST_F(MonitorHostRequests, ACommandWhileARequestWaitsStopsTheTarget) {
  answer = [this](size_t, const Request&) {
    // The command posted changes no flag, so its mere arrival during the wait is what stops the
    // target.
    board.words[db::kCommand] = db::kNothing;
    return 0u;
  };
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        run(kit::kHostRequest101);
      },
      testing::ExitedWithCode(1), "Encountered break at original vram 0x80078898");
}

// ---- the program's bus --------------------------------------------------------------------------

TEST(DevBoardMonitorUnserved, TheFirstAccessEndsTheProgram) {
  // No board is installed here. Both routines end at the same address because each word access
  // polls the PI status first, whatever word it is after.
  gametest::GameWorld world;
  EXPECT_EXIT(world.run(kit::kMonitorCommandLoop), testing::ExitedWithCode(1),
              "Unmapped development-board access at 0xA4600010");
  EXPECT_EXIT(world.run(kit::kHostRequest707, {1, 2, 3}), testing::ExitedWithCode(1),
              "Unmapped development-board access at 0xA4600010");
}

}  // namespace devboard_monitor_test
}  // namespace
