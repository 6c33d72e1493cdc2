#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include <nlohmann/json.hpp>

#include "mods/config_storage.h"
#include "mods/mod_list.h"
#include "mods/packages.h"
#include "platform/safe_write.h"
#include "tests/support/temp_dir.h"
#include "tests/support/killed_writes.h"

namespace quorl::mods {
namespace {
namespace mod_list_test {
namespace fs = std::filesystem;
using testsupport::read_text;
using testsupport::TempDir;
using testsupport::write_text;

class ModList : public ::testing::Test {
 protected:
  ModList() : context(default_runtime_services(), std::chrono::milliseconds(50)) {
    context.set_mods_json_path(dir / "mods.json");
  }
  void add(const std::string& id, bool enabled_by_default = false) {
    ModManifest manifest;
    manifest.mod_id = id;
    manifest.mod_root_path = dir / id;
    manifest.enabled_by_default = enabled_by_default;
    context.add_opened_mod(std::move(manifest), {}, {}, {}, {});
  }
  std::vector<std::string> order() const {
    std::vector<std::string> ids;
    for (size_t index : context.mod_order) ids.push_back(context.opened_mods[index].manifest.mod_id);
    return ids;
  }

  TempDir dir;
  ModContext context;
};

TEST_F(ModList, OrderPutsUnlistedModsFirst) {
  struct Case {
    const char* text;
    std::vector<std::string> order;
  } cases[] = {
      {R"({"mod_order":["C","A"]})", {"B", "C", "A"}},
      {R"({"mod_order":["ghost","C","A","B"]})", {"C", "A", "B"}},
      {R"({"mod_order":["A","C","A"]})", {"B", "C", "A"}},
      {R"({"mod_order":["C",1]})", {"A", "B", "C"}},
      {R"({"mod_order":"C"})", {"A", "B", "C"}},
      {R"({"mod_order":["C","A"]} trailing text)", {"B", "C", "A"}},
      {"[1,2]", {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    context.opened_mod_ids.clear();
    context.opened_mods.clear();
    context.opened_mods_by_id.clear();
    context.mod_order.clear();
    for (const char* id : {"A", "B", "C"}) add(id);
    write_text(dir / "mods.json", c.text);
    testing::internal::CaptureStdout();
    load_mods_config(context);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(order(), c.order) << c.text;
    for (size_t position = 0; position < context.mod_order.size(); ++position) {
      EXPECT_EQ(context.mod_order_lookup[context.mod_order[position]], position);
    }
  }
}

TEST_F(ModList, EnableRulesAndMemberTypes) {
  struct Case {
    const char* text;
    std::vector<std::string> enabled;  // of A (by default, never listed), B (by default), C
    std::string game_mode;
  } cases[] = {
      {R"({"mod_order":["B","C"],"enabled_mods":["C","ghost"],"latest_game_mode":"C"})", {"A", "C"}, "C"},
      {R"({"mod_order":["C"],"enabled_mods":["C"]})", {"A", "B", "C"}, "kept"},
      {R"({"mod_order":["B","C"],"enabled_mods":["C",7],"latest_game_mode":3})", {"A"}, ""},
      // Written by hand without an order: the file names every enabled mod.
      {R"({"enabled_mods":["C"]})", {"C"}, "kept"},
      {R"({"enabled_mods":[]})", {}, "kept"},
      // Damaged: nothing the player may have turned off is enabled (the file is kept aside).
      {"not json", {}, "kept"},
  };
  for (const Case& c : cases) {
    context.opened_mods.clear();
    context.opened_mods_by_id.clear();
    context.opened_mod_ids.clear();
    context.mod_order.clear();
    context.enabled_mods.clear();
    context.latest_game_mode = "kept";
    add("A", true);
    add("B", true);
    add("C");
    write_text(dir / "mods.json", c.text);
    testing::internal::CaptureStdout();
    load_mods_config(context);
    testing::internal::GetCapturedStdout();
    std::vector<std::string> enabled;
    for (const char* id : {"A", "B", "C"}) {
      if (context.is_mod_enabled(id)) enabled.push_back(id);
    }
    EXPECT_EQ(enabled, c.enabled) << c.text;
    EXPECT_EQ(context.latest_game_mode, c.game_mode) << c.text;
    EXPECT_FALSE(context.is_mod_enabled("ghost"));
  }
}

TEST_F(ModList, BackupIsReadWhenTheFileIsMissingOrBroken) {
  add("A");
  add("B");
  write_text(dir / "mods.json.bak", R"({"mod_order":["B","A"],"enabled_mods":["A"],"latest_game_mode":"A"})");
  for (const char* main : {"", "{broken"}) {
    if (*main) write_text(dir / "mods.json", main);
    std::string game_mode;
    std::unordered_set<std::string> enabled;
    std::vector<std::string> ids;
    ASSERT_TRUE(read_mods_json(dir / "mods.json", default_runtime_services(), game_mode, enabled, ids)) << main;
    EXPECT_EQ(ids, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(enabled, (std::unordered_set<std::string>{"A"}));
    EXPECT_EQ(game_mode, "A");
  }
  fs::remove(dir / "mods.json.bak");
  std::string game_mode = "untouched";
  std::unordered_set<std::string> enabled;
  std::vector<std::string> ids{"x"};
  EXPECT_FALSE(read_mods_json(dir / "mods.json", default_runtime_services(), game_mode, enabled, ids));
  EXPECT_EQ(game_mode, "untouched");
  EXPECT_EQ(ids, std::vector<std::string>{"x"});
}

// A file that is there but cannot be used is moved aside where no write touches it, with one line
// naming it, the reason and what is used instead; the next start reads the file written since
// and leaves the kept copy alone.
TEST_F(ModList, ADamagedFileIsKeptAsideWithALineAndEnablesOnlyWhatItsBackupEnables) {
  const std::string cut = R"({"enabled_mods":["A"],"mod_order":["A","B")";
  const std::string backup = R"({"enabled_mods":["A"],"mod_order":["A","B"]})";
  const std::string large = backup + std::string(1u << 20, ' ');
  struct Case {
    const char* name;
    std::string main;  // "FIFO": a FIFO
    std::string backup;  // empty: none
    std::vector<std::string> enabled;
    std::string line;  // parts of the one line, after the path
  } cases[] = {
      {"cut short, no backup", cut, "", {}, "cannot be used (it is not JSON: line 1, column"},
      {"cut short, with a backup", cut, backup, {"A"}, "the mods enabled in mods.json.bak are used"},
      {"not an object", "[1, 2]", "", {}, "cannot be used (it is not a JSON object); it is kept as mods.json.bad, and no mod "
                                          "is enabled until it is mended and put back in its place"},
      {"larger than a list can be", large, "", {}, "cannot be used (it is larger than 1048576 bytes)"},
      {"a FIFO is not opened", "FIFO", backup, {"A"}, "cannot be used (it is not a regular file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"mods.json", "mods.json.bak", "mods.json.bad"}) fs::remove(dir / file);
    context.opened_mod_ids.clear();
    context.opened_mods.clear();
    context.opened_mods_by_id.clear();
    context.mod_order.clear();
    context.enabled_mods.clear();
    add("A", true);
    add("B", true);
    if (c.main == "FIFO") {
      ASSERT_EQ(::mkfifo((dir / "mods.json").c_str(), 0600), 0);
    } else {
      write_text(dir / "mods.json", c.main);
    }
    if (!c.backup.empty()) write_text(dir / "mods.json.bak", c.backup);
    testing::internal::CaptureStdout();
    load_mods_config(context);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> enabled;
    for (const char* id : {"A", "B"}) {
      if (context.is_mod_enabled(id)) enabled.push_back(id);
    }
    EXPECT_EQ(enabled, c.enabled);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.rfind((dir / "mods.json").string() + " cannot be used (", 0), 0u) << out;
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_NE(out.find("it is kept as mods.json.bad"), std::string::npos) << out;
    if (c.main != "FIFO") {
      EXPECT_EQ(read_text(dir / "mods.json.bad"), c.main);
    }
    // Before the start goes on, the list in effect is in the file's place (and the backup stays the
    // player's).
    std::unordered_set<std::string> listed;
    std::string mode;
    std::vector<std::string> ids;
    ASSERT_TRUE(fs::is_regular_file(dir / "mods.json"));
    ASSERT_TRUE(read_mods_json(dir / "mods.json", default_runtime_services(), mode, listed, ids));
    std::vector<std::string> listed_enabled(listed.begin(), listed.end());
    std::sort(listed_enabled.begin(), listed_enabled.end());
    EXPECT_EQ(listed_enabled, c.enabled);
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "B"}));
    if (!c.backup.empty()) {
      ASSERT_TRUE(fs::is_regular_file(dir / "mods.json.bak"));
      EXPECT_EQ(read_text(dir / "mods.json.bak"), c.backup);
    }

    // The start's write of the list keeps the kept copy as it is.
    ASSERT_TRUE(save_mods_json(context));
    testing::internal::CaptureStdout();
    load_mods_config(context);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    if (c.main != "FIFO") {
      EXPECT_EQ(read_text(dir / "mods.json.bad"), c.main);
    }
  }

  // A second damaged file goes to the next free name: the kept one stays.
  write_text(dir / "mods.json", "{");
  testing::internal::CaptureStdout();
  load_mods_config(context);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("it is kept as mods.json.bad2"), std::string::npos) << out;
  EXPECT_EQ(read_text(dir / "mods.json.bad2"), "{");
  EXPECT_FALSE(fs::is_regular_file(dir / "mods.json.bad")) << "the FIFO kept before is still there";
  EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "mods.json.bad")));
}

