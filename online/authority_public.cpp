// The public authority: its lobby at the lobby service, the reclaim of that lobby after a restart
// and the heartbeat that keeps it alive.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <utility>

#include "online/authority_state.h"
#include "online/dedicated_authority.h"
#include "online/public_lobby.h"
#include "online/service_text.h"

namespace velk {

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kPublicMaxPlayers = 4;
constexpr const char* kPublicRegion = "eastus";

// A credential that is overwritten when it goes out of scope, however the start ends.
struct WipedText {
  std::string text;
  ~WipedText() { wipe_secret(text); }
  std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }
};

// What the start holds until it hands the lobby over.
struct Claim {
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<MasterClient> client;  // over `http`
  std::optional<std::string> control_path;
  AuthorityControlRecord record;

  ~Claim() { wipe_secret(record.host_secret); }
};

enum class Reclaimed { kStarted, kFailed, kExpired };

void print_lobby_id(const std::string& lobby_id) {
  std::printf("ONLINE_LOBBY_ID=%s\n", printable_service_text(lobby_id).c_str());
  std::fflush(stdout);
}

void log_line(const char* line) {
  std::fputs(line, stderr);
  std::fflush(stderr);
}

// The core start with the claim's session and relay under the authority lock; once it succeeds the
// lobby goes to the process's lobby state under the lobby lock, while the authority lock is still
// held (the worker's first step waits for both). `sequence`: where the packet sequence resumes.
bool start_and_hand_over(Claim& claim, std::optional<std::uint32_t> sequence, const WipedText& token,
                         std::string& error) {
  AuthorityState& s = authority_state();
  stop_authority_worker(s);
  std::lock_guard guard(s.lock);
  if (sequence) s.packet_sequence = *sequence;
  const AuthorityRelay relay{claim.record.relay_address, claim.record.relay_port};
  if (!start_dedicated_authority_locked(s, claim.record.session_id, relay, token.bytes(), error)) return false;

  PublicLobbyState& p = public_lobby_state();
  std::lock_guard lobby(p.lock);
  wipe_secret(p.host_secret);
  wipe_secret(p.record.host_secret);
  p.lobby_id = claim.record.lobby_id;
  p.host_secret = claim.record.host_secret;
  p.control_path = claim.control_path;
  p.record = claim.record;
  p.next_heartbeat = authority_clock().now_ns();
  p.client.reset();
  p.http = std::move(claim.http);
  p.client = std::move(claim.client);
  return true;
}

// The saved lobby, heartbeated with its saved secret. Expired: the control file is gone and the
// claim holds no record any more.
Reclaimed reclaim(Claim& claim, std::string& error) {
  WipedText token;
  try {
    token.text = claim.client->heartbeat(claim.record.lobby_id, claim.record.host_secret, 1, "playing", 0);
  } catch (const MasterServiceError& e) {
    if (e.status() != 404) throw;
    std::error_code ec;
    fs::remove(*claim.control_path, ec);
    if (ec) {
      error = "expired lobby is gone, but its persistent authority record could not be removed: " +
              *claim.control_path + ": " + ec.message();
      return Reclaimed::kFailed;
    }
    std::fprintf(stderr, "VELK_AUTHORITY saved lobby %s expired; creating a replacement\n",
                 printable_service_text(claim.record.lobby_id).c_str());
    std::fflush(stderr);
    wipe_secret(claim.record.host_secret);
    claim.record = AuthorityControlRecord{};
    return Reclaimed::kExpired;
  }

  // Reserved on disk before the first frame goes out: a crash from here on still restarts past
  // every sequence this process may send.
  claim.record.packet_sequence += kReclaimSequenceReserve;
  std::string why;
  if (!write_authority_control(*claim.control_path, claim.record, &why)) {
    error = "could not reserve replacement authority packet sequence: " + *claim.control_path + ": " + why;
    return Reclaimed::kFailed;
  }
  if (!start_and_hand_over(claim, claim.record.packet_sequence, token, error)) return Reclaimed::kFailed;
  print_lobby_id(claim.record.lobby_id);
  log_line("VELK_AUTHORITY reclaimed persistent lobby authority\n");
  return Reclaimed::kStarted;
}

