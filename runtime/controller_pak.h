#pragma once
// Controller Pak emulation: four 32 KB pak images, one per controller channel, with the pak file
// system implemented on the image, each kept in a ".mpk" file beside the save file
// ("<save stem>_pak<channel + 1>.mpk") and written safely after every change.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace quorl {

constexpr size_t kPakSize = 32768;
constexpr size_t kPakPageSize = 256;
constexpr int kPakPages = 128;
constexpr int kPakFirstDataPage = 5;
constexpr int kPakDirectoryEntries = 16;
constexpr int kPakChannels = 4;

// Results of the image operations.
enum PakStoreCode : int {
  kPakStoreOk = 0,
  kPakStoreInvalid = 1,       // invalid argument or not found
  kPakStoreBrokenChain = 2,
  kPakStoreFull = 3,          // not enough free pages
  kPakStoreDirectoryFull = 4,
  kPakStoreExists = 5,
};

// The console's pak error codes the bodies give.
constexpr int32_t kPfsOk = 0;
constexpr int32_t kPfsControllerFailure = 4;
constexpr int32_t kPfsInvalid = 5;
constexpr int32_t kPfsInconsistent = 3;
constexpr int32_t kPfsDataFull = 7;
constexpr int32_t kPfsDirectoryFull = 8;
constexpr int32_t kPfsExists = 9;
constexpr int32_t kPfsNoPakHere = 10;
int32_t to_pfs_error(int code);

// A file's identity: all four must match.
struct PakFileId {
  uint16_t company = 0;
  uint32_t game = 0;
  std::array<uint8_t, 16> name{};
  std::array<uint8_t, 4> extension{};
  bool operator==(const PakFileId&) const = default;
};

struct PakLookup {
  int code = kPakStoreInvalid;
  int slot = -1;
};

struct PakFileState {
  int code = kPakStoreInvalid;
  PakFileId id;
  uint32_t size = 0;
};

// One pak image: 128 pages of 256 bytes, big-endian; page 0 label and ID blocks, page 1 the
// index (page 2 its copy), pages 3..4 the directory, pages 5..127 file data.
class ControllerPakImage {
 public:
  ControllerPakImage() { format(); }

  void format();
  // Takes the data when it is a whole, consistent image (page 1 repaired from page 2 when only
  // page 2's checksum holds); otherwise false, the image unchanged and, when `problem` is given,
  // what is wrong with the data there ("holds 1000 bytes where ...", "has a damaged index: ...").
  bool load_image(const uint8_t* data, size_t size, std::string* problem = nullptr);

  PakLookup find_file(const PakFileId& id) const;
  PakLookup allocate_file(const PakFileId& id, uint32_t size);
  int delete_file(const PakFileId& id);
  PakFileState file_state(int slot) const;
  // The check of a read or write of `count` bytes at `offset`, before any byte moves.
  int check_access(int slot, uint32_t offset, uint32_t count) const;
  int read_file(int slot, uint32_t offset, uint8_t* out, uint32_t count) const;
  int write_file(int slot, uint32_t offset, const uint8_t* in, uint32_t count);
  uint32_t free_bytes() const;

  const std::array<uint8_t, kPakSize>& bytes() const { return bytes_; }

  // The page checksum byte of index page `page` (1 or 2).
  uint8_t page_checksum(int page) const;
  // Whether the ID block at 0x20 holds both of its check halfwords: the sum of its first
  // fourteen halfwords and 0xFFF2 minus that sum.
  bool id_block_intact() const;

 private:
  uint16_t index_entry(int page) const;
  void set_index_entry(int page, uint16_t value);
  void seal_index();  // checksum of page 1, then page 1 copied to page 2
  bool entry_in_use(int slot) const;
  PakFileId entry_id(int slot) const;
  // The page chain of a slot; false when broken.
  bool chain(int slot, std::array<uint8_t, kPakPages>& pages, int& length) const;

  std::array<uint8_t, kPakSize> bytes_{};
};

// The pak file of a channel.
std::filesystem::path controller_pak_path(int channel);
// Loads a channel's image from its file (then its ".bak"); formats it when neither holds a
// whole, consistent image. A file of the wrong size, with a damaged index or that cannot be read
// gets one line naming it, what is wrong and what the game gets; it is left as it is until the
// next save. The caller
// holds the pak mutex.
void load_controller_pak(int channel);
// Writes a channel's image safely; false, with a line that names the file and the reason, when
// any step failed. A file that the load found damaged (the channel's file or its ".bak", which the
// safe write would replace) is first set aside as "<file>.bad" (or ".bad2", ... whichever is
// free), with a line; when that fails nothing is written.
bool save_controller_pak(int channel);
// A copy of a channel's image.
ControllerPakImage controller_pak_image(int channel);
// Whether a channel's image has an intact ID block (false for a channel outside 0..3): what
// the game's pak identity check is answered from.
bool controller_pak_id_intact(int channel);

// Bodies behind the console library's pak file system (console addresses; console pak codes).
int32_t pfs_init(uint8_t* rdram, uint32_t queue, uint32_t handle, int32_t channel);
int32_t pfs_allocate_file(uint8_t* rdram, uint32_t handle, uint32_t company, uint32_t game,
                          uint32_t name, uint32_t extension, int32_t size, uint32_t file_no);
int32_t pfs_delete_file(uint8_t* rdram, uint32_t handle, uint32_t company, uint32_t game,
                        uint32_t name, uint32_t extension);
int32_t pfs_find_file(uint8_t* rdram, uint32_t handle, uint32_t company, uint32_t game,
                      uint32_t name, uint32_t extension, uint32_t file_no);
int32_t pfs_file_state(uint8_t* rdram, uint32_t handle, int32_t file_no, uint32_t state);
int32_t pfs_free_blocks(uint8_t* rdram, uint32_t handle, uint32_t bytes_out);
int32_t pfs_read_write_file(uint8_t* rdram, uint32_t handle, int32_t file_no, uint32_t flag,
                            int32_t offset, int32_t size, uint32_t buffer);

// Offsets of the console's pak handle.
namespace pfs_handle {
constexpr uint32_t kStatus = 0x00;
constexpr uint32_t kQueue = 0x04;
constexpr uint32_t kChannel = 0x08;
constexpr uint32_t kId = 0x0C;
constexpr uint32_t kLabel = 0x2C;
constexpr uint32_t kVersion = 0x4C;
constexpr uint32_t kDirectorySize = 0x50;
constexpr uint32_t kIndexBlock = 0x54;
constexpr uint32_t kIndexCopyBlock = 0x58;
constexpr uint32_t kDirectoryBlock = 0x5C;
constexpr uint32_t kFirstDataPage = 0x60;
constexpr uint32_t kBankCount = 0x64;
constexpr uint32_t kActiveBank = 0x65;
}  // namespace pfs_handle

// Offsets of the state record osPfsFileState writes.
namespace pfs_state {
constexpr uint32_t kSize = 0x00;
constexpr uint32_t kGame = 0x04;
constexpr uint32_t kCompany = 0x08;
constexpr uint32_t kExtension = 0x0A;
constexpr uint32_t kName = 0x0E;
}  // namespace pfs_state

}  // namespace quorl
