// The dedicated authority's memory of a match. `AuthorityTickStore` collects each seat's input per
// tick, releases the next tick once every required input is there (or a grace has passed on the
// tick clock), turns each completed tick into a `TickRecord` with the digest of the resulting
// state, appends it to the journal file and to a bounded memory journal, and keeps the latest
// checkpoint of the full state in memory. A restart replays the journal from its first tick, so
// no state is written to disk beside it.
//
// Journal format (all numbers big-endian):
//   "VELKJNL2", u32 version 3, u32 record size 36, u32 player count (1..4), u32 match settings
//   word (online/game_frame.h), u64 session, then record n (tick n) at 32 + 36 n. A journal of
//   version 2 has the same layout with 8 zero bytes in place of the session (an earlier build's,
//   which named the file after its session alone); one of version 1 has the first three fields
//   alone (16 bytes, records at 16 + 36 n) and records no match.
//
// No lock of its own: the authority calls every operation with its lock held.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "online/game_frame.h"

namespace velk {

inline constexpr std::size_t kJournalHeaderSize = 32;    // of the journals this build writes
inline constexpr std::size_t kJournalHeaderSizeV1 = 16;  // of a journal of version 1
inline constexpr std::size_t kTickRecordSize = 36;
inline constexpr std::uint32_t kAuthorityInputSlots = 256;
inline constexpr std::uint64_t kAuthorityMemoryOnlyLimit = 1000000;

struct TickRecord {
  std::uint32_t tick = 0;
  std::array<SeatInput, 4> inputs{};
  std::uint64_t state_digest = 0;
  std::uint8_t connected_mask = 0;
  std::uint32_t rng_word = 0;

  bool operator==(const TickRecord&) const = default;
};

// 36 bytes into `out`.
void encode_tick_record(const TickRecord& record, std::uint8_t* out);
// Refuses anything but 36 bytes whose three padding bytes are zero.
std::optional<TickRecord> decode_tick_record(const std::uint8_t* bytes, std::size_t length);

// How a datagram's header sequence stands to the last one taken from its seat: new when none was
// taken or it is later (as a 32-bit serial number); from a restarted client when it is one of a
// client's first kFreshSequences and lies kReorderSequences or more before the last one taken (a
// player back with a new program, whose numbering begins again) and `restart_counts`; stale
// otherwise (a datagram repeated, replayed or overtaken on the way), which tells nothing of the
// seat now. A seat's first restart counts at once; a later one only after the seat has been silent
// for kRestartSilenceNs, as a program that stops and starts again is, so that replays of a seat's
// early datagrams (which look like a restart, again and again) count once at most.
enum class SequenceAge { kNew, kStale, kRestarted };
inline constexpr std::uint32_t kFreshSequences = 1024;
inline constexpr std::uint32_t kReorderSequences = 64;
inline constexpr std::uint64_t kRestartSilenceNs = 1'000'000'000;
SequenceAge sequence_age(bool has_last, std::uint32_t last, std::uint32_t sequence, bool restart_counts = true);

// A client sends a few frames a tick: a sequence far ahead (see sequence_far_ahead) of the last one
// taken from its seat, with 16 more allowed for every millisecond since, comes from no client of
// the seat.
inline constexpr std::uint64_t kFarSequenceGrowthNs = 62'500;
bool sequence_far_past(std::uint32_t last, std::uint32_t sequence, std::uint64_t since_ns);

// What the tick store made of an input frame.
enum class InputAdmission { kRefused, kStale, kTaken };

// What a match is played with beyond its inputs, recorded in the journal's header: a restart
// plays these, whatever its own settings say.
struct JournalMatch {
  std::uint32_t players = 4;
  SessionSettings settings;

  bool operator==(const JournalMatch&) const = default;
};

// The state at the start of `tick` (the journal head after the tick that produced it).
struct Checkpoint {
  std::uint32_t tick = 0;
  std::uint64_t state_digest = 0;
  std::vector<std::uint8_t> state;
};

class AuthorityTickStore {
 public:
  explicit AuthorityTickStore(std::uint8_t configured_seats = 15, std::uint32_t checkpoint_interval = 30,
                              std::uint32_t input_grace = 3);
  ~AuthorityTickStore();
  AuthorityTickStore(const AuthorityTickStore&) = delete;
  AuthorityTickStore& operator=(const AuthorityTickStore&) = delete;

