// The dedicated client: its join, its frames to the authority, what it takes from the relay, and
// its work at the start and the end of every gameplay frame.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "online/dedicated_client_state.h"
#include "online/gameplay_state.h"
#include "online/state_digest.h"

namespace velk {

namespace {

constexpr std::size_t kFrameBuffer = 1200;
constexpr std::uint64_t kBindPollNs = 5'000'000;
constexpr std::uint64_t kWaitSliceNs = 1'000'000;
constexpr std::uint8_t kInputRepeat = 8;        // ticks declared by one input frame
constexpr std::uint32_t kInputLead = 2;         // local input goes to the tick after next
constexpr std::uint64_t kReplayNoticeLead = 8;  // ticks behind the journal head worth a line
constexpr std::uint32_t kProgressTicks = 1800;  // a catching-up line every minute of play
constexpr std::uint32_t kJournalAnswer = 32;    // the fewest records an authority answers a request with
constexpr std::uint64_t kRequestRetryNs = 50'000'000;
constexpr std::uint64_t kLongestRoundTripNs = 2'000'000'000;  // a round trip believed, at most
constexpr float kStickScale = 127.0f;
// A canonical frame's journal head is believed up to this far past the last one taken, and
// further by a tick for every half tick (16.5 ms) of the client's clock since then: the
// authority's head grows by one a tick, so only a frame of no authority's names one beyond.
constexpr std::uint64_t kHeadSlackTicks = 1u << 16;
constexpr std::uint64_t kHeadGrowthNs = 16'500'000;

tessim::Clock* injected_clock = nullptr;

tessim::Clock& client_clock() { return injected_clock != nullptr ? *injected_clock : tessim::steady_clock(); }

[[gnu::format(printf, 1, 2)]] void print_line(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}

void drop_relay(DedicatedClientState& s) {
  s.relay.reset();
  s.transport.reset();
}

void invalidate_frames(DedicatedClientState& s) {
  for (ClientFrameEntry& entry : s.frames) entry.valid = false;
  s.lacking_hint = 0;
}

// Every field back to its state before a join, the relay closed.
void clear(DedicatedClientState& s) {
  drop_relay(s);
  s.running = false;
  s.session_id = 0;
  s.seat_index = 0;
  s.client_tick = 0;
  s.packet_sequence = 0;
  s.frames.fill(ClientFrameEntry{});  // (assigned in place: the tables are large for a stack)
  s.declared.fill(DeclaredInput{});
  s.assembler = StatePieceAssembler{};
  s.pending.reset();
  s.confirmed = false;
  s.confirmed_inputs = {};
  s.authority_digest = 0;
  s.frame_rng = 0;
  s.next_rng = 0;
  s.bootstrapped = false;
  s.desync_reported = false;
  s.replay_noticed = false;
  s.next_heartbeat = 0;
  s.authority_head = 0;
  s.head_known = false;
  s.head_heard_at = 0;
  s.requested_tick = 0;
  s.requested_at = 0;
  s.first_requested_at = 0;
  s.answer_end = 0;
  s.progress_tick = 0;
  s.progress_at = 0;
  s.round_trip_ns = 0;
  s.lacking_hint = 0;
  s.next_progress = 0;
  s.match_players = 0;
  s.match_settings = {};
  s.start_wait_noted = false;
  s.piece_settings_word = 0;
  s.start_digest = 0;
  s.far_head_line = {};
  s.unproven_state_line = {};
  s.refusal.clear();
}

// A frame of this client to the authority (relay seat 0): the header completed, the payload behind.
bool send_frame(DedicatedClientState& s, GameFrameHeader& header, const std::uint8_t* payload) {
  if (s.relay == nullptr) return false;
  header.version = kGameFrameVersion;
  header.flags = kFrameFlagRelayed;
  header.session_id = s.session_id;
  header.sequence = ++s.packet_sequence;
  header.sender_seat = s.relay->bound_seat();
  std::uint8_t frame[kFrameBuffer];
  if (kGameFrameHeaderSize + header.payload_length > sizeof frame ||
      encode_game_frame(header, frame, sizeof frame) != kGameFrameHeaderSize) {
    return false;
  }
  std::copy_n(payload, header.payload_length, frame + kGameFrameHeaderSize);
  return s.relay->send(0, {frame, kGameFrameHeaderSize + header.payload_length});
}

// The tick field says which state the client holds: 0 asks for a start, t + 1 holds tick t's start.
bool send_control_frame(DedicatedClientState& s, std::uint32_t tick_field) {
  GameFrameHeader header;
  header.type = kFrameTypeControl;
  header.word_a = tick_field;
  header.payload_length = 0;
  return send_frame(s, header, nullptr);
}

// The first tick from the client's own on whose canonical frame the client does not hold (the
// frame of a tick that is running has been taken). The frames up to the last one found stay held
// (a frame in the table is only replaced by one of the same tick), so the search goes on from there.
std::uint32_t first_lacking(DedicatedClientState& s) {
  const std::uint32_t own = s.client_tick + (s.confirmed ? 1 : 0);
  const std::uint32_t end = s.client_tick + kClientFrameTable;
  std::uint32_t t = s.lacking_hint - own < kClientFrameTable ? s.lacking_hint : own;
  for (; t != end; ++t) {
    const ClientFrameEntry& entry = s.frames[t % kClientFrameTable];
    if (!entry.valid || entry.frame.tick != t) break;
  }
  s.lacking_hint = t;
  return t;
}

// Whether the last journal request is still being answered: its answer (as long as its first
// record says, or the fewest an authority answers with) has not all come.
bool request_outstanding(DedicatedClientState& s, std::uint32_t lacking) {
  if (s.requested_at == 0) return false;
  const std::uint32_t end = s.answer_end != 0 ? s.answer_end : s.requested_tick + kJournalAnswer;
  return static_cast<std::int32_t>(end - lacking) > 0;
}

// A started client asks for the journal from the first tick it lacks (the authority answers with
// the records from the tick before the field's value on): the ticks it already holds are not sent
// again. While an answer comes, its control frames repeat that request, which the authority does
// not begin again.
bool send_control_frame(DedicatedClientState& s) {
  if (!s.bootstrapped) return send_control_frame(s, 0);
  const std::uint32_t lacking = first_lacking(s);
  return send_control_frame(s, (request_outstanding(s, lacking) ? s.requested_tick : lacking) + 1);
}

// A client behind the authority's journal head asks for the records it lacks; the authority answers
// with as many as it lacks, up to kJournalAnswerMax, each naming where the answer ends. The client
// asks again as soon as the answer has come (it plays the ticks it holds meanwhile), or when none
// of it has come for twice the round trip it last saw (at least 50 ms), and only while its table
// has room for a whole answer: it catches up at the speed it plays, however long the link.
void request_journal(DedicatedClientState& s) {
  if (!s.bootstrapped) return;
  const std::uint32_t lacking = first_lacking(s);
  if (static_cast<std::int32_t>(s.authority_head - lacking) <= 0) return;
  if (lacking - s.client_tick > kClientFrameTable - kJournalAnswerMax) return;
  const std::uint64_t now = client_clock().now_ns();
  if (lacking != s.progress_tick) {
    s.progress_tick = lacking;
    s.progress_at = now;
  }
  if (request_outstanding(s, lacking)) {
    const std::uint64_t retry = std::max(kRequestRetryNs, 2 * s.round_trip_ns);
    if (now - std::max(s.requested_at, s.progress_at) < retry) return;
  }
  if (s.requested_at == 0 || lacking != s.requested_tick) s.first_requested_at = now;
  s.requested_tick = lacking;
  s.requested_at = now;
  s.answer_end = 0;
  send_control_frame(s, lacking + 1);
}

// The input for ticks first .. first + 7. The authority keeps the first value it gets for a tick
// and refuses a whole frame that contradicts one, so a tick an earlier frame declared is sent with
// that value again: a changed input takes effect on the first tick no earlier frame declared, and
// the frame that carries it is taken.
bool send_dedicated_input_frame(DedicatedClientState& s, std::uint32_t first_tick, SeatInput input) {
  InputBatch batch;
  batch.seat = s.seat_index;
  batch.count = kInputRepeat;
  batch.first_tick = first_tick;
  for (std::uint32_t i = 0; i < kInputRepeat; ++i) {
    const std::uint32_t tick = first_tick + i;
    DeclaredInput& declared = s.declared[tick % kClientFrameTable];
    if (!declared.valid || declared.tick != tick) declared = DeclaredInput{tick, true, input};
    batch.entries[i] = declared.input;
  }
  std::uint8_t payload[kGameFrameMaxPayload];
  const std::size_t length = encode_input_batch(batch, payload, sizeof payload);
  if (length == 0) return false;
  GameFrameHeader header;
  header.type = kFrameTypeInput;
  header.payload_length = static_cast<std::uint16_t>(length);
  return send_frame(s, header, payload);
}

void send_dedicated_heartbeat(DedicatedClientState& s) {
  const std::uint64_t now = client_clock().now_ns();
  if (now < s.next_heartbeat) return;
  send_control_frame(s);
  send_dedicated_input_frame(s, s.client_tick, SeatInput{});
  s.next_heartbeat = now + kClientHeartbeatNs;
}

// The authority's first state (its tick-0 snapshot) tells the match the client sets up: its player
// count (the native match set-up makes it the match's human-player count) and the settings that
// change what the game keeps, which its pieces carry (the match settings word).
void learn_match(DedicatedClientState& s, const PendingSnapshot& snapshot) {
  if (s.match_players != 0 || s.bootstrapped || snapshot.tick != 0) return;
  const std::uint32_t players = gameplay_state_human_players(snapshot.bytes).value_or(0);
  if (players < 1 || players > 4) return;
  s.match_players = players;
  print_line("VELK_CLIENT authority plays a %u-player match\n", players);
  const std::optional<SessionSettings> settings = read_match_settings_word(snapshot.settings_word);
  s.match_settings = settings.value_or(SessionSettings{});
  if (!settings) {
    print_line("VELK_CLIENT authority's first state names no match settings this build reads (word=%08x): "
               "extended visibility off\n",
               snapshot.settings_word);
  } else if (s.match_settings.extended_visibility) {
    print_line("VELK_CLIENT authority plays with extended visibility\n");
  }
}

std::optional<std::uint64_t> current_digest(RdramView view);

// A whole state outside the client's numbering of the authority's transfers (a restarted
// authority numbers them afresh) is taken only when the authority vouches for it: its bytes are
// what its digest names, and it is the state the authority's frames lead to. A client that has not
// started knows nothing yet and takes it; the tick-0 state is the one the client started from
// (a restarted authority keeps it); a later one is the state of the client's own game at that
// tick's start, whose every tick the authority's digests confirmed, and waits until the client is
// there (`view`: at the start of a frame, when the client's memory may be read).
void take_transfer(DedicatedClientState& s, const RdramView* view) {
  std::optional<std::uint64_t> own;
  bool own_known = false;
  const auto proof = [&](std::uint32_t tick, std::uint64_t digest, const std::uint8_t* bytes, std::size_t length) {
    if (state_digest64(bytes, length) != digest) return StateProofResult::kRefused;
    if (!s.bootstrapped) return StateProofResult::kProven;
    if (tick == 0) return digest == s.start_digest ? StateProofResult::kProven : StateProofResult::kRefused;
    if (tick < s.client_tick || (tick == s.client_tick && s.confirmed)) return StateProofResult::kRefused;
    if (tick > s.client_tick || view == nullptr) return StateProofResult::kNotYet;
    if (!own_known) {
      own = current_digest(*view);
      own_known = true;
    }
    return own == digest ? StateProofResult::kProven : StateProofResult::kRefused;
  };
  std::optional<TakenTransfer> taken = s.assembler.take(proof);
  std::uint32_t more = 0;
  if (const auto& unproven = s.assembler.refused_unproven();
      unproven && s.unproven_state_line.due(client_clock().now_ns(), more)) {
    print_line("VELK_CLIENT refused the state of transfer %u (tick %u): it is not the state the authority's frames "
               "lead to%s\n",
               unproven->transfer_id, unproven->tick, refused_since(more).c_str());
  }
  if (!taken) return;
  s.pending = PendingSnapshot{taken->tick, taken->state_digest, std::move(taken->bytes)};
  s.pending->settings_word = s.piece_settings_word;
  learn_match(s, *s.pending);
}

void take_state_piece(DedicatedClientState& s, const std::uint8_t* payload, std::size_t length,
                      std::uint32_t settings_word) {
  if (!s.assembler.add_piece(payload, length)) return;
  s.piece_settings_word = settings_word;
  take_transfer(s, nullptr);
}

void take_canonical_frame(DedicatedClientState& s, const GameFrameHeader& header, const std::uint8_t* payload) {
  const std::optional<AuthorityFrame> frame = read_authority_frame(payload, header.payload_length);
  if (!frame) return;
  // The head moves to what the frame names, also backwards (a frame sent earlier can come later,
  // and one of no authority is left behind by the next genuine one), but never far past the head
  // known: such a frame is refused.
  const std::uint64_t now = client_clock().now_ns();
  if (s.head_known &&
      header.word_a > std::uint64_t{s.authority_head} + kHeadSlackTicks + (now - s.head_heard_at) / kHeadGrowthNs) {
    std::uint32_t more = 0;
    if (s.far_head_line.due(now, more)) {
      print_line("VELK_CLIENT refused a canonical frame of tick %u: its journal head %u lies far past the "
                 "authority's %u%s\n",
                 frame->tick, header.word_a, s.authority_head, refused_since(more).c_str());
    }
    return;
  }
  s.authority_head = header.word_a;
  s.head_known = true;
  s.head_heard_at = now;
  if (!s.replay_noticed && std::uint64_t{s.client_tick} + kReplayNoticeLead < header.word_a) {
    print_line("VELK_CLIENT journal replay active next=%u authority=%u\n", s.client_tick, header.word_a);
    s.replay_noticed = true;
    s.next_progress = s.client_tick + kProgressTicks;
  }
  // The first record of the answer to the last journal request says where the answer ends, and
  // how long the request took to be answered.
  if (s.requested_at != 0 && s.answer_end == 0 && frame->tick == s.requested_tick &&
      static_cast<std::int32_t>(header.word_b - frame->tick) > 0) {
    s.answer_end = header.word_b;
    s.round_trip_ns = std::min(now - s.first_requested_at, kLongestRoundTripNs);
  }
  const auto ahead = static_cast<std::int32_t>(frame->tick - s.client_tick);
  if (ahead < 0 || ahead >= static_cast<std::int32_t>(kClientFrameTable)) return;
  s.frames[frame->tick % kClientFrameTable] = ClientFrameEntry{*frame, true};
}

// The authority's control frame refuses this client: said once, and shown while the client waits
// for a first state (it waits on: nothing else of its authority comes). Reasons of a later build
// are not read.
void take_refusal(DedicatedClientState& s, const GameFrameHeader& header) {
  if (!s.refusal.empty() || header.word_a != kSeatRefusedBeyondMatch) return;
  s.refusal = "relay seat " + std::to_string(s.seat_index + 1u) + " plays no seat of the authority's " +
              std::to_string(header.word_b) + "-player match";
  print_line("VELK_CLIENT the authority refused this client: %s\n", s.refusal.c_str());
}

// Only the authority's frames of this session are read; anything else is dropped without a line.
void take_frame(DedicatedClientState& s, const std::uint8_t* bytes, std::size_t length, std::uint16_t source) {
  if (source != 0) return;
  const std::optional<GameFrameHeader> header = decode_game_frame(bytes, length);
  if (!header || header->version != kGameFrameVersion || header->session_id != s.session_id ||
      header->sender_seat != 0 || kGameFrameHeaderSize + header->payload_length != length) {
    return;
  }
  const std::uint8_t* payload = bytes + kGameFrameHeaderSize;
  if (header->type == kFrameTypeState) {
    take_state_piece(s, payload, header->payload_length, header->word_b);
  } else if (header->type == kFrameTypeReport) {
    take_canonical_frame(s, *header, payload);
  } else if (header->type == kFrameTypeControl && header->payload_length == 0) {
    take_refusal(s, *header);
  }
}

void receive_dedicated_frames(DedicatedClientState& s) {
  if (s.relay == nullptr || s.relay->state() != RelaySession::kBound) return;
  std::uint8_t buffer[kFrameBuffer];
  static const RelayRefusalLog refusals = print_relay_refusals("VELK_CLIENT");
  const auto take = [&](const std::uint8_t* bytes, std::size_t n, std::uint16_t source) {
    take_frame(s, bytes, n, source);
  };
  s.relay->drain(buffer, client_clock().now_ns(), refusals, take);
}

std::optional<std::uint64_t> current_digest(RdramView view) {
  std::vector<std::uint8_t> state(kGameplayStateSize);
  if (!capture_gameplay_state(view, state)) return std::nullopt;
  return state_digest64(state.data(), state.size());
}

void adopt_snapshot(DedicatedClientState& s, const PendingSnapshot& snapshot) {
  if (!s.bootstrapped) s.start_digest = snapshot.digest;
  s.client_tick = snapshot.tick;
  s.next_rng = gameplay_state_seed(snapshot.bytes).value_or(0);
  s.bootstrapped = true;
}

// A pending snapshot confirms the client's state, starts it (before the bootstrap only from the
// authority's tick-0 state), or is reported as not applicable.
void take_pending_snapshot(DedicatedClientState& s, RdramView view) {
  if (!s.pending) return;
  PendingSnapshot& snapshot = *s.pending;
  if (s.bootstrapped && snapshot.tick < s.client_tick) {
    // The authority's tick-0 state again: the authority still counts this client as starting and
    // sends it no journal records until told that tick 0's start is held (a client that went on
    // with live frames never said so, or the word was lost).
    if (snapshot.tick == 0) send_control_frame(s, 1);
    s.pending.reset();
    return;
  }
  if (!s.bootstrapped && snapshot.tick != 0) {
    print_line("VELK_CLIENT rejected pre-bootstrap live snapshot tick=%u\n", snapshot.tick);
    s.pending.reset();
    return;
  }
  // Another length stays pending until a newer snapshot replaces it.
  if (snapshot.bytes.size() != kGameplayStateSize) return;
  // The state of a tick the client has not reached (it is a tick or more behind) is compared once
  // the client is there, unless a newer one replaces it first.
  if (snapshot.held && snapshot.tick > s.client_tick) return;

  const bool was_bootstrapped = s.bootstrapped;
  const std::optional<std::uint64_t> digest = current_digest(view);
  if (digest == snapshot.digest) {
    // Said when it starts the client or moves it to another tick; a state that confirms the
    // client's own tick changes nothing.
    const bool moves = !s.bootstrapped || s.client_tick != snapshot.tick;
    adopt_snapshot(s, snapshot);
    if (moves) print_line("VELK_CLIENT %s snapshot tick=%u\n", "confirmed", s.client_tick);
  } else if (s.bootstrapped && snapshot.tick > s.client_tick) {
    snapshot.held = true;
    return;
  } else if (!s.bootstrapped) {
    if (apply_gameplay_state(view, snapshot.bytes) && current_digest(view) == snapshot.digest) {
      adopt_snapshot(s, snapshot);
      s.desync_reported = false;
      print_line("VELK_CLIENT %s snapshot tick=%u\n", "applied", s.client_tick);
    }
  } else {
    print_line("VELK_CLIENT ignored nonportable live snapshot tick=%u snapshot=%016llx current=%016llx "
               "previous=%016llx\n",
               snapshot.tick, static_cast<unsigned long long>(snapshot.digest),
               static_cast<unsigned long long>(digest.value_or(0)),
               static_cast<unsigned long long>(s.authority_digest));
  }
  if (!was_bootstrapped && s.bootstrapped) invalidate_frames(s);
  s.pending.reset();
}

std::int8_t stick_byte(float value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::int8_t>(std::lroundf(std::clamp(value * kStickScale, -kStickScale, kStickScale)));
}

}  // namespace

DedicatedClientState& dedicated_client_state() {
  static DedicatedClientState* state = new DedicatedClientState;
  return *state;
}

void set_dedicated_client_clock(tessim::Clock* clock) { injected_clock = clock; }

bool join_dedicated_authority(std::uint64_t session_id, const std::string& relay_host, std::uint16_t relay_port,
                              std::span<const std::uint8_t> token, std::string& error) {
  DedicatedClientState& s = dedicated_client_state();
  std::lock_guard guard(s.lock);
  if (s.running || session_id == 0 || relay_host.empty() || relay_port == 0 || token.empty()) {
    error = "invalid dedicated-client registration";
    return false;
  }
  clear(s);
  s.transport = std::make_unique<UdpOnlineIo>(relay_host, relay_port);
  s.relay = std::make_unique<RelaySession>(*s.transport);
  if (!s.relay->open() || !s.relay->register_token(false, session_id, token)) {
    drop_relay(s);
    error = "could not begin dedicated relay binding";
    return false;
  }
  tessim::Clock& clock = client_clock();
  const std::uint64_t began = clock.now_ns();
  // A lost registration or bound reply is made good by the registration sent again within the wait.
  while (clock.now_ns() - began < kClientBindWaitNs) {
    if (s.relay->await_bound(clock.now_ns())) break;
    clock.sleep_until_ns(clock.now_ns() + kBindPollNs);
  }
  const std::uint16_t seat = s.relay->bound_seat();
  if (s.relay->state() != RelaySession::kBound || seat < 1 || seat > 4) {
    drop_relay(s);
    error = "dedicated relay binding timed out or assigned an invalid seat";
    return false;
  }

  // Everything else starts cleared: tick 0, no frames, no snapshot, not started.
  s.session_id = session_id;
  s.seat_index = static_cast<std::uint8_t>(seat - 1);
  s.running = true;
  s.next_heartbeat = clock.now_ns();

  const bool control_sent = send_control_frame(s);
  const bool input_sent = send_dedicated_input_frame(s, 0, SeatInput{});
  if (!control_sent || !input_sent) {
    s.running = false;
    drop_relay(s);
    error = "could not announce dedicated-client readiness";
    return false;
  }
  print_line("VELK_CLIENT bound authoritative seat=%u\n", s.seat_index);
  return true;
}

bool dedicated_client_active() {
  DedicatedClientState& s = dedicated_client_state();
  std::lock_guard guard(s.lock);
  return s.running;
}

int dedicated_client_seat() {
  DedicatedClientState& s = dedicated_client_state();
  std::lock_guard guard(s.lock);
  return s.running ? s.seat_index : -1;
}

bool in_dedicated_match(RdramView view) {
  const GameplayModeWords words = read_gameplay_mode_words(view);
  return view.usable() && words.level_environment != 0 && words.human_players >= 1 && words.game_flow_state == 3;
}

// One wait of a client for the authority: says once that the authority is late, and sleeps a
// slice with the client's lock released.
class AuthorityWait {
 public:
  explicit AuthorityWait(tessim::Clock& clock) : clock_(clock), began_(clock.now_ns()) {}
  void slice(DedicatedClientState& s, std::unique_lock<std::mutex>& lock) {
    const std::uint64_t now = clock_.now_ns();
    if (!timeout_printed_ && now - began_ >= kClientTimeoutNs) {
      print_line("VELK_CLIENT authority timeout at tick=%u\n", s.client_tick);
      timeout_printed_ = true;
    }
    lock.unlock();
    clock_.sleep_until_ns(now + kWaitSliceNs);
    lock.lock();
  }

