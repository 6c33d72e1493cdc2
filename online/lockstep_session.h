// Interactive online play in lockstep: two machines (seat 0 the host, seat 1 the joiner) run the
// same game and feed it the same controller input for ports 0 and 1.
//
// The session takes over the relay that the synchronized cold boot bound, drains it and dispatches
// every frame; the host answers a cold-boot acceptance that still comes (its start was lost) with
// the start again. Outside gameplay every controller poll is one poll tick: each machine records its
// pad under its next tick, sends its last sixteen ticks, and applies four ticks later the pair of
// inputs both machines recorded for the same tick. Once per game frame the frame barrier keeps the
// two machines within four frames of each other, reports the gameplay checksum, exchanges inputs
// tagged with the frame number and, on every entry into gameplay, makes the host send its gameplay
// state in 33 chunks (an epoch) that the joiner applies, so that both start each gameplay period
// from the same state and the host's frame numbering. Three mismatching frames in a row, or any
// 10-second silence, close the relay and the game goes on offline with local input. Every
// decision is written to the trace "velk-net-sync.log" in the data folder, when that is a regular
// file or nothing (anything else is named in a line and the session goes on without a trace).
//
// Threads and locks: the owner's recursive mutex guards every member. The entry points take it;
// the operations marked "caller holds the mutex" need it held exactly once (through `lock`), since
// every wait releases it around its sleeps so that the owner's other threads get their turn. On
// the program's clock a wait sleeps on the relay's socket, waking for each datagram and to resend
// every 10 ms; a pass counts at most 100 ms towards the wait's time-out, so time the process was
// not scheduled is not taken for the peer's silence.
// Waits and time-outs read the clock given at construction (the runtime's installed clock when
// none is given).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "online/boot_relay.h"
#include "online/chunked_message.h"
#include "online/gameplay_state.h"
#include "online/online_io.h"
#include "online/relay_session.h"
#include "online/seat_window.h"

namespace tessim {
class Clock;
}

namespace velk {

inline constexpr const char* kNetSyncTraceName = "velk-net-sync.log";

// Where adoption takes the bound relay from: the process's pre-boot relay in the program.
using BootRelaySource = std::function<std::optional<TakenBootRelay>()>;

struct LockstepDigestEntry {
  std::uint32_t frame = 0;
  GameplayDigests digests;
  bool valid = false;
};

// The online members. Read and written only under the owner's mutex.
struct LockstepState {
  static constexpr std::size_t kHistory = 128;

  std::unique_ptr<UdpOnlineIo> transport;
  std::unique_ptr<RelaySession> session;  // over `transport`; declared after it, so it goes first
  std::string status;
  std::string lobby_id;
  std::string host_secret;
  bool hosting = false;
  std::uint64_t session_id = 0;
  std::uint32_t boot_seed = 0;  // what the cold boot agreed on
  SessionSettings boot_settings;
  std::uint32_t sequence = 1;  // of the next frame this machine sends, one counter for all frames
  std::uint32_t poll_tick = 0;
  std::uint32_t origin_local = 0;
  std::uint32_t origin_remote = 0;
  bool origin_set = false;
  bool poll_inputs_ready = false;
  std::array<std::uint32_t, 2> poll_port_inputs{};
  std::uint32_t local_pad = 0;
  std::array<std::uint32_t, 2> frame_port_inputs{};
  bool frame_mode = false;
  bool frame_inputs_valid = false;
  SeatFrameWindow poll_window;
  SeatFrameWindow frame_window;
  std::uint32_t last_apply = 0;
  bool last_apply_known = false;
  bool wait_traced = false;
  std::uint32_t barrier_frame = 0;
  std::uint32_t peer_frame = 0;
  bool peer_frame_known = false;
  std::array<LockstepDigestEntry, kHistory> local_digests{};
  std::array<LockstepDigestEntry, kHistory> remote_digests{};  // only the gameplay checksum
  std::uint32_t abort_frame = 0;
  bool aborted = false;
  std::uint32_t last_checked = 0;
  bool checked = false;
  std::uint32_t run = 0;
  std::vector<std::uint8_t> epoch_state = std::vector<std::uint8_t>(kGameplayStateSize, 0);
  ChunkReassembler epoch_reassembler{kGameplayStateSize};
  std::uint32_t epoch_id = 0;
  std::uint32_t epoch_checksum = 0;
  std::uint64_t epoch_chunks = 0;
  bool epoch_done = false;  // host: acknowledged; joiner: applied
  std::uint32_t last_epoch_id = 0;
  bool armed = false;
  bool epoch_resync = false;
  std::array<bool, kWindowSeats> seats_seen{};
  // The highest sequence number of a frame from the peer, and that of the last report taken (or,
  // after an epoch, of the last frame before it): a report whose number is not above it was sent
  // earlier, or is a replay, and is not taken.
  std::uint32_t peer_sequence = 0;
  std::uint32_t report_floor = 0;
  bool peer_sequence_known = false;
  bool report_floor_known = false;
  // When the peer's highest sequence was taken (or the relay adopted, the peer counting from 1),
  // and the line of the frames refused as numbered far from it.
  std::uint64_t peer_sequence_at = 0;
  RefusalLine far_sequence_line;
  // The window title adoption chose, until the window's thread takes it.
  std::optional<std::string> window_title;
};

class LockstepSession {
 public:
  // `mutex` is the owner's and outlives the session; `rdram` the 8 MiB console memory image the
  // barrier and the trace read; `clock` null for the runtime's installed clock.
  LockstepSession(std::recursive_mutex& mutex, std::uint8_t* rdram, std::filesystem::path data_folder,
                  tessim::Clock* clock = nullptr, BootRelaySource take_relay = take_boot_relay);
  ~LockstepSession();
  LockstepSession(const LockstepSession&) = delete;
  LockstepSession& operator=(const LockstepSession&) = delete;

