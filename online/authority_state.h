// The dedicated authority's process-wide state, shared by its start, its seat service and its
// tick loop (and read by their tests). Every field is guarded by `lock`, the authority lock: a
// plain mutex that no operation takes twice.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/authority_store.h"
#include "online/dedicated_authority.h"
#include "online/online_io.h"
#include "online/relay_session.h"

namespace velk {

struct RestartCandidate {
  bool held = false;
  std::uint32_t sequence = 0;
  std::uint64_t at = 0;  // clock ns it came
  std::vector<std::uint8_t> frame;
};

// Seat index l (0..3) is relay seat l + 1 and the console controller port the client plays on.
struct SeatService {
  std::array<bool, 4> connected{};
  std::array<std::uint64_t, 4> last_heard{};     // clock ns of the last accepted datagram
  std::array<std::uint32_t, 4> heard_sequence{};  // its header sequence
  std::array<bool, 4> has_heard_sequence{};
  // Canonical frames sent to the seat (to it alone or to all), and their count when its last
  // accepted datagram arrived: a client sends frames as it plays the ticks it is sent.
  std::array<std::uint32_t, 4> frames_sent{};
  std::array<std::uint32_t, 4> frames_sent_heard{};
  // The first frame of what may be a restarted client's new numbering, kept aside until its next
  // frame shows a program that goes on (see restart_candidate in the seat service).
  std::array<RestartCandidate, 4> restart_candidate{};
  std::array<std::uint64_t, 4> refusal_told{};  // clock ns the seat was last told it is refused; 0 = never
  std::array<std::uint64_t, 4> last_snapshot{};  // clock ns, 0 = never
  std::array<std::uint32_t, 4> replay_tick{};    // the first tick the seat still needs
  std::array<bool, 4> disk_replay{};             // the seat's last request was served from the disk
  // The journal answer going out to the seat: it began at replay_first, and records
  // replay_next .. replay_end - 1 are still to send.
  std::array<std::uint32_t, 4> replay_first{};
  std::array<std::uint32_t, 4> replay_next{};
  std::array<std::uint32_t, 4> replay_end{};
  // The header sequence of the last control frame taken from the seat (kept when it times out,
  // so that its old datagrams stay stale).
  std::array<std::uint32_t, 4> control_sequence{};
  std::array<bool, 4> has_control_sequence{};
  std::uint8_t seen = 0;           // sent a control frame since it last timed out
  std::uint8_t snapshot_due = 0;   // owed a snapshot
  std::uint8_t initial_due = 0;    // owed the initial snapshot
  std::uint8_t bootstrap = 0;      // asked to start from nothing
  std::uint8_t replay = 0;         // owed journal records
  std::uint8_t round_robin = 0;    // where the next search for a seat owed a snapshot begins
  std::vector<std::uint8_t> initial_snapshot;  // empty until taken
  std::uint32_t last_refresh_tick = 0xFFFFFFFFu;
};

// Lines that a flood could multiply: at most 20 rejected datagrams are printed per second, the
// rest counted and reported once the second is over.
struct RejectedLog {
  std::uint64_t window_start = 0;
  std::uint32_t printed = 0;
  std::uint32_t unprinted = 0;
};

struct AuthorityState {
  std::mutex lock;

  bool active = false;  // never cleared once set, except by a reset (tests)
  std::uint64_t session_id = 0;
  std::unique_ptr<UdpOnlineIo> transport;
  std::unique_ptr<RelaySession> relay;  // over `transport`; declared after it, so it goes first
  std::uint32_t packet_sequence = 0;
  std::int64_t clock_origin = 0;  // clock ns of tick 0 of the schedule
  std::uint32_t current_tick = 0;
  bool tick_in_progress = false;
  std::array<SeatInput, 4> port_inputs{};
  bool recovering = false;
  bool replaying = false;
  std::uint32_t player_count = 4;
  // The authority's own, or those its resumed journal recorded; carried with every state it sends.
  SessionSettings match_settings;
  std::unique_ptr<AuthorityTickStore> store;

  SeatService seats;
  std::uint32_t snapshot_messages = 0;  // the transfer id of the last snapshot sent
  bool pump_announced = false;
  std::uint32_t input_lines = 0;
  std::uint32_t waiting_lines = 0;
  RejectedLog rejected;
  RefusalLine foreign_seat_line;  // datagrams of relay seats beyond the player count
  RefusalLine far_sequence_line;  // datagrams numbered far past their seat's last one taken

  // The worker thread and its stop request (its own small lock, so a stop never waits for the
  // authority lock).
  std::thread worker;
  std::mutex worker_lock;
  std::condition_variable worker_wake;
  bool worker_stop = false;
};

// Built before main, with the tick store (seat mask 15, checkpoints every 30 ticks, a grace of
// 3 ticks); never destroyed.
AuthorityState& authority_state();
std::unique_ptr<AuthorityTickStore> new_authority_tick_store();
tessim::Clock& authority_clock();

// Asks the worker to stop and joins it. Called without the authority lock, which the worker's
// step takes: every start stops the previous worker before it takes the lock.
void stop_authority_worker(AuthorityState& s);
// The state folder with its parents; the folder itself is made owner-only. True when it is there.
bool create_state_folder(const std::string& path);
// Overwrites a credential's bytes before it is emptied.
void wipe_secret(std::string& secret);

// Pieces of the start, the seat service and the tick loop that run with the lock already held.
bool start_dedicated_authority_locked(AuthorityState& s, std::uint64_t session_id, const AuthorityRelay& relay,
                                      std::span<const std::uint8_t> token, std::string& error);
// `answer_end`, in the frame's second word: for a record of a journal answer, the tick after the
// answer's last (0 for a tick published as it completes).
bool publish_canonical_frame_locked(AuthorityState& s, const TickRecord& record, std::uint16_t destination,
                                    std::uint32_t answer_end = 0);
bool send_snapshot_locked(AuthorityState& s, std::uint32_t tick, std::uint16_t destination,
                          std::span<const std::uint8_t> state, std::uint64_t digest);
// Prints the line (the text is one of this module's own), flushes and ends the process abnormally.
[[noreturn]] void end_authority_abnormally(const char* line);

}  // namespace velk
