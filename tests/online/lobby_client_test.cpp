// The lobby service's client, every request through libcurl to a small HTTP server on 127.0.0.1
// (and a TLS one whose certificate nobody trusts): the base URL rules, what the server receives,
// the checks of each answer, and how statuses, the service's own words and transport failures
// reach the caller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "online/http_client.h"
#include "online/master_client.h"
#include "online/service_text.h"
#include "tests/online/lobby_fixtures.h"
#include "tests/online/loopback_socket.h"
#include "tests/online/test_http_server.h"

namespace {
namespace lobby_client_test {

using httptest::Reply;
using httptest::Request;
using httptest::TestHttpServer;
using lobbytest::hosted_answer;
using lobbytest::joined_answer;
using lobbytest::lobby_answer;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using velk::CurlHttpClient;
using velk::MasterClient;

// The text of the exception of type E that `f` throws, or a note of what happened instead.
template <typename E>
std::string thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("(another exception) ") + e.what();
  }
  return "(no exception)";
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A TLS server on 127.0.0.1 with a certificate of its own making, which no client trusts: it takes
// each connection through the handshake as far as the client lets it, then closes it. Every wait
// is bounded; the destructor stops and joins the thread.
class UntrustedTlsServer {
 public:
  UntrustedTlsServer() {
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    context_ = SSL_CTX_new(TLS_server_method());
    if (key_ == nullptr || cert_ == nullptr || context_ == nullptr) return;
    X509_set_version(cert_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert_), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert_, name);
    if (X509_sign(cert_, key_, EVP_sha256()) == 0 ||
        SSL_CTX_use_certificate(context_, cert_) != 1 ||
        SSL_CTX_use_PrivateKey(context_, key_) != 1) {
      return;
    }
    socket_ = onlinetest::bind_loopback_socket(SOCK_STREAM, 0, 4, port_);
    if (socket_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~UntrustedTlsServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (socket_ >= 0) ::close(socket_);
    SSL_CTX_free(context_);
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }
  bool ok() const { return thread_.joinable(); }
  std::uint16_t port() const { return port_; }

 private:
  void run() {
    while (!stop_) {
      pollfd p = {socket_, POLLIN, 0};
      if (::poll(&p, 1, 5) <= 0) continue;
      const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      const timeval limit = {5, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      if (SSL* tls = SSL_new(context_)) {
        SSL_set_fd(tls, connection);
        SSL_accept(tls);  // the client ends it once it has seen the certificate
        SSL_free(tls);
      }
      ::close(connection);
    }
  }

  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  SSL_CTX* context_ = nullptr;
  int socket_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class LobbyClient : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.ok()); }

  void answer(int status, const json& body) { server_.script(Reply::json(status, body.dump())); }

  // No proxy from the environment stands between the client and the loopback server.
  ScopedEnv no_proxy_{"no_proxy", "*"};
  TestHttpServer server_;
  CurlHttpClient http_{server_.url("/api/v1")};
  MasterClient client_{http_, velk::kOnlineBuildId};
};

// ---- base URL rules -----------------------------------------------------------------------------