std::string mod_settings(const std::string& mod_id);

// A data folder on a file system without hard links (FAT or exFAT: a portable copy on a USB
// stick): while this is set, link(2) fails in this whole program as it fails there.
std::atomic<bool> no_hard_links{false};

struct WithoutHardLinks {
  WithoutHardLinks() { no_hard_links = true; }
  ~WithoutHardLinks() { no_hard_links = false; }
};

// There, each write of the list and of a mod's options keeps the previous file as its ".bak", and a
// damaged list gives the one before.
TEST_F(ModList, WithoutHardLinksEachWriteKeepsThePreviousFileAsItsBackup) {
  const WithoutHardLinks fat;
  add("A");
  add("B");
  ASSERT_TRUE(write_mods_json(dir / "mods.json", default_runtime_services(), "", {"A"}, {"A", "B"}));
  ASSERT_TRUE(write_mods_json(dir / "mods.json", default_runtime_services(), "", {"B"}, {"A", "B"}));
  ASSERT_TRUE(fs::is_regular_file(dir / "mods.json.bak"));
  EXPECT_NE(read_text(dir / "mods.json.bak").find("\"enabled_mods\": [\n        \"A\"\n    ]"), std::string::npos)
      << read_text(dir / "mods.json.bak");

  write_text(dir / "mods.json", "{\"enabled_mods\": [\"B\"");
  testing::internal::CaptureStdout();
  load_mods_config(context);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("the mods enabled in mods.json.bak are used"), std::string::npos) << out;
  EXPECT_TRUE(context.is_mod_enabled("A"));
  EXPECT_FALSE(context.is_mod_enabled("B"));

  config::Config store;
  config::set_config_mod_id(store, "demo");
  const config::ConfigFiles files{dir / "mod_config", &default_runtime_services()};
  fs::create_directories(files.folder);
  const nlohmann::json first = nlohmann::json::parse(mod_settings("demo"));
  nlohmann::json second = first;
  second["storage"]["x"] = 1;
  ASSERT_TRUE(config::write_mod_config(store, first, files));
  ASSERT_TRUE(config::write_mod_config(store, second, files));
  ASSERT_TRUE(fs::is_regular_file(dir / "mod_config" / "demo.json.bak"));
  EXPECT_EQ(nlohmann::json::parse(read_text(dir / "mod_config" / "demo.json.bak")), first);
}

