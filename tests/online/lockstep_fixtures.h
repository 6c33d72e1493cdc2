// Shared pieces of the lockstep tests: machines that each run a lockstep session over their own
// console memory and data folder on the test relay, the other machine played by hand through a
// seat client, game threads for the operations that wait, and the frames a peer sends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "online/boot_relay.h"
#include "online/epoch_frames.h"
#include "online/lockstep_session.h"
#include "runtime/clock.h"
#include "tests/online/authority_fixtures.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace lockstepstest {

using authoritytest::Bytes;
using authoritytest::SeatClient;
using authoritytest::StepClock;

inline constexpr std::uint32_t kSeed = 0x1D5E4A27u;
inline constexpr std::uint64_t kMs = 1'000'000;

// One machine of the match. `bind` gets a relay bound at the test relay ready for adoption. Its
// session's waits read `clock`, or the given one (the steady clock: a machine as the program runs).
class Machine {
 public:
  explicit Machine(StepClock& clock) : Machine(static_cast<tessim::Clock&>(clock)) {}
  explicit Machine(tessim::Clock& clock);

  bool bind(std::uint16_t relay_port, bool host);
  bool adopt() { return session.adopt_boot_relay(); }
  // Lines of its trace (none without the file).
  std::vector<std::string> trace() const;
  std::vector<std::string> trace_lines(const std::string& prefix) const;
  bool trace_exists() const;
  // `f(state)` under the session's lock.
  template <typename F>
  auto locked(F f) {
    auto held = session.lock();
    return f(session.state());
  }
  void close();

  std::recursive_mutex mutex;
  testsupport::ConsoleMemory mem;
  testsupport::TempDir dir;
  std::optional<velk::TakenBootRelay> relay;
  velk::LockstepSession session;
};

// Runs `work` on a thread of its own; one still running at the end is released by closing its
// machine's session and letting the clock jump.
class GameThread {
 public:
  GameThread(Machine& machine, StepClock& clock, std::function<void()> work);
  ~GameThread();
  bool done() const { return done_; }
  // Waits (real time, bounded) for the end.
  bool finish();

 private:
  Machine& machine_;
  StepClock& clock_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The lockstep tests: the relay, a clock the test moves, a host and a client machine.
class LockstepTest : public ::testing::Test {
 protected:
  // Sleeps pass real time (the peers talk over real sockets) and move the clock.
  LockstepTest() { clock_.set_mode(StepClock::Mode::kReal); }

  // Binds both machines and lets them adopt their relays.
  void adopt_pair();
  // A machine adopted against a peer the test plays by hand.
  std::unique_ptr<SeatClient> adopt_against_peer(Machine& machine, bool host);
  // Lets the game threads run to their ends with the clock in kBlock, moved only while every
  // thread still running waits on it (to the earliest deadline, once the relay has handled what
  // was sent): the machines' time passes in their waits alone, the same on every run and under
  // any load. `each_step` runs before each move. The clock is back in kReal once all are done;
  // false when the threads stop moving for 5 s of real time, or are not done after `steps` moves.
  bool run_stepped(const std::vector<GameThread*>& threads, const std::function<void()>& each_step = {},
                   int steps = 100000);

  std::unique_ptr<relaytest::TestRelay> relay_ = authoritytest::make_relay();
  StepClock clock_;
  Machine host_{clock_};
  Machine client_{clock_};
};

// Frames as a hand-played peer sends them (its own sequence numbers).
Bytes report_frame(const SeatClient& peer, std::uint32_t frame, std::uint32_t checksum);
Bytes input_frame(const SeatClient& peer, std::uint32_t first_tick, const std::vector<std::uint32_t>& words);
Bytes epoch_chunk_frame(const SeatClient& peer, std::uint32_t epoch, const Bytes& state, std::uint16_t index);
Bytes epoch_ack_frame(const SeatClient& peer, std::uint32_t epoch, std::uint32_t checksum);

// The payloads of the epoch acknowledgements a peer received.
std::vector<velk::EpochAck> acks_of(const SeatClient& peer);

// A distinct input word of a seat at a tick, as a pad gives it, and its pad values.
struct Pad {
  std::uint16_t buttons = 0;
  float x = 0;
  float y = 0;
};
Pad pad_of(std::uint16_t seat, std::uint32_t tick);
std::uint32_t word_of(std::uint16_t seat, std::uint32_t tick);

}  // namespace lockstepstest
