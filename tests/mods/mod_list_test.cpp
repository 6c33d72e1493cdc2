#include <gtest/gtest.h>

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
    load_mods_config(context);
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
      {"not json", {"A", "B"}, "kept"},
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
    load_mods_config(context);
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