TEST(MasterUrl, PlainHttpOnlyToLoopbackWithAPort) {
  ScopedEnv env("VELK_MASTER_URL", std::nullopt);
  const std::string builtin = velk::master_service_url();
  EXPECT_EQ(builtin.rfind("https://", 0), 0u) << builtin;
  env.set("");
  EXPECT_EQ(velk::master_service_url(), builtin);

  const std::string at_limit = "https://lobby.example/" + std::string(2048 - 22, 'a');
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://localhost:8080", true},
      {"http://127.0.0.1:9", true},
      {"http://[::1]:8080", true},
      {"http://127.0.0.1:8080/api/v1", true},
      {"https://lobby.example/api/v1", true},
      {at_limit, true},
      {at_limit + "a", false},
      {"http://example.com:8080", false},
      {"http://localhost", false},
      {"http://localhost/api", false},
      {"http://localhost:", false},
      {"http://localhost:0", false},
      {"http://localhost:65536", false},
      {"http://LOCALHOST:8080", false},
      {"http://localhost.example.com:8080", false},
      {"http://localhost:8080@example.com", false},
      {"http://127.0.0.2:8080", false},
      {"http://localhost:8080/", false},
      {"https://lobby.example/", false},
      {"ftp://lobby.example", false},
  };
  for (const auto& [url, accepted] : cases) {
    env.set(url);
    if (accepted) {
      EXPECT_EQ(velk::master_service_url(), url);
    } else {
      EXPECT_EQ(thrown<std::invalid_argument>([] { velk::master_service_url(); }),
                "VELK_MASTER_URL must be HTTPS or an HTTP loopback URL without a trailing slash")
          << url;
    }
  }

  for (const std::string url : {"", "ftp://x", "HTTPS://x", "https://x/", "localhost:8080"}) {
    EXPECT_EQ(thrown<std::invalid_argument>([&] { velk::make_master_http_client(url); }),
              "master URL must be an HTTP(S) URL without a trailing slash")
        << url;
  }
  EXPECT_TRUE(CurlHttpClient("https://x").secure());
  EXPECT_FALSE(CurlHttpClient("http://x").secure());
}

// ---- what the server receives -------------------------------------------------------------------

TEST_F(LobbyClient, EachOperationSendsItsRequestAndOnlyTheHostsCarryTheSecret) {
  answer(200, {{"lobbies", json::array({lobby_answer()})}});
  answer(201, hosted_answer());
  answer(200, joined_answer());
  answer(200, joined_answer());
  answer(200, {{"relay_token", "relay-token-2"}});
  server_.script(Reply::json(204, ""));

  client_.list_lobbies();
  client_.create_lobby("N", 2, "eastus");
  client_.join_lobby("a b/c", "");
  client_.join_lobby("a b/c", "resume-1");
  EXPECT_EQ(client_.heartbeat("a b/c", "S3cret", 2, "playing", 15), "relay-token-2");
  client_.delete_lobby("a b/c", "S3cret");

  struct Expected {
    std::string method, target, body, bearer;
  };
  const std::vector<Expected> expected = {
      {"GET", "/api/v1/lobbies?protocol=1&build=pc-port-v2", "", ""},
      {"POST", "/api/v1/lobbies",
       R"({"build":"pc-port-v2","capabilities":2,"current_players":1,"max_players":2,"name":"N",)"
       R"("platform":"pc","protocol":1,"region":"eastus","state":"lobby"})",
       ""},
      {"POST", "/api/v1/lobbies/a%20b%2Fc/join",
       R"({"build":"pc-port-v2","platform":"pc","protocol":1})", ""},
      {"POST", "/api/v1/lobbies/a%20b%2Fc/join",
       R"({"build":"pc-port-v2","platform":"pc","protocol":1,"resume_token":"resume-1"})", ""},
      {"PUT", "/api/v1/lobbies/a%20b%2Fc/heartbeat",
       R"({"current_players":2,"seat_mask":15,"state":"playing"})", "S3cret"},
      {"DELETE", "/api/v1/lobbies/a%20b%2Fc", "", "S3cret"},
  };
  ASSERT_TRUE(server_.wait_for_requests(expected.size()));
  const std::vector<Request> got = server_.requests();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Request& r = got[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.method + " " + e.target + "\n" + r.header_text());
    EXPECT_EQ(r.method, e.method);
    EXPECT_EQ(r.target, e.target);
    EXPECT_EQ(r.body, e.body);
    EXPECT_EQ(r.header("User-Agent"), "Velkor-PC/1");
    EXPECT_EQ(r.header("Content-Type"),
              e.body.empty() ? std::nullopt : std::optional<std::string>("application/json"));
    EXPECT_EQ(r.header("Authorization"),
              e.bearer.empty() ? std::nullopt : std::optional<std::string>("Bearer " + e.bearer));
    EXPECT_EQ(r.header("Expect"), std::nullopt);
  }
}

