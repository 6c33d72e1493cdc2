/*
 * Turns the seats' input datagrams into a gapless sequence of 36-byte tick records, kept in a
 * bounded memory window and, once a journal is attached, in a file. Inputs wait in a ring of
 * slots; next_tick freezes those of one tick, and complete_tick adds the digest of the resulting
 * state and appends the record. The journal head ties this together: it is the next tick to
 * release, the number of records and the index of the next one. A journal can be attached only
 * before the first tick, and each released tick must be completed before another is released.
 * Nothing here takes a lock, so calls must not overlap.
 */
#include "online/authority_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "online/state_digest.h"
#include "online/wire_bytes.h"

namespace velk {

using wire::get_u16;
using wire::get_u32;
using wire::get_u64;
using wire::put_u16;
using wire::put_u32;
using wire::put_u64;

namespace {

// Eight bytes with no terminator. The final '2' belongs to the magic and is not the version:
// versions 1 to 3 all begin this way, with their number in the word at byte 8.
constexpr char kJournalMagic[8] = {'V', 'E', 'L', 'K', 'J', 'N', 'L', '2'};
constexpr std::uint32_t kMatchlessVersion = 1;  // of journals without a match
constexpr std::uint32_t kSessionlessVersion = 2;  // of journals with a match but no session
constexpr std::uint32_t kJournalVersion = 3;      // of the journals this build writes

// Goes on after a partial write from where it stopped. False may leave part of the bytes in the
// file.
bool pwrite_all(int fd, const std::uint8_t* bytes, std::size_t length, off_t offset) {
  while (length > 0) {
    const ssize_t n = ::pwrite(fd, bytes, length, offset);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure; going on would loop without progress.
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

bool pread_all(int fd, std::uint8_t* bytes, std::size_t length, off_t offset) {
  while (length > 0) {
    const ssize_t n = ::pread(fd, bytes, length, offset);
    if (n < 0 && errno == EINTR) continue;
    // 0 is the end of the file and leaves errno as it was. Callers set errno to 0 first, so
    // read_error can tell a short file from a failed read.
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

// The system's text for the failure in errno, or that the file ended early (a read that came
// back short sets none).
std::string read_error(int error) { return error != 0 ? std::strerror(error) : "the file ends before it"; }

std::string hex_bytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  // Room for a blank, two digits and the terminator.
  char byte[4];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", bytes[i]);
    text += byte;
  }
  return text;
}

// What is wrong in a record read from the journal at index `index` (its header `header_size`
// bytes long), or empty when it is sound.
std::string record_problem(const std::uint8_t* bytes, std::uint64_t index, std::size_t header_size) {
  // With a 32-byte header, record 2 is reported at byte 32 + 36 * 2 = 104.
  const std::string where = "record " + std::to_string(index) + " (at byte " +
                            std::to_string(header_size + kTickRecordSize * index) + ")";
  const std::optional<TickRecord> record = decode_tick_record(bytes, kTickRecordSize);
  // Pointer and length are right here, so padding is the only reason left for the decode to fail.
  if (!record) return where + " has padding bytes that are not zero (" + hex_bytes(bytes + 29, 3) + ")";
  // Each record repeats its own index, which shows up records that are shifted, doubled or
  // missing.
  if (record->tick != index) return where + " holds tick " + std::to_string(record->tick);
  return "";
}

std::string hex64(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The stick bytes are signed: 0xFF reads as -1.
void read_input(const std::uint8_t* p, SeatInput& input) {
  input.buttons = get_u16(p);
  input.stick_x = static_cast<std::int8_t>(p[2]);
  input.stick_y = static_cast<std::int8_t>(p[3]);
}

void write_input(std::uint8_t* p, SeatInput input) {
  put_u16(p, input.buttons);
  p[2] = static_cast<std::uint8_t>(input.stick_x);
  p[3] = static_cast<std::uint8_t>(input.stick_y);
}

}  // namespace

// Layout: tick at 0, four inputs of 4 bytes from 4, digest at 20, seat mask at 28, zeros at 29 to
// 31, random word at 32. Writing field by field keeps the struct's own padding out of the file.
void encode_tick_record(const TickRecord& record, std::uint8_t* out) {
  put_u32(out, record.tick);
  for (std::size_t s = 0; s < 4; ++s) write_input(out + 4 + 4 * s, record.inputs[s]);
  put_u64(out + 20, record.state_digest);
  out[28] = record.connected_mask;
  out[29] = out[30] = out[31] = 0;
  put_u32(out + 32, record.rng_word);
}

std::optional<TickRecord> decode_tick_record(const std::uint8_t* bytes, std::size_t length) {
  if (bytes == nullptr || length != kTickRecordSize) return std::nullopt;
  // Non-zero padding marks a damaged record or another layout, so it is refused, not ignored.
  if (bytes[29] != 0 || bytes[30] != 0 || bytes[31] != 0) return std::nullopt;
  TickRecord record;
  record.tick = get_u32(bytes);
  for (std::size_t s = 0; s < 4; ++s) read_input(bytes + 4 + 4 * s, record.inputs[s]);
  record.state_digest = get_u64(bytes + 20);
  record.connected_mask = bytes[28];
  record.rng_word = get_u32(bytes + 32);
  return record;
}

SequenceAge sequence_age(bool has_last, std::uint32_t last, std::uint32_t sequence, bool restart_counts) {
  // The signed difference carries the order across the wrap: after 0xFFFFFFFF the number 1 is 2
  // ahead and counts as new.
  if (!has_last || static_cast<std::int32_t>(sequence - last) > 0) return SequenceAge::kNew;
  // A restarted client counts from low numbers again. The number must be low and also far behind
  // the last one, since one only a little behind may be a datagram that came late.
  if (restart_counts && sequence <= kFreshSequences && last - sequence >= kReorderSequences) {
    return SequenceAge::kRestarted;
  }
  return SequenceAge::kStale;
}

bool sequence_far_past(std::uint32_t last, std::uint32_t sequence, std::uint64_t since_ns) {
  return sequence_far_ahead(last, sequence, since_ns, kFarSequenceGrowthNs);
}

// An interval of 0 becomes 1, as complete_tick divides by it. Only four seats exist, so higher
// mask bits are dropped, and every configured seat begins active.
AuthorityTickStore::AuthorityTickStore(std::uint8_t configured_seats, std::uint32_t checkpoint_interval,
                                       std::uint32_t input_grace)
    : checkpoint_interval_(checkpoint_interval == 0 ? 1 : checkpoint_interval),
      input_grace_(input_grace),
      configured_seats_(static_cast<std::uint8_t>(configured_seats & 0x0F)),
      active_seats_(static_cast<std::uint8_t>(configured_seats & 0x0F)) {}

// Only closes the file; removing a temporary one is left to shutdown.
AuthorityTickStore::~AuthorityTickStore() { close_journal(); }

void AuthorityTickStore::close_journal() {
  close_fd(journal_fd_);
  journal_fd_ = -1;
}

// True when the slot holds this input afterwards. The first input for a seat and tick stands: the
// same one sent again is accepted, a different one is refused and changes nothing.
bool AuthorityTickStore::submit_input(std::uint32_t seat, std::uint32_t tick, SeatInput input) {
  if (seat >= 4 || (configured_seats_ & (1u << seat)) == 0) return false;
  // Takes ticks from the head up to one ring length past it, so two waiting ticks cannot share a
  // slot. The subtraction cannot wrap, because the first test has ruled out older ticks.
  if (tick < journal_head_ || tick - journal_head_ >= kAuthorityInputSlots) return false;
  InputSlot& slot = slots_[tick % kAuthorityInputSlots];
  // A slot still marked with another tick is emptied, or that tick's presence bits would count for
  // this one.
  if (slot.tick != tick) slot = InputSlot{tick, 0, {}};
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << seat);
  if ((slot.presence & bit) == 0) {
    slot.inputs[seat] = input;
    slot.presence |= bit;
    return true;
  }
  return slot.inputs[seat] == input;
}

// Checks the header, then the sequence number, then the batch, and moves the seat's sequence on
// only when all entries were taken. The relay's seat number must agree with both the header and
// the batch.
InputAdmission AuthorityTickStore::admit_input_frame(const std::uint8_t* datagram, std::size_t length,
                                                     std::uint64_t session_id, std::uint16_t source_seat,
                                                     bool seat_silent) {
  if (source_seat < 1 || source_seat > 4) return InputAdmission::kRefused;
  const std::optional<GameFrameHeader> header = decode_game_frame(datagram, length);
  if (!header || header->version != kGameFrameVersion || header->type != kFrameTypeInput ||
      header->session_id != session_id || header->sender_seat != source_seat ||
      header->payload_length != length - kGameFrameHeaderSize) {
    return InputAdmission::kRefused;
  }
  const std::uint32_t l = source_seat - 1u;
  // A seat's first restart is recognised at any time; after that, another counts only while the
  // caller reports the seat silent.
  const SequenceAge age =
      sequence_age(has_sequence_[l], last_sequence_[l], header->sequence, !restarted_[l] || seat_silent);
  if (age == SequenceAge::kStale) return InputAdmission::kStale;
  const std::optional<InputBatch> batch =
      decode_input_batch(datagram + kGameFrameHeaderSize, header->payload_length);
  // Relay seats count from 1 and batch seats from 0: a datagram from relay seat 3 must carry a
  // batch for seat 2.
  if (!batch || batch->seat != l) return InputAdmission::kRefused;
  for (std::uint32_t i = 0; i < batch->count; ++i) {
    // 64 bits keep the sum from wrapping: a batch of two from tick 0xFFFFFFFF reaches 0x100000000
    // and is refused instead of landing on tick 0.
    const std::uint64_t tick = static_cast<std::uint64_t>(batch->first_tick) + i;
    if (tick > 0xFFFFFFFFull) return InputAdmission::kRefused;
    // Entries for ticks already recorded are passed over, so a batch that overlaps the head still
    // delivers its newer ones.
    if (tick < journal_head_) continue;
    // Entries stored before a refusal stay in their slots, but the datagram's number is not
    // recorded.
    if (!submit_input(l, static_cast<std::uint32_t>(tick), batch->entries[i])) return InputAdmission::kRefused;
  }
  last_sequence_[l] = header->sequence;
  has_sequence_[l] = true;
  if (age == SequenceAge::kRestarted) restarted_[l] = true;
  return InputAdmission::kTaken;
}

// A stale datagram counts as accepted here; callers that must tell the two apart use
// admit_input_frame.
bool AuthorityTickStore::accept_input_frame(const std::uint8_t* datagram, std::size_t length,
                                            std::uint64_t session_id, std::uint16_t source_seat) {
  return admit_input_frame(datagram, length, session_id, source_seat) != InputAdmission::kRefused;
}

bool AuthorityTickStore::set_seat_active(std::uint32_t seat, bool active) {
  if (seat >= 4 || (configured_seats_ & (1u << seat)) == 0) return false;
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << seat);
  if (active) {
    active_seats_ |= bit;
  } else {
    active_seats_ &= static_cast<std::uint8_t>(~bit);
    // Forgets the held input, so a seat that comes back starts from neutral instead of repeating
    // what it last pressed.
    last_inputs_[seat] = SeatInput{};
  }
  return true;
}

// Releases the tick at the head once every active seat's input is there or the grace has run out.
// False means wait, or that a released tick is still to be completed.
bool AuthorityTickStore::next_tick(std::uint64_t clock_tick) {
  if (released_) return false;
  const std::uint32_t t = journal_head_;
  const std::uint8_t required = configured_seats_ & active_seats_;
  InputSlot& slot = slots_[t % kAuthorityInputSlots];
  // A slot marked with another tick holds nothing for this one.
  const std::uint8_t present = slot.tick == t ? slot.presence : 0;
  // With tick 100 and a grace of 3, a missing input holds the tick back at clock tick 102 and no
  // longer at 103.
  if ((present & required) != required && clock_tick < static_cast<std::uint64_t>(t) + input_grace_) {
    return false;
  }
  released_tick_ = t;
  if (slot.tick != t) slot = InputSlot{t, 0, {}};
  // The presence and the inputs are copied out, so an input that arrives before complete_tick
  // cannot change what is recorded.
  released_presence_ = slot.presence;
  for (std::uint32_t s = 0; s < 4; ++s) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << s);
    // An inactive seat plays neutral input even if its slot holds some.
    if ((configured_seats_ & bit) == 0 || (active_seats_ & bit) == 0) {
      released_inputs_[s] = SeatInput{};
    } else if ((slot.presence & bit) != 0) {
      released_inputs_[s] = last_inputs_[s] = slot.inputs[s];
    } else {
      // An active seat whose input is late goes on with the last one it played.
      released_inputs_[s] = last_inputs_[s];
    }
  }
  released_ = true;
  return true;
}

