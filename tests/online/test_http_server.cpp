/*
 * A small HTTP server on the loopback interface that gives tests scripted answers. One thread
 * accepts connections one at a time, reads a request, records it, waits while answers are held,
 * then sends the next reply from the script and closes. The test's thread fills the script and
 * reads the records; mutex_ guards both, along with the hold flag. A reply should be scripted
 * before its request is answered, since an empty script yields a 404.
 */
#include "tests/online/test_http_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "tests/online/loopback_socket.h"

namespace httptest {

namespace {

// The server outlives no test: its loop ends by itself after this, even if nobody stops it.
constexpr auto kLifetime = std::chrono::seconds(120);
// One connection may take this long to send its request or take its answer.
constexpr auto kConnectionLimit = std::chrono::seconds(5);
// Also the longest that an idle or held server thread sleeps before it looks at stop_ again.
constexpr int kPollMs = 5;
// Compared before each read, so the data may pass it by up to one read of 8192 bytes. A request
// over this or the body limit is closed without an answer or a record.
constexpr std::size_t kHeaderLimit = 64 * 1024;
constexpr std::size_t kBodyLimit = 1024 * 1024;

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative time-out as "wait for ever". At 0 poll only looks
// at what is ready, so a short answer can still go out after a hold has used up the deadline.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Appends what arrives within the deadline; false on end of stream, error or time-out.
bool read_more(int connection, std::string& into, Clock::time_point deadline) {
  // Waiting in poll first keeps recv from blocking beyond the deadline.
  pollfd p = {connection, POLLIN, 0};
  if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
  char buffer[8192];
  const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
  if (got <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(got));
  return true;
}

// send may take only part of the bytes, so done tracks where to go on. MSG_NOSIGNAL turns a closed
// peer into an error return; without it SIGPIPE could end the whole test process.
void send_all(int connection, const std::string& bytes, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    pollfd p = {connection, POLLOUT, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return;
    const ssize_t sent = ::send(connection, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return;  // the client has gone (it may abort a long answer)
    done += static_cast<std::size_t>(sent);
  }
}

// Header names are compared without regard to case, as HTTP requires. The casts matter because
// tolower is undefined for negative char values.
bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Text of blanks alone returns early, since substr from npos would throw. For two spaces, "a b"
// and a space, first is 2 and the last kept index is 4, so 3 characters remain.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Parses the request head; false when it is not "METHOD TARGET VERSION" and header lines.
bool parse_head(const std::string& head, Request& request) {
  std::size_t line_end = head.find("\r\n");
  const std::string line = head.substr(0, line_end);
  const auto first_space = line.find(' ');
  // If no first space was found, npos + 1 wraps to 0 and this search starts over, but the check
  // below rejects the line anyway.
  const auto second_space = line.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return false;
  request.method = line.substr(0, first_space);
  // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from index
  // 4.
  request.target = line.substr(first_space + 1, second_space - first_space - 1);
  // The head comes without its closing blank line, so the last header has no line end: find gives
  // npos, the substring runs to the end of the head and the loop stops.
  while (line_end != std::string::npos && line_end + 2 < head.size()) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string header = head.substr(start, line_end - start);
    const auto colon = header.find(':');
    if (colon == std::string::npos) return false;
    request.headers.emplace_back(header.substr(0, colon), trim(header.substr(colon + 1)));
  }
  return true;
}

}  // namespace

// When a name is repeated the first one received wins; headers keeps them all.
std::optional<std::string> Request::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return std::nullopt;
}

std::string Request::header_text() const {
  std::string text;
  for (const auto& [key, value] : headers) text += key + ": " + value + "\n";
  return text;
}

Reply Reply::json(int status, std::string body) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

// The content is filler; the length is what matters.
Reply Reply::sized(int status, std::size_t bytes) {
  Reply r;
  r.status = status;
  r.body.assign(bytes, 'x');
  return r;
}

Reply Reply::redirect(int status, const std::string& location) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Location", location);
  return r;
}

// The request is still recorded and uses up this script entry, but the connection closes without a
// byte of answer.
Reply Reply::drop() {
  Reply r;
  r.kind = Kind::kDrop;
  return r;
}

