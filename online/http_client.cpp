/*
 * Runs one libcurl transfer per call and turns its outcome into a status with a body, or into an
 * exception. A request checks its arguments, has libcurl parse the joined URL, then sets up the
 * header list, body buffer and error text that the easy handle borrows until the transfer ends.
 * The constructor fixes the scheme, and each request must parse to that same scheme. Calls on one
 * client share only its unchanging members and libcurl's one-time global setup.
 */
#include "online/http_client.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <stdexcept>
#include <utility>

#include "online/service_text.h"

#ifndef VELK_MASTER_BASE_URL
#error "VELK_MASTER_BASE_URL must name the built-in lobby-service endpoint"
#endif

namespace velk {

namespace {

constexpr char kUserAgent[] = "Velkor-PC/1";
constexpr std::size_t kMasterUrlLimit = 2048;

// Since this never returns, the cases in fail_transfer can end with it and need no break.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// A plain-HTTP URL is only accepted towards this machine: one of the three loopback spellings,
// then ":" and a port, then the end or a path.
bool is_loopback_http_url(std::string_view url) {
  constexpr std::string_view kPrefix = "http://";
  if (!url.starts_with(kPrefix)) return false;
  const std::string_view rest = url.substr(kPrefix.size());
  for (const std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (!rest.starts_with(host)) continue;
    std::string_view after = rest.substr(host.size());
    if (after.empty() || after.front() != ':') return false;
    after.remove_prefix(1);
    std::size_t digits = 0;
    unsigned long port = 0;
    // Stopping at six digits keeps the number small while still letting 65536 or 123456 reach the
    // range check. With seven digits, as in "0008080", the last one is left over and fails the
    // test for a path below.
    while (digits < after.size() && digits < 6 && after[digits] >= '0' && after[digits] <= '9') {
      port = port * 10 + static_cast<unsigned long>(after[digits] - '0');
      ++digits;
    }
    if (digits == 0 || port == 0 || port > 65535) return false;
    after.remove_prefix(digits);
    return after.empty() || after.front() == '/';
  }
  return false;
}

bool has_header_breaking_byte(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
  // would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// libcurl's process-wide state, made once before the first handle.
bool curl_ready() {
  static std::once_flag once;
  // The first outcome is kept for the life of the process: if the global setup fails once, each
  // later request fails too.
  static CURLcode result = CURLE_FAILED_INIT;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result == CURLE_OK;
}

struct EasyHandle {
  CURL* handle = curl_easy_init();
  ~EasyHandle() {
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
};

struct UrlHandle {
  CURLU* handle = curl_url();
  ~UrlHandle() {
    if (handle != nullptr) curl_url_cleanup(handle);
  }
};

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    // The append copies the line, so a temporary string will do. On failure it returns null and
    // leaves the old list intact, so `list` is replaced only after the check and the destructor
    // can still free it.
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) fail("HTTP client initialization failed");
    list = grown;
  }
};

struct BodySink {
  std::string body;
  bool oversized = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t length = size * count;
  // The body never grows past the limit, so this subtraction cannot wrap. With 65,000 bytes held,
  // a piece of 536 still fits and one of 537 ends the transfer.
  if (length > kHttpResponseBodyLimit - sink->body.size()) {
    sink->oversized = true;
    return 0;  // anything but `length` aborts the transfer
  }
  sink->body.append(data, length);
  return length;
}

// curl_easy_setopt is variadic and converts nothing, so the argument must already have the type
// the option expects: hence 0L and 1L for numbers and the curl_off_t cast for the body size.
// Taking `value` by copy turns arrays into pointers.
template <typename T>
void set_option(CURL* handle, CURLoption option, T value) {
  if (curl_easy_setopt(handle, option, value) != CURLE_OK) fail("HTTP client initialization failed");
}

// "host:port" of the parsed URL, the port the scheme's own when the URL names none.
std::string url_authority(CURLU* url) {
  char* host = nullptr;
  char* port = nullptr;
  curl_url_get(url, CURLUPART_HOST, &host, 0);
  curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  std::string text = std::string(host != nullptr ? host : "") + ":" + (port != nullptr ? port : "");
  curl_free(host);
  curl_free(port);
  return text;
}

// What went wrong with a transfer that libcurl ended with `code`: the kind of failure, where it
// went, and libcurl's own reason.
[[noreturn]] void fail_transfer(CURLcode code, const char* detail, bool secure,
                                const std::string& authority, bool oversized) {
  const std::string scheme = secure ? "HTTPS" : "HTTP";
  const std::string reason =
      printable_service_text(*detail != '\0' ? detail : curl_easy_strerror(code));
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      fail("could not connect " + scheme + " request to " + authority + ": " + reason);
    case CURLE_OPERATION_TIMEDOUT:
      fail(scheme + " request to " + authority + " timed out: " + reason);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      fail(scheme + " request to " + authority + " refused the server's certificate: " + reason);
    // collect_body causes this code by returning a short count, so the flag tells an oversized
    // body from other write errors, which are reported as unreadable responses.
    case CURLE_WRITE_ERROR:
      if (oversized) fail("master response exceeds 64 KiB");
      [[fallthrough]];
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      fail(scheme + " response from " + authority + " could not be read: " + reason);
    default:
      fail(scheme + " request to " + authority + " failed: " + reason);
  }
}

}  // namespace

CurlHttpClient::CurlHttpClient(std::string base_url, HttpTimeouts timeouts)
    : base_url_(std::move(base_url)), timeouts_(timeouts) {
  // Views the member, because the parameter has been moved from.
  const std::string_view url = base_url_;
  secure_ = url.starts_with("https://");
  if ((!secure_ && !url.starts_with("http://")) || url.ends_with("/")) {
    throw std::invalid_argument("master URL must be an HTTP(S) URL without a trailing slash");
  }
}

