// A small relay for tests, on 127.0.0.1 at a port the kernel picks. It speaks the relay envelope:
// a register datagram with a known token gets a bound reply (seat 0 for the host token, the
// lowest free of 1..15 for a client token, or the seat a client token was granted for); data envelopes go unchanged to their destination
// seat, and 0xFFFF from the host goes to every client. Everything else is dropped and counted.
// One thread polls the socket; the destructor stops and joins it.
//
// With a fault plan the relay loses, duplicates and holds back (reorders) the data envelopes it
// forwards, as the plan's seeded generator decides; registrations and bound replies are never
// faulted by it (a binding filter loses them). A held-back datagram goes out after the next one to
// the same seat, or after 20 ms.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace relaytest {

using Bytes = std::vector<std::uint8_t>;

// Polls `done` until it holds, at most `limit` of wall time and 2,000 tries; false on time-out.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

// One datagram of each way a relay link refuses data, as the relay's address would send it to
// `destination` (seat 0, a host's link, or a client's seat) of `session`: another magic, another
// kind, another session, another seat, a payload that is no frame, a frame of another session,
// one not marked relayed, one whose sender differs from the envelope's source, and one from a
// seat the destination takes nothing from. The relay forwards none of them itself: they go out
// through `send_raw`.
std::vector<Bytes> refused_datagrams(std::uint64_t session, std::uint16_t destination);

// Probabilities per forwarded datagram.
struct FaultPlan {
  std::uint64_t seed = 0;
  double drop = 0;
  double duplicate = 0;
  double reorder = 0;
};

class TestRelay {
 public:
  enum class Role { kHost, kClient };

  TestRelay();
  ~TestRelay();
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;

  // False when the socket could not be bound or the thread did not start.
  bool ok() const { return socket_ >= 0 && thread_.joinable(); }
  std::uint16_t port() const { return port_; }

  // Admits a token: registering with it joins `session` in `role`. A client token granted for a
  // seat (1..15) always takes that seat, also from another address than the one that held it (a
  // player who comes back with the seat's credentials).
  void add_token(const Bytes& token, std::uint64_t session, Role role, std::uint16_t seat = 0);

  // While silent the relay still reads, registers and counts, but sends nothing.
  void set_silent(bool silent) { silent_ = silent; }

  // Faults from now on (a plan of zero probabilities forwards faithfully again).
  void set_faults(const FaultPlan& plan);
  // A lossy forwarder: called for every data datagram to forward, with its source seat and game
  // frame (the envelope's payload), on the relay's thread; true loses it (counted in
  // `filter_drops`). Null forwards everything again. It must not call the relay.
  using Filter = std::function<bool(std::uint16_t source, const std::uint8_t* frame, std::size_t length)>;
  void set_filter(Filter filter);
  // A lossy binding: called on the relay's thread for every register datagram it reads (`reply`
  // false; a lost one is never handled) and for every bound reply it is about to send (`reply`
  // true; the seat stays registered), with the session; true loses it (counted in
  // `binding_drops`). Null loses none again. It must not call the relay.
  using BindingFilter = std::function<bool(bool reply, std::uint64_t session)>;
  void set_binding_filter(BindingFilter filter);
  // A link of `delay` each way: every data datagram to forward is held that long (in order) before
  // it is forwarded (and faulted, when a plan says so). Zero forwards at once again.
  void set_delay(std::chrono::milliseconds delay);

  // Sends raw bytes to the address registered at a seat (also while silent); false when the seat
  // is not registered or the send fails.
  bool send_raw(std::uint64_t session, std::uint16_t seat, const Bytes& datagram);
  // The bound reply the relay gives a registered seat, sent again (also while silent).
  bool send_bound_reply(std::uint64_t session, std::uint16_t seat);
  bool has_seat(std::uint64_t session, std::uint16_t seat) const;

