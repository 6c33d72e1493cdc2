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
#include "platform/safe_write.h"

namespace velk {

using wire::get_u16;
using wire::get_u32;
using wire::get_u64;
using wire::put_u16;
using wire::put_u32;
using wire::put_u64;

namespace {

constexpr char kJournalMagic[8] = {'V', 'E', 'L', 'K', 'J', 'N', 'L', '2'};
constexpr char kSnapshotMagic[8] = {'V', 'E', 'L', 'K', 'S', 'N', 'P', '1'};
constexpr std::uint32_t kFileVersion = 1;     // of the snapshot files and of journals without a match
constexpr std::uint32_t kJournalVersion = 2;  // of the journals this build writes

bool pwrite_all(int fd, const std::uint8_t* bytes, std::size_t length, off_t offset) {
  while (length > 0) {
    const ssize_t n = ::pwrite(fd, bytes, length, offset);
    if (n < 0 && errno == EINTR) continue;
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
  const std::string where = "record " + std::to_string(index) + " (at byte " +
                            std::to_string(header_size + kTickRecordSize * index) + ")";
  const std::optional<TickRecord> record = decode_tick_record(bytes, kTickRecordSize);
  if (!record) return where + " has padding bytes that are not zero (" + hex_bytes(bytes + 29, 3) + ")";
  if (record->tick != index) return where + " holds tick " + std::to_string(record->tick);
  return "";
}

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
  if (!has_last || static_cast<std::int32_t>(sequence - last) > 0) return SequenceAge::kNew;
  if (restart_counts && sequence <= kFreshSequences && last - sequence >= kReorderSequences) {
    return SequenceAge::kRestarted;
  }
  return SequenceAge::kStale;
}

bool sequence_far_past(std::uint32_t last, std::uint32_t sequence, std::uint64_t since_ns) {
  return sequence_far_ahead(last, sequence, since_ns, kFarSequenceGrowthNs);
}

AuthorityTickStore::AuthorityTickStore(std::uint8_t configured_seats, std::uint32_t checkpoint_interval,
                                       std::uint32_t input_grace)
    : checkpoint_interval_(checkpoint_interval == 0 ? 1 : checkpoint_interval),
      input_grace_(input_grace),
      configured_seats_(static_cast<std::uint8_t>(configured_seats & 0x0F)),
      active_seats_(static_cast<std::uint8_t>(configured_seats & 0x0F)) {}

AuthorityTickStore::~AuthorityTickStore() { close_journal(); }

void AuthorityTickStore::close_journal() {
  close_fd(journal_fd_);
  journal_fd_ = -1;
}

bool AuthorityTickStore::submit_input(std::uint32_t seat, std::uint32_t tick, SeatInput input) {
  if (seat >= 4 || (configured_seats_ & (1u << seat)) == 0) return false;
  if (tick < journal_head_ || tick - journal_head_ >= kAuthorityInputSlots) return false;
  InputSlot& slot = slots_[tick % kAuthorityInputSlots];
  if (slot.tick != tick) slot = InputSlot{tick, 0, {}};
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << seat);
  if ((slot.presence & bit) == 0) {
    slot.inputs[seat] = input;
    slot.presence |= bit;
    return true;
  }
  return slot.inputs[seat] == input;
}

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
  const SequenceAge age =
      sequence_age(has_sequence_[l], last_sequence_[l], header->sequence, !restarted_[l] || seat_silent);
  if (age == SequenceAge::kStale) return InputAdmission::kStale;
  const std::optional<InputBatch> batch =
      decode_input_batch(datagram + kGameFrameHeaderSize, header->payload_length);
  if (!batch || batch->seat != l) return InputAdmission::kRefused;
  for (std::uint32_t i = 0; i < batch->count; ++i) {
    const std::uint64_t tick = static_cast<std::uint64_t>(batch->first_tick) + i;
    if (tick > 0xFFFFFFFFull) return InputAdmission::kRefused;
    if (tick < journal_head_) continue;
    if (!submit_input(l, static_cast<std::uint32_t>(tick), batch->entries[i])) return InputAdmission::kRefused;
  }
  last_sequence_[l] = header->sequence;
  has_sequence_[l] = true;
  if (age == SequenceAge::kRestarted) restarted_[l] = true;
  return InputAdmission::kTaken;
}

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
    last_inputs_[seat] = SeatInput{};
  }
  return true;
}

