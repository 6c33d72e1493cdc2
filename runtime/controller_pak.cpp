/*
 * Emulates Controller Paks: each channel has an image in memory, backed by a pak file and its
 * backup, and the pfs functions work on it for the game. ControllerPakImage handles the index,
 * directory and pages. A pfs call checks its handle, takes the pak mutex, works on the image and,
 * after a change, writes the whole image to disk before it reports success. Loading, saving and
 * the record of damaged files rely on the caller holding that mutex. pfs_init must come first,
 * since it loads the image and fills the handle the other calls check.
 */
#include "runtime/controller_pak.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/safe_write.h"
#include "runtime/quorl.h"
#include "runtime/safe_file.h"
#include "runtime/saves.h"

namespace quorl {

namespace fs = std::filesystem;

namespace {

// Byte offsets into the image, whose pages have 256 bytes: the index is page 1, its copy page 2,
// and 16 directory entries of 32 bytes fill 0x300 to 0x4FF, pages 3 and 4. File data starts at
// page 5.
constexpr uint32_t kIndexPage = 0x100;
constexpr uint32_t kIndexCopy = 0x200;
constexpr uint32_t kDirectory = 0x300;
constexpr uint32_t kEntrySize = 32;
// An index entry holds the number of the file's next page or one of these two marks. Both lie
// below the first data page, so they cannot be mistaken for a link.
constexpr uint16_t kFreePage = 0x0003;
constexpr uint16_t kLastPage = 0x0001;
constexpr int kMaxChain = kPakPages - kPakFirstDataPage;  // 123

// The image is big-endian whatever the host is, so numbers are put together byte by byte: 0x12,
// 0x34 reads as 0x1234.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void put16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v >> 8); p[1] = static_cast<uint8_t>(v); }
void put32(uint8_t* p, uint32_t v) { put16(p, static_cast<uint16_t>(v >> 16)); put16(p + 2, static_cast<uint16_t>(v)); }

// Starts at byte 10 because the two-byte entries of pages 0 to 4 are left out. The checksum itself
// sits in byte 1, so storing it does not alter the sum.
uint8_t checksum_of(const uint8_t* page) {
  unsigned sum = 0;
  for (int i = 10; i < 256; ++i) sum += page[i];
  return static_cast<uint8_t>(sum);
}

}  // namespace

int32_t to_pfs_error(int code) {
  switch (code) {
    case kPakStoreOk: return kPfsOk;
    case kPakStoreBrokenChain: return kPfsInconsistent;
    case kPakStoreFull: return kPfsDataFull;
    case kPakStoreDirectoryFull: return kPfsDirectoryFull;
    case kPakStoreExists: return kPfsExists;
    // Takes in kPakStoreInvalid and every code without a case of its own.
    default: return kPfsInvalid;
  }
}

// ---- image --------------------------------------------------------------------------------------

void ControllerPakImage::format() {
  bytes_.fill(0);
  bytes_[0] = 0x81;
  for (int i = 1; i < 32; ++i) bytes_[i] = static_cast<uint8_t>(i);
  uint8_t id[32] = {};
  for (int i = 0; i < 4; ++i) id[i] = 0xFF;
  id[4] = 'V'; id[5] = 'E'; id[6] = 'L'; id[7] = 'K';
  put16(id + 24, 0x0001);
  id[26] = 1;
  id[27] = 0;
  // Adds the first 14 big-endian words modulo 65,536; the second checksum is 0xFFF2 less the
  // first. For the block built here the sum is 0xA38F, and 0xFFF2 - 0xA38F gives 0x5C63.
  uint16_t sum = 0;
  for (int i = 0; i < 28; i += 2) sum = static_cast<uint16_t>(sum + be16(id + i));
  put16(id + 28, sum);
  put16(id + 30, static_cast<uint16_t>(0xFFF2 - sum));
  // Four identical copies, all in page 0. pfs_init hands the game the one at 0x20.
  for (uint32_t at : {0x20u, 0x60u, 0x80u, 0xC0u}) std::copy(id, id + 32, bytes_.begin() + at);
  for (int p = kPakFirstDataPage; p < kPakPages; ++p) set_index_entry(p, kFreePage);
  seal_index();
}

uint8_t ControllerPakImage::page_checksum(int page) const { return bytes_[page * kPakPageSize + 1]; }
uint16_t ControllerPakImage::index_entry(int page) const { return be16(&bytes_[kIndexPage + 2 * page]); }
void ControllerPakImage::set_index_entry(int page, uint16_t value) { put16(&bytes_[kIndexPage + 2 * page], value); }

// Has to follow every batch of set_index_entry calls: load_image compares this checksum and would
// otherwise take the index for damaged. The copy is made last so that it carries the new checksum
// too.
void ControllerPakImage::seal_index() {
  bytes_[kIndexPage] = 0;
  bytes_[kIndexPage + 1] = checksum_of(&bytes_[kIndexPage]);
  std::copy(bytes_.begin() + kIndexPage, bytes_.begin() + kIndexPage + kPakPageSize, bytes_.begin() + kIndexCopy);
}

// Both codes must be nonzero, which is why allocate_file refuses a zero in either: such an entry
// would count as empty at once.
bool ControllerPakImage::entry_in_use(int slot) const {
  const uint8_t* e = &bytes_[kDirectory + kEntrySize * slot];
  return be32(e) != 0 && be16(e + 4) != 0;
}

PakFileId ControllerPakImage::entry_id(int slot) const {
  const uint8_t* e = &bytes_[kDirectory + kEntrySize * slot];
  PakFileId id;
  id.game = be32(e);
  id.company = be16(e + 4);
  std::copy(e + 0x0C, e + 0x10, id.extension.begin());
  std::copy(e + 0x10, e + 0x20, id.name.begin());
  return id;
}

// Follows the index from the entry's first page to the last-page mark, collecting page numbers in
// file order. A start of 5 with entry 5 holding 6 and entry 6 holding 1 gives pages 5, 6 and
// length 2. On false, pages and length hold only the part walked so far.
bool ControllerPakImage::chain(int slot, std::array<uint8_t, kPakPages>& pages, int& length) const {
  length = 0;
  std::array<bool, kPakPages> seen{};
  uint16_t page = be16(&bytes_[kDirectory + kEntrySize * slot + 6]);
  for (;;) {
    // The range test comes first because page indexes seen. It also catches a free mark in the
    // middle of a chain, as 3 is below 5. The seen test ends loops.
    if (page < kPakFirstDataPage || page >= kPakPages || seen[page] || length == kMaxChain) return false;
    seen[page] = true;
    pages[length++] = static_cast<uint8_t>(page);
    const uint16_t next = index_entry(page);
    if (next == kLastPage) return true;
    page = next;
  }
}

// Checks everything on a separate candidate, so a refused image leaves this one as it was. The
// text in problem is a sentence fragment that callers put after the file's name.
bool ControllerPakImage::load_image(const uint8_t* data, size_t size, std::string* problem) {
  const auto refuse = [problem](std::string text) {
    if (problem != nullptr) *problem = std::move(text);
    return false;
  };
  if (size != kPakSize) {
    return refuse("holds " + std::to_string(size) + " bytes where a Controller Pak image has " +
                  std::to_string(kPakSize));
  }
  ControllerPakImage candidate;
  std::copy(data, data + kPakSize, candidate.bytes_.begin());
  auto& b = candidate.bytes_;
  // The copy is consulted only when the index page's own checksum is wrong. It then replaces the
  // index page, so that the chain checks below and all later use read the good one.
  if (checksum_of(&b[kIndexPage]) != b[kIndexPage + 1]) {
    if (checksum_of(&b[kIndexCopy]) != b[kIndexCopy + 1]) {
      return refuse("has a damaged index: the checksums of its index page and of the index's copy are both wrong");
    }
    std::copy(b.begin() + kIndexCopy, b.begin() + kIndexCopy + kPakPageSize, b.begin() + kIndexPage);
  }
  std::array<uint8_t, kPakPages> pages;
  int length = 0;
  for (int slot = 0; slot < kPakDirectoryEntries; ++slot) {
    // Checking the chains here means a loaded image starts with every used entry readable from its
    // first page to its last.
    if (candidate.entry_in_use(slot) && !candidate.chain(slot, pages, length)) {
      return refuse("has a damaged index: the pages of directory entry " + std::to_string(slot) +
                    " do not form a chain");
    }
  }
  bytes_ = b;
  return true;
}

PakLookup ControllerPakImage::find_file(const PakFileId& id) const {
  for (int slot = 0; slot < kPakDirectoryEntries; ++slot) {
    if (entry_in_use(slot) && entry_id(slot) == id) return {kPakStoreOk, slot};
  }
  return {kPakStoreInvalid, -1};
}

// Every refusal comes before the first write, so a failed call leaves the image unchanged. On
// success the pages are linked and the index sealed, then the directory entry is filled in.
PakLookup ControllerPakImage::allocate_file(const PakFileId& id, uint32_t size) {
  if (id.company == 0 || id.game == 0 || size == 0) return {kPakStoreInvalid, -1};
  if (find_file(id).code == kPakStoreOk) return {kPakStoreExists, -1};
  int slot = -1;
  for (int s = 0; s < kPakDirectoryEntries && slot < 0; ++s) {
    if (!entry_in_use(s)) slot = s;
  }
  if (slot < 0) return {kPakStoreDirectoryFull, -1};
  // Rounds up to whole pages: 1 or 256 bytes need one page, 257 need two. The sum is done in 64
  // bits because a size near the 32-bit limit would wrap to a small number.
  const uint64_t needed = (uint64_t{size} + kPakPageSize - 1) / kPakPageSize;
  if (needed * kPakPageSize > free_bytes()) return {kPakStoreFull, -1};
  // Takes the lowest free pages in ascending order. The free_bytes test above guarantees that
  // there are enough, and a nonzero size means at least one, so taken.front() below is valid.
  std::vector<int> taken;
  for (int p = kPakFirstDataPage; p < kPakPages && taken.size() < needed; ++p) {
    if (index_entry(p) == kFreePage) taken.push_back(p);
  }
  for (size_t i = 0; i < taken.size(); ++i) {
    // Pages 5, 6 and 9 become the links 5 to 6 and 6 to 9, with the last-page mark in entry 9.
    set_index_entry(taken[i], i + 1 < taken.size() ? static_cast<uint16_t>(taken[i + 1]) : kLastPage);
  }
  seal_index();
  uint8_t* e = &bytes_[kDirectory + kEntrySize * slot];
  // Clears what an earlier file left in the slot before the new fields go in.
  std::fill(e, e + kEntrySize, 0);
  put32(e, id.game);
  put16(e + 4, id.company);
  put16(e + 6, static_cast<uint16_t>(taken.front()));
  e[8] = 2;
  std::copy(id.extension.begin(), id.extension.end(), e + 0x0C);
  std::copy(id.name.begin(), id.name.end(), e + 0x10);
  return {kPakStoreOk, slot};
}

// The chain is walked in full before anything is freed, so a broken one leaves index and entry
// untouched. The pages' contents stay in place; only their index entries and the directory entry
// are cleared.
int ControllerPakImage::delete_file(const PakFileId& id) {
  const PakLookup found = find_file(id);
  if (found.code != kPakStoreOk) return kPakStoreInvalid;
  std::array<uint8_t, kPakPages> pages;
  int length = 0;
  if (!chain(found.slot, pages, length)) return kPakStoreBrokenChain;
  for (int i = 0; i < length; ++i) set_index_entry(pages[i], kFreePage);
  seal_index();
  uint8_t* e = &bytes_[kDirectory + kEntrySize * found.slot];
  std::fill(e, e + kEntrySize, 0);
  return kPakStoreOk;
}

PakFileState ControllerPakImage::file_state(int slot) const {
  PakFileState state;
  if (slot < 0 || slot >= kPakDirectoryEntries || !entry_in_use(slot)) return state;
  std::array<uint8_t, kPakPages> pages;
  int length = 0;
  if (!chain(slot, pages, length)) {
    state.code = kPakStoreBrokenChain;
    return state;
  }
  state.code = kPakStoreOk;
  state.id = entry_id(slot);
  // The size is counted in whole pages, not as requested: a file allocated with 300 bytes reports
  // 512.
  state.size = static_cast<uint32_t>(length) * kPakPageSize;
  return state;
}

// The shared gate for reads and writes: offset and count must be multiples of 32, and the range
// must end inside the file. With two pages, 512 bytes, offset 480 with count 32 passes and with
// count 64 fails. The sum is 64-bit so that it cannot wrap past the test.
int ControllerPakImage::check_access(int slot, uint32_t offset, uint32_t count) const {
  if (slot < 0 || slot >= kPakDirectoryEntries || count == 0 || count % 32 != 0 || offset % 32 != 0 ||
      !entry_in_use(slot)) {
    return kPakStoreInvalid;
  }
  std::array<uint8_t, kPakPages> pages;
  int length = 0;
  if (!chain(slot, pages, length)) return kPakStoreBrokenChain;
  if (uint64_t{offset} + count > uint64_t(length) * kPakPageSize) return kPakStoreInvalid;
  return kPakStoreOk;
}

int ControllerPakImage::read_file(int slot, uint32_t offset, uint8_t* out, uint32_t count) const {
  const int code = check_access(slot, offset, count);
  if (code != kPakStoreOk) return code;
  std::array<uint8_t, kPakPages> pages;
  int length = 0;
  // The result can be ignored: check_access has just walked the same chain.
  chain(slot, pages, length);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t at = offset + k;
    // Maps a file offset to its page: offset 288 is 1 × 256 + 32, so it is byte 32 of the chain's
    // second page.
    out[k] = bytes_[pages[at / kPakPageSize] * kPakPageSize + at % kPakPageSize];
  }
  return kPakStoreOk;
}

