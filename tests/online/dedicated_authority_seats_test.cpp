// The dedicated authority's start and seat service in the test process: the authority against
// the test relay on 127.0.0.1, seat clients the test plays with relay sessions and hand-built
// frames, a clock the test moves and temporary state folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "online/authority_state.h"
#include "online/dedicated_authority.h"
#include "online/gameplay_state.h"
#include "online/relay_link.h"
#include "online/state_digest.h"
#include "tests/online/authority_fixtures.h"
#include "tests/online/fake_match.h"
#include "tests/online/net_fixtures.h"
#include "tests/online/wire_fixtures.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace {
namespace dedicated_authority_seats_test {

namespace fs = std::filesystem;
using namespace authoritytest;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using velk::AuthorityState;
using velk::SeatInput;

std::string hex16(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

class DedicatedAuthority : public AuthorityTest {
 protected:
  void SetUp() override {
    AuthorityTest::SetUp();
    enter_fake_gameplay(mem_.rdram());
  }

  bool start(std::string& error) { return AuthorityTest::start(error, StepClock::Mode::kJump); }
  void start() {
    std::string error;
    ASSERT_TRUE(start(error)) << error;
  }

  // Sends, waits until the relay has passed `count` more datagrams to the authority, then pumps.
  void deliver(const std::function<void()>& send, std::size_t count = 1) {
    forward(send, count);
    velk::pump_dedicated_authority();
  }
  // Raw bytes from relay seat `source` to the authority, as the relay would forward them.
  void deliver_raw(std::uint16_t source, const Bytes& frame) {
    ASSERT_TRUE(relay_->send_raw(kSession, 0, wiretest::envelope_bytes(velk::kRelayData, kSession, source, 0, frame)));
    velk::pump_dedicated_authority();
  }

  // The frame with another header sequence.
  static Bytes numbered(Bytes frame, std::uint32_t sequence) {
    wiretest::put_u32(frame, 16, sequence);
    return frame;
  }
  // An input frame of `seat` for ticks first..first + count - 1, all `input`.
  static Bytes inputs_of(const SeatClient& seat, SeatInput input, std::uint32_t first = 0, std::uint8_t count = 10) {
    velk::InputBatch batch;
    batch.seat = static_cast<std::uint8_t>(seat.seat() - 1);
    batch.count = count;
    batch.first_tick = first;
    std::fill_n(batch.entries.begin(), count, input);
    Bytes payload(8 + 4 * count);
    EXPECT_EQ(velk::encode_input_batch(batch, payload.data(), payload.size()), payload.size());
    return seat.frame(velk::kFrameTypeInput, 0, payload);
  }

  // One tick with the console in gameplay: the tick wait, a step, the completion.
  void play_tick() {
    velk::await_authority_tick(mem_.rdram());
    step_fake_gameplay(mem_.rdram());
    velk::complete_authority_tick(mem_.rdram());
  }
  std::uint32_t head() { return with_authority([](AuthorityState& s) { return s.store->journal_head(); }); }
  std::uint8_t active_seats() { return with_authority([](AuthorityState& s) { return s.store->active_seats(); }); }
  static bool connected(std::uint32_t l) { return with_authority([l](AuthorityState& s) { return s.seats.connected[l]; }); }
  static std::uint32_t heard(std::uint32_t l) {
    return with_authority([l](AuthorityState& s) { return s.seats.heard_sequence[l]; });
  }
  // One tick: the input port `port` plays in it.
  std::uint16_t tick_input(int port) {
    velk::await_authority_tick(mem_.rdram());
    std::uint16_t buttons = 0xFFFF;
    float x = 0, y = 0;
    EXPECT_TRUE(velk::authority_port_input(port, buttons, x, y));
    step_fake_gameplay(mem_.rdram());
    velk::complete_authority_tick(mem_.rdram());
    return buttons;
  }
};

// ---- start --------------------------------------------------------------------------------------

TEST_F(DedicatedAuthority, PrivateStartRefusesBadCredentialsAndPlayerCountsBeforeTheRelay) {
  const std::string credentials = "dedicated session, relay endpoint, or authority token is missing or invalid";
  const std::string players = "VELK_DEDICATED_PLAYERS must be from 1 through 4";
  struct Case {
    const char* variable;
    const char* value;  // null: unset
    std::string error;
  };
  const std::vector<Case> cases = {
      {"VELK_DEDICATED_SESSION", "0", credentials},       {"VELK_DEDICATED_SESSION", nullptr, credentials},
      {"VELK_DEDICATED_SESSION", "18446744073709551616", credentials},
      {"VELK_DEDICATED_RELAY_PORT", "0", credentials},    {"VELK_DEDICATED_RELAY_PORT", "65536", credentials},
      {"VELK_DEDICATED_RELAY_PORT", "80x", credentials},  {"VELK_DEDICATED_RELAY_HOST", "", credentials},
      {"VELK_DEDICATED_TOKEN", nullptr, credentials},     {"VELK_DEDICATED_PLAYERS", "0", players},
      {"VELK_DEDICATED_PLAYERS", "5", players},           {"VELK_DEDICATED_PLAYERS", "+2", players},
      {"VELK_DEDICATED_PLAYERS", " 2", players},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + (c.value != nullptr ? c.value : "(unset)"));
    set_private_credentials(env_, relay_->port());
    env_.unset("VELK_DEDICATED_PLAYERS");
    if (c.value != nullptr) {
      env_.set(c.variable, c.value);
    } else {
      env_.unset(c.variable);
    }
    std::string error;
    EXPECT_FALSE(velk::start_private_dedicated_authority(error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(velk::dedicated_authority_active());
  }
  EXPECT_EQ(relay_->received(), 0u) << "nothing reached the relay";
}

TEST_F(DedicatedAuthority, PlayerCountAndMemoryFramesAreCheckedWhole) {
  struct Case {
    const char* players;  // null: unset
    const char* frames;   // null: unset
    bool started;
    std::uint32_t player_count;
  };
  const Case cases[] = {{nullptr, nullptr, true, 4}, {"", "32", true, 4}, {"2", "1000000", true, 2},
                        {"1", "31", false, 0},       {"3", "1000001", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("players=") + (c.players ? c.players : "(unset)") + " frames=" +
                 (c.frames ? c.frames : "(unset)"));
    c.players ? env_.set("VELK_DEDICATED_PLAYERS", c.players) : env_.unset("VELK_DEDICATED_PLAYERS");
    c.frames ? env_.set("VELK_DEDICATED_JOURNAL_MEMORY_FRAMES", c.frames)
             : env_.unset("VELK_DEDICATED_JOURNAL_MEMORY_FRAMES");
    const std::size_t descriptors = relaytest::open_descriptors();
    std::string error;
    EXPECT_EQ(start(error), c.started) << error;
    if (c.started) {
      EXPECT_EQ(with_authority([](AuthorityState& s) { return s.player_count; }), c.player_count);
      EXPECT_TRUE(velk::dedicated_authority_active());
    } else {
      EXPECT_EQ(error, "VELK_DEDICATED_JOURNAL_MEMORY_FRAMES must be 32..1000000");
      EXPECT_EQ(relaytest::open_descriptors(), descriptors) << "the relay socket is closed again";
    }
    velk::reset_dedicated_authority();
  }
}

TEST_F(DedicatedAuthority, RelayAdmissionFailuresLeaveNoSocketOpen) {
  const std::size_t descriptors = relaytest::open_descriptors();
  std::string error;
  EXPECT_FALSE(velk::start_dedicated_authority(kSession, {"127.0.0.1", 0}, Bytes{1}, error));
  EXPECT_EQ(error, "dedicated session, relay endpoint, or authority token is invalid");
  // A token the relay session refuses to send.
  const Bytes oversized(velk::kRelayTokenMax + 1, 'x');
  EXPECT_FALSE(velk::start_dedicated_authority(kSession, {"127.0.0.1", relay_->port()}, oversized, error));
  EXPECT_EQ(error, "dedicated authority could not begin relay admission");
  EXPECT_EQ(relaytest::open_descriptors(), descriptors);

  // A relay that never answers: 10 s on the authority's clock.
  relay_->set_silent(true);
  set_private_credentials(env_, relay_->port());
  const std::uint64_t began = clock_.now_ns();
  EXPECT_FALSE(velk::start_private_dedicated_authority(error));
  EXPECT_EQ(error, "dedicated authority relay binding timed out");
  EXPECT_GE(clock_.now_ns() - began, 10'000 * kMs);
  EXPECT_LT(clock_.now_ns() - began, 10'010 * kMs);
  EXPECT_TRUE(wait_for([&] { return relay_->registrations() >= 39; }))
      << relay_->registrations() << " registrations: sent again every interval of the wait";
  EXPECT_LE(relay_->registrations(), velk::kRelayBindWaitNs / velk::kRelayRegisterResendNs);
  EXPECT_EQ(relaytest::open_descriptors(), descriptors);
  EXPECT_FALSE(velk::dedicated_authority_active());
}

// The relay loses the authority's first registration, or its first bound reply: the start sends
// the registration again one interval of the authority's clock later, within its wait, and binds.
TEST_F(DedicatedAuthority, ALostRegistrationOrBoundReplyIsSentAgainWithinTheStart) {
  for (const bool reply : {false, true}) {
    SCOPED_TRACE(reply ? "bound reply lost" : "registration lost");
    velk::reset_dedicated_authority();
    std::atomic<int> seen{0};
    relay_->set_binding_filter([&](bool is_reply, std::uint64_t) { return is_reply == reply && seen++ == 0; });
    const std::uint64_t began = clock_.now_ns();
    std::string error;
    EXPECT_TRUE(start(error)) << error;
    relay_->set_binding_filter(nullptr);
    EXPECT_GE(seen.load(), 2) << "the lost one and the one sent again";
    EXPECT_GE(clock_.now_ns() - began, velk::kRelayRegisterResendNs);
    EXPECT_LT(clock_.now_ns() - began, velk::kRelayBindWaitNs);
    EXPECT_TRUE(velk::dedicated_authority_active());
  }
}

TEST_F(DedicatedAuthority, AStateFolderKeepsTheJournalOfTheSessionAcrossStarts) {
  const fs::path folder = tmp_ / "state" / "match";
  env_.set("VELK_DEDICATED_STATE_DIR", folder.string());
  start();
  const fs::path journal = folder / ("authority-" + hex16(kSession) + ".journal");
  EXPECT_TRUE(fs::is_regular_file(journal));
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(with_authority([](AuthorityState& s) { return s.recovering; }));
  for (int i = 0; i < 3; ++i) play_tick();
  velk::reset_dedicated_authority();

  start();
  EXPECT_TRUE(with_authority([](AuthorityState& s) { return s.recovering; }));
  EXPECT_EQ(head(), 3u);
  velk::reset_dedicated_authority();

  // The journal of another session, copied under this session's name, is refused and kept; a
  // journal whose authority ended before it wrote the header is empty, and the match starts anew.
  auto others = testsupport::read_file(journal);
  others[31] ^= 1;
  testsupport::write_file(journal, others);
  std::string refused;
  EXPECT_FALSE(start(refused));
  EXPECT_EQ(refused, "persistent authority journal or checkpoint is invalid: " + journal.string() +
                         ": is the journal of session " + hex16(kSession ^ 1) + ", not of this session " +
                         hex16(kSession));
  EXPECT_EQ(testsupport::read_file(journal), others);
  velk::reset_dedicated_authority();
  testsupport::write_file(journal, std::vector<unsigned char>{});
  start();
  EXPECT_FALSE(with_authority([](AuthorityState& s) { return s.recovering; }));
  EXPECT_EQ(head(), 0u);
  EXPECT_EQ(fs::file_size(journal), velk::kJournalHeaderSize);
  velk::reset_dedicated_authority();

  // A file that is no journal is kept, and the start fails.
  testsupport::write_text(journal, "not a journal");
  std::string error;
  EXPECT_FALSE(start(error));
  EXPECT_EQ(error, "persistent authority journal or checkpoint is invalid: " + journal.string() +
                       ": is 13 bytes long, shorter than its 16-byte header");
  EXPECT_EQ(testsupport::read_text(journal), "not a journal");
  // A state folder that cannot be made.
  velk::reset_dedicated_authority();
  testsupport::write_text(tmp_ / "plain-file", "x");
  env_.set("VELK_DEDICATED_STATE_DIR", (tmp_ / "plain-file").string());
  EXPECT_FALSE(start(error));
  EXPECT_EQ(error, "could not create VELK_DEDICATED_STATE_DIR");
}

TEST_F(DedicatedAuthority, ATemporaryJournalTakesAFreshRandomName) {
  std::mt19937 random(4242);
  velk::set_authority_random_source([&](std::uint32_t& out) {
    out = random();
    return true;
  });
  const auto names = [&](int count) {
    std::mt19937 copy = random;
    std::vector<fs::path> out;
    for (int i = 0; i < count; ++i) {
      const std::uint64_t high = copy(), low = copy();
      out.push_back(tmp_ / ("velk-authority-" + hex16(kSession) + "-" + hex16((high << 32) | low) + ".journal"));
    }
    return out;
  };
  // The first name is taken: the second is used, and removed again at the end.
  const std::vector<fs::path> first = names(2);
  testsupport::write_text(first[0], "someone else's");
  start();
  EXPECT_TRUE(fs::is_regular_file(first[1]));
  velk::reset_dedicated_authority();
  EXPECT_FALSE(fs::exists(first[1]));
  EXPECT_EQ(testsupport::read_text(first[0]), "someone else's");

  // All 16 names taken, one of them by a link.
  const std::vector<fs::path> taken = names(16);
  for (std::size_t i = 1; i < taken.size(); ++i) testsupport::write_text(taken[i], "taken");
  fs::create_symlink(tmp_ / "elsewhere", taken[0]);
  const std::size_t descriptors = relaytest::open_descriptors();
  std::string error;
  EXPECT_FALSE(start(error));
  EXPECT_EQ(error, "could not create canonical disk journal: no new name in " + tmp_.path().string() + " after 16 tries (the last: " +
                       taken[15].string() + ": cannot be created: File exists)");
  EXPECT_FALSE(fs::exists(tmp_ / "elsewhere"));
  EXPECT_EQ(relaytest::open_descriptors(), descriptors);
}

TEST_F(DedicatedAuthority, ARestartContinuesTheTickScheduleFromTheJournalHead) {
  const fs::path folder = tmp_ / "state";
  fs::create_directories(folder);
  {
    velk::AuthorityTickStore store(15, 30, 3);
    const std::string path = (folder / ("authority-" + hex16(kSession) + ".journal")).string();
    ASSERT_TRUE(store.create_journal(path, 4096, false));
    store.shutdown();
    std::ofstream journal(path, std::ios::binary | std::ios::app);
    for (std::uint32_t t = 0; t < 900; ++t) {
      std::uint8_t record[velk::kTickRecordSize];
      velk::encode_tick_record(velk::TickRecord{t}, record);
      journal.write(reinterpret_cast<const char*>(record), sizeof record);
    }
  }
  env_.set("VELK_DEDICATED_STATE_DIR", folder.string());
  start();
  const std::uint64_t now = clock_.now_ns();
  const auto tick_at = [](std::uint64_t at) {
    return with_authority([&](AuthorityState& s) {
      return (static_cast<std::int64_t>(at) - s.clock_origin) / static_cast<std::int64_t>(velk::kAuthorityTickNs);
    });
  };
  EXPECT_EQ(tick_at(now), 900);
  EXPECT_EQ(tick_at(now + 33 * kMs - 1), 900);
  EXPECT_EQ(tick_at(now + 33 * kMs), 901);
  EXPECT_TRUE(with_authority([](AuthorityState& s) { return s.recovering; }));
}

// ---- seat service -----------------------------------------------------------------------------

TEST_F(DedicatedAuthority, ANewSeatIsOwedTheStartStateAtOnceAndAgainOnlyAfterThreeSeconds) {
  start();
  auto a = client(), b = client();
  ASSERT_EQ(a->seat(), 1);
  std::vector<std::uint8_t> state(velk::kGameplayStateSize);
  ASSERT_TRUE(velk::capture_gameplay_state({mem_.rdram(), velk::kRdramSize}, state));

  deliver([&] { a->send_control(0); });
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.seats.snapshot_due; }), 0x01);
  bool published = false;
  ASSERT_TRUE(velk::serve_authority_snapshots(mem_.rdram(), published));
  EXPECT_TRUE(published);
  ASSERT_TRUE(a->await_frames(velk::kFrameTypeState, 29));
  const std::optional<AssembledState> first = assemble(a->of_type(velk::kFrameTypeState));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->transfer_id, 1u);
  EXPECT_EQ(first->tick, 0u);
  EXPECT_EQ(first->bytes, Bytes(state.begin(), state.end()));
  EXPECT_EQ(first->digest, velk::state_digest64(state.data(), state.size()));
  ASSERT_TRUE(relay_->settle());  // a frame for b would be in b's socket now
  b->drain();
  EXPECT_TRUE(b->received.empty()) << "a seat that never spoke gets nothing";

  // 1 s after the snapshot the same request is not served again...
  a->received.clear();
  clock_.advance_ms(1000);
  deliver([&] { a->send_control(0); });
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.seats.snapshot_due; }), 0x00);
  ASSERT_TRUE(velk::serve_authority_snapshots(mem_.rdram(), published));
  // ...3 s after it, it is: the initial snapshot again, labelled tick 0.
  clock_.advance_ms(2100);
  deliver([&] { a->send_control(0); });
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.seats.snapshot_due; }), 0x01);
  step_fake_gameplay(mem_.rdram());  // the console moved on; the initial state did not
  ASSERT_TRUE(velk::serve_authority_snapshots(mem_.rdram(), published));
  ASSERT_TRUE(a->await_frames(velk::kFrameTypeState, 29));
  const std::optional<AssembledState> again = assemble(a->of_type(velk::kFrameTypeState));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->transfer_id, 2u);
  EXPECT_EQ(again->tick, 0u);
  EXPECT_EQ(again->bytes, first->bytes);
}

