// The authority's tick store: input admission, release with its grace, completion with
// checkpoints, the memory journal, the journal file, and the control record.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "online/authority_control.h"
#include "online/authority_store.h"
#include "online/state_digest.h"
#include "tests/support/temp_dir.h"

namespace {
namespace authority_store_test {

using velk::AuthorityTickStore;
using velk::SeatInput;

// Makes a 32328-byte state that depends on the tick alone, so a test can rebuild the expected
// bytes or digest of a tick later instead of keeping them. The bytes come from an xorshift
// generator, which would stay at zero if seeded with zero; tick + 1 keeps tick 0 from doing that.
std::vector<std::uint8_t> state_of(std::uint32_t tick) {
  std::vector<std::uint8_t> state(32328);
  std::uint64_t x = 0x9E3779B97F4A7C15ull * (tick + 1);
  for (auto& b : state) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<std::uint8_t>(x);
  }
  return state;
}

// Builds an encoded input frame: a 32-byte header, 8 bytes of batch header and 4 bytes per input.
// Two inputs make 48 bytes with a payload length of 16. Consecutive inputs belong to consecutive
// ticks starting at `first`.
std::vector<std::uint8_t> input_frame(std::uint16_t source, std::uint32_t sequence, std::uint32_t first,
                                      std::vector<SeatInput> inputs, std::uint64_t session = 77,
                                      std::uint8_t batch_seat = 0xFF) {
  velk::InputBatch batch;
  // The frame header counts seats from 1 and the batch from 0, so source 3 normally carries batch
  // seat 2. The value 0xFF asks for that pairing; another value makes the two disagree on purpose.
  batch.seat = batch_seat == 0xFF ? static_cast<std::uint8_t>(source - 1) : batch_seat;
  batch.count = static_cast<std::uint8_t>(inputs.size());
  batch.first_tick = first;
  for (std::size_t i = 0; i < inputs.size(); ++i) batch.entries[i] = inputs[i];
  std::vector<std::uint8_t> frame(32 + 8 + 4 * inputs.size());
  velk::GameFrameHeader h;
  h.type = velk::kFrameTypeInput;
  h.flags = velk::kFrameFlagRelayed;
  h.session_id = session;
  h.sequence = sequence;
  h.payload_length = static_cast<std::uint16_t>(frame.size() - 32);
  h.sender_seat = source;
  EXPECT_EQ(velk::encode_game_frame(h, frame.data(), frame.size()), 32u);
  EXPECT_EQ(velk::encode_input_batch(batch, frame.data() + 32, frame.size() - 32), frame.size() - 32);
  return frame;
}

// Offers the frame as session 77 and as coming from `source`. Both are given apart from what the
// frame itself says, which lets a test make the frame and its delivery contradict each other.
bool accept(AuthorityTickStore& store, const std::vector<std::uint8_t>& frame, std::uint16_t source) {
  return store.accept_input_frame(frame.data(), frame.size(), 77, source);
}

// Runs ticks with every seat's input present; seat s plays {tick + s}.
void run_ticks(AuthorityTickStore& store, std::uint32_t count) {
  // Starts at the journal head, so a test can call this again to go on where the store stands. The
  // order matters: inputs first, then the release by next_tick, then the completion, which is
  // refused for a tick not released. Clock 0 is enough because no seat is missing.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t t = store.journal_head();
    for (std::uint32_t s = 0; s < 4; ++s) ASSERT_TRUE(store.submit_input(s, t, SeatInput{static_cast<std::uint16_t>(t + s), 1, -1}));
    ASSERT_TRUE(store.next_tick(0));
    const auto state = state_of(t);
    ASSERT_TRUE(store.complete_tick(t, state.data(), state.size()).has_value()) << t;
  }
}

