/*
 * Runs a UDP relay on a thread of its own, for tests to steer and watch from outside. The thread
 * decodes a datagram, then either seats its sender, which needs a token granted beforehand with
 * its session, or passes a data envelope on to the seats it names. Passing on goes in a fixed
 * order: silence, the filter, the delay, then the fault plan's drop, reorder and duplicate. One
 * mutex guards grants, sessions, callbacks, plan and queues, while the counters and the stop,
 * silent and reading flags are atomics that can be read without it.
 */
#include "tests/online/test_relay.h"

#include <arpa/inet.h>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "online/game_frame.h"
#include "online/relay_link.h"
#include "tests/online/loopback_socket.h"

namespace relaytest {

namespace {

// The relay outlives no test: its loop ends by itself after this, even if nobody stops it.
constexpr auto kLifetime = std::chrono::seconds(120);
// The longest sleep on an idle socket. It also bounds how late the thread notices `stop_` or a
// held-back datagram whose time is up.
constexpr int kPollMs = 5;
constexpr auto kHoldLimit = std::chrono::milliseconds(20);

bool is_loopback(const sockaddr_in& a) {
  return a.sin_family == AF_INET && (ntohl(a.sin_addr.s_addr) >> 24) == 127;
}

// Both sides are in network byte order, so equality needs no conversion.
bool same_address(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

}  // namespace

std::vector<Bytes> refused_datagrams(std::uint64_t session, std::uint16_t destination) {
  // A seat the destination would take data from, and one it would not.
  const std::uint16_t good = destination == 0 ? 3 : 0;
  // For the host's link (destination 0) the bad source is seat 0 itself; for a client's link it is
  // seat 2, a client, where only the host's seat 0 is good.
  const std::uint16_t bad = destination == 0 ? 0 : 2;
  // Builds a frame that is a header alone, with no body after it.
  const auto frame = [&](std::uint64_t in_session, std::uint16_t sender, std::uint8_t flags) {
    velk::GameFrameHeader h;
    h.type = velk::kFrameTypeInput;
    h.flags = flags;
    h.session_id = in_session;
    h.sender_seat = sender;
    h.sequence = 7;
    Bytes out(velk::kGameFrameHeaderSize);
    velk::encode_game_frame(h, out.data(), out.size());
    return out;
  };
  const auto envelope = [&](std::uint8_t kind, std::uint64_t in_session, std::uint16_t source, std::uint16_t to,
                            const Bytes& payload) {
    velk::RelayEnvelope e;
    e.kind = kind;
    e.session_id = in_session;
    e.source_seat = source;
    e.destination_seat = to;
    e.payload = payload.data();
    e.payload_length = static_cast<std::uint16_t>(payload.size());
    Bytes out(velk::kRelayEnvelopeSize + payload.size());
    velk::encode_relay_envelope(e, out.data(), out.size());
    return out;
  };
  // The well-formed payload. The envelopes that carry it are wrong only in the envelope, so a
  // refusal can be traced to that one field.
  const Bytes ok = frame(session, good, velk::kFrameFlagRelayed);
  Bytes magic = envelope(velk::kRelayData, session, good, destination, ok);
  // Flipping one bit guarantees a different first byte, whatever the encoder wrote. `session ^ 1`
  // below works the same way for the session id.
  magic[0] ^= 0x20;
  return {
      magic,
      envelope(velk::kRelayBound, session, destination, destination, {}),
      envelope(velk::kRelayData, session ^ 1, good, destination, ok),
      envelope(velk::kRelayData, session, good, static_cast<std::uint16_t>(destination + 5), ok),
      envelope(velk::kRelayData, session, good, destination, Bytes(40, 0xA5)),
      envelope(velk::kRelayData, session, good, destination, frame(session ^ 1, good, velk::kFrameFlagRelayed)),
      envelope(velk::kRelayData, session, good, destination, frame(session, good, 0)),
      envelope(velk::kRelayData, session, good, destination, frame(session, 4, velk::kFrameFlagRelayed)),
      envelope(velk::kRelayData, session, bad, destination, frame(session, bad, velk::kFrameFlagRelayed)),
  };
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (int tries = 0; tries < 2000; ++tries) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look, so that a condition which came true during the final sleep, or just as the
  // deadline passed, still counts.
  return done();
}

TestRelay::TestRelay() {
  socket_ = onlinetest::bind_loopback_socket(SOCK_DGRAM | SOCK_NONBLOCK, IPPROTO_UDP, 0, port_);
  if (socket_ < 0) return;
  // Started last, once the socket and port are set, because `run` uses the socket at once. On a
  // failed bind no thread exists and `ok` is false.
  thread_ = std::thread([this] { run(); });
}

TestRelay::~TestRelay() {
  // The order matters: the thread must have ended before the socket is closed, or it could poll
  // and read a closed descriptor. Datagrams still delayed or held back are discarded unsent.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) ::close(socket_);
}

void TestRelay::add_token(const Bytes& token, std::uint64_t session, Role role, std::uint16_t seat) {
  std::lock_guard lock(mutex_);
  grants_.push_back({token, session, role, seat});
}

// The relay's thread calls the filter with this mutex held. Once this returns, the previous filter
// is no longer running, and a filter that called back into a locking method would deadlock.
void TestRelay::set_filter(Filter filter) {
  std::lock_guard lock(mutex_);
  filter_ = std::move(filter);
}

void TestRelay::set_binding_filter(BindingFilter filter) {
  std::lock_guard lock(mutex_);
  binding_filter_ = std::move(filter);
}

// Datagrams already queued keep the due time they were given; the new delay applies to those
// handled from now on.
void TestRelay::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

void TestRelay::set_faults(const FaultPlan& plan) {
  std::lock_guard lock(mutex_);
  plan_ = plan;
  // Reseeding restarts the draws, so the same plan over the same order of datagrams makes the same
  // decisions.
  random_.seed(plan.seed);
}

bool TestRelay::settle(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Nothing waits in the socket, and then the thread is not between reads: everything that had
    // come when the look began has been read and handled (sent on or refused).
    pollfd p = {socket_, POLLIN, 0};
    // The socket is looked at before the flag. The thread sets `reading_` before it takes a
    // datagram out, so one that has left the socket but is not yet handled still shows in the
    // flag. Datagrams parked by a delay or a reorder count as handled.
    if (::poll(&p, 1, 0) <= 0 && !reading_) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

void TestRelay::run() {
  const auto end = std::chrono::steady_clock::now() + kLifetime;
  std::uint8_t buffer[2048];
  while (!stop_ && std::chrono::steady_clock::now() < end) {
    bool delaying = false;
    {
      std::lock_guard lock(mutex_);
      // Null releases by age. This runs on each pass, so a held-back datagram with no successor
      // still goes out.
      release_held_locked(nullptr);
      release_delayed_locked();
      delaying = !delayed_.empty();
    }
    pollfd p = {socket_, POLLIN, 0};
    // With delayed datagrams queued the wait shrinks to 1 ms, so that they leave close to their
    // due time. A time-out goes back to the top, where releases and the stop flag are checked.
    if (::poll(&p, 1, delaying ? 1 : kPollMs) <= 0) continue;
    // Drain what is waiting, a bounded number at a time.
    reading_ = true;
    // The cap of 64 lets due datagrams and the lifetime check have their turn under steady
    // traffic.
    for (int i = 0; i < 64 && !stop_; ++i) {
      sockaddr_in from = {};
      socklen_t from_length = sizeof from;
      // MSG_TRUNC: the real length of an oversize datagram, so it is refused below.
      const ssize_t got = ::recvfrom(socket_, buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from),
                                     &from_length);
      // The socket does not block, so an emptied queue ends the batch here.
      if (got < 0) break;
      ++received_;
      if (static_cast<std::size_t>(got) > sizeof buffer || !is_loopback(from)) {
        ++dropped_;
        continue;
      }
      handle(buffer, static_cast<std::size_t>(got), from);
    }
    reading_ = false;
  }
}

void TestRelay::handle(const std::uint8_t* bytes, std::size_t length, const sockaddr_in& from) {
  const auto e = velk::decode_relay_envelope(bytes, length);
  std::lock_guard lock(mutex_);
  if (e && e->kind == velk::kRelayRegister) {
    // Counted before the filter is asked, so `registrations` includes the ones the binding filter
    // loses.
    ++registrations_;
    if (binding_filter_ && binding_filter_(false, e->session_id)) {
      ++binding_drops_;
      return;
    }
    handle_register(e->payload, e->payload_length, e->session_id, from);
  } else if (e && e->kind == velk::kRelayData) {
    // Passes the whole datagram and not just the payload, since it is forwarded byte for byte.
    handle_data(bytes, length, e->session_id, e->source_seat, e->destination_seat, from);
  } else {
    ++dropped_;
  }
}

void TestRelay::handle_register(const std::uint8_t* token, std::size_t length, std::uint64_t session,
                                const sockaddr_in& from) {
  const Grant* grant = nullptr;
  // The loop does not stop at a match, so when a token was granted twice for a session the latest
  // grant wins.
  for (const Grant& g : grants_)
    if (g.session == session && g.token.size() == length && std::memcmp(g.token.data(), token, length) == 0) grant = &g;
  if (grant == nullptr) {
    ++dropped_;
    return;
  }
  Session* s = find_session(session);
  if (s == nullptr) {
    sessions_.push_back(Session{session, {}});
    s = &sessions_.back();
  }
  // A client grant with a fixed seat overrides the seat its address already holds; otherwise that
  // seat is kept, then the host gets 0 and a client the lowest free of 1 to 15.
  int seat = -1;
  // A registration repeated from the same address keeps its seat.
  for (int i = 0; i < 16; ++i)
    if (s->seats[i] && same_address(*s->seats[i], from)) seat = i;
  if (seat < 0 && grant->role == Role::kHost) seat = 0;
  if (grant->role == Role::kClient && grant->seat > 0 && grant->seat < 16) seat = grant->seat;
  if (seat < 0)
    for (int i = 1; i < 16 && seat < 0; ++i)
      if (!s->seats[i]) seat = i;
  // Refuses a client when all seats are taken, and a role that does not fit the seat: a host token
  // from an address already in seat 3 keeps 3, which is not 0, and is dropped.
  if (seat < 0 || (grant->role == Role::kHost) != (seat == 0)) {
    ++dropped_;
    return;
  }
  // Replaces any earlier address, so data sent from the old one under this seat is refused from
  // here on. The seat is stored before the silence and filter checks, so it stands even when no
  // reply goes out.
  s->seats[seat] = from;
  if (silent_) return;
  if (binding_filter_ && binding_filter_(true, session)) {
    ++binding_drops_;
    return;
  }
  send_bound_locked(session, static_cast<std::uint16_t>(seat));
}

void TestRelay::handle_data(const std::uint8_t* bytes, std::size_t length, std::uint64_t session,
                            std::uint16_t source, std::uint16_t destination, const sockaddr_in& from) {
  const Session* s = find_session(session);
  // The sender must hold the seat it names.
  if (s == nullptr || source >= 16 || !s->seats[source] || !same_address(*s->seats[source], from)) {
    ++dropped_;
    return;
  }
  std::vector<std::uint16_t> targets;
  // Only the host can address everyone. The same destination from a client matches neither branch,
  // leaves no targets and counts as dropped.
  if (destination == velk::kRelaySeatAll && source == 0) {
    for (std::uint16_t i = 1; i < 16; ++i)
      if (s->seats[i]) targets.push_back(i);
  } else if (destination < 16 && destination != source && s->seats[destination]) {
    targets.push_back(destination);
  }
  if (targets.empty()) {
    ++dropped_;
    return;
  }
  if (silent_) return;
  // Asked once per datagram, not per target: losing a host broadcast loses it for all clients and
  // adds one to `filter_drops`.
  if (filter_ && filter_(source, bytes + velk::kRelayEnvelopeSize, length - velk::kRelayEnvelopeSize)) {
    ++filter_drops_;
    return;
  }
  for (std::uint16_t seat : targets) {
    if (delay_.count() > 0) {
      // Copies the bytes, because the read buffer is reused, and fixes the address now, so a later
      // move of the seat does not redirect it.
      delayed_.push_back({seat, *s->seats[seat], Bytes(bytes, bytes + length), std::chrono::steady_clock::now() + delay_});
    } else {
      forward_locked(seat, *s->seats[seat], bytes, length);
    }
  }
}

void TestRelay::release_delayed_locked() {
  const auto now = std::chrono::steady_clock::now();
  while (!delayed_.empty() && delayed_.front().until <= now) {
    const Held d = std::move(delayed_.front());
    delayed_.pop_front();
    forward_locked(d.seat, d.to, d.datagram.data(), d.datagram.size());
  }
}

bool TestRelay::roll_locked(double probability) {
  // A zero probability draws no number, so faults that are switched off do not shift the sequence
  // for the others. Draws lie in [0, 1), so a probability of 1 hits each time.
  return probability > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < probability;
}

void TestRelay::send_on(std::uint16_t seat, const sockaddr_in& to, const std::uint8_t* bytes, std::size_t length) {
  if (!send_to(to, bytes, length)) return;
  ++forwarded_to_[seat];
  ++forwarded_;
}

void TestRelay::forward_locked(std::uint16_t seat, const sockaddr_in& to, const std::uint8_t* bytes,
                               std::size_t length) {
  // Rolled per target, so one broadcast can reach some clients and miss others.
  if (roll_locked(plan_.drop)) {
    ++fault_drops_;
    return;
  }
  if (roll_locked(plan_.reorder)) {
    ++fault_holds_;
    held_.push_back({seat, to, Bytes(bytes, bytes + length), std::chrono::steady_clock::now() + kHoldLimit});
    return;
  }
  send_on(seat, to, bytes, length);
  if (roll_locked(plan_.duplicate)) {
    ++fault_duplicates_;
    send_on(seat, to, bytes, length);
  }
  // Comes after the send, which is what swaps the order: with A held back and B passing, the
  // receiver gets B, then A. Released datagrams go straight to `send_on` and are not rolled again.
  release_held_locked(&to);
}

// Sends what was held back for `to` (null: what has waited long enough, for anyone).
void TestRelay::release_held_locked(const sockaddr_in* to) {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = held_.begin(); it != held_.end();) {
    if (to != nullptr ? same_address(it->to, *to) : it->until <= now) {
      send_on(it->seat, it->to, it->datagram.data(), it->datagram.size());
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
}

// Null until a registration with a known token has created the session. Call it with the mutex
// held, and do not keep the pointer across an added session, which may move the vector's elements.
TestRelay::Session* TestRelay::find_session(std::uint64_t id) {
  for (Session& s : sessions_)
    if (s.id == id) return &s;
  return nullptr;
}

const TestRelay::Session* TestRelay::find_session(std::uint64_t id) const {
  for (const Session& s : sessions_)
    if (s.id == id) return &s;
  return nullptr;
}

bool TestRelay::send_to(const sockaddr_in& to, const std::uint8_t* bytes, std::size_t length) {
  // Only ever back to the loopback addresses the clients came from.
  if (!is_loopback(to)) return false;
  const ssize_t sent = ::sendto(socket_, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return sent >= 0 && static_cast<std::size_t>(sent) == length;
}

// Expects the mutex to be held: registration calls it from within the lock, and locking again here
// would deadlock.
bool TestRelay::send_bound_locked(std::uint64_t session, std::uint16_t seat) {
  const Session* s = find_session(session);
  if (s == nullptr || seat >= 16 || !s->seats[seat]) return false;
  velk::RelayEnvelope e;
  e.kind = velk::kRelayBound;
  e.session_id = session;
  e.source_seat = seat;
  e.destination_seat = seat;
  std::uint8_t datagram[velk::kRelayEnvelopeSize];
  const std::size_t length = velk::encode_relay_envelope(e, datagram, sizeof datagram);
  if (length == 0 || !send_to(*s->seats[seat], datagram, length)) return false;
  ++replies_;
  return true;
}

bool TestRelay::send_bound_reply(std::uint64_t session, std::uint16_t seat) {
  std::lock_guard lock(mutex_);
  return send_bound_locked(session, seat);
}

// Bypasses the filter, delay and fault plan, and leaves the forwarding counters alone.
bool TestRelay::send_raw(std::uint64_t session, std::uint16_t seat, const Bytes& datagram) {
  std::lock_guard lock(mutex_);
  const Session* s = find_session(session);
  if (s == nullptr || seat >= 16 || !s->seats[seat]) return false;
  return send_to(*s->seats[seat], datagram.data(), datagram.size());
}

bool TestRelay::has_seat(std::uint64_t session, std::uint16_t seat) const {
  std::lock_guard lock(mutex_);
  const Session* s = find_session(session);
  return s != nullptr && seat < 16 && s->seats[seat].has_value();
}

}  // namespace relaytest