// Overwrites bytes inside the file's existing pages; a file does not grow here. The index is not
// touched, so it needs no new seal.
int ControllerPakImage::write_file(int slot, uint32_t offset, const uint8_t* in, uint32_t count) {
  const int code = check_access(slot, offset, count);
  if (code != kPakStoreOk) return code;
  std::array<uint8_t, kPakPages> pages;
  int length = 0;
  chain(slot, pages, length);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t at = offset + k;
    bytes_[pages[at / kPakPageSize] * kPakPageSize + at % kPakPageSize] = in[k];
  }
  return kPakStoreOk;
}

uint32_t ControllerPakImage::free_bytes() const {
  uint32_t free = 0;
  for (int p = kPakFirstDataPage; p < kPakPages; ++p) free += index_entry(p) == kFreePage;
  return free * kPakPageSize;
}

// ---- files ----------------------------------------------------------------------------------

namespace {

// Created on first use. It is not recursive, so load_controller_pak and save_controller_pak, which
// run under it, must not take it again.
std::mutex& pak_mutex() {
  static std::mutex m;
  return m;
}
std::array<ControllerPakImage, kPakChannels>& images() {
  // Allocated once and not destroyed, so threads still running while the process exits can go on
  // using it.
  static auto* paks = new std::array<ControllerPakImage, kPakChannels>;
  return *paks;
}

// Pak files (a channel's file or its backup) whose bytes were refused, or read only in part,
// with what is wrong with each. Such a file stays as it is while the game only reads the pak; the
// game's next write, which would replace it (or, for the file, copy it over its backup and replace
// that copy at the write after), first sets it aside under a name of its own. Guarded by the pak
// mutex.
std::map<fs::path, std::string>& damaged_files() {
  static auto* files = new std::map<fs::path, std::string>;
  return *files;
}

enum class PakRead {
  loaded,
  loaded_in_part,  // the image is the file's first 32,768 bytes; the file holds more
  missing,         // nothing there, or nothing a read could be tried on (said in a line)
  refused,         // a regular file whose bytes are no pak image, or that could not be read
};

// The image from the pak file at `path` when it is a regular file whose first 32,768 bytes load;
// `problem` says what is wrong with a file that is longer, shorter, no image or unreadable.
// Anything but a regular file is refused (one line) without being opened for reading.
PakRead read_image(const fs::path& path, ControllerPakImage& image, std::string& problem) {
  std::string data;
  uint64_t file_size = 0;
  platform::FileReadDetail detail;
  // Reads at most one image's worth of bytes while file_size carries the real length, so an
  // oversized file is recognised without being read whole.
  const platform::FileRead result = platform::read_regular_file_start(path, data, kPakSize, file_size, &detail);
  if (result == platform::FileRead::missing) return PakRead::missing;
  if (result == platform::FileRead::failed) {
    // What could not be read may still hold the player's pak: it is kept as a damaged file is.
    problem = "could not be read (" + std::error_code(detail.error, std::generic_category()).message() + ")";
    return PakRead::refused;
  }
  if (result != platform::FileRead::read) {
    std::fprintf(stderr, "%s; the Controller Pak is not read from it\n",
                 platform::file_read_text(result, path, detail).c_str());
    return PakRead::missing;
  }
  const std::string size_text = "holds " + std::to_string(file_size) + " bytes where a Controller Pak image has " +
                                std::to_string(kPakSize);
  if (!image.load_image(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &problem)) {
    if (file_size > kPakSize) {
      problem = size_text + ", and its first " + std::to_string(kPakSize) + " bytes are no pak image either";
    }
    return PakRead::refused;
  }
  // Only a file of full length or more gets here, as load_image has refused shorter data.
  if (file_size == kPakSize) return PakRead::loaded;
  problem = size_text;
  return PakRead::loaded_in_part;
}

// Records a damaged pak file; true when this is news (not said before for the file as it is).
bool note_damaged(const fs::path& path, const std::string& problem) {
  // Keyed by path, so a repeated load of the same damaged file stays quiet; a different problem
  // text replaces the old one and counts as news.
  auto [at, added] = damaged_files().try_emplace(path, problem);
  if (added) return true;
  if (at->second == problem) return false;
  at->second = problem;
  return true;
}

// The damaged files among the channel's file and its backup, which the game's next write replaces.
std::vector<fs::path> damaged_files_of(const fs::path& path) {
  std::vector<fs::path> files;
  for (const fs::path& file : {path, append_path_suffix(path, ".bak")}) {
    if (damaged_files().contains(file)) files.push_back(file);
  }
  return files;
}

uint64_t addr(uint32_t a) { return sign_extend32(a); }

// The handle check of every body but init: initialised and a channel 0..3; -1 otherwise.
int handle_channel(const uint8_t* rdram, uint32_t handle) {
  // The handle lies in console memory, where the game can change it. The channel is later used as
  // an index into images(), so its range is tested on each call.
  const uint32_t status = read_u32(rdram, addr(handle) + pfs_handle::kStatus);
  const int32_t channel = static_cast<int32_t>(read_u32(rdram, addr(handle) + pfs_handle::kChannel));
  if ((status & 0x01) == 0 || channel < 0 || channel >= kPakChannels) return -1;
  return channel;
}

PakFileId read_id(const uint8_t* rdram, uint32_t company, uint32_t game, uint32_t name, uint32_t extension) {
  PakFileId id;
  // Keeps the low 16 bits only: 0x10000 becomes 0, which allocate_file refuses.
  id.company = static_cast<uint16_t>(company);
  id.game = game;
  copy_from_console(rdram, addr(name), id.name.data(), id.name.size());
  copy_from_console(rdram, addr(extension), id.extension.data(), id.extension.size());
  return id;
}

// On failure the change remains in the memory image although the game gets an error.
int32_t saved(int channel) { return save_controller_pak(channel) ? kPfsOk : kPfsControllerFailure; }

// Whether [address, address + size) lies inside console memory's read-write window.
bool in_window(uint32_t address, uint32_t size) {
  // Added in 64 bits, so an address near the top with a large size cannot wrap back into the
  // window.
  return address >= 0x80000000u && uint64_t{address} + size <= 0xA0000000u;
}

}  // namespace

