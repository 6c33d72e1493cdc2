#include "online/lockstep_session.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "online/epoch_frames.h"
#include "online/game_frame.h"
#include "online/state_digest.h"
#include "platform/safe_write.h"
#include "runtime/clock.h"

namespace velk {

static_assert(kEpochStateSize == kGameplayStateSize);

namespace {

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kStatusAfter = 250 * kMs;
constexpr std::uint64_t kGiveUpAfter = 10'000 * kMs;
// A wait sends again what the peer may lack every 10 ms (the epoch's chunks too), not on every
// pass: a lost datagram costs at most that, and two machines that wait on each other do not
// flood the relay and each other's sockets with copies a busy machine has to read past.
constexpr std::uint64_t kResendEvery = 10 * kMs;
// What one pass of a wait counts towards its status and its time-out at most: a process that was
// not scheduled for a while (a busy machine) missed nothing of its peer in that time, whose
// frames wait in its socket, so the time it did not run is not taken as the peer's silence.
constexpr std::uint64_t kPassCountsAtMost = 100 * kMs;
constexpr std::uint32_t kInputDelay = 4;
constexpr std::uint32_t kMaxFrameLead = 4;
// Every input frame repeats the sender's last 16 ticks. A machine runs at most nine ticks (poll
// mode) or eight frames (frame mode) past the oldest input its peer still waits for, so every
// resend covers what the peer lacks, however many frames were lost before.
constexpr std::uint32_t kRepeatedTicks = 16;
constexpr std::uint32_t kAbortRun = 3;
constexpr std::uint32_t kTracePeriod = 60;
// Flags 5 on the reports, epoch chunks and acknowledgements, as every peer sends them.
constexpr std::uint8_t kLockstepFlags = kFrameFlagRelayed | kFrameFlagOrigin;
// How far the peer's numbering can have grown since its highest sequence was taken: a machine
// numbers its frames fastest while it sends an epoch, 33 chunks at every resend (a program of the
// last version every 2 ms), so 32 a millisecond since then, plus a few such bursts at once (the
// loss of one, or frames that a late pass delivered together). A frame of the peer numbered beyond that (see
// sequence_far_ahead), or more than kFarSequences before it, is none of the peer's: refused, it
// moves neither the peer's highest sequence nor the report floor. A genuine frame refused as
// early as that only waits for the next resend: the allowance grows with every millisecond.
constexpr std::uint64_t kFarSequenceGrowthNs = kMs / 32;
constexpr std::uint32_t kFarSequenceMargin = 256;
constexpr std::size_t kReceiveBuffer = 1200;
constexpr std::size_t kFramesPerPass = 128;

constexpr const char* kAdopted = "Cold-boot multiplayer synchronized.";
constexpr const char* kPollWaiting = "Waiting for a confirmed synchronized input frame...";
constexpr const char* kPollTimedOut = "Online input synchronization timed out; continuing offline.";
constexpr const char* kFrameWaiting = "Waiting for frame-tagged multiplayer input...";
constexpr const char* kFrameTimedOut = "Frame input synchronization timed out; continuing offline.";
constexpr const char* kBarrierTimedOut = "Peer frame synchronization timed out; continuing offline.";
constexpr const char* kEpochTimedOut = "Gameplay state synchronization timed out; continuing offline.";

// One frame to send, header and payload.
struct OutFrame {
  std::array<std::uint8_t, kGameFrameHeaderSize + kGameFrameMaxPayload> bytes{};
  std::size_t size = 0;
  std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};

// A type-6 or type-7 frame of this machine with its payload behind the header.
OutFrame lockstep_frame(std::uint8_t type, std::uint64_t session_id, std::uint32_t sequence, std::uint16_t seat,
                        const std::uint8_t* payload, std::size_t length) {
  OutFrame f;
  if (length > kGameFrameMaxPayload) return f;
  GameFrameHeader h;
  h.type = type;
  h.flags = kLockstepFlags;
  h.session_id = session_id;
  h.sequence = sequence;
  h.payload_length = static_cast<std::uint16_t>(length);
  h.sender_seat = seat;
  if (encode_game_frame(h, f.bytes.data(), f.bytes.size()) == 0) return f;
  std::copy_n(payload, length, f.bytes.data() + kGameFrameHeaderSize);
  f.size = kGameFrameHeaderSize + length;
  return f;
}

// The seat's recorded inputs of consecutive ticks up to `last`, from `first` on (the present ones
// at the end of that range). Gives the first tick of the run and its length.
std::size_t collect_inputs(const SeatFrameWindow& window, std::uint16_t seat, std::uint32_t first, std::uint32_t last,
                           std::array<std::uint32_t, kRepeatedTicks>& out, std::uint32_t& run_start) {
  std::size_t n = 0;
  run_start = last + 1;
  for (std::uint32_t tick = last + 1; tick-- != first && n < out.size();) {
    const std::optional<std::uint32_t> input = window.input_at_tick(seat, tick);
    if (!input) break;
    ++n;
    run_start = tick;
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = *window.input_at_tick(seat, run_start + static_cast<std::uint32_t>(i));
  return n;
}

std::string triple(std::uint32_t word) {
  const SeatInput in = unpack_input_word(word);
  return std::to_string(in.buttons) + "," + std::to_string(int{in.stick_x}) + "," + std::to_string(int{in.stick_y});
}

std::int8_t axis_byte(float value) {
  if (std::isnan(value)) value = 0.0f;
  return static_cast<std::int8_t>(std::clamp(value, -1.0f, 1.0f) * 127.0f);
}

std::string n32(std::uint32_t v) { return std::to_string(v); }

}  // namespace

LockstepSession::LockstepSession(std::recursive_mutex& mutex, std::uint8_t* rdram, std::filesystem::path data_folder,
                                 tessim::Clock* clock, BootRelaySource take_relay)
    : mutex_(mutex), rdram_(rdram), data_folder_(std::move(data_folder)), clock_(clock),
      take_relay_(std::move(take_relay)) {}

LockstepSession::~LockstepSession() {
  std::lock_guard guard(mutex_);
  if (s_.session) s_.session->close();
  s_.session.reset();
  s_.transport.reset();
  if (trace_ != nullptr) std::fclose(trace_);
}

LockstepSession::Lock::Lock(LockstepSession& s) : session_(s) {
  session_.mutex_.lock();
  ++session_.lock_depth_;
}

LockstepSession::Lock::~Lock() {
  --session_.lock_depth_;
  session_.mutex_.unlock();
}

tessim::Clock& LockstepSession::clock() { return clock_ != nullptr ? *clock_ : tessim::clock(); }

bool LockstepSession::bound() const { return s_.session && s_.session->state() == RelaySession::kBound; }

std::uint16_t LockstepSession::own_seat() const { return s_.session ? s_.session->bound_seat() : kRelaySeatUnassigned; }

std::uint16_t LockstepSession::peer_seat() const { return own_seat() == 0 ? 1 : 0; }

bool LockstepSession::send(std::uint16_t seat, std::span<const std::uint8_t> frame) {
  return bound() && !frame.empty() && s_.session->send(seat, frame);
}

void LockstepSession::sleep_unlocked(std::uint32_t ms, std::uint64_t until_ns) {
  // The lock is given up entirely: a second hold here would keep the other threads out.
  assert(lock_depth_ == 1);
  const int depth = lock_depth_;
  const int socket = s_.transport ? s_.transport->descriptor() : -1;
  tessim::Clock& c = clock();
  wait_sleeps_.fetch_add(1, std::memory_order_relaxed);
  lock_depth_ = 0;
  mutex_.unlock();
  if (socket >= 0 && &c == &tessim::steady_clock()) {
    // The program's clock: the thread sleeps on the socket until a datagram waits or the next
    // resend is due. A socket closed meanwhile (another thread ended online play) reads as ready,
    // and the pass that follows sees the session closed.
    c.wait_until(
        [socket](std::int64_t timeout_us) {
          pollfd p = {socket, POLLIN, 0};
          return ::poll(&p, 1, static_cast<int>(std::clamp<std::int64_t>((timeout_us + 999) / 1000, 0, 1000))) != 0;
        },
        std::max(until_ns, c.now_ns() + ms * kMs));
  } else {
    // A clock that a test or a pacer moves: its sleeps are what moves it.
    c.sleep_ns(ms * kMs);
  }
  mutex_.lock();
  lock_depth_ = depth;
}

bool LockstepSession::WaitTime::pass(tessim::Clock& c) {
  const std::uint64_t now = c.now_ns();
  waited += std::min(now - last, kPassCountsAtMost);
  last = now;
  if (now < resend_at) return false;
  resend_at = now + kResendEvery;
  return true;
}

LockstepSession::WaitTime LockstepSession::begin_wait() {
  const std::uint64_t now = clock().now_ns();
  return {now, 0, now + kResendEvery};
}

void LockstepSession::close_session() {
  if (s_.session) s_.session->close();
}

std::uint32_t LockstepSession::pack_pad(std::uint16_t buttons, float stick_x, float stick_y) {
  return pack_input_word({buttons, axis_byte(stick_x), axis_byte(stick_y)});
}

void LockstepSession::unpack_pad(std::uint32_t word, std::uint16_t& buttons, float& stick_x, float& stick_y) {
  const SeatInput in = unpack_input_word(word);
  buttons = in.buttons;
  stick_x = static_cast<float>(in.stick_x / 127.0);
  stick_y = static_cast<float>(in.stick_y / 127.0);
}

// ---- trace -----------------------------------------------------------------------------------

void LockstepSession::open_trace(std::uint16_t seat, std::uint32_t seed) {
  if (trace_ != nullptr || trace_failed_) {
    trace_failed_ = true;
    return;
  }
  // Opened without waiting and written only when it is a regular file (a FIFO or device at the
  // name would hold the session until a reader came), closed at exec so that a restarted program
  // inherits nothing. The session goes on without a trace it cannot write.
  const std::filesystem::path path = data_folder_ / kNetSyncTraceName;
  std::string refused;
  const int fd = platform::open_regular_output(path, O_TRUNC, refused);
  if (fd >= 0 && (trace_ = ::fdopen(fd, "w")) == nullptr) {
    refused = std::error_code(errno, std::generic_category()).message();
    ::close(fd);
  }
  if (trace_ == nullptr) {
    std::fprintf(stderr, "The net synchronization trace %s is not written (%s)\n", path.c_str(), refused.c_str());
    std::fflush(stderr);
    trace_failed_ = true;
    return;
  }
  trace("VELK net synchronization trace v2");
  trace("PREBOOT slot=" + std::to_string(seat) + " seed=" + n32(seed));
  trace("ORIGIN slot=" + std::to_string(seat) + " local=" + n32(s_.origin_local) + " remote=" + n32(s_.origin_remote));
}

bool LockstepSession::trace_good() const { return trace_ != nullptr && !trace_failed_ && std::ferror(trace_) == 0; }

void LockstepSession::trace(const std::string& line) {
  if (!trace_good()) return;
  std::fputs(line.c_str(), trace_);
  std::fputc('\n', trace_);
  std::fflush(trace_);
}

// ---- adoption and the entry points -------------------------------------------------------------

bool LockstepSession::adopt_boot_relay() {
  Lock held(*this);
  if (s_.session || !take_relay_) return false;
  std::optional<TakenBootRelay> taken = take_relay_();
  if (!taken || !taken->session || !taken->transport) return false;

  s_.session.reset();
  s_.transport.reset();
  s_.transport = std::move(taken->transport);
  s_.session = std::move(taken->session);
  s_.session_id = taken->session_id;
  s_.boot_seed = taken->seed;
  s_.boot_settings = taken->settings;
  s_.hosting = taken->as_host;
  s_.lobby_id = std::move(taken->lobby_id);
  s_.host_secret = std::move(taken->host_secret);

  s_.origin_set = true;
  s_.origin_local = 0;
  s_.origin_remote = 0;
  s_.barrier_frame = 0;
  s_.peer_frame_known = false;
  s_.frame_window = {};
  s_.local_pad = 0;
  s_.frame_port_inputs = {};
  s_.frame_mode = false;
  s_.frame_inputs_valid = false;
  s_.local_digests = {};
  s_.remote_digests = {};
  s_.aborted = false;
  s_.checked = false;
  s_.run = 0;
  s_.peer_sequence_known = false;
  s_.report_floor_known = false;
  s_.peer_sequence_at = clock().now_ns();
  s_.far_sequence_line = {};
  last_report_.clear();
  last_frame_input_.clear();
  last_poll_frame_.clear();
  s_.seats_seen[s_.hosting ? 1 : 0] = true;
  s_.status = kAdopted;

  open_trace(s_.session->bound_seat(), taken->seed);
  s_.window_title = s_.hosting ? "Velkor - HOST" : "Velkor - CLIENT";
  return true;
}

int LockstepSession::local_seat() {
  Lock held(*this);
  return bound() ? int{s_.session->bound_seat()} : -1;
}

std::optional<std::string> LockstepSession::take_window_title() {
  Lock held(*this);
  std::optional<std::string> title;
  title.swap(s_.window_title);
  return title;
}

std::string LockstepSession::status() {
  Lock held(*this);
  return s_.status;
}

void LockstepSession::exchange_input(std::uint16_t buttons, float stick_x, float stick_y) {
  Lock held(*this);
  if (!bound() || own_seat() > 1) return;
  s_.local_pad = pack_pad(buttons, stick_x, stick_y);
  if (s_.frame_mode) return;  // the barrier exchanges it
  receive_frames();
  if (!bound()) return;

  const std::uint32_t t = s_.poll_tick++;
  const std::uint32_t sequence = next_sequence();
  const std::uint16_t own = own_seat();
  s_.poll_window.record_own_input(own, t, sequence, s_.local_pad);
  std::array<std::uint32_t, kRepeatedTicks> inputs{};
  std::uint32_t first = 0;
  const std::size_t count =
      collect_inputs(s_.poll_window, own, t >= kRepeatedTicks - 1 ? t - (kRepeatedTicks - 1) : 0, t, inputs, first);
  std::optional<OriginPair> origin;
  if (own == 0) origin = OriginPair{s_.origin_local, s_.origin_remote};
  OutFrame frame;
  frame.size = encode_input_frame(frame.bytes.data(), frame.bytes.size(), s_.session_id, own, sequence, first,
                                  static_cast<std::uint8_t>(own), inputs.data(), count, origin);
  last_poll_frame_.assign(frame.bytes.begin(), frame.bytes.begin() + static_cast<std::ptrdiff_t>(frame.size));
  send(peer_seat(), frame.view());
  receive_frames();
  if (confirmed_input_ready()) {
    s_.wait_traced = false;
    return;
  }

  WaitTime wait = begin_wait();
  for (;;) {
    if (!bound()) return;
    sleep_unlocked(1, wait.resend_at);
    if (wait.pass(clock())) resend_pending();
    receive_frames();
    // What this pass received counts before the time-out does.
    if (confirmed_input_ready()) {
      s_.wait_traced = false;
      return;
    }
    const std::uint64_t waited = wait.waited;
    if (waited >= kStatusAfter) {
      s_.status = kPollWaiting;
      if (!s_.wait_traced && trace_good()) {
        trace("WAIT local_tick=" + n32(t));
        s_.wait_traced = true;
      }
    }
    if (waited >= kGiveUpAfter) {
      s_.status = kPollTimedOut;
      trace("POLL_INPUT_TIMEOUT tick=" + n32(t));
      close_session();
      return;
    }
  }
}

bool LockstepSession::port_input(int port, std::uint16_t& buttons, float& stick_x, float& stick_y) {
  Lock held(*this);
  if (!bound() || port < 0 || port > 1) return false;
  receive_frames();
  std::uint32_t word = 0;
  if (s_.frame_mode) {
    if (!s_.frame_inputs_valid) return false;
    word = s_.frame_port_inputs[port];
  } else {
    confirmed_input_ready();
    if (!s_.poll_inputs_ready) return false;
    word = s_.poll_port_inputs[port];
  }
  unpack_pad(word, buttons, stick_x, stick_y);
  return true;
}

void LockstepSession::resend_pending() {
  const std::uint16_t peer = peer_seat();
  send(peer, last_report_);
  send(peer, last_frame_input_);
  send(peer, last_poll_frame_);
}

// ---- receiving ---------------------------------------------------------------------------------

void LockstepSession::receive_frames() {
  if (!bound()) return;
  std::uint8_t frame[kReceiveBuffer];
  // Datagrams the relay link refuses are read past and go to the trace, a line per reason at
  // most every few seconds with their count.
  const RelayRefusalLog refusals = [this](RelayRefusal reason, std::uint64_t count, std::uint64_t over_ns) {
    trace("RELAY_REFUSED reason=" + std::string(relay_refusal_name(reason)) + " count=" + std::to_string(count) +
          " ms=" + std::to_string(over_ns / kMs));
  };
  // Bounded, so that a peer sending faster than this machine dispatches (the host's epoch chunks
  // on a slow machine) cannot hold a wait here; what is left waits for the next pass.
  s_.session->drain(
      frame, clock().now_ns(), refusals,
      [this](const std::uint8_t* bytes, std::size_t n, std::uint16_t source) { dispatch(bytes, n, source); },
      kFramesPerPass);
}

void LockstepSession::dispatch(const std::uint8_t* frame, std::size_t length, std::uint16_t source) {
  // Only the peer speaks for its seat: a third seat of the relay session (which the host's relay
  // link admits) is not listened to at all.
  if (source != peer_seat()) return;
  const std::optional<GameFrameHeader> h = decode_game_frame(frame, length);
  if (!h) return;
  const bool ours = h->session_id == s_.session_id && h->sender_seat == source;
  const std::uint8_t* payload = frame + kGameFrameHeaderSize;
  // A cold-boot message comes from the peer's boot relay, which numbers its frames apart from
  // this session's, so it says nothing of the peer's sequence. The joiner repeats its acceptance
  // while the start has not reached it (a burst of loss took every start message): the host
  // answers each with the start again.
  if (ours && h->type == kFrameTypeReport && h->payload_length == kColdBootMessageSize) {
    if (!s_.hosting) return;
    std::uint8_t start[kGameFrameHeaderSize + kColdBootMessageSize];
    const std::size_t n = cold_boot_start_again(s_.session_id, s_.boot_seed, s_.boot_settings, s_.sequence,
                                                {frame, length}, start);
    if (n != 0 && send(source, {start, n})) {
      next_sequence();
      trace("COLD_BOOT_START_AGAIN");
    }
    return;
  }
  if (ours && refuse_far_sequence(h->sequence)) return;
  if (ours && (!s_.peer_sequence_known || serial_newer(h->sequence, s_.peer_sequence))) {
    s_.peer_sequence = h->sequence;
    s_.peer_sequence_known = true;
    s_.peer_sequence_at = clock().now_ns();
  }

  if (ours && h->type == kFrameTypeReport && h->payload_length == kFrameReportSize) {
    if (const std::optional<FrameReport> r = decode_frame_report(payload, h->payload_length)) {
      // Stale (sent before the last one taken, or before an epoch renumbered the frames) or a
      // replay: its checksum belongs to no frame of this period.
      if (s_.report_floor_known && !serial_newer(h->sequence, s_.report_floor)) return;
      s_.report_floor = h->sequence;
      s_.report_floor_known = true;
      if (r->checksum != 0) {
        LockstepDigestEntry& e = s_.remote_digests[r->frame % LockstepState::kHistory];
        e = {};
        e.frame = r->frame;
        e.digests.words[kDigestGameplayChecksum] = r->checksum;
        e.valid = true;
        report_digest_mismatch(r->frame);
      }
      if (!s_.peer_frame_known || r->frame > s_.peer_frame) {
        s_.peer_frame = r->frame;
        s_.peer_frame_known = true;
      }
      return;
    }
  }

  if (ours && h->type == kFrameTypeState && h->payload_length >= 1) {
    const std::uint16_t own = own_seat();
    if (payload[0] == kEpochChunkTag && own == 1 && source == 0 && h->payload_length >= 1 + kChunkHeaderSize) {
      receive_epoch_chunk(payload, h->payload_length);
      return;
    }
    if (payload[0] == kEpochAckTag && own == 0 && source == 1) {
      const std::optional<EpochAck> ack = decode_epoch_ack(payload, h->payload_length);
      if (ack && ack->epoch == s_.epoch_id && ack->checksum == s_.epoch_checksum) s_.epoch_done = true;
      return;
    }
  }

  bool tagged = false;
  if (h->type == kFrameTypeInput && h->payload_length == length - kGameFrameHeaderSize) {
    const std::optional<InputBatch> batch = decode_input_batch(payload, h->payload_length);
    tagged = batch && (batch->first_tick & kFrameTaggedTick) != 0;
  }
  SeatFrameWindow& window = tagged ? s_.frame_window : s_.poll_window;
  if (decode_input_frame(window, frame, length, s_.session_id, source) && source < kWindowSeats) {
    s_.seats_seen[source] = true;
  }
}

bool LockstepSession::refuse_far_sequence(std::uint32_t sequence) {
  const std::uint32_t highest = s_.peer_sequence_known ? s_.peer_sequence : 0;
  const std::uint64_t now = clock().now_ns();
  const bool far = serial_newer(sequence, highest)
                       ? sequence_far_ahead(highest, sequence, now - s_.peer_sequence_at, kFarSequenceGrowthNs,
                                            kFarSequenceMargin)
                       : highest - sequence > kFarSequences;
  if (!far) return false;
  std::uint32_t more = 0;
  if (s_.far_sequence_line.due(now, more)) {
    trace("SEQUENCE_REFUSED sequence=" + n32(sequence) + " peer_sequence=" + n32(highest) + " more=" + n32(more));
  }
  return true;
}

// ---- poll mode ---------------------------------------------------------------------------------

bool LockstepSession::confirmed_input_ready() {
  if (!bound() || !s_.origin_set || s_.poll_tick == 0 || own_seat() > 1) return false;
  const std::uint16_t own = own_seat();
  const std::uint16_t peer = peer_seat();
  const std::uint32_t relative = s_.poll_tick - 1 - s_.origin_local;
  if (relative < kInputDelay) {
    s_.poll_port_inputs = {0, 0};
    s_.poll_inputs_ready = true;
    return true;
  }
  const std::uint32_t remote_tick = s_.origin_remote + relative - kInputDelay;
  // Only the input the peer recorded for that tick will do: the peer applies it at the same poll.
  // The peer makes every poll this machine makes, give or take the one a frame's controller read
  // makes before or after that frame's barrier, so the tick four polls back always comes; after
  // the peer's last poll its frame barrier keeps resending its last poll frame until it does.
  const std::optional<std::uint32_t> own_input = s_.poll_window.input_at_tick(own, s_.poll_tick - 1 - kInputDelay);
  const std::optional<std::uint32_t> peer_input = s_.poll_window.input_at_tick(peer, remote_tick);
  if (!own_input || !peer_input) return false;
  s_.poll_port_inputs[own] = *own_input;
  s_.poll_port_inputs[peer] = *peer_input;
  s_.poll_inputs_ready = true;
  apply_inputs_trace(relative, s_.origin_local + relative - kInputDelay, remote_tick);
  return true;
}

void LockstepSession::apply_inputs_trace(std::uint32_t relative, std::uint32_t local_tick, std::uint32_t remote_tick) {
  if (!trace_good() || (s_.last_apply_known && s_.last_apply == relative)) return;
  s_.last_apply = relative;
  s_.last_apply_known = true;
  std::string line = "APPLY rel=" + n32(relative) + " local_tick=" + n32(local_tick) + " remote_tick=" +
                     n32(remote_tick) + " p0=" + triple(s_.poll_port_inputs[0]) + " p1=" +
                     triple(s_.poll_port_inputs[1]);
  if (relative % kTracePeriod == 0) {
    const GameplayModeWords words = read_gameplay_mode_words(view());
    line += " rdram_fnv64=" + std::to_string(state_digest64(rdram_, kRdramSize)) + " seed=" + n32(words.random_state) +
            " frame=" + n32(words.frame_counter);
  }
  trace(line);
}

// ---- frame mode --------------------------------------------------------------------------------

bool LockstepSession::exchange_frame_input(std::uint32_t frame) {
  const std::uint16_t own = own_seat();
  const std::uint16_t peer = peer_seat();
  const std::uint32_t sequence = next_sequence();
  const std::uint32_t last = frame + kInputDelay;
  s_.frame_window.record_own_input(own, last | kFrameTaggedTick, sequence, s_.local_pad);
  const std::uint32_t start = last < kInputDelay + kRepeatedTicks ? kInputDelay : last - (kRepeatedTicks - 1);
  // The window keys frame-tagged entries by the tagged tick.
  std::array<std::uint32_t, kRepeatedTicks> inputs{};
  std::uint32_t first = 0;
  const std::size_t count =
      collect_inputs(s_.frame_window, own, start | kFrameTaggedTick, last | kFrameTaggedTick, inputs, first);
  OutFrame out;
  out.size = encode_input_frame(out.bytes.data(), out.bytes.size(), s_.session_id, own, sequence, first,
                                static_cast<std::uint8_t>(own), inputs.data(), count);
  if (out.size == 0) return false;
  last_frame_input_.assign(out.bytes.begin(), out.bytes.begin() + static_cast<std::ptrdiff_t>(out.size));
  send(peer, out.view());
  receive_frames();
  if (frame < kInputDelay) {
    s_.frame_port_inputs = {0, 0};
    s_.frame_inputs_valid = true;
    return true;
  }

  const std::uint32_t tick = frame | kFrameTaggedTick;
  WaitTime wait = begin_wait();
  for (;;) {
    const std::optional<std::uint32_t> own_input = s_.frame_window.input_at_tick(own, tick);
    const std::optional<std::uint32_t> peer_input = s_.frame_window.input_at_tick(peer, tick);
    if (own_input && peer_input) {
      s_.frame_port_inputs[own] = *own_input;
      s_.frame_port_inputs[peer] = *peer_input;
      s_.frame_inputs_valid = true;
      if (frame % kTracePeriod == 0) {
        trace("FRAME_INPUT frame=" + n32(frame) + " p0=" + triple(s_.frame_port_inputs[0]) + " p1=" +
              triple(s_.frame_port_inputs[1]));
      }
      return true;
    }
    if (!bound()) return false;
    const std::uint64_t waited = wait.waited;
    if (waited >= kStatusAfter) s_.status = kFrameWaiting;
    if (waited >= kGiveUpAfter) {
      s_.status = kFrameTimedOut;
      trace("FRAME_INPUT_TIMEOUT frame=" + n32(frame));
      close_session();
      return false;
    }
    // This input, and the barrier's report too: a peer that lost it waits in its barrier, not for
    // this input; and the last poll frame, for a peer still at its last polls that lost it.
    sleep_unlocked(1, wait.resend_at);
    if (wait.pass(clock())) resend_pending();
    receive_frames();
  }
}

bool LockstepSession::frame_barrier() {
  Lock held(*this);
  adopt_boot_relay();
  if (!bound()) return true;
  const std::uint16_t own = own_seat();
  const std::uint16_t peer = peer_seat();
  if (own > 1) return false;

  const std::uint32_t frame = s_.barrier_frame++;
  const bool gameplay = view().in_gameplay();
  // The frame that starts an epoch has nothing to compare: its state is about to be replaced.
  const bool starts_epoch = gameplay && (!s_.frame_mode || s_.epoch_resync);
  std::uint32_t checksum = 0;
  const bool compared = gameplay && !starts_epoch;
  if (compared) {
    LockstepDigestEntry& e = s_.local_digests[frame % LockstepState::kHistory];
    e.frame = frame;
    e.digests = digest_gameplay_regions(view());
    e.valid = true;
    checksum = e.digests.words[kDigestGameplayChecksum];
  }

  std::uint8_t report[kFrameReportSize];
  if (encode_frame_report(frame, checksum, report, sizeof report) != kFrameReportSize) return false;
  const OutFrame out = lockstep_frame(kFrameTypeReport, s_.session_id, next_sequence(), own, report, sizeof report);
  if (out.size == 0) return false;
  // The report goes out before this frame's comparison: a divergence that ends online play here
  // still reaches the peer with the checksum it needs to see the same run of mismatches (and to
  // stop with the same status), instead of waiting for a report that never comes.
  last_report_.assign(out.bytes.begin(), out.bytes.begin() + static_cast<std::ptrdiff_t>(out.size));
  send(peer, out.view());
  if (compared) {
    report_digest_mismatch(frame);
    if (!bound()) return false;
  }
  receive_frames();
  WaitTime wait = begin_wait();
  // A joiner ahead of a host that restarted gameplay waits here for a host that waits for the
  // joiner's acknowledgement: the newer epoch replaces this frame, so it is taken at once.
  bool resync_now = false;
  while (!s_.peer_frame_known || frame > s_.peer_frame + kMaxFrameLead) {
    if (!bound()) return false;
    if (own == 1 && gameplay && s_.epoch_resync) {
      resync_now = true;
      break;
    }
    // The report, and what an earlier wait sent: a peer that lost this machine's last input frame
    // waits for it while this machine runs ahead into this wait (a burst of loss one way), and a
    // peer still at its last polls waits for the last poll frame, not for the barrier.
    sleep_unlocked(1, wait.resend_at);
    if (wait.pass(clock())) resend_pending();
    receive_frames();
    if (s_.peer_frame_known && frame <= s_.peer_frame + kMaxFrameLead) break;
    if (wait.waited >= kGiveUpAfter) {
      s_.status = kBarrierTimedOut;
      trace("FRAME_BARRIER_TIMEOUT frame=" + n32(frame));
      close_session();
      return false;
    }
  }

  if (resync_now) {
    // The host waits for nothing but the acknowledgement, and this frame's report and the last
    // input frame number frames that the epoch replaces: they are not sent again.
    last_report_.clear();
    last_frame_input_.clear();
  } else if (!exchange_frame_input(frame)) {
    return false;
  }
  const GameplayModeWords words = read_gameplay_mode_words(view());
  if (!gameplay) {
    if (s_.frame_mode) {
      s_.epoch_done = false;
      s_.epoch_chunks = 0;
    }
  } else if (starts_epoch || s_.epoch_resync) {
    if (!sync_gameplay_epoch(frame)) return false;
    reset_after_epoch();
  }
  if (gameplay != s_.frame_mode || frame % kTracePeriod == 0) {
    trace("INPUT_MODE frame=" + n32(frame) + " mode=" + (gameplay ? "frame" : "poll") +
          " world=" + n32(words.level_environment) + " humans=" + n32(words.human_players) +
          " state=" + n32(words.game_flow_state));
  }
  s_.frame_mode = gameplay;
  if (frame % kTracePeriod == 0) trace("SIM_FRAME frame=" + n32(frame) + " gameplay_checksum=" + n32(checksum));
  return true;
}

void LockstepSession::reset_after_epoch() {
  s_.barrier_frame = s_.epoch_id + 1;
  last_report_.clear();
  last_frame_input_.clear();
  s_.peer_frame_known = false;
  // The peer's reports from before the epoch number the frames the epoch replaced.
  if (s_.peer_sequence_known) {
    s_.report_floor = s_.peer_sequence;
    s_.report_floor_known = true;
  }
  // Frames sent before the epoch may still arrive: they stay stale, so that none of their inputs
  // lands in the neutral frames that follow the epoch.
  std::array<std::uint32_t, 2> seen{};
  for (std::size_t seat = 0; seat < seen.size(); ++seat) seen[seat] = s_.frame_window.seats[seat].last_sequence;
  // So are those not heard yet: the peer sent every input of the replaced frames before the
  // epoch's own frames (the host's chunks, the joiner's acknowledgement), so nothing numbered up to
  // the last frame heard from it is an input of the new period, however the relay delays, reorders
  // or repeats them.
  const std::uint16_t peer = peer_seat();
  if (s_.peer_sequence_known && peer < seen.size() && serial_newer(s_.peer_sequence, seen[peer])) {
    seen[peer] = s_.peer_sequence;
  }
  s_.frame_window = {};
  s_.frame_window.prefill_neutral(s_.epoch_id, 2);
  for (std::size_t seat = 0; seat < seen.size(); ++seat) s_.frame_window.seats[seat].last_sequence = seen[seat];
  s_.frame_port_inputs = {0, 0};
  s_.frame_inputs_valid = true;
  s_.local_digests = {};
  s_.remote_digests = {};
  s_.aborted = false;
  s_.checked = false;
  s_.run = 0;
  s_.epoch_resync = false;
}

void LockstepSession::report_digest_mismatch(std::uint32_t frame) {
  const LockstepDigestEntry& local = s_.local_digests[frame % LockstepState::kHistory];
  const LockstepDigestEntry& remote = s_.remote_digests[frame % LockstepState::kHistory];
  if (!local.valid || !remote.valid || local.frame != frame || remote.frame != frame) return;
  if (s_.checked && frame <= s_.last_checked) return;
  const bool consecutive = s_.checked && frame == s_.last_checked + 1;
  s_.last_checked = frame;
  s_.checked = true;

  const std::uint32_t mine = local.digests.words[kDigestGameplayChecksum];
  const std::uint32_t theirs = remote.digests.words[kDigestGameplayChecksum];
  if (mine == theirs) {
    s_.run = 0;
  } else {
    s_.run = consecutive ? s_.run + 1 : 1;
    const auto& w = local.digests.words;
    trace("DIGEST_MISMATCH frame=" + n32(frame) + " run=" + n32(s_.run) + " local=" + n32(mine) +
          " remote=" + n32(theirs) + " objects=" + n32(w[kDigestObjects]) + " object_core=" +
          n32(w[kDigestObjectCore]) + " object_tail=" + n32(w[kDigestObjectTail]) + " player_headers=" +
          n32(w[kDigestPlayerHeaders]) + " player_gameplay=" + n32(w[kDigestPlayerGameplay]) + " team_info=" +
          n32(w[kDigestTeamInfo]) + " seed=" + n32(w[kDigestSeed]) + " game_frame=" + n32(w[kDigestGameFrame]) +
          " mode=" + n32(w[kDigestMode]) + " match_time=" + n32(w[kDigestMatchTime]));
    if (s_.run == 1) {
      std::string slots = "OBJECT_SLOTS frame=" + n32(frame);
      for (std::size_t i = 0; i < 24; ++i) slots += (i == 0 ? " " : ",") + n32(w[kDigestObjectSlot0 + i]);
      trace(slots);
    }
  }
  if (s_.run >= kAbortRun && !s_.aborted) {
    s_.abort_frame = frame - 2;
    s_.aborted = true;
    s_.status = "Persistent state divergence detected from simulation frame " + n32(frame - 2) +
                "; online play stopped.";
    trace("DESYNC_ABORT frame=" + n32(frame - 2));
    close_session();
  }
}

// ---- epochs ------------------------------------------------------------------------------------

void LockstepSession::send_epoch_chunks(std::uint16_t seat) {
  for (std::uint16_t i = 0; i < kEpochChunkCount; ++i) {
    ChunkHeader c;
    c.message_id = s_.epoch_id;
    c.index = i;
    c.count = kEpochChunkCount;
    c.length = static_cast<std::uint16_t>(epoch_chunk_length(i));
    c.hash = s_.epoch_checksum;
    c.bytes = s_.epoch_state.data() + std::size_t{i} * kChunkMaxBytes;
    c.byte_count = c.length;
    std::uint8_t payload[kEpochChunkMaxPayload];
    const std::size_t n = encode_epoch_chunk(c, payload, sizeof payload);
    if (n == 0) return;
    const OutFrame out = lockstep_frame(kFrameTypeState, s_.session_id, next_sequence(), own_seat(), payload, n);
    if (out.size == 0) return;
    send(seat, out.view());
  }
}

void LockstepSession::send_epoch_ack(std::uint16_t seat) {
  std::uint8_t payload[kEpochAckSize];
  encode_epoch_ack({s_.epoch_id, s_.epoch_checksum}, payload, sizeof payload);
  const OutFrame out = lockstep_frame(kFrameTypeState, s_.session_id, next_sequence(), own_seat(), payload, sizeof payload);
  send(seat, out.view());
}

void LockstepSession::receive_epoch_chunk(const std::uint8_t* payload, std::size_t length) {
  const std::optional<ChunkHeader> c = decode_epoch_chunk(payload, length);
  if (!c) return;
  // An epoch older than the last one taken is over: its chunks, late or replayed, change nothing.
  if (s_.armed && c->message_id != s_.last_epoch_id && !serial_newer(c->message_id, s_.last_epoch_id)) return;
  ChunkReassembler& assembly = s_.epoch_reassembler;
  const bool held = assembly.received_mask() != 0;
  const std::uint32_t held_id = assembly.message_id();
  if (!assembly.add(*c)) {
    // A chunk of the message held that does not fit it is dropped, as is one that would replace
    // a proven message under the same id. Any other message starts over from this chunk: one
    // that never completes (a single chunk of another epoch starts one) must not keep the host's
    // epoch out.
    const bool other = held && (c->message_id != held_id || c->hash != assembly.hash());
    if (!other || (c->message_id == held_id && assembly.complete())) return;
    assembly.reset();
    if (!assembly.add(*c)) return;
  }
  if (!held || assembly.message_id() != held_id) s_.epoch_chunks = 0;
  s_.epoch_chunks |= std::uint64_t{1} << c->index;
  if (!assembly.complete()) return;
  // Whole and proven: only now does the epoch become the one this machine holds, and a newer one
  // than the last taken asks for a resynchronisation.
  if (assembly.message_id() != s_.epoch_id || assembly.hash() != s_.epoch_checksum) s_.epoch_done = false;
  s_.epoch_id = assembly.message_id();
  s_.epoch_checksum = assembly.hash();
  s_.epoch_state = assembly.buffer();
  if (s_.armed && serial_newer(s_.epoch_id, s_.last_epoch_id)) s_.epoch_resync = true;
  // A resent chunk of an epoch already applied: the acknowledgement was lost, so again.
  if (s_.epoch_done) send_epoch_ack(0);
}

bool LockstepSession::sync_gameplay_epoch(std::uint32_t frame) {
  s_.epoch_done = false;
  const std::uint16_t peer = peer_seat();
  const bool host = own_seat() == 0;
  if (host) {
    s_.epoch_id = frame;
    if (!capture_gameplay_state(view(), s_.epoch_state)) return false;
    s_.epoch_checksum = gameplay_state_checksum(s_.epoch_state);
    send_epoch_chunks(peer);
  } else if (s_.epoch_chunks == 0) {
    s_.epoch_id = 0;
    s_.epoch_checksum = 0;
    s_.epoch_reassembler.reset();
  }

  WaitTime wait = begin_wait();
  for (;;) {
    receive_frames();
    if (host && s_.epoch_done) break;
    if (!host && s_.epoch_reassembler.complete() &&
        (!s_.armed || serial_newer(s_.epoch_reassembler.message_id(), s_.last_epoch_id))) {
      // Refused, the session stays: the next frame tries again.
      if (gameplay_state_checksum(s_.epoch_state) != s_.epoch_checksum) return false;
      if (!apply_gameplay_state(view(), s_.epoch_state)) return false;
      send_epoch_ack(peer);
      s_.epoch_done = true;
      break;
    }
    if (!bound()) return false;
    // After what the last pass received was looked at.
    if (wait.waited > kGiveUpAfter) {
      s_.status = kEpochTimedOut;
      trace("GAMEPLAY_EPOCH_TIMEOUT frame=" + n32(frame));
      close_session();
      return false;
    }
    sleep_unlocked(2, wait.resend_at);
    if (wait.pass(clock())) {
      if (host) send_epoch_chunks(peer);
      // The peer may still wait in its barrier for this frame's report or input.
      resend_pending();
    }
  }
  s_.last_epoch_id = s_.epoch_id;
  s_.armed = true;
  trace("GAMEPLAY_EPOCH_SYNC frame=" + n32(frame) + " role=" + (host ? "host" : "client") +
        " checksum=" + n32(s_.epoch_checksum));
  return true;
}

}  // namespace velk
