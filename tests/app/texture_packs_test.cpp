// The host's texture packs: installing an archive into the packs folder, listing that folder and
// loading the list into a texture cache on the recording fake of the RHI, as functions over a
// temporary folder; and the install of a lone ".vxz" argument through velkor_test_host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/texture_packs.h"
#include "tests/online/child_process.h"
#include "tests/renderer/app/texture_pack_fixture.h"
#include "tests/renderer/app/zip_writer.h"
#include "tests/support/temp_dir.h"

namespace {
namespace texture_packs_test {

namespace fs = std::filesystem;
using packtest::Bytes;
using packtest::text;
using testsupport::read_text;
using testsupport::write_file;

// Builds a small two-entry archive whose data.bin carries `content`, so two archives made from
// different texts differ in their bytes and a test can tell which of them was installed. `padding`
// appends that many 'x' bytes to the stored entry: with size_t(4) << 20 the archive grows by
// 4194304 bytes.
Bytes archive_bytes(const std::string& content, size_t padding = 0) {
  Bytes padded = text(content);
  padded.resize(padded.size() + padding, 'x');
  return testzip::build({testzip::stored("vexel.json", text("{}")), testzip::stored("data.bin", padded)});
}

// Identifies the file behind a path, so that a test can tell a file left in place from one
// replaced by a new file with equal bytes. stat follows links. If it fails, the test is marked as
// failed and the zeroed structure gives 0.
ino_t inode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// The error_code overloads keep a folder that is missing or unreadable from throwing: it gives an
// empty list, which the checks after a refused install rely on. The names are sorted because a
// directory iterator promises no order, and the callers compare the whole list.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // `ec` is tested before the iterator, so an error while opening the folder or on a later step
  // ends the loop with the names read so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test its own temporary folder, with "downloads" for the archives to install and
// "data/texture-packs" as the destination. The two stay apart so that a check of the packs folder
// sees just what installing left there.
class HostTexturePacks : public ::testing::Test {
 protected:
  // Names the folder without creating it, so the first install has to make it. It is also where
  // velkor_test_host puts packs when VELK_DATA_DIR is tmp_/data, which the test of the lone
  // argument depends on.
  fs::path packs() const { return tmp_ / "data" / "texture-packs"; }
  // A second call with the same name gives the same path with new contents; this is how the tests
  // make a newer archive of a name that is already installed.
  fs::path source(const std::string& name, const Bytes& bytes) {
    const fs::path path = tmp_ / "downloads" / name;
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
    return path;
  }

