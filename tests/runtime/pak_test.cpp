// Controller Pak emulation through the osPfs* bodies: the format, the file-system codes, page
// chains and checksums, repair or formatting on load, file naming and safe saving, handle checks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/safe_write.h"
#include "runtime/controller_pak.h"
#include "runtime/registration.h"
#include "runtime/safe_file.h"
#include "runtime/saves.h"
#include "tests/runtime/scenario.h"
#include "tests/support/console_memory.h"
#include "tests/support/full_disk.h"
#include "tests/support/killed_writes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {
namespace pak_test {

constexpr uint32_t kHandle = 0x80300000u;
constexpr uint32_t kName = 0x80300100u;
constexpr uint32_t kExt = 0x80300120u;
constexpr uint32_t kOut = 0x80300130u;
constexpr uint32_t kState = 0x80300140u;
constexpr uint32_t kBuffer = 0x80310000u;
constexpr uint32_t kCompany = 0x3459;
constexpr uint32_t kGame = 0x4E564B45u;

class Pak : public testsupport::ConsoleMemoryTest {
 protected:
  void SetUp() override {
    quorl::set_app_folder_path(dir.path());
    quorl::set_save_file_path("x", "game");
    name(0x20);
    mem.write_bytes(kExt, {0, 0, 0, 0});
  }
  void name(uint8_t first) {
    std::vector<uint8_t> n(16, 0);
    n[0] = first;
    mem.write_bytes(kName, n);
  }
  fs::path pak_file() const { return dir.path() / "saves" / "x" / "game_pak1.mpk"; }
  int32_t init() { return quorl::pfs_init(rdram(), 0x80200000u, kHandle, 0); }
  int32_t allocate(int32_t size) {
    return quorl::pfs_allocate_file(rdram(), kHandle, kCompany, kGame, kName, kExt, size, kOut);
  }
  uint32_t free_bytes() {
    EXPECT_EQ(quorl::pfs_free_blocks(rdram(), kHandle, kOut), 0);
    return mem.read_u32(kOut);
  }
  int32_t rw(bool write, int32_t file, int32_t offset, int32_t size) {
    return quorl::pfs_read_write_file(rdram(), kHandle, file, write ? 1 : 0, offset, size, kBuffer);
  }
  testsupport::TempDir dir;
};

TEST_F(Pak, FreshPakIsFormattedAndWrittenOnlyAtTheFirstChange) {
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(free_bytes(), 31488u);
  EXPECT_FALSE(fs::exists(pak_file()));
  EXPECT_EQ(quorl::controller_pak_path(3), dir.path() / "saves" / "x" / "game_pak4.mpk");

  // The handle as the console library fills it, and the formatted image's label and ID block.
  EXPECT_EQ(mem.read_u32(kHandle), 1u);
  EXPECT_EQ(mem.read_u32(kHandle + 4), 0x80200000u);
  EXPECT_EQ(mem.read_u32(kHandle + 0x50), 16u);
  EXPECT_EQ(mem.read_u32(kHandle + 0x60), 5u);
  EXPECT_EQ(mem.read_u8(kHandle + 0x64), 1u);
  const auto label = mem.read_bytes(kHandle + 0x2C, 32);
  EXPECT_EQ(label[0], 0x81);
  EXPECT_EQ(label[31], 0x1F);
  const auto id = mem.read_bytes(kHandle + 0x0C, 32);
  EXPECT_EQ(std::vector<uint8_t>(id.begin(), id.begin() + 8),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 'V', 'E', 'L', 'K'}));
  uint16_t sum = 0;
  for (int i = 0; i < 28; i += 2) sum = uint16_t(sum + (id[i] << 8 | id[i + 1]));
  EXPECT_EQ(id[28] << 8 | id[29], sum);
  EXPECT_EQ(id[30] << 8 | id[31], uint16_t(0xFFF2 - sum));

  ASSERT_EQ(allocate(1), 0);
  EXPECT_EQ(mem.read_u32(kOut), 0u);
  EXPECT_EQ(free_bytes(), 31232u);
  ASSERT_TRUE(fs::exists(pak_file()));
  EXPECT_EQ(fs::file_size(pak_file()), 32768u);
  // Index page and its copy: the first data page ends the file, the checksum holds.
  const auto image = testsupport::read_file(pak_file());
  EXPECT_EQ(image[0x100 + 10] << 8 | image[0x100 + 11], 1);
  unsigned check = 0;
  for (int i = 10; i < 256; ++i) check += image[0x100 + i];
  EXPECT_EQ(image[0x101], uint8_t(check));
  EXPECT_TRUE(std::equal(image.begin() + 0x100, image.begin() + 0x200, image.begin() + 0x200));

  // Safe saving: the second change keeps a backup, no temporary file remains.
  name(0x21);
  ASSERT_EQ(allocate(600), 0);
  EXPECT_TRUE(fs::exists(fs::path(pak_file()) += ".bak"));
  EXPECT_FALSE(fs::exists(fs::path(pak_file()) += ".temp"));
  EXPECT_EQ(free_bytes(), 31232u - 3 * 256);
}

