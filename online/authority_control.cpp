#include "online/authority_control.h"

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/safe_write.h"

namespace velk {

namespace {

bool fields_valid(const AuthorityControlRecord& r) {
  return !r.lobby_id.empty() && r.lobby_id.size() <= 64 && !r.host_secret.empty() && r.host_secret.size() <= 128 &&
         r.session_id != 0 && !r.relay_address.empty() && r.relay_address.size() <= 253 && r.relay_port != 0;
}

bool read_whole(int fd, std::string& text) {
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kAuthorityControlMaxBytes) return false;
  }
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool take_string(const nlohmann::json& object, const char* key, std::string& out) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

bool take_unsigned(const nlohmann::json& object, const char* key, std::uint64_t max, std::uint64_t& out) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr || !value->is_number_unsigned()) return false;
  out = value->get<std::uint64_t>();
  return out <= max;
}

AuthorityControlRecord parse_record(const std::string& text) {
  AuthorityControlRecord record;
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false, false);
  if (json.is_discarded() || !json.is_object()) return record;
  const nlohmann::json* version = member(json, "version");
  if (version == nullptr || !version->is_number_integer() || version->get<std::int64_t>() != 1) return record;
  std::uint64_t session = 0;
  std::uint64_t port = 0;
  std::uint64_t sequence = 0;
  if (!take_string(json, "lobby_id", record.lobby_id) || !take_string(json, "host_secret", record.host_secret) ||
      !take_unsigned(json, "session_id", std::numeric_limits<std::uint64_t>::max(), session) ||
      !take_string(json, "relay_address", record.relay_address) ||
      !take_unsigned(json, "relay_port", 65535, port)) {
    return AuthorityControlRecord{};
  }
  if (json.contains("packet_sequence") && !take_unsigned(json, "packet_sequence", 0xFFFFFFFFull, sequence)) {
    return AuthorityControlRecord{};
  }
  record.session_id = session;
  record.relay_port = static_cast<std::uint16_t>(port);
  record.packet_sequence = static_cast<std::uint32_t>(sequence);
  if (!fields_valid(record)) return AuthorityControlRecord{};
  record.valid = true;
  return record;
}

}  // namespace

AuthorityControlRecord read_authority_control(const std::string& path) {
  try {
    if (path.empty()) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat info {};
    std::string text;
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    static_cast<std::uint64_t>(info.st_size) <= kAuthorityControlMaxBytes && read_whole(fd, text);
    ::close(fd);
    if (!ok) return {};
    return parse_record(text);
  } catch (...) {
    return {};
  }
}

bool write_authority_control(const std::string& path, const AuthorityControlRecord& record) {
  if (path.empty() || !fields_valid(record)) return false;
  std::string text;
  try {
    nlohmann::json json = nlohmann::json::object();
    json["host_secret"] = record.host_secret;
    json["lobby_id"] = record.lobby_id;
    json["packet_sequence"] = record.packet_sequence;
    json["relay_address"] = record.relay_address;
    json["relay_port"] = record.relay_port;
    json["session_id"] = record.session_id;
    json["version"] = 1;
    text = json.dump();  // compact; members in key order
    text.push_back('\n');
  } catch (...) {
    return false;  // a text that is not UTF-8
  }

  // Owner-only from creation: the secret never sits in a file others may read.
  return platform::write_file_safely(path, text) == platform::SafeWrite::written;
}

}  // namespace velk
