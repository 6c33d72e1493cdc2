#include "online/online_io.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

namespace velk {

namespace {

constexpr int kSkippedPerReceive = 256;

}  // namespace

std::vector<ResolvedAddress> resolve_udp_addresses(const std::string& host, const std::string& port) {
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* found = nullptr;
  std::vector<ResolvedAddress> out;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return out;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addr == nullptr || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ResolvedAddress r;
    r.family = a->ai_family;
    r.socktype = a->ai_socktype;
    r.protocol = a->ai_protocol;
    std::memcpy(&r.address, a->ai_addr, a->ai_addrlen);
    r.length = a->ai_addrlen;
    out.push_back(r);
  }
  freeaddrinfo(found);
  return out;
}

UdpOnlineIo::UdpOnlineIo(std::string host, std::uint16_t port, AddressResolver resolver)
    : host_(std::move(host)), port_(port), resolver_(std::move(resolver)) {}

UdpOnlineIo::~UdpOnlineIo() { close_socket(); }

bool UdpOnlineIo::open() {
  if (socket_ >= 0 || host_.empty() || port_ == 0 || !resolver_) return false;
  const std::string port_text = std::to_string(port_);
  if (port_text.empty() || port_text.size() > 5) return false;
  for (const ResolvedAddress& a : resolver_(host_, port_text)) {
    const int s = ::socket(a.family, a.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.protocol);
    if (s < 0) continue;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a.address), a.length) != 0) {
      ::close(s);
      continue;
    }
    socket_ = s;
    return true;
  }
  return false;
}

void UdpOnlineIo::close() { close_socket(); }

void UdpOnlineIo::close_socket() {
  if (socket_ < 0) return;
  ::close(socket_);
  socket_ = -1;
}

bool UdpOnlineIo::send(std::span<const std::uint8_t> datagram) {
  if (socket_ < 0 || datagram.data() == nullptr || datagram.empty() || datagram.size() > kMaxDatagram) return false;
  ssize_t sent = ::send(socket_, datagram.data(), datagram.size(), 0);
  // A connected UDP socket reports an earlier ICMP port-unreachable on its next call, and that
  // send did not go out. Try once more, so an unreachable relay looks like sends that succeed.
  if (sent < 0 && errno == ECONNREFUSED) sent = ::send(socket_, datagram.data(), datagram.size(), 0);
  return sent >= 0 && static_cast<std::size_t>(sent) == datagram.size();
}

std::size_t UdpOnlineIo::receive(std::span<std::uint8_t> buffer) {
  if (socket_ < 0 || buffer.data() == nullptr || buffer.empty()) return 0;
  const std::size_t capacity = buffer.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : buffer.size();
  // An empty datagram is read and passed over, as is a pending port-unreachable
  // (ECONNREFUSED): either would otherwise read as "nothing waiting" with datagrams still behind
  // it, and end the caller's drain. Bounded, so that a flood of them cannot hold the caller.
  for (int tries = 0; tries < kSkippedPerReceive; ++tries) {
    const ssize_t got = ::recv(socket_, buffer.data(), capacity, 0);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got < 0 && errno != ECONNREFUSED) break;
  }
  // Nothing waiting (EAGAIN) and every other error read as "nothing now"; the callers'
  // time-outs decide.
  return 0;
}

}  // namespace velk
