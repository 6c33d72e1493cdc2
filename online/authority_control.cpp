/*
 * Reads and writes the authority's control record as a small JSON file. Reading goes from an
 * opened descriptor through a size-limited read into a strict parse, and the first problem met
 * ends it with an invalid record. Writing checks the fields, builds the JSON text and hands it to
 * the platform's safe writer. Both directions share fields_problem, so the writer refuses the same
 * lengths and zero values as the reader. The file text is zeroed after use, since it contains the
 * host secret.
 */
#include "online/authority_control.h"

#include <string.h>  // explicit_bzero

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/safe_write.h"

namespace velk {

namespace {

// explicit_bzero is used because a plain memset before the text is dropped could be optimised
// away. It must come before clear, which sets the size to 0 and would leave nothing to zero.
void wipe_text(std::string& text) {
  explicit_bzero(text.data(), text.size());
  text.clear();
}

// What is wrong with the record's fields, or empty. Lengths only: no field's text is named.
std::string fields_problem(const AuthorityControlRecord& r) {
  // A lobby_id of 70 bytes gives: "lobby_id" is 70 bytes (1 to 64).
  const auto length = [](const char* key, std::size_t size, std::size_t most) {
    return std::string("\"") + key + "\" is " + std::to_string(size) + " bytes (1 to " + std::to_string(most) + ")";
  };
  if (r.lobby_id.empty() || r.lobby_id.size() > 64) return length("lobby_id", r.lobby_id.size(), 64);
  if (r.host_secret.empty() || r.host_secret.size() > 128) return length("host_secret", r.host_secret.size(), 128);
  if (r.session_id == 0) return "\"session_id\" is 0";
  if (r.relay_address.empty() || r.relay_address.size() > 253) {
    return length("relay_address", r.relay_address.size(), 253);
  }
  if (r.relay_port == 0) return "\"relay_port\" is 0";
  return "";
}

// False means either a read error or too much text, and the caller tells them apart by the text's
// size. The limit is tested after each block, so exactly 4096 bytes pass and one more byte fails.
bool read_whole(int fd, std::string& text) {
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before it got data, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kAuthorityControlMaxBytes) return false;
  }
}

// The pointer leads into the object and is valid only while that object lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool take_string(const nlohmann::json& object, const char* key, std::string& out, std::string& problem) {
  const nlohmann::json* value = member(object, key);
  if (value == nullptr || !value->is_string()) {
    problem = std::string("\"") + key + (value == nullptr ? "\" is missing" : "\" is not a string");
    return false;
  }
  out = value->get<std::string>();
  return true;
}

bool take_unsigned(const nlohmann::json& object, const char* key, std::uint64_t max, std::uint64_t& out,
                   std::string& problem) {
  const nlohmann::json* value = member(object, key);
  // The parser stores whole numbers without a sign as unsigned, so -1, 1.0 and "5" are all
  // refused, as is 70000 for a port with max 65535.
  if (value == nullptr || !value->is_number_unsigned() || value->get<std::uint64_t>() > max) {
    problem = std::string("\"") + key +
              (value == nullptr ? "\" is missing" : "\" is not a whole number from 0 to " + std::to_string(max));
    return false;
  }
  out = value->get<std::uint64_t>();
  return true;
}

// Starts from a fresh record, so the caller gets the problem alone and none of the fields parsed
// so far.
AuthorityControlRecord invalid(std::string problem) {
  AuthorityControlRecord record;
  record.problem = std::move(problem);
  return record;
}

