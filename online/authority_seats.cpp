// The authority's seat service: the relay drained into the tick store and the seat bookkeeping,
// journal records and state snapshots for the seats, silent seats dropped.
#include <algorithm>
#include <cstdio>

#include "online/authority_state.h"
#include "online/dedicated_client.h"
#include "online/gameplay_state.h"
#include "online/state_digest.h"
#include "online/state_pieces.h"

namespace velk {

namespace {

constexpr std::size_t kFrameBuffer = 1200;
constexpr std::uint8_t kCanonicalFlags = 4;
constexpr std::uint8_t kPieceFlags = 5;
constexpr std::uint32_t kInputLines = 12;
constexpr std::uint32_t kRejectedLinesPerWindow = 20;
constexpr std::uint64_t kRejectedWindowNs = 1'000'000'000;
constexpr std::uint64_t kSeatTimeoutNs = 2'000'000'000;
constexpr std::uint64_t kSnapshotRepeatNs = 2'999'999'999;
constexpr std::uint64_t kPiecePauseNs = 2'000'000;
constexpr std::uint64_t kLargePiecePauseNs = 7'000'000;
// What a seat can send (see refuse_far_sequence), how soon a restarted client's second frame
// follows its first (it sends two at once, and a heartbeat every 250 ms), and how often a refused
// seat is told so.
constexpr std::uint32_t kSeatSequenceMargin = 64;
constexpr std::uint64_t kSeatFramesPerTick = 4;
constexpr std::uint64_t kRestartShownNs = 1'000'000'000;
constexpr std::uint64_t kRefusalAnswerNs = 1'000'000'000;
// A journal answer holds the records from the first tick the seat lacks, up to kReplayAnswer of
// them (a seat far behind gets the most), and goes out kReplayPerPump records a pump, so that no
// burst overfills a socket on the way.
constexpr std::uint32_t kReplayAnswer = kJournalAnswerMax;
constexpr std::size_t kReplayPerPump = 64;

std::uint8_t bit(std::uint32_t seat) { return static_cast<std::uint8_t>(1u << seat); }

void clear_bit(std::uint8_t& mask, std::uint32_t seat) { mask &= static_cast<std::uint8_t>(~bit(seat)); }

bool send_frame(AuthorityState& s, std::uint16_t destination, GameFrameHeader& header, const std::uint8_t* payload) {
  header.version = kGameFrameVersion;
  header.session_id = s.session_id;
  header.sequence = ++s.packet_sequence;
  header.sender_seat = 0;
  std::uint8_t frame[kFrameBuffer];
  if (kGameFrameHeaderSize + header.payload_length > sizeof frame ||
      encode_game_frame(header, frame, sizeof frame) != kGameFrameHeaderSize) {
    return false;
  }
  std::copy_n(payload, header.payload_length, frame + kGameFrameHeaderSize);
  return s.relay != nullptr && s.relay->send(destination, {frame, kGameFrameHeaderSize + header.payload_length});
}

// A control frame: a header for this session from the seat that sent it, type 8, no payload.
bool is_control_frame(const AuthorityState& s, const std::uint8_t* bytes, std::size_t length, std::uint16_t source) {
  const std::optional<GameFrameHeader> h = decode_game_frame(bytes, length);
  return h && h->version == kGameFrameVersion && h->session_id == s.session_id && h->sender_seat == source &&
         h->payload_length == length - kGameFrameHeaderSize && h->payload_length == 0 && source >= 1 &&
         source <= 4 && h->type == kFrameTypeControl;
}

// Closes a finished window of the rejected-datagram log.
void roll_rejected_window(RejectedLog& log, std::uint64_t now) {
  if (now - log.window_start < kRejectedWindowNs) return;
  if (log.unprinted > 0) {
    std::fprintf(stderr, "VELK_AUTHORITY rejected %u more datagrams\n", log.unprinted);
    std::fflush(stderr);
  }
  log = RejectedLog{now, 0, 0};
}

void log_rejected(AuthorityState& s, const std::uint8_t* bytes, std::size_t length, std::uint16_t source,
                  std::uint64_t now) {
  roll_rejected_window(s.rejected, now);
  if (s.rejected.printed >= kRejectedLinesPerWindow) {
    ++s.rejected.unprinted;
    return;
  }
  ++s.rejected.printed;
  const std::optional<GameFrameHeader> decoded = decode_game_frame(bytes, length);
  const GameFrameHeader h = decoded.value_or(GameFrameHeader{});
  std::fprintf(stderr,
               "VELK_AUTHORITY rejected decoded=%d type=%u session=%016llx expected=%016llx peer=%u "
               "expected_peer=%u payload=%u bytes=%zu\n",
               decoded ? 1 : 0, h.type, static_cast<unsigned long long>(h.session_id),
               static_cast<unsigned long long>(s.session_id), h.sender_seat, source, h.payload_length, length);
  std::fflush(stderr);
}

// A control frame's tick field m: 0 asks for a start state, m > 0 says the seat holds the state
// at tick m - 1.
void take_control_frame(AuthorityState& s, std::uint32_t l, std::uint32_t m, std::uint64_t now) {
  SeatService& seats = s.seats;
  if (m != 0) {
    if ((seats.bootstrap & bit(l)) == 0 || m == 1) {
      clear_bit(seats.bootstrap, l);
      clear_bit(seats.initial_due, l);
      clear_bit(seats.snapshot_due, l);
      seats.replay_tick[l] = m - 1;
      if (m - 1 < s.store->journal_head()) {
        seats.replay |= bit(l);
      } else {
        clear_bit(seats.replay, l);
      }
    }
  } else {
    seats.bootstrap |= bit(l);
    seats.initial_due |= bit(l);
    clear_bit(seats.replay, l);
    const bool repeat_due = seats.last_snapshot[l] == 0 || now - seats.last_snapshot[l] > kSnapshotRepeatNs;
    if ((seats.seen & bit(l)) == 0 || repeat_due) seats.snapshot_due |= bit(l);
  }
  seats.seen |= bit(l);
}

// Relay seats 1 to the player count are the match's players. Another client seat of the relay
// session (1..4 beyond the count; the relay hands out any of 1..15) plays no seat of the match:
// nothing it sends is taken, so that it never becomes active and no tick waits for its input. Its
// control frames are answered, at most once a second, with a control frame that says so: the
// client would otherwise wait for a first state that never comes.
bool refuse_seat_beyond_match(AuthorityState& s, const std::uint8_t* bytes, std::size_t length, std::uint16_t source,
                              std::uint64_t now) {
  if (source < 1 || source > 4 || source <= s.player_count) return false;
  std::uint32_t more = 0;
  if (s.foreign_seat_line.due(now, more)) {
    std::fprintf(stderr,
                 "VELK_AUTHORITY refused a datagram of relay seat %u: it plays no seat of this %u-player match%s\n",
                 source, s.player_count, refused_since(more).c_str());
    std::fflush(stderr);
  }
  std::uint64_t& told = s.seats.refusal_told[source - 1u];
  if (is_control_frame(s, bytes, length, source) && (told == 0 || now - told >= kRefusalAnswerNs)) {
    GameFrameHeader header;
    header.type = kFrameTypeControl;
    header.flags = kCanonicalFlags;
    header.word_a = kSeatRefusedBeyondMatch;
    header.word_b = s.player_count;
    header.payload_length = 0;
    if (send_frame(s, source, header, nullptr)) told = now;
  }
  return true;
}

// A client sends a few frames for every tick it plays: those of the clock's ticks, and as many
// more as the authority sends it to play while it catches up. A frame in the seat's name numbered
// further past the last one taken from the seat than its own sending can have taken it since
// (kSeatSequenceMargin beyond, for the frames lost on the way) is none of the seat's: refused with
// a line at most every 5 s, before it changes anything.
bool refuse_far_sequence(AuthorityState& s, std::uint32_t l, std::uint32_t sequence, std::uint64_t now) {
  const SeatService& seats = s.seats;
  if (!seats.has_heard_sequence[l]) return false;
  const std::uint64_t played_ns =
      (now - seats.last_heard[l]) + std::uint64_t{seats.frames_sent[l] - seats.frames_sent_heard[l]} * kAuthorityTickNs;
  if (!sequence_far_ahead(seats.heard_sequence[l], sequence, played_ns, kAuthorityTickNs / kSeatFramesPerTick,
                          kSeatSequenceMargin)) {
    return false;
  }
  std::uint32_t more = 0;
  if (s.far_sequence_line.due(now, more)) {
    std::fprintf(stderr,
                 "VELK_AUTHORITY refused a datagram of relay seat %u: its sequence %u lies far past the last one "
                 "taken from that seat (%u)%s\n",
                 l + 1, sequence, seats.heard_sequence[l], refused_since(more).c_str());
    std::fflush(stderr);
  }
  return true;
}

// A frame of this session in the name of the seat that sent it, of a kind a client sends.
bool seat_frame(const AuthorityState& s, const GameFrameHeader& h, std::size_t length, std::uint16_t source) {
  return h.version == kGameFrameVersion && h.session_id == s.session_id && h.sender_seat == source &&
         h.payload_length == length - kGameFrameHeaderSize &&
         (h.type == kFrameTypeControl || h.type == kFrameTypeInput);
}

enum class Restart { kNone, kHeld, kShown };

// A frame numbered as one of a client's first lying well before the last one taken from its seat
// is a player back with a new program, or an early frame of the seat sent again (by anyone who
// saw it pass). A program that starts goes on sending, numbering on from its first frame: the
// restart is taken when a frame follows the first within kRestartShownNs and kReorderSequences
// (the first is then taken before it), never from one frame alone. Early frames sent again one
// at a time, however they alternate, restart nothing and keep no departed seat alive.
Restart restart_candidate(AuthorityState& s, std::uint32_t l, const std::uint8_t* bytes, std::size_t length,
                          std::uint32_t sequence, std::uint64_t now) {
  SeatService& seats = s.seats;
  if (sequence_age(seats.has_heard_sequence[l], seats.heard_sequence[l], sequence) != SequenceAge::kRestarted) {
    return Restart::kNone;
  }
  RestartCandidate& first = seats.restart_candidate[l];
  const std::uint32_t after = sequence - first.sequence;
  if (first.held && now - first.at <= kRestartShownNs && static_cast<std::int32_t>(after) > 0 &&
      after <= kReorderSequences) {
    first.held = false;
    return Restart::kShown;
  }
  first.held = true;
  first.sequence = sequence;
  first.at = now;
  first.frame.assign(bytes, bytes + length);
  return Restart::kHeld;
}

void take_frame(AuthorityState& s, const std::uint8_t* bytes, std::size_t length, std::uint16_t source,
                std::uint64_t now) {
  const std::optional<GameFrameHeader> header = decode_game_frame(bytes, length);
  const bool control = is_control_frame(s, bytes, length, source);
  bool accepted = true, fresh = false;
  std::uint32_t tick_field = 0;
  // A restart is judged for the seat's whole numbering (restart_candidate): a frame that reaches
  // here and lies before the last of its kind taken is stale unless its kind has not yet followed
  // the seat's new numbering.
  if (control) {
    const std::uint32_t l = source - 1u;
    SeatService& seats = s.seats;
    const SequenceAge age = sequence_age(seats.has_control_sequence[l], seats.control_sequence[l], header->sequence);
    fresh = age != SequenceAge::kStale;
    if (fresh) {
      seats.control_sequence[l] = header->sequence;
      seats.has_control_sequence[l] = true;
    }
    tick_field = header->word_a;
  } else {
    const InputAdmission admission = s.store->admit_input_frame(bytes, length, s.session_id, source, true);
    accepted = admission != InputAdmission::kRefused;
    fresh = admission == InputAdmission::kTaken;
  }
  if (s.input_lines < kInputLines) {
    ++s.input_lines;
    std::fprintf(stderr, "VELK_AUTHORITY input source=%u accepted=%d bytes=%zu\n", source, accepted ? 1 : 0, length);
    std::fflush(stderr);
  }
  if (!accepted) {
    log_rejected(s, bytes, length, source, now);
    return;
  }
  // A datagram repeated, replayed or overtaken tells nothing of the seat now: it neither keeps
  // the seat connected nor changes what the seat asked for.
  if (!fresh) return;
  const std::uint32_t l = source - 1u;
  if (control) take_control_frame(s, l, tick_field, now);
  s.seats.last_heard[l] = now;
  s.seats.frames_sent_heard[l] = s.seats.frames_sent[l];
  s.seats.heard_sequence[l] = header->sequence;
  s.seats.has_heard_sequence[l] = true;
  s.seats.connected[l] = true;
  s.store->set_seat_active(l, true);
}

void take_datagram(AuthorityState& s, const std::uint8_t* bytes, std::size_t length, std::uint16_t source,
                   std::uint64_t now) {
  if (refuse_seat_beyond_match(s, bytes, length, source, now)) return;
  const std::optional<GameFrameHeader> header = decode_game_frame(bytes, length);
  if (source >= 1 && source <= 4 && header) {
    const std::uint32_t l = source - 1u;
    if (refuse_far_sequence(s, l, header->sequence, now)) return;
    if (seat_frame(s, *header, length, source)) {
      switch (restart_candidate(s, l, bytes, length, header->sequence, now)) {
        case Restart::kHeld:
          return;
        case Restart::kShown: {
          const std::vector<std::uint8_t> first = std::move(s.seats.restart_candidate[l].frame);
          take_frame(s, first.data(), first.size(), source, now);
          break;
        }
        case Restart::kNone:
          break;
      }
    }
  }
  take_frame(s, bytes, length, source, now);
}

// A request begins a new answer from the tick it names, unless the answer going out began there
// (the seat's control frames repeat the request while they wait); an answer goes on over the pumps
// until it is out, the seat asks from elsewhere (its next answer replaces it) or the seat is gone.
void replay_journal(AuthorityState& s) {
  SeatService& seats = s.seats;
  for (std::uint32_t l = 0; l < 4; ++l) {
    const bool answering = static_cast<std::int32_t>(seats.replay_end[l] - seats.replay_next[l]) > 0;
    if ((seats.replay & bit(l)) != 0 && !(answering && seats.replay_tick[l] == seats.replay_first[l])) {
      const std::uint32_t first = seats.replay_tick[l];
      const std::uint32_t head = s.store->journal_head();
      seats.replay_first[l] = first;
      seats.replay_next[l] = first;
      seats.replay_end[l] = first < head ? first + std::min(kReplayAnswer, head - first) : first;
      // Said once for a run of requests served from the disk (a seat catching up on a long match
      // asks for many answers).
      const bool from_disk = first < s.store->memory_base();
      if (from_disk && !seats.disk_replay[l]) {
        std::fprintf(stderr, "VELK_AUTHORITY disk journal replay seat=%u tick=%u base=%u\n", l, first,
                     s.store->memory_base());
        std::fflush(stderr);
      }
      seats.disk_replay[l] = from_disk;
    }
    clear_bit(seats.replay, l);
    if (!seats.connected[l]) seats.replay_next[l] = seats.replay_end[l];
    const std::uint32_t next = seats.replay_next[l], end = seats.replay_end[l];
    if (static_cast<std::int32_t>(end - next) <= 0) continue;
    TickRecord records[kReplayPerPump];
    const std::size_t n = s.store->read_records(next, std::min<std::size_t>(kReplayPerPump, end - next), records);
    seats.replay_next[l] = n == 0 ? end : next + static_cast<std::uint32_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!publish_canonical_frame_locked(s, records[i], static_cast<std::uint16_t>(l + 1), end)) {
        std::fprintf(stderr, "VELK_AUTHORITY journal replay failed seat=%u tick=%u\n", l, records[i].tick);
        std::fflush(stderr);
        seats.replay_next[l] = end;
        break;
      }
    }
  }
}