HttpResponse CurlHttpClient::request(const std::string& method, const std::string& path,
                                     const std::string& body,
                                     const std::string& bearer_token) const {
  if (path.empty() || path.front() != '/') throw std::invalid_argument("invalid HTTP path");
  const std::string url = base_url_ + path;
  if (!is_valid_utf8(url) || !is_valid_utf8(method) || !is_valid_utf8(bearer_token)) {
    throw std::invalid_argument("text is not valid UTF-8");
  }
  if (has_header_breaking_byte(method) || has_header_breaking_byte(bearer_token)) {
    throw std::invalid_argument("invalid HTTP header value");
  }

  UrlHandle parsed;
  if (parsed.handle == nullptr) fail("HTTP client initialization failed");
  char* scheme = nullptr;
  const bool split = curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                     curl_url_get(parsed.handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
  // Copied before libcurl's string is freed on the next line.
  const std::string scheme_name = scheme != nullptr ? scheme : "";
  curl_free(scheme);
  const char* wanted = secure_ ? "https" : "http";
  if (!split || scheme_name != wanted) fail("could not parse master HTTP URL");

  // libcurl connects and sends in one step, so the body limit is checked before anything goes.
  if (body.size() > kHttpRequestBodyLimit) {
    throw std::invalid_argument("HTTPS request body exceeds 4096 bytes");
  }

  HeaderList headers;
  if (!body.empty()) {
    headers.add("Content-Type: application/json");
    headers.add("Expect:");  // no "100-continue" round trip
  }
  if (!bearer_token.empty()) headers.add("Authorization: Bearer " + bearer_token);
  BodySink sink;
  // Starts empty so that fail_transfer can tell when libcurl wrote nothing and use its general
  // text for the code.
  char detail[CURL_ERROR_SIZE] = {};  // libcurl's reason for a failed transfer

  // Must precede the easy handle: curl_easy_init would otherwise do the global setup itself,
  // outside the once flag.
  if (!curl_ready()) fail("HTTP client initialization failed");
  // Made last, so it is cleaned up before what it points to.
  EasyHandle easy;
  CURL* h = easy.handle;
  if (h == nullptr) fail("HTTP client initialization failed");
  set_option(h, CURLOPT_CURLU, parsed.handle);
  set_option(h, CURLOPT_PROTOCOLS_STR, wanted);
  set_option(h, CURLOPT_REDIR_PROTOCOLS_STR, wanted);
  set_option(h, CURLOPT_FOLLOWLOCATION, 0L);
  set_option(h, CURLOPT_SSL_VERIFYPEER, 1L);
  set_option(h, CURLOPT_SSL_VERIFYHOST, 2L);
  set_option(h, CURLOPT_VERBOSE, 0L);
  // Keeps libcurl from using signals for its time-outs, which would not suit requests made on
  // several threads.
  set_option(h, CURLOPT_NOSIGNAL, 1L);
  if (!secure_) set_option(h, CURLOPT_NOPROXY, "*");
  set_option(h, CURLOPT_USERAGENT, kUserAgent);
  set_option(h, CURLOPT_CONNECTTIMEOUT_MS, timeouts_.connect_ms);
  // Covers the whole request, connecting included: with the defaults, a connection that takes 9 s
  // leaves 21 s for the rest.
  set_option(h, CURLOPT_TIMEOUT_MS, timeouts_.transfer_ms);
  set_option(h, CURLOPT_ERRORBUFFER, detail);
  set_option(h, CURLOPT_WRITEFUNCTION, collect_body);
  set_option(h, CURLOPT_WRITEDATA, &sink);
  if (body.empty()) {
    set_option(h, CURLOPT_HTTPGET, 1L);
  } else {
    // libcurl keeps this pointer without copying, so `body` must stay unchanged until the transfer
    // ends. The explicit size lets it hold NUL bytes.
    set_option(h, CURLOPT_POSTFIELDS, body.data());
    set_option(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  // Replaces only the method word; the choice above still decides whether a body is sent. "DELETE"
  // with an empty body thus goes out as a GET renamed.
  set_option(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (headers.list != nullptr) set_option(h, CURLOPT_HTTPHEADER, headers.list);

  // An HTTP error such as 404 still counts as CURLE_OK here and reaches the caller as a status.
  if (const CURLcode code = curl_easy_perform(h); code != CURLE_OK) {
    fail_transfer(code, detail, secure_, url_authority(parsed.handle), sink.oversized);
  }
  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0) {
    fail("HTTPS response status is unavailable");
  }
  return HttpResponse{static_cast<std::uint32_t>(status), std::move(sink.body)};
}

std::string master_service_url() {
  const char* value = std::getenv("VELK_MASTER_URL");
  if (value == nullptr || *value == '\0') return VELK_MASTER_BASE_URL;
  const std::string_view url = value;
  // For HTTPS only the prefix, length and ending are judged here; the rest is parsed at each
  // request.
  if (url.size() > kMasterUrlLimit || url.ends_with("/") ||
      !(url.starts_with("https://") || is_loopback_http_url(url))) {
    throw std::invalid_argument(
        "VELK_MASTER_URL must be HTTPS or an HTTP loopback URL without a trailing slash");
  }
  return std::string(url);
}

std::unique_ptr<HttpClient> make_master_http_client(const std::string& base_url) {
  return std::make_unique<CurlHttpClient>(base_url);
}

}  // namespace velk
