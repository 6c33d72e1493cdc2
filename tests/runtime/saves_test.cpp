// Save memory and the save writer: gathering, the safe write and its ".bak", failures reported
// without data loss, the final drain, change_save_file's hand-shake and path check, loading, a
// file of another size kept for the player, and the readers' refusal of FIFOs.
// The writer and the exit flag are process-wide: each writer case runs in a child process.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/safe_write.h"
#include "runtime/messages.h"
#include "runtime/pi.h"
#include "runtime/registration.h"
#include "runtime/run_state.h"
#include "runtime/safe_file.h"
#include "runtime/saves.h"
#include "runtime/threads.h"
#include "tests/runtime/scenario.h"
#include "tests/support/console_memory.h"
#include "tests/support/full_disk.h"
#include "tests/support/killed_writes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using scenario::check;
using scenario::check_eq;
using scenario::ChildStderr;

namespace {
namespace saves_test {

constexpr uint32_t kBuffer = 0x80100000u;

class Saves : public testsupport::ConsoleMemoryTest {
 protected:
  // In the child: the save file saves/x.bin of a 0x20000-byte save memory, the writer running.
  void start() {
    quorl::set_app_folder_path(dir.path());
    quorl::select_game("x", "");
    quorl::set_save_type(5);
    tessim::adopt_calling_thread();
    quorl::init_saving(rdram());
  }
  fs::path save_file() const { return dir.path() / "saves" / "x.bin"; }
  void write_save(uint32_t offset, const std::vector<uint8_t>& bytes) {
    mem.write_bytes(kBuffer, bytes);
    quorl::do_dma(rdram(), 0, kBuffer, 0x08000000u + offset, static_cast<uint32_t>(bytes.size()), 1);
  }
  std::vector<uint8_t> save_memory() {
    std::lock_guard lock(quorl::save_mutex());
    return quorl::save_memory_locked();
  }
  static bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  }
  testsupport::TempDir dir;
};

TEST_F(Saves, BurstsGatherIntoSafeWrites) {
  SCENARIO([&] {
    start();
    for (uint32_t i = 0; i < 200; ++i) write_save(4 * i, {uint8_t(i), 1, 2, 3});
    check(wait_for([] { return quorl::save_commit_count() == 2; }), "two commits");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    check_eq(quorl::save_commit_count(), uint64_t{2}, "no further write");
    check_eq(quorl::save_burst_sizes(), std::vector<uint32_t>{129, 71}, "bursts");
    check(fs::exists(fs::path(save_file()) += ".bak"), "the backup exists after the second write");
    check(!fs::exists(fs::path(save_file()) += ".temp"), "no temporary file remains");
    const auto bytes = testsupport::read_file(save_file());
    check_eq(std::vector<uint8_t>(bytes.begin(), bytes.end()), save_memory(), "file = save memory");
    check_eq(int(bytes[4 * 199]), 199, "last write on disk");
  });
}

TEST_F(Saves, FailedWriteIsReportedOncePerBurstAndLosesNothing) {
  EXPECT_EXIT(
      {
        start();
        write_save(0, {9, 9, 9, 9});
        check(wait_for([] { return quorl::save_commit_count() == 1; }), "first write");
        const auto good = testsupport::read_file(save_file());
        fs::create_directories(fs::path(save_file()) += ".temp");
        for (int i = 0; i < 3; ++i) write_save(8, {7, 7, 7, 7});
        check(wait_for([] { return quorl::save_failure_count() == 1; }), "failure counted");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        check_eq(quorl::save_failure_count(), uint64_t{1}, "one report per burst");
        check(testsupport::read_file(save_file()) == good, "the good save file is unchanged");
        check_eq(save_memory()[8], uint8_t{7}, "save memory keeps the data");
        fs::remove(fs::path(save_file()) += ".temp");
        write_save(12, {5, 5, 5, 5});
        check(wait_for([] { return quorl::save_commit_count() == 2; }), "the next request writes");
        check_eq(int(testsupport::read_file(save_file())[8]), 7, "the failed burst's data reaches the disk");
        std::fprintf(stderr, "done\n");
        platform::quick_exit(0);
      },
      testing::ExitedWithCode(0),
      "Failed to write to the save file\\. Check your file permissions.* as this can cause issues\\. "
      "\\(/.*/saves/x\\.bin: Is a directory, at x\\.bin\\.temp\\)(.|\n)*done");
}

TEST_F(Saves, RequestBeforeTheExitFlagIsWrittenByTheJoin) {
  SCENARIO([&] {
    start();
    write_save(0x100, {0xAB, 0xCD, 0xEF, 0x01});
    quorl::set_exit_flag();
    quorl::join_save_writer();
    const auto bytes = testsupport::read_file(save_file());
    check(bytes.size() == 0x20000 && bytes[0x100] == 0xAB && bytes[0x103] == 0x01, "on disk");
  });
}

TEST_F(Saves, ChangeSaveFileFlushesFirstThenLoadsTheNewFile) {
  SCENARIO([&] {
    start();
    testsupport::write_file(dir.path() / "saves" / "mod" / "slot.bin", {0x11, 0x22});
    write_save(0, {0x5A, 0x5A, 0x5A, 0x5A});
    quorl::change_save_file("mod", "slot");
    const auto old_file = testsupport::read_file(save_file());
    check(old_file.size() == 0x20000 && old_file[0] == 0x5A, "the pending write reached the old file");
    check_eq(quorl::get_save_file_path(), dir.path() / "saves" / "mod" / "slot.bin", "new path");
    const auto now = save_memory();
    check(now[0] == 0x11 && now[1] == 0x22 && now[2] == 0x5A, "a shorter file fills only its length");
    write_save(4, {1, 1, 1, 1});
    check(wait_for([] { return quorl::save_commit_count() == 2; }), "the next write goes to the new file");
    check_eq(testsupport::read_file(dir.path() / "saves" / "mod" / "slot.bin").size(), size_t{0x20000}, "size");
  });
}

// A save file (or backup) of another size than the save is read as far as both go, with one line;
// it stays untouched while the game only reads, and the game's first write sets it aside, whole,
// under the first free ".bad" name, so that no later write (which copies the file over its backup)
// loses it. With every such name taken the save is not written and the file stays.
TEST_F(Saves, AFileOfAnotherSizeIsSetAsideBeforeTheFirstWrite) {
  const auto scenario = [&] {
    using Bytes = std::vector<uint8_t>;
    start();
    struct Case {
      const char* name;
      std::optional<Bytes> file, backup;  // none: absent
      int earlier_asides;                 // "<file>.bad", ".bad2", ... already there
      bool killed_copy = false;           // and the next one holds the file's bytes, as a run killed
                                          // between setting the file aside and writing leaves it
    };
    const Case cases[] = {
        {"a short file", Bytes(1000, 0x33), {}, 0},
        {"a longer file", Bytes(0x20000 + 100, 0x44), {}, 0},
        {"a short backup and no file", {}, Bytes(500, 0x55), 0},
        {"earlier set-aside copies stay", Bytes(1000, 0x66), {}, 2},
        {"a copy left by a killed write is not made again", Bytes(1000, 0x67), {}, 1, true},
    };
    const auto aside = [](const fs::path& p, int n) {
      return fs::path(p) += n == 1 ? std::string(".bad") : ".bad" + std::to_string(n);
    };
    const Bytes earlier{'e', 'a', 'r', 'l', 'y'};
    int number = 0;
    for (const Case& c : cases) {
      const std::string name = "case" + std::to_string(number++);
      const std::string what = std::string(c.name) + ": ";
      const fs::path file = dir.path() / "saves" / (name + ".bin");
      const fs::path damaged = c.file ? file : fs::path(file) += ".bak";
      const Bytes& original = c.file ? *c.file : *c.backup;
      testsupport::write_file(damaged, original);
      for (int n = 1; n <= c.earlier_asides; ++n) testsupport::write_file(aside(damaged, n), earlier);
      if (c.killed_copy) testsupport::write_file(aside(damaged, c.earlier_asides + 1), original);

      ChildStderr load_lines(dir / "stderr");
      quorl::change_save_file("", name);
      std::string err = load_lines.text();
      check(std::count(err.begin(), err.end(), '\n') == 1, what + "one line: " + err);
      check(err.find(damaged.string() + " holds " + std::to_string(original.size()) + " bytes") != std::string::npos,
            what + err);
      check(save_memory()[0] == original[0], what + "the file is read");

      const uint64_t commits = quorl::save_commit_count();
      ChildStderr write_lines(dir / "stderr");
      for (uint8_t w = 1; w <= 2; ++w) {
        write_save(0, {w, w, w, w});
        check(wait_for([&] { return quorl::save_commit_count() == commits + w; }), what + "write " + std::to_string(w));
      }
      err = write_lines.text();
      const fs::path kept = aside(damaged, c.earlier_asides + 1);
      check(err.find("is set aside as " + kept.filename().string() +
                     (c.killed_copy ? " (an earlier copy of the same bytes)" : ";")) != std::string::npos,
            what + err);
      check(fs::exists(kept) && testsupport::read_file(kept) == original, what + "the player's file is kept whole");
      check(!fs::exists(aside(damaged, c.earlier_asides + 2)), what + "set aside once");
      for (int n = 1; n <= c.earlier_asides; ++n) {
        check(testsupport::read_file(aside(damaged, n)) == earlier, what + "an earlier copy stays");
      }
      const auto written = testsupport::read_file(file);
      check(written.size() == 0x20000 && written[0] == 2, what + "the new save file");
    }

    const fs::path file = dir.path() / "saves" / "full.bin";
    testsupport::write_file(file, Bytes(1000, 0x77));
    testsupport::write_file(aside(file, 1), {});
    for (int n = 2; n <= platform::kSetAsideNames; ++n) {
      check(::link(aside(file, 1).c_str(), aside(file, n).c_str()) == 0, "every set-aside name taken");
    }
    quorl::change_save_file("", "full");
    const uint64_t failures = quorl::save_failure_count();
    ChildStderr lines(dir / "stderr");
    write_save(0, {9, 9, 9, 9});
    check(wait_for([&] { return quorl::save_failure_count() == failures + 1; }), "the write fails");
    const std::string err = lines.text();
    check(err.find("could not be set aside") != std::string::npos, err);
    check(testsupport::read_file(file) == Bytes(1000, 0x77), "the file stays");
  };
  SCENARIO(scenario);
}

// On a full disk (no room at all, or room for the copy of the file but not for the save) the file
// of another size stays at its name, whole, still what the next start reads: one line names it
// and the system's reason, and nothing is left set aside. Once there is room the next write sets
// it aside and writes the save.
TEST_F(Saves, OnAFullDiskAFileOfAnotherSizeStaysInEffect) {
  fs::create_directories(dir.path() / "saves");
  testsupport::FullDisk disk(dir.path() / "saves", 1 << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
  const auto scenario = [&] {
    using Bytes = std::vector<uint8_t>;
    start();
    const struct {
      const char* name;
      size_t room;  // left free on the full disk
    } cases[] = {{"no room", 0}, {"room for the copy only", 16 * 1024}};
    int number = 0;
    for (const auto& c : cases) {
      const std::string name = "full" + std::to_string(number);
      const std::string what = std::string(c.name) + ": ";
      const fs::path file = dir.path() / "saves" / (name + ".bin");
      const Bytes original(1000, uint8_t(0x60 + number++));
      testsupport::write_file(file, original);
      quorl::change_save_file("", name);
      const fs::path room = dir.path() / "saves" / "room";
      if (c.room != 0) testsupport::write_file(room, Bytes(c.room, 1));
      check(disk.fill(), what + "the disk is full");
      fs::remove(room);

      const uint64_t failures = quorl::save_failure_count();
      ChildStderr lines(dir / "stderr");
      write_save(0, {1, 2, 3, 4});
      check(wait_for([&] { return quorl::save_failure_count() == failures + 1; }), what + "the write fails");
      const std::string err = lines.text();
      check(std::count(err.begin(), err.end(), '\n') == 1, what + "one line: " + err);
      check(err.find(file.string()) != std::string::npos && err.find("No space left on device") != std::string::npos,
            what + err);
      check(fs::exists(file) && testsupport::read_file(file) == original, what + "the player's file stays whole");
      for (const char* suffix : {".bad", ".aside.tmp", ".temp"}) {
        check(!fs::exists(fs::path(file) += suffix), what + "nothing is left as " + suffix);
      }

      disk.free_space();
      const uint64_t commits = quorl::save_commit_count();
      write_save(0, {5, 5, 5, 5});
      check(wait_for([&] { return quorl::save_commit_count() == commits + 1; }), what + "the next write");
      check(testsupport::read_file(fs::path(file) += ".bad") == original, what + "set aside once there is room");
      const auto written = testsupport::read_file(file);
      check(written.size() == 0x20000 && written[0] == 5, what + "the new save file");
    }
  };
  SCENARIO(scenario);
}

// A run killed at each write of the game's first save in turn (the copy that sets the file of
// another size aside, then the new save file), so that every point between the setting aside and
// the write that replaces the file is met: the file at its name is the player's or the new save,
// whole, and the player's bytes are there or in the copy.
TEST_F(Saves, AWriteKilledWhileItSetsTheFileAsideLosesNothing) {
  using Bytes = std::vector<uint8_t>;
  const Bytes original(1000, 0x5E);
  for (int write = 1; write <= 3; ++write) {
    SCOPED_TRACE("killed at write " + std::to_string(write));
    fs::remove_all(dir.path() / "saves");
    testsupport::write_file(save_file(), original);
    EXPECT_EXIT(
        {
          start();
          testsupport::kill_at_write = write;
          quorl::set_temp_file_writer(testsupport::write_or_be_killed);
          write_save(0, {1, 2, 3, 4});
          check(wait_for([] { return quorl::save_commit_count() == 1; }), "the write");
          platform::quick_exit(0);
        },
        [](int status) { return WIFSIGNALED(status) ? WTERMSIG(status) == SIGKILL : WEXITSTATUS(status) == 0; },
        "");
    ASSERT_TRUE(fs::exists(save_file())) << "the next start finds no save file";
    const auto now = testsupport::read_file(save_file());
    EXPECT_TRUE(now == original || (now.size() == 0x20000 && now[0] == 1)) << now.size();
    const fs::path copy = fs::path(save_file()) += ".bad";
    EXPECT_TRUE(now == original || (fs::exists(copy) && testsupport::read_file(copy) == original))
        << "the player's save is lost";
  }
}

// A save file that cannot be read (here another user's, owner-only) is said, with the reason, and
// the backup is read; the game's first write sets the file aside, whole, before it writes.
TEST_F(Saves, AFileThatCannotBeReadIsSetAsideBeforeTheFirstWrite) {
  const std::vector<uint8_t> mine(0x20000, 0x3C), backup(0x20000, 0x4D);
  testsupport::write_file(save_file(), mine);
  testsupport::write_file(fs::path(save_file()) += ".bak", backup);
  ASSERT_TRUE(scenario::make_unreadable_for_the_player(dir.path(), save_file().parent_path(), save_file()));
  SCENARIO([&] {
    scenario::become_player();
    ChildStderr load_lines(dir / "stderr");
    start();
    const std::string err = load_lines.text();
    check(err == save_file().string() +
                     " could not be read (Permission denied); the save is not read from it. The file stays untouched "
                     "until the game writes the save, which first sets it aside under a name ending in \".bad\"\n",
          err);
    check(save_memory() == backup, "the backup is read");
    ChildStderr write_lines(dir / "stderr");
    write_save(0, {1, 2, 3, 4});
    check(wait_for([] { return quorl::save_commit_count() == 1; }), "the save is written");
    const std::string written = write_lines.text();
    check(written.find("is set aside as x.bin.bad;") != std::string::npos, written);
  });
  EXPECT_TRUE(scenario::read_as_the_test(fs::path(save_file()) += ".bad") == std::string(mine.begin(), mine.end()))
      << "the player's save is kept whole";
  const auto saved = testsupport::read_file(save_file());
  EXPECT_TRUE(saved.size() == 0x20000 && saved[0] == 1 && saved[4] == 0x4D);
}

TEST_F(Saves, ChangeSaveFileRefusesPathsThatLeaveTheSaveFolder) {
  quorl::set_app_folder_path(dir.path());
  quorl::set_save_file_path("", "x");
  const fs::path before = quorl::get_save_file_path();
  const std::pair<std::string, std::string> refused[] = {
      {"", "../x"}, {"", "a/b"}, {"", "/abs"}, {"", ""}, {"", ".."}, {"", "a\\b"},
      {"..", "x"},  {"a/b", "x"}, {"/tmp", "x"}, {".", "x"}, {"", std::string("a\0b", 3)}};
  for (const auto& [sub, name] : refused) {
    testing::internal::CaptureStderr();
    quorl::change_save_file(sub, name);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Refused to change the save file"), std::string::npos) << sub << " | " << name;
    EXPECT_EQ(quorl::get_save_file_path(), before) << sub << " | " << name;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "x.bin"));
}

TEST_F(Saves, LoadingShortAndMissingFiles) {
  quorl::set_app_folder_path(dir.path());
  quorl::set_save_type(5);
  {
    std::lock_guard lock(quorl::save_mutex());
    quorl::save_memory_locked().assign(quorl::save_memory_size(5), 0xEE);
  }
  quorl::set_save_file_path("sub", "none");
  quorl::load_save_file();
  EXPECT_TRUE(fs::is_directory(dir.path() / "saves" / "sub"));
  EXPECT_EQ(save_memory(), std::vector<uint8_t>(0x20000, 0));

  testsupport::write_file(dir.path() / "saves" / "short.bin.bak", {1, 2, 3});
  {
    std::lock_guard lock(quorl::save_mutex());
    quorl::save_memory_locked().assign(0x20000, 0xEE);
  }
  quorl::set_save_file_path("", "short");
  quorl::load_save_file();
  const auto got = save_memory();
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 0xEE}))
      << "the backup is read when the main file is missing; a short file fills only its length";

  const std::pair<int32_t, size_t> sizes[] = {{1, 512}, {2, 2048}, {3, 0x8000}, {4, 0x20000}, {5, 0x20000}, {0, 0}, {6, 0}};
  for (const auto& [type, size] : sizes) EXPECT_EQ(quorl::save_memory_size(type), size) << type;
}