TEST_F(Pak, FileSystemCodes) {
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(allocate(31489), 7);
  EXPECT_EQ(allocate(0), 5);
  EXPECT_EQ(quorl::pfs_allocate_file(rdram(), kHandle, 0, kGame, kName, kExt, 1, kOut), 5);
  ASSERT_EQ(allocate(512), 0);
  EXPECT_EQ(allocate(1), 9);
  for (int i = 1; i < 16; ++i) {
    name(uint8_t(0x30 + i));
    ASSERT_EQ(allocate(1), 0) << i;
  }
  name(0x50);
  EXPECT_EQ(allocate(1), 8);

  // Reads and writes: alignment, bounds, a round trip across the file's two pages.
  name(0x20);
  ASSERT_EQ(quorl::pfs_find_file(rdram(), kHandle, kCompany, kGame, kName, kExt, kOut), 0);
  const int32_t file = static_cast<int32_t>(mem.read_u32(kOut));
  EXPECT_EQ(rw(false, file, 16, 32), 5);
  EXPECT_EQ(rw(false, file, 0, 48), 5);
  EXPECT_EQ(rw(false, file, 512, 32), 5);
  EXPECT_EQ(rw(false, file, 0, 0x7FFFFFE0), 5);
  EXPECT_EQ(rw(true, file, 0, 0x7FFFFFE0), 5);
  EXPECT_EQ(rw(false, 16, 0, 32), 5);
  std::vector<uint8_t> data(64);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i + 1);
  mem.write_bytes(kBuffer, data);
  ASSERT_EQ(rw(true, file, 224, 64), 0);
  mem.write_bytes(kBuffer, std::vector<uint8_t>(64, 0));
  ASSERT_EQ(rw(false, file, 224, 64), 0);
  EXPECT_EQ(mem.read_bytes(kBuffer, 64), data);

  ASSERT_EQ(quorl::pfs_file_state(rdram(), kHandle, file, kState), 0);
  EXPECT_EQ(mem.read_u32(kState), 512u);
  EXPECT_EQ(mem.read_u32(kState + 4), kGame);
  EXPECT_EQ(mem.read_u16(kState + 8), kCompany);
  EXPECT_EQ(mem.read_u8(kState + 0x0E), 0x20);
  EXPECT_EQ(quorl::pfs_file_state(rdram(), kHandle, 16, kState), 5);

  // The pak is reloaded from its file on every init: the data survived.
  ASSERT_EQ(init(), 0);
  mem.write_bytes(kBuffer, std::vector<uint8_t>(64, 0));
  ASSERT_EQ(rw(false, file, 224, 64), 0);
  EXPECT_EQ(mem.read_bytes(kBuffer, 64), data);

  const uint32_t before = free_bytes();
  EXPECT_EQ(quorl::pfs_delete_file(rdram(), kHandle, kCompany, kGame, kName, kExt), 0);
  EXPECT_EQ(free_bytes(), before + 512);
  EXPECT_EQ(quorl::pfs_delete_file(rdram(), kHandle, kCompany, kGame, kName, kExt), 5);
  EXPECT_EQ(quorl::pfs_find_file(rdram(), kHandle, kCompany, kGame, kName, kExt, kOut), 5);
  EXPECT_EQ(mem.read_u32(kOut), 0xFFFFFFFFu);
}