void drop_silent_seats(AuthorityState& s, std::uint64_t now) {
  SeatService& seats = s.seats;
  for (std::uint32_t l = 0; l < 4; ++l) {
    if (!seats.connected[l] || now - seats.last_heard[l] <= kSeatTimeoutNs) continue;
    seats.connected[l] = false;
    seats.disk_replay[l] = false;
    for (std::uint8_t* mask : {&seats.seen, &seats.snapshot_due, &seats.initial_due, &seats.bootstrap, &seats.replay}) {
      clear_bit(*mask, l);
    }
    s.store->set_seat_active(l, false);
  }
}

// The first seat owed a snapshot in `mask`, searching from the round-robin start; -1 for none.
int next_seat(const SeatService& seats, std::uint8_t mask) {
  for (std::uint32_t i = 0; i < 4; ++i) {
    const std::uint32_t w = (seats.round_robin + i) % 4;
    if ((mask & bit(w)) != 0) return static_cast<int>(w);
  }
  return -1;
}

bool capture(std::uint8_t* rdram, std::vector<std::uint8_t>& out) {
  out.resize(kGameplayStateSize);
  return capture_gameplay_state(RdramView{rdram, kRdramSize}, out);
}

void print_line(const char* line) {
  std::fputs(line, stderr);
  std::fflush(stderr);
}

