// The lobby service's transport: one synchronous HTTP request with an optional JSON body and an
// optional bearer credential, answered by its status code and body. The libcurl client makes a
// handle of its own for every request, so one client serves several threads at once. Failures
// are exceptions; a failed transfer names the scheme, the host and port it went to and libcurl's
// reason (escaped and bounded, as it may quote the server), and no header, body or credential ever
// appears in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velk {

inline constexpr std::size_t kHttpRequestBodyLimit = 4096;
inline constexpr std::size_t kHttpResponseBodyLimit = 65536;

struct HttpResponse {
  std::uint32_t status = 0;
  std::string body;  // at most kHttpResponseBodyLimit bytes
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends `method` to the base URL + `path` (which begins with "/"). A non-empty body goes with
  // "Content-Type: application/json", a non-empty token as "Authorization: Bearer <token>". Any
  // status is returned; every failure throws.
  virtual HttpResponse request(const std::string& method, const std::string& path,
                               const std::string& body, const std::string& bearer_token) const = 0;
};

// How long a request may take: to connect (name resolution included), and in all.
struct HttpTimeouts {
  long connect_ms = 10'000;
  long transfer_ms = 30'000;
};

// Over libcurl. Certificates and host names are verified, redirects are not followed (a 3xx is
// returned as it is), and only the base URL's scheme is spoken. The standard proxy environment
// variables apply to HTTPS; plain HTTP (only ever to this machine) never goes through a proxy,
// so a credential never crosses the network in the clear.
class CurlHttpClient final : public HttpClient {
 public:
  // Throws std::invalid_argument unless the URL begins with "https://" or "http://" and does not
  // end with "/".
  explicit CurlHttpClient(std::string base_url, HttpTimeouts timeouts = {});
  HttpResponse request(const std::string& method, const std::string& path,
                       const std::string& body, const std::string& bearer_token) const override;

  const std::string& base_url() const { return base_url_; }
  bool secure() const { return secure_; }

 private:
  std::string base_url_;
  bool secure_;
  HttpTimeouts timeouts_;
};

// The lobby service's base URL: "VELK_MASTER_URL" when set and non-empty (HTTPS, or plain HTTP to
// a loopback host with a port, at most 2,048 characters, no trailing "/"; anything else throws
// std::invalid_argument), else the built-in endpoint.
std::string master_service_url();

// The client for the lobby service at `base_url`; the constructor's exception passes through.
std::unique_ptr<HttpClient> make_master_http_client(const std::string& base_url);

}  // namespace velk