bool AuthorityTickStore::next_tick(std::uint64_t clock_tick) {
  if (released_) return false;
  const std::uint32_t t = journal_head_;
  const std::uint8_t required = configured_seats_ & active_seats_;
  InputSlot& slot = slots_[t % kAuthorityInputSlots];
  const std::uint8_t present = slot.tick == t ? slot.presence : 0;
  if ((present & required) != required && clock_tick < static_cast<std::uint64_t>(t) + input_grace_) {
    return false;
  }
  released_tick_ = t;
  if (slot.tick != t) slot = InputSlot{t, 0, {}};
  released_presence_ = slot.presence;
  for (std::uint32_t s = 0; s < 4; ++s) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << s);
    if ((configured_seats_ & bit) == 0 || (active_seats_ & bit) == 0) {
      released_inputs_[s] = SeatInput{};
    } else if ((slot.presence & bit) != 0) {
      released_inputs_[s] = last_inputs_[s] = slot.inputs[s];
    } else {
      released_inputs_[s] = last_inputs_[s];
    }
  }
  released_ = true;
  return true;
}

std::optional<TickRecord> AuthorityTickStore::complete_tick(std::uint32_t tick, const std::uint8_t* state,
                                                            std::size_t length) {
  if (!released_ || tick != released_tick_ || state == nullptr || length == 0) return std::nullopt;
  if (journal_fd_ < 0 && memory_.size() >= kAuthorityMemoryOnlyLimit) return std::nullopt;
  TickRecord record;
  record.tick = tick;
  record.inputs = released_inputs_;
  record.state_digest = state_digest64(state, length);
  record.connected_mask = released_presence_;
  // The first word of a captured state is the game's random-generator word, in host order.
  if (length >= 4) std::memcpy(&record.rng_word, state, 4);
  if (tick != journal_head_ || journal_head_ == 0xFFFFFFFFu) return std::nullopt;

  // The checkpoint's snapshot goes to disk before the record that completes its tick, so a
  // journal that holds a tick has a snapshot at or below its head while the folder takes them
  // (the first after tick 0). A snapshot that cannot be written costs nothing but the file: the
  // journal alone resumes the match.
  const std::uint32_t new_head = journal_head_ + 1;
  std::optional<Checkpoint> checkpoint;
  if (new_head == 1 || new_head % checkpoint_interval_ == 0) {
    checkpoint = Checkpoint{new_head, record.state_digest, std::vector<std::uint8_t>(state, state + length)};
    if (snapshots_enabled_) checkpoint_storage_ok_ = write_snapshot(*checkpoint);
  }
  if (!append_record(record)) return std::nullopt;

  journal_head_ = new_head;
  released_ = false;
  slots_[tick % kAuthorityInputSlots] = InputSlot{};
  if (checkpoint) latest_checkpoint_ = std::move(checkpoint);
  return record;
}