bool serve_initial_snapshot(AuthorityState& s, std::uint8_t* rdram) {
  SeatService& seats = s.seats;
  // A recovery that replayed the journal from its first tick kept the state from before it: the
  // start a client joining later bootstraps from (the journal then leads it to the head). Without
  // one the state now is taken.
  if (seats.initial_snapshot.empty()) {
    std::vector<std::uint8_t> state;
    if (!capture(rdram, state)) {
      print_line("VELK_AUTHORITY initial snapshot failed\n");
      return false;
    }
    seats.initial_snapshot = std::move(state);
  }
  for (std::uint32_t l = 0; l < 4; ++l) {
    if ((seats.seen & bit(l)) == 0) continue;
    if (send_snapshot_locked(s, 0, static_cast<std::uint16_t>(l + 1), seats.initial_snapshot, 0)) {
      clear_bit(seats.snapshot_due, l);
      clear_bit(seats.initial_due, l);
      seats.last_snapshot[l] = authority_clock().now_ns();
    } else {
      print_line("VELK_AUTHORITY initial snapshot failed\n");
    }
  }
  print_line("VELK_AUTHORITY initial snapshot published\n");
  return true;
}

void serve_recovery_snapshot(AuthorityState& s, std::uint8_t* rdram) {
  SeatService& seats = s.seats;
  const std::uint32_t t = s.store->journal_head();
  int w = next_seat(seats, seats.snapshot_due);
  if (w < 0) {
    // Every eighth tick from 9 on, a seat that has spoken gets a fresh state unasked.
    if (t < 2 || t == seats.last_refresh_tick || t % 8 != 1) return;
    seats.last_refresh_tick = t;
    w = next_seat(seats, seats.seen);
    if (w < 0) return;
  }
  const auto l = static_cast<std::uint32_t>(w);
  const bool initial = !seats.initial_snapshot.empty() && (seats.bootstrap & bit(l)) != 0;
  std::vector<std::uint8_t> current;
  if (!initial && !capture(rdram, current)) {
    print_line("VELK_AUTHORITY recovery snapshot failed\n");
    return;
  }
  const std::vector<std::uint8_t>& state = initial ? seats.initial_snapshot : current;
  if (!send_snapshot_locked(s, initial ? 0 : t, static_cast<std::uint16_t>(l + 1), state, 0)) {
    print_line("VELK_AUTHORITY recovery snapshot failed\n");
    return;
  }
  clear_bit(seats.snapshot_due, l);
  if (initial) clear_bit(seats.initial_due, l);
  seats.last_snapshot[l] = authority_clock().now_ns();
  seats.round_robin = static_cast<std::uint8_t>((l + 1) % 4);
}

}  // namespace