TEST_F(Pak, HandleAndChannelChecks) {
  mem.write_bytes(kHandle, std::vector<uint8_t>(0x68, 0));
  EXPECT_EQ(allocate(1), 5);
  EXPECT_EQ(quorl::pfs_free_blocks(rdram(), kHandle, kOut), 5);
  EXPECT_EQ(quorl::pfs_find_file(rdram(), kHandle, kCompany, kGame, kName, kExt, kOut), 5);
  EXPECT_EQ(quorl::pfs_delete_file(rdram(), kHandle, kCompany, kGame, kName, kExt), 5);
  EXPECT_EQ(quorl::pfs_file_state(rdram(), kHandle, 0, kState), 5);
  EXPECT_EQ(rw(false, 0, 0, 32), 5);
  mem.write_u32(kHandle, 1);
  mem.write_u32(kHandle + 8, 4);
  EXPECT_EQ(quorl::pfs_free_blocks(rdram(), kHandle, kOut), 5);
  const std::pair<int32_t, int32_t> channels[] = {{1, 10}, {2, 10}, {3, 10}, {4, 4}, {-1, 4}};
  for (const auto& [channel, code] : channels) {
    EXPECT_EQ(quorl::pfs_init(rdram(), 0, kHandle, channel), code) << channel;
  }
}

TEST_F(Pak, LoadRepairsOrFormats) {
  ASSERT_EQ(init(), 0);
  ASSERT_EQ(allocate(300), 0);
  const auto good = testsupport::read_file(pak_file());

  // A wrong page-1 checksum with a right page 2: loaded, page 1 repaired from page 2.
  auto damaged = good;
  damaged[0x101] ^= 0x5A;
  damaged[0x100 + 20] = 0x77;
  testsupport::write_file(pak_file(), damaged);
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(quorl::pfs_find_file(rdram(), kHandle, kCompany, kGame, kName, kExt, kOut), 0);
  const auto repaired = quorl::controller_pak_image(0).bytes();
  EXPECT_TRUE(std::equal(repaired.begin() + 0x100, repaired.begin() + 0x200, good.begin() + 0x100));

  // A chain that loops (page 6 back to 5), with both checksums right: formatted.
  auto looping = good;
  looping[0x100 + 12] = 0;
  looping[0x100 + 13] = 5;
  unsigned sum = 0;
  for (int i = 10; i < 256; ++i) sum += looping[0x100 + i];
  looping[0x101] = uint8_t(sum);
  std::copy(looping.begin() + 0x100, looping.begin() + 0x200, looping.begin() + 0x200);
  testsupport::write_file(pak_file(), looping);
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(free_bytes(), 31488u);
  EXPECT_EQ(quorl::pfs_find_file(rdram(), kHandle, kCompany, kGame, kName, kExt, kOut), 5);

  // A short main file falls back to the backup.
  testsupport::write_file(pak_file(), std::vector<uint8_t>(good.begin(), good.begin() + 1000));
  testsupport::write_file(fs::path(pak_file()) += ".bak", good);
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(quorl::pfs_find_file(rdram(), kHandle, kCompany, kGame, kName, kExt, kOut), 0);
}