TEST_F(LobbyClient, BodiesAreBoundedBothWays) {
  // The largest request body goes whole; one byte more never leaves.
  server_.script(Reply::json(200, "{}"));
  EXPECT_EQ(http_.request("POST", "/echo", std::string(4096, 'b'), "").status, 200u);
  EXPECT_EQ(thrown<std::invalid_argument>(
                [&] { http_.request("POST", "/echo", std::string(4097, 'b'), "t"); }),
            "HTTPS request body exceeds 4096 bytes");

  server_.script(Reply::sized(200, 65536));
  EXPECT_EQ(http_.request("GET", "/big", "", "").body, std::string(65536, 'x'));
  server_.script(Reply::sized(200, 70000));
  EXPECT_EQ(thrown<std::runtime_error>([&] { http_.request("GET", "/bigger", "", ""); }),
            "master response exceeds 64 KiB");

  ASSERT_TRUE(server_.wait_for_requests(3));
  const std::vector<Request> got = server_.requests();
  ASSERT_EQ(got.size(), 3u);  // the oversized request is not among them
  EXPECT_EQ(got[0].body.size(), 4096u);
  EXPECT_EQ(got[1].target, "/api/v1/big");
}

TEST_F(LobbyClient, BadArgumentsFailBeforeAnyConnection) {
  using Call = std::function<void()>;
  const std::string kHeader = "invalid HTTP header value";
  const std::vector<std::tuple<std::string, Call, std::string>> invalid = {
      {"no leading slash", [&] { http_.request("GET", "lobbies", "", ""); }, "invalid HTTP path"},
      {"empty path", [&] { http_.request("GET", "", "", ""); }, "invalid HTTP path"},
      {"method with CR LF", [&] { http_.request("GET /x HTTP/1.1\r\nX:", "/x", "", ""); }, kHeader},
      {"token with LF", [&] { http_.request("GET", "/x", "", "t\nX-Injected: 1"); }, kHeader},
      {"token with NUL", [&] { http_.request("GET", "/x", "", std::string("t\0u", 3)); }, kHeader},
      {"token not UTF-8", [&] { http_.request("GET", "/x", "", "t\xff"); },
       "text is not valid UTF-8"},
      {"overlong path byte", [&] { http_.request("GET", "/\xc0\xaf", "", ""); },
       "text is not valid UTF-8"},
      {"name not UTF-8", [&] { client_.create_lobby("\xed\xa0\x80", 2, "eastus"); },
       "text is not valid UTF-8"},
      {"seat mask 16", [&] { client_.heartbeat("L1", "S", 1, "lobby", 16); },
       "seat mask exceeds four-player limit"},
      {"empty build", [&] { MasterClient(http_, ""); }, "online build identifier is invalid"},
      {"long build", [&] { MasterClient(http_, std::string(65, 'b')); },
       "online build identifier is invalid"},
  };
  for (const auto& [what, call, message] : invalid) {
    EXPECT_EQ(thrown<std::invalid_argument>(call), message) << what;
  }
  EXPECT_NO_THROW(MasterClient(http_, std::string(64, 'b')));

  const std::vector<std::pair<std::string, Call>> unparsable = {
      {"header in path", [&] { http_.request("GET", "/x\r\nHost: elsewhere", "", ""); }},
      {"broken host", [&] { CurlHttpClient("http://[::1").request("GET", "/x", "", ""); }},
  };
  for (const auto& [what, call] : unparsable) {
    EXPECT_EQ(thrown<std::runtime_error>(call), "could not parse master HTTP URL") << what;
  }

  server_.script(Reply::json(200, "{}"));
  http_.request("GET", "/after", "", "");
  ASSERT_TRUE(server_.wait_for_requests(1));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "/api/v1/after");
}

// ---- answer checks ------------------------------------------------------------------------------