// Channels are numbered from 1 in the file name: a save called game.bin gives game_pak1.mpk beside
// it for channel 0.
fs::path controller_pak_path(int channel) {
  const fs::path save = get_save_file_path();
  return save.parent_path() /
         append_path_suffix(save.stem(), "_pak" + std::to_string(channel + 1) + ".mpk");
}

// Tries the channel's file, then its backup, then formats a blank pak. A main file that is too
// long but starts with a valid image is used without looking at the backup. Every damaged file met
// is recorded for the next write, and one line is printed only if one of them is news. Nothing on
// disk is changed here.
void load_controller_pak(int channel) {
  ControllerPakImage& image = images().at(static_cast<size_t>(channel));
  const fs::path path = controller_pak_path(channel);
  const fs::path backup = append_path_suffix(path, ".bak");
  std::string problem;
  const PakRead main = read_image(path, image, problem);
  if (main == PakRead::loaded) {
    damaged_files().erase(path);
    return;
  }
  std::string said;  // the damaged files this load found that were not said before
  const auto damaged = [&](const fs::path& file, const std::string& what) {
    if (note_damaged(file, what)) said += (said.empty() ? "" : "; ") + file.string() + " " + what;
  };
  std::string outcome;
  if (main == PakRead::loaded_in_part) {
    damaged(path, problem);
    outcome = "the game gets its first " + std::to_string(kPakSize) + " bytes";
  } else {
    if (main == PakRead::refused) {
      damaged(path, problem);
    } else {
      // The file is gone or not a regular one, so an older damage record for it no longer applies.
      damaged_files().erase(path);
    }
    std::string backup_problem;
    switch (read_image(backup, image, backup_problem)) {
      case PakRead::loaded:
        damaged_files().erase(backup);
        outcome = "the game gets the pak of its backup " + backup.filename().string();
        break;
      case PakRead::loaded_in_part:
        damaged(backup, backup_problem);
        outcome = "the game gets the first " + std::to_string(kPakSize) + " bytes of its backup " +
                  backup.filename().string();
        break;
      case PakRead::refused:
        damaged(backup, backup_problem);
        [[fallthrough]];
      case PakRead::missing:
        // Formatting is needed because a refused load leaves the image as it was, which after an
        // earlier pfs_init is the previous pak.
        image.format();
        outcome = "the game finds a blank pak";
        break;
    }
  }
  if (said.empty()) return;
  std::fprintf(stderr, "Controller Pak %d: %s; %s. What is there stays untouched until the game writes to the pak, "
               "which first sets it aside under a name ending in \".bad\"\n",
               channel + 1, said.c_str(), outcome.c_str());
}

