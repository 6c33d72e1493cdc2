// The control record of a public authority with a state folder ("authority-control.json"): the
// lobby it hosts, the secret that lets it heartbeat and delete that lobby, its relay session and
// endpoint, and the highest packet sequence it has used. One compact JSON object on one line.
// The reader is strict and says what makes a record invalid (never a field's text: the file
// holds the secret); the writer replaces the file atomically and the file is owner-only from its
// creation, since it holds the secret.
#pragma once

#include <cstdint>
#include <string>

namespace velk {

inline constexpr const char* kAuthorityControlFile = "authority-control.json";
inline constexpr std::size_t kAuthorityControlMaxBytes = 4096;

struct AuthorityControlRecord {
  bool valid = false;
  std::string lobby_id;     // 1..64 bytes
  std::string host_secret;  // 1..128 bytes; never printed
  std::uint64_t session_id = 0;
  std::string relay_address;  // 1..253 bytes
  std::uint16_t relay_port = 0;
  std::uint32_t packet_sequence = 0;
  // Of an invalid record: what is wrong (the key and what it holds, the size, the byte where the
  // text stops being JSON, the system's reason); it names no field's text.
  std::string problem;
};

// Never throws; any problem gives a record whose valid flag is false, with its problem.
AuthorityControlRecord read_authority_control(const std::string& path);
// Never throws; false leaves the previous record in place and gives in `why` (when given) what
// kept it from being written.
bool write_authority_control(const std::string& path, const AuthorityControlRecord& record, std::string* why = nullptr);

}  // namespace velk