// A pak file (or backup) of the wrong size or with a damaged index: one line names it, what is
// wrong and what the game gets; the file stays untouched while the game only reads the pak, and
// the game's first write sets it aside under a free ".bad" name before writing a new pak.
TEST_F(Pak, DamagedFilesAreSaidAndSetAsideBeforeTheGameWrites) {
  using Bytes = std::vector<uint8_t>;
  quorl::PakFileId id;
  id.company = kCompany;
  id.game = kGame;
  id.name[0] = 0x20;
  quorl::ControllerPakImage image;
  ASSERT_EQ(image.allocate_file(id, 300).code, 0);
  const Bytes good(image.bytes().begin(), image.bytes().end());
  Bytes bad_index = good;
  bad_index[0x101] ^= 0x5A;
  bad_index[0x201] ^= 0x5A;
  Bytes looping = good;  // entry 0's only page (5) points back to itself, both checksums right
  looping[0x100 + 10] = 0;
  looping[0x100 + 11] = 5;
  unsigned sum = 0;
  for (int i = 10; i < 256; ++i) sum += looping[0x100 + i];
  looping[0x101] = uint8_t(sum);
  std::copy(looping.begin() + 0x100, looping.begin() + 0x200, looping.begin() + 0x200);
  Bytes longer = good;
  longer.resize(good.size() + 100, 0x44);

  const fs::path file = pak_file();
  const fs::path backup = fs::path(file) += ".bak";
  struct Case {
    const char* name;
    std::optional<Bytes> file, backup;  // none: absent
    const char* problem;                // a part of the line
    bool game_finds_the_file;           // else a blank pak
    int earlier_asides;                 // "<file>.bad", ".bad2", ... already there
    std::vector<fs::path> set_aside;    // what goes where at the first write
    bool killed_copy = false;           // the next set-aside name holds the file's bytes, as a run
                                        // killed between setting the file aside and writing leaves it
  };
  // "<file>.bad", "<file>.bad2", ...: the n-th set-aside name.
  const auto aside = [](const fs::path& p, int n) {
    return fs::path(p) += n == 1 ? std::string(".bad") : ".bad" + std::to_string(n);
  };
  const auto finds = [&] { return quorl::pfs_find_file(rdram(), kHandle, kCompany, kGame, kName, kExt, kOut); };
  const std::vector<Case> cases = {
      {"a short file", Bytes(1000, 0x33), {}, "holds 1000 bytes where a Controller Pak image has 32768", false, 0,
       {file}},
      {"an empty file", Bytes(), {}, "holds 0 bytes", false, 0, {file}},
      {"both index checksums wrong", bad_index, {}, "damaged index", false, 0, {file}},
      {"a chain that loops", looping, {}, "directory entry 0", false, 0, {file}},
      {"a longer file is read to the pak's size", longer, {}, "holds 32868 bytes", true, 0, {file}},
      {"a short file with a good backup", Bytes(10, 0x55), good, "the pak of its backup", true, 0, {file}},
      {"a damaged backup and no file", {}, Bytes(500, 0x66), "game_pak1.mpk.bak holds 500 bytes", false, 0, {backup}},
      {"earlier set-aside copies stay", Bytes(1000, 0x77), {}, "holds 1000 bytes", false, 2, {file}},
      {"a copy left by a killed write is not made again", Bytes(1000, 0x78), {}, "holds 1000 bytes", false, 1,
       {file}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file.parent_path());
    fs::create_directories(file.parent_path());
    if (c.file) testsupport::write_file(file, *c.file);
    if (c.backup) testsupport::write_file(backup, *c.backup);
    const Bytes earlier{'e', 'a', 'r', 'l', 'y'};
    for (int n = 1; n <= c.earlier_asides; ++n) {
      testsupport::write_file(aside(file, n), earlier);
    }
    if (c.killed_copy) testsupport::write_file(aside(file, c.earlier_asides + 1), *c.file);

    testing::internal::CaptureStderr();
    ASSERT_EQ(init(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find((c.file ? file : backup).string()), std::string::npos) << err;
    EXPECT_NE(err.find(c.problem), std::string::npos) << err;
    EXPECT_NE(err.find(c.game_finds_the_file ? "the game gets" : "blank pak"), std::string::npos) << err;
    EXPECT_EQ(finds(), c.game_finds_the_file ? 0 : 5);

    // Read again (the game's init before each pak screen): said once, the files untouched.
    testing::internal::CaptureStderr();
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (c.file) {
      EXPECT_EQ(testsupport::read_file(file), *c.file);
    }
    if (c.backup) {
      EXPECT_EQ(testsupport::read_file(backup), *c.backup);
    }

    // The first write sets the damaged file aside, whole, under the first free name; a second
    // write keeps it.
    name(0x30);
    testing::internal::CaptureStderr();
    ASSERT_EQ(allocate(256), 0);
    err = testing::internal::GetCapturedStderr();
    name(0x31);
    ASSERT_EQ(allocate(256), 0);
    name(0x20);
    for (const fs::path& damaged : c.set_aside) {
      const fs::path kept = aside(damaged, c.earlier_asides + 1);
      EXPECT_NE(err.find("is set aside as " + kept.filename().string() +
                         (c.killed_copy ? " (an earlier copy of the same bytes)" : ";")),
                std::string::npos)
          << err;
      EXPECT_FALSE(fs::exists(aside(damaged, c.earlier_asides + 2)));
      ASSERT_TRUE(fs::exists(kept)) << kept;
      EXPECT_EQ(testsupport::read_file(kept), damaged == file ? *c.file : *c.backup);
    }
    for (int n = 1; n <= c.earlier_asides; ++n) {
      EXPECT_EQ(testsupport::read_file(aside(file, n)), earlier);
    }
    EXPECT_EQ(fs::file_size(file), 32768u);
    EXPECT_EQ(finds(), c.game_finds_the_file ? 0 : 5);
  }

  // With every set-aside name taken the pak is not written (controller failure) and the damaged
  // file stays.
  fs::remove_all(file.parent_path());
  fs::create_directories(file.parent_path());
  testsupport::write_file(file, Bytes(1000, 0x33));
  testsupport::write_file(aside(file, 1), {});
  for (int n = 2; n <= platform::kSetAsideNames; ++n) {
    ASSERT_EQ(::link(aside(file, 1).c_str(), aside(file, n).c_str()), 0);
  }
  testing::internal::CaptureStderr();
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(allocate(256), 4);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("could not be set aside"), std::string::npos) << err;
  EXPECT_EQ(testsupport::read_file(file), Bytes(1000, 0x33));
}