// Nothing is recorded unless all checks and the append succeed. After a refusal the tick stays
// released and the head unmoved, so the same tick can be completed again.
std::optional<TickRecord> AuthorityTickStore::complete_tick(std::uint32_t tick, const std::uint8_t* state,
                                                            std::size_t length) {
  if (!released_ || tick != released_tick_ || state == nullptr || length == 0) return std::nullopt;
  // Without a file, memory is the only copy of the records, so the number of them is limited.
  if (journal_fd_ < 0 && memory_.size() >= kAuthorityMemoryOnlyLimit) return std::nullopt;
  TickRecord record;
  record.tick = tick;
  record.inputs = released_inputs_;
  record.state_digest = state_digest64(state, length);
  // Names the seats whose input had arrived at the release, not those marked active.
  record.connected_mask = released_presence_;
  // The first word of a captured state is the game's random-generator word, in host order.
  if (length >= 4) std::memcpy(&record.rng_word, state, 4);
  // The head is a 32-bit count; one more step from its highest value would wrap it to 0.
  if (tick != journal_head_ || journal_head_ == 0xFFFFFFFFu) return std::nullopt;

  // The checkpoint stays in memory: a restart replays the journal from its first tick, so nothing
  // but the record goes to disk on the tick's way.
  const std::uint32_t new_head = journal_head_ + 1;
  std::optional<Checkpoint> checkpoint;
  // With an interval of 30, checkpoints fall at heads 1, 30, 60 and so on. The first gives a state
  // to start from before a full interval has passed.
  if (new_head == 1 || new_head % checkpoint_interval_ == 0) {
    checkpoint = Checkpoint{new_head, record.state_digest, std::vector<std::uint8_t>(state, state + length)};
  }
  // The checkpoint is copied beforehand and put in place afterwards, so a failed append leaves the
  // previous one standing.
  if (!append_record(record)) return std::nullopt;

  journal_head_ = new_head;
  released_ = false;
  // Frees the slot for the tick one ring length later.
  slots_[tick % kAuthorityInputSlots] = InputSlot{};
  if (checkpoint) latest_checkpoint_ = std::move(checkpoint);
  return record;
}