// Stored values are probed through submit_input: offering the stored value again succeeds,
// offering a different one fails. A value that was dropped leaves the tick free, so a different
// one is then taken.
TEST(AuthorityTickStore, InputFramesAreAdmittedOnceAndWithinTheWindow) {
  AuthorityTickStore store;
  const SeatInput a{1, 2, 3};
  const SeatInput b{9, 9, 9};
  // With the head at 0 the window covers ticks 0 to 255, so 255 is the last tick that can be
  // taken.
  EXPECT_TRUE(accept(store, input_frame(1, 10, 255, {a}), 1));
  // The three inputs are for ticks 254, 255 and 256. The first is stored and the second equals
  // what is already there before the third falls outside the window.
  EXPECT_FALSE(accept(store, input_frame(1, 11, 254, {a, a, b}), 1));  // 256 is out: whole frame fails
  // The inputs before the failure stay; the frame's sequence was not taken.
  EXPECT_TRUE(store.submit_input(0, 254, a));
  EXPECT_FALSE(store.submit_input(0, 254, b));
  // Another value for a stored tick fails, and the first value stays.
  EXPECT_FALSE(accept(store, input_frame(1, 11, 255, {b}), 1));
  // Had one of the two failed frames used up sequence 11, this one would count as a repeat: it
  // would still return true, but without storing b for tick 0.
  EXPECT_TRUE(accept(store, input_frame(1, 11, 0, {b}), 1));  // sequence 11 still new
  EXPECT_FALSE(store.submit_input(0, 255, b));
  // Equal and older sequences succeed without storing.
  EXPECT_TRUE(accept(store, input_frame(1, 11, 1, {b}), 1));
  // Sequence 5 is behind 11. The two submits that follow show that b was dropped for ticks 1 and
  // 2, as a would otherwise be refused there.
  EXPECT_TRUE(accept(store, input_frame(1, 5, 2, {b}), 1));
  EXPECT_TRUE(store.submit_input(0, 1, a));
  EXPECT_TRUE(store.submit_input(0, 2, a));
  // Across the 32-bit wrap.
  EXPECT_TRUE(accept(store, input_frame(2, 0xFFFFFFF0u, 3, {a}), 2));
  EXPECT_TRUE(accept(store, input_frame(2, 0xFFFFFFEFu, 4, {b}), 2));  // older
  // Sequences are compared modulo 2^32: 5 lies 21 steps after 0xFFFFFFF0, so it is newer although
  // the number is smaller.
  EXPECT_TRUE(accept(store, input_frame(2, 5, 5, {b}), 2));            // newer after the wrap
  // Tick 4 is still free because the older frame stored nothing, while tick 5 holds b and refuses
  // a.
  EXPECT_TRUE(store.submit_input(1, 4, a));
  EXPECT_FALSE(store.submit_input(1, 5, a));

  struct Bad { const char* what; std::vector<std::uint8_t> frame; std::uint16_t source; };
  // A stale frame would return true, so sequence 50 is chosen to be new for each seat involved;
  // the refusal then has to come from the fault named in the row. In the last row the second input
  // would belong to tick 0 after the wrap.
  const Bad bad[] = {
      {"source 0", input_frame(1, 50, 9, {a}), 0},
      {"source 5", input_frame(1, 50, 9, {a}), 5},
      {"source is not the sender", input_frame(1, 50, 9, {a}), 2},
      {"other session", input_frame(3, 50, 9, {a}, 78), 3},
      {"batch names another seat", input_frame(3, 50, 9, {a}, 77, 1), 3},
      {"tick wraps", input_frame(3, 50, 0xFFFFFFFFu, {a, a}), 3},
  };
  for (const Bad& c : bad) EXPECT_FALSE(accept(store, c.frame, c.source)) << c.what;
  // One byte less than the payload length in the header promises.
  auto truncated = input_frame(3, 60, 9, {a});
  truncated.pop_back();
  EXPECT_FALSE(accept(store, truncated, 3));
  AuthorityTickStore two_seats(0x13);  // masked to seats 0 and 1
  EXPECT_EQ(two_seats.configured_seats(), 3);
  // Seat 2 exists but is not configured. Seat 4 is refused even though its bit was set in 0x13,
  // since there are just seats 0 to 3.
  EXPECT_FALSE(two_seats.submit_input(2, 0, a));
  EXPECT_FALSE(two_seats.submit_input(4, 0, a));
}

// Uses two stores: `store` follows the case with all inputs present and later the inactive seats,
// `late` the case of a missing input. The clock value passed to next_tick is a tick number that is
// compared with the tick to release plus a grace of 3.
TEST(AuthorityTickStore, ReleaseWaitsForInputsOrTheGrace) {
  AuthorityTickStore store;
  run_ticks(store, 10);
  for (std::uint32_t s = 0; s < 4; ++s) store.submit_input(s, 10, SeatInput{static_cast<std::uint16_t>(100 + s), 0, 0});
  EXPECT_TRUE(store.next_tick(2));  // all present: at once, whatever the clock
  EXPECT_FALSE(store.next_tick(2));  // already released
  auto state = state_of(10);
  ASSERT_TRUE(store.complete_tick(10, state.data(), state.size()));

  // Seat 1 missing for tick 10: released only once the clock reaches 10 + 3, repeating its input.
  AuthorityTickStore late;
  // These ticks give seat 1 its last real input: at tick 9 it plays {9 + 1, 1, -1}, which is the
  // {10, 1, -1} expected below as its repeated input.
  run_ticks(late, 10);
  for (std::uint32_t s : {0u, 2u, 3u}) late.submit_input(s, 10, SeatInput{7, 0, 0});
  EXPECT_FALSE(late.next_tick(12));
  EXPECT_TRUE(late.next_tick(13));
  EXPECT_EQ(late.released_inputs()[1], (SeatInput{10, 1, -1}));
  EXPECT_EQ(late.released_inputs()[0], (SeatInput{7, 0, 0}));
  state = state_of(10);
  const auto record = late.complete_tick(10, state.data(), state.size());
  ASSERT_TRUE(record);
  // 0x0D is binary 1101: bit 1 is clear because seat 1's input was repeated and not received. The
  // repeated value is still recorded, so the journal holds what was really played.
  EXPECT_EQ(record->connected_mask, 0x0D);
  EXPECT_EQ(record->inputs[1], (SeatInput{10, 1, -1}));
  // Back on the first store, this plays tick 11 and moves its head to 12, the tick used below.
  // Seat 2 plays {13, 1, -1} there, its last input before it goes inactive.
  run_ticks(store, 1);

  // An inactive seat is not waited for and plays 0; a reactivated seat never heard from plays 0.
  ASSERT_TRUE(store.set_seat_active(2, false));
  ASSERT_TRUE(store.set_seat_active(3, false));
  for (std::uint32_t s : {0u, 1u}) store.submit_input(s, 12, SeatInput{5, 0, 0});
  // Seat 3 is inactive by now. Whatever becomes of this input, the released tick must show zero
  // for the seat.
  store.submit_input(3, 12, SeatInput{5, 0, 0});
  EXPECT_TRUE(store.next_tick(0));
  EXPECT_EQ(store.released_inputs()[3], SeatInput{});
  state = state_of(12);
  ASSERT_TRUE(store.complete_tick(12, state.data(), state.size()));
  // The head is now 13 and no seat has sent anything for it, so the release waits until 13 + 3 =
  // 16. Seat 2 then plays zero and not its {13, 1, -1} of tick 11: going inactive ends the
  // repeating of an old input.
  ASSERT_TRUE(store.set_seat_active(2, true));
  EXPECT_FALSE(store.next_tick(15));
  EXPECT_TRUE(store.next_tick(16));
  EXPECT_EQ(store.released_inputs()[2], SeatInput{});
  EXPECT_EQ(store.released_inputs()[3], SeatInput{});
}

