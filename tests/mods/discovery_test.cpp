/*
 * Checks how mod packages are found and opened, both as .mfm zip archives and as plain folders
 * with a mod.json. The fixture gives a test an empty mods folder and a fresh context; a test fills
 * the folder, then scans it whole or opens single entries, and compares error codes, detail texts,
 * printed lines and the mods recorded in the context. Damaged, oversized, locked and undecodable
 * files are made on purpose, to show that they are refused with a precise reason. Separate tests
 * drive the zip reader directly and run the opening through the program's runtime functions.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <string>

#include "mods/packages.h"
#include "mods/runtime_adapter.h"
#include "runtime/mod_access.h"
#include "runtime/registration.h"
#include "tests/mods/support/allocation_probe.h"
#include "tests/mods/support/unreadable_file.h"
#include "tests/mods/support/zip_writer.h"
#include "tests/renderer/app/zip_writer.h"
#include "tests/support/temp_dir.h"

namespace quorl::mods {
namespace {
namespace discovery_test {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testsupport::TempDir;
using testsupport::write_text;
using modtest::write_zip;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The default game is the one the fixture registers; another name gives a package that is refused
// as made for the wrong game.
std::string manifest(const std::string& id, const std::string& game = "velkor") {
  return R"({"game_id":")" + game + R"(","id":")" + id +
         R"(","display_name":"Demo","version":"1.0.0","authors":[],"minimum_quorl_version":"0.0.0"})";
}

// Rewrites a 32-bit field of the first central-directory record.
void patch_central_directory(const fs::path& path, size_t field_offset, uint32_t value) {
  // The search stops at the first match from the start of the file, where entry data lies, so an
  // entry must not contain these four signature bytes itself. The offset counts from the
  // signature.
  Bytes file = testsupport::read_file(path);
  const uint8_t signature[] = {0x50, 0x4b, 0x01, 0x02};
  auto at = std::search(file.begin(), file.end(), std::begin(signature), std::end(signature));
  // A fatal assertion leaves just this helper; the calling test goes on with an unpatched file.
  ASSERT_NE(at, file.end());
  // Zip fields are little-endian: 0x40000000 is stored as the bytes 00 00 00 40.
  for (int i = 0; i < 4; ++i) at[field_offset + i] = static_cast<uint8_t>(value >> (8 * i));
  testsupport::write_file(path, file);
}

// Member order matters: mods is built from dir, so dir must be declared before it. context comes
// last and is therefore destroyed first, while the folder its file handles read from still exists.
class Discovery : public ::testing::Test {
 protected:
  Discovery() : context(default_runtime_services(), std::chrono::milliseconds(50)) {
    context.register_game_mod_id("velkor");
    context.set_mod_config_folder(dir / "mod_config");
    fs::create_directories(mods);
  }
  // The context maps an id to an index in opened_mods, not to a mod. The tests look the mod up
  // anew for each use instead of keeping the pointer while further mods are opened. An id that was
  // not opened gives null.
  const ModHandle* mod(const std::string& id) {
    auto it = context.opened_mods_by_id.find(id);
    return it == context.opened_mods_by_id.end() ? nullptr : &context.opened_mods[it->second];
  }
  std::vector<ModOpenErrorDetails> scan(std::string& output) {
    testing::internal::CaptureStdout();
    auto errors = scan_mods_folder(context, mods);
    output = testing::internal::GetCapturedStdout();
    return errors;
  }

  TempDir dir;
  fs::path mods = dir / "mods";
  ModContext context;
};

// Entries that are neither folders nor named with a lower-case .mfm are skipped with a printed
// line and no error. Seven entries are tried; three fail and four are opened.
TEST_F(Discovery, PackageFormsSkipsAndCodes) {
  // The content is a valid package, so it can be skipped for nothing but its upper-case extension.
  write_zip(mods / "y.MFM", {{"mod.json", manifest("capital")}});
  write_text(mods / "z.mfm", "not a zip archive");
  write_text(mods / "notes.txt", "hello");
  // Only the last extension is dropped for the printed name: this gives "a.offline", and folder.v2
  // below gives "folder".
  write_zip(mods / "a.offline.mfm", {{"mod.json", manifest("offline_a")}});
  write_zip(mods / "code.mfm", {{"mod.json", manifest("code_mod")}, {"mod_syms.bin", "S"}, {"thumb.png", "PNG"}});
  // Neither entry counts as the manifest: one lies in a subfolder and the other differs in case.
  write_zip(mods / "nested.mfm", {{"inner/mod.json", manifest("nested")}, {"MOD.JSON", manifest("nested")}});
  // A directory with a content file's name, so content detection has to tell files from folders.
  fs::create_directories(mods / "folder.v2" / "patch.bps");
  write_text(mods / "folder.v2" / "mod.json", manifest("folder_mod"));
  // Both thumbnails exist so that the test can show which one wins: the DDS file.
  write_text(mods / "folder.v2" / "thumb.dds", "DDS");
  write_text(mods / "folder.v2" / "thumb.png", "PNG");
  fs::create_directories(dir / "elsewhere");
  write_text(dir / "elsewhere" / "mod.json", manifest("linked"));
  // A link to a folder outside the mods folder is followed and opened like a folder in it.
  fs::create_directory_symlink(dir / "elsewhere", mods / "link");
  // A link to itself can never be resolved, and is reported as an entry that does not exist.
  fs::create_symlink(mods / "loop", mods / "loop");

  std::string output;
  const auto errors = scan(output);

  // Keyed by file name, so the comparison does not depend on the order in which the scan met the
  // entries.
  std::map<std::string, std::pair<ModOpenError, std::string>> by_name;
  for (const auto& error : errors) by_name[error.mod_path.filename().string()] = {error.error, error.error_param};
  using E = ModOpenError;
  EXPECT_EQ(by_name, (std::map<std::string, std::pair<E, std::string>>{
                         {"z.mfm", {E::InvalidZip, ""}},
                         {"nested.mfm", {E::NoManifest, ""}},
                         {"loop", {E::DoesNotExist, ""}},
                     }));
  for (const char* line : {"Skipping non-mod y.MFM\n", "Skipping non-mod notes.txt\n", "Opening mod a.offline\n",
                           "Opening mod folder\n", "Opening mod link\n", "Opening mod z\n"}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << " in:\n" << output;
  }
  EXPECT_EQ(mod("capital"), nullptr);

  ASSERT_NE(mod("offline_a"), nullptr);
  ASSERT_NE(mod("linked"), nullptr);
  ASSERT_NE(mod("code_mod"), nullptr);
  EXPECT_EQ(mod("code_mod")->content_types, std::vector<size_t>{context.code_content_type});
  EXPECT_EQ(mod("code_mod")->thumbnail, bytes_of("PNG"));
  ASSERT_NE(mod("folder_mod"), nullptr);
  EXPECT_TRUE(mod("folder_mod")->content_types.empty()) << "a folder named patch.bps is no content";
  EXPECT_EQ(mod("folder_mod")->thumbnail, bytes_of("DDS"));
  EXPECT_TRUE(mod("offline_a")->thumbnail.empty());
  EXPECT_EQ(context.opened_mods.size(), 4u);
  EXPECT_EQ(context.mod_order.size(), 4u);

  // The file source outlives the scan and reads the package's other files.
  bool good = false;
  EXPECT_EQ(mod("code_mod")->manifest.file_handle->read_file("mod_syms.bin", good), bytes_of("S"));
  EXPECT_TRUE(good);
  // Names inside a package are matched with their exact case, and a miss is reported through the
  // flag.
  mod("code_mod")->manifest.file_handle->read_file("MOD_SYMS.BIN", good);
  EXPECT_FALSE(good);
}

// A missing mods folder is treated like an empty one: no error and no output.
TEST_F(Discovery, EmptyOrMissingFolderOpensNothing) {
  std::string output;
  EXPECT_TRUE(scan(output).empty());
  fs::remove(mods);
  EXPECT_TRUE(scan(output).empty());
  EXPECT_EQ(output, "");
  EXPECT_TRUE(context.opened_mods.empty());
}

// The rows depend on their order. The package for another game is refused but still claims the id
// "dup", so second.mfm is a duplicate although no mod with that id was opened. Of the four, just
// first.mfm ends up in the context.
TEST_F(Discovery, DuplicateIdsAndRejectedPackagesKeepTheirId) {
  write_zip(mods / "other_game.mfm", {{"mod.json", manifest("dup", "othergame")}});
  write_zip(mods / "second.mfm", {{"mod.json", manifest("dup")}});
  write_zip(mods / "first.mfm", {{"mod.json", manifest("unique")}});
  write_zip(mods / "again.mfm", {{"mod.json", manifest("unique")}});
  struct Case {
    const char* file;
    ModOpenError code;
    const char* detail;
  } cases[] = {
      {"other_game.mfm", ModOpenError::WrongGame, "othergame"},
      {"second.mfm", ModOpenError::DuplicateMod, "dup"},
      {"first.mfm", ModOpenError::Good, ""},
      {"again.mfm", ModOpenError::DuplicateMod, "unique"},
  };
  for (const Case& c : cases) {
    // The old text shows that a successful open clears the detail instead of leaving it as it was.
    std::string detail = "stale";
    EXPECT_EQ(open_mod_entry(context, mods / c.file, detail, {}, true), c.code) << c.file;
    EXPECT_EQ(detail, c.detail) << c.file;
  }
  EXPECT_EQ(context.opened_mods.size(), 1u);
  std::string detail;
  EXPECT_EQ(open_mod_entry(context, mods / "gone.mfm", detail, {}, true), ModOpenError::DoesNotExist);
}

TEST_F(Discovery, DeclaredSizesAndChecksumsAreChecked) {
  // Central-directory record: uncompressed size at byte 24.
  write_zip(mods / "huge.mfm", {{"mod.json", manifest("huge")}});
  // Declares 1 GiB for an entry of a few hundred bytes at most; the limit for a manifest is
  // 4194304 bytes.
  patch_central_directory(mods / "huge.mfm", 24, 0x40000000u);
  std::string detail;
  {
    // Tracks the largest allocation during the open. The bound of 16 MiB lies well above the 4 MiB
    // limit and far below the declared 1 GiB, so the test fails if memory is reserved by the
    // declared size before the check.
    modtest::LargestAllocation largest;
    EXPECT_EQ(open_mod_entry(context, mods / "huge.mfm", detail, {}, true), ModOpenError::FileError);
    EXPECT_LT(largest.bytes(), size_t{16} << 20);
  }
  EXPECT_EQ(detail, "mod.json: it declares 1073741824 bytes, more than the 4194304 read");

  // A mod.json whose bytes fail the archive's checksum is unreadable, not missing.
  write_zip(mods / "badsum.mfm", {{"mod.json", manifest("badsum")}}, true);
  {
    // The entry is stored uncompressed, so the manifest text can be found as it is in the archive.
    Bytes file = testsupport::read_file(mods / "badsum.mfm");
    const std::string text = manifest("badsum");
    auto at = std::search(file.begin(), file.end(), text.begin(), text.end());
    ASSERT_NE(at, file.end());
    // Flipping this bit turns "v" into "V". The length stays right and the text is still valid
    // JSON, so nothing but the checksum can reveal the change.
    at[text.find("velkor")] ^= 0x20;
    testsupport::write_file(mods / "badsum.mfm", file);
  }
  EXPECT_EQ(open_mod_entry(context, mods / "badsum.mfm", detail, {}, true), ModOpenError::FileError);
  EXPECT_EQ(detail, "mod.json: it declares " + std::to_string(manifest("badsum").size()) +
                        " bytes and does not inflate to exactly that with its checksum (the archive is damaged)");

  // An entry this program cannot decode is named as such, not as damage.
  const Bytes json = bytes_of(manifest("sealed"));
  const std::vector<std::pair<testzip::Entry, std::string>> sealed = {
      {testzip::undecodable("mod.json", 98, json), "it is compressed with PPMd (method 98), which this program cannot "
                                                   "decompress"},
      {testzip::undecodable("mod.json", 9, json), "it is compressed with Deflate64 (method 9), which this program "
                                                  "cannot decompress"},
      {testzip::encrypted("mod.json", testzip::Encryption::Traditional, json),
       "it is encrypted (traditional PKWARE encryption), which this program cannot read"},
      {testzip::encrypted("mod.json", testzip::Encryption::AES, json),
       "it is encrypted (AES-256 encryption), which this program cannot read"},
  };
  for (const auto& [entry, reason] : sealed) {
    // Which methods libzip can decode depends on how it was built. An entry with flags set is
    // tested regardless.
    if (entry.flags == 0 && testzip::libzipDecodes(entry.method)) continue;  // this libzip decodes it after all
    // The same path is overwritten for each entry, so an earlier archive must not influence the
    // next open.
    testsupport::write_file(mods / "sealed.mfm", testzip::build({entry}));
    EXPECT_EQ(open_mod_entry(context, mods / "sealed.mfm", detail, {}, true), ModOpenError::FileError) << reason;
    EXPECT_EQ(detail, "mod.json: " + reason);
  }

  // A folder's mod.json that is a FIFO is not opened (nothing waits on it): unreadable, too.
  fs::create_directories(mods / "fifo");
  ASSERT_EQ(::mkfifo((mods / "fifo" / "mod.json").c_str(), 0600), 0);
  EXPECT_EQ(open_mod_entry(context, mods / "fifo", detail, {}, true), ModOpenError::FileError);
  EXPECT_EQ(detail, "mod.json: it is not a regular file");
  // One that the player's program cannot read is named with the system's reason.
  fs::create_directories(mods / "locked");
  write_text(mods / "locked" / "mod.json", manifest("locked"));
  {
    // The guard covers just the open call, and the detail it produced is checked after the block.
    const modtest::UnreadableFile unreadable(dir.path(), mods / "locked" / "mod.json");
    EXPECT_EQ(open_mod_entry(context, mods / "locked", detail, {}, true), ModOpenError::FileError);
  }
  EXPECT_EQ(detail, "mod.json: it cannot be read: Permission denied");
  write_zip(mods / "locked.mfm", {{"mod.json", manifest("locked_package")}});
  {
    const modtest::UnreadableFile unreadable(dir.path(), mods / "locked.mfm");
    EXPECT_EQ(open_mod_entry(context, mods / "locked.mfm", detail, {}, true), ModOpenError::FileError);
  }
  // Here the package itself is unreadable, so the reason stands without the "mod.json: " in front.
  EXPECT_EQ(detail, "it cannot be read: Permission denied");

  // A stored entry with one data byte changed fails its checksum.
  write_zip(mods / "crc.mfm", {{"mod.json", manifest("crc")}, {"data.bin", "ABCDEFGHIJKLMNOP"}}, true);
  {
    Bytes file = testsupport::read_file(mods / "crc.mfm");
    const std::string data = "ABCDEFGHIJKLMNOP";
    auto at = std::search(file.begin(), file.end(), data.begin(), data.end());
    ASSERT_NE(at, file.end());
    // Turns "D" into "d" in data.bin and leaves mod.json intact. The package therefore opens, and
    // the damage shows up when that one entry is read.
    at[3] ^= 0x20;
    testsupport::write_file(mods / "crc.mfm", file);
  }
  ASSERT_EQ(open_mod_entry(context, mods / "crc.mfm", detail, {}, true), ModOpenError::Good);
  // Starts as true, so the read has to set the flag to false itself.
  bool good = true;
  EXPECT_TRUE(mod("crc")->manifest.file_handle->read_file("data.bin", good).empty());
  EXPECT_FALSE(good);

  // A loose file over the cap (sparse, so cheap) is refused before it is read.
  fs::create_directories(mods / "loose");
  write_text(mods / "loose" / "mod.json", manifest("loose"));
  write_text(mods / "loose" / "big.bin", "");
  // One byte over the limit, the smallest size that must be refused.
  fs::resize_file(mods / "loose" / "big.bin", kMaxPackageFileSize + 1);
  LooseModFileHandle loose(mods / "loose");
  {
    modtest::LargestAllocation largest;
    EXPECT_TRUE(loose.read_file("big.bin", good).empty());
    EXPECT_LT(largest.bytes(), size_t{16} << 20);
  }
  EXPECT_FALSE(good);
  // A refused read does not spoil the handle: the next one succeeds and sets the flag back to
  // true.
  EXPECT_EQ(loose.read_file("mod.json", good), bytes_of(manifest("loose")));
  EXPECT_TRUE(good);
}

// The opener never waits on what the path names: a FIFO there (put in place of the archive after
// the scan looked at it) is refused at once, as a folder is. A FIFO the opener waits on is given a
// writer after a bound, so that the failure ends.
TEST(ZipReader, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.mfm").c_str(), 0600), 0);
  fs::create_directories(dir / "folder.mfm");
  for (const char* name : {"fifo.mfm", "folder.mfm"}) {
    SCOPED_TRACE(name);
    platform::ZipReader zip;
    // Opening on a second thread lets the test time the call. The future is declared after zip, so
    // even on an early exit it is destroyed first and waits for the thread before zip goes away.
    auto opened = std::async(std::launch::async, [&] { return zip.open(dir / name); });
    const bool at_once = opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Opening the write end releases a reader stuck on the FIFO. Without it the get below would
    // never return.
    if (!at_once) ::close(::open((dir / name).c_str(), O_WRONLY));
    EXPECT_TRUE(at_once);
    EXPECT_EQ(opened.get(), platform::ZipOpenResult::NotRegular);
    EXPECT_FALSE(zip.is_open());
  }
}

TEST(ZipReader, ListsFindsExactlyAndReadsWhole) {
  TempDir dir;
  write_zip(dir / "a.zip", {{"dir/Name.txt", "hello hello hello hello"}, {"raw.bin", "xyz"}});
  platform::ZipReader zip;
  // A failed open leaves the reader usable, as the next line opens another archive with it.
  EXPECT_EQ(zip.open(dir / "missing.zip"), platform::ZipOpenResult::FileError);
  ASSERT_EQ(zip.open(dir / "a.zip"), platform::ZipOpenResult::Ok);
  // Every descriptor on the open archive is closed at exec: the program's restart into an online
  // session takes no package along.
  int on_archive = 0;
  // Linux lists the process's open descriptors here as links to their files. The target is
  // compared with the canonical path because the link holds the resolved one.
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(fd.path(), error) != fs::canonical(dir / "a.zip")) continue;
    ++on_archive;
    EXPECT_NE(::fcntl(std::stoi(fd.path().filename().string()), F_GETFD) & FD_CLOEXEC, 0) << fd.path();
  }
  // Without this the loop could find no descriptor at all and pass without having checked
  // anything.
  EXPECT_GT(on_archive, 0);
  const auto entries = zip.entries();
  ASSERT_EQ(entries.size(), 2u);
  std::map<std::string, uint64_t> sizes;
  for (const auto& entry : entries) sizes[entry.name] = entry.size;
  // The sizes are the uncompressed ones: four words of 5 letters and three spaces make 23.
  EXPECT_EQ(sizes, (std::map<std::string, uint64_t>{{"dir/Name.txt", 23}, {"raw.bin", 3}}));
  // A bare file name, a different case in either part and a shortened name must all miss.
  for (const char* miss : {"Name.txt", "dir/name.txt", "DIR/Name.txt", "raw"}) EXPECT_FALSE(zip.find(miss)) << miss;
  const auto index = zip.find("dir/Name.txt");
  ASSERT_TRUE(index);
  Bytes out;
  EXPECT_TRUE(zip.read(*index, out, 1000));
  EXPECT_EQ(out, bytes_of("hello hello hello hello"));
  // The limit is one byte less than the 23 needed. The read gives no partial data, and it empties
  // the buffer that still held the text from the read before.
  EXPECT_FALSE(zip.read(*index, out, 22));
  EXPECT_TRUE(out.empty());
}

// The runtime functions reach the mod services through a global pointer and take their folders
// from the global app folder, so both are set before the first call. The app folder must be set
// before create_mod_folders, or the folders would be made outside the temporary directory.
TEST(DiscoveryThroughRuntime, OpenErrorsArePrinted) {
  TempDir dir;
  ModContext context(default_runtime_services(), std::chrono::milliseconds(50));
  ManagerModServices services(context);
  runtime::set_mod_services(&services);
  const fs::path previous = quorl::get_app_folder_path();
  quorl::set_app_folder_path(dir.path());
  quorl::create_mod_folders();
  // A folder without a mod.json, which is enough to cause one open error.
  fs::create_directories(quorl::get_mods_folder_path() / "empty_mod");
  testing::internal::CaptureStdout();
  quorl::open_mods();
  const std::string output = testing::internal::GetCapturedStdout();
  quorl::set_app_folder_path(previous);
  // services is a local object, so the global pointer must be cleared before the test returns.
  runtime::set_mod_services(nullptr);
  const std::string expected =
      "Error opening mod " + (dir.path() / "mods" / "empty_mod").string() + ": Mod is missing a mod.json\n";
  // Searched for and not compared whole, since the output also holds other lines, such as the one
  // announcing the open.
  EXPECT_NE(output.find(expected), std::string::npos) << output;
  EXPECT_EQ(context.mods_json_path, dir.path() / "mods.json");
}

}  // namespace discovery_test
}  // namespace
}  // namespace quorl::mods