// A following seat that asks for the journal gets every record it lacks, up to the largest answer,
// from the disk and the memory journal, 64 a pump; each names the journal head and the answer's
// end. The seat's control frames repeating the request while the answer goes out do not begin it
// again.
TEST_F(DedicatedAuthority, AFollowingSeatGetsTheRecordsItLacksFromTheDiskAndTheMemoryJournal) {
  env_.set("VELK_DEDICATED_STATE_DIR", (tmp_ / "state").string());
  env_.set("VELK_DEDICATED_JOURNAL_MEMORY_FRAMES", "32");
  start();
  clock_.advance_ms(10'000);  // the clock far ahead of the journal: ticks need no input
  auto a = client(), b = client();
  deliver([&] { a->send_control(0); });
  deliver([&] { b->send_control(0); });
  for (int i = 0; i < 100; ++i) play_tick();
  ASSERT_TRUE(a->await_frames(velk::kFrameTypeReport, 100));
  const std::vector<Received> live = a->of_type(velk::kFrameTypeReport);
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.store->memory_base(); }), 68u);
  // The relay sends each report on to a and then to b: b's copy of the last can come after a's.
  ASSERT_TRUE(relay_->settle());
  b->drain();
  a->received.clear();
  b->received.clear();

  // Tick field 1 after the tick-0 snapshot: the seat follows from tick 0.
  CaptureStderr();
  deliver([&] { a->send_control(1); });
  const std::string log = GetCapturedStderr();
  EXPECT_NE(log.find("VELK_AUTHORITY disk journal replay seat=0 tick=0 base=68\n"), std::string::npos) << log;
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.seats.bootstrap; }), 0x02);
  ASSERT_TRUE(a->await_frames(velk::kFrameTypeReport, 64));
  ASSERT_TRUE(relay_->settle());
  a->drain();
  EXPECT_EQ(a->of_type(velk::kFrameTypeReport).size(), 64u) << "one pump's worth";
  deliver([&] { a->send_control(1); });  // the request repeated
  ASSERT_TRUE(a->await_frames(velk::kFrameTypeReport, 100));
  velk::pump_dedicated_authority();
  ASSERT_TRUE(relay_->settle());
  a->drain();
  const std::vector<Received> replayed = a->of_type(velk::kFrameTypeReport);
  ASSERT_EQ(replayed.size(), 100u);
  for (std::uint32_t i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    const std::optional<velk::AuthorityFrame> got =
        velk::decode_authority_frame(replayed[i].payload.data(), replayed[i].payload.size());
    const std::optional<velk::AuthorityFrame> was =
        velk::decode_authority_frame(live[i].payload.data(), live[i].payload.size());
    ASSERT_TRUE(got && was);
    EXPECT_EQ(got->tick, i);
    EXPECT_EQ(replayed[i].header.word_a, 100u) << "the tick field is the journal head";
    EXPECT_EQ(replayed[i].header.word_b, 100u) << "the answer's end";
    EXPECT_EQ(live[i].header.word_b, 0u);
    EXPECT_EQ(got->state_digest, was->state_digest);
    EXPECT_EQ(got->state_word, was->state_word);
  }
  ASSERT_TRUE(relay_->settle());
  b->drain();
  EXPECT_TRUE(b->received.empty()) << "the replay goes to the seat that asked";
  // A request at the head has nothing to replay.
  deliver([&] { a->send_control(101); });
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.seats.replay; }), 0x00);
}