bool AuthorityTickStore::append_record(const TickRecord& record) {
  // Record n lies at index n of the file and of the memory journal.
  if (record.tick != journal_head_) return false;
  // The file comes first: a record reaches memory only when the file has it, so the two cannot
  // disagree about the head.
  if (journal_fd_ >= 0) {
    std::uint8_t bytes[kTickRecordSize];
    encode_tick_record(record, bytes);
    const off_t offset = record_offset(record.tick);
    // One write hands the record to the kernel, so it survives the end of the process. A short
    // write is cut off again, so the file stays as it was.
    if (!pwrite_all(journal_fd_, bytes, sizeof bytes, offset)) {
      if (::ftruncate(journal_fd_, offset) != 0) return false;  // a later open cuts it
      return false;
    }
  }
  push_memory(record);
  return true;
}

// The base is the tick of the oldest record in memory. With a limit of 4096, the 4097th record
// pushes out tick 0 and the base becomes 1.
void AuthorityTickStore::push_memory(const TickRecord& record) {
  memory_.push_back(record);
  if (memory_.size() > memory_limit_) {
    memory_.pop_front();
    ++memory_base_;
  }
}

// Returns how many records were copied, fewer than asked when the head comes first. 0 can also
// mean a failure, and then `out` may be partly overwritten.
std::size_t AuthorityTickStore::read_records(std::uint32_t first, std::size_t count, TickRecord* out) {
  if (first >= journal_head_ || count == 0 || out == nullptr) return 0;
  std::size_t copied = 0;
  if (first < memory_base_) {
    // Records that have left memory exist only in the file; without one they are gone.
    if (journal_fd_ < 0) return 0;
    // With the base at 100, a request for 30 records from tick 90 takes 10 from the file and the
    // other 20 from memory.
    const std::size_t from_file = std::min<std::size_t>(memory_base_ - first, count);
    std::vector<std::uint8_t> bytes(from_file * kTickRecordSize);
    errno = 0;
    if (!pread_all(journal_fd_, bytes.data(), bytes.size(), record_offset(first))) {
      problem_ = journal_path_ + ": records " + std::to_string(first) + " to " + std::to_string(first + from_file - 1) +
                 " cannot be read: " + read_error(errno);
      return 0;
    }
    for (std::size_t i = 0; i < from_file; ++i) {
      const std::uint8_t* at = bytes.data() + i * kTickRecordSize;
      // Records read back are checked again, as the file may have changed since they were written
      // or opened.
      const std::string wrong = record_problem(at, first + i, header_size_);
      if (!wrong.empty()) {
        problem_ = journal_path_ + ": " + wrong;
        return 0;
      }
      out[i] = *decode_tick_record(at, kTickRecordSize);
    }
    copied = from_file;
  }
  while (copied < count) {
    const std::uint64_t tick = static_cast<std::uint64_t>(first) + copied;
    // Cannot go below zero: the file part has filled everything before the base, or has met the
    // whole count and the loop does not run.
    const std::uint64_t position = tick - memory_base_;
    if (position >= memory_.size()) break;
    out[copied++] = memory_[position];
  }
  return copied;
}

