#include "online/boot_relay.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string.h>  // explicit_bzero

#include "online/game_frame.h"
#include "online/match_seed.h"
#include "runtime/clock.h"

namespace velk {

namespace {

constexpr std::uint64_t kRepeatNs = 50'000'000;  // the periodic messages: every 50 ms
constexpr int kStartRepeats = 16;                // the start signal, sent at once
constexpr std::uint8_t kColdBootFlags = 5;       // what the handshake's frames carry in the header
constexpr std::uint16_t kHostSeat = 0;
constexpr std::uint16_t kClientSeat = 1;
constexpr std::size_t kFrameSize = kGameFrameHeaderSize + kColdBootMessageSize;  // 50
constexpr std::size_t kReceiveBuffer = 1200;

constexpr const char* kStatusOffline = "Offline";
constexpr const char* kStatusBinding = "Binding to gameplay relay before boot...";
constexpr const char* kStatusHostBound = "Relay bound; waiting for joining player before boot...";
constexpr const char* kStatusClientBound = "Relay bound; negotiating synchronized cold boot...";
constexpr const char* kStatusJoined = "Player joined; agreeing on cold-boot seed...";
constexpr const char* kStatusAccepted = "Seed accepted; waiting for synchronized start...";
constexpr const char* kStatusStarting = "Synchronized cold boot starting.";
constexpr const char* kStatusBindTimedOut = "The gameplay relay did not answer; the game starts offline.";
constexpr const char* kStatusOtherVersion =
    "The other player runs another version of Velkor; both need the same version to play online.";

void wipe(std::string& secret) {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

struct BootRelay {
  std::unique_ptr<UdpOnlineIo> transport;
  std::unique_ptr<RelaySession> session;
  std::uint64_t session_id = 0;
  std::uint32_t seed = kDefaultMatchSeed;
  SessionSettings settings;  // the host's own; the joiner's own until the host's offer
  std::uint32_t nonce = 0;
  std::uint32_t sequence = 1;
  bool as_host = false;
  bool started = false;
  bool progressed = false;
  std::string lobby_id;
  std::string host_secret;
  std::string status = kStatusOffline;
  std::uint64_t next_send_ns = 0;
  std::uint64_t bind_began_ns = 0;  // when the registration went out
  bool bind_timed_out = false;

  ~BootRelay() {
    session.reset();
    wipe(host_secret);
  }
};

// The process's boot relay and flags. The relay, its presence and the boot state are guarded by
// the mutex; the two flags are read and written without it.
struct Process {
  std::mutex mutex;
  std::unique_ptr<BootRelay> relay;
  SynchronizedBootState boot_state;
  std::atomic<bool> started{false};
  std::atomic<bool> hold_released{false};
};

Process& process() {
  static Process* p = new Process;  // never destroyed: any thread may ask until the process ends
  return *p;
}

// A cold-boot frame of `sender` in `session_id` into `out` (kFrameSize bytes); false when it
// cannot be encoded.
bool encode_cold_boot_frame(std::uint64_t session_id, std::uint16_t sender, std::uint32_t sequence,
                            const ColdBootMessage& m, std::uint8_t* out) {
  GameFrameHeader h;
  h.type = kFrameTypeReport;
  h.flags = kColdBootFlags;
  h.session_id = session_id;
  h.sequence = sequence;
  h.payload_length = kColdBootMessageSize;
  h.sender_seat = sender;
  return encode_game_frame(h, out, kFrameSize) != 0 &&
         encode_cold_boot_message(m, out + kGameFrameHeaderSize, kColdBootMessageSize) != 0;
}

std::uint32_t settings_word(const SessionSettings& settings) {
  return settings.extended_visibility ? kColdBootExtendedVisibility : 0;
}

// A lost message is not reported: the periodic repetition covers losses.
void send_cold_boot_message(BootRelay& relay, std::uint16_t destination, std::uint8_t step) {
  std::uint8_t frame[kFrameSize];
  const ColdBootMessage m{step, relay.seed, relay.nonce, settings_word(relay.settings)};
  if (!encode_cold_boot_frame(relay.session_id, relay.session->bound_seat(), relay.sequence++, m, frame)) return;
  relay.session->send(destination, frame);
}

void mark_started(Process& p, BootRelay& relay) {
  relay.started = true;
  p.started = true;
  relay.status = kStatusStarting;
}

SessionSettings settings_of(const ColdBootMessage& m) {
  return {(m.settings & kColdBootExtendedVisibility) != 0};
}

void handle_message(Process& p, BootRelay& relay, std::uint16_t source, const ColdBootMessage& m) {
  if (relay.as_host) {
    if (source != kClientSeat) return;
    if (m.step == kColdBootHello) {
      relay.progressed = true;
      relay.status = kStatusJoined;
    } else if (m.step == kColdBootSeedAccepted && relay.progressed && m.seed == relay.seed &&
               settings_of(m) == relay.settings) {
      for (int i = 0; i < kStartRepeats; ++i) send_cold_boot_message(relay, kClientSeat, kColdBootStart);
      mark_started(p, relay);
    }
    return;
  }
  if (source != kHostSeat) return;
  if (m.step == kColdBootSeedOffer) {
    relay.seed = m.seed;
    relay.settings = settings_of(m);
    p.boot_state = {relay.seed, true, relay.settings};
    relay.progressed = true;
    send_cold_boot_message(relay, kHostSeat, kColdBootSeedAccepted);
    relay.status = kStatusAccepted;
  } else if (m.step == kColdBootStart && relay.progressed && m.seed == relay.seed && settings_of(m) == relay.settings) {
    mark_started(p, relay);
  }
}

// A cold-boot message of `session_id` from the seat that sent it, or nothing; `older`, when given,
// is set for one of the older version, which carries no settings.
std::optional<ColdBootMessage> decode_cold_boot_frame(std::uint64_t session_id, const std::uint8_t* frame,
                                                      std::size_t length, std::uint16_t source,
                                                      bool* older = nullptr) {
  const auto h = decode_game_frame(frame, length);
  if (!h || h->type != kFrameTypeReport || h->session_id != session_id || h->sender_seat != source)
    return std::nullopt;
  if (h->payload_length == kColdBootVersion1Size && length == kGameFrameHeaderSize + kColdBootVersion1Size &&
      frame[kGameFrameHeaderSize] == 1) {
    if (older != nullptr) *older = true;
    return std::nullopt;
  }
  if (h->payload_length != kColdBootMessageSize || length != kFrameSize) return std::nullopt;
  const auto m = decode_cold_boot_message(frame + kGameFrameHeaderSize, kColdBootMessageSize);
  if (!m || m->nonce != cold_boot_nonce(session_id)) return std::nullopt;
  return m;
}

// A cold-boot message of this session from the seat that sent it, or nothing. One of the older
// version sets the status that tells the player.
std::optional<ColdBootMessage> cold_boot_message(BootRelay& relay, const std::uint8_t* frame, std::size_t length,
                                                 std::uint16_t source) {
  bool older = false;
  const auto m = decode_cold_boot_frame(relay.session_id, frame, length, source, &older);
  if (older) relay.status = kStatusOtherVersion;
  return m;
}

}  // namespace

bool bind_boot_relay(bool as_host, std::uint64_t session_id, const BootRelayEndpoint& endpoint,
                     std::span<const std::uint8_t> token, const std::string& lobby_id,
                     const std::string& host_secret, const SessionSettings& own) {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  if (p.relay || session_id == 0 || token.empty()) return false;
  auto relay = std::make_unique<BootRelay>();
  relay->transport = std::make_unique<UdpOnlineIo>(endpoint.host, endpoint.port);
  relay->session = std::make_unique<RelaySession>(*relay->transport);
  relay->session_id = session_id;
  relay->nonce = cold_boot_nonce(session_id);
  relay->as_host = as_host;
  relay->settings = own;
  relay->lobby_id = lobby_id;
  relay->host_secret = host_secret;
  relay->status = kStatusBinding;
  if (!relay->session->open() || !relay->session->register_token(as_host, session_id, token)) return false;
  relay->bind_began_ns = tessim::clock().now_ns();
  p.relay = std::move(relay);
  p.hold_released = false;
  p.started = false;
  p.boot_state = {kDefaultMatchSeed, true, own};
  return true;
}

void step_cold_boot_negotiation() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  if (!p.relay || p.relay->started || p.relay->bind_timed_out) return;
  BootRelay& relay = *p.relay;
  RelaySession& session = *relay.session;