// A flood of datagrams the relay link refuses, 3,000 from the relay's address among 180 ticks of
// two seats' input (17 a tick, some before and some after the seats' own): every tick is due when
// it is played (the clock a grace ahead of the journal), so it journals what one pump finds. The
// pump reads on past the refused ones: each seat's own input is journaled at every tick, and the
// refusals are said a line per reason at most every 5 s of the authority's clock, with the count.
TEST_F(DedicatedAuthority, RefusedDatagramsAmongTheSeatsInputsKeepNoneOfItOut) {
  env_.set("VELK_DEDICATED_PLAYERS", "2");
  start();
  auto a = client(), b = client();
  const std::vector<Bytes> junk = relaytest::refused_datagrams(kSession, 0);
  const auto input_of = [](std::uint32_t seat, std::uint32_t tick) {
    return SeatInput{static_cast<std::uint16_t>(0x1000 * (seat + 1) + tick), static_cast<std::int8_t>(tick % 100),
                     static_cast<std::int8_t>(seat)};
  };
  constexpr std::uint32_t kTicks = 180;
  std::size_t sent = 0;
  const auto flood = [&](int n) {
    for (int i = 0; i < n; ++i, ++sent) ASSERT_TRUE(relay_->send_raw(kSession, 0, junk[sent % junk.size()]));
  };
  clock_.advance_ns(4 * velk::kAuthorityTickNs);
  const std::uint64_t began = clock_.now_ns();
  CaptureStderr();
  for (std::uint32_t t = 0; t < kTicks; ++t) {
    flood(8);
    forward([&] { a->send_inputs(t, {input_of(0, t)}), b->send_inputs(t, {input_of(1, t)}); }, 2);
    flood(t % 3 == 2 ? 8 : 9);
    play_tick();
    clock_.advance_ns(velk::kAuthorityTickNs);
    a->drain();  // what the seats get would overflow their sockets otherwise
    b->drain();
  }
  // The last lines come once a period has passed.
  clock_.advance_ms(5000);
  velk::pump_dedicated_authority();
  const std::string log = GetCapturedStderr();
  ASSERT_EQ(sent, 3000u);

  std::vector<velk::TickRecord> records(kTicks);
  const auto read = [&](AuthorityState& s) { return s.store->read_records(0, kTicks, records.data()); };
  ASSERT_EQ(with_authority(read), kTicks);
  for (std::uint32_t seat = 0; seat < 2; ++seat) {
    std::uint32_t gap = 0, longest = 0;
    for (std::uint32_t t = 0; t < kTicks; ++t) {
      gap = records[t].inputs[seat] == input_of(seat, t) ? 0 : gap + 1;
      longest = std::max(longest, gap);
    }
    EXPECT_LE(longest, 5u) << "seat " << seat;
  }
  const std::uint64_t periods = (clock_.now_ns() - began) / 5'000'000'000ull;
  std::map<std::string, std::size_t> lines;
  std::uint64_t said = 0;
  for (std::size_t at = log.find("VELK_AUTHORITY refused "); at != std::string::npos;
       at = log.find("VELK_AUTHORITY refused ", at + 1)) {
    const std::string line = log.substr(at, log.find('\n', at) - at);
    said += std::stoull(line.substr(23));
    ++lines[line.substr(line.find(": ") + 2)];
  }
  EXPECT_EQ(lines.size(), junk.size()) << log;
  for (const auto& [reason, n] : lines) EXPECT_LE(n, 2 + periods) << reason;
  EXPECT_EQ(said, sent) << log;
}