TEST_F(ModList, IdsOfModsThatDidNotOpenAreNamedInOneLine) {
  add("A");
  write_text(dir / "mods.json", R"({"enabled_mods":["A","ghost"],"mod_order":["gone","A","ghost"]})");
  testing::internal::CaptureStdout();
  load_mods_config(context);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, (dir / "mods.json").string() +
                     " names \"ghost\", \"gone\", which no mod that opened has (it is not in the mods folder, or it "
                     "could not be opened); the file keeps only the opened mods from this start on\n");
  EXPECT_TRUE(context.is_mod_enabled("A"));
}

TEST_F(ModList, WriteIsStableAndReadsBack) {
  const std::unordered_set<std::string> enabled{"zeta", "Alpha", "beta"};
  const std::vector<std::string> order{"beta", "zeta", "Alpha"};
  ASSERT_TRUE(write_mods_json(dir / "mods.json", default_runtime_services(), "beta", enabled, order));
  EXPECT_EQ(read_text(dir / "mods.json"),
            "{\n    \"enabled_mods\": [\n        \"Alpha\",\n        \"beta\",\n        \"zeta\"\n    ],\n"
            "    \"latest_game_mode\": \"beta\",\n    \"mod_order\": [\n        \"beta\",\n        \"zeta\",\n"
            "        \"Alpha\"\n    ]\n}");
  std::string game_mode;
  std::unordered_set<std::string> read_enabled;
  std::vector<std::string> read_order;
  ASSERT_TRUE(read_mods_json(dir / "mods.json", default_runtime_services(), game_mode, read_enabled, read_order));
  EXPECT_EQ(read_enabled, enabled);
  EXPECT_EQ(read_order, order);
  EXPECT_EQ(game_mode, "beta");
}