// Writes the whole image, not only the changed pages. False means nothing was saved; the memory
// image keeps the change.
bool save_controller_pak(int channel) {
  const ControllerPakImage& image = images().at(static_cast<size_t>(channel));
  const fs::path path = controller_pak_path(channel);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::string failure;
  if (ec) {
    failure = path.string() + ": its folder " + path.parent_path().string() + " cannot be made (" + ec.message() + ")";
  } else {
    // The damaged files it replaces are set aside first; when that or the write fails, they stay
    // as they were.
    const std::vector<fs::path> damaged = damaged_files_of(path);
    if (write_replacing_refused_files(path, image.bytes(), damaged, "Controller Pak file", "pak", failure)) {
      // The records go only after a successful write. After a failure they stay, so the next
      // attempt sets the same files aside first.
      for (const fs::path& file : damaged) damaged_files().erase(file);
      return true;
    }
  }
  std::fprintf(stderr,
               "Controller Pak %d could not be written (%s); the game is told the pak failed, and the change "
               "stays in memory for its next write\n",
               channel + 1, failure.c_str());
  return false;
}

ControllerPakImage controller_pak_image(int channel) {
  std::lock_guard lock(pak_mutex());
  // The return value is copied while the lock is still held, so the caller gets a consistent
  // snapshot.
  return images().at(static_cast<size_t>(channel));
}