TEST(AuthorityTickStore, CompletionJournalsAndCheckpoints) {
  testsupport::TempDir dir;
  AuthorityTickStore store;
  const std::string path = (dir / "a.journal").string();
  // Keeps 32 ticks in memory; the false makes the journal a lasting file, which is checked after
  // the shutdown at the end.
  ASSERT_TRUE(store.create_journal(path, 32, false));
  const auto s0 = state_of(0);
  EXPECT_FALSE(store.complete_tick(0, s0.data(), s0.size()));  // nothing released
  // No seat has sent an input, so tick 0 is released by the grace alone (0 + 3), which is why its
  // connected mask is 0 below.
  store.next_tick(3);
  // Neither the wrong tick number nor the empty state uses up the release: completing tick 0
  // properly still works afterwards.
  EXPECT_FALSE(store.complete_tick(1, s0.data(), s0.size()));
  EXPECT_FALSE(store.complete_tick(0, s0.data(), 0));
  const auto record = store.complete_tick(0, s0.data(), s0.size());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state_digest, velk::state_digest64(s0.data(), s0.size()));
  EXPECT_EQ(record->connected_mask, 0);
  // The record's rng_word is the first four bytes of the state, read in the machine's own byte
  // order.
  std::uint32_t word;
  std::memcpy(&word, s0.data(), 4);
  EXPECT_EQ(record->rng_word, word);
  ASSERT_TRUE(store.latest_checkpoint());
  // A checkpoint carries the number of the next tick to run, not of the tick that made its state:
  // the state after tick 0 is checkpoint 1, and the state after tick 29 is checkpoint 30.
  EXPECT_EQ(store.latest_checkpoint()->tick, 1u);
  EXPECT_EQ(store.latest_checkpoint()->state, s0);

  run_ticks(store, 29);
  EXPECT_EQ(store.latest_checkpoint()->tick, 30u);
  EXPECT_EQ(store.latest_checkpoint()->state, state_of(29));
  // Makes 100 ticks in all. Memory keeps the last 32, so its base is 100 - 32 = 68, and the read
  // from tick 0 below has to fetch ticks 0 to 67 from the file.
  run_ticks(store, 70);
  EXPECT_EQ(store.memory_base(), 68u);

  std::vector<velk::TickRecord> records(100);
  ASSERT_EQ(store.read_records(0, 100, records.data()), 100u);
  // Starts at 1 because tick 0 was completed without inputs and has a mask of 0 instead of 15.
  for (std::uint32_t t = 1; t < 100; ++t) {
    EXPECT_EQ(records[t].tick, t);
    EXPECT_EQ(records[t].inputs[2], (SeatInput{static_cast<std::uint16_t>(t + 2), 1, -1}));
    EXPECT_EQ(records[t].connected_mask, 15);
    EXPECT_EQ(records[t].state_digest, velk::state_digest64(state_of(t).data(), 32328));
  }
  // A read past the head is cut short and not refused: from 95 there are five ticks left before
  // 100, and from 100 there are none.
  EXPECT_EQ(store.read_records(95, 10, records.data()), 5u);
  EXPECT_EQ(store.read_records(100, 1, records.data()), 0u);
  store.shutdown();
  EXPECT_TRUE(std::filesystem::exists(path));  // persistent
}

// No journal is created or opened here, so the records can be read back from memory alone.
TEST(AuthorityTickStore, MemoryOnlyStoreReadsBack) {
  AuthorityTickStore store(15, 0, 3);  // interval 0 becomes 1: every tick is a checkpoint
  run_ticks(store, 3);
  EXPECT_EQ(store.latest_checkpoint()->tick, 3u);
  velk::TickRecord out[3];
  EXPECT_EQ(store.read_records(0, 3, out), 3u);
  EXPECT_EQ(out[2].tick, 2u);
}

// Gives each test its own folder, writes journals there with `make`, and reopens them with `opens`
// or `refusal` in a fresh store, so that what is seen comes from the file and not from the memory
// of the store that wrote it.
class JournalFiles : public ::testing::Test {
 protected:
  // Plays the given number of ticks into a lasting journal and shuts the store down, so the file
  // is complete before a test measures, alters or reopens it.
  std::string make(std::uint32_t ticks, const std::string& name = "s.journal") {
    const std::string path = (dir / name).string();
    AuthorityTickStore store;
    EXPECT_TRUE(store.create_journal(path, 1000, false));
    run_ticks(store, ticks);
    store.shutdown();
    return path;
  }
  // Fills the results asked for whether or not the open succeeds. They are copied out because the
  // store ends with this call. A checkpoint of 0xFFFFFFFF means that the store has none.
  bool opens(const std::string& path, std::uint32_t* head = nullptr, std::uint32_t* checkpoint = nullptr,
             std::string* problem = nullptr, std::uint64_t session = 0) {
    AuthorityTickStore store;
    const bool ok = store.open_journal(path, 1000, session);
    if (head) *head = store.journal_head();
    if (checkpoint) *checkpoint = store.latest_checkpoint() ? store.latest_checkpoint()->tick : 0xFFFFFFFFu;
    if (problem) *problem = store.problem();
    return ok;
  }
  // Why the journal at `path` is refused (empty when it opens).
  std::string refusal(const std::string& path, std::uint64_t session = 0) {
    std::string problem;
    return opens(path, nullptr, nullptr, &problem, session) ? "" : problem;
  }
  testsupport::TempDir dir;
};