TEST_F(LobbyClient, AnswersAreReadIntoTheirRecords) {
  json list = {{"lobbies", json::array()}};
  for (int i = 0; i < 64; ++i) list["lobbies"].push_back(lobby_answer("L" + std::to_string(i)));
  list["lobbies"][1].erase("state");
  list["lobbies"][2]["capabilities"] = 4294967295u;
  answer(200, list);
  const std::vector<velk::LobbyRecord> lobbies = client_.list_lobbies();
  ASSERT_EQ(lobbies.size(), 64u);
  EXPECT_EQ(lobbies[63].id, "L63");
  EXPECT_EQ(lobbies[0].name, "Friday");
  EXPECT_EQ(lobbies[0].state, "playing");
  EXPECT_EQ(lobbies[1].state, "lobby");
  EXPECT_EQ(lobbies[0].max_players, 2);
  EXPECT_EQ(lobbies[0].current_players, 1);
  EXPECT_EQ(lobbies[2].capabilities, 4294967295u);

  answer(201, hosted_answer());
  const velk::HostedLobby hosted = client_.create_lobby("N", 2, "eastus");
  EXPECT_EQ(hosted.lobby.id, "L1");
  EXPECT_EQ(hosted.host_secret, "host-secret-1");
  EXPECT_EQ(hosted.session_id, 0xDEADBEEFull);
  EXPECT_EQ(hosted.relay.address, "127.0.0.1");
  EXPECT_EQ(hosted.relay.udp_port, 4000);
  EXPECT_EQ(hosted.relay_token, "relay-token-1");

  answer(200, joined_answer());
  json bare = joined_answer();
  bare.erase("seat");
  bare.erase("resume_token");
  answer(200, bare);
  const velk::JoinedLobby joined = client_.join_lobby("L1", "");
  EXPECT_EQ(joined.session_id, 0x0123456789ABCDEFull);
  EXPECT_EQ(joined.seat, 1);
  EXPECT_EQ(joined.join_token, "join-token-1");
  EXPECT_EQ(joined.resume_token, "resume-token-2");
  const velk::JoinedLobby plain = client_.join_lobby("L1", "");
  EXPECT_EQ(plain.seat, 0);
  EXPECT_EQ(plain.resume_token, "");
}