  // Waits (real time, at most `limit`) until the relay has read and handled every datagram sent
  // to it so far; false when it has not. A test that runs the processes the relay serves faster
  // than the relay gets to read (a loaded machine) would otherwise fill its socket, and the system
  // drops what does not fit there.
  bool settle(std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) const;

  std::size_t received() const { return received_; }    // datagrams read
  std::size_t dropped() const { return dropped_; }      // of those, refused or not deliverable
  std::size_t replies() const { return replies_; }      // bound replies sent
  std::size_t forwarded() const { return forwarded_; }  // data datagrams sent on, one per seat
  // Of those, the ones sent on to `seat` (0..15). A test that waits for its own datagram to be
  // passed on counts at its destination: frames in flight the other way count elsewhere.
  std::size_t forwarded_to(std::uint16_t seat) const { return seat < 16 ? forwarded_to_[seat].load() : 0; }
  // Of the datagrams to forward: lost, sent twice, held back.
  std::size_t fault_drops() const { return fault_drops_; }
  std::size_t fault_duplicates() const { return fault_duplicates_; }
  std::size_t fault_holds() const { return fault_holds_; }
  std::size_t filter_drops() const { return filter_drops_; }
  std::size_t registrations() const { return registrations_; }  // register datagrams read
  std::size_t binding_drops() const { return binding_drops_; }

 private:
  struct Grant {
    Bytes token;
    std::uint64_t session;
    Role role;
    std::uint16_t seat;  // 0: any free one
  };
  struct Session {
    std::uint64_t id;
    std::optional<sockaddr_in> seats[16];
  };
  struct Held {
    std::uint16_t seat;
    sockaddr_in to;
    Bytes datagram;
    std::chrono::steady_clock::time_point until;
  };

  void run();
  void handle(const std::uint8_t* bytes, std::size_t length, const sockaddr_in& from);
  void handle_register(const std::uint8_t* bytes, std::size_t length, std::uint64_t session, const sockaddr_in& from);
  void handle_data(const std::uint8_t* bytes, std::size_t length, std::uint64_t session, std::uint16_t source,
                   std::uint16_t destination, const sockaddr_in& from);
  Session* find_session(std::uint64_t id);
  const Session* find_session(std::uint64_t id) const;
  bool send_to(const sockaddr_in& to, const std::uint8_t* bytes, std::size_t length);
  bool send_bound_locked(std::uint64_t session, std::uint16_t seat);
  void forward_locked(std::uint16_t seat, const sockaddr_in& to, const std::uint8_t* bytes, std::size_t length);
  // Sends one forwarded datagram to `seat` and counts it when it went out.
  void send_on(std::uint16_t seat, const sockaddr_in& to, const std::uint8_t* bytes, std::size_t length);
  void release_held_locked(const sockaddr_in* to);
  void release_delayed_locked();
  bool roll_locked(double probability);

  int socket_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Grant> grants_;
  std::vector<Session> sessions_;
  FaultPlan plan_;
  Filter filter_;
  BindingFilter binding_filter_;
  std::mt19937_64 random_;
  std::vector<Held> held_;
  std::chrono::milliseconds delay_{0};
  std::deque<Held> delayed_;  // in the order they came; `until` is when each goes on
  std::atomic<bool> stop_{false};
  std::atomic<bool> silent_{false};
  std::atomic<bool> reading_{false};  // between a poll that found datagrams and the end of their batch
  std::atomic<std::size_t> received_{0};
  std::atomic<std::size_t> dropped_{0};
  std::atomic<std::size_t> replies_{0};
  std::atomic<std::size_t> forwarded_{0};
  std::array<std::atomic<std::size_t>, 16> forwarded_to_{};
  std::atomic<std::size_t> fault_drops_{0};
  std::atomic<std::size_t> fault_duplicates_{0};
  std::atomic<std::size_t> fault_holds_{0};
  std::atomic<std::size_t> filter_drops_{0};
  std::atomic<std::size_t> registrations_{0};
  std::atomic<std::size_t> binding_drops_{0};
  std::thread thread_;
};

}  // namespace relaytest
