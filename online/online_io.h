// The datagram transport to the relay. `OnlineIo` is what the relay session talks to;
// `UdpOnlineIo` is its one implementation: a connected, non-blocking UDP socket to the relay's
// host and port. Every operation returns at once: callers poll from loops that also sleep,
// resend and watch their time-outs.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace velk {

class OnlineIo {
 public:
  virtual ~OnlineIo() = default;
  // True when the transport is connected.
  virtual bool open() = 0;
  virtual void close() = 0;
  // True when the whole datagram went out.
  virtual bool send(std::span<const std::uint8_t> datagram) = 0;
  // Bytes received into the buffer; 0 when nothing is waiting or on any error.
  virtual std::size_t receive(std::span<std::uint8_t> buffer) = 0;
};

// One address the resolver found for the relay, as getaddrinfo gives it.
struct ResolvedAddress {
  int family = 0;
  int socktype = 0;
  int protocol = 0;
  sockaddr_storage address = {};
  socklen_t length = 0;
};

// Looks up (host, port text) as datagram addresses, in the order they should be tried; an empty
// list when the name cannot be resolved.
using AddressResolver = std::function<std::vector<ResolvedAddress>(const std::string& host, const std::string& port)>;

// The system's resolver: getaddrinfo for any address family, datagram sockets over UDP.
std::vector<ResolvedAddress> resolve_udp_addresses(const std::string& host, const std::string& port);

class UdpOnlineIo final : public OnlineIo {
 public:
  static constexpr std::size_t kMaxDatagram = 1224;

  UdpOnlineIo(std::string host, std::uint16_t port, AddressResolver resolver = resolve_udp_addresses);
  ~UdpOnlineIo() override;
  UdpOnlineIo(const UdpOnlineIo&) = delete;
  UdpOnlineIo& operator=(const UdpOnlineIo&) = delete;

  // Fails without creating a socket when already open, the host is empty or the port is 0.
  // Otherwise tries each resolved address in order and keeps the first socket that connects.
  bool open() override;
  void close() override;
  // Datagrams of 1..1,224 bytes.
  bool send(std::span<const std::uint8_t> datagram) override;
  // A datagram longer than the buffer is truncated and its excess lost.
  std::size_t receive(std::span<std::uint8_t> buffer) override;

  bool is_open() const { return socket_ >= 0; }
  // The socket (-1 when closed), for a caller that sleeps until a datagram is waiting.
  int descriptor() const { return socket_; }

 private:
  void close_socket();

  std::string host_;
  std::uint16_t port_ = 0;
  AddressResolver resolver_;
  int socket_ = -1;
};

}  // namespace velk