constexpr std::size_t kHeader = velk::kJournalHeaderSize;

// Tells two kinds of damage apart: an incomplete record at the end is cut away and the journal
// opens, while a wrong value in the header or in a whole record refuses the file.
TEST_F(JournalFiles, TornTailIsCutAndRecordsAreChecked) {
  const std::string path = make(5);
  EXPECT_EQ(std::filesystem::file_size(path), kHeader + 36 * 5);
  // Adds 20 bytes of a sixth record, which needs 36. Opening shortens the file itself back to 32 +
  // 36 * 5 = 212 bytes, so later records are appended right after the last whole one.
  std::filesystem::resize_file(path, kHeader + 36 * 5 + 20);
  std::uint32_t head = 0;
  EXPECT_TRUE(opens(path, &head));
  EXPECT_EQ(head, 5u);
  EXPECT_EQ(std::filesystem::file_size(path), 212u);

  // Each refusal names the file and what is wrong in it.
  struct Case { const char* what; std::size_t offset; std::uint8_t value; const char* problem; };
  // Numbers in the file have their high byte first, so a small value goes into the last byte of
  // its field: bytes 8 to 11 hold the version and 12 to 15 the record size. Record 3 starts at 32
  // + 36 * 3 = 140, and offset 3 is the low byte of its tick. The settings word is 80000000 in a
  // good file; clearing byte 20 gives 00000000 and setting byte 22 gives 80000100.
  const Case cases[] = {
      {"record 3 carries tick 4", kHeader + 36 * 3 + 3, 4, "record 3 (at byte 140) holds tick 4"},
      {"padding not zero", kHeader + 36 * 2 + 30, 1, "record 2 (at byte 104) has padding bytes that are not zero (00 01 00)"},
      {"version 4", 11, 4, "has version 4; this build reads versions 1 to 3"},
      {"record size 35", 15, 35, "has records of 35 bytes; this build reads records of 36 bytes"},
      {"magic", 0, 'X', "does not begin with \"VELKJNL2\" (it begins with 58 45 4c 4b 4a 4e 4c 32)"},
      {"a match of 0 players", 19, 0, "records a match of 0 players (1 to 4)"},
      {"a match of 5 players", 19, 5, "records a match of 5 players (1 to 4)"},
      {"match settings of an earlier build", 20, 0, "records match settings this build does not read (word 00000000)"},
      {"match settings of a later build", 22, 1, "records match settings this build does not read (word 80000100)"},
  };
  const std::string copy = (dir / "copy.journal").string();
  for (const Case& c : cases) {
    // Reads the good file again for each case, so that exactly one byte differs from a journal
    // that opens.
    auto bytes = testsupport::read_file(path);
    bytes[c.offset] = c.value;
    testsupport::write_file(copy, bytes);
    EXPECT_EQ(refusal(copy), copy + ": " + c.problem) << c.what;
  }
  const std::string short_one = (dir / "short.journal").string(), missing = (dir / "missing.journal").string();
  // Zero bytes are not the start of a real header, so this is refused and not taken for a journal
  // cut short. The message speaks of 16 bytes because that is the shortest header, the one of
  // version 1.
  testsupport::write_file(short_one, std::vector<unsigned char>(15, 0));
  EXPECT_EQ(refusal(short_one), short_one + ": is 15 bytes long, shorter than its 16-byte header");
  EXPECT_EQ(refusal(missing), missing + ": cannot be opened: No such file or directory");
  // The link leads to a journal that opens under its own name, so the refusal is about the link
  // alone.
  std::filesystem::create_symlink(path, dir / "link.journal");
  EXPECT_EQ(refusal((dir / "link.journal").string()), (dir / "link.journal").string() + ": is a symbolic link");

  // Head 0 opens; a reopened journal goes on from its head.
  const std::string empty = make(0, "e.journal");
  EXPECT_TRUE(opens(empty));
  AuthorityTickStore store;
  // Only two ticks are kept in memory, so the base is 5 - 2 = 3 after the open. The read of seven
  // records below then spans ticks written before and after the reopening.
  ASSERT_TRUE(store.open_journal(path, 2));
  EXPECT_EQ(store.memory_base(), 3u);
  run_ticks(store, 2);
  velk::TickRecord out[7];
  ASSERT_EQ(store.read_records(0, 7, out), 7u);
  EXPECT_EQ(out[6].tick, 6u);
  EXPECT_FALSE(store.create_journal(path, 2, false));  // one journal at a time
}