TEST_F(LobbyClient, TheFirstBadFieldOfAnAnswerDecidesItsError) {
  enum Op { kList, kCreate, kJoin };
  struct Case {
    Op op;
    std::function<void(json&)> change;
    std::string error;
  };
  const auto entry = [](int i, const char* key, json value) {
    return [=](json& a) { a["lobbies"][i][key] = value; };
  };
  const auto field = [](const char* key, json value) {
    return [=](json& a) { a[key] = value; };
  };
  const auto drop = [](const char* key) { return [=](json& a) { a.erase(key); }; };
  const std::string kInvalid = "master response has invalid ";
  const std::vector<Case> cases = {
      {kList, [](json& a) { a["lobbies"].push_back(lobby_answer()); },
       "master response has invalid lobby list"},
      {kList, field("lobbies", json::object()), "master response has invalid lobby list"},
      {kList, drop("lobbies"), "master response has invalid lobby list"},
      {kList, entry(9, "max_players", 17), kInvalid + "max_players"},
      {kList, entry(0, "max_players", 2.0), kInvalid + "max_players"},
      {kList, entry(0, "current_players", 3), kInvalid + "current_players"},
      {kList, entry(0, "current_players", -1), kInvalid + "current_players"},
      {kList, entry(0, "name", std::string(49, 'n')), kInvalid + "name"},
      {kList, entry(0, "region", ""), kInvalid + "region"},
      {kList, entry(0, "platform", 7), kInvalid + "platform"},
      {kList, entry(0, "state", "closed"), kInvalid + "state"},
      {kList, entry(0, "capabilities", 4294967296ull), kInvalid + "capabilities"},
      {kList, entry(0, "capabilities", -2), "master response is missing capabilities"},
      {kList, [](json& a) { a["lobbies"][0].erase("id"); }, "master response is missing id"},
      // Both are bad; the earlier field in the record decides.
      {kList,
       [](json& a) {
         a["lobbies"][0]["max_players"] = 0;
         a["lobbies"][0]["build"] = "";
       },
       kInvalid + "build"},
      {kCreate, field("session_id", "0123456789abcde"), kInvalid + "session_id"},
      {kCreate, field("session_id", "0123456789abcdef0"), kInvalid + "session_id"},
      {kCreate, field("session_id", "0123456789abcdeg"), kInvalid + "session_id"},
      {kCreate, field("session_id", "-123456789abcdef"), kInvalid + "session_id"},
      {kCreate, drop("session_id"), "master response is missing session_id"},
      {kCreate, field("host_secret", std::string(129, 's')), kInvalid + "host_secret"},
      {kCreate, field("relay", {{"address", "r"}, {"udp_port", 0}}), kInvalid + "udp_port"},
      {kCreate, field("relay", {{"address", std::string(254, 'r')}, {"udp_port", 1}}),
       kInvalid + "address"},
      {kCreate, field("relay_token", std::string(1025, 't')), kInvalid + "relay_token"},
      {kCreate, [](json& a) { a["lobby"]["current_players"] = 5; }, kInvalid + "current_players"},
      {kCreate, drop("lobby"), "master response is missing lobby"},
      {kCreate, field("lobby", "L1"), kInvalid + "lobby"},
      {kCreate, drop("relay"), "master response is missing relay"},
      {kCreate, field("relay", "127.0.0.1:4000"), kInvalid + "relay"},
      {kJoin, drop("relay"), "master response is missing relay"},
      {kJoin, field("seat", 4), kInvalid + "seat"},
      {kJoin, field("resume_token", ""), kInvalid + "resume_token"},
      {kJoin, drop("join_token"), "master response is missing join_token"},
  };
  for (const Case& c : cases) {
    json list = {{"lobbies", json::array()}};
    for (int i = 0; i < 64; ++i) list["lobbies"].push_back(lobby_answer());
    json a = c.op == kList ? list : c.op == kCreate ? hosted_answer() : joined_answer();
    c.change(a);
    answer(c.op == kCreate ? 201 : 200, a);
    const std::string got = thrown<std::runtime_error>([&] {
      if (c.op == kList) client_.list_lobbies();
      if (c.op == kCreate) client_.create_lobby("N", 2, "eastus");
      if (c.op == kJoin) client_.join_lobby("L1", "");
    });
    EXPECT_EQ(got, c.error) << a.dump();
  }


  for (const std::string body : {"{", "", "/* note */ {\"lobbies\": []}", "{\"lobbies\": [] } x"}) {
    server_.script(Reply::json(200, body));
    EXPECT_EQ(thrown<std::runtime_error>([&] { client_.list_lobbies(); }),
              "master returned malformed JSON")
        << body;
  }
  EXPECT_EQ(thrown<std::runtime_error>(
                [] { velk::check_master_response({200, std::string(65537, ' ')}, 200); }),
            "master response exceeds 64 KiB");
}

// ---- statuses and transport failures ------------------------------------------------------------

// The status and text of the MasterServiceError `f` throws; status -1 when it throws none.
std::pair<int, std::string> service_error(const std::function<void()>& f) {
  try {
    f();
  } catch (const velk::MasterServiceError& e) {
    return {e.status(), e.what()};
  } catch (const std::exception& e) {
    return {-1, e.what()};
  }
  return {-1, "(no exception)"};
}