// The save's reader takes only regular files and never waits on the open: a FIFO at the save
// file's path is refused at once, with a line, and the backup is read; and the one reader of
// outside files refuses one put at the path while a read opens it. Another thread replaces the
// path, in turn, by the regular file and the FIFO while reads go on; a read that waited on the
// FIFO is let go by a writer once the bound ran out.
TEST(SafeFileReads, AFifoAtThePathIsRefusedAndNeverWaitedOn) {
  testsupport::TempDir dir;
  const fs::path path = dir / "saves" / "save.bin", regular = dir / "regular", fifo = dir / "fifo";
  fs::create_directories(path.parent_path());
  testsupport::write_text(regular, "save bytes");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  ASSERT_EQ(::link(fifo.c_str(), path.c_str()), 0);
  const std::vector<uint8_t> backup(quorl::save_memory_size(5), 0x5B);
  testsupport::write_file(fs::path(path) += ".bak", backup);
  quorl::set_app_folder_path(dir.path());
  quorl::set_save_type(5);
  quorl::set_save_file_path("", "save");
  {
    std::lock_guard lock(quorl::save_mutex());
    quorl::save_memory_locked().assign(backup.size(), 0);
  }
  testing::internal::CaptureStderr();
  quorl::load_save_file();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            path.string() + " is not a regular file (it is a FIFO); the save is not read from it\n");
  {
    std::lock_guard lock(quorl::save_mutex());
    EXPECT_TRUE(quorl::save_memory_locked() == backup) << "the backup is read";
  }
  fs::remove(fs::path(path) += ".bak");

  const fs::path next = dir / "next";
  const auto put_at_path = [&](const fs::path& file) {
    if (::link(file.c_str(), next.c_str()) == 0) ::rename(next.c_str(), path.c_str());
  };
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int i = 0; !stop.load(); ++i) put_at_path(i % 2 == 0 ? regular : fifo);
  });
  std::promise<std::string> result;
  std::future<std::string> done = result.get_future();
  std::atomic<bool> give_up{false};
  std::thread reader([&] {
    std::string seen;
    for (int i = 0; i < 4000 && !give_up.load(); ++i) {
      std::string text;
      if (platform::read_regular_file(path, text) != platform::FileRead::read) continue;
      if (text != "save bytes") seen = "a read gave \"" + text + "\"";
    }
    result.set_value(seen);
  });
  const bool finished = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  stop = true;
  swapper.join();
  if (!finished) {
    // The reader waits in a blocking open of the FIFO: a writer ends the wait, and the reader
    // stops with the regular file at the path.
    put_at_path(regular);
    give_up = true;
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  reader.join();
  ASSERT_TRUE(finished) << "a read waited on the FIFO put at the path";
  EXPECT_EQ(done.get(), "");
}

}  // namespace saves_test
}  // namespace
