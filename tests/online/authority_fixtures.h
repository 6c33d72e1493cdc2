// Shared pieces of the dedicated authority's tests: a clock the test moves, seat clients played
// through the test relay, and the authority's environment.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "online/authority_state.h"
#include "online/game_frame.h"
#include "online/online_io.h"
#include "online/relay_session.h"
#include "runtime/clock.h"
#include "tests/online/test_relay.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace authoritytest {

using relaytest::Bytes;

// A clock that moves only when told. In `kBlock` mode a sleep waits until the test has moved the
// clock past its deadline, and the test can ask for the earliest deadline a thread sleeps on;
// in `kJump` a sleep moves the clock to its deadline at once; in `kReal` a sleep also passes up
// to its length of real time (for waits on real sockets), then moves the clock.
class StepClock final : public tessim::Clock {
 public:
  enum class Mode { kBlock, kJump, kReal };

  std::uint64_t now_ns() override;
  void sleep_until_ns(std::uint64_t deadline) override;
  bool wait_until(const std::function<bool(std::int64_t)>& try_wait, std::uint64_t deadline) override;

  void set_mode(Mode mode);
  // Moves the clock; `settle`, when set, runs first (outside the clock's lock), e.g. to let a relay
  // catch up with what the threads sent before the clock lets them on.
  void set_ns(std::uint64_t ns);
  void set_settle(std::function<void()> settle) { settle_ = std::move(settle); }
  void advance_ns(std::uint64_t ns) { set_ns(now_ns() + ns); }
  void advance_ms(std::uint64_t ms) { advance_ns(ms * 1'000'000); }
  // The earliest deadline of a thread asleep on this clock (in kBlock), waiting at most `limit`
  // of real time for one to fall asleep.
  std::optional<std::uint64_t> next_sleeper(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
  // The same once at least `count` threads sleep on deadlines past now (a test that moves the
  // clock only while all its threads wait).
  std::optional<std::uint64_t> next_sleeper(std::size_t count, std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t now_ = 1'000'000'000;
  Mode mode_ = Mode::kJump;
  std::multiset<std::uint64_t> sleepers_;
  std::function<void()> settle_;
};

// Moves the clock to each next sleeper's deadline until `done` holds: false when it did not
// within `steps` steps, or when no thread fell asleep.
bool step_until(StepClock& clock, const std::function<bool()>& done, int steps = 200000);

// Polls `done` every millisecond until it holds; false after `limit` of real time.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::milliseconds(10'000));

// A frame as a seat client received it.
struct Received {
  velk::GameFrameHeader header;
  Bytes payload;
};

// One seat of the session, played by the test through its own relay session (as the session's
// host, seat 0, for the tests that play the authority).
class SeatClient {
 public:
  SeatClient(std::uint16_t relay_port, std::uint64_t session, const std::string& token, bool host = false);
  ~SeatClient();

  // Opens, registers and waits (real time, bounded) for the bound reply.
  bool bind();
  std::uint16_t seat() const { return session_->bound_seat(); }

  // A frame from this seat: header fields as the authority expects them, then the payload.
  Bytes frame(std::uint8_t type, std::uint32_t tick_field, const Bytes& payload = {}) const;
  bool send(const Bytes& frame) { return send_to(0, frame); }
  bool send_to(std::uint16_t seat, const Bytes& frame);
  bool send_control(std::uint32_t m) { return send(frame(velk::kFrameTypeControl, m)); }
  bool send_inputs(std::uint32_t first_tick, const std::vector<velk::SeatInput>& inputs);

  // Reads everything waiting into `received`.
  void drain();
  // Drains until `count` frames of `type` are in `received` (real time, bounded).
  bool await_frames(std::uint8_t type, std::size_t count);
  std::vector<Received> of_type(std::uint8_t type) const;

  std::vector<Received> received;

 private:
  std::uint64_t session_id_;
  std::string token_;
  bool host_;
  std::unique_ptr<velk::UdpOnlineIo> io_;
  std::unique_ptr<velk::RelaySession> session_;
  mutable std::uint32_t sequence_ = 0;
};

// The state an ordered list of state-piece frames carries, assembled by the landed assembler;
// nothing when they do not make one whole transfer.
struct AssembledState {
  std::uint32_t transfer_id = 0;
  std::uint32_t tick = 0;
  std::uint64_t digest = 0;
  Bytes bytes;
};
std::optional<AssembledState> assemble(const std::vector<Received>& pieces);

// Sets and removes the variables the authority reads; the destructor removes them all.
class AuthorityEnvironment {
 public:
  AuthorityEnvironment();
  ~AuthorityEnvironment();
  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);
};

// The session, relay and tokens the tests use.
inline constexpr std::uint64_t kSession = 0x5EA7C0DE00A1B2C3ull;
inline const std::string kHostToken = "authority-host-token-3f9c";
inline const std::string kClientToken = "authority-seat-token-7d21";

// A relay that admits the host token and the client token for kSession.
std::unique_ptr<relaytest::TestRelay> make_relay();
// The four private-start variables for the relay at `port`.
void set_private_credentials(AuthorityEnvironment& env, std::uint16_t port);

inline constexpr std::uint64_t kMs = 1'000'000;

// Occurrences of `what` in `text`.
std::size_t count_of(const std::string& text, const std::string& what);

// `f` on the authority's state under its lock.
template <typename F>
auto with_authority(F f) {
  velk::AuthorityState& s = velk::authority_state();
  std::lock_guard guard(s.lock);
  return f(s);
}

// The authority's tests: a relay, the authority on a StepClock, temporary files in a folder of
// the test's own, a console image with the fake match's frame record. The authority is reset
// after each test.
class AuthorityTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The private start with the relay's credentials; real time passes while it waits for the
  // relay, and the clock is in `after` once it returns.
  bool start(std::string& error, StepClock::Mode after);
  std::unique_ptr<SeatClient> client();
  // Sends, then waits until the relay has passed `count` more datagrams on.
  void forward(const std::function<void()>& send, std::size_t count = 1);

  std::unique_ptr<relaytest::TestRelay> relay_ = make_relay();
  StepClock clock_;
  AuthorityEnvironment env_;
  testsupport::TempDir tmp_;
  testsupport::ConsoleMemory mem_;

 private:
  std::string old_tmpdir_;
};

}  // namespace authoritytest