// Only channel 0 has a pak; 1 to 3 report none, and other numbers a controller failure. Each call
// reads the pak from disk again, then fills the handle, whose status of 1 is what handle_channel
// looks for.
int32_t pfs_init(uint8_t* rdram, uint32_t queue, uint32_t handle, int32_t channel) {
  if (channel < 0 || channel > 3) return kPfsControllerFailure;
  if (channel != 0) return kPfsNoPakHere;
  std::lock_guard lock(pak_mutex());
  load_controller_pak(0);
  const auto& b = images()[0].bytes();
  const uint64_t h = addr(handle);
  write_u32(rdram, h + pfs_handle::kStatus, 1);
  write_u32(rdram, h + pfs_handle::kQueue, queue);
  write_u32(rdram, h + pfs_handle::kChannel, 0);
  copy_to_console(rdram, h + pfs_handle::kId, b.data() + 0x20, 32);
  copy_to_console(rdram, h + pfs_handle::kLabel, b.data(), 32);
  // Offset 0x3B is byte 27 of the block at 0x20, which format sets to 0.
  write_u32(rdram, h + pfs_handle::kVersion, b[0x3B]);
  write_u32(rdram, h + pfs_handle::kDirectorySize, 16);
  // Positions in 32-byte blocks: the index at 0x100 is block 8, its copy at 0x200 block 16 and the
  // directory at 0x300 block 24.
  write_u32(rdram, h + pfs_handle::kIndexBlock, 8);
  write_u32(rdram, h + pfs_handle::kIndexCopyBlock, 16);
  write_u32(rdram, h + pfs_handle::kDirectoryBlock, 24);
  write_u32(rdram, h + pfs_handle::kFirstDataPage, 5);
  write_u8(rdram, h + pfs_handle::kBankCount, 1);
  write_u8(rdram, h + pfs_handle::kActiveBank, 0);
  return kPfsOk;
}