 private:
  tessim::Clock& clock_;
  const std::uint64_t began_;
  bool timeout_printed_ = false;
};

std::uint32_t await_authority_player_count() {
  DedicatedClientState& s = dedicated_client_state();
  std::unique_lock lock(s.lock);
  AuthorityWait wait(client_clock());
  while (s.running && s.match_players == 0) {
    receive_dedicated_frames(s);
    send_dedicated_heartbeat(s);
    if (s.match_players != 0) break;
    if (!s.start_wait_noted) {
      print_line("VELK_CLIENT waiting for the authority's first state\n");
      s.start_wait_noted = true;
    }
    wait.slice(s, lock);
  }
  return s.running ? s.match_players : 0;
}

std::optional<SessionSettings> dedicated_client_match_settings() {
  DedicatedClientState& s = dedicated_client_state();
  std::lock_guard guard(s.lock);
  if (!s.running || s.match_players == 0) return std::nullopt;
  return s.match_settings;
}

bool dedicated_client_match_known() {
  DedicatedClientState& s = dedicated_client_state();
  std::lock_guard guard(s.lock);
  if (!s.running || s.match_players != 0) return true;
  if (!s.start_wait_noted) {
    print_line("VELK_CLIENT waiting for the authority's first state\n");
    s.start_wait_noted = true;
  }
  return false;
}

std::string dedicated_client_status() {
  DedicatedClientState& s = dedicated_client_state();
  std::lock_guard guard(s.lock);
  if (!s.running) return "";
  if (s.match_players == 0) return s.refusal.empty() ? "waiting for the other players" : "refused: " + s.refusal;
  if (s.replay_noticed && s.authority_head > 0) {
    const std::uint64_t percent = std::uint64_t{s.client_tick} * 100 / s.authority_head;
    return "catching up " + std::to_string(percent) + "%";
  }
  return "";
}

bool dedicated_client_port_input(int port, std::uint16_t& buttons, float& x, float& y) {
  DedicatedClientState& s = dedicated_client_state();
  std::lock_guard guard(s.lock);
  if (!s.running || !s.confirmed || port < 0 || port > 3) return false;
  const SeatInput input = s.confirmed_inputs[static_cast<std::size_t>(port)];
  buttons = input.buttons;
  x = static_cast<float>(input.stick_x / 127.0);
  y = static_cast<float>(input.stick_y / 127.0);
  return true;
}

void send_dedicated_client_input(std::uint16_t buttons, float x, float y) {
  DedicatedClientState& s = dedicated_client_state();
  std::lock_guard guard(s.lock);
  if (!s.running || s.relay == nullptr) return;
  send_dedicated_input_frame(s, s.client_tick + kInputLead, SeatInput{buttons, stick_byte(x), stick_byte(y)});
}

void pump_dedicated_client() {
  DedicatedClientState& s = dedicated_client_state();
  std::lock_guard guard(s.lock);
  if (!s.running || s.relay == nullptr) return;
  receive_dedicated_frames(s);
  request_journal(s);
  send_dedicated_heartbeat(s);
}

void apply_live_snapshot(std::uint8_t* rdram) {
  DedicatedClientState& s = dedicated_client_state();
  std::unique_lock lock(s.lock);
  if (!s.running || s.confirmed) return;
  const RdramView view{rdram, kRdramSize};
  // Outside gameplay the frame runs without the authority's inputs.
  if (!in_dedicated_match(view)) return;

  AuthorityWait wait(client_clock());
  for (;;) {
    receive_dedicated_frames(s);
    if (s.assembler.awaiting_proof()) take_transfer(s, &view);
    take_pending_snapshot(s, view);
    request_journal(s);
    send_dedicated_heartbeat(s);
    // Until a snapshot has started the client its memory is not the authority's state, so no
    // canonical frame is played on it.
    const ClientFrameEntry& entry = s.frames[s.client_tick % kClientFrameTable];
    if (s.bootstrapped && entry.valid && entry.frame.tick == s.client_tick) break;
    wait.slice(s, lock);
    if (!s.running) return;
  }

  if (!set_gameplay_seed(view, s.next_rng)) return;
  ClientFrameEntry& entry = s.frames[s.client_tick % kClientFrameTable];
  s.confirmed_inputs = entry.frame.inputs;
  s.authority_digest = entry.frame.state_digest;
  s.frame_rng = entry.frame.state_word;
  entry.valid = false;
  s.confirmed = true;
}

void check_client_desync(std::uint8_t* rdram) {
  DedicatedClientState& s = dedicated_client_state();
  std::lock_guard guard(s.lock);
  if (!s.running || !s.confirmed) return;
  const RdramView view{rdram, kRdramSize};
  set_gameplay_seed(view, s.frame_rng);
  const std::optional<std::uint64_t> local = current_digest(view);
  if (local && *local != s.authority_digest && !s.desync_reported) {
    print_line("VELK_CLIENT DESYNC tick=%u authority=%016llx local=%016llx\n", s.client_tick,
               static_cast<unsigned long long>(s.authority_digest), static_cast<unsigned long long>(*local));
    s.desync_reported = true;
  }
  s.client_tick += 1;
  s.next_rng = s.frame_rng;
  s.confirmed = false;
  if (s.replay_noticed) {
    if (std::uint64_t{s.client_tick} + kReplayNoticeLead >= s.authority_head) {
      print_line("VELK_CLIENT caught up tick=%u authority=%u\n", s.client_tick, s.authority_head);
      s.replay_noticed = false;
    } else if (s.client_tick == s.next_progress) {
      print_line("VELK_CLIENT catching up tick=%u authority=%u\n", s.client_tick, s.authority_head);
      s.next_progress = s.client_tick + kProgressTicks;
    }
  }
}

bool dedicated_client_lagging(std::uint32_t ticks) {
  DedicatedClientState& s = dedicated_client_state();
  std::lock_guard guard(s.lock);
  if (!s.running || !s.bootstrapped || s.confirmed || ticks == 0 || ticks > kClientFrameTable) return false;
  for (std::uint32_t i = 0; i < ticks; ++i) {
    const ClientFrameEntry& entry = s.frames[(s.client_tick + i) % kClientFrameTable];
    if (!entry.valid || entry.frame.tick != s.client_tick + i) return false;
  }
  return true;
}

void reset_dedicated_client() {
  DedicatedClientState& s = dedicated_client_state();
  std::lock_guard guard(s.lock);
  clear(s);
}

}  // namespace velk