// Nothing but the journal is written: no state goes to disk on a tick's way, and a restart
// replays the journal without opening any other file beside it (a FIFO there once held the open
// for good).
TEST_F(JournalFiles, OnlyTheJournalIsWrittenAndNothingBesideItIsRead) {
  // A hundred ticks pass several checkpoints, which would show as further files in the folder if
  // checkpoints went to disk.
  const std::string path = make(100);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files.push_back(entry.path().string());
  EXPECT_EQ(files, std::vector<std::string>{path});

  // Removing a file that does not exist is no error. It clears the name in case the check above
  // failed, as mkfifo refuses a name already in use.
  std::filesystem::remove(path + ".snapshot.0");
  ASSERT_EQ(::mkfifo((path + ".snapshot.0").c_str(), 0600), 0);
  testsupport::write_text(path + ".snapshot.1", "VELKSNP1 of another build");
  std::atomic<bool> opened{false};
  std::uint32_t head = 0, checkpoint = 0;
  // Opening a FIFO for reading blocks until a writer comes, so the open runs on its own thread and
  // the test can give up waiting after 3 seconds. The flag is atomic because it is polled
  // meanwhile; head and checkpoint are read only after the join.
  std::thread open([&] {
    EXPECT_TRUE(opens(path, &head, &checkpoint));
    opened = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!opened && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Taken before the FIFO is released below, since a stuck open would then finish and set the flag
  // too late to count.
  const bool in_time = opened;
  if (!in_time) {  // let an open that waits on the FIFO go on
    // With O_NONBLOCK this fails at once if nobody is reading, and otherwise lets the waiting
    // reader through. Without it the join below could wait for good.
    const int writer = ::open((path + ".snapshot.0").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  open.join();
  EXPECT_TRUE(in_time) << "the open waited on a FIFO beside the journal";
  EXPECT_EQ(head, 100u);
  EXPECT_EQ(checkpoint, 0xFFFFFFFFu) << "a restart replays from the first tick";
}

// A journal whose authority ended between the file's creation and its header's write (an empty
// file, or a header cut short) holds no tick: it opens as an empty journal, written anew with
// this start's match and session, and goes on from tick 0. A short file of anything else is not
// a journal.
TEST_F(JournalFiles, AJournalWithoutItsHeaderIsEmpty) {
  const std::string whole = make(3);
  const auto header = testsupport::read_file(whole);
  const std::string path = (dir / "h.journal").string();
  const velk::JournalMatch match{2, {.extended_visibility = true}};
  // The lengths cover an empty file, a cut inside the 8-byte magic and right after it, one past
  // the 16 bytes of the version 1 header, and one a single byte short of the full header.
  for (const std::size_t kept : {std::size_t{0}, std::size_t{5}, std::size_t{8}, std::size_t{20}, kHeader - 1}) {
    SCOPED_TRACE(kept);
    testsupport::write_file(path, std::vector<unsigned char>(header.begin(), header.begin() + kept));
    AuthorityTickStore store;
    ASSERT_TRUE(store.open_journal(path, 10, 0x5E55, match)) << store.problem();
    EXPECT_EQ(store.journal_head(), 0u);
    EXPECT_EQ(store.journal_match(), match);
    EXPECT_EQ(store.journal_session(), 0x5E55u);
    run_ticks(store, 2);
    store.shutdown();
    // 32 + 72 = 104 bytes: the header was written over the leftover bytes and not appended to
    // them, which the second open confirms by reading it back.
    EXPECT_EQ(std::filesystem::file_size(path), kHeader + 36 * 2);
    AuthorityTickStore again;
    ASSERT_TRUE(again.open_journal(path, 10, 0x5E55)) << again.problem();
    EXPECT_EQ(again.journal_head(), 2u);
    EXPECT_EQ(again.journal_match(), match);
  }
  // Agrees with the magic for six letters and differs in the seventh, so it is not a header cut
  // short, unlike the 5-byte case above.
  testsupport::write_text(path, "VELKJNX");
  EXPECT_EQ(refusal(path), path + ": is 7 bytes long, shorter than its 16-byte header");
}

// A journal records the match it plays (its player count and the settings that change it) and its
// session: one of another session is refused, naming the file and both sessions. One of version 2,
// from the build before, records no session (it was named after it) and opens for any; one of
// version 1 records neither and reads as it always did.
TEST_F(JournalFiles, AJournalRecordsItsMatchAndSessionAndEarlierVersionsStillOpen) {
  const std::string path = (dir / "m.journal").string();
  {
    AuthorityTickStore store;
    // Five players are more than a match can have. The refusal leaves the store without a journal,
    // so the next line can create one at the same path.
    EXPECT_FALSE(store.create_journal(path, 10, false, {5, {}}));
    ASSERT_TRUE(store.create_journal(path, 10, false, {2, {.extended_visibility = true}}, 0xABCDEF0123));
    run_ticks(store, 3);
    store.shutdown();
  }
  AuthorityTickStore store;
  ASSERT_TRUE(store.open_journal(path, 10, 0xABCDEF0123)) << store.problem();
  EXPECT_EQ(store.journal_match(), (velk::JournalMatch{2, {.extended_visibility = true}}));
  EXPECT_EQ(store.journal_session(), 0xABCDEF0123u);
  EXPECT_EQ(store.journal_head(), 3u);
  store.shutdown();
  EXPECT_EQ(refusal(path, 0xABCDEF0124),
            path + ": is the journal of session 000000abcdef0123, not of this session 000000abcdef0124");

  // Version 2: the same header with no session in it.
  auto v2_bytes = testsupport::read_file(path);
  // Byte 11 is the low byte of the version, and bytes 24 to 31 hold the session.
  v2_bytes[11] = 2;
  std::fill(v2_bytes.begin() + 24, v2_bytes.begin() + 32, 0);
  const std::string v2_path = (dir / "v2.journal").string();
  testsupport::write_file(v2_path, v2_bytes);
  AuthorityTickStore v2;
  // The session asked for differs from the one the journal was first made with. It opens because
  // version 2 has no session to compare.
  ASSERT_TRUE(v2.open_journal(v2_path, 10, 0xABCDEF0124)) << v2.problem();
  EXPECT_EQ(v2.journal_match(), (velk::JournalMatch{2, {.extended_visibility = true}}));
  EXPECT_FALSE(v2.journal_session());
  v2.shutdown();
  // Version 2 must have zeros where version 3 puts the session, so one stray byte there refuses
  // the file.
  v2_bytes[27] = 1;
  testsupport::write_file(v2_path, v2_bytes);
  EXPECT_EQ(refusal(v2_path), v2_path + ": has header bytes 24 to 31 that are not zero (00 00 00 01 00 00 00 00)");

  // The same records behind the 16-byte header of version 1.
  auto bytes = testsupport::read_file(path);
  // Cuts out header bytes 16 to 31, so the records follow directly on the 16 bytes that version 1
  // has. They are unchanged, as the digest check below shows.
  bytes.erase(bytes.begin() + velk::kJournalHeaderSizeV1, bytes.begin() + kHeader);
  bytes[11] = 1;
  const std::string old = (dir / "v1.journal").string();
  testsupport::write_file(old, bytes);
  AuthorityTickStore v1;
  ASSERT_TRUE(v1.open_journal(old, 10)) << v1.problem();
  EXPECT_FALSE(v1.journal_match());
  EXPECT_EQ(v1.journal_head(), 3u);
  velk::TickRecord records[3];
  ASSERT_EQ(v1.read_records(0, 3, records), 3u);
  EXPECT_EQ(records[2].state_digest, velk::state_digest64(state_of(2).data(), 32328));
  run_ticks(v1, 1);  // appended after its last record
  v1.shutdown();
  // 16 + 36 * 4 = 160 bytes: appending to an old journal keeps its short header and does not turn
  // it into a newer version.
  EXPECT_EQ(std::filesystem::file_size(old), velk::kJournalHeaderSizeV1 + 36 * 4);
}

// A datagram's sequence against the last one taken from its seat: later is new, the same or a
// little earlier is stale (repeated, replayed, overtaken), and one of a client's first ones far
// before the last is a player back with a new program.
TEST(AuthorityTickStore, ASequenceIsNewStaleOrThatOfARestartedClient) {
  using velk::SequenceAge;
  struct Case {
    bool has_last;
    std::uint32_t last, sequence;
    SequenceAge age;
  };
  // The pairs mark the limits. After 100, sequence 37 is 63 behind and stale, while 36 is 64
  // behind and a restart. After 5000, sequence 1024 still counts as one of a client's first and
  // 1025 does not. The rows with 0xFFFFFFF0 show that ahead and behind are judged across the wrap.
  const Case cases[] = {
      {false, 0, 0, SequenceAge::kNew},          {true, 10, 11, SequenceAge::kNew},
      {true, 10, 10, SequenceAge::kStale},       {true, 10, 5, SequenceAge::kStale},
      {true, 0xFFFFFFF0u, 5, SequenceAge::kNew}, {true, 5, 0xFFFFFFF0u, SequenceAge::kStale},
      {true, 5000, 1, SequenceAge::kRestarted},  {true, 5000, 1024, SequenceAge::kRestarted},
      {true, 5000, 1025, SequenceAge::kStale},   {true, 100, 37, SequenceAge::kStale},
      {true, 100, 36, SequenceAge::kRestarted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velk::sequence_age(c.has_last, c.last, c.sequence), c.age) << c.last << " then " << c.sequence;
  }
  // A seat that went inactive keeps its last sequence: its old frames stay stale.
  AuthorityTickStore store;
  const auto frame = input_frame(1, 300, 0, {SeatInput{1, 0, 0}});
  EXPECT_EQ(store.admit_input_frame(frame.data(), frame.size(), 77, 1), velk::InputAdmission::kTaken);
  ASSERT_TRUE(store.set_seat_active(0, false));
  EXPECT_EQ(store.admit_input_frame(frame.data(), frame.size(), 77, 1), velk::InputAdmission::kStale);
  // Sequence 1 is 299 behind 300 and so counts as a restart, even while the seat is inactive. It
  // repeats the same input for tick 0, so the outcome depends on the sequence and not on a
  // conflicting value.
  const auto fresh = input_frame(1, 1, 0, {SeatInput{1, 0, 0}});
  EXPECT_EQ(store.admit_input_frame(fresh.data(), fresh.size(), 77, 1), velk::InputAdmission::kTaken);
}

// A sequence far past the last one taken, by more than any client sends in the time since, is
// none of the seat's; and a seat's early frames sent again count as its restart once, a later
// restart only after the seat has been silent.
TEST(AuthorityTickStore, AFarSequenceIsNoneOfTheSeatsAndEarlyFramesRestartItOnce) {
  struct Far {
    std::uint32_t last, sequence;
    std::uint64_t since_ns;
    bool far;
  };
  // A jump of 65536 is allowed at once, plus one more for each 62,500 ns since the last, which is
  // 16,000 a second: after one second 65536 + 16000 = 81536 passes and 81537 is far. From
  // 0xFFFFFFF0 to 0xFFF0 is exactly 65536 across the wrap. A sequence behind the last is not far,
  // and a distance of exactly 2^31 is not counted as ahead.
  const Far cases[] = {
      {10, 10 + 65536, 0, false},           {10, 10 + 65537, 0, true},
      {10, 0x7FFFFFF0u, 0, true},           {10, 10 + 65537, 62'500, false},
      {10, 10 + 81536, 1'000'000'000, false}, {10, 10 + 81537, 1'000'000'000, true},
      {0xFFFFFFF0u, 0xFFF0u, 0, false},     {0xFFFFFFF0u, 0xFFF1u, 0, true},
      {5000, 1, 0, false},                  {10, 0x8000000Au, 0, false},
  };
  for (const Far& c : cases) {
    EXPECT_EQ(velk::sequence_far_past(c.last, c.sequence, c.since_ns), c.far)
        << c.last << " then " << c.sequence << " " << c.since_ns << " ns later";
  }
  AuthorityTickStore store;
  // Sends the same input for the same tick each time, so the sequence and the silence alone decide
  // the result.
  const auto admit = [&](std::uint32_t sequence, bool silent) {
    const auto frame = input_frame(1, sequence, 0, {SeatInput{1, 0, 0}});
    return store.admit_input_frame(frame.data(), frame.size(), 77, 1, silent);
  };
  using velk::InputAdmission;
  EXPECT_EQ(admit(5000, false), InputAdmission::kTaken);
  EXPECT_EQ(admit(10, false), InputAdmission::kTaken) << "the seat's first restart";
  EXPECT_EQ(admit(500, false), InputAdmission::kTaken);
  // By its age this would be a restart again, 490 behind the 500 just taken, but the seat has used
  // its one restart without a silence. The last call, with `silent` set, is let through.
  EXPECT_EQ(admit(10, false), InputAdmission::kStale) << "its early frame again";
  EXPECT_EQ(admit(20, false), InputAdmission::kStale);
  EXPECT_EQ(admit(1, true), InputAdmission::kTaken) << "a program started again after a silence";
}

TEST_F(JournalFiles, TemporaryJournalIsExclusiveAndRemovedAtShutdown) {
  const std::string target = (dir / "target").string();
  testsupport::write_text(target, "keep");
  const std::string planted_file = (dir / "file.journal").string();
  testsupport::write_text(planted_file, "x");
  const std::string planted_link = (dir / "link.journal").string();
  std::filesystem::create_symlink(target, planted_link);
  // Neither an existing file nor a link may be taken over: the creation fails, and the checks
  // below show that the file and the link's target keep their contents.
  for (const std::string& name : {planted_file, planted_link}) {
    AuthorityTickStore store;
    EXPECT_FALSE(store.create_journal(name, 10, true)) << name;
  }
  EXPECT_EQ(testsupport::read_text(target), "keep");
  EXPECT_EQ(testsupport::read_text(planted_file), "x");

  const std::string path = (dir / "t.journal").string();
  AuthorityTickStore store;
  // Refused because a store has to keep at least one tick in memory. No file is left behind, or
  // the exclusive creation of the same path below would fail.
  EXPECT_FALSE(store.create_journal(path, 0, true));
  EXPECT_FALSE(store.create_journal("", 10, true));
  ASSERT_TRUE(store.create_journal(path, 10, true));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  run_ticks(store, 31);
  EXPECT_EQ(store.latest_checkpoint()->tick, 30u);
  // A temporary journal is deleted by the shutdown, while the lasting ones in the tests above
  // stay.
  store.shutdown();
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The control record.
velk::AuthorityControlRecord sample_record() {
  // The session is above 2^63 and the packet sequence is the largest 32-bit value, so a reader or
  // writer that went through signed or floating-point numbers would change them.
  velk::AuthorityControlRecord r;
  r.lobby_id = "lobby-1";
  r.host_secret = "s3cr3t";
  r.session_id = 0xFEDCBA9876543210ull;
  r.relay_address = "relay.example.net";
  r.relay_port = 40000;
  r.packet_sequence = 4294967295u;
  return r;
}

TEST(AuthorityControl, WrittenRecordReadsBackOwnerOnlyOnOneLine) {
  testsupport::TempDir dir;
  const std::string path = (dir / "authority-control.json").string();
  // With a mask of 0 nothing is taken away from the permissions asked for, so the mode 0600 found
  // below has to come from the writer itself. The mask belongs to the whole process, so it is put
  // back before the first assertion can end the test.
  const mode_t old_mask = ::umask(0);
  const bool written = velk::write_authority_control(path, sample_record());
  ::umask(old_mask);
  ASSERT_TRUE(written);
  const std::string text = testsupport::read_text(path);
  // Compares the exact text: members in alphabetical order, one line, and a newline at the end.
  EXPECT_EQ(text,
            "{\"host_secret\":\"s3cr3t\",\"lobby_id\":\"lobby-1\",\"packet_sequence\":4294967295,"
            "\"relay_address\":\"relay.example.net\",\"relay_port\":40000,\"session_id\":18364758544493064720,"
            "\"version\":1}\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  const auto back = velk::read_authority_control(path);
  ASSERT_TRUE(back.valid);
  EXPECT_EQ(back.host_secret, "s3cr3t");
  EXPECT_EQ(back.session_id, 0xFEDCBA9876543210ull);
  EXPECT_EQ(back.packet_sequence, 4294967295u);
  EXPECT_EQ(back.relay_port, 40000);

  // A link planted at the temporary name is not followed.
  const std::string target = (dir / "target").string();
  testsupport::write_text(target, "keep");
  std::filesystem::create_symlink(target, path + ".tmp");
  auto next = sample_record();
  next.packet_sequence = 5;
  ASSERT_TRUE(velk::write_authority_control(path, next));
  EXPECT_EQ(testsupport::read_text(target), "keep");
  EXPECT_EQ(velk::read_authority_control(path).packet_sequence, 5u);

  auto bad = sample_record();
  // One byte over the limit of 64. Both refused writes leave the file as it was, still with packet
  // sequence 5.
  bad.lobby_id = std::string(65, 'a');
  EXPECT_FALSE(velk::write_authority_control(path, bad));
  bad = sample_record();
  bad.relay_port = 0;
  EXPECT_FALSE(velk::write_authority_control(path, bad));
  EXPECT_EQ(velk::read_authority_control(path).packet_sequence, 5u);  // previous record stays
}

TEST(AuthorityControl, ReaderIsStrict) {
  testsupport::TempDir dir;
  const std::string path = (dir / "c.json").string();
  // The members most cases share, without braces. Port, version and packet sequence are left out
  // so that each row can add, omit or spoil them.
  const std::string base =
      R"("host_secret":"s","lobby_id":"l","relay_address":"r","session_id":9)";
  auto rec = [&](const std::string& more) { return "{" + base + more + "}\n"; };
  // A well-formed record padded to an exact size with an unknown member.
  auto padded = [&](std::size_t size) {
    std::string text = rec(R"(,"relay_port":1,"version":1,"x":"")");
    // The text ends with a quote, a brace and a newline, so three from the end lies inside the
    // empty value of "x". The size asked for must not be below the length of the unpadded text, or
    // the unsigned subtraction wraps.
    text.insert(text.size() - 3, size - text.size(), 'p');
    return text;
  };
  // An invalid record says what is wrong (empty: valid), never quoting a field: the file holds the
  // secret.
  const std::string secret = "s3cr3t-of-the-lobby";
  struct Case { const char* what; std::string text; const char* problem; };
  // Byte positions in the messages count from 1. The record with trailing text is 97 bytes long
  // with its newline, so the extra letter is byte 98; in the broken one, byte 50 is the 7 that
  // stands where a colon is needed. The rows with 4096 and 4097 bytes sit on either side of the
  // size limit.
  const Case cases[] = {
      {"no packet_sequence", rec(R"(,"relay_port":1,"version":1)"), ""},
      {"4096 bytes", padded(4096), ""},
      {"4097 bytes", padded(4097), "is 4097 bytes, more than 4096"},
      {"version 2", rec(R"(,"relay_port":1,"version":2)"), "has version 2; this build reads version 1"},
      {"no version", rec(R"(,"relay_port":1)"), "has no \"version\""},
      {"version as text", rec(R"(,"relay_port":1,"version":"1")"), "has a \"version\" that is not a whole number"},
      {"port 0", rec(R"(,"relay_port":0,"version":1)"), "\"relay_port\" is 0"},
      {"port 65536", rec(R"(,"relay_port":65536,"version":1)"), "\"relay_port\" is not a whole number from 0 to 65535"},
      {"port negative", rec(R"(,"relay_port":-1,"version":1)"), "\"relay_port\" is not a whole number from 0 to 65535"},
      {"no port", rec(R"(,"version":1)"), "\"relay_port\" is missing"},
      {"sequence 2^32", rec(R"(,"relay_port":1,"version":1,"packet_sequence":4294967296)"),
       "\"packet_sequence\" is not a whole number from 0 to 4294967295"},
      {"lobby of 65 bytes",
       R"({"host_secret":"s","lobby_id":")" + std::string(65, 'l') +
           R"(","relay_address":"r","relay_port":1,"session_id":9,"version":1})",
       "\"lobby_id\" is 65 bytes (1 to 64)"},
      {"secret of 129 bytes",
       R"({"host_secret":")" + std::string(129, 's') +
           R"(","lobby_id":"l","relay_address":"r","relay_port":1,"session_id":9,"version":1})",
       "\"host_secret\" is 129 bytes (1 to 128)"},
      {"secret as a number",
       R"({"host_secret":5,"lobby_id":"l","relay_address":"r","relay_port":1,"session_id":9,"version":1})",
       "\"host_secret\" is not a string"},
      {"session 0", R"({"host_secret":"s","lobby_id":"l","relay_address":"r","relay_port":1,"session_id":0,"version":1})",
       "\"session_id\" is 0"},
      {"comment", "/* c */" + rec(R"(,"relay_port":1,"version":1)"), "is not JSON (at byte 1)"},
      {"trailing text", rec(R"(,"relay_port":1,"version":1)") + "x", "is not JSON (at byte 98)"},
      {"broken after the secret", R"({"host_secret":")" + secret + R"(", "lobby_id" 7})", "is not JSON (at byte 50)"},
      {"not an object", "[1]\n", "is not a JSON object"},
      {"empty", "", "is not JSON (at byte 1)"},
  };
  for (const Case& c : cases) {
    testsupport::write_text(path, c.text);
    const auto r = velk::read_authority_control(path);
    EXPECT_EQ(r.valid, *c.problem == '\0') << c.what;
    EXPECT_EQ(r.problem, c.problem) << c.what;
    EXPECT_EQ(r.problem.find(secret), std::string::npos) << c.what;
    if (r.valid) {
      // No valid row gives a packet sequence, so a missing one has to read as 0 and is not an
      // error.
      EXPECT_EQ(r.packet_sequence, 0u);
    }
  }
  std::filesystem::create_directory(dir / "folder.json");
  EXPECT_EQ(velk::read_authority_control((dir / "folder.json").string()).problem, "is not a regular file");
  EXPECT_EQ(velk::read_authority_control((dir / "none.json").string()).problem,
            "cannot be opened: No such file or directory");
  EXPECT_EQ(velk::read_authority_control("").problem, "no path given");
}

}  // namespace authority_store_test
}  // namespace
