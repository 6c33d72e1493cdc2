/*
 * Drives a UDP transport over real loopback sockets and checks the results of open, send, receive
 * and close. Where traffic has to arrive, a TestRelay stands at the other end; a case that needs
 * an answer first adds a token to the relay and then sends a registration carrying it, which the
 * relay answers with one datagram. Arrival is asynchronous, so the cases poll with eventually
 * instead of expecting an immediate result. Counting the process's open descriptors before and
 * after a step shows whether a socket was created, kept or released.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "online/online_io.h"
#include "online/relay_link.h"
#include "tests/online/net_fixtures.h"
#include "tests/online/test_relay.h"

namespace {
namespace udp_online_io_test {

using relaytest::Bytes;
using relaytest::eventually;
using relaytest::TestRelay;
using velk::ResolvedAddress;
using velk::UdpOnlineIo;

constexpr std::uint64_t kSession = 0x0123456789ABCDEFull;

// The token travels as the payload behind the envelope. A relay that knows it as a host's token
// replies with a kRelayBound envelope for seat 0.
Bytes register_datagram(const Bytes& token) {
  return wiretest::envelope_bytes(velk::kRelayRegister, kSession, 0xFFFF, 0, token);
}

// The function from get() holds a pointer to this object and reads answer when called, so the
// object must outlive each transport built with it.
struct CountingResolver {
  int calls = 0;
  std::vector<std::string> ports;
  std::vector<ResolvedAddress> answer;
  velk::AddressResolver get() {
    return [this](const std::string&, const std::string& port) {
      ++calls;
      ports.push_back(port);
      return answer;
    };
  }
};

TEST(UdpOnlineIo, OpenWithoutHostOrPortCreatesNoSocket) {
  struct Case {
    const char* host;
    std::uint16_t port;
  };
  for (const Case c : {Case{"", 4000}, Case{"127.0.0.1", 0}}) {
    SCOPED_TRACE(std::string("host '") + c.host + "' port " + std::to_string(c.port));
    CountingResolver resolver;
    // The resolver would give a usable address, so a failed open must be due to the empty host or
    // the zero port.
    resolver.answer = {relaytest::loopback_address(4000)};
    const std::size_t before = relaytest::open_descriptors();
    UdpOnlineIo io(c.host, c.port, resolver.get());
    EXPECT_FALSE(io.open());
    EXPECT_FALSE(io.is_open());
    EXPECT_EQ(resolver.calls, 0);
    EXPECT_EQ(relaytest::open_descriptors(), before);
    const std::uint8_t byte = 1;
    EXPECT_FALSE(io.send({&byte, 1}));
  }
}

TEST(UdpOnlineIo, SecondOpenFailsAndTheFirstSocketKeepsWorking) {
  TestRelay relay;
  ASSERT_TRUE(relay.ok());
  const Bytes token = {'t', 'o', 'k'};
  relay.add_token(token, kSession, TestRelay::Role::kHost);
  UdpOnlineIo io("127.0.0.1", relay.port());
  ASSERT_TRUE(io.open());
  const std::size_t with_one = relaytest::open_descriptors();
  // A second open must not swap the socket: the descriptor count stays the same and the round trip
  // below still works.
  EXPECT_FALSE(io.open());
  EXPECT_EQ(relaytest::open_descriptors(), with_one);

  const Bytes reg = register_datagram(token);
  ASSERT_TRUE(io.send(reg));
  std::uint8_t buffer[velk::kRelayMaxDatagram];
  std::size_t got = 0;
  // receive returns 0 while nothing has come; the assignment in the condition keeps the length of
  // the datagram that ends the polling.
  ASSERT_TRUE(eventually([&] { return (got = io.receive(buffer)) != 0; }));
  EXPECT_EQ(Bytes(buffer, buffer + got), wiretest::envelope_bytes(velk::kRelayBound, kSession, 0, 0));

  io.close();
  EXPECT_FALSE(io.is_open());
  EXPECT_EQ(relaytest::open_descriptors(), with_one - 1);
  io.close();  // closing a closed transport does nothing
  EXPECT_FALSE(io.send(reg));
  EXPECT_EQ(io.receive(buffer), 0u);
}

TEST(UdpOnlineIo, OpenWalksTheResolvedAddressesToTheFirstThatConnects) {
  TestRelay relay;
  ASSERT_TRUE(relay.ok());
  // First an address whose socket cannot be made (TCP over a datagram socket), then one whose
  // connect is refused (an address too short to be one), then the relay.
  ResolvedAddress no_socket = relaytest::loopback_address(relay.port());
  no_socket.protocol = IPPROTO_TCP;
  ResolvedAddress refused = relaytest::loopback_address(relay.port());
  refused.length = 2;
  CountingResolver resolver;
  // The usable address stands last, so open has to get past both failures to reach it.
  resolver.answer = {no_socket, refused, relaytest::loopback_address(relay.port())};

  const std::size_t before = relaytest::open_descriptors();
  UdpOnlineIo io("relay.example", relay.port(), resolver.get());
  ASSERT_TRUE(io.open());
  EXPECT_EQ(resolver.calls, 1);
  EXPECT_EQ(resolver.ports, std::vector<std::string>{std::to_string(relay.port())});
  EXPECT_EQ(relaytest::open_descriptors(), before + 1);  // the failed sockets were closed
  const std::uint8_t byte = 0x5A;
  ASSERT_TRUE(io.send({&byte, 1}));
  EXPECT_TRUE(eventually([&] { return relay.received() == 1; }));

  CountingResolver nothing;
  UdpOnlineIo unresolved("relay.example", relay.port(), nothing.get());
  EXPECT_FALSE(unresolved.open());
  EXPECT_EQ(nothing.calls, 1);
  // Without the usable address both attempts fail, and the count of before + 1 is the socket io
  // still holds.
  resolver.answer = {no_socket, refused};
  UdpOnlineIo unreachable("relay.example", relay.port(), resolver.get());
  EXPECT_FALSE(unreachable.open());
  EXPECT_EQ(relaytest::open_descriptors(), before + 1);
}

TEST(UdpOnlineIo, SendsOutsideTheDatagramSizesFailAndNothingGoesOut) {
  TestRelay relay;
  ASSERT_TRUE(relay.ok());
  UdpOnlineIo io("127.0.0.1", relay.port());
  ASSERT_TRUE(io.open());
  const Bytes oversize(velk::kRelayMaxDatagram + 1, 0xAB);
  EXPECT_FALSE(io.send({oversize.data(), 0}));
  EXPECT_FALSE(io.send(oversize));
  // A largest datagram goes out; once it has arrived, it is the only thing the relay saw.
  ASSERT_TRUE(io.send({oversize.data(), velk::kRelayMaxDatagram}));
  // A count of 1 or more lets an unexpected extra datagram end the wait too; the pause then gives
  // stragglers time before the exact count.
  ASSERT_TRUE(eventually([&] { return relay.received() >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(relay.received(), 1u);
}

TEST(UdpOnlineIo, ReceiveWithNothingWaitingReturnsAtOnce) {
  TestRelay relay;
  ASSERT_TRUE(relay.ok());
  UdpOnlineIo io("127.0.0.1", relay.port());
  ASSERT_TRUE(io.open());
  std::uint8_t buffer[64];
  const auto start = std::chrono::steady_clock::now();
  // The limit leaves 5 ms a call on average, so a receive that waited 10 ms each time would need a
  // second and fail.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(io.receive(buffer), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(io.receive({buffer, 0}), 0u);
}

TEST(UdpOnlineIo, ReceiveTruncatesADatagramLongerThanTheBuffer) {
  TestRelay relay;
  ASSERT_TRUE(relay.ok());
  const Bytes token = {'t'};
  relay.add_token(token, kSession, TestRelay::Role::kHost);
  UdpOnlineIo io("127.0.0.1", relay.port());
  ASSERT_TRUE(io.open());
  ASSERT_TRUE(io.send(register_datagram(token)));
  // Waiting on the relay's counter leaves the reply in the socket; polling with receive would
  // consume it.
  ASSERT_TRUE(eventually([&] { return relay.replies() == 1; }));
  std::uint8_t buffer[10];
  EXPECT_EQ(io.receive(buffer), sizeof buffer);
  EXPECT_EQ(io.receive(buffer), 0u);  // the excess is gone
}

// An empty datagram from the relay's address is no "nothing waiting": the datagrams behind it
// come with the same receive.
TEST(UdpOnlineIo, EmptyDatagramsArePassedOverForTheOneBehindThem) {
  TestRelay relay;
  ASSERT_TRUE(relay.ok());
  const Bytes token = {'e'};
  relay.add_token(token, kSession, TestRelay::Role::kHost);
  UdpOnlineIo io("127.0.0.1", relay.port());
  ASSERT_TRUE(io.open());
  ASSERT_TRUE(io.send(register_datagram(token)));
  std::uint8_t buffer[velk::kRelayMaxDatagram];
  // Takes the registration's reply out of the socket, so that the raw datagrams are all that is
  // waiting.
  ASSERT_TRUE(eventually([&] { return io.receive(buffer) != 0; }));
  // Loopback delivers each datagram before its send returns.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(relay.send_raw(kSession, 0, {}));
  ASSERT_TRUE(relay.send_raw(kSession, 0, {1, 2, 3}));
  ASSERT_TRUE(relay.send_raw(kSession, 0, {}));
  // Three empty datagrams are passed over for the 3-byte one; the next call finds just the
  // trailing empty one and returns 0.
  EXPECT_EQ(io.receive(buffer), 3u);
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(io.receive(buffer), 0u);
}

TEST(UdpOnlineIo, UnreachableRelayLooksLikeSuccessfulSendsAndEmptyReceives) {
  const std::uint16_t port = relaytest::unused_port();
  ASSERT_NE(port, 0);
  UdpOnlineIo io("127.0.0.1", port);
  ASSERT_TRUE(io.open());
  const Bytes datagram(40, 0x11);
  std::uint8_t buffer[velk::kRelayMaxDatagram];
  // Each send draws a port-unreachable that the next call on the socket reports.
  for (int i = 0; i < 50; ++i) {
    EXPECT_TRUE(io.send(datagram)) << "send " << i;
    EXPECT_TRUE(io.send(datagram)) << "second send " << i;
    EXPECT_EQ(io.receive(buffer), 0u) << "receive " << i;
    // Rounds 0, 10, 20, 30 and 40 pause, which gives an error still on its way time to reach the
    // socket.
    if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace udp_online_io_test
}  // namespace