void pump_dedicated_authority() {
  AuthorityState& s = authority_state();
  std::lock_guard guard(s.lock);
  if (!s.active || s.relay == nullptr) return;
  if (!s.pump_announced) {
    s.pump_announced = true;
    print_line("VELK_AUTHORITY network pump active\n");
  }
  if (s.relay->state() == RelaySession::kRegistrationSent) {
    s.relay->await_bound();
    return;
  }
  if (s.relay->state() != RelaySession::kBound) return;

  const std::uint64_t now = authority_clock().now_ns();
  std::uint8_t buffer[kFrameBuffer];
  static const RelayRefusalLog refusals = print_relay_refusals("VELK_AUTHORITY");
  s.relay->drain(buffer, now, refusals, [&](const std::uint8_t* bytes, std::size_t n, std::uint16_t source) {
    take_datagram(s, bytes, n, source, now);
  });
  roll_rejected_window(s.rejected, now);
  replay_journal(s);
  drop_silent_seats(s, now);
}

bool publish_canonical_frame_locked(AuthorityState& s, const TickRecord& record, std::uint16_t destination,
                                    std::uint32_t answer_end) {
  AuthorityFrame frame;
  frame.m1 = s.store->configured_seats();
  // The frame's masks must nest (connected within active within configured). A record made
  // while a seat was connected can go out after that seat was dropped — the tick at which it
  // falls silent, and every journal record a following seat asks for — so its connected seats
  // count as active in it; otherwise such a record could never be sent at all.
  frame.m2 = s.store->active_seats() | record.connected_mask;
  frame.m3 = record.connected_mask;
  frame.tick = record.tick;
  frame.state_digest = record.state_digest;
  frame.state_word = record.rng_word;
  frame.inputs = record.inputs;
  std::uint8_t payload[kGameFrameMaxPayload];
  const std::size_t length = encode_authority_frame(frame, payload, sizeof payload);
  if (length == 0) return false;
  GameFrameHeader header;
  header.type = kFrameTypeReport;
  header.flags = kCanonicalFlags;
  header.word_a = s.store->journal_head();
  header.word_b = answer_end;
  header.payload_length = static_cast<std::uint16_t>(length);
  for (std::uint32_t l = 0; l < 4; ++l) {
    if (destination == kAllSeats || destination == l + 1) ++s.seats.frames_sent[l];
  }
  return send_frame(s, destination, header, payload);
}

