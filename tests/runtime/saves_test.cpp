// Save memory and the save writer: gathering, the safe write and its ".bak", failures reported
// without data loss, the final drain, change_save_file's hand-shake and path check, and loading.
// The writer and the exit flag are process-wide: each writer case runs in a child process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "runtime/messages.h"
#include "runtime/pi.h"
#include "runtime/registration.h"
#include "runtime/run_state.h"
#include "runtime/saves.h"
#include "runtime/threads.h"
#include "tests/runtime/scenario.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using scenario::check;
using scenario::check_eq;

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
      testing::ExitedWithCode(0), "Failed to write to the save file\\. Check your file permissions(.|\n)*done");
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

}  // namespace saves_test
}  // namespace