TEST_F(DedicatedAuthority, CanonicalFramesAndSnapshotPiecesCarryTheirFields) {
  start();
  auto a = client(), b = client();
  deliver([&] { a->send_control(5); });
  deliver([&] { b->send_control(5); });
  ASSERT_EQ(active_seats(), 0x03);

  velk::TickRecord record{};
  record.tick = 77;
  record.inputs = {SeatInput{0x8001, -127, 127}, SeatInput{0x0020, 3, -4}, {}, {}};
  record.state_digest = 0x0123456789ABCDEFull;
  record.connected_mask = 0x02;
  record.rng_word = 0xCAFEF00D;
  ASSERT_TRUE(velk::publish_canonical_frame(record, velk::kAllSeats));
  ASSERT_TRUE(velk::publish_canonical_frame(record, 2));
  // A seat connected in the record but no longer active (dropped since) counts as active in it.
  velk::TickRecord dropped = record;
  dropped.connected_mask = 0x04;
  ASSERT_TRUE(velk::publish_canonical_frame(dropped, 1));

  ASSERT_TRUE(a->await_frames(velk::kFrameTypeReport, 2));
  ASSERT_TRUE(b->await_frames(velk::kFrameTypeReport, 2));
  const std::optional<velk::AuthorityFrame> late =
      velk::decode_authority_frame(a->of_type(velk::kFrameTypeReport)[1].payload.data(),
                                   a->of_type(velk::kFrameTypeReport)[1].payload.size());
  ASSERT_TRUE(late);
  EXPECT_EQ(late->m2, 0x07);
  EXPECT_EQ(late->m3, 0x04);
  const std::vector<Received> got = b->of_type(velk::kFrameTypeReport);
  EXPECT_EQ(got[1].header.sequence, got[0].header.sequence + 1);
  for (const Received& r : got) {
    EXPECT_EQ(r.header.flags, 4);
    EXPECT_EQ(r.header.session_id, kSession);
    EXPECT_EQ(r.header.word_a, 0u) << "the journal head";
    EXPECT_EQ(r.header.word_b, 0u);
    EXPECT_EQ(r.header.sender_seat, 0);
    const std::optional<velk::AuthorityFrame> f = velk::decode_authority_frame(r.payload.data(), r.payload.size());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->m1, 15);
    EXPECT_EQ(f->m2, 0x03);
    EXPECT_EQ(f->m3, 0x02);
    EXPECT_EQ(f->tick, 77u);
    EXPECT_EQ(f->state_digest, 0x0123456789ABCDEFull);
    EXPECT_EQ(f->state_word, 0xCAFEF00Du);
    EXPECT_EQ(f->inputs, record.inputs);
  }

  // A whole gameplay state: 29 pieces of at most 1,200 bytes, to one seat, ids counting from 1,
  // each with the authority's match settings in word B (the second state's with extended
  // visibility).
  std::vector<std::uint8_t> state(velk::kGameplayStateSize);
  for (std::size_t i = 0; i < state.size(); ++i) state[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::uint64_t before = clock_.now_ns();
  ASSERT_TRUE(velk::send_recovery_snapshot(123, 1, state, 0));
  EXPECT_EQ(clock_.now_ns() - before, 29 * 2 * kMs) << "2 ms after each piece";
  velk::set_authority_match_settings({.extended_visibility = true});
  ASSERT_TRUE(velk::send_recovery_snapshot(124, 1, state, 0x77));
  ASSERT_TRUE(a->await_frames(velk::kFrameTypeState, 58));
  const std::vector<Received> pieces = a->of_type(velk::kFrameTypeState);
  ASSERT_EQ(pieces.size(), 58u);
  std::uint32_t sequence = pieces[0].header.sequence;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Received& p = pieces[i];
    EXPECT_LE(velk::kGameFrameHeaderSize + p.payload.size(), 1200u);
    EXPECT_EQ(p.header.flags, 5);
    EXPECT_EQ(p.header.word_a, 0u);
    EXPECT_EQ(p.header.word_b, velk::kMatchSettingsCarried | (i < 29 ? 0 : velk::kMatchSettingsExtendedVisibility)) << i;
    EXPECT_EQ(p.header.sequence, sequence++);
  }
  const std::optional<AssembledState> whole =
      assemble({pieces.begin(), pieces.begin() + 29});
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->transfer_id, 1u);
  EXPECT_EQ(whole->tick, 123u);
  EXPECT_EQ(whole->bytes, Bytes(state.begin(), state.end()));
  EXPECT_EQ(whole->digest, velk::state_digest64(state.data(), state.size()));
  const std::optional<AssembledState> second =
      assemble({pieces.begin() + 29, pieces.end()});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->transfer_id, 2u);
  EXPECT_EQ(second->digest, 0x77u) << "a digest given is sent as it is";
  b->drain();
  EXPECT_TRUE(b->of_type(velk::kFrameTypeState).empty());
}