  bool submit_input(std::uint32_t seat, std::uint32_t tick, SeatInput input);
  // Taken: its inputs are stored and its sequence is the seat's last. Stale (see sequence_age; a
  // restart after the seat's first counts only when `seat_silent`, it has been silent for
  // kRestartSilenceNs): nothing is stored. Refused: not an input frame of this session from that
  // seat, or one whose inputs do not fit (the inputs before the first that does not stay stored).
  InputAdmission admit_input_frame(const std::uint8_t* datagram, std::size_t length, std::uint64_t session_id,
                                   std::uint16_t source_seat, bool seat_silent = false);
  // Anything but refused.
  bool accept_input_frame(const std::uint8_t* datagram, std::size_t length, std::uint64_t session_id,
                          std::uint16_t source_seat);
  // An inactive seat is not waited for and plays 0 from the next release on; the sequence last
  // taken from it is kept, so that its old datagrams stay stale when they come again.
  bool set_seat_active(std::uint32_t seat, bool active);

  // Releases the journal head as the next tick; `clock_tick` counts whole ticks since the origin.
  bool next_tick(std::uint64_t clock_tick);
  // Completes the released tick with the state it produced; empty when it cannot be completed,
  // in which case the tick stays released.
  std::optional<TickRecord> complete_tick(std::uint32_t tick, const std::uint8_t* state, std::size_t length);
  bool append_record(const TickRecord& record);
  // Copies up to `count` records from tick `first` on into `out`; returns how many.
  std::size_t read_records(std::uint32_t first, std::size_t count, TickRecord* out);

  // A temporary journal is created exclusively (an existing name or link is refused) and removed
  // at shutdown; a persistent one is created or truncated. It records `match` and `session`.
  bool create_journal(const std::string& path, std::uint64_t memory_frames, bool temporary,
                      const JournalMatch& match = {}, std::uint64_t session = 0);
  // Opens an existing journal (version 1 to 3): cuts a torn last record and checks every record.
  // A journal that records a session other than `session` (when both are known, not 0) is
  // refused. A file that holds no more than the beginning of a header (its authority ended before
  // the header was written) is a journal without ticks: it is written anew as create_journal
  // writes a persistent one, with `match` and `session`.
  bool open_journal(const std::string& path, std::uint64_t memory_frames, std::uint64_t session = 0,
                    const JournalMatch& match = {});
  void shutdown();

  const std::array<SeatInput, 4>& released_inputs() const { return released_inputs_; }
  std::uint32_t journal_head() const { return journal_head_; }
  std::uint32_t memory_base() const { return memory_base_; }
  // Of the ticks completed by this store (a journal opened from its file holds none).
  const std::optional<Checkpoint>& latest_checkpoint() const { return latest_checkpoint_; }
  std::uint8_t configured_seats() const { return configured_seats_; }
  std::uint8_t active_seats() const { return active_seats_; }
  // The match the open journal records; nothing for a journal of version 1 or none open.
  const std::optional<JournalMatch>& journal_match() const { return journal_match_; }
  // The session the open journal records; nothing for one of version 1 or 2, or none open.
  std::optional<std::uint64_t> journal_session() const { return journal_session_; }
  bool journal_open() const { return journal_fd_ >= 0; }
  bool released() const { return released_; }
  const std::string& journal_path() const { return journal_path_; }
  // Why the last create_journal, open_journal or read_records from the disk that failed did: the
  // file's path and what is wrong with it (the record and what it holds, the magic, version, size
  // or session found, the system's reason).
  const std::string& problem() const { return problem_; }

 private:
  struct InputSlot {
    std::uint32_t tick = 0;
    std::uint8_t presence = 0;
    std::array<SeatInput, 4> inputs{};
  };

  bool can_attach_journal(const std::string& path, std::uint64_t memory_frames) const;
  void push_memory(const TickRecord& record);
  off_t record_offset(std::uint64_t tick) const;
  void close_journal();

  std::array<InputSlot, kAuthorityInputSlots> slots_{};
  std::array<SeatInput, 4> released_inputs_{};
  std::array<SeatInput, 4> last_inputs_{};
  std::array<std::uint32_t, 4> last_sequence_{};
  std::array<bool, 4> has_sequence_{};
  std::array<bool, 4> restarted_{};  // a restart of the seat's input numbering was taken
  std::deque<TickRecord> memory_;
  std::uint64_t memory_limit_ = kAuthorityMemoryOnlyLimit;
  std::uint32_t memory_base_ = 0;
  std::string journal_path_;
  std::string problem_;
  int journal_fd_ = -1;
  std::size_t header_size_ = kJournalHeaderSize;
  std::optional<JournalMatch> journal_match_;
  std::optional<std::uint64_t> journal_session_;
  bool remove_at_exit_ = true;
  std::optional<Checkpoint> latest_checkpoint_;
  std::uint32_t journal_head_ = 0;
  std::uint32_t released_tick_ = 0;
  bool released_ = false;
  std::uint8_t released_presence_ = 0;
  std::uint32_t checkpoint_interval_;
  std::uint32_t input_grace_;
  std::uint8_t configured_seats_;
  std::uint8_t active_seats_;
};

}  // namespace velk