AuthorityControlRecord parse_record(const std::string& text) {
  AuthorityControlRecord record;
  nlohmann::json json;
  try {
    // The last two arguments make errors throw and comments count as errors.
    json = nlohmann::json::parse(text, nullptr, true, false);
  } catch (const nlohmann::json::parse_error& e) {
    // Said by its place alone: the library's own text quotes the file, which holds the secret.
    return invalid("is not JSON (at byte " + std::to_string(e.byte) + ")");
  }
  if (!json.is_object()) return invalid("is not a JSON object");
  // Checked before the other members, so a record of another version is reported as such and not
  // as one with missing fields.
  const nlohmann::json* version = member(json, "version");
  if (version == nullptr) return invalid("has no \"version\"");
  if (!version->is_number_integer() || version->get<std::int64_t>() != 1) {
    return invalid(version->is_number_integer()
                       ? "has version " + std::to_string(version->get<std::int64_t>()) + "; this build reads version 1"
                       : "has a \"version\" that is not a whole number");
  }
  std::uint64_t session = 0;
  std::uint64_t port = 0;
  std::uint64_t sequence = 0;
  std::string problem;
  // The chain stops at the first failure, whose text is in problem. packet_sequence may be absent
  // and then stays 0, but if present it must be valid.
  if (!take_string(json, "lobby_id", record.lobby_id, problem) ||
      !take_string(json, "host_secret", record.host_secret, problem) ||
      !take_unsigned(json, "session_id", std::numeric_limits<std::uint64_t>::max(), session, problem) ||
      !take_string(json, "relay_address", record.relay_address, problem) ||
      !take_unsigned(json, "relay_port", 65535, port, problem) ||
      (json.contains("packet_sequence") && !take_unsigned(json, "packet_sequence", 0xFFFFFFFFull, sequence, problem))) {
    // The secret may already be filled in when a later member fails, so it is zeroed before the
    // record is dropped.
    wipe_text(record.host_secret);
    return invalid(problem);
  }
  record.session_id = session;
  // These casts lose nothing, because take_unsigned has already held the values to 65535 and
  // 0xFFFFFFFF.
  record.relay_port = static_cast<std::uint16_t>(port);
  record.packet_sequence = static_cast<std::uint32_t>(sequence);
  problem = fields_problem(record);
  if (!problem.empty()) {
    wipe_text(record.host_secret);
    return invalid(problem);
  }
  record.valid = true;
  return record;
}

}  // namespace

AuthorityControlRecord read_authority_control(const std::string& path) {
  try {
    if (path.empty()) return invalid("no path given");
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer. The type is tested on the
    // descriptor, so the test and the read concern the same file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return invalid(std::string("cannot be opened: ") + std::strerror(errno));
    struct stat info {};
    std::string text;
    std::string problem;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      problem = "is not a regular file";
    } else if (static_cast<std::uint64_t>(info.st_size) > kAuthorityControlMaxBytes) {
      problem = "is " + std::to_string(info.st_size) + " bytes, more than 4096";
    } else if (!read_whole(fd, text)) {
      // The reason is put into words before close, which may change errno.
      problem = text.size() > kAuthorityControlMaxBytes ? "grew past 4096 bytes while read"
                                                        : std::string("cannot be read: ") + std::strerror(errno);
    }
    ::close(fd);
    if (!problem.empty()) {
      wipe_text(text);
      return invalid(problem);
    }
    AuthorityControlRecord record = parse_record(text);
    wipe_text(text);
    return record;
  } catch (const std::exception&) {
    return invalid("cannot be read: out of memory");
  }
}

bool write_authority_control(const std::string& path, const AuthorityControlRecord& record, std::string* why) {
  const auto refuse = [&](std::string problem) {
    if (why != nullptr) *why = std::move(problem);
    return false;
  };
  if (path.empty()) return refuse("no path given");
  // The record's valid flag is not consulted; only the fields decide.
  const std::string wrong = fields_problem(record);
  if (!wrong.empty()) return refuse(wrong);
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
    // dump throws on text that is not UTF-8, which ends in the refusal below. Even with each byte
    // escaped as six characters, the texts take (64 + 128 + 253) * 6 = 2670 bytes, so with keys
    // and numbers the file stays under the reader's 4096.
    text = json.dump();  // compact; members in key order
    text.push_back('\n');
  } catch (...) {
    return refuse("a field is not UTF-8 text");
  }

  // Owner-only from creation: the secret never sits in a file others may read.
  const bool written = platform::write_file_safely(path, text) == platform::SafeWrite::written;
  // Saved at once, so that later calls cannot replace the write's own reason.
  const int error = errno;
  wipe_text(text);
  return written || refuse(std::strerror(error));
}

}  // namespace velk