bool AuthorityTickStore::append_record(const TickRecord& record) {
  // Record n lies at index n of the file and of the memory journal.
  if (record.tick != journal_head_) return false;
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

void AuthorityTickStore::push_memory(const TickRecord& record) {
  memory_.push_back(record);
  if (memory_.size() > memory_limit_) {
    memory_.pop_front();
    ++memory_base_;
  }
}

std::size_t AuthorityTickStore::read_records(std::uint32_t first, std::size_t count, TickRecord* out) {
  if (first >= journal_head_ || count == 0 || out == nullptr) return 0;
  std::size_t copied = 0;
  if (first < memory_base_) {
    if (journal_fd_ < 0) return 0;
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
    const std::uint64_t position = tick - memory_base_;
    if (position >= memory_.size()) break;
    out[copied++] = memory_[position];
  }
  return copied;
}

bool AuthorityTickStore::can_attach_journal(const std::string& path, std::uint64_t memory_frames) const {
  return journal_fd_ < 0 && journal_head_ == 0 && !released_ && !path.empty() && memory_frames != 0;
}

bool AuthorityTickStore::create_journal(const std::string& path, std::uint64_t memory_frames, bool temporary,
                                        const JournalMatch& match) {
  problem_.clear();
  if (!can_attach_journal(path, memory_frames)) {
    problem_ = path + ": not created: the store holds a journal or ticks already, or no memory for records";
    return false;
  }
  if (match.players < 1 || match.players > 4) {
    problem_ = path + ": not created: a match of " + std::to_string(match.players) + " players";
    return false;
  }
  // A temporary journal lives in a shared folder: its name must be new, so a file or link planted
  // there makes the create fail instead of being written through.
  const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (temporary ? O_EXCL : O_TRUNC);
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
  errno = 0;
  if (!pwrite_all(fd, header, sizeof header, 0)) {
    problem_ = path + ": its header cannot be written: " + read_error(errno);
    ::close(fd);
    if (temporary) ::unlink(path.c_str());
    return false;
  }
  if (!temporary) {
    // Snapshots of the journal this one replaces would otherwise pass for its checkpoints.
    for (const char* suffix : {".snapshot.0", ".snapshot.1", ".snapshot.0.tmp", ".snapshot.1.tmp"}) {
      ::unlink((path + suffix).c_str());
    }
  }
  journal_fd_ = fd;
  journal_path_ = path;
  header_size_ = kJournalHeaderSize;
  journal_match_ = match;
  remove_at_exit_ = temporary;
  memory_limit_ = memory_frames;
  snapshots_enabled_ = !temporary;
  return true;
}

bool AuthorityTickStore::open_journal(const std::string& path, std::uint64_t memory_frames) {
  problem_.clear();
  if (!can_attach_journal(path, memory_frames)) {
    problem_ = path + ": not opened: the store holds a journal or ticks already, or no memory for records";
    return false;
  }
  int fd = -1;
  const auto refuse = [&](const std::string& why) {
    close_fd(fd);
    problem_ = path + ": " + why;
    return false;
  };
  fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return refuse(errno == ELOOP ? "is a symbolic link" : "cannot be opened: " + read_error(errno));
  std::uint8_t header[kJournalHeaderSize];
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return refuse("is not a regular file");
  if (info.st_size < static_cast<off_t>(kJournalHeaderSizeV1)) {
    return refuse("is " + std::to_string(info.st_size) + " bytes long, shorter than its 16-byte header");
  }
  errno = 0;
  if (!pread_all(fd, header, kJournalHeaderSizeV1, 0)) {
    return refuse("its header cannot be read: " + read_error(errno));
  }
  if (std::memcmp(header, kJournalMagic, 8) != 0) {
    return refuse("does not begin with \"VELKJNL2\" (it begins with " + hex_bytes(header, 8) + ")");
  }
  const std::uint32_t version = get_u32(header + 8);
  if (version != kFileVersion && version != kJournalVersion) {
    return refuse("has version " + std::to_string(version) + "; this build reads versions 1 and 2");
  }
  if (get_u32(header + 12) != kTickRecordSize) {
    return refuse("has records of " + std::to_string(get_u32(header + 12)) +
                  " bytes; this build reads records of 36 bytes");
  }
  // Version 2 records the match it plays; a journal of version 1 does not.
  std::optional<JournalMatch> match;
  const std::size_t header_size = version == kFileVersion ? kJournalHeaderSizeV1 : kJournalHeaderSize;
  if (version == kJournalVersion) {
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
    if (std::any_of(header + 24, header + 32, [](std::uint8_t b) { return b != 0; })) {
      return refuse("has header bytes 24 to 31 that are not zero (" + hex_bytes(header + 24, 8) + ")");
    }
    match = JournalMatch{players, *settings};
  }
  header_size_ = header_size;
  const std::uint64_t body = static_cast<std::uint64_t>(info.st_size) - header_size;
  const std::uint64_t count = body / kTickRecordSize;
  if (count > 0xFFFFFFFFull) return refuse("holds " + std::to_string(count) + " records, more than a match has ticks");
  // The only repair: a record torn by a crash during its write is cut off.
  if (body % kTickRecordSize != 0 && ::ftruncate(fd, record_offset(count)) != 0) {
    return refuse("its torn last record (" + std::to_string(body % kTickRecordSize) +
                  " bytes) cannot be cut off: " + read_error(errno));
  }

  std::deque<TickRecord> memory;
  const std::uint64_t keep = memory_frames;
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
      const std::string wrong = record_problem(record, at, header_size);
      if (!wrong.empty()) return refuse(wrong);
      memory.push_back(*decode_tick_record(record, kTickRecordSize));
      if (memory.size() > keep) memory.pop_front();
    }
  }

  memory_ = std::move(memory);
  journal_head_ = static_cast<std::uint32_t>(count);
  memory_base_ = static_cast<std::uint32_t>(count - memory_.size());
  if (!memory_.empty()) last_inputs_ = memory_.back().inputs;
  journal_fd_ = fd;
  journal_path_ = path;
  journal_match_ = match;
  memory_limit_ = memory_frames;
  remove_at_exit_ = false;
  snapshots_enabled_ = true;
  // The journal replays from its first tick: a checkpoint is kept when there is a usable one, and
  // its absence leaves problem() saying why.
  read_snapshot();
  return true;
}