int32_t pfs_allocate_file(uint8_t* rdram, uint32_t handle, uint32_t company, uint32_t game,
                          uint32_t name, uint32_t extension, int32_t size, uint32_t file_no) {
  const int channel = handle_channel(rdram, handle);
  // The sign is tested before the cast below, which would turn a negative size into a huge one.
  if (channel < 0 || size <= 0) return kPfsInvalid;
  const PakFileId id = read_id(rdram, company, game, name, extension);
  std::lock_guard lock(pak_mutex());
  const PakLookup result = images()[channel].allocate_file(id, static_cast<uint32_t>(size));
  if (result.code != kPakStoreOk) return to_pfs_error(result.code);
  // Written before the save, so the game has the slot number even when the save fails.
  write_u32(rdram, addr(file_no), static_cast<uint32_t>(result.slot));
  return saved(channel);
}

int32_t pfs_delete_file(uint8_t* rdram, uint32_t handle, uint32_t company, uint32_t game,
                        uint32_t name, uint32_t extension) {
  const int channel = handle_channel(rdram, handle);
  if (channel < 0) return kPfsInvalid;
  const PakFileId id = read_id(rdram, company, game, name, extension);
  std::lock_guard lock(pak_mutex());
  const int code = images()[channel].delete_file(id);
  if (code != kPakStoreOk) return to_pfs_error(code);
  return saved(channel);
}