// ---- files that cannot be used, through starts ---------------------------------------------------

// Where the cases below make their data folders: each write syncs the file and its folder, which
// on a disk takes milliseconds and in memory nothing, and what the cases check is which names
// hold which bytes.
fs::path folder_for_files() {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path();
}

// The services with no name to set a file aside under (all taken, or a folder that takes no new
// name), whatever the bound of names is.
class NoNameAside : public RuntimeServices {
 public:
  platform::FileAside keep_file_aside(const fs::path& /*path*/, std::string& error) override {
    error = "no free name";
    return {};
  }
};

std::string mod_settings(const std::string& mod_id) {
  return R"({"mod_id":")" + mod_id + R"(","mod_version":"1.0.0","quorl_version":"1.0.0","storage":{}})";
}

// What one start does with the two kinds of file: "mods.json" read for the opened mods A and B
// and written (the saver's write of each start), and the options file of mod "demo" read and
// written. The lines it prints are added to `output`.
void files_start(const fs::path& dir, RuntimeServices& runtime, std::string* output,
                 std::vector<std::string>* enabled = nullptr) {
  ModContext context(runtime, std::chrono::milliseconds(50));
  context.set_mods_json_path(dir / "mods.json");
  // Both are enabled by default: a start that lost the player's list would enable them.
  for (const char* id : {"A", "B"}) {
    ModManifest manifest;
    manifest.mod_id = id;
    manifest.enabled_by_default = true;
    context.add_opened_mod(std::move(manifest), {}, {}, {}, {});
  }
  if (output != nullptr) testing::internal::CaptureStdout();
  load_mods_config(context);
  if (enabled != nullptr) {
    for (const char* id : {"A", "B"}) {
      if (context.is_mod_enabled(id)) enabled->push_back(id);
    }
  }
  save_mods_json(context);
  config::Config store;
  config::set_config_mod_id(store, "demo");
  const config::ConfigFiles files{dir / "mod_config", &runtime};
  config::parse_mod_config_storage("demo", store, files);
  config::write_mod_config(store, config::mod_config_to_json(store, runtime.get_project_version()), files);
  if (output != nullptr) *output += testing::internal::GetCapturedStdout();
}

