// Shared pieces of the relay client tests: open descriptors, a free loopback port and frames.
#pragma once

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "online/game_frame.h"
#include "online/online_io.h"
#include "tests/online/wire_fixtures.h"

namespace relaytest {

// Descriptors this process holds open: a socket the transport failed to close shows here.
inline std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A loopback UDP port with nothing bound to it (bound once by the kernel's choice, then freed).
inline std::uint16_t unused_port() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  std::uint16_t port = 0;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

inline velk::ResolvedAddress loopback_address(std::uint16_t port) {
  velk::ResolvedAddress r;
  r.family = AF_INET;
  r.socktype = SOCK_DGRAM;
  r.protocol = IPPROTO_UDP;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  std::memcpy(&r.address, &a, sizeof a);
  r.length = sizeof a;
  return r;
}

// A relayed game frame of `payload_size` bytes of payload, each byte distinct by position.
inline wiretest::Bytes game_frame(std::uint64_t session, std::uint16_t sender, std::size_t payload_size,
                                  std::uint8_t type = 7, std::uint8_t salt = 0) {
  wiretest::Bytes payload(payload_size);
  for (std::size_t i = 0; i < payload_size; ++i) payload[i] = static_cast<std::uint8_t>(i * 31 + salt);
  return wiretest::frame_bytes(wiretest::header(type, session, sender), payload);
}

}  // namespace relaytest