  testsupport::TempDir tmp_;
};

TEST_F(HostTexturePacks, InstallingCopiesTheArchiveUnderItsNameAndReplacesAnOlderOne) {
  const Bytes first = archive_bytes("first"), second = archive_bytes("second");
  // The extension is accepted in upper case, and the installed file keeps the spelling of its
  // source.
  const fs::path installed = app::install_texture_pack(source("Pack.VXZ", first), packs());
  EXPECT_EQ(installed, packs() / "Pack.VXZ");
  EXPECT_EQ(testsupport::read_file(installed), first);

  // A newer archive of that name takes its place; the one lying in the folder is not copied.
  EXPECT_EQ(app::install_texture_pack(source("Pack.VXZ", second), packs()), installed);
  EXPECT_EQ(testsupport::read_file(installed), second);
  // Taken after the replacement, so that the next install, whose source is the installed file
  // itself, can be shown to leave that very file in place. Equal bytes alone would not show it, as
  // a copy onto itself would have them too.
  const ino_t before = inode(installed);
  EXPECT_EQ(app::install_texture_pack(installed, packs()), installed);
  EXPECT_EQ(inode(installed), before);
  EXPECT_EQ(names_in(packs()), std::vector<std::string>{"Pack.VXZ"});

  // What a stopped install left at the name the copy goes to first, a FIFO or a link to a file
  // elsewhere, is replaced: never waited on, never written through. A FIFO that is waited on is
  // given a reader after a bound, so that the failure ends.
  const fs::path installing = packs() / "Pack.VXZ.installing";
  const fs::path elsewhere = tmp_ / "elsewhere";
  write_file(elsewhere, text("not a pack"));
  // Each round puts another kind of obstacle at the temporary name and installs another content,
  // "third" and then "fourth", so a round cannot pass on the bytes that the round before
  // installed.
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a link");
    if (fifo) {
      ASSERT_EQ(::mkfifo(installing.c_str(), 0600), 0);
    } else {
      fs::create_symlink(elsewhere, installing);
    }
    const Bytes bytes = archive_bytes(fifo ? "third" : "fourth");
    const fs::path from = source("Pack.VXZ", bytes);
    // Runs on a thread of its own because opening a FIFO for writing blocks until a reader comes.
    // The test's thread stays free to notice that after five seconds and to release it.
    auto install = std::async(std::launch::async, [&] { return app::install_texture_pack(from, packs()); });
    const bool at_once = install.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Opening a FIFO for reading with O_NONBLOCK succeeds at once even without a writer, and its
    // presence lets a blocked writer go on. An install that ended in time needs no reader, hence
    // the -1.
    const int reader = at_once ? -1 : ::open(installing.c_str(), O_RDONLY | O_NONBLOCK);
    // The reader stays open until the install has ended: writing to a FIFO whose last reader is
    // gone raises SIGPIPE, which by default would end the whole test program.
    install.wait();
    if (reader >= 0) ::close(reader);
    EXPECT_TRUE(at_once) << "the install waited on a FIFO";
    // get() also rethrows what the install threw on its thread, so a refused install fails the
    // test here.
    EXPECT_EQ(install.get(), installed);
    // symlink_status looks at the name itself. Plain is_regular_file(path) would follow a link and
    // accept one that had been moved to the final name.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(installed)));
    EXPECT_EQ(testsupport::read_file(installed), bytes);
    EXPECT_EQ(read_text(elsewhere), "not a pack");
    EXPECT_EQ(names_in(packs()), std::vector<std::string>{"Pack.VXZ"});
  }
}

TEST_F(HostTexturePacks, AnArchiveAboveTheLimitShowsItsProgressByTenths) {
  // About 4 MiB, so that the copy passes through several tenths on its way and there is progress
  // to show.
  const fs::path big = source("big.vxz", archive_bytes("big", size_t(4) << 20));
  testing::internal::CaptureStdout();
  // The third argument is the size in bytes above which progress is shown. One less than the
  // file's size puts this archive just over it; further down, a limit equal to the size prints
  // nothing.
  app::install_texture_pack(big, packs(), fs::file_size(big) - 1);
  const std::string progress = testing::internal::GetCapturedStdout();
  // The whole output must match: two to nine lines from 10% to 90%, then one with 100%. How many
  // tenths appear depends on the size of the copy's pieces, so the count is left open.
  EXPECT_TRUE(std::regex_match(progress, std::regex("(Installing texture pack: [1-9]0%\n){2,9}"
                                                    "Installing texture pack: 100%\n")))
      << progress;
  // Each line a further tenth.
  int last = 0;
  // Reads the numbers back to check that they rise strictly: 10, 30, 100 would pass, while 10, 10
  // or 30, 20 would fail although the pattern above accepts them.
  const std::regex percent_text("(\\d+)%");
  for (std::sregex_iterator it(progress.begin(), progress.end(), percent_text), end; it != end;
       ++it) {
    const int percent = std::stoi((*it)[1]);
    EXPECT_GT(percent, last);
    last = percent;
  }
  testing::internal::CaptureStdout();
  // The folder "other" does not exist yet; the install creates it, and the copy is compared with
  // its source byte for byte.
  app::install_texture_pack(big, tmp_ / "other", fs::file_size(big));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(read_text(tmp_ / "other" / "big.vxz"), read_text(big));
}

TEST_F(HostTexturePacks, InstallFailuresSayWhyAndLeaveOnlyThePreviousPack) {
  const Bytes good = archive_bytes("good");
  // The previous pack: after every case below its bytes must be unchanged.
  app::install_texture_pack(source("kept.vxz", good), packs());
  // A folder with something in it occupies the name "taken.vxz". The finished copy cannot take
  // that name, which makes the last step of an install fail after the source has passed its
  // checks.
  fs::create_directories(packs() / "taken.vxz" / "inside");
  fs::create_directories(tmp_ / "downloads" / "folder.vxz");
  // A regular file cannot hold a folder, so creating "blocked/packs" fails for root too, where
  // taking away permissions would not stop it.
  write_file(tmp_ / "blocked", text("a file where the packs folder would be"));
  ASSERT_EQ(::mkfifo((tmp_ / "downloads" / "pipe.vxz").c_str(), 0600), 0);
  // The link is followed: the message has to describe the character device it leads to, not the
  // link.
  fs::create_symlink("/dev/null", tmp_ / "downloads" / "null.vxz");
  struct Case {
    fs::path source;
    fs::path folder;
    std::string message;
    std::string reason = "";  // after the path, in brackets
  };
  // A readable zip archive with one entry in a compression method the program lacks. It must be
  // refused at install time with the entry's name, not be found out when the pack is loaded.
  const Bytes deflate64 = testzip::build({testzip::stored("vexel.json", text("{}")),
                                          testzip::undecodable("wall.png", 9, text("image"))});
  // The sources that need contents are written while this table is built, before the first case
  // runs. "archive.zip" holds the good archive, so its name alone is the cause of the refusal.
  // "cut.vxz" lacks its last 10 bytes, which damages the end record by which a zip archive is
  // recognised.
  const Case cases[] = {
      {tmp_ / "downloads" / "missing.vxz", packs(), "Texture pack must be a local .vxz file: ",
       "it cannot be opened: No such file or directory"},
      {tmp_ / "downloads" / "folder.vxz", packs(), "Texture pack must be a local .vxz file: ",
       "it is a folder, not a file"},
      // Refused at once, never waited on.
      {tmp_ / "downloads" / "pipe.vxz", packs(), "Texture pack must be a local .vxz file: ",
       "it is a FIFO, not a file"},
      {tmp_ / "downloads" / "null.vxz", packs(), "Texture pack must be a local .vxz file: ",
       "it is a character device, not a file"},
      {source("archive.zip", good), packs(), "Texture pack must be a local .vxz file: "},
      {source("junk.vxz", text("no zip archive")), packs(), "Texture pack is not a readable .vxz archive: ",
       "it is not a readable zip archive (Not a zip archive)"},
      {source("cut.vxz", Bytes(good.begin(), good.end() - 10)), packs(), "Texture pack is not a readable .vxz archive: ",
       "it is not a readable zip archive (Not a zip archive)"},
      {source("deflate64.vxz", deflate64), packs(), "Texture pack is not a readable .vxz archive: ",
       "entry \"wall.png\" is compressed with Deflate64 (method 9), which this program cannot decompress"},
      {source("fine.vxz", good), tmp_ / "blocked" / "packs", "Could not create texture-pack directory: "},
      {source("taken.vxz", good), packs(), "Could not finish texture-pack installation: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.filename().string());
    // One capture per case: Google Test allows a single capture of a stream at a time, so it is
    // closed below before the next case starts. The text itself is dropped, as the exception's
    // message is what counts here.
    testing::internal::CaptureStderr();
    try {
      app::install_texture_pack(c.source, c.folder);
      ADD_FAILURE() << "installed";
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      // rfind with position 0 finds the text at the very start or not at all, so this checks the
      // beginning of the message.
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
      // Messages about the source are compared whole: the text, the path and, if there is one, the
      // reason in brackets, as in "...file: <path> (it is a folder, not a file)". For the two
      // "Could not ..." cases the beginning is enough, and what follows it is left open.
      if (c.message.rfind("Texture pack", 0) == 0) {
        EXPECT_EQ(message, c.message + c.source.string() + (c.reason.empty() ? "" : " (" + c.reason + ")"));
      }
    }
    testing::internal::GetCapturedStderr();
    // Checked after each case, so a leftover temporary copy is blamed on the case that made it.
    // "taken.vxz" is the folder made above.
    EXPECT_EQ(names_in(packs()), (std::vector<std::string>{"kept.vxz", "taken.vxz"}));
    EXPECT_EQ(testsupport::read_file(packs() / "kept.vxz"), good);
  }
  EXPECT_FALSE(fs::exists(tmp_ / "blocked" / "packs"));
}

// The source is examined, checked and copied through one descriptor opened without blocking:
// with a FIFO swapped in and out of its place all the while, each install is refused at once as a
// FIFO or installs the archive, and none waits for a writer.
TEST_F(HostTexturePacks, AFifoSwappedInDuringAnInstallIsNeverWaitedOn) {
  const Bytes good = archive_bytes("good");
  const fs::path pack = source("swapped.vxz", good);
  const fs::path spare = tmp_ / "downloads" / "spare";
  ASSERT_EQ(::mkfifo(spare.c_str(), 0600), 0);
  // Swaps the two names once to learn whether the file system can do it. An exchange is atomic, so
  // `pack` exists at every moment, as the archive or as the FIFO, and "No such file" is no
  // possible outcome of an install below.
  if (::renameat2(AT_FDCWD, pack.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE) != 0) {
    GTEST_SKIP() << "this file system cannot exchange two names";
  }
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done) ::renameat2(AT_FDCWD, pack.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
  });
  // Filled by the installer thread alone and read after it was joined, so it needs no lock.
  std::vector<std::string> outcomes;
  std::promise<void> installed;
  std::thread installer([&] {
    // Each round adds exactly one outcome. Reading the installed file right away shows whether a
    // swap in the middle of an install let other bytes through.
    for (int round = 0; round < 100; round++) {
      try {
        app::install_texture_pack(pack, packs());
        outcomes.push_back(testsupport::read_file(packs() / "swapped.vxz") == good ? "installed" : "other bytes");
      } catch (const std::runtime_error& error) {
        outcomes.push_back(error.what());
      }
    }
    installed.set_value();
  });
  // The ten seconds are for all hundred rounds together. The promise is needed because a
  // std::thread cannot be joined with a time limit.
  const bool ended = installed.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The swapping ends before the rescue below, so that the FIFO keeps one name while a writer is
  // sought for it.
  done = true;
  swapper.join();
  if (!ended) {
    // An install waits to read the FIFO: a writer that comes and goes lets it go on.
    ADD_FAILURE() << "an install waited for the FIFO to be written";
    // Both names are tried, since the number of swaps decides which one is the FIFO. The open
    // succeeds if a reader waits there, and closing it gives that reader end of file; without a
    // reader it fails at once. On the archive the open changes nothing, as it does not truncate.
    for (const fs::path& path : {pack, spare}) {
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
  }
  // Joined before `outcomes` is read, and on the failing path too: destroying a thread that is
  // still joinable would end the program.
  installer.join();
  const std::string refused =
      "Texture pack must be a local .vxz file: " + pack.string() + " (it is a FIFO, not a file)";
  // Which rounds meet the FIFO is a matter of timing, so no number of either outcome is demanded;
  // what is ruled out is any third one, such as "other bytes" or another message.
  for (const std::string& outcome : outcomes) {
    if (outcome != "installed") {
      EXPECT_EQ(outcome, refused);
    }
  }
}

TEST_F(HostTexturePacks, ListingFindsFolderPacksAndArchivesInNameOrder) {
  fs::create_directories(packs());
  // The contents are not archives and the names are listed all the same: a listing goes by the
  // extension, in either case, and leaves it to the loading to find a bad archive.
  for (const char* name : {"b.vxz", "A.vxz", "a.old.vxz", ".vxz", "UPPER.VXZ", "pack.zip", "notes.txt"}) {
    write_file(packs() / name, text("any bytes"));
  }
  // A folder counts as a pack if it has a vexel.json that is a file. "no database" has none and
  // "database folder" has a folder of that name, so both must be missing from the list.
  for (const char* name : {"a", "Folder.v2", "no database", "database folder"}) fs::create_directories(packs() / name);
  write_file(packs() / "a" / "vexel.json", text("{}"));
  write_file(packs() / "Folder.v2" / "vexel.json", text("{}"));
  fs::create_directories(packs() / "database folder" / "vexel.json");

  std::vector<std::string> listed;
  for (const app::TexturePackEntry& pack : app::list_texture_packs(packs())) {
    EXPECT_EQ(pack.path.parent_path(), packs());
    listed.push_back(pack.display_name + (pack.archive ? " archive " : " folder ") + pack.path.filename().string());
  }
  // The display name drops the last extension: "a.old.vxz" gives "a.old", "Folder.v2" gives
  // "Folder", while ".vxz" stays whole because a leading dot starts no extension. The order
  // ignores case, so "b" comes before "Folder"; "A" and "a" are equal then, and the capital goes
  // first.
  EXPECT_EQ(listed, (std::vector<std::string>{".vxz archive .vxz", "A archive A.vxz", "a folder a",
                                              "a.old archive a.old.vxz", "b archive b.vxz",
                                              "Folder folder Folder.v2", "UPPER archive UPPER.VXZ"}));
  // A folder that is missing, or a file in its place, counts as having no packs and does not
  // throw.
  EXPECT_TRUE(app::list_texture_packs(tmp_ / "nowhere").empty());
  EXPECT_TRUE(app::list_texture_packs(packs() / "b.vxz").empty());
}

// Runs refreshes against the fixture's cache and keeps the result of the latest one in `last` and
// `errors`, which outcomes() and the tests read afterwards. refreshed() therefore has to run
// before either is looked at.
class HostTexturePackRefresh : public packtest::PackFixture {
 protected:
  fs::path packs() const { return temp / "texture-packs"; }
  // Besides returning the status, each call checks that the refresh reports the same packs in the
  // same order as a separate listing, so packs that failed or are disabled may not vanish from the
  // result.
  std::string refreshed(bool enabled) {
    testing::internal::CaptureStderr();
    last = app::refresh_texture_packs(packs(), enabled, cache.get());
    errors = testing::internal::GetCapturedStderr();
    std::vector<fs::path> loaded, listed;
    for (const app::TexturePackEntry& pack : last.packs) loaded.push_back(pack.path);
    for (const app::TexturePackEntry& pack : app::list_texture_packs(packs())) listed.push_back(pack.path);
    EXPECT_EQ(loaded, listed);
    return last.status;
  }
  // Each listed pack: "<name> loaded", "<name> listed" or "<name> failed: <problem>".
  std::vector<std::string> outcomes() const {
    std::vector<std::string> shown;
    for (const app::TexturePackEntry& pack : last.packs) {
      // A loaded pack shows as such whatever its problem says; of the others, an empty problem
      // means that no load was tried or reported. For "listed" the appended problem is empty and
      // adds nothing.
      shown.push_back(pack.display_name + (pack.loaded ? " loaded" : pack.problem.empty() ? " listed" : " failed: ") +
                      (pack.loaded ? "" : pack.problem));
    }
    return shown;
  }
  app::TexturePackRefresh last;
  std::string errors;  // what the last refresh printed
};

// Each refresh replaces what the one before loaded; the status says what came of it.
TEST_F(HostTexturePackRefresh, RefreshingLoadsTheListedPacksAndSaysWhatCameOfIt) {
  // Without a cache only the list is made.
  folder("texture-packs/one", {{"vexel.json", text(packtest::databaseText({{0x31, "one"}, {0x33, "one"}}))},
                               {"one.png", packtest::png(2, 2, 1)}});
  // Packs are enabled here, yet without a cache the status stays empty, since nothing was loaded
  // or refused.
  const app::TexturePackRefresh listed = app::refresh_texture_packs(packs(), true, nullptr);
  ASSERT_EQ(listed.packs.size(), 1u);
  EXPECT_EQ(listed.status, "");
  fs::remove_all(packs());

  EXPECT_EQ(refreshed(true), "No texture packs found.");
  folder("texture-packs/one", {{"vexel.json", text(packtest::databaseText({{0x31, "one"}, {0x33, "one"}}))},
                               {"one.png", packtest::png(2, 2, 1)}});
  EXPECT_EQ(refreshed(true), "Loaded 1 texture pack.");
  EXPECT_TRUE(cache->hasHash(0x31));
  EXPECT_TRUE(cache->loadedAsSingleDirectory());

  // Listed after "one", "two.vxz" takes precedence.
  archive("texture-packs/two.vxz", {testzip::stored("vexel.json", text(packtest::databaseText({{0x32, "two"}, {0x33, "two"}}))),
                                    testzip::stored("two.png", packtest::png(2, 2, 2))});
  EXPECT_EQ(refreshed(true), "Loaded 2 texture packs.");
  EXPECT_TRUE(cache->hasHash(0x31));
  EXPECT_TRUE(cache->hasHash(0x32));
  // Hash 0x33 is in both packs. The value is asserted first because the next line dereferences the
  // optional.
  ASSERT_TRUE(cache->findReplacement(0x33).has_value());
  EXPECT_EQ(cache->findReplacement(0x33)->relativePath, "two.png");

  EXPECT_EQ(outcomes(), (std::vector<std::string>{"one loaded", "two loaded"}));

  // Disabling empties the cache but keeps the list, so the packs can still be shown.
  EXPECT_EQ(refreshed(false), "Texture packs are disabled.");
  EXPECT_FALSE(cache->hasHash(0x31));
  EXPECT_FALSE(cache->hasHash(0x32));
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"one listed", "two listed"}));

  // A pack that cannot be loaded is left out, and says why; the others load.
  write_file(packs() / "three.vxz", text("no zip archive"));
  EXPECT_EQ(refreshed(true), "Loaded 2 texture packs. 1 could not be loaded: the list above says why.");
  EXPECT_TRUE(cache->hasHash(0x31));
  EXPECT_TRUE(cache->hasHash(0x32));
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"one loaded", "three failed: it is not a readable zip archive (Not a zip archive)",
                                                  "two loaded"}));
  fs::remove(packs() / "three.vxz");
  // A FIFO (or another special file) named as a pack, or as a folder's vexel.json, and a link
  // that leads nowhere or in a loop, are named on the terminal and in the list, and left out,
  // never opened.
  ASSERT_EQ(::mkfifo((packs() / "pipe.vxz").c_str(), 0600), 0);
  fs::create_directories(packs() / "piped");
  ASSERT_EQ(::mkfifo((packs() / "piped" / "vexel.json").c_str(), 0600), 0);
  // Two kinds of broken link: one whose target is missing, and one that points to itself, which
  // the system gives up on with "Too many levels of symbolic links".
  fs::create_symlink("nowhere.vxz", packs() / "gone.vxz");
  fs::create_symlink("loop.vxz", packs() / "loop.vxz");
  EXPECT_EQ(refreshed(true), "Loaded 2 texture packs. 4 could not be loaded: the list above says why.");
  EXPECT_EQ(outcomes(), (std::vector<std::string>{
                            "gone failed: it is a link to \"nowhere.vxz\", which does not exist",
                            "loop failed: it cannot be examined: Too many levels of symbolic links", "one loaded",
                            "pipe failed: it is a FIFO, not a file",
                            "piped failed: its vexel.json is a FIFO, not a file", "two loaded"}));
  // Each failed pack needs its own complete line on the error stream, with the same problem as in
  // the list. The text is searched for, so the order of the lines does not matter.
  for (const app::TexturePackEntry& pack : last.packs) {
    if (pack.loaded) continue;
    const std::string line = "Skipped texture pack \"" + pack.path.string() + "\": " + pack.problem + "\n";
    EXPECT_NE(errors.find(line), std::string::npos) << errors;
  }
  // remove_all removes a link itself, not its target, so the broken links go as easily as the FIFO
  // and the folder.
  for (const char* name : {"pipe.vxz", "piped", "gone.vxz", "loop.vxz"}) fs::remove_all(packs() / name);
  EXPECT_EQ(refreshed(true), "Loaded 2 texture packs.");

  // The renderer's tools load packs of their own while a refresh loads the folder's: the refresh
  // ends once they are done, with what they left loaded.
  app::TexturePackRefresh loading = app::begin_texture_pack_refresh(packs(), true, cache.get());
  EXPECT_EQ(loading.status, "Loading 2 texture packs...");
  // Falls between begin and finish on purpose: it replaces the folder's two packs with "one"
  // alone. The finish then judges each pack by what the cache holds, so "two" is reported as
  // failed.
  cache->loadPacks({(packs() / "one").wstring()});
  ASSERT_TRUE(app::finish_texture_pack_refresh(loading, cache.get()));
  last = loading;
  EXPECT_EQ(last.status, "Loaded 1 texture pack. 1 could not be loaded: the list above says why.");
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"one loaded", "two failed: other packs were loaded in its place"}));
  fs::remove_all(packs());
  EXPECT_EQ(refreshed(true), "No texture packs found.");
  EXPECT_FALSE(cache->hasHash(0x31));
}