// Everything in the data folder and its "mod_config" folder, by name.
std::vector<fs::directory_entry> files_of(const fs::path& dir) {
  std::vector<fs::directory_entry> entries;
  for (const fs::path& folder : {dir, dir / "mod_config"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) entries.push_back(entry);
  }
  return entries;
}

// Whether the original at a name (its bytes, or "FIFO" / "folder") is still in `dir` under some
// name: what the program could not use is never lost.
bool kept_somewhere(const fs::path& dir, const std::string& original) {
  for (const fs::directory_entry& entry : files_of(dir)) {
    const fs::file_status status = fs::symlink_status(entry.path());
    if (original == "FIFO" ? fs::is_fifo(status)
        : original == "folder" ? fs::is_directory(status) && entry.path().filename() != "mod_config"
                               : fs::is_regular_file(status) && read_text(entry.path()) == original) {
      return true;
    }
  }
  return false;
}

void put(const fs::path& path, const std::string& what) {
  if (what == "FIFO") {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  } else if (what == "folder") {
    fs::create_directories(path / "inside");
  } else {
    write_text(path, what);
  }
}

// For each way a file can be damaged or unreadable, at the file, its ".bak" or both, of the mod
// list and of a mod's options file: after one start and after three, every original the reader
// could not use is still there under a name, every name it was set aside under is said in a line
// with the file it was, and none is set aside twice; when no name can be had, the files stay in
// place and the line says why.
TEST(ModFiles, WhatTheReaderCannotUseIsKeptThroughStartsUnderANamedCopy) {
  const std::string big_list = R"({"enabled_mods":["A"],"pad":")" + std::string(1u << 20, 'p') + R"("})";
  const struct {
    const char* name;
    std::string list;
    std::string options;
  } damages[] = {
      {"cut short", R"({"enabled_mods":["A"],"mod_order":["A")", R"({"mod_id":"demo","storage":{)"},
      {"of another kind", "[1, 2]", mod_settings("other")},
      {"larger than the reader takes", big_list, big_list},
      {"a FIFO", "FIFO", "FIFO"},
      {"a folder", "folder", "folder"},
  };
  const std::string good_list = R"({"enabled_mods":["A"],"mod_order":["B","A"]})";
  const std::string good_options = mod_settings("demo");
  enum class Where { file, backup, both };
  for (const auto& damage : damages) {
    for (const Where where : {Where::file, Where::backup, Where::both}) {
      for (const bool names_free : {true, false}) {
        SCOPED_TRACE(std::string(damage.name) +
                     (where == Where::file ? ", the file" : where == Where::backup ? ", the .bak" : ", both") +
                     (names_free ? "" : ", no name to set aside under"));
        TempDir dir(folder_for_files());
        fs::create_directories(dir / "mod_config");
        std::vector<std::string> damaged;
        const struct {
          fs::path path;
          std::string bad, good;
        } files[] = {{dir / "mods.json", damage.list, good_list},
                     {dir / "mod_config" / "demo.json", damage.options, good_options}};
        for (const auto& file : files) {
          const fs::path backup = fs::path(file.path) += ".bak";
          put(file.path, where == Where::backup ? file.good : file.bad);
          put(backup, where == Where::file ? file.good : file.bad);
          damaged.push_back(file.bad);
        }
        NoNameAside no_names;
        RuntimeServices& runtime = names_free ? default_runtime_services() : no_names;
        std::string out;
        for (int start = 1; start <= 3; ++start) {
          files_start(dir.path(), runtime, &out);
          if (start == 2) continue;
          SCOPED_TRACE("after " + std::to_string(start) + (start == 1 ? " start" : " starts"));
          for (const std::string& original : damaged) {
            EXPECT_TRUE(kept_somewhere(dir.path(), original)) << original.substr(0, 60) << "\n" << out;
          }
          for (const fs::directory_entry& entry : files_of(dir.path())) {
            const std::string name = entry.path().filename().string();
            const size_t bad = name.find(".bad");
            if (bad == std::string::npos) continue;
            EXPECT_EQ(name.substr(bad), ".bad") << "set aside more than once\n" << out;
            // The line that gives the name names the file it was, in its folder.
            const size_t said = out.find("it is kept as " + name);
            ASSERT_NE(said, std::string::npos) << out;
            const size_t begin = out.rfind('\n', said) + 1;
            const std::string line = out.substr(begin, out.find('\n', said) - begin);
            EXPECT_EQ(line.rfind(entry.path().parent_path().string() + "/", 0), 0u) << line;
            EXPECT_NE(line.find(name.substr(0, bad) + " cannot be used"), std::string::npos) << line;
          }
          if (!names_free) {
            EXPECT_NE(out.find("cannot be set aside (no free name)"), std::string::npos) << out;
          }
        }
      }
    }
  }
}