bool publish_canonical_frame(const TickRecord& record, std::uint16_t destination) {
  AuthorityState& s = authority_state();
  std::lock_guard guard(s.lock);
  return publish_canonical_frame_locked(s, record, destination);
}

bool send_snapshot_locked(AuthorityState& s, std::uint32_t tick, std::uint16_t destination,
                          std::span<const std::uint8_t> state, std::uint64_t digest) {
  if (state.empty() || state.size() > kStateTransferMaxBytes) return false;
  if (digest == 0) digest = state_digest64(state.data(), state.size());
  const std::uint32_t id = ++s.snapshot_messages;
  const std::uint64_t pause = state.size() <= kGameplayStateSize ? kPiecePauseNs : kLargePiecePauseNs;
  tessim::Clock& clock = authority_clock();
  for (std::size_t offset = 0; offset < state.size();) {
    const std::size_t n = std::min(kStatePieceMaxBytes, state.size() - offset);
    StatePiece piece;
    piece.transfer_id = id;
    piece.tick = tick;
    piece.state_digest = digest;
    piece.total_size = static_cast<std::uint32_t>(state.size());
    piece.offset = static_cast<std::uint32_t>(offset);
    piece.length = static_cast<std::uint16_t>(n);
    piece.bytes = state.data() + offset;
    std::uint8_t payload[kGameFrameMaxPayload];
    const std::size_t length = encode_state_piece(piece, payload, sizeof payload);
    GameFrameHeader header;
    header.type = kFrameTypeState;
    header.flags = kPieceFlags;
    header.word_b = match_settings_word(s.match_settings);
    header.payload_length = static_cast<std::uint16_t>(length);
    if (length == 0 || !send_frame(s, destination, header, payload)) return false;
    offset += n;
    // The lock stays held through the pause: the pieces of one snapshot go out together.
    clock.sleep_until_ns(clock.now_ns() + pause);
  }
  return true;
}

bool send_recovery_snapshot(std::uint32_t tick, std::uint16_t destination, std::span<const std::uint8_t> state,
                            std::uint64_t digest) {
  AuthorityState& s = authority_state();
  std::lock_guard guard(s.lock);
  return send_snapshot_locked(s, tick, destination, state, digest);
}

bool serve_authority_snapshots(std::uint8_t* rdram, bool& initial_published) {
  AuthorityState& s = authority_state();
  std::lock_guard guard(s.lock);
  if (!s.active) return true;
  if (!initial_published) {
    if (!serve_initial_snapshot(s, rdram)) return false;
    initial_published = true;
    return true;
  }
  serve_recovery_snapshot(s, rdram);
  return true;
}

}  // namespace velk