TEST_F(DedicatedAuthority, ASilentSeatIsDroppedAndItsNextDatagramBringsItBack) {
  start();
  clock_.advance_ms(10'000);
  auto a = client();
  const SeatInput held{0x1234, -127, 64};
  deliver([&] { a->send_inputs(0, std::vector<SeatInput>(10, held)); });
  ASSERT_EQ(active_seats(), 0x01);

  velk::await_authority_tick(mem_.rdram());
  std::uint16_t buttons = 0;
  float x = 0, y = 0;
  ASSERT_TRUE(velk::authority_port_input(0, buttons, x, y));
  EXPECT_EQ(buttons, 0x1234);
  EXPECT_EQ(x, -1.0f);
  EXPECT_EQ(y, static_cast<float>(64 / 127.0));
  ASSERT_TRUE(velk::authority_port_input(3, buttons, x, y));
  EXPECT_EQ(buttons, 0);
  EXPECT_FALSE(velk::authority_port_input(4, buttons, x, y));
  EXPECT_FALSE(velk::authority_port_input(-1, buttons, x, y));
  step_fake_gameplay(mem_.rdram());
  velk::complete_authority_tick(mem_.rdram());

  // 2.1 s of silence: dropped, and its input of later ticks is 0 although it was sent.
  clock_.advance_ms(2100);
  velk::pump_dedicated_authority();
  EXPECT_EQ(active_seats(), 0x00);
  velk::await_authority_tick(mem_.rdram());
  ASSERT_TRUE(velk::authority_port_input(0, buttons, x, y));
  EXPECT_EQ(buttons, 0);
  EXPECT_EQ(x, 0.0f);
  CaptureStderr();
  velk::complete_authority_tick(mem_.rdram());
  const std::string completed = GetCapturedStderr();
  EXPECT_EQ(completed.find("could not publish"), std::string::npos) << completed;

  deliver([&] { a->send_control(3); });
  EXPECT_EQ(active_seats(), 0x01);
  velk::reset_dedicated_authority();
  EXPECT_FALSE(velk::authority_port_input(0, buttons, x, y)) << "no authority";
}

// Only a seat speaks for itself, and each datagram once: the last datagrams of a seat that has
// gone, sent again from the relay's address every 300 ms, neither keep it connected with its last
// input held nor bring it back, nor does a control frame sent again ask for anything; the player
// back with a new program (its numbering begins again) is taken at once.
TEST_F(DedicatedAuthority, ADepartedSeatsLastDatagramsSentAgainKeepNoSeatAlive) {
  const std::string again = "authority-seat-1-again-4e1b";
  relay_->add_token(Bytes(again.begin(), again.end()), kSession, relaytest::TestRelay::Role::kClient, 1);
  start();
  clock_.advance_ms(10'000);
  auto a = client();
  ASSERT_EQ(a->seat(), 1);
  // Its last two datagrams, far on in its numbering: inputs held for ten ticks, and a control
  // frame that says it holds tick 0's start.
  const SeatInput held{0x1234, -127, 64};
  velk::InputBatch batch;
  batch.seat = 0;
  batch.count = 10;
  batch.first_tick = 0;
  std::fill_n(batch.entries.begin(), 10, held);
  Bytes payload(8 + 4 * 10);
  ASSERT_EQ(velk::encode_input_batch(batch, payload.data(), payload.size()), payload.size());
  Bytes input = a->frame(velk::kFrameTypeInput, 0, payload), control = a->frame(velk::kFrameTypeControl, 1);
  wiretest::put_u32(input, 16, 5000);
  wiretest::put_u32(control, 16, 5001);
  deliver_raw(1, input);
  deliver_raw(1, control);
  ASSERT_EQ(active_seats(), 0x01);
  play_tick();
  play_tick();

  // Both sent again every 300 ms for 3 s: dropped 2 s after it was last heard, and it stays so.
  for (int i = 0; i < 10; ++i) {
    clock_.advance_ms(300);
    deliver_raw(1, input);
    deliver_raw(1, control);
  }
  EXPECT_EQ(active_seats(), 0x00);
  EXPECT_FALSE(with_authority([](AuthorityState& s) { return s.seats.connected[0]; }));
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.seats.seen; }), 0x00) << "no control frame taken";
  velk::await_authority_tick(mem_.rdram());
  std::uint16_t buttons = 0xFFFF;
  float x = 0, y = 0;
  ASSERT_TRUE(velk::authority_port_input(0, buttons, x, y));
  EXPECT_EQ(buttons, 0) << "its input of later ticks is 0";
  step_fake_gameplay(mem_.rdram());
  velk::complete_authority_tick(mem_.rdram());

  SeatClient back(relay_->port(), kSession, again);
  ASSERT_TRUE(back.bind());
  ASSERT_EQ(back.seat(), 1);
  // Its first frames, as a client sends them when it joins.
  deliver([&] { back.send_control(0), back.send_inputs(0, {SeatInput{}}); }, 2);
  EXPECT_EQ(active_seats(), 0x01);
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.seats.snapshot_due; }), 0x01) << "owed its start";
}