// The store must be unused, as a journal's records have to begin at tick 0. Shutdown does not
// reset the head, so a store that has recorded ticks cannot take another journal.
bool AuthorityTickStore::can_attach_journal(const std::string& path, std::uint64_t memory_frames) const {
  return journal_fd_ < 0 && journal_head_ == 0 && !released_ && !path.empty() && memory_frames != 0;
}

bool AuthorityTickStore::create_journal(const std::string& path, std::uint64_t memory_frames, bool temporary,
                                        const JournalMatch& match, std::uint64_t session) {
  problem_.clear();
  if (!can_attach_journal(path, memory_frames)) {
    problem_ = path + ": not created: the store holds a journal or ticks already, or no memory for records";
    return false;
  }
  // The same range open_journal demands, so no journal is written that could not be opened again.
  if (match.players < 1 || match.players > 4) {
    problem_ = path + ": not created: a match of " + std::to_string(match.players) + " players";
    return false;
  }
  // A temporary journal lives in a shared folder: its name must be new, so a file or link planted
  // there makes the create fail instead of being written through.
  const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (temporary ? O_EXCL : O_TRUNC);
  // Readable and writable by the owner alone. A path whose last part is a symbolic link fails with
  // ELOOP.
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) {
    problem_ = path + ": cannot be created: " + (errno == ELOOP ? "it is a symbolic link" : read_error(errno));
    return false;
  }
  std::uint8_t header[kJournalHeaderSize] = {};
  std::memcpy(header, kJournalMagic, 8);
  put_u32(header + 8, kJournalVersion);
  put_u32(header + 12, static_cast<std::uint32_t>(kTickRecordSize));
  put_u32(header + 16, match.players);
  put_u32(header + 20, match_settings_word(match.settings));
  // A session of 0 is written as it is and reads back as none recorded.
  put_u64(header + 24, session);
  errno = 0;
  if (!pwrite_all(fd, header, sizeof header, 0)) {
    problem_ = path + ": its header cannot be written: " + read_error(errno);
    ::close(fd);
    // No later start looks for a temporary name, so the file is removed. A lasting one stays, and
    // open_journal makes a journal anew from a header cut short.
    if (temporary) ::unlink(path.c_str());
    return false;
  }
  // The store's fields change only once the header is written, so a failed create can be tried
  // again under another name.
  journal_fd_ = fd;
  journal_path_ = path;
  header_size_ = kJournalHeaderSize;
  journal_match_ = match;
  journal_session_ = session != 0 ? std::optional<std::uint64_t>(session) : std::nullopt;
  remove_at_exit_ = temporary;
  memory_limit_ = memory_frames;
  return true;
}

