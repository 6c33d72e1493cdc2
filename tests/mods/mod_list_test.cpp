#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "mods/mod_list.h"
#include "tests/support/temp_dir.h"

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
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "mods.json")));
    if (c.main != "FIFO") {
      EXPECT_EQ(read_text(dir / "mods.json.bad"), c.main);
    }

    // The start writes the list: the backup stays the player's, and so does the kept copy.
    ASSERT_TRUE(save_mods_json(context));
    if (!c.backup.empty()) {
      ASSERT_TRUE(fs::is_regular_file(dir / "mods.json.bak"));
      EXPECT_EQ(read_text(dir / "mods.json.bak"), c.backup);
    }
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

}  // namespace mod_list_test
}  // namespace
}  // namespace quorl::mods