// A frame in a seat's name from the relay's address, numbered far past the seat's own
// (0x7FFFFFF0 after 5,000), is refused with a line and moves nothing: neither its inputs nor its
// request are taken, the seat's own frames after it are, and sent again every 300 ms it keeps the
// seat connected no longer than the seat's own last frame does.
TEST_F(DedicatedAuthority, AFrameNumberedFarPastItsSeatsOwnIsRefusedAndMovesNothing) {
  start();
  auto a = client();
  deliver_raw(1, numbered(a->frame(velk::kFrameTypeControl, 1), 5000));
  const Bytes forged = numbered(inputs_of(*a, SeatInput{0x0BAD, 0, 0}), 0x7FFFFFF0u);
  CaptureStderr();
  deliver_raw(1, forged);
  deliver_raw(1, numbered(a->frame(velk::kFrameTypeControl, 0), 0x7FFFFFF1u));
  deliver_raw(1, numbered(inputs_of(*a, SeatInput{0x1234, 0, 0}), 5001));
  const std::string log = GetCapturedStderr();
  const std::string refused = "VELK_AUTHORITY refused a datagram of relay seat 1: its sequence ";
  EXPECT_EQ(count_of(log, refused), 1u) << log;
  const std::string line = refused + "2147483632 lies far past the last one taken from that seat (5000)\n";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.seats.bootstrap; }), 0x00) << "no start asked for";
  velk::await_authority_tick(mem_.rdram());
  std::uint16_t buttons = 0;
  float x = 0, y = 0;
  ASSERT_TRUE(velk::authority_port_input(0, buttons, x, y));
  EXPECT_EQ(buttons, 0x1234) << "the seat's own input";
  step_fake_gameplay(mem_.rdram());
  velk::complete_authority_tick(mem_.rdram());

  for (int i = 0; i < 10; ++i) {
    clock_.advance_ms(300);
    deliver_raw(1, forged);
  }
  EXPECT_EQ(active_seats(), 0x00) << "dropped 2 s after its own last frame";
  deliver_raw(1, numbered(a->frame(velk::kFrameTypeControl, 1), 5002));
  EXPECT_EQ(active_seats(), 0x01) << "its own next frame is taken";
}