// On a full disk (no room at all, or room for the copy of the damaged file but not for the pak)
// the damaged pak file stays at its name, whole: the game is told the pak failed, one line names
// the file and the system's reason, and nothing is left set aside. Once there is room the next
// write sets it aside and writes the pak.
TEST_F(Pak, OnAFullDiskADamagedFileStaysInEffect) {
  using Bytes = std::vector<uint8_t>;
  const fs::path file = pak_file();
  fs::create_directories(file.parent_path());
  testsupport::FullDisk disk(file.parent_path(), 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
  const struct {
    const char* name;
    size_t room;  // left free on the full disk
  } cases[] = {{"no room", 0}, {"room for the copy only", 16 * 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* suffix : {"", ".bad"}) fs::remove(fs::path(file) += suffix);
    const Bytes original(1000, 0x33);
    testsupport::write_file(file, original);
    testing::internal::CaptureStderr();
    ASSERT_EQ(init(), 0);
    testing::internal::GetCapturedStderr();
    const fs::path room = file.parent_path() / "room";
    if (c.room != 0) testsupport::write_file(room, Bytes(c.room, 1));
    ASSERT_TRUE(disk.fill());
    fs::remove(room);

    testing::internal::CaptureStderr();
    EXPECT_EQ(allocate(256), 4);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("Controller Pak 1 could not be written (" + file.string()), std::string::npos) << err;
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(testsupport::read_file(file), original);
    for (const char* suffix : {".bad", ".aside.tmp", ".temp"}) {
      EXPECT_FALSE(fs::exists(fs::path(file) += suffix)) << suffix;
    }

    // The failed write's file stays in memory: the next write makes another.
    disk.free_space();
    name(0x31);
    testing::internal::CaptureStderr();
    EXPECT_EQ(allocate(256), 0);
    testing::internal::GetCapturedStderr();
    name(0x20);
    EXPECT_EQ(testsupport::read_file(fs::path(file) += ".bad"), original);
    EXPECT_EQ(fs::file_size(file), 32768u);
  }
}