// The service's own words are shown only escaped and bounded.
TEST(ServiceText, ControlCharactersAreEscapedAndTheLengthBounded) {
  const std::string a197(197, 'a');
  std::string e199;  // 199 two-byte characters
  for (int i = 0; i < 199; ++i) e199 += "\xC3\xA9";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Lobby \xC3\xA9t\xC3\xA9 \xE2\x9C\x93 C:\\x", "Lobby \xC3\xA9t\xC3\xA9 \xE2\x9C\x93 C:\\x"},
      {"\x1B[2J\x1B[31mred", "\\x1b[2J\\x1b[31mred"},
      {"gone\r\nVelkor stopped: forged", "gone\\r\\nVelkor stopped: forged"},
      {std::string("\t\x7F\0.", 4), "\\t\\x7f\\x00."},
      {"\xC2\x9B" "2J", "\\u009b2J"},  // the one-byte CSI of the C1 set
      // The bidirectional controls and the line and paragraph separators: a name that reverses
      // what follows it, or that breaks a line of its own.
      {"Lobby \xE2\x80\xAE" "txet", "Lobby \\u202etxet"},
      {"a\xE2\x80\xAA" "b\xE2\x80\xAB" "c\xE2\x80\xAC" "d\xE2\x80\xAD" "e",
       "a\\u202ab\\u202bc\\u202cd\\u202de"},
      {"\xE2\x81\xA6" "1\xE2\x81\xA7" "2\xE2\x81\xA8" "3\xE2\x81\xA9", "\\u20661\\u20672\\u20683\\u2069"},
      {"\xE2\x80\x8E" "l\xE2\x80\x8F" "r\xD8\x9C" "m", "\\u200el\\u200fr\\u061cm"},
      {"one\xE2\x80\xA8two\xE2\x80\xA9three", "one\\u2028two\\u2029three"},
      // Their neighbours stay as they are.
      {"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B", "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B"},
      {std::string(194, 'a') + "\xE2\x80\xAE", std::string(194, 'a') + "\\u202e"},
      {std::string(195, 'a') + "\xE2\x80\xAE", std::string(195, 'a') + "..."},
      {"\xFF\xC3 \xED\xA0\x80", "\\xff\\xc3 \\xed\\xa0\\x80"},
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), a197 + "..."},
      {std::string(196, 'a') + "\x1B", std::string(196, 'a') + "\\x1b"},
      {std::string(195, 'a') + "\x1B" + "bb", std::string(195, 'a') + "..."},  // never half
      {std::string(197, 'a') + "\x1B", a197 + "..."},
      {e199 + "\xC3\xA9\xC3\xA9", e199.substr(0, 197 * 2) + "..."},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(velk::printable_service_text(text), shown) << text;
  }
}

TEST_F(LobbyClient, TheServicesMessageArrivesEscapedAndBounded) {
  const std::string hostile = "\x1B[2J\x1B[31mgone\r\nVelkor stopped: forged\n";
  json body = {{"message", hostile + std::string(65000, 'm')}};
  server_.script(Reply::json(404, body.dump()));
  const auto [status, text] = service_error([&] { client_.join_lobby("L1", ""); });
  EXPECT_EQ(status, 404);
  const std::string said = "\\x1b[2J\\x1b[31mgone\\r\\nVelkor stopped: forged\\n";
  EXPECT_EQ(text, "master service returned HTTP 404: " + said +
                      std::string(velk::kServiceTextLimit - 3 - said.size(), 'm') + "...");
}