int32_t pfs_find_file(uint8_t* rdram, uint32_t handle, uint32_t company, uint32_t game,
                      uint32_t name, uint32_t extension, uint32_t file_no) {
  const int channel = handle_channel(rdram, handle);
  if (channel < 0) return kPfsInvalid;
  const PakFileId id = read_id(rdram, company, game, name, extension);
  std::lock_guard lock(pak_mutex());
  const PakLookup found = images()[channel].find_file(id);
  // Written on a miss too, when the slot is -1 and the game reads 0xFFFFFFFF.
  write_u32(rdram, addr(file_no), static_cast<uint32_t>(found.slot));
  return found.code == kPakStoreOk ? kPfsOk : kPfsInvalid;
}

int32_t pfs_file_state(uint8_t* rdram, uint32_t handle, int32_t file_no, uint32_t state) {
  const int channel = handle_channel(rdram, handle);
  if (channel < 0) return kPfsInvalid;
  std::lock_guard lock(pak_mutex());
  const PakFileState s = images()[channel].file_state(file_no);
  // Leaves the game's state record untouched unless the entry is in use and its chain is whole.
  if (s.code != kPakStoreOk) return to_pfs_error(s.code);
  const uint64_t r = addr(state);
  write_u32(rdram, r + pfs_state::kSize, s.size);
  write_u32(rdram, r + pfs_state::kGame, s.id.game);
  write_u16(rdram, r + pfs_state::kCompany, s.id.company);
  copy_to_console(rdram, r + pfs_state::kExtension, s.id.extension.data(), s.id.extension.size());
  copy_to_console(rdram, r + pfs_state::kName, s.id.name.data(), s.id.name.size());
  return kPfsOk;
}