  // Holds the mutex, counting how often this thread holds it (a wait needs exactly once).
  class Lock {
   public:
    explicit Lock(LockstepSession& s);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    LockstepSession& session_;
  };
  Lock lock() { return Lock(*this); }

  // ---- entry points (take the mutex) ----

  // Without a session, when the source gives a started relay: takes it over, resets the lockstep
  // members, opens the trace. True when it adopted one.
  bool adopt_boot_relay();
  // The bound seat while the session is bound, else -1.
  int local_seat();
  // This poll's input: records and sends it and waits for the confirmed pair (poll mode).
  void exchange_input(std::uint16_t buttons, float stick_x, float stick_y);
  // The synchronized input of port 0 or 1 for the current poll or frame; false when there is none.
  bool port_input(int port, std::uint16_t& buttons, float& stick_x, float& stick_y);
  // Once per game frame: true when the frame may run in step (or there is no lockstep).
  bool frame_barrier();
  // The window title that adoption chose, once.
  std::optional<std::string> take_window_title();
  std::string status();

  // ---- operations (caller holds the mutex) ----

  void receive_frames();
  bool confirmed_input_ready();
  // Frame-tagged inputs of barrier frame `frame`: own recorded for frame + 4, both seats' for frame.
  bool exchange_frame_input(std::uint32_t frame);
  void apply_inputs_trace(std::uint32_t relative, std::uint32_t local_tick, std::uint32_t remote_tick);
  void report_digest_mismatch(std::uint32_t frame);
  // The epoch of barrier frame `frame`: the host sends its state, the joiner applies the host's.
  bool sync_gameplay_epoch(std::uint32_t frame);

  LockstepState& state() { return s_; }
  // The clock its waits and time-outs read.
  tessim::Clock& clock();
  // Closes the relay: online play ends, every operation returns at once.
  void close_session();
  // How many times a wait has slept since the session was made (any thread may read it).
  std::uint64_t wait_sleeps() const { return wait_sleeps_.load(std::memory_order_relaxed); }

  // The conversions of a pad: an axis clamped to -1..1 (NaN as 0) times 127, truncated; back,
  // divided by 127.
  static std::uint32_t pack_pad(std::uint16_t buttons, float stick_x, float stick_y);
  static void unpack_pad(std::uint32_t word, std::uint16_t& buttons, float& stick_x, float& stick_y);

 private:
  bool bound() const;
  std::uint16_t own_seat() const;
  std::uint16_t peer_seat() const;
  std::uint32_t next_sequence() { return s_.sequence++; }
  bool send(std::uint16_t seat, std::span<const std::uint8_t> frame);
  // One wait's time: what it has counted (each pass at most a bounded part of the time since the
  // last, see kPassCountsAtMost) and when it sends again what the peer may lack.
  struct WaitTime {
    std::uint64_t last = 0;
    std::uint64_t waited = 0;
    std::uint64_t resend_at = 0;
    // Counts the pass; true when the resend is due (and the next one set).
    bool pass(tessim::Clock& c);
  };
  WaitTime begin_wait();
  // Releases the mutex around one pass of a wait. On the steady clock (the program's) the thread
  // sleeps on the relay's socket until a datagram waits or `until_ns` (at least `ms`
  // milliseconds); on any other clock it sleeps `ms` milliseconds of that clock.
  void sleep_unlocked(std::uint32_t ms, std::uint64_t until_ns);
  // Sends the peer again what it may still wait for (see `last_report_`).
  void resend_pending();
  void dispatch(const std::uint8_t* frame, std::size_t length, std::uint16_t source);
  // A frame of the peer numbered far from its highest sequence (see sequence_far_ahead):
  // refused with a trace line at most every few seconds.
  bool refuse_far_sequence(std::uint32_t sequence);
  void receive_epoch_chunk(const std::uint8_t* payload, std::size_t length);
  void send_epoch_chunks(std::uint16_t seat);
  void send_epoch_ack(std::uint16_t seat);
  void reset_after_epoch();
  void open_trace(std::uint16_t seat, std::uint32_t seed);
  void trace(const std::string& line);
  bool trace_good() const;
  RdramView view() const { return {rdram_, kRdramSize}; }

  std::recursive_mutex& mutex_;
  std::uint8_t* const rdram_;
  const std::filesystem::path data_folder_;
  tessim::Clock* const clock_;
  BootRelaySource take_relay_;
  int lock_depth_ = 0;  // under the mutex
  std::atomic<std::uint64_t> wait_sleeps_{0};
  // What every wait resends, as the peer may still lack it: the report of the last barrier frame,
  // the input frame of its frame-tagged exchange (both until an epoch renumbers the frames) and
  // the input frame of the last poll.
  std::vector<std::uint8_t> last_report_;
  std::vector<std::uint8_t> last_frame_input_;
  std::vector<std::uint8_t> last_poll_frame_;
  std::FILE* trace_ = nullptr;
  bool trace_failed_ = false;
  LockstepState s_;
};

}  // namespace velk
