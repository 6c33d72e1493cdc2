#pragma once
// A socket for the online tests' servers on 127.0.0.1, at a port the kernel picks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace onlinetest {

// A socket of `type` (with its flags, e.g. SOCK_DGRAM | SOCK_NONBLOCK) bound to 127.0.0.1, and
// listening when `backlog` > 0; its port in `port`. -1 when any step fails.
inline int bind_loopback_socket(int type, int protocol, int backlog, std::uint16_t& port) {
  const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
  if (s < 0) return -1;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t length = sizeof a;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      (backlog > 0 && ::listen(s, backlog) != 0) ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    ::close(s);
    return -1;
  }
  port = ntohs(a.sin_port);
  return s;
}

}  // namespace onlinetest
