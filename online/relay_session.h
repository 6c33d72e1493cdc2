// The client of the relay for one session: opens the transport, registers with the relay token,
// waits for the bound reply that assigns the seat, then sends and receives game frames wrapped
// by its `RelayLink`. Every operation is one non-blocking step; callers loop, sleep and time
// out. The session has no lock: its owners serialise all calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "online/online_io.h"
#include "online/relay_link.h"

namespace velk {

// What one read from the relay gave: a game frame (its length and source seat), a datagram that
// was read and refused (its reason), or nothing waiting.
struct RelayReceipt {
  std::size_t length = 0;
  std::uint16_t source_seat = 0;
  RelayRefusal refusal = RelayRefusal::kNone;

  bool nothing_waiting() const { return length == 0 && refusal == RelayRefusal::kNone; }
};

// A registration the relay has not answered is sent again this often while its wait lasts: the
// register datagram or the bound reply may be lost, and the relay answers a repeated registration
// from the same address with the seat it gave.
inline constexpr std::uint64_t kRelayRegisterResendNs = 250'000'000;
// How long a wait for the bound reply lasts before it gives up, as the other online waits do on a
// silent peer.
inline constexpr std::uint64_t kRelayBindWaitNs = 10'000'000'000;

// A drain reads at most this many datagrams per call, frames and refused ones together, so that a
// flood cannot hold its caller; what is left waits for the next call.
inline constexpr std::size_t kRelayDrainDatagrams = 4096;
// Refusals of one reason are said at most once in this long, with their count.
inline constexpr std::uint64_t kRelayRefusalLogPeriodNs = 5'000'000'000;

// Where a drain says its refusals: `count` datagrams refused for `reason` in the `over_ns` before
// (0 for the first line of a reason).
using RelayRefusalLog = std::function<void(RelayRefusal reason, std::uint64_t count, std::uint64_t over_ns)>;

// "refused <count> datagram(s) from the relay[ in the last <ms> ms]: <reason>".
std::string describe_relay_refusals(RelayRefusal reason, std::uint64_t count, std::uint64_t over_ns);
// A log that prints "<prefix> " and the description on the error stream.
RelayRefusalLog print_relay_refusals(const char* prefix);

// The line of one kind of datagram refused for what it holds (past what its receiver can verify):
// the first is said at once, then at most one every kRelayRefusalLogPeriodNs, with the number
// refused since the last line.
struct RefusalLine {
  bool printed = false;
  std::uint64_t printed_at = 0;  // clock ns
  std::uint32_t unprinted = 0;

  // Counts a refusal at `now`: true when its line is said now, with `more` the refusals of its kind
  // not said since the last line.
  bool due(std::uint64_t now, std::uint32_t& more) {
    if (printed && now - printed_at < kRelayRefusalLogPeriodNs) {
      ++unprinted;
      return false;
    }
    more = unprinted;
    *this = RefusalLine{true, now, 0};
    return true;
  }
};
// " (N more refused since the last line)", or nothing when none were.
std::string refused_since(std::uint32_t more);

// The datagrams a session refused, by reason, and what of them is still to be said.
struct RelayRefusals {
  std::array<std::uint64_t, kRelayRefusalKinds> total{};
  std::array<std::uint64_t, kRelayRefusalKinds> unsaid{};
  std::array<std::uint64_t, kRelayRefusalKinds> said_at{};
  std::array<bool, kRelayRefusalKinds> said{};

  std::uint64_t of(RelayRefusal reason) const { return total[static_cast<std::size_t>(reason)]; }
  std::uint64_t all() const;
};

class RelaySession {
 public:
  enum State : std::uint32_t { kIdle = 0, kOpened = 1, kRegistrationSent = 2, kBound = 3, kFailed = 4 };

  // The transport is not owned and must outlive the session.
  explicit RelaySession(OnlineIo& transport);
  ~RelaySession();
  RelaySession(const RelaySession&) = delete;
  RelaySession& operator=(const RelaySession&) = delete;