// A package that does not open may be the mod of an id the list gives: while one does not open,
// the list keeps the ids no opened mod has in their places and with their choice, so the mod,
// once mended, comes back as the player left it (not as a new mod, enabled by default).
TEST(ModFiles, AModThatDidNotOpenKeepsItsPlaceAndWhetherItIsEnabled) {
  TempDir dir(folder_for_files());
  const fs::path mods = dir / "mods";
  auto manifest = [](const std::string& id, bool by_default) {
    return R"({"game_id":"velkor","id":")" + id + R"(","display_name":")" + id +
           R"(","version":"1.0.0","authors":[],"minimum_quorl_version":"0.0.0","enabled_by_default":)" +
           (by_default ? "true" : "false") + "}";
  };
  for (const char* id : {"A", "B"}) {
    fs::create_directories(mods / id);
    write_text(mods / id / "mod.json", manifest(id, true));
  }
  // The player enabled X and turned Y off; both packages are broken for now.
  for (const char* folder : {"x", "y"}) {
    fs::create_directories(mods / folder);
    write_text(mods / folder / "mod.json", "{\"game_id\": ");
  }
  write_text(dir / "mods.json", R"({"enabled_mods":["A","X"],"mod_order":["B","X","A","Y"]})");
  auto start = [&](std::string& out) {
    ModContext context(default_runtime_services(), std::chrono::milliseconds(50));
    context.register_game_mod_id("velkor");
    context.set_mods_json_path(dir / "mods.json");
    context.set_mod_config_folder(dir / "mod_config");
    testing::internal::CaptureStdout();
    scan_mods_folder(context, mods);
    load_mods_config(context);
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(save_mods_json(context));
    std::vector<std::string> enabled;
    for (const char* id : {"A", "B", "X", "Y"}) {
      if (context.is_mod_enabled(id)) enabled.push_back(id);
    }
    return enabled;
  };
  std::string out;
  EXPECT_EQ(start(out), std::vector<std::string>{"A"});
  EXPECT_NE(out.find((dir / "mods.json").string() + " names \"X\", \"Y\", which no mod that opened has; as 2 "
                     "packages in the mods folder could not be opened, the file keeps them in their places, "
                     "enabled or not, until every package opens\n"),
            std::string::npos)
      << out;
  const nlohmann::json written = nlohmann::json::parse(read_text(dir / "mods.json"));
  EXPECT_EQ(written.at("mod_order"), nlohmann::json({"B", "X", "A", "Y"}));
  EXPECT_EQ(written.at("enabled_mods"), nlohmann::json({"A", "X"}));
  // The same again at the next start, whose write finds its own file.
  start(out);
  EXPECT_EQ(nlohmann::json::parse(read_text(dir / "mods.json")), written);

  // Mended: X (off by default) comes back enabled, Y (on by default) stays off.
  write_text(mods / "x" / "mod.json", manifest("X", false));
  write_text(mods / "y" / "mod.json", manifest("Y", true));
  EXPECT_EQ(start(out), (std::vector<std::string>{"A", "X"}));
  EXPECT_EQ(nlohmann::json::parse(read_text(dir / "mods.json")).at("mod_order"), nlohmann::json({"B", "X", "A", "Y"}));
}