// A run killed at each write of the game's first pak write in turn (the copy that sets the
// damaged file aside, then the new pak file), so that every point between the setting aside and
// the write that replaces the file is met: the file at its name is the player's or the new pak,
// whole, and the player's bytes are there or in the copy.
TEST_F(Pak, AWriteKilledWhileItSetsTheFileAsideLosesNothing) {
  using Bytes = std::vector<uint8_t>;
  const Bytes original(1000, 0x5E);
  for (int write = 1; write <= 3; ++write) {
    SCOPED_TRACE("killed at write " + std::to_string(write));
    fs::remove_all(dir.path() / "saves");
    testsupport::write_file(pak_file(), original);
    EXPECT_EXIT(
        {
          std::freopen("/dev/null", "w", stderr);  // the load's and the write's lines
          testsupport::kill_at_write = write;
          quorl::set_temp_file_writer(testsupport::write_or_be_killed);
          if (init() != 0 || allocate(256) != 0) std::_Exit(1);
          std::_Exit(0);
        },
        [](int status) { return WIFSIGNALED(status) ? WTERMSIG(status) == SIGKILL : WEXITSTATUS(status) == 0; },
        "");
    ASSERT_TRUE(fs::exists(pak_file())) << "the next start finds no pak file";
    const auto now = testsupport::read_file(pak_file());
    EXPECT_TRUE(now == original || now.size() == 32768u) << now.size();
    const fs::path copy = fs::path(pak_file()) += ".bad";
    EXPECT_TRUE(now == original || (fs::exists(copy) && testsupport::read_file(copy) == original))
        << "the player's pak is lost";
  }
}

// A pak file that cannot be read (here another user's, owner-only) is said with the reason, the
// game gets a blank pak, and its first write sets the file aside, whole, before it writes.
TEST_F(Pak, AFileThatCannotBeReadIsSetAsideBeforeTheGameWrites) {
  quorl::ControllerPakImage image;
  quorl::PakFileId id;
  id.company = kCompany;
  id.game = kGame;
  ASSERT_EQ(image.allocate_file(id, 300).code, 0);
  const std::vector<uint8_t> mine(image.bytes().begin(), image.bytes().end());
  testsupport::write_file(pak_file(), mine);
  ASSERT_TRUE(scenario::make_unreadable_for_the_player(dir.path(), pak_file().parent_path(), pak_file()));
  SCENARIO([&] {
    scenario::become_player();
    scenario::ChildStderr load_lines(dir / "stderr");
    scenario::check(init() == 0, "init");
    const std::string err = load_lines.text();
    const std::string line = pak_file().string() + " could not be read (Permission denied); the game finds a blank pak";
    scenario::check(err.find(line) != std::string::npos, err);
    scenario::ChildStderr write_lines(dir / "stderr");
    scenario::check(allocate(256) == 0, "the game's write");
    const std::string written = write_lines.text();
    scenario::check(written.find("is set aside as game_pak1.mpk.bad;") != std::string::npos, written);
  });
  EXPECT_TRUE(scenario::read_as_the_test(fs::path(pak_file()) += ".bad") == std::string(mine.begin(), mine.end()))
      << "the player's pak is kept whole";
  EXPECT_EQ(fs::file_size(pak_file()), 32768u);
}

// A pak that cannot be written gives the game a controller failure, keeps the change, and says
// which file could not be written and why.
TEST_F(Pak, SaveFailureGivesControllerFailureAndKeepsTheChange) {
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;
  };
  const Case cases[] = {
      {"a file where the folder must go", [&] { testsupport::write_file(dir.path() / "saves", {1}); },
       ": its folder " + (dir.path() / "saves" / "x").string() + " cannot be made ("},
      // A folder in the temporary file's place stands for a folder that cannot be written, which
      // permission bits cannot make for root.
      {"no room for the temporary file", [&] { fs::create_directories(fs::path(pak_file()) += ".temp"); },
       ": Is a directory, at game_pak1.mpk.temp)"},
      {"a folder in the backup's place",
       [&] {
         const quorl::ControllerPakImage blank;  // a pak file to keep as the backup
         testsupport::write_file(pak_file(), {blank.bytes().begin(), blank.bytes().end()});
         fs::create_directories(fs::path(pak_file()) += ".bak/inside");
       },
       ": Is a directory, at game_pak1.mpk.bak)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.path() / "saves");
    c.make();
    ASSERT_EQ(init(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(allocate(1), 4);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(free_bytes(), 31232u);
    EXPECT_NE(err.find("Controller Pak 1 could not be written (" + pak_file().string() + c.reason), std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    fs::remove_all(dir.path() / "saves");
  }
}

}  // namespace pak_test
}  // namespace