// A player, who is not root, may be denied a pack folder or archive: each is named with the
// system's reason, in one line on the terminal and in the list, and the others load. A test run
// as root refreshes as "nobody".
TEST_F(HostTexturePackRefresh, PacksThePlayerMayNotReadAreNamedWithTheSystemsReason) {
  // In this style the child process starts the test program afresh and runs this test again up to
  // the death test, so the folders and permissions below are set up in the child as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr uid_t kPlayer = 65534;
  folder("texture-packs/one", {{"vexel.json", text(packtest::databaseText({{0x31, "one"}}))},
                               {"one.png", packtest::png(2, 2, 1)}});
  folder("texture-packs/locked", {{"vexel.json", text("{}")}});
  archive("texture-packs/sealed.vxz", {testzip::stored("vexel.json", text("{}"))});
  fs::permissions(temp.path(), fs::perms::all, fs::perm_options::add);  // reachable for the player
  // Done after the files were written, as nothing can be created in the folder afterwards. Root
  // ignores these bits, which is why the child gives up root before it refreshes.
  fs::permissions(packs() / "locked", fs::perms::none);
  fs::permissions(packs() / "sealed.vxz", fs::perms::none);
  const std::vector<std::string> expected = {"locked failed: its folder cannot be read: Permission denied",
                                             "one loaded", "sealed failed: it cannot be opened: Permission denied"};
  // The change of user happens in a child because it cannot be undone: real, effective and saved
  // ids are all replaced. The group goes first, since without root the process could no longer
  // change it.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setresgid(kPlayer, kPlayer, kPlayer) != 0 ||
                                 ::setresuid(kPlayer, kPlayer, kPlayer) != 0)) {
          // A code of its own for a failed change of user, to keep it apart from 1, a wrong
          // result. _Exit ends the child without running destructors or exit handlers.
          std::_Exit(3);
        }
        const std::string status = refreshed(true);
        const std::string lines =
            "Skipped texture pack \"" + (packs() / "locked").string() +
            "\": its folder cannot be read: Permission denied\n"
            "Failed to load file system as a pack for replacements. (pack \"" + (packs() / "sealed.vxz").string() +
            "\"): it cannot be opened: Permission denied\n";
        const std::vector<std::string> shown = outcomes();
        std::fprintf(stderr, "%s\n%s", status.c_str(), errors.c_str());
        for (const std::string& outcome : shown) std::fprintf(stderr, "%s\n", outcome.c_str());
        std::_Exit(status == "Loaded 1 texture pack. 2 could not be loaded: the list above says why." &&
                           errors == lines && shown == expected
                       ? 0
                       : 1);
      },
      testing::ExitedWithCode(0), "");
  // Gives the owner access again, so that the temporary folder can be emptied by a user who is not
  // root. The sealed archive needs no such step, as deleting a file depends on the folder that
  // holds it.
  fs::permissions(packs() / "locked", fs::perms::owner_all);

  // The folder itself: named with the system's reason, not as a folder without packs.
  fs::permissions(packs(), fs::perms::owner_all);
  // One sentence serves twice: as the status, and with a line break as the complete error output.
  const std::string line =
      "The texture-packs folder " + packs().string() + " cannot be read: Permission denied.";
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && (::setresgid(kPlayer, kPlayer, kPlayer) != 0 ||
                                 ::setresuid(kPlayer, kPlayer, kPlayer) != 0)) {
          std::_Exit(3);
        }
        const std::string status = refreshed(true);
        std::fprintf(stderr, "%s\n%s", status.c_str(), errors.c_str());
        std::_Exit(status == line && errors == line + "\n" && outcomes().empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  fs::permissions(packs(), fs::perms::all);
}

