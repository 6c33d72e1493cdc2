/*
 * Fixtures that run lockstep sessions against a relay on loopback, under a clock the test
 * controls. A machine must bind before it adopts: binding registers a seat and stores the relay,
 * which the session then takes through a callback. Game threads do the blocking work while the
 * stepping loop advances time from one sleeper's deadline to the next. The frame builders let a
 * bare peer play the other seat, and the pad functions give inputs that depend only on seat and
 * tick.
 */
#include "tests/online/lockstep_fixtures.h"

#include <fstream>
#include <utility>

#include "online/epoch_frames.h"
#include "online/game_frame.h"

namespace lockstepstest {

// The exchange empties the stored relay, so a second call gets nothing until bind runs again.
Machine::Machine(tessim::Clock& clock)
    : session(mutex, mem.rdram(), dir.path(), &clock, [this] { return std::exchange(relay, std::nullopt); }) {}

// The relay is stored only once the seat is bound, so a failed attempt leaves the earlier value in
// place. Moving it keeps the transport at the same address, which the relay session's reference
// relies on.
bool Machine::bind(std::uint16_t relay_port, bool host) {
  velk::TakenBootRelay r;
  r.transport = std::make_unique<velk::UdpOnlineIo>("127.0.0.1", relay_port);
  r.session = std::make_unique<velk::RelaySession>(*r.transport);
  const std::string& token = host ? authoritytest::kHostToken : authoritytest::kClientToken;
  if (!r.session->open() || !r.session->register_token(host, authoritytest::kSession, Bytes(token.begin(), token.end())))
    return false;
  if (!authoritytest::wait_for([&] { return r.session->await_bound(); })) return false;
  r.session_id = authoritytest::kSession;
  r.seed = kSeed;
  r.as_host = host;
  r.lobby_id = "LOBBY-5";
  r.host_secret = host ? "lobby-secret-81f2" : "";
  relay = std::move(r);
  return true;
}

// A missing file also yields an empty list; use trace_exists to tell the two apart.
std::vector<std::string> Machine::trace() const {
  std::vector<std::string> lines;
  std::ifstream in(dir.path() / velk::kNetSyncTraceName);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Machine::trace_lines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : trace()) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

bool Machine::trace_exists() const { return std::filesystem::exists(dir.path() / velk::kNetSyncTraceName); }

void Machine::close() {
  auto held = session.lock();
  session.close_session();
}

GameThread::GameThread(Machine& machine, StepClock& clock, std::function<void()> work)
    : machine_(machine), clock_(clock), thread_([this, work = std::move(work)] {
        work();
        done_ = true;
      }) {}

// The join has no timeout, so unfinished work first gets its session closed and its clock switched
// out of blocking.
GameThread::~GameThread() {
  if (!done_) {
    machine_.close();
    clock_.set_mode(StepClock::Mode::kJump);
  }
  thread_.join();
}

bool GameThread::finish() { return authoritytest::wait_for([&] { return done(); }, std::chrono::seconds(60)); }

// A failed assertion leaves only this function, so the caller must check for fatal failures
// itself.
void LockstepTest::adopt_pair() {
  ASSERT_TRUE(relay_->ok());
  ASSERT_TRUE(host_.bind(relay_->port(), true));
  ASSERT_TRUE(client_.bind(relay_->port(), false));
  ASSERT_TRUE(host_.adopt());
  ASSERT_TRUE(client_.adopt());
}

// Returns true once every thread is done. It gives up after the given number of clock advances, or
// after five real seconds without one, and then leaves the clock blocking.
bool LockstepTest::run_stepped(const std::vector<GameThread*>& threads, const std::function<void()>& each_step,
                               int steps) {
  clock_.set_mode(StepClock::Mode::kBlock);
  auto moved = std::chrono::steady_clock::now();
  for (int step = 0; step < steps;) {
    std::size_t running = 0;
    // Finished threads never sleep again, so with one of two done the clock is asked about 1.
    for (const GameThread* t : threads) running += t->done() ? 0 : 1;
    if (running == 0) {
      clock_.set_mode(StepClock::Mode::kReal);
      return true;
    }
    const std::optional<std::uint64_t> deadline = clock_.next_sleeper(running, std::chrono::milliseconds(20));
    if (!deadline) {
      // A thread is at work, or has just ended.
      if (std::chrono::steady_clock::now() - moved > std::chrono::seconds(5)) return false;
      continue;
    }
    // The step's traffic settles in the relay before time moves and wakes the sleeper.
    if (each_step) each_step();
    relay_->settle();
    clock_.set_ns(*deadline);
    moved = std::chrono::steady_clock::now();
    ++step;
  }
  return false;
}

std::unique_ptr<SeatClient> LockstepTest::adopt_against_peer(Machine& machine, bool host) {
  const bool peer_host = !host;
  auto peer = std::make_unique<SeatClient>(relay_->port(), authoritytest::kSession,
                                           peer_host ? authoritytest::kHostToken : authoritytest::kClientToken,
                                           peer_host);
  EXPECT_TRUE(relay_->ok());
  // Either way the host seat binds first, and the client is not tried if that fails.
  EXPECT_TRUE(host ? machine.bind(relay_->port(), true) && peer->bind()
                   : peer->bind() && machine.bind(relay_->port(), false));
  EXPECT_TRUE(machine.adopt());
  return peer;
}

Bytes report_frame(const SeatClient& peer, std::uint32_t frame, std::uint32_t checksum) {
  Bytes payload(velk::kFrameReportSize);
  velk::encode_frame_report(frame, checksum, payload.data(), payload.size());
  return peer.frame(velk::kFrameTypeReport, 0, payload);
}

// The words must fit the batch's entries, as the loop does not check. Three words make a payload
// of 8 + 4 * 3 = 20 bytes.
Bytes input_frame(const SeatClient& peer, std::uint32_t first_tick, const std::vector<std::uint32_t>& words) {
  velk::InputBatch batch;
  batch.seat = static_cast<std::uint8_t>(peer.seat());
  batch.count = static_cast<std::uint8_t>(words.size());
  batch.first_tick = first_tick;
  for (std::size_t i = 0; i < words.size(); ++i) batch.entries[i] = velk::unpack_input_word(words[i]);
  Bytes payload(8 + 4 * words.size());
  velk::encode_input_batch(batch, payload.data(), payload.size());
  return peer.frame(velk::kFrameTypeInput, 0, payload);
}

Bytes epoch_chunk_frame(const SeatClient& peer, std::uint32_t epoch, const Bytes& state, std::uint16_t index) {
  velk::ChunkHeader c;
  c.message_id = epoch;
  c.index = index;
  c.count = velk::kEpochChunkCount;
  c.length = static_cast<std::uint16_t>(velk::epoch_chunk_length(index));
  // The hash covers the whole state, not this chunk, so it is the same for every index.
  c.hash = velk::fnv1a32(state.data(), state.size());
  c.bytes = state.data() + std::size_t{index} * velk::kChunkMaxBytes;
  c.byte_count = c.length;
  Bytes payload(velk::kEpochChunkMaxPayload);
  payload.resize(velk::encode_epoch_chunk(c, payload.data(), payload.size()));
  return peer.frame(velk::kFrameTypeState, 0, payload);
}

Bytes epoch_ack_frame(const SeatClient& peer, std::uint32_t epoch, std::uint32_t checksum) {
  Bytes payload(velk::kEpochAckSize);
  velk::encode_epoch_ack({epoch, checksum}, payload.data(), payload.size());
  return peer.frame(velk::kFrameTypeState, 0, payload);
}

std::vector<velk::EpochAck> acks_of(const SeatClient& peer) {
  std::vector<velk::EpochAck> out;
  for (const authoritytest::Received& r : peer.of_type(velk::kFrameTypeState)) {
    // State frames carry chunks as well as acks; whatever does not decode as an ack is skipped.
    if (auto ack = velk::decode_epoch_ack(r.payload.data(), r.payload.size())) out.push_back(*ack);
  }
  return out;
}

// Seat 1 at tick 60 gives buttons 0x23C, x = (9 - 25) / 127 and y = -20 / 127. At any one tick the
// two seats' buttons differ.
Pad pad_of(std::uint16_t seat, std::uint32_t tick) {
  const int x = static_cast<int>(tick % 51) - 25;
  const int y = seat == 0 ? static_cast<int>(tick % 40) : -static_cast<int>(tick % 40);
  return {static_cast<std::uint16_t>(0x100 * (seat + 1) + tick), x / 127.0f, y / 127.0f};
}

std::uint32_t word_of(std::uint16_t seat, std::uint32_t tick) {
  const Pad p = pad_of(seat, tick);
  return velk::LockstepSession::pack_pad(p.buttons, p.x, p.y);
}

}  // namespace lockstepstest
