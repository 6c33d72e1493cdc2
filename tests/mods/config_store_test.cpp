/*
 * Checks how a mod's stored settings are loaded into a Config and written back, using real files
 * in a temporary folder. The tests build the Config from one shared option list, write demo.json
 * and sometimes demo.json.bak, load them, and compare the values, the printed line and the files
 * left on disk. Loading starts from the option defaults and puts converted file values over them.
 * Writing goes the other way: the values become a JSON document first, and that document is then
 * written to the folder. No state is shared between tests, because the folder and the Config are
 * local to each one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "mods/config_storage.h"
#include "mods/manifest.h"
#include "tests/mods/support/unreadable_file.h"
#include "tests/support/temp_dir.h"

namespace quorl::config {
namespace {
namespace config_store_test {

using nlohmann::json;
using testsupport::read_text;
using testsupport::TempDir;
using testsupport::write_text;

// Pins the program version, so the "quorl_version" in written documents is known in advance
// ("2.5.0-dev") whichever build runs the tests.
class FixedVersionRuntime : public mods::RuntimeServices {
 public:
  Version get_project_version() const override { return Version{2, 5, 0, "-dev"}; }
};

// A store for mod "demo" built through the manifest parser, as opening a mod builds it.
Config make_store(const std::string& options) {
  // The options text is spliced between the brackets of the array, so callers pass comma-separated
  // option objects without brackets of their own.
  const std::string text = R"({"game_id":"velkor","id":"demo","display_name":"Demo","version":"1.4.0",)"
                           R"("authors":[],"minimum_quorl_version":"0.0.0","config_schema":{"options":[)" +
                           options + "]}}";
  mods::ModManifest manifest;
  Config config;
  std::string detail;
  // The span only views the bytes of text, which therefore has to stay alive and unchanged until
  // the parse is over.
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning a
  // Config cannot do.
  EXPECT_EQ(mods::parse_mod_manifest(bytes, manifest, detail, config), mods::ModOpenError::Good) << detail;
  // The id and version are set from the parsed manifest as separate steps. mod_config_to_json is
  // passed neither, so the "mod_id" and "mod_version" it writes come from the values stored here.
  set_config_mod_id(config, manifest.mod_id);
  set_config_mod_version(config, version_to_text(manifest.version));
  return config;
}

// The order matters, because tests address options by position: speed is 1 and extra is 5. A new
// option belongs at the end, or those indexes must change too. count gives no precision and is
// stored as a whole number, while speed with precision 1 keeps its fraction. extra has no default
// and is written as false.
const std::string kOptions =
    R"({"id":"mode","name":"Mode","type":"Enum","options":["Off","On"],"default":"Off"},)"
    R"({"id":"speed","name":"Speed","type":"Number","default":1.5,"precision":1},)"
    R"({"id":"count","name":"Count","type":"Number","default":4},)"
    R"({"id":"label","name":"Label","type":"String","default":"none"},)"
    R"({"id":"flag","name":"Flag","type":"Bool","default":false},)"
    R"({"id":"extra","name":"Extra","type":"Bool","disabled_from":{"id":"mode","matches":["On"]},)"
    R"("hidden_from":{"id":"flag","matches":true}})";

// The storage text goes in as raw JSON without quotes, so a test can pass "[1]" to get a
// well-formed document whose storage is not an object.
std::string settings(const std::string& mod_id, const std::string& storage) {
  return R"({"mod_id":")" + mod_id + R"(","mod_version":"1.4.0","quorl_version":"2.5.0","storage":)" + storage + "}";
}

// An Enum is matched by choice name, ignoring case, and becomes the index of the choice: "on"
// gives 1. A member that is missing, of the wrong JSON type or an unknown choice leaves the
// option's default, so the number 1 does not select "On" and the string "3" leaves speed at 1.5.
TEST(ModConfigStore, StoredValuesConvertByOptionType) {
  struct Case {
    std::string option;
    std::string member;  // raw JSON, empty for a missing member
    ConfigValue expected;
  } cases[] = {
      {"mode", R"("On")", enum_value(1)},
      {"mode", R"("on")", enum_value(1)},
      {"mode", R"("ON")", enum_value(1)},
      {"mode", R"("Maybe")", enum_value(0)},
      {"mode", "1", enum_value(0)},
      {"mode", "", enum_value(0)},
      {"speed", "3", number_value(3)},
      {"speed", "-2", number_value(-2)},
      {"speed", "2.25", number_value(2.25)},
      {"speed", R"("3")", number_value(1.5)},
      {"speed", "", number_value(1.5)},
      {"label", R"("hello")", string_value("hello")},
      {"label", "7", string_value("none")},
      {"flag", "true", bool_value(true)},
      {"flag", "1", bool_value(false)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Config config = make_store(kOptions);
    // A row without a member still gets a storage object with an unknown name in it, so the check
    // that unknown names never reach config.values has something to catch.
    const std::string storage = c.member.empty() ? R"({"unrelated":5})" : "{\"" + c.option + "\":" + c.member + "}";
    write_text(dir / "demo.json", settings("demo", storage));
    // The load succeeds even where the value is unusable: one bad member does not make the whole
    // file refused.
    EXPECT_TRUE(parse_mod_config_storage("demo", config, {dir.path()})) << c.option << " " << c.member;
    EXPECT_EQ(get_config_value(config, c.option), c.expected) << c.option << " " << c.member;
    EXPECT_FALSE(config.values.contains("unrelated"));
  }
}

// The main file is tried first, then the backup, then the defaults remain. The result is false
// just when the main file is valid JSON but not this mod's settings and no usable backup exists; a
// main file that cannot be read or parsed still gives true with the defaults.
TEST(ModConfigStore, FileChoiceAndTheBackupRuleEachWithItsLine) {
  // The count tells which source won: 9 is the main file, 7 the backup and 4 the option's default.
  const std::string good = settings("demo", R"({"count":9})");
  const std::string bak = settings("demo", R"({"count":7})");
  // Valid settings that are larger than a settings file can be.
  const std::string padded = settings("demo", R"({"count":9,"pad":")" + std::string(1u << 20, 'p') + R"("})");
  const std::string defaults = "mod demo starts from its defaults";
  // Columns in the expected lines count from 1 and point just past text that ends too early: the
  // 10 characters of the cut-off "mod_id" text are reported at column 11, and a lone brace at
  // column 2.
  struct Case {
    std::string label;
    std::string main;  // empty: no file; "FIFO": a FIFO
    std::string backup;
    bool ok;
    double count;
    std::string line;  // a part of the one line it prints; empty: no line
    // The default lets rows leave this field out; just the row with the unreadable main file sets
    // it.
    bool unreadable = false;  // the main file is one the player's program cannot read
  } cases[] = {
      {"main file", good, bak, true, 9, ""},
      {"text after the value is ignored", good + " trailing {", "", true, 9, ""},
      {"broken main falls back", "{\"mod_id\":", bak, true, 7,
       "demo.json cannot be used (it is not JSON: line 1, column 11: syntax error"},
      {"broken main without a backup", "\x01\x02 garbage", "", true, 4, "demo.json cannot be used (it is not JSON"},
      {"too large falls back", padded, bak, true, 7,
       "demo.json cannot be used (it is larger than 1048576 bytes); mod demo uses the values of demo.json.bak"},
      {"a FIFO is not opened", "FIFO", "", true, 4, "demo.json cannot be used (it is not a regular file); " + defaults},
      {"unreadable main falls back", good, bak, true, 7,
       "demo.json cannot be used (it cannot be read: Permission denied); mod demo uses the values of demo.json.bak",
       true},
      {"missing main falls back", "", bak, true, 7, "demo.json is missing; mod demo uses the values of demo.json.bak"},
      {"nothing keeps defaults", "", "", true, 4, ""},
      // A document of another kind is not the mod's settings: its ".bak" is tried as for any other.
      {"other mod falls back", settings("someone", R"({"count":9})"), bak, true, 7,
       "demo.json is not the settings file of mod demo (its \"mod_id\" must be \"demo\" and its \"storage\" an "
       "object); mod demo uses the values of demo.json.bak"},
      {"storage not an object falls back", settings("demo", "[1]"), bak, true, 7, "uses the values of demo.json.bak"},
      {"mod_id not a string falls back", R"({"mod_id":1,"storage":{"count":9}})", bak, true, 7,
       "uses the values of demo.json.bak"},
      {"top level array falls back", "[]", bak, true, 7, "uses the values of demo.json.bak"},
      {"other mod without a backup keeps defaults", settings("someone", R"({"count":9})"), "", false, 4,
       "demo.json is not the settings file of mod demo"},
      {"other mod with a backup of another mod", settings("someone", R"({"count":9})"),
       settings("other", R"({"count":7})"), false, 4,
       "demo.json is not the settings file of mod demo (its \"mod_id\" must be \"demo\" and its \"storage\" an "
       "object), and demo.json.bak is not the settings file of mod demo"},
      {"broken main and broken backup", "{", "[", true, 4,
       "demo.json cannot be used (it is not JSON: line 1, column 2: syntax error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    if (c.main == "FIFO") {
      // Nothing ever writes to this FIFO, so a load that opened it for reading in the ordinary
      // blocking way would hang the test.
      ASSERT_EQ(::mkfifo((dir / "demo.json").c_str(), 0600), 0);
    } else if (!c.main.empty()) {
      write_text(dir / "demo.json", c.main);
    }
    if (!c.backup.empty()) write_text(dir / "demo.json.bak", c.backup);
    Config config = make_store(kOptions);
    testing::internal::CaptureStdout();
    {
      // The optional creates the guard for the one row that needs it, and the enclosing block ends
      // it before the file is read back for comparison below.
      std::optional<modtest::UnreadableFile> unreadable;
      if (c.unreadable) unreadable.emplace(dir.path(), dir / "demo.json");
      EXPECT_EQ(parse_mod_config_storage("demo", config, {dir.path()}), c.ok);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(get_config_value(config, "count"), number_value(c.count));
    // The player's file stays as it was.
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(dir / "demo.json")), !c.main.empty());
    // The FIFO is left out because reading it back could wait for a writer that never comes.
    if (!c.main.empty() && c.main != "FIFO") {
      EXPECT_EQ(read_text(dir / "demo.json"), c.main);
    }
    // Exactly one line is expected even when both files are refused, so the two reasons must share
    // it.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.line.empty() ? 0 : 1) << out;
    // An empty expected line is found in any output, so for those rows the newline count above is
    // the check that counts.
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    if (!c.line.empty()) {
      // The expected parts begin at the file name at the earliest, so the full path is checked
      // separately.
      EXPECT_NE(out.find((dir / "demo.json").string()), std::string::npos) << out;
    }
  }
}

// A settings file the load refused stays the player's through the mod's writes: the first write
// keeps it under a name no write replaces, with a line naming both, and the ".bak" the values
// came from stays as it was; no later write touches the kept copy.
TEST(ModConfigStore, ARefusedSettingsFileIsKeptThroughTheModsWrites) {
  const std::string bak = settings("demo", R"({"count":7})");
  const struct {
    const char* label;
    std::string main;
    // The reason as it stands between the parentheses of the printed line.
    std::string why;
  } cases[] = {
      {"not JSON", "{\"mod_id\": \"demo\", \"storage\": {\"count\": 9", "it is not JSON: line 1"},
      {"another mod's", settings("someone", R"({"count":9})"), "it is not the settings file of mod demo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    FixedVersionRuntime runtime;
    ConfigFiles files{dir.path(), &runtime};
    write_text(dir / "demo.json", c.main);
    write_text(dir / "demo.json.bak", bak);
    Config config = make_store(kOptions);
    testing::internal::CaptureStdout();
    parse_mod_config_storage("demo", config, files);
    // The load's own line is dropped here; what matters is that the backup's 7 was loaded, which
    // shows the main file was refused.
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(get_config_value(config, "count"), number_value(7));

    // One write would not show whether the kept copy survives. After the first write demo.json is
    // a good file, so writes 2 and 3 must neither touch demo.json.bad nor start a demo.json.bad2.
    for (int write = 1; write <= 3; ++write) {
      SCOPED_TRACE("write " + std::to_string(write));
      // The values 11, 12 and 13 make the document differ from one write to the next.
      config.values["count"] = number_value(10 + write);
      testing::internal::CaptureStdout();
      ASSERT_TRUE(write_mod_config(config, mod_config_to_json(config, runtime.get_project_version()), files));
      const std::string out = testing::internal::GetCapturedStdout();
      ASSERT_TRUE(std::filesystem::is_regular_file(dir / "demo.json.bad"));
      EXPECT_EQ(read_text(dir / "demo.json.bad"), c.main);
      EXPECT_FALSE(std::filesystem::exists(dir / "demo.json.bad2"));
      // The start of the line is tested with rfind at position 0, which matches nowhere but at the
      // beginning; together with the check of the end and the newline count this fixes the whole
      // shape of the output.
      if (write == 1) {
        // One line: the file, why, and the name it is kept as.
        EXPECT_EQ(out.rfind((dir / "demo.json").string() + " cannot be used (" + c.why, 0), 0u) << out;
        const std::string end = "; it is kept as demo.json.bad, and a new demo.json has been written\n";
        EXPECT_TRUE(out.ends_with(end)) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        // An ordinary write turns the previous demo.json into the backup. Here that file was
        // refused, so it must not replace the good backup. Later writes do have a good previous
        // file, hence the check on the first write alone.
        EXPECT_EQ(read_text(dir / "demo.json.bak"), bak);
      } else {
        EXPECT_EQ(out, "");
      }
    }
  }
}

// The sets hold option indexes, and 5 is extra. It is disabled when mode is "On" and hidden when
// flag is true.
TEST(ModConfigStore, DependentOptionsFollowTheLoadedValues) {
  TempDir dir;
  Config config = make_store(kOptions);
  // The file says "on" while the condition lists "On", so the condition has to be judged on the
  // converted value, not on the stored text.
  write_text(dir / "demo.json", settings("demo", R"({"mode":"on","flag":false})"));
  ASSERT_TRUE(parse_mod_config_storage("demo", config, {dir.path()}));
  EXPECT_EQ(config.disabled_options, std::set<size_t>{5});
  EXPECT_TRUE(config.hidden_options.empty());

  // Loading again into the same Config must rebuild both sets: index 5 has to leave the disabled
  // set as it enters the hidden one.
  write_text(dir / "demo.json", settings("demo", R"({"mode":"Off","flag":true})"));
  ASSERT_TRUE(parse_mod_config_storage("demo", config, {dir.path()}));
  EXPECT_TRUE(config.disabled_options.empty());
  EXPECT_EQ(config.hidden_options, std::set<size_t>{5});
}

TEST(ModConfigStore, SerialisesByOptionType) {
  TempDir dir;
  Config config = make_store(kOptions);
  // These values disable and hide extra at once, yet it is still expected in the output. "ON"
  // comes back in the declared spelling "On", and 2.75 is cut to 2 for count but kept whole for
  // speed.
  write_text(dir / "demo.json",
             settings("demo", R"({"mode":"ON","speed":2.75,"count":2.75,"label":"x","flag":true})"));
  ASSERT_TRUE(parse_mod_config_storage("demo", config, {dir.path()}));
  FixedVersionRuntime runtime;
  const json doc = mod_config_to_json(config, runtime.get_project_version());
  EXPECT_EQ(doc, json::parse(R"({"mod_id":"demo","mod_version":"1.4.0","quorl_version":"2.5.0-dev",)"
                             R"("storage":{"mode":"On","speed":2.75,"count":2,"label":"x","flag":true,"extra":false}})"));
  // The comparison above cannot see this, since the JSON library treats 2 and 2.0 as equal.
  EXPECT_TRUE(doc["storage"]["count"].is_number_integer());

  // Precision 0 cuts toward zero, clamped to 32 bits; an Enum value naming no choice is left out.
  config.values["count"] = number_value(-2.75);
  config.values["speed"] = number_value(1e300);
  // mode has two choices, 0 and 1, so index 7 has no name to write.
  config.values["mode"] = enum_value(7);
  const json storage = config_storage_to_json(config);
  EXPECT_EQ(storage["count"], -2);
  EXPECT_EQ(storage["speed"], 1e300);
  EXPECT_FALSE(storage.contains("mode"));
  // Index 1 is speed. The 1e300 written unchanged a moment ago now goes through the whole-number
  // path and stops at 2147483647.
  config.schema.options[1].type_data = ConfigOptionNumber{0, 0, 0, 0, false, 0};
  EXPECT_EQ(config_storage_to_json(config)["speed"], INT32_MAX);
}

TEST(ModConfigStore, WritesThroughTheSafeWrite) {
  TempDir dir;
  FixedVersionRuntime runtime;
  ConfigFiles files{dir.path(), &runtime};
  Config config = make_store(kOptions);
  // No file exists yet, which counts as success and leaves the defaults, so the first write below
  // stores count as 4.
  ASSERT_TRUE(parse_mod_config_storage("demo", config, files));

  ASSERT_TRUE(write_mod_config(config, mod_config_to_json(config, runtime.get_project_version()), files));
  const std::string first = read_text(dir / "demo.json");
  EXPECT_NE(first.find("\n    \"mod_id\": \"demo\""), std::string::npos) << first;
  EXPECT_NE(first.find("\n        \"count\": 4"), std::string::npos) << first;
  // The first write has no previous file to keep, so no backup may appear.
  EXPECT_FALSE(std::filesystem::exists(dir / "demo.json.bak"));
  EXPECT_FALSE(std::filesystem::exists(dir / "demo.json.temp"));

  config.values["count"] = number_value(11);
  ASSERT_TRUE(write_mod_config(config, mod_config_to_json(config, runtime.get_project_version()), files));
  // The backup is the previous file byte for byte.
  EXPECT_EQ(read_text(dir / "demo.json.bak"), first);
  EXPECT_FALSE(std::filesystem::exists(dir / "demo.json.temp"));

  // What was written reads back.
  Config again = make_store(kOptions);
  ASSERT_TRUE(parse_mod_config_storage("demo", again, files));
  EXPECT_EQ(get_config_value(again, "count"), number_value(11));

  // A folder that does not exist fails and creates nothing.
  ConfigFiles missing{dir / "absent", &runtime};
  // The write does not create its folder; a caller has to make sure that it exists.
  EXPECT_FALSE(write_mod_config(config, json::object(), missing));
  EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

}  // namespace config_store_test
}  // namespace
}  // namespace quorl::config