TEST_F(LobbyClient, UnexpectedStatusesAndTransportFailuresReachTheCaller) {
  server_.script(Reply::json(404, R"({"message":"gone"})"));
  EXPECT_EQ(service_error([&] { client_.join_lobby("L1", ""); }),
            std::make_pair(404, std::string("master service returned HTTP 404: gone")));
  server_.script(Reply::json(503, "<html>busy</html>"));
  EXPECT_EQ(service_error([&] { client_.list_lobbies(); }),
            std::make_pair(503, std::string("master service returned HTTP 503")));
  answer(200, hosted_answer());  // create expects 201
  EXPECT_EQ(service_error([&] { client_.create_lobby("N", 2, "eastus"); }),
            std::make_pair(200, std::string("master service returned HTTP 200")));
  server_.script(Reply::json(500, R"({"message":7})"));
  EXPECT_EQ(service_error([&] { client_.heartbeat("L1", "S", 1, "lobby", 1); }),
            std::make_pair(500, std::string("master service returned HTTP 500")));

  // A redirect is not followed: the credential never goes anywhere else.
  server_.script(Reply::redirect(302, server_.url("/elsewhere")));
  EXPECT_EQ(service_error([&] { client_.heartbeat("L1", "S", 1, "lobby", 1); }).first, 302);
  ASSERT_TRUE(server_.wait_for_requests(5));

  // A transport failure names the scheme spoken, the host and port, and libcurl's reason.
  const std::string here = "127.0.0.1:" + std::to_string(server_.port());
  server_.script(Reply::drop());
  EXPECT_THAT(thrown<std::runtime_error>([&] { client_.list_lobbies(); }),
              StartsWith("HTTP request to " + here + " failed: Empty reply from server"));
  server_.script(Reply::truncated(200, 100));
  EXPECT_THAT(thrown<std::runtime_error>([&] { client_.list_lobbies(); }),
              StartsWith("HTTP response from " + here + " could not be read: transfer closed"));
  ASSERT_TRUE(server_.wait_for_requests(7));

  // Deletion swallows every failure.
  server_.script(Reply::json(500, R"({"message":"no"})"));
  server_.script(Reply::drop());
  EXPECT_NO_THROW(client_.delete_lobby("L1", "S"));
  EXPECT_NO_THROW(client_.delete_lobby("L1", "S"));
  ASSERT_TRUE(server_.wait_for_requests(9));
  EXPECT_EQ(server_.requests().size(), 9u);  // nothing went to the redirect's target

  // TLS towards a plain server fails in the handshake: no answer, no recorded request.
  EXPECT_THAT(thrown<std::runtime_error>([&] {
                CurlHttpClient("https://" + here).request("GET", "/lobbies", "", "");
              }),
              StartsWith("HTTPS request to " + here + " failed: "));

  // A port that refuses connections (bound, never listening).
  std::uint16_t closed_port = 0;
  const int closed = onlinetest::bind_loopback_socket(SOCK_STREAM, 0, 0, closed_port);
  ASSERT_GE(closed, 0);
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port);
  EXPECT_THAT(thrown<std::runtime_error>(
                  [&] { CurlHttpClient(refused).request("GET", "/lobbies", "", ""); }),
              StartsWith("could not connect HTTP request to 127.0.0.1:" +
                         std::to_string(closed_port) + ": Failed to connect"));

  // Plain HTTP never goes through a proxy named by the environment.
  {
    ScopedEnv proxy("http_proxy", refused);
    ScopedEnv no_proxy("no_proxy", std::nullopt);
    ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
    server_.script(Reply::json(200, "{}"));
    http_.request("GET", "/last", "", "");
  }
  ::close(closed);
  ASSERT_TRUE(server_.wait_for_requests(10));
  EXPECT_EQ(server_.requests().back().target, "/api/v1/last");
  EXPECT_EQ(server_.requests().size(), 10u);
}

TEST_F(LobbyClient, ARefusedCertificateAndATimeOutSayWhichTheyWere) {
  UntrustedTlsServer tls;
  ASSERT_TRUE(tls.ok());
  const std::string there = "127.0.0.1:" + std::to_string(tls.port());
  EXPECT_THAT(thrown<std::runtime_error>(
                  [&] { CurlHttpClient("https://" + there).request("GET", "/lobbies", "", ""); }),
              StartsWith("HTTPS request to " + there +
                         " refused the server's certificate: SSL certificate problem: "));

  // The server holds the request past the client's short time-out, then lets it go. (On a busy
  // machine the time may already run out while the client connects: a time-out all the same.)
  server_.hold();
  const CurlHttpClient impatient(server_.url("/api/v1"), {.connect_ms = 5000, .transfer_ms = 300});
  const std::string late =
      thrown<std::runtime_error>([&] { impatient.request("GET", "/x", "", ""); });
  server_.release();
  const std::string prefix =
      "HTTP request to 127.0.0.1:" + std::to_string(server_.port()) + " timed out: ";
  EXPECT_THAT(late, StartsWith(prefix));
  EXPECT_THAT(late.substr(std::min(late.size(), prefix.size())), HasSubstr("timed out after "));
}

TEST_F(LobbyClient, OneClientServesSeveralThreads) {
  constexpr int kThreads = 4, kEach = 3;
  for (int i = 0; i < kThreads * kEach; ++i) answer(200, {{"lobbies", json::array()}});
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        try {
          client_.list_lobbies();
        } catch (const std::exception& e) {
          failures[t] = e.what();
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
  EXPECT_TRUE(server_.wait_for_requests(kThreads * kEach));
}

}  // namespace lobby_client_test
}  // namespace