// Content-Length states the full size while serve sends half of the body: 1000 announced means 500
// sent before the close.
Reply Reply::truncated(int status, std::size_t announced) {
  Reply r = sized(status, announced);
  r.kind = Kind::kTruncate;
  return r;
}

// The thread starts last, once socket_ and port_ are set. If binding fails there is no thread,
// which the destructor allows for.
TestHttpServer::TestHttpServer() {
  socket_ = onlinetest::bind_loopback_socket(SOCK_STREAM, 0, 16, port_);
  if (socket_ < 0) return;
  thread_ = std::thread([this] { run(); });
}

// The join must come before the close, because the thread uses socket_ until its loop ends. It may
// have to wait for the connection being served.
TestHttpServer::~TestHttpServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (socket_ >= 0) ::close(socket_);
}

std::string TestHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpServer::script(Reply reply) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(reply));
}

// Holds back answers, not requests: these are still read and recorded, so a test can act while a
// client is waiting.
void TestHttpServer::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

// The flag changes under the lock, and the notice goes out after unlocking so that the woken
// thread need not wait for the mutex.
void TestHttpServer::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

// Returns a copy, since the server thread may append at any time.
std::vector<Request> TestHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Counts from the server's start, not from this call; false means the limit passed with fewer.
bool TestHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return recorded_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

Reply TestHttpServer::next_reply() {
  std::lock_guard lock(mutex_);
  if (script_.empty()) return Reply::json(404, R"({"message":"no scripted reply"})");
  Reply reply = std::move(script_.front());
  script_.pop_front();
  return reply;
}

void TestHttpServer::run() {
  const auto end = Clock::now() + kLifetime;
  while (!stop_ && Clock::now() < end) {
    pollfd p = {socket_, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    // The close-on-exec flag keeps child processes started by a test from inheriting the
    // connection and holding it open.
    const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // Served on this same thread, so a second client waits until this one is finished.
    serve(connection);
    ::close(connection);
  }
}

void TestHttpServer::serve(int connection) {
  const auto deadline = Clock::now() + kConnectionLimit;
  std::string data;
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    // A successful read adds at least one byte, which makes data[0] below valid.
    if (data.size() > kHeaderLimit || !read_more(connection, data, deadline)) return;
    // An HTTP request line begins with an upper-case method; anything else is not for us.
    if (!std::isupper(static_cast<unsigned char>(data[0]))) return;
    // Searches everything read so far, because the blank line may be split between two reads.
    head_end = data.find("\r\n\r\n");
  }
  Request request;
  if (!parse_head(data.substr(0, head_end), request)) return;
  std::size_t body_length = 0;
  if (const auto announced = request.header("Content-Length")) {
    body_length = std::strtoul(announced->c_str(), nullptr, 10);
  }
  if (body_length > kBodyLimit) return;
  // The reads for the head may already have brought some of the body; the 4 skips the blank line's
  // "\r\n\r\n".
  request.body = data.substr(head_end + 4);
  while (request.body.size() < body_length) {
    if (!read_more(connection, request.body, deadline)) return;
  }
  // Only ever shortens, dropping bytes beyond the announced length.
  request.body.resize(body_length);

  {
    std::lock_guard lock(mutex_);
    // Recorded before the hold, so wait_for_requests can return while the answer is still held
    // back.
    requests_.push_back(request);
  }
  recorded_.notify_all();
  {
    // The wait is timed because the destructor sets stop_ without notifying released_.
    std::unique_lock lock(mutex_);
    while (held_ && !stop_) released_.wait_for(lock, std::chrono::milliseconds(kPollMs));
  }

  // Taken after the hold, so a reply scripted during it still counts.
  const Reply reply = next_reply();
  if (reply.kind == Reply::Kind::kDrop) return;
  std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                       "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                       "\r\nConnection: close\r\n";
  for (const auto& [key, value] : reply.headers) answer += key + ": " + value + "\r\n";
  answer += "\r\n";
  answer += reply.kind == Reply::Kind::kTruncate ? reply.body.substr(0, reply.body.size() / 2)
                                                 : reply.body;
  send_all(connection, answer, deadline);
  ::shutdown(connection, SHUT_WR);
}

}  // namespace httptest
