// A small HTTP/1.1 server for tests, on 127.0.0.1 at a port the kernel picks. One thread serves
// one connection at a time and closes each after its answer ("Connection: close"). Every request
// is recorded (method, target, headers, body) and answered from a script of replies, in order;
// once the script is used up it answers 404. While the server is held, a recorded request waits
// for its answer until the server is released. A connection that does not begin like an HTTP
// request (a TLS hello, say) is closed at once and not recorded. Every read and write is bounded;
// the destructor stops and joins the thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httptest {

struct Request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, names as written
  std::string body;
  // The value of the first header of that name (ASCII case-insensitive).
  std::optional<std::string> header(const std::string& name) const;
  // Every header line as "Name: value\n", in order.
  std::string header_text() const;
};

struct Reply {
  enum class Kind { kAnswer, kDrop, kTruncate };
  Kind kind = Kind::kAnswer;
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  static Reply json(int status, std::string body);
  static Reply sized(int status, std::size_t bytes);           // a body of `bytes` "x"
  static Reply redirect(int status, const std::string& location);
  static Reply drop();                                         // closes without answering
  static Reply truncated(int status, std::size_t announced);   // sends half the announced body
};

class TestHttpServer {
 public:
  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // False when the socket could not be bound or the thread did not start.
  bool ok() const { return socket_ >= 0 && thread_.joinable(); }
  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "") const;

  void script(Reply reply);
  void hold();
  void release();
  std::vector<Request> requests() const;
  // Waits, at most `limit`, until `count` requests have been recorded.
  bool wait_for_requests(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;

 private:
  void run();
  void serve(int connection);
  Reply next_reply();

  int socket_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::condition_variable released_;
  bool held_ = false;
  std::deque<Reply> script_;
  std::vector<Request> requests_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace httptest