// A new lobby. When the authority cannot start on it, it is deleted again (and its control file
// removed), so that no lobby without an authority is listed.
bool create(Claim& claim, const std::string& lobby_name, std::string& error) {
  HostedLobby hosted = claim.client->create_lobby(lobby_name, kPublicMaxPlayers, kPublicRegion);
  WipedText token{std::move(hosted.relay_token)};
  claim.record.valid = true;
  claim.record.lobby_id = hosted.lobby.id;
  claim.record.host_secret = std::move(hosted.host_secret);
  claim.record.session_id = hosted.session_id;
  claim.record.relay_address = hosted.relay.address;
  claim.record.relay_port = hosted.relay.udp_port;
  claim.record.packet_sequence = 0;

  const auto abandon = [&] {
    claim.client->delete_lobby(claim.record.lobby_id, claim.record.host_secret);
    if (claim.control_path) {
      std::error_code ec;
      fs::remove(*claim.control_path, ec);
    }
  };
  std::string why;
  if (claim.control_path && !write_authority_control(*claim.control_path, claim.record, &why)) {
    claim.client->delete_lobby(claim.record.lobby_id, claim.record.host_secret);
    error = "could not persist authority control record: " + *claim.control_path + ": " + why;
    return false;
  }
  bool started = false;
  try {
    started = start_and_hand_over(claim, std::nullopt, token, error);
  } catch (...) {
    abandon();
    throw;
  }
  if (!started) {
    abandon();
    return false;
  }
  print_lobby_id(claim.record.lobby_id);
  return true;
}

}  // namespace

PublicLobbyState& public_lobby_state() {
  static PublicLobbyState* state = new PublicLobbyState;
  return *state;
}

bool start_public_dedicated_authority(const std::string& lobby_name, std::string& error) {
  Claim claim;
  try {
    claim.http = make_master_http_client(master_service_url());
    claim.client = std::make_unique<MasterClient>(*claim.http, kOnlineBuildId);
    const char* folder = std::getenv("VELK_DEDICATED_STATE_DIR");
    if (folder != nullptr && *folder != '\0') {
      if (!create_state_folder(folder)) {
        error = "could not create VELK_DEDICATED_STATE_DIR";
        return false;
      }
      claim.control_path = (fs::path(folder) / kAuthorityControlFile).string();
    }
    if (claim.control_path && fs::exists(*claim.control_path)) {
      claim.record = read_authority_control(*claim.control_path);
      if (!claim.record.valid) {
        error = "persistent authority control record is invalid: " + *claim.control_path + ": " + claim.record.problem;
        return false;
      }
      const Reclaimed reclaimed = reclaim(claim, error);
      if (reclaimed != Reclaimed::kExpired) return reclaimed == Reclaimed::kStarted;
    }
    return create(claim, lobby_name, error);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

void persist_authority_state() {
  const std::uint64_t now = authority_clock().now_ns();
  std::uint32_t seats = 0;
  std::uint32_t sequence = 0;
  std::uint32_t player_count = 0;
  {
    AuthorityState& s = authority_state();
    std::lock_guard guard(s.lock);
    seats = s.store->active_seats() & 0x0Fu;
    sequence = s.packet_sequence;
    player_count = s.player_count;
  }
  const auto active = static_cast<std::uint32_t>(std::popcount(seats));

  PublicLobbyState& p = public_lobby_state();
  std::lock_guard guard(p.lock);
  if (p.client == nullptr || now < p.next_heartbeat) return;
  try {
    // The relay token in the answer is not needed: the relay session is bound already.
    const WipedText token{p.client->heartbeat(p.lobby_id, p.host_secret,
                                              static_cast<std::uint16_t>(active >= 2 ? active : 1),
                                              active == player_count ? "playing" : "lobby", seats)};
    if (p.control_path) {
      p.record.packet_sequence = sequence;
      std::string why;
      if (!write_authority_control(*p.control_path, p.record, &why)) {
        std::fprintf(stderr, "VELK_AUTHORITY could not persist packet sequence: %s: %s\n", p.control_path->c_str(),
                     why.c_str());
        std::fflush(stderr);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "VELK_AUTHORITY heartbeat failed: %s\n", e.what());
    std::fflush(stderr);
  }
  p.next_heartbeat = now + kLobbyHeartbeatNs;
}

void reset_public_lobby_state() {
  PublicLobbyState& p = public_lobby_state();
  std::lock_guard guard(p.lock);
  p.client.reset();
  p.http.reset();
  wipe_secret(p.host_secret);
  wipe_secret(p.record.host_secret);
  p.lobby_id.clear();
  p.control_path.reset();
  p.record = AuthorityControlRecord{};
  p.next_heartbeat = 0;
}

}  // namespace velk