// velkor_test_host with one ".vxz" argument, its standard output and error together; the exit code.
int run_host(const fs::path& dir, const fs::path& data, const std::string& pack, std::string& output) {
  // The child gets none of the tester's VELK_ settings or display variables, just the data folder
  // given here. It runs in `dir`, so a bare name such as "pack.vxz" is found there and shows up
  // unchanged in its messages.
  onlinetest::ChildSpec spec;
  spec.program = VELK_TEST_HOST;
  spec.args = {"velkor_test_host", pack};
  spec.drop = {"VELK_", "DISPLAY=", "WAYLAND_DISPLAY="};
  spec.variables = {"VELK_DATA_DIR=" + data.string()};
  spec.output = dir / "output.txt";
  spec.folder = dir;
  const pid_t pid = onlinetest::spawn_child(spec);
  if (pid <= 0) {
    ADD_FAILURE() << "could not start " << VELK_TEST_HOST;
    return -1;
  }
  // Polled with WNOHANG, so that a child that hangs is ended after 60 seconds and reported,
  // instead of holding up the whole test run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "velkor_test_host did not end";
      onlinetest::end_running_child(pid);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Read once the child has ended, when its output is complete. The early returns above leave
  // `output` as the caller passed it.
  output = read_text(spec.output);
  // A child ended by a signal gives 128 plus its number, as shells do: signal 11 becomes 139,
  // which cannot be taken for the expected 0 or 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(HostTexturePacks, ALoneArchiveArgumentIsInstalledBeforeTheProgramGoesOn) {
  const fs::path dir = tmp_ / "downloads";
  const Bytes pack = archive_bytes("pack");
  source("pack.vxz", pack);
  std::string output;
  EXPECT_EQ(run_host(dir, tmp_ / "data", "pack.vxz", output), 0) << output;
  EXPECT_NE(output.find("Installed texture pack: " + (packs() / "pack.vxz").string() + "\n"), std::string::npos)
      << output;
  EXPECT_NE(output.find("No cartridge image chosen"), std::string::npos) << output;  // as without arguments
  EXPECT_EQ(names_in(packs()), std::vector<std::string>{"pack.vxz"});
  EXPECT_EQ(testsupport::read_file(packs() / "pack.vxz"), pack);

  source("bad.vxz", text("no zip archive"));
  // A fresh data folder, so that the pack installed above cannot hide anything this refused
  // install leaves behind. The message shows the argument as it was typed, and the last check
  // holds whether the packs folder is empty or was not created.
  EXPECT_EQ(run_host(dir, tmp_ / "fresh", "bad.vxz", output), 1) << output;
  EXPECT_NE(output.find("Velkor could not start: Texture pack is not a readable .vxz archive: bad.vxz (it is not a "
                        "readable zip archive (Not a zip archive))\n"),
            std::string::npos)
      << output;
  EXPECT_TRUE(names_in(tmp_ / "fresh" / "texture-packs").empty());
}

}  // namespace texture_packs_test
}  // namespace