// The early frames of a seat that has gone, sent again from the relay's address in turns every
// 300 ms (an input frame numbered 10, then one numbered 500), look like a player back with a new
// program but are none: they never bring the seat back. A player back with a new program is taken
// with its first frames.
TEST_F(DedicatedAuthority, ASeatsEarlyFramesSentAgainInTurnsRestartItOnceAtMost) {
  const std::string again = "authority-seat-1-again-4e1b";
  relay_->add_token(Bytes(again.begin(), again.end()), kSession, relaytest::TestRelay::Role::kClient, 1);
  start();
  clock_.advance_ms(10'000);
  auto a = client();
  ASSERT_EQ(a->seat(), 1);
  const SeatInput held{0x1234, -127, 64};
  const Bytes early[2] = {numbered(inputs_of(*a, held), 10), numbered(inputs_of(*a, held), 500)};
  deliver_raw(1, numbered(a->frame(velk::kFrameTypeControl, 1), 5000));
  deliver_raw(1, numbered(inputs_of(*a, held), 5001));
  ASSERT_EQ(active_seats(), 0x01);
  clock_.advance_ms(2100);
  velk::pump_dedicated_authority();
  ASSERT_EQ(active_seats(), 0x00);

  for (int i = 0; i < 20; ++i) {
    clock_.advance_ms(300);
    deliver_raw(1, early[i % 2]);
  }
  EXPECT_EQ(active_seats(), 0x00);
  EXPECT_FALSE(with_authority([](AuthorityState& s) { return s.seats.connected[0]; }));

  clock_.advance_ms(1500);
  SeatClient back(relay_->port(), kSession, again);
  ASSERT_TRUE(back.bind());
  ASSERT_EQ(back.seat(), 1);
  deliver([&] { back.send_control(0), back.send_inputs(0, {held}); }, 2);
  EXPECT_EQ(active_seats(), 0x01) << "the new program's first frames";
}

// What a seat can send bounds what is taken in its name. A frame from the relay's address numbered
// past the seat's last by more than the seat can have sent since (4 frames for every tick of the
// clock and every canonical frame sent to it, and 64 for frames lost on the way) is refused with a
// line and moves nothing: its inputs are not the seat's, the seat's own next frame is taken and
// plays the tick. A frame within that is the seat's.
TEST_F(DedicatedAuthority, WhatASeatCanHaveSentBoundsTheSequencesTakenInItsName) {
  struct Case {
    const char* what;
    std::uint32_t ahead;
    std::uint64_t silent_ms;    // since the seat's own last frame
    std::uint32_t frames_sent;  // canonical frames sent to the seat meanwhile
    bool taken;
  };
  const Case cases[] = {
      {"1,000 past at once", 1000, 0, 0, false},
      {"60,000 past at once", 60000, 0, 0, false},
      {"65,536 past at once", 65536, 0, 0, false},
      {"100 past at once", 100, 0, 0, false},
      {"200 past after a second", 200, 1000, 0, false},
      {"48 past at once: frames lost on the way", 48, 0, 0, true},
      {"150 past after a second", 150, 1000, 0, true},
      {"400 past after 100 frames sent to it", 400, 0, 100, true},
  };
  start();
  clock_.advance_ms(10'000);
  auto a = client();
  std::uint32_t last = 5000;
  const std::string refused = "VELK_AUTHORITY refused a datagram of relay seat 1: its sequence ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock_.advance_ms(5000);  // the refusal line is due again
    // The seat's own frame: it holds the state of the journal head (it asks for no records).
    deliver_raw(1, numbered(a->frame(velk::kFrameTypeControl, head() + 1), ++last));
    ASSERT_EQ(heard(0), last);
    clock_.advance_ms(c.silent_ms);
    velk::TickRecord record;
    record.connected_mask = 0x01;
    for (std::uint32_t i = 0; i < c.frames_sent; ++i) ASSERT_TRUE(velk::publish_canonical_frame(record, 1));
    a->drain();
    const std::uint32_t tick = head();
    CaptureStderr();
    deliver_raw(1, numbered(inputs_of(*a, SeatInput{0x0BAD, 0, 0}, tick, 1), last + c.ahead));
    const std::string log = GetCapturedStderr();
    if (c.taken) {
      EXPECT_EQ(log.find(refused), std::string::npos) << log;
      EXPECT_EQ(heard(0), last + c.ahead);
      last += c.ahead;
      EXPECT_EQ(tick_input(0), 0x0BAD);
      continue;
    }
    EXPECT_EQ(count_of(log, refused), 1u) << log;
    EXPECT_NE(log.find(refused + std::to_string(last + c.ahead) + " lies far past the last one taken from that seat (" +
                       std::to_string(last) + ")\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(heard(0), last) << "the seat's last sequence moved";
    deliver_raw(1, numbered(inputs_of(*a, SeatInput{0x1234, 0, 0}, tick, 1), ++last));
    EXPECT_EQ(heard(0), last) << "the seat's own next frame";
    EXPECT_EQ(tick_input(0), 0x1234);
  }
}

// The early frames of a seat that has gone, sent again from the relay's address one at a time in
// turns every 1.2 s (each after more than a second of silence), whichever two they are, restart
// nothing: the seat is dropped 2 s after its own last frame and its input is 0 from then on.
TEST_F(DedicatedAuthority, ADepartedSeatsEarlyFramesSentAgainInTurnsNeverKeepItsInput) {
  struct Case {
    std::uint32_t first, second;
  };
  const Case cases[] = {{10, 500}, {10, 60}, {1, 2}, {500, 10}};
  start();
  clock_.advance_ms(10'000);
  std::unique_ptr<SeatClient> seats[] = {client(), client(), client(), client()};
  const SeatInput held{0x1234, -127, 64};
  for (std::uint32_t l = 0; l < 4; ++l) {
    const Case& c = cases[l];
    SCOPED_TRACE(testing::Message() << "frames " << c.first << " and " << c.second);
    SeatClient& seat = *seats[l];
    ASSERT_EQ(seat.seat(), l + 1);
    deliver_raw(seat.seat(), numbered(seat.frame(velk::kFrameTypeControl, 1), 5000));
    deliver_raw(seat.seat(), numbered(inputs_of(seat, held, head()), 5001));
    ASSERT_TRUE(connected(l));
    ASSERT_EQ(tick_input(static_cast<int>(l)), 0x1234);
    const Bytes early[2] = {numbered(inputs_of(seat, held), c.first),
                            numbered(seat.frame(velk::kFrameTypeControl, 1), c.second)};
    for (int i = 0; i < 8; ++i) {
      clock_.advance_ms(1200);
      deliver_raw(seat.seat(), early[i % 2]);
      if (i >= 1) {
        EXPECT_FALSE(connected(l)) << "replay " << i;
      }
    }
    EXPECT_EQ(tick_input(static_cast<int>(l)), 0) << "its input after it went";
  }
}

// A client killed and started again twice in quick succession (0.3 s from a program's last frame
// to the next one's first), each new program numbering its frames from 1 and sending many as it
// catches up: the third program is taken from its first frames on, however many of them come
// before its predecessor has been silent for a second.
TEST_F(DedicatedAuthority, AClientStartedAgainTwiceInQuickSuccessionIsTakenEachTime) {
  start();
  clock_.advance_ms(10'000);
  auto a = client();
  deliver_raw(1, numbered(a->frame(velk::kFrameTypeControl, 1), 5000));
  deliver_raw(1, numbered(inputs_of(*a, SeatInput{0x0111, 0, 0}, head()), 5001));
  ASSERT_EQ(tick_input(0), 0x0111);
  // A program's frames n..last: control frames and input frames in turns, from its first on.
  const auto program = [&](std::uint32_t n, std::uint32_t last) {
    for (; n <= last; ++n) {
      deliver_raw(1, n % 2 == 1 ? numbered(a->frame(velk::kFrameTypeControl, 1), n)
                                : numbered(inputs_of(*a, SeatInput{}, 0, 1), n));
    }
  };
  clock_.advance_ms(300);
  program(1, 2);
  EXPECT_EQ(heard(0), 2u) << "the second program";
  program(3, 200);
  ASSERT_EQ(heard(0), 200u);

  clock_.advance_ms(300);
  program(1, 2);
  EXPECT_EQ(heard(0), 2u) << "the third program";
  // Its heartbeats keep it.
  for (std::uint32_t n = 3; n < 30; n += 2) {
    clock_.advance_ms(250);
    program(n, n + 1);
  }
  EXPECT_TRUE(connected(0));
  EXPECT_EQ(heard(0), 30u);
  EXPECT_EQ(active_seats(), 0x01);
}

// Relay seat 3 of a 2-player match plays no seat of it: its control and input frames are refused
// (a line at once, then at most one every 5 s with the number refused since), it never becomes
// active, and the tick both players' inputs complete runs at once instead of waiting for it.
TEST_F(DedicatedAuthority, ASeatBeyondThePlayerCountIsRefusedAndNeverWaitedFor) {
  env_.set("VELK_DEDICATED_PLAYERS", "2");
  start();
  auto a = client(), b = client(), c = client();
  ASSERT_EQ(c->seat(), 3);
  const std::string refused =
      "VELK_AUTHORITY refused a datagram of relay seat 3: it plays no seat of this 2-player match";
  CaptureStderr();
  deliver([&] { c->send_control(1); });
  deliver([&] { c->send_inputs(1, std::vector<SeatInput>(8, SeatInput{0x0800, 0, 0})); });
  deliver([&] { a->send_inputs(0, std::vector<SeatInput>(8, SeatInput{0x0100, 0, 0})); });
  deliver([&] { b->send_inputs(0, std::vector<SeatInput>(8, SeatInput{0x0200, 0, 0})); });
  EXPECT_EQ(active_seats(), 0x03);
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.seats.seen; }), 0x00);
  const std::uint64_t before = clock_.now_ns();
  velk::await_authority_tick(mem_.rdram());
  EXPECT_EQ(clock_.now_ns(), before) << "tick 0 waited for relay seat 3";
  step_fake_gameplay(mem_.rdram());
  velk::complete_authority_tick(mem_.rdram());
  std::vector<velk::TickRecord> records(1);
  ASSERT_EQ(with_authority([&](AuthorityState& s) { return s.store->read_records(0, 1, records.data()); }), 1u);
  EXPECT_EQ(records[0].connected_mask, 0x03);
  clock_.advance_ms(5000);
  deliver([&] { c->send_control(1); });
  const std::string log = GetCapturedStderr();
  EXPECT_EQ(count_of(log, refused), 2u) << log;
  EXPECT_NE(log.find(refused + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(refused + " (1 more refused since the last line)\n"), std::string::npos) << log;
}

TEST_F(DedicatedAuthority, ForeignDatagramsAreRejectedWithinTheLogLimitAndKeepNoSeatAlive) {
  start();
  std::vector<std::unique_ptr<SeatClient>> clients;
  for (int i = 0; i < 5; ++i) clients.push_back(client());
  ASSERT_EQ(clients[4]->seat(), 5);
  SeatClient& a = *clients[0];
  CaptureStderr();
  deliver([&] { a.send_control(0); });
  const std::uint64_t heard = clock_.now_ns();
  clock_.advance_ms(1500);

  // A control frame from relay seat 5, and frames of seat 1 that are neither control nor input.
  deliver([&] { clients[4]->send_control(0); });
  deliver([&] { a.send(a.frame(velk::kFrameTypeControl, 0, Bytes{1, 2})); });
  deliver([&] { a.send(a.frame(3, 0)); });
  // What the relay session itself refuses never reaches the seat service: another session in
  // the frame, a truncated frame, random bytes.
  deliver_raw(1, wiretest::frame_bytes(wiretest::header(velk::kFrameTypeControl, kSession ^ 1, 1)));
  deliver_raw(1, wiretest::truncated(a.frame(velk::kFrameTypeInput, 0, Bytes(12, 0)), 3));
  std::mt19937 random(7);
  Bytes noise(40);
  for (auto& v : noise) v = static_cast<std::uint8_t>(random());
  ASSERT_TRUE(relay_->send_raw(kSession, 0, noise));
  velk::pump_dedicated_authority();
  const std::string log = GetCapturedStderr();

  const std::string session = "session=" + hex16(kSession) + " expected=" + hex16(kSession);
  EXPECT_NE(log.find("VELK_AUTHORITY input source=1 accepted=1 bytes=32\n"), std::string::npos) << log;
  EXPECT_NE(log.find("VELK_AUTHORITY input source=5 accepted=0 bytes=32\n"), std::string::npos) << log;
  EXPECT_NE(log.find("VELK_AUTHORITY rejected decoded=1 type=8 " + session + " peer=5 expected_peer=5 payload=0 bytes=32\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("VELK_AUTHORITY rejected decoded=1 type=8 " + session + " peer=1 expected_peer=1 payload=2 bytes=34\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("VELK_AUTHORITY rejected decoded=1 type=3 "), std::string::npos) << log;
  EXPECT_EQ(log.find(hex16(kSession ^ 1)), std::string::npos) << log;
  EXPECT_EQ(with_authority([](AuthorityState& s) { return s.seats.seen; }), 0x01);

  // None of it counted as hearing from seat 1: 2 s after its control frame it is dropped.
  clock_.set_ns(heard + 2001 * kMs);
  velk::pump_dedicated_authority();
  EXPECT_EQ(active_seats(), 0x00);

  // A flood: 20 lines in one second, the rest counted once the second is over.
  clock_.advance_ms(1000);
  CaptureStderr();
  const std::size_t before = relay_->forwarded_to(0);
  for (int i = 0; i < 32; ++i) clients[4]->send_control(0);
  EXPECT_TRUE(wait_for([&] { return relay_->forwarded_to(0) >= before + 32; }));
  for (int i = 0; i < 40; ++i) velk::pump_dedicated_authority();
  clock_.advance_ms(1000);
  velk::pump_dedicated_authority();
  const std::string flood = GetCapturedStderr();
  EXPECT_EQ(count_of(flood, "VELK_AUTHORITY rejected decoded="), 20u) << flood;
  EXPECT_NE(flood.find("VELK_AUTHORITY rejected 12 more datagrams\n"), std::string::npos) << flood;
  EXPECT_EQ(count_of(log, "VELK_AUTHORITY input source=") + count_of(flood, "VELK_AUTHORITY input source="), 12u)
      << "the first 12 datagrams only";
}

}  // namespace dedicated_authority_seats_test
}  // namespace