off_t AuthorityTickStore::record_offset(std::uint64_t tick) const {
  return static_cast<off_t>(header_size_ + kTickRecordSize * tick);
}

std::string AuthorityTickStore::snapshot_name(std::uint32_t tick) const {
  return journal_path_ + ".snapshot." + static_cast<char>('0' + (tick / checkpoint_interval_) % 2);
}

bool AuthorityTickStore::write_snapshot(const Checkpoint& checkpoint) {
  if (journal_path_.empty() || checkpoint.state.empty() || checkpoint.state.size() > kSnapshotMaxState ||
      state_digest64(checkpoint.state.data(), checkpoint.state.size()) != checkpoint.state_digest) {
    problem_ = journal_path_ + ": the checkpoint of tick " + std::to_string(checkpoint.tick) +
               " is not written: no journal, or its state is empty, too large or not of its digest";
    return false;
  }
  const std::string name = snapshot_name(checkpoint.tick);
  std::vector<std::uint8_t> bytes(kSnapshotHeaderSize + checkpoint.state.size());
  std::memcpy(bytes.data(), kSnapshotMagic, 8);
  put_u32(bytes.data() + 8, kFileVersion);
  put_u32(bytes.data() + 12, checkpoint.tick);
  put_u64(bytes.data() + 16, checkpoint.state_digest);
  put_u32(bytes.data() + 24, static_cast<std::uint32_t>(checkpoint.state.size()));
  put_u32(bytes.data() + 28, 0);
  std::memcpy(bytes.data() + kSnapshotHeaderSize, checkpoint.state.data(), checkpoint.state.size());

  // Written whole under the sibling name, made durable, then moved over the old snapshot and the
  // folder synced: a crash leaves the old file or the new one, never a half-written one under the
  // final name.
  if (platform::write_file_safely(name, bytes) == platform::SafeWrite::written) return true;
  problem_ = name + ": the checkpoint of tick " + std::to_string(checkpoint.tick) +
             " cannot be written: " + std::strerror(errno);
  return false;
}

