/*
 * Drives the dedicated authority in tests with time that moves under the test's control and a
 * relay on the local host. Threads asleep on a StepClock in kBlock record their deadlines;
 * step_until picks the earliest one past now and moves the clock there, and set_ns runs the settle
 * hook before it wakes them. SeatClient plays a seat over UDP and gathers decoded frames in
 * `received`, which of_type and assemble then read. AuthorityTest joins these: SetUp installs the
 * clock and the hook before a test calls start, and TearDown resets the authority before it takes
 * the clock away.
 */
#include "tests/online/authority_fixtures.h"

#include <cstdlib>
#include <thread>

#include "online/dedicated_authority.h"
#include "online/state_pieces.h"
#include "tests/online/fake_match.h"
#include "tests/online/wire_fixtures.h"

namespace authoritytest {

std::uint64_t StepClock::now_ns() {
  std::lock_guard lock(mutex_);
  return now_;
}

void StepClock::sleep_until_ns(std::uint64_t deadline) {
  std::unique_lock lock(mutex_);
  if (mode_ == Mode::kReal && deadline > now_) {
    const auto real = std::chrono::nanoseconds(std::min<std::uint64_t>(deadline - now_, 5'000'000));
    // The mutex is free during the real sleep, so other threads can read or move the clock. It may
    // then be past the deadline already, which is why now_ is compared again below. With a
    // deadline 20 ms ahead the thread sleeps 5 ms, the cap, and the clock still moves the full 20
    // ms.
    lock.unlock();
    std::this_thread::sleep_for(real);
    lock.lock();
  }
  if (mode_ != Mode::kBlock) {
    if (now_ < deadline) now_ = deadline;
    cv_.notify_all();
    return;
  }
  // A multiset, because several threads may sleep on the same deadline; erasing by iterator
  // removes just this thread's entry.
  const auto at = sleepers_.insert(deadline);
  // Wakes a test waiting in next_sleeper, which looks at sleepers_ again.
  cv_.notify_all();
  cv_.wait(lock, [&] { return now_ >= deadline || mode_ != Mode::kBlock; });
  // Leaving kBlock also ends the wait, perhaps before the deadline; the clock then catches up, so
  // a sleep does not return with now_ short of its deadline.
  if (now_ < deadline) now_ = deadline;
  sleepers_.erase(at);
}

// Tries at least once, even when the deadline has passed. The loop itself does not move the clock,
// so it gives up only after something else has brought the clock to the deadline.
bool StepClock::wait_until(const std::function<bool(std::int64_t)>& try_wait, std::uint64_t deadline) {
  for (;;) {
    if (try_wait(200)) return true;
    if (now_ns() >= deadline) return false;
  }
}

void StepClock::set_mode(Mode mode) {
  {
    std::lock_guard lock(mutex_);
    mode_ = mode;
  }
  cv_.notify_all();
}

void StepClock::set_ns(std::uint64_t ns) {
  if (settle_) settle_();
  {
    std::lock_guard lock(mutex_);
    now_ = ns;
  }
  cv_.notify_all();
}

std::optional<std::uint64_t> StepClock::next_sleeper(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // A woken thread's entry stays in sleepers_ until that thread gets the mutex back, so deadlines
  // at or before now_ are skipped; counting them would report a sleeper that is already on its
  // way.
  const auto pending = [&] {
    for (std::uint64_t d : sleepers_) {
      if (d > now_) return true;
    }
    return false;
  };
  if (!cv_.wait_for(lock, limit, pending)) return std::nullopt;
  for (std::uint64_t d : sleepers_) {
    if (d > now_) return d;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> StepClock::next_sleeper(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  const auto later = [&] {
    std::vector<std::uint64_t> out;
    for (std::uint64_t d : sleepers_) {
      if (d > now_) out.push_back(d);
    }
    return out;
  };
  // A count of 0 is taken as 1, so the list is not empty when front() is read. The set is sorted,
  // which makes front() the earliest deadline.
  const std::size_t wanted = std::max<std::size_t>(count, 1);
  if (!cv_.wait_for(lock, limit, [&] { return later().size() >= wanted; })) return std::nullopt;
  return later().front();
}

bool step_until(StepClock& clock, const std::function<bool()>& done, int steps) {
  for (int i = 0; i < steps; ++i) {
    if (done()) return true;
    // The thread may end (what `done` waits for) instead of sleeping again: it is looked at
    // every 20 ms while no sleeper comes, for at most 5 s of real time.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::optional<std::uint64_t> deadline;
    while (!(deadline = clock.next_sleeper(std::chrono::milliseconds(20)))) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= bound) return false;
    }
    // Moves exactly to the deadline and not beyond, so threads with later deadlines stay asleep
    // and run in deadline order.
    clock.set_ns(*deadline);
  }
  return done();
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // One last look after the limit, in case the condition came true while this thread was
    // sleeping.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

SeatClient::SeatClient(std::uint16_t relay_port, std::uint64_t session, const std::string& token, bool host)
    : session_id_(session),
      token_(token),
      host_(host),
      io_(std::make_unique<velk::UdpOnlineIo>("127.0.0.1", relay_port)),
      session_(std::make_unique<velk::RelaySession>(*io_)) {}

// The session was built on *io_, so it goes first, while io_ still exists.
SeatClient::~SeatClient() { session_.reset(); }

bool SeatClient::bind() {
  const Bytes token(token_.begin(), token_.end());
  if (!session_->open() || !session_->register_token(host_, session_id_, token)) return false;
  return wait_for([&] { return session_->await_bound(); });
}

// Each call uses up a sequence number, starting at 1, even if the frame is never sent; sequence_
// is mutable so that this can be const.
Bytes SeatClient::frame(std::uint8_t type, std::uint32_t tick_field, const Bytes& payload) const {
  velk::GameFrameHeader h = wiretest::header(type, session_id_, seat());
  h.sequence = ++sequence_;
  h.word_a = tick_field;
  return wiretest::frame_bytes(h, payload);
}

bool SeatClient::send_to(std::uint16_t seat, const Bytes& frame) { return session_->send(seat, frame); }

bool SeatClient::send_inputs(std::uint32_t first_tick, const std::vector<velk::SeatInput>& inputs) {
  velk::InputBatch batch;
  // Bound client seats count from 1 but the batch counts from 0: seat 2 is sent as 1. The payload
  // is 8 bytes plus 4 for each input, so 3 inputs take 20. The inputs must fit in batch.entries.
  batch.seat = static_cast<std::uint8_t>(seat() - 1);
  batch.count = static_cast<std::uint8_t>(inputs.size());
  batch.first_tick = first_tick;
  std::copy(inputs.begin(), inputs.end(), batch.entries.begin());
  Bytes payload(8 + 4 * inputs.size());
  if (velk::encode_input_batch(batch, payload.data(), payload.size()) == 0) return false;
  return send(frame(velk::kFrameTypeInput, first_tick, payload));
}

void SeatClient::drain() {
  std::uint8_t buffer[1224];
  std::uint16_t source = 0;
  for (int i = 0; i < 4096; ++i) {
    const std::size_t n = session_->receive(buffer, source);
    if (n == 0) return;
    // Datagrams that do not decode as a game frame are dropped without a trace in `received`.
    const std::optional<velk::GameFrameHeader> h = velk::decode_game_frame(buffer, n);
    if (h) received.push_back({*h, Bytes(buffer + velk::kGameFrameHeaderSize, buffer + n)});
  }
}

// Counts every frame of the type still in `received`, not just new ones: after 2 earlier frames,
// waiting for one more needs a count of 3.
bool SeatClient::await_frames(std::uint8_t type, std::size_t count) {
  return wait_for([&] {
    drain();
    return of_type(type).size() >= count;
  });
}

std::vector<Received> SeatClient::of_type(std::uint8_t type) const {
  std::vector<Received> out;
  for (const Received& r : received) {
    if (r.header.type == type) out.push_back(r);
  }
  return out;
}

std::optional<AssembledState> assemble(const std::vector<Received>& pieces) {
  velk::StatePieceAssembler assembler;
  for (const Received& r : pieces) {
    // One refused piece gives up the whole transfer.
    if (!assembler.add_piece(r.payload.data(), r.payload.size())) return std::nullopt;
  }
  std::optional<velk::TakenTransfer> taken = assembler.take();
  if (!taken) return std::nullopt;
  return AssembledState{taken->transfer_id, taken->tick, taken->state_digest, std::move(taken->bytes)};
}

namespace {
// Both the constructor and the destructor clear exactly this list, so a variable that a test sets
// must be here or it outlives the test.
const char* const kVariables[] = {"VELK_DEDICATED_SESSION", "VELK_DEDICATED_RELAY_HOST",
                                  "VELK_DEDICATED_RELAY_PORT", "VELK_DEDICATED_TOKEN",
                                  "VELK_DEDICATED_PLAYERS", "VELK_DEDICATED_STATE_DIR",
                                  "VELK_DEDICATED_JOURNAL_MEMORY_FRAMES"};
}  // namespace

AuthorityEnvironment::AuthorityEnvironment() {
  for (const char* name : kVariables) ::unsetenv(name);
}

AuthorityEnvironment::~AuthorityEnvironment() {
  for (const char* name : kVariables) ::unsetenv(name);
}

void AuthorityEnvironment::set(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void AuthorityEnvironment::unset(const std::string& name) { ::unsetenv(name.c_str()); }

std::unique_ptr<relaytest::TestRelay> make_relay() {
  auto relay = std::make_unique<relaytest::TestRelay>();
  relay->add_token(Bytes(kHostToken.begin(), kHostToken.end()), kSession, relaytest::TestRelay::Role::kHost);
  relay->add_token(Bytes(kClientToken.begin(), kClientToken.end()), kSession, relaytest::TestRelay::Role::kClient);
  return relay;
}

void set_private_credentials(AuthorityEnvironment& env, std::uint16_t port) {
  env.set("VELK_DEDICATED_SESSION", std::to_string(kSession));
  env.set("VELK_DEDICATED_RELAY_HOST", "127.0.0.1");
  env.set("VELK_DEDICATED_RELAY_PORT", std::to_string(port));
  env.set("VELK_DEDICATED_TOKEN", kHostToken);
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void AuthorityTest::SetUp() {
  ASSERT_TRUE(relay_->ok());
  velk::set_authority_clock(&clock_);
  // The authority runs a frame, and sends its frames through the relay, each time the clock moves:
  // the relay reads all of them before the clock lets it run the next.
  clock_.set_settle([this] { relay_->settle(); });
  if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
  ::setenv("TMPDIR", tmp_.path().c_str(), 1);
  prepare_fake_console(mem_.rdram());
}

void AuthorityTest::TearDown() {
  velk::reset_dedicated_authority();
  velk::set_authority_clock(nullptr);
  velk::set_authority_random_source({});
  // An empty saved value stands for a TMPDIR that was not set before the test.
  if (old_tmpdir_.empty()) {
    ::unsetenv("TMPDIR");
  } else {
    ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
  }
}

bool AuthorityTest::start(std::string& error, StepClock::Mode after) {
  set_private_credentials(env_, relay_->port());
  clock_.set_mode(StepClock::Mode::kReal);
  const bool started = velk::start_private_dedicated_authority(error);
  clock_.set_mode(after);
  return started;
}

std::unique_ptr<SeatClient> AuthorityTest::client() {
  auto c = std::make_unique<SeatClient>(relay_->port(), kSession, kClientToken);
  EXPECT_TRUE(c->bind());
  return c;
}

void AuthorityTest::forward(const std::function<void()>& send, std::size_t count) {
  // Read before sending, since the relay may pass a datagram on before send() returns. With 7
  // forwarded so far and a count of 2, the wait ends at 9.
  const std::size_t before = relay_->forwarded_to(0);
  send();
  EXPECT_TRUE(wait_for([&] { return relay_->forwarded_to(0) >= before + count; }));
}

}  // namespace authoritytest