// Starts killed at random points while they set the files aside and write them: every original
// the reader could not use is afterwards in the folder under some name, and still is after the
// starts that follow; and wherever the kill fell (between the setting aside and the write too),
// the next start enables no mod that the damaged lists may have turned off.
TEST(ModFiles, AStartKilledAtAnyPointLosesNoByteOfTheFilesItSetsAside) {
  const unsigned seed = std::random_device{}();
  std::printf("kill points seed: %u\n", seed);
  std::mt19937 random(seed);
  const std::string originals[] = {R"({"enabled_mods":["A"],"mod_order":["A")", "[1]", mod_settings("other"), "{"};
  auto seed_files = [&](const fs::path& dir) {
    fs::create_directories(dir / "mod_config");
    write_text(dir / "mods.json", originals[0]);
    write_text(dir / "mods.json.bak", originals[1]);
    write_text(dir / "mod_config" / "demo.json", originals[2]);
    write_text(dir / "mod_config" / "demo.json.bak", originals[3]);
  };
  // After the kill, and after each of the starts that follow: every original is kept, and no mod
  // is enabled (the damaged lists may have turned both off).
  const auto restarts_keep_everything = [&](const fs::path& dir) {
    for (int restart = 0; restart <= 2; ++restart) {
      for (const std::string& original : originals) {
        EXPECT_TRUE(kept_somewhere(dir, original)) << original << " after " << restart << " restarts";
      }
      std::string out;
      std::vector<std::string> enabled;
      files_start(dir, default_runtime_services(), &out, &enabled);
      EXPECT_TRUE(enabled.empty()) << "enabled after " << restart << " restarts: " << enabled.front() << "\n" << out;
    }
  };
  // The kill points cover the first starts, which set the files aside: up to three times as long
  // as one start of the files takes here.
  std::chrono::microseconds span;
  {
    TempDir dir(folder_for_files());
    seed_files(dir.path());
    const auto begin = std::chrono::steady_clock::now();
    std::string out;
    files_start(dir.path(), default_runtime_services(), &out);
    span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin) * 3;
  }
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir(folder_for_files());
    seed_files(dir.path());
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(60);  // a child whose parent failed does not run on
      if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(2);
      write_text(dir / "starting", "");
      for (;;) files_start(dir.path(), default_runtime_services(), nullptr);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(dir / "starting") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<int64_t>(0, span.count())(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    restarts_keep_everything(dir.path());
  }
  // And killed at each write of the first start in turn (the copies it keeps, the new files, their
  // backups), so that every point between a setting aside and the write that replaces the file
  // is met.
  for (int write = 1; write <= 8; ++write) {
    SCOPED_TRACE("killed at write " + std::to_string(write));
    TempDir dir(folder_for_files());
    seed_files(dir.path());
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(60);
      if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(2);
      testsupport::kill_at_write = write;
      platform::set_safe_write_writer(testsupport::write_or_be_killed);
      files_start(dir.path(), default_runtime_services(), nullptr);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "status " << status;
    restarts_keep_everything(dir.path());
  }
}

}  // namespace mod_list_test
}  // namespace
}  // namespace quorl::mods

// link(2) of this program: the system's, or the refusal of a file system without hard links.
extern "C" int link(const char* from, const char* to) {
  if (quorl::mods::mod_list_test::no_hard_links) {
    errno = EPERM;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}