  // Idle only. A transport that cannot be opened leaves the session failed.
  bool open();
  // Opened only, with a token of 1..1,024 bytes; otherwise false and nothing changes. A register
  // datagram that cannot be sent leaves the session failed.
  bool register_token(bool as_host, std::uint64_t session_id, std::span<const std::uint8_t> token);
  // Registration sent only: reads until the relay's bound reply (true), nothing waits or
  // kRelayDrainDatagrams datagrams were read; every other datagram is dropped. It sends nothing: a
  // wait for the reply calls the overload below, so that a lost registration is sent again.
  bool await_bound();
  // The same, and then, unless bound, the register datagram again once kRelayRegisterResendNs of
  // `now_ns` (the caller's clock) have passed since it last went out; the first call after the
  // registration takes `now_ns` as the time it went out. A resend the transport refuses is tried
  // again after the next interval. Every wait for the bound reply calls this one.
  bool await_bound(std::uint64_t now_ns);
  // Bound only: reads one datagram; when it is a game frame for this seat that fits the buffer,
  // copies the frame (header and payload) and gives its length and source seat. A datagram that
  // is not is consumed and its reason given; unbound, nothing is read.
  RelayReceipt receive(std::span<std::uint8_t> out);
  // The same, as the frame's length (with its source seat stored), or 0 both when nothing was
  // waiting and when a datagram was refused.
  std::size_t receive(std::span<std::uint8_t> out, std::uint16_t& source_seat);
  // Reads until nothing waits, `max_frames` frames were taken or kRelayDrainDatagrams datagrams
  // were read, and hands every frame to `take(frame, length, source seat)` (in `buffer`, valid
  // during the call). A refused datagram never ends the reading: it is counted by its reason,
  // and the counts are said through `log` (when set) at most once per reason in
  // kRelayRefusalLogPeriodNs of `now_ns`. Gives the number of frames taken.
  template <typename Take>
  std::size_t drain(std::span<std::uint8_t> buffer, std::uint64_t now_ns, const RelayRefusalLog& log, Take&& take,
                    std::size_t max_frames = kRelayDrainDatagrams) {
    std::size_t frames = 0;
    for (std::size_t read = 0; read < kRelayDrainDatagrams && frames < max_frames; ++read) {
      const RelayReceipt r = receive(buffer);
      if (r.nothing_waiting()) break;
      if (r.length == 0) {
        note_refusal(r.refusal, now_ns, log);
        continue;
      }
      ++frames;
      take(static_cast<const std::uint8_t*>(buffer.data()), r.length, r.source_seat);
    }
    say_refusals(now_ns, log);
    return frames;
  }
  // Bound only: wraps the game frame for the destination seat and sends it.
  bool send(std::uint16_t destination_seat, std::span<const std::uint8_t> frame);
  // Back to idle from any state; closes the transport when this session opened it.
  void close();

  State state() const { return state_; }
  // 0 for a host, 1..15 for a client; 0xFFFF before binding.
  std::uint16_t bound_seat() const { return state_ == kBound ? link_.seat : kRelaySeatUnassigned; }
  const RelayRefusals& refusals() const { return refusals_; }
  // Register datagrams sent for the registration, the first included (0 before it).
  std::uint32_t registrations_sent() const { return registrations_sent_; }

 private:
  // Builds the register datagram from the link's token and sends it.
  bool send_register_datagram();
  void note_refusal(RelayRefusal reason, std::uint64_t now_ns, const RelayRefusalLog& log);
  // Says each reason whose last line is a period old and that has refusals since.
  void say_refusals(std::uint64_t now_ns, const RelayRefusalLog& log);
  void say(std::size_t reason, std::uint64_t now_ns, const RelayRefusalLog& log);

  OnlineIo& transport_;
  State state_ = kIdle;
  bool transport_opened_ = false;
  RelayLink link_;
  RelayRefusals refusals_;
  std::uint32_t registrations_sent_ = 0;
  bool register_timed_ = false;       // the last register datagram's time is known
  std::uint64_t registered_at_ns_ = 0;  // caller's clock
};

}  // namespace velk