// Checks the header and every record before the store takes the journal over; a refusal closes the
// file and leaves its reason in the problem text. A session of 0 skips the comparison with the
// recorded one.
bool AuthorityTickStore::open_journal(const std::string& path, std::uint64_t memory_frames, std::uint64_t session,
                                      const JournalMatch& match_if_empty) {
  problem_.clear();
  if (!can_attach_journal(path, memory_frames)) {
    problem_ = path + ": not opened: the store holds a journal or ticks already, or no memory for records";
    return false;
  }
  int fd = -1;
  // The reason is built before this runs, so the close cannot disturb the errno it reports.
  const auto refuse = [&](const std::string& why) {
    close_fd(fd);
    problem_ = path + ": " + why;
    return false;
  };
  fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return refuse(errno == ELOOP ? "is a symbolic link" : "cannot be opened: " + read_error(errno));
  std::uint8_t header[kJournalHeaderSize];
  struct stat info {};
  // Pipes, devices and folders have no records at fixed offsets.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return refuse("is not a regular file");
  if (info.st_size < static_cast<off_t>(kJournalHeaderSize)) {
    // An authority that ends between the file's creation and its header's write leaves an empty
    // file (or the header's beginning): it journaled no tick, and the journal is made anew.
    std::uint8_t begun[kJournalHeaderSize] = {};
    const auto size = static_cast<std::size_t>(info.st_size);
    errno = 0;
    if (!pread_all(fd, begun, size, 0)) return refuse("its header cannot be read: " + read_error(errno));
    // An empty file compares equal, as no byte is compared. From 12 bytes on the version can be
    // read: version 1 is left out because its whole header is 16 bytes, so a file of 20 bytes is a
    // version 1 journal with a torn record.
    if (std::memcmp(begun, kJournalMagic, std::min<std::size_t>(size, 8)) == 0 &&
        (size < 12 || get_u32(begun + 8) == kJournalVersion || get_u32(begun + 8) == kSessionlessVersion)) {
      // Closed first, because create_journal opens the path itself and cuts the file to nothing.
      close_fd(fd);
      return create_journal(path, memory_frames, false, match_if_empty, session);
    }
  }
  if (info.st_size < static_cast<off_t>(kJournalHeaderSizeV1)) {
    return refuse("is " + std::to_string(info.st_size) + " bytes long, shorter than its 16-byte header");
  }
  errno = 0;
  // Only the first 16 bytes, which all versions share; the version found there tells whether 16
  // more follow.
  if (!pread_all(fd, header, kJournalHeaderSizeV1, 0)) {
    return refuse("its header cannot be read: " + read_error(errno));
  }
  if (std::memcmp(header, kJournalMagic, 8) != 0) {
    return refuse("does not begin with \"VELKJNL2\" (it begins with " + hex_bytes(header, 8) + ")");
  }
  const std::uint32_t version = get_u32(header + 8);
  if (version != kMatchlessVersion && version != kSessionlessVersion && version != kJournalVersion) {
    return refuse("has version " + std::to_string(version) + "; this build reads versions 1 to 3");
  }
  // Offsets are computed from the record size, so another size would misplace every record after
  // the first.
  if (get_u32(header + 12) != kTickRecordSize) {
    return refuse("has records of " + std::to_string(get_u32(header + 12)) +
                  " bytes; this build reads records of 36 bytes");
  }
  // Versions 2 and 3 record the match they play, and 3 its session; a journal of version 1 does
  // not. One of version 2 was named after its session by the build that wrote it: that name is
  // all that tells its session, and a match such a build journaled resumes.
  std::optional<JournalMatch> match;
  std::optional<std::uint64_t> recorded_session;
  const std::size_t header_size = version == kMatchlessVersion ? kJournalHeaderSizeV1 : kJournalHeaderSize;
  if (version != kMatchlessVersion) {
    if (info.st_size < static_cast<off_t>(kJournalHeaderSize)) {
      return refuse("is " + std::to_string(info.st_size) + " bytes long, shorter than its 32-byte header");
    }
    errno = 0;
    if (!pread_all(fd, header, kJournalHeaderSize, 0)) {
      return refuse("its header cannot be read: " + read_error(errno));
    }
    const std::uint32_t players = get_u32(header + 16);
    const std::uint32_t word = get_u32(header + 20);
    const std::optional<SessionSettings> settings = read_match_settings_word(word);
    if (players < 1 || players > 4) {
      return refuse("records a match of " + std::to_string(players) + " players (1 to 4)");
    }
    if (!settings) {
      char text[9];
      std::snprintf(text, sizeof text, "%08x", word);
      return refuse(std::string("records match settings this build does not read (word ") + text + ")");
    }
    // Version 3 keeps the session in these bytes; in version 2 they must be zero.
    if (version == kSessionlessVersion && std::any_of(header + 24, header + 32, [](std::uint8_t b) { return b != 0; })) {
      return refuse("has header bytes 24 to 31 that are not zero (" + hex_bytes(header + 24, 8) + ")");
    }
    if (version == kJournalVersion && get_u64(header + 24) != 0) recorded_session = get_u64(header + 24);
    // Catches a journal renamed or copied to another session's name. It is passed over when either
    // side names no session.
    if (recorded_session && session != 0 && *recorded_session != session) {
      return refuse("is the journal of session " + hex64(*recorded_session) + ", not of this session " +
                    hex64(session));
    }
    match = JournalMatch{players, *settings};
  }
  // record_offset works from this field, so it has to be set before the cut and the reads below.
  header_size_ = header_size;
  const std::uint64_t body = static_cast<std::uint64_t>(info.st_size) - header_size;
  const std::uint64_t count = body / kTickRecordSize;
  // Ticks are 32-bit, so a longer file cannot be numbered.
  if (count > 0xFFFFFFFFull) return refuse("holds " + std::to_string(count) + " records, more than a match has ticks");
  // The only repair: a record torn by a crash during its write is cut off.
  if (body % kTickRecordSize != 0 && ::ftruncate(fd, record_offset(count)) != 0) {
    return refuse("its torn last record (" + std::to_string(body % kTickRecordSize) +
                  " bytes) cannot be cut off: " + read_error(errno));
  }

  std::deque<TickRecord> memory;
  const std::uint64_t keep = memory_frames;
  // Reading 4096 records at a time bounds the buffer to 147456 bytes, however long the journal is.
  constexpr std::size_t kChunk = 4096;
  std::vector<std::uint8_t> bytes(kChunk * kTickRecordSize);
  for (std::uint64_t at = 0; at < count;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, count - at));
    errno = 0;
    if (!pread_all(fd, bytes.data(), n * kTickRecordSize, record_offset(at))) {
      return refuse("records from " + std::to_string(at) + " on cannot be read: " + read_error(errno));
    }
    for (std::size_t i = 0; i < n; ++i, ++at) {
      const std::uint8_t* record = bytes.data() + i * kTickRecordSize;
      // Every record is checked, including those that will not stay in memory.
      const std::string wrong = record_problem(record, at, header_size);
      if (!wrong.empty()) return refuse(wrong);
      memory.push_back(*decode_tick_record(record, kTickRecordSize));
      // Only the newest records are kept, up to the limit; read_records fetches the others from
      // the file.
      if (memory.size() > keep) memory.pop_front();
    }
  }

  // Everything that can refuse the journal is behind, so the store takes it over as a whole.
  memory_ = std::move(memory);
  journal_head_ = static_cast<std::uint32_t>(count);
  // 5000 records with a limit of 4096 leave the base at 904.
  memory_base_ = static_cast<std::uint32_t>(count - memory_.size());
  // A seat whose input is late on the next tick goes on from the last recorded one.
  if (!memory_.empty()) last_inputs_ = memory_.back().inputs;
  journal_fd_ = fd;
  journal_path_ = path;
  // Empty for a version 1 journal, which tells the caller to play its own match.
  journal_match_ = match;
  journal_session_ = recorded_session;
  memory_limit_ = memory_frames;
  // An opened journal outlives the process, so shutdown must not remove it.
  remove_at_exit_ = false;
  latest_checkpoint_.reset();
  return true;
}

// Valid only once the header size is known, as it differs between versions: record 2 begins at
// byte 88 after a 16-byte header and at 104 after a 32-byte one.
off_t AuthorityTickStore::record_offset(std::uint64_t tick) const {
  return static_cast<off_t>(header_size_ + kTickRecordSize * tick);
}

// May be called twice: the descriptor and the path are both reset, so the second call neither
// closes nor removes anything. The head is kept.
void AuthorityTickStore::shutdown() {
  close_journal();
  if (remove_at_exit_ && !journal_path_.empty()) ::unlink(journal_path_.c_str());
  latest_checkpoint_.reset();
  journal_path_.clear();
  memory_.clear();
}

}  // namespace velk
