/*
 * Exercises how a ModContext saves its mod list and mod settings: requests are queued, held until
 * a quiet window passes, and written by a background saver through the runtime's write_file. The
 * recording runtime sits between the two, so a test can wait for a number of writes instead of
 * guessing at times. Destroying the context writes what is pending and ends the saver, which
 * several tests do before checking that nothing more was written.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>

#include "mods/config_storage.h"
#include "mods/manager.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_dir.h"

namespace quorl::mods {
namespace {
namespace saver_test {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::read_text;
using testsupport::TempDir;
using testsupport::write_text;

// Real files through the built-in safe write; records each commit, and can make temporary
// output fail as a full disk does.
class RecordingRuntime : public RuntimeServices {
 public:
  Version get_project_version() const override { return Version{1, 2, 3, {}}; }
  // The commit is recorded after the real write has returned, so a test woken by it finds the
  // write finished. The lock is taken only for the record, not during the disk work. A simulated
  // full disk returns early and counts as no commit.
  bool write_file(const fs::path& path, std::string_view text, const FileReadRule& rule) override {
    // A full disk: the safe write cannot write its temporary file.
    if (disk_full) return false;
    const bool ok = RuntimeServices::write_file(path, text, rule);
    std::lock_guard lock(mutex);
    commits.push_back({path, Clock::now()});
    changed.notify_all();
    return ok;
  }
  // Commits that happened before the call count too, since the condition is tested before waiting.
  // Returns false when the limit passes first.
  bool wait_for_commits(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return commits.size() >= count; });
  }
  size_t commit_count() {
    std::lock_guard lock(mutex);
    return commits.size();
  }

  std::atomic<bool> disk_full{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<fs::path, Clock::time_point>> commits;
};

class Saver : public ::testing::Test {
 protected:
  std::unique_ptr<ModContext> make(std::chrono::milliseconds window) {
    auto context = std::make_unique<ModContext>(runtime, window);
    context->set_mods_json_path(dir / "mods.json");
    context->set_mod_config_folder(dir / "mod_config");
    fs::create_directories(dir / "mod_config");
    return context;
  }

  // Both members outlive a context made in a test body, as they must: the saver writes into dir
  // through runtime until the context is destroyed.
  TempDir dir;
  RecordingRuntime runtime;
};

TEST_F(Saver, LatestGameModeWritesModsJsonThroughTheSafeWrite) {
  auto context = make(std::chrono::milliseconds(50));
  context->set_latest_game_mode("");
  ASSERT_TRUE(runtime.wait_for_commits(1, std::chrono::seconds(5)));
  const std::string first = read_text(dir / "mods.json");
  EXPECT_EQ(first, "{\n    \"enabled_mods\": [],\n    \"latest_game_mode\": \"\",\n    \"mod_order\": []\n}");
  context->set_latest_game_mode("other");
  ASSERT_TRUE(runtime.wait_for_commits(2, std::chrono::seconds(5)));
  // The second write keeps the contents it replaces as the backup.
  EXPECT_EQ(read_text(dir / "mods.json.bak"), first);
  EXPECT_NE(read_text(dir / "mods.json").find("\"latest_game_mode\": \"other\""), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "mods.json.temp"));
}

TEST_F(Saver, ModSettingsDocumentIsWrittenForOpenedModsOnly) {
  auto context = make(std::chrono::milliseconds(50));
  const std::string text =
      R"({"game_id":"velkor","id":"demo","display_name":"Demo","version":"1.4.0","authors":[],)"
      R"("minimum_quorl_version":"0.0.0","config_schema":{"options":[)"
      R"({"id":"mode","name":"Mode","type":"Enum","options":["Off","On"],"default":"On"},)"
      R"({"id":"count","name":"Count","type":"Number","default":2.75}]}})";
  ModManifest manifest;
  config::Config store;
  std::string detail;
  ASSERT_EQ(parse_mod_manifest(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), manifest,
                               detail, store),
            ModOpenError::Good);
  config::set_config_mod_id(store, "demo");
  config::set_config_mod_version(store, "1.4.0");
  context->add_opened_mod(std::move(manifest), std::move(store), {}, {}, {});
  context->post_config_action(ModConfigQueueSaveMod{"ghost"});
  context->post_config_action(ModConfigQueueSaveMod{"demo"});
  // Two requests for one mod inside the window become a single write, and the request for the
  // unopened ghost writes nothing, so one commit is expected in all.
  context->post_config_action(ModConfigQueueSaveMod{"demo"});
  ASSERT_TRUE(runtime.wait_for_commits(1, std::chrono::seconds(5)));
  context.reset();
  EXPECT_EQ(runtime.commit_count(), 1u);
  // The default 2.75 of count is stored as 2, and the keys come out sorted.
  EXPECT_EQ(read_text(dir / "mod_config" / "demo.json"),
            "{\n    \"mod_id\": \"demo\",\n    \"mod_version\": \"1.4.0\",\n    \"quorl_version\": \"1.2.3\",\n"
            "    \"storage\": {\n        \"count\": 2,\n        \"mode\": \"On\"\n    }\n}");
  EXPECT_FALSE(fs::exists(dir / "mod_config" / "ghost.json"));
}

TEST_F(Saver, QuietSecondCoalescesAndEndWritesWhatIsPending) {
  auto context = make(std::chrono::seconds(1));
  context->post_config_action(ModConfigQueueSave{});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The window restarts with each request. Requests at 0 and 500 ms give one write near 1500 ms,
  // about 1000 ms after this point; counted from the first request it would be about 500 ms and
  // miss the lower bound.
  const auto second = Clock::now();
  context->post_config_action(ModConfigQueueSave{});
  ASSERT_TRUE(runtime.wait_for_commits(1, std::chrono::seconds(5)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(runtime.commit_count(), 1u);
  const auto delay = runtime.commits[0].second - second;
  EXPECT_GE(delay, std::chrono::milliseconds(950));
  EXPECT_LT(delay, std::chrono::milliseconds(1900));

  // A save still inside its quiet window lands before the manager's destructor returns.
  context->post_config_action(ModConfigQueueSave{});
  const auto start = Clock::now();
  context.reset();
  EXPECT_EQ(runtime.commit_count(), 2u);
  // Staying under 900 ms with a 1 s window shows that the destructor cuts the quiet wait short.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(Saver, FailedWriteLeavesTheOldFiles) {
  write_text(dir / "mods.json", "old");
  write_text(dir / "mods.json.bak", "older");
  // Set before the context exists, so no write can slip through; resetting the context then makes
  // the saver try and fail before the files are checked.
  runtime.disk_full = true;
  auto context = make(std::chrono::milliseconds(50));
  context->set_latest_game_mode("x");
  context.reset();
  EXPECT_EQ(runtime.commit_count(), 0u);
  EXPECT_EQ(read_text(dir / "mods.json"), "old");
  EXPECT_EQ(read_text(dir / "mods.json.bak"), "older");
  EXPECT_FALSE(fs::exists(dir / "mods.json.temp"));
}

// On a full disk the saver's write of the list fails: one line names the file and the system's
// reason, and the list stays as it was.
TEST_F(Saver, AWriteThatAFullDiskRefusesIsNamedWithItsReason) {
  TempDir small;
  testsupport::FullDisk disk(small.path(), 1u << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here (the test is not root)";
  const fs::path list = small / "mods.json";
  write_text(list, R"({"enabled_mods":[],"mod_order":[]})");
  // The list has to be written while there is room. Filling the disk afterwards makes the real
  // safe write fail, as runtime.disk_full stays false here.
  ASSERT_TRUE(disk.fill());
  auto context = std::make_unique<ModContext>(runtime, std::chrono::milliseconds(50));
  context->set_mods_json_path(list);
  // Capture starts before the request and ends after the reset, so the line the saver prints falls
  // inside it.
  testing::internal::CaptureStdout();
  context->set_latest_game_mode("x");
  context.reset();  // the saver writes what is pending before it ends
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, list.string() + " could not be written (No space left on device, at mods.json.tmp); the file there "
                                 "stays as it was\n");
  EXPECT_EQ(read_text(list), R"({"enabled_mods":[],"mod_order":[]})");
  EXPECT_FALSE(fs::exists(small / "mods.json.tmp"));
}

}  // namespace saver_test
}  // namespace
}  // namespace quorl::mods