  const std::uint64_t now = tessim::clock().now_ns();
  if (session.state() == RelaySession::kRegistrationSent) {
    // The registration goes again every interval until the bound reply comes; at the time-out a
    // last read, and then the binding ends.
    const bool timed_out = now - relay.bind_began_ns >= kRelayBindWaitNs;
    if (!(timed_out ? session.await_bound() : session.await_bound(now))) {
      if (!timed_out) return;
      relay.bind_timed_out = true;
      relay.status = kStatusBindTimedOut;
      std::fprintf(stderr,
                   "Synchronized cold boot: relay binding timed out after %llu s (%u registrations sent, none "
                   "answered); the game starts offline\n",
                   static_cast<unsigned long long>(kRelayBindWaitNs / 1'000'000'000), session.registrations_sent());
      std::fflush(stderr);
      session.close();
      // Nothing is left to wait for: the game boots as offline play, as after any other silence.
      p.boot_state = {};
      p.started = true;
      return;
    }
    relay.status = relay.as_host ? kStatusHostBound : kStatusClientBound;
  }

  if (session.state() == RelaySession::kBound) {
    std::uint8_t frame[kReceiveBuffer];
    static const RelayRefusalLog refusals = print_relay_refusals("Synchronized cold boot");
    const auto take = [&](const std::uint8_t* bytes, std::size_t length, std::uint16_t source) {
      if (const auto m = cold_boot_message(relay, bytes, length, source)) handle_message(p, relay, source, *m);
    };
    // A frame at a time: once the boot starts, what follows is the lockstep session's.
    while (!relay.started && session.drain(frame, now, refusals, take, 1) != 0) {
    }
  }
  if (relay.started) return;

  if (now < relay.next_send_ns) return;
  relay.next_send_ns = now + kRepeatNs;
  if (relay.as_host) {
    if (relay.progressed) send_cold_boot_message(relay, kClientSeat, kColdBootSeedOffer);
  } else {
    send_cold_boot_message(relay, kHostSeat, relay.progressed ? kColdBootSeedAccepted : kColdBootHello);
  }
}

bool synchronized_boot_started() { return process().started; }

SynchronizedBootState synchronized_boot_state() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  return p.boot_state;
}

bool boot_display_hold_active() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  return p.boot_state.active && !p.hold_released;
}

void release_boot_display_hold() { process().hold_released = true; }

std::optional<TakenBootRelay> take_boot_relay() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  if (!p.relay || !p.relay->started) return std::nullopt;
  BootRelay& relay = *p.relay;
  TakenBootRelay taken;
  taken.transport = std::move(relay.transport);
  taken.session = std::move(relay.session);
  taken.session_id = relay.session_id;
  taken.seed = relay.seed;
  taken.settings = relay.settings;
  taken.as_host = relay.as_host;
  taken.lobby_id = relay.lobby_id;
  taken.host_secret = relay.host_secret;  // a copy: the relay's own is wiped as it goes
  p.relay.reset();
  return taken;
}

std::size_t cold_boot_start_again(std::uint64_t session_id, std::uint32_t seed, const SessionSettings& settings,
                                  std::uint32_t sequence, std::span<const std::uint8_t> frame,
                                  std::span<std::uint8_t> out) {
  const auto m = decode_cold_boot_frame(session_id, frame.data(), frame.size(), kClientSeat);
  if (!m || m->step != kColdBootSeedAccepted || m->seed != seed || settings_of(*m) != settings) return 0;
  if (out.size() < kFrameSize) return 0;
  const ColdBootMessage start{kColdBootStart, seed, cold_boot_nonce(session_id), settings_word(settings)};
  return encode_cold_boot_frame(session_id, kHostSeat, sequence, start, out.data()) ? kFrameSize : 0;
}

std::string boot_relay_status() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  return p.relay ? p.relay->status : kStatusOffline;
}

void reset_boot_relay() {
  Process& p = process();
  std::lock_guard lock(p.mutex);
  p.relay.reset();
  p.boot_state = {};
  p.started = false;
  p.hold_released = false;
}

}  // namespace velk
