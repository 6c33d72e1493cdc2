/*
 * Turns calls into HTTP requests to the lobby service and its JSON answers into checked records.
 * Every request except deletion passes its response through check_master_response, which settles
 * the status and the JSON syntax before the field readers look inside. Those readers all build on
 * member and keep an absent field apart from a malformed one. An exception leaves before a record
 * is returned, so callers never see a half-filled one. The client keeps no lobby state between
 * calls: the caller holds the ids, secrets and tokens and passes them back in.
 */
#include "online/master_client.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <optional>
#include <utility>

#include "online/service_text.h"

namespace velk {

namespace {

using json = nlohmann::json;

// A longer list makes the whole answer invalid; it is not cut to the first 64.
constexpr std::size_t kLobbyListLimit = 64;
// In bytes, shared by the relay, join and resume tokens.
constexpr std::size_t kTokenLimit = 1024;

// Being noreturn, this and invalid let the readers use a pointer or optional straight after the
// check that calls them.
[[noreturn]] void missing(const char* key) {
  throw std::runtime_error(std::string("master response is missing ") + key);
}

[[noreturn]] void invalid(const char* key) {
  throw std::runtime_error(std::string("master response has invalid ") + key);
}

// Gives null for anything that is not an object, including a discarded parse result, so callers
// need not check the outer type first. The pointer refers into the given object and is good only
// while that object lives unchanged.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A nested object the answer cannot do without.
const json& required_object(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr) missing(key);
  if (!value->is_object()) invalid(key);
  return *value;
}

// Nothing means the key is absent. A key that is present must hold a usable string: null, an empty
// string or one longer than the limit in bytes throws instead of passing for absent.
std::optional<std::string> optional_string(const json& object, const char* key,
                                           std::size_t limit) {
  const json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) invalid(key);
  const auto& text = value->get_ref<const std::string&>();
  if (text.empty() || text.size() > limit) invalid(key);
  return text;
}

std::string required_string(const json& object, const char* key, std::size_t limit) {
  std::optional<std::string> text = optional_string(object, key, limit);
  // Only absence is left to report here, as optional_string has already thrown for a bad value.
  if (!text) missing(key);
  return std::move(*text);
}

// A non-negative JSON integer (2.0 is not one), or nothing.
std::optional<std::uint64_t> unsigned_value(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // The parser stores numbers written without a minus sign as unsigned, so this branch is for
  // signed values that are still not negative, such as -0.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// Both bounds are inclusive: with 0 and 3, a 3 is returned and a 4 throws. Callers rely on the
// bounds when they narrow the result to a smaller type.
std::optional<std::uint64_t> optional_unsigned(const json& object, const char* key,
                                               std::uint64_t low, std::uint64_t high) {
  const json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  const std::optional<std::uint64_t> number = unsigned_value(*value);
  if (!number || *number < low || *number > high) invalid(key);
  return number;
}

std::uint64_t required_unsigned(const json& object, const char* key, std::uint64_t low,
                                std::uint64_t high) {
  const std::optional<std::uint64_t> number = optional_unsigned(object, key, low, high);
  if (!number) missing(key);
  return *number;
}

// Exactly 16 hexadecimal digits, either case.
std::uint64_t read_session_id(const json& object) {
  const std::string text = required_string(object, "session_id", 16);
  std::uint64_t id = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, id, 16);
  // The limit above stops longer text and the size check stops shorter. The end check catches a
  // bad digit after good ones, where from_chars reports success but stops early. Sixteen digits
  // always fit 64 bits, so "00000000000000ff" gives 255 and overflow cannot occur.
  if (text.size() != 16 || error != std::errc() || stop != end) invalid("session_id");
  return id;
}

LobbyRecord read_lobby(const json& object) {
  LobbyRecord lobby;
  lobby.id = required_string(object, "id", 64);
  lobby.name = required_string(object, "name", 48);
  lobby.build = required_string(object, "build", 64);
  lobby.platform = required_string(object, "platform", 16);
  lobby.region = required_string(object, "region", 24);
  // Stands when the answer has no state; one that is present must be one of the two known words.
  lobby.state = "lobby";
  if (const json* state = member(object, "state")) {
    if (!state->is_string() || (*state != "lobby" && *state != "playing")) invalid("state");
    lobby.state = state->get<std::string>();
  }
  // Read before current_players because it is that field's upper bound: with a maximum of 4, a
  // current count of 5 is invalid.
  lobby.max_players = static_cast<std::uint16_t>(required_unsigned(object, "max_players", 1, 16));
  lobby.current_players =
      static_cast<std::uint16_t>(required_unsigned(object, "current_players", 1, lobby.max_players));
  const json* capabilities = member(object, "capabilities");
  const std::optional<std::uint64_t> bits =
      capabilities != nullptr ? unsigned_value(*capabilities) : std::nullopt;
  // A value that is not a non-negative integer, such as "2" or -1, is reported as missing too;
  // only a number too big for 32 bits is reported as invalid.
  if (!bits) missing("capabilities");
  if (*bits > 0xFFFFFFFFull) invalid("capabilities");
  lobby.capabilities = static_cast<std::uint32_t>(*bits);
  return lobby;
}

RelayEndpoint read_relay(const json& answer) {
  const json& object = required_object(answer, "relay");
  RelayEndpoint relay;
  relay.address = required_string(object, "address", 253);
  relay.udp_port = static_cast<std::uint16_t>(required_unsigned(object, "udp_port", 1, 65535));
  return relay;
}

// Compact, keys in sorted order (the object keeps them sorted).
std::string serialise(const json& body) {
  try {
    // dump throws on text that is not valid UTF-8. Since the body is built before the request is
    // made, the caller gets a bad-argument error and nothing is sent.
    return body.dump();
  } catch (const json::exception&) {
    throw std::invalid_argument("text is not valid UTF-8");
  }
}

// Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb". The tail is appended as it
// stands, so it must already be valid in a path.
std::string lobby_path(const std::string& lobby_id, const char* tail) {
  return "/lobbies/" + percent_encode(lobby_id) + tail;
}

}  // namespace

MasterClient::MasterClient(const HttpClient& http, std::string build)
    : http_(http), build_(std::move(build)) {
  // Checks the member, since the parameter has been moved from by now.
  if (build_.empty() || build_.size() > 64) {
    throw std::invalid_argument("online build identifier is invalid");
  }
}

std::vector<LobbyRecord> MasterClient::list_lobbies() const {
  const json answer = check_master_response(
      http_.request("GET", "/lobbies?protocol=1&build=" + percent_encode(build_), "", ""), 200);
  const json* list = member(answer, "lobbies");
  if (list == nullptr || !list->is_array() || list->size() > kLobbyListLimit) {
    throw std::runtime_error("master response has invalid lobby list");
  }
  std::vector<LobbyRecord> lobbies;
  lobbies.reserve(list->size());
  // One bad entry throws and discards the whole list.
  for (const json& entry : *list) lobbies.push_back(read_lobby(entry));
  return lobbies;
}

HostedLobby MasterClient::create_lobby(const std::string& name, std::uint16_t max_players,
                                       const std::string& region) const {
  // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
  // an array.
  const json body = {{"build", build_},         {"capabilities", 2},   {"current_players", 1},
                     {"max_players", max_players}, {"name", name},     {"platform", "pc"},
                     {"protocol", 1},           {"region", region},    {"state", "lobby"}};
  const json answer = check_master_response(http_.request("POST", "/lobbies", serialise(body), ""), 201);
  HostedLobby hosted;
  hosted.lobby = read_lobby(required_object(answer, "lobby"));
  hosted.host_secret = required_string(answer, "host_secret", 128);
  hosted.session_id = read_session_id(answer);
  hosted.relay = read_relay(answer);
  hosted.relay_token = required_string(answer, "relay_token", kTokenLimit);
  return hosted;
}

JoinedLobby MasterClient::join_lobby(const std::string& lobby_id,
                                     const std::string& resume_token) const {
  json body = {{"build", build_}, {"platform", "pc"}, {"protocol", 1}};
  if (!resume_token.empty()) body["resume_token"] = resume_token;
  const json answer = check_master_response(
      http_.request("POST", lobby_path(lobby_id, "/join"), serialise(body), ""), 200);
  JoinedLobby joined;
  joined.session_id = read_session_id(answer);
  // An absent seat counts as 0; the range check makes the narrowing lossless.
  joined.seat = static_cast<std::uint8_t>(optional_unsigned(answer, "seat", 0, 3).value_or(0));
  joined.relay = read_relay(answer);
  joined.join_token = required_string(answer, "join_token", kTokenLimit);
  joined.resume_token = optional_string(answer, "resume_token", kTokenLimit).value_or("");
  return joined;
}

std::string MasterClient::heartbeat(const std::string& lobby_id, const std::string& host_secret,
                                    std::uint16_t current_players, const std::string& state,
                                    std::uint32_t seat_mask) const {
  // Four seats take the low four bits, so 15 is all of them and 16 would name a fifth.
  if (seat_mask > 15) throw std::invalid_argument("seat mask exceeds four-player limit");
  const json body = {
      {"current_players", current_players}, {"seat_mask", seat_mask}, {"state", state}};
  // The host secret goes to the HTTP client as its own argument and stays out of the JSON body.
  const json answer = check_master_response(
      http_.request("PUT", lobby_path(lobby_id, "/heartbeat"), serialise(body), host_secret), 200);
  return required_string(answer, "relay_token", kTokenLimit);
}

void MasterClient::delete_lobby(const std::string& lobby_id,
                                const std::string& host_secret) const noexcept {
  // The path is built inside the try as well, because an exception leaving a noexcept function
  // would end the program. The response is not looked at, so an error status passes silently too.
  try {
    http_.request("DELETE", lobby_path(lobby_id, ""), "", host_secret);
  } catch (...) {
    // Deletion is best effort: the service expires what it does not hear from.
  }
}

json check_master_response(const HttpResponse& response, std::uint32_t expected_status) {
  if (response.status == expected_status) {
    if (response.body.size() > kHttpResponseBodyLimit) {
      throw std::runtime_error("master response exceeds 64 KiB");
    }
    // With exceptions off, bad syntax yields a discarded value, which has to be tested before use.
    json value = json::parse(response.body, nullptr, /*allow_exceptions=*/false,
                             /*ignore_comments=*/false);
    if (value.is_discarded()) throw std::runtime_error("master returned malformed JSON");
    return value;
  }
  std::string text = "master service returned HTTP " + std::to_string(response.status);
  // The body of an unexpected status need not be JSON. If it does not parse, is not an object or
  // has no message string, member or the type test turns it away and the error carries the status
  // alone, as in "master service returned HTTP 503".
  const json value = json::parse(response.body, nullptr, false, false);
  if (const json* message = member(value, "message"); message != nullptr && message->is_string()) {
    const auto& said = message->get_ref<const std::string&>();
    // The service's own words, shown as they can be: escaped and bounded.
    if (!said.empty()) text += ": " + printable_service_text(said);
  }
  throw MasterServiceError(static_cast<int>(response.status), text);
}

std::string percent_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // Plain char may be signed; without the cast, a byte from 0x80 up could shift to a negative
    // index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      out += c;
    } else {
      out += '%';
      // High half first: a space, 0x20, becomes "%20" and 0xE9 becomes "%E9".
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace velk
