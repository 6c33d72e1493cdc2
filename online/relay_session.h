// The client of the relay for one session: opens the transport, registers with the relay token,
// waits for the bound reply that assigns the seat, then sends and receives game frames wrapped
// by its `RelayLink`. Every operation is one non-blocking step; callers loop, sleep and time
// out. The session has no lock: its owners serialise all calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "online/online_io.h"
#include "online/relay_link.h"

namespace velk {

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
  // Registration sent only: reads one datagram; true when it is the relay's bound reply. Any
  // other datagram is dropped.
  bool await_bound();
  // Bound only: reads one datagram; when it is a game frame for this seat that fits the buffer,
  // copies the frame (header and payload), stores its source seat and returns its length.
  // Otherwise 0, with the datagram (if any) consumed.
  std::size_t receive(std::span<std::uint8_t> out, std::uint16_t& source_seat);
  // Bound only: wraps the game frame for the destination seat and sends it.
  bool send(std::uint16_t destination_seat, std::span<const std::uint8_t> frame);
  // Back to idle from any state; closes the transport when this session opened it.
  void close();

  State state() const { return state_; }
  // 0 for a host, 1..15 for a client; 0xFFFF before binding.
  std::uint16_t bound_seat() const { return state_ == kBound ? link_.seat : kRelaySeatUnassigned; }

 private:
  OnlineIo& transport_;
  State state_ = kIdle;
  bool transport_opened_ = false;
  RelayLink link_;
};

}  // namespace velk