int32_t pfs_free_blocks(uint8_t* rdram, uint32_t handle, uint32_t bytes_out) {
  const int channel = handle_channel(rdram, handle);
  if (channel < 0) return kPfsInvalid;
  std::lock_guard lock(pak_mutex());
  write_u32(rdram, addr(bytes_out), images()[channel].free_bytes());
  return kPfsOk;
}

// Any nonzero low byte of flag selects a write from buffer to the file; zero selects a read. The
// data passes through a host-side vector, and only a write ends in a save.
int32_t pfs_read_write_file(uint8_t* rdram, uint32_t handle, int32_t file_no, uint32_t flag,
                            int32_t offset, int32_t size, uint32_t buffer) {
  const int channel = handle_channel(rdram, handle);
  if (channel < 0 || offset < 0 || size <= 0) return kPfsInvalid;
  const uint32_t off = static_cast<uint32_t>(offset);
  const uint32_t count = static_cast<uint32_t>(size);
  std::lock_guard lock(pak_mutex());
  ControllerPakImage& image = images()[channel];
  // Everything is checked before a byte moves or a buffer is sized by the game's numbers.
  const int code = image.check_access(file_no, off, count);
  if (code != kPakStoreOk) return to_pfs_error(code);
  if (!in_window(buffer, count)) return kPfsInvalid;
  // By now check_access has limited count to the file's length, at most 123 pages or 31,488 bytes.
  std::vector<uint8_t> bytes(count);
  if ((flag & 0xFF) != 0) {
    copy_from_console(rdram, addr(buffer), bytes.data(), count);
    // The returned code needs no test: the same arguments passed check_access above, and the mutex
    // has been held since.
    image.write_file(file_no, off, bytes.data(), count);
    return saved(channel);
  }
  image.read_file(file_no, off, bytes.data(), count);
  copy_to_console(rdram, addr(buffer), bytes.data(), count);
  return kPfsOk;
}

}  // namespace quorl