std::optional<Checkpoint> AuthorityTickStore::read_snapshot_file(const std::string& name, std::string& why) const {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    why = errno == ENOENT ? "is missing" : errno == ELOOP ? "is a symbolic link" : "cannot be opened: " + read_error(errno);
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::uint8_t header[kSnapshotHeaderSize];
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = "is not a regular file";
    return std::nullopt;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  errno = 0;
  if (size < kSnapshotHeaderSize || !pread_all(fd, header, sizeof header, 0)) {
    why = size < kSnapshotHeaderSize ? "is " + std::to_string(size) + " bytes long, shorter than its 32-byte header"
                                     : "its header cannot be read: " + read_error(errno);
    return std::nullopt;
  }
  if (std::memcmp(header, kSnapshotMagic, 8) != 0) {
    why = "does not begin with \"VELKSNP1\" (it begins with " + hex_bytes(header, 8) + ")";
    return std::nullopt;
  }
  if (get_u32(header + 8) != kFileVersion) {
    why = "has version " + std::to_string(get_u32(header + 8)) + "; this build reads version 1";
    return std::nullopt;
  }
  Checkpoint candidate;
  candidate.tick = get_u32(header + 12);
  candidate.state_digest = get_u64(header + 16);
  const std::uint32_t length = get_u32(header + 24);
  if (candidate.tick > journal_head_) {
    why = "is of tick " + std::to_string(candidate.tick) + ", after the journal's " + std::to_string(journal_head_) +
          " ticks";
    return std::nullopt;
  }
  if (length < 1 || length > kSnapshotMaxState) {
    why = "announces " + std::to_string(length) + " state bytes (1 to 16777216)";
    return std::nullopt;
  }
  if (size != kSnapshotHeaderSize + static_cast<std::uint64_t>(length)) {
    why = "is " + std::to_string(size) + " bytes long where its header announces " +
          std::to_string(kSnapshotHeaderSize + static_cast<std::uint64_t>(length));
    return std::nullopt;
  }
  candidate.state.resize(length);
  errno = 0;
  if (!pread_all(fd, candidate.state.data(), length, kSnapshotHeaderSize)) {
    why = "its state cannot be read: " + read_error(errno);
    return std::nullopt;
  }
  if (state_digest64(candidate.state.data(), length) != candidate.state_digest) {
    why = "its state does not match its digest";
    return std::nullopt;
  }
  // The digest covers the state, not the header: the tick is proven by the journal's own record
  // of the state the checkpoint follows, so a damaged tick never pairs a state with the wrong one.
  if (candidate.tick == 0) {
    why = "is of tick 0, before the journal's first tick";
    return std::nullopt;
  }
  std::uint8_t record[kTickRecordSize];
  errno = 0;
  if (!pread_all(journal_fd_, record, sizeof record, record_offset(candidate.tick - 1))) {
    why = "the journal's record of tick " + std::to_string(candidate.tick - 1) + " cannot be read: " + read_error(errno);
    return std::nullopt;
  }
  const std::optional<TickRecord> previous = decode_tick_record(record, sizeof record);
  if (!previous || previous->state_digest != candidate.state_digest) {
    why = "is of tick " + std::to_string(candidate.tick) + ", but its state is not the one the journal records for tick " +
          std::to_string(candidate.tick - 1);
    return std::nullopt;
  }
  return candidate;
}

bool AuthorityTickStore::read_snapshot() {
  std::optional<Checkpoint> kept;
  std::string unusable;  // of each file not kept, what is wrong with it
  for (char n = '0'; n <= '1'; ++n) {
    const std::string name = journal_path_ + ".snapshot." + n;
    std::string why;
    std::optional<Checkpoint> candidate = read_snapshot_file(name, why);
    if (!candidate) unusable += (unusable.empty() ? "" : "; ") + name + ": " + why;
    if (candidate && (!kept || candidate->tick > kept->tick)) kept = std::move(candidate);
  }
  latest_checkpoint_ = std::move(kept);
  if (latest_checkpoint_.has_value() || journal_head_ == 0) return true;
  problem_ = journal_path_ + " holds " + std::to_string(journal_head_) + " ticks but no usable checkpoint: " + unusable;
  return false;
}

void AuthorityTickStore::shutdown() {
  close_journal();
  if (remove_at_exit_ && !journal_path_.empty()) {
    ::unlink(journal_path_.c_str());
    ::unlink((journal_path_ + ".snapshot.0").c_str());
    ::unlink((journal_path_ + ".snapshot.1").c_str());
  }
  latest_checkpoint_.reset();
  journal_path_.clear();
  memory_.clear();
}

}  // namespace velk
