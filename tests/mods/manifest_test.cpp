/*
 * Checks how manifest JSON becomes a ModManifest and a config, or an error code with a detail
 * text. A small builder edits a known valid manifest, a wrapper puts option objects into a schema,
 * and parse runs the parser and bundles what it reports. A table pins down which failure is
 * reported and how; further tests look at the values read from accepted manifests. Versions and
 * the manifest made up for a package without one are tested directly, without JSON. The tests
 * share only constant data, so they can run in any order.
 */
#include "mods/manifest.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>

namespace quorl::mods {
namespace {
namespace manifest_test {

// A valid manifest's members as raw JSON values, in the order they are written.
const std::vector<std::pair<std::string, std::string>> kBase = {
    {"game_id", R"("velkor")"},
    {"id", R"("test_mod")"},
    {"display_name", R"("Test Mod")"},
    {"version", R"("1.0.0")"},
    {"authors", R"(["Me"])"},
    {"minimum_quorl_version", R"("0.1.0")"},
};

// The base manifest with members replaced or added (raw JSON) or removed (empty value).
std::string manifest_text(const std::vector<std::pair<std::string, std::string>>& changes) {
  // Works on a copy, so a replaced member keeps its place in the text. The table's expected
  // columns rely on that order: the base text is 129 characters long, so after a space the next
  // character stands at column 131.
  std::vector<std::pair<std::string, std::string>> members = kBase;
  for (const auto& [key, value] : changes) {
    bool found = false;
    for (auto& member : members) {
      if (member.first == key) {
        member.second = value;
        found = true;
      }
    }
    // New members go last, in the order given. A key named twice in changes is found here the
    // second time, so its later value replaces the earlier one.
    if (!found) members.emplace_back(key, value);
  }
  std::string text = "{";
  for (const auto& [key, value] : members) {
    // Skipping happens when writing, so an empty value also hides a key that was never in the
    // base.
    if (value.empty()) continue;
    // The size tells whether a member was already written after the brace. A loop index would not
    // do: with game_id removed, the first member written is the second in the list, and it must
    // have no comma before it.
    if (text.size() > 1) text += ",";
    // The value is inserted without quoting or escaping, so callers supply complete JSON, with the
    // quotes for a string. This also lets the table insert ill-formed bytes and repeated inner
    // keys.
    text += "\"" + key + "\":" + value;
  }
  return text + "}";
}

// Keeps the code, the detail and both outputs of one parse together, so that a test can check a
// failure's detail as well as an accepted manifest's values. The code has no initial value until
// parse assigns it.
struct Parsed {
  ModOpenError code;
  std::string detail;
  ModManifest manifest;
  config::Config config;
};

Parsed parse(const std::string& text) {
  Parsed p;
  // The span views the string's bytes without copying them and leaves out the terminating null.
  // The text is a reference to the caller's string, which outlives the call.
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  p.code = parse_mod_manifest(bytes, p.manifest, p.detail, p.config);
  return p;
}

// Takes the inside of the options array, so several options are passed as one string with the
// commas already in it. Passing "1" makes an option that is not an object.
std::string schema(const std::string& options) { return R"({"options":[)" + options + "]}"; }

// Ready-made options that others refer to in disabled_from and hidden_from. The order of the
// choices matters: "Off" is value 0 and "On" is value 1 in the dependency checks.
const std::string kEnumOn = R"({"id":"mode","name":"Mode","type":"Enum","options":["Off","On"]})";
const std::string kNumber = R"({"id":"speed","name":"Speed","type":"Number"})";
const std::string kBool = R"({"id":"flag","name":"Flag","type":"Bool"})";

// Runs each text through the parser and compares code and detail. The codes are written as plain
// numbers, so renumbering ModOpenError breaks these rows even when the parser behaves the same.
TEST(ModManifest, CodesAndDetails) {
  struct Case {
    std::string label;
    std::string text;
    int code;
    // Compared in full, except for code 6, where it is only the expected beginning. Bad versions
    // and dependencies are quoted here as written, such as "1.0" or "dep:", while other failures
    // name the member.
    std::string detail;
  };
  using Changes = std::vector<std::pair<std::string, std::string>>;
  // Lets a row pass its changes as a braced list; an empty list gives the base manifest.
  auto with = [](Changes c) { return manifest_text(c); };
  // Rows with two faults fix the order of the checks. A bad id beats a bad version, and a second
  // option without a name is reported before the first option's reference to the unknown "zz", so
  // all options are read before references are resolved. For enum matches, ["On","nope"] passes
  // but ["nope","On"] fails, as does an empty list: at least one known match must come before the
  // first unknown one.
  const Case cases[] = {
      // Document level.
      {"valid", with({}), 0, ""},
      // Text that is not JSON: the detail says where (its start is compared).
      {"comment", with({}) + " // note", 6, "it is not JSON: line 1, column 131: syntax error"},
      {"second value", with({}) + " {}", 6, "it is not JSON: line 1, column 131: syntax error"},
      {"not json", "{\"id\":", 6, "it is not JSON: line 1, column 7: syntax error"},
      {"nested too deep", std::string(65, '[') + std::string(65, ']'), 6, "it nests deeper than 64 levels"},
      {"array", "[1, 2]", 7, ""},
      {"byte-order mark", "\xEF\xBB\xBF" + with({}), 0, ""},
      {"ill-formed utf-8", with({{"display_name", "\"Bad \xC3\x28\""}}), 6,
       "it is not JSON: line 1, column 58: syntax error while parsing value - invalid string: ill-formed UTF-8"},
      // Keys in table order: the first failure wins.
      {"game_id missing", with({{"game_id", ""}}), 15, "game_id"},
      {"game_id number", with({{"game_id", "5"}}), 8, "game_id"},
      {"id before version", with({{"id", R"("my-mod")"}, {"version", R"("1.0")"}}), 8, "id"},
      {"version before authors", with({{"version", R"("1.0")"}, {"authors", "[1]"}}), 12, "1.0"},
      // Id grammar.
      {"id hyphen", with({{"id", R"("my-mod")"}}), 8, "id"},
      {"id path", with({{"id", R"("../x")"}}), 8, "id"},
      {"id empty", with({{"id", R"("")"}}), 8, "id"},
      {"id digit first", with({{"id", R"("9lives")"}}), 8, "id"},
      {"id dot", with({{"id", R"(".")"}}), 8, "id"},
      {"id underscore", with({{"id", R"("_mod_9")"}}), 0, ""},
      {"id missing", with({{"id", ""}}), 15, "id"},
      // Texts and flags.
      {"display_name missing", with({{"display_name", ""}}), 15, "display_name"},
      {"description number", with({{"description", "3"}}), 8, "description"},
      {"short_description null", with({{"short_description", "null"}}), 8, "short_description"},
      {"enabled_by_default text", with({{"enabled_by_default", R"("yes")"}}), 8, "enabled_by_default"},
      {"custom_gamemode number", with({{"custom_gamemode", "1"}}), 8, "custom_gamemode"},
      // Versions.
      {"version two parts", with({{"version", R"("1.0")"}}), 12, "1.0"},
      {"version suffix without sign", with({{"version", R"("1.2.3rc1")"}}), 12, "1.2.3rc1"},
      {"version four parts", with({{"version", R"("1.0.0.1")"}}), 12, "1.0.0.1"},
      {"version too big", with({{"version", R"("1.0.70000")"}}), 12, "1.0.70000"},
      {"version letter", with({{"version", R"("v1.0.0")"}}), 12, "v1.0.0"},
      {"version number", with({{"version", "1"}}), 8, "version"},
      {"version missing", with({{"version", ""}}), 15, "version"},
      {"minimum version", with({{"minimum_quorl_version", R"("1.x.0")"}}), 13, "1.x.0"},
      {"minimum version missing", with({{"minimum_quorl_version", ""}}), 15, "minimum_quorl_version"},
      // Authors.
      {"authors number element", with({{"authors", R"(["a", 1])"}}), 8, "authors"},
      {"authors text", with({{"authors", R"("a")"}}), 8, "authors"},
      {"authors empty", with({{"authors", "[]"}}), 0, ""},
      {"authors missing", with({{"authors", ""}}), 15, "authors"},
      // Dependencies.
      {"dependency colon only", with({{"dependencies", R"(["dep:"])"}}), 14, "dep:"},
      {"dependency digit", with({{"dependencies", R"(["1dep"])"}}), 14, "1dep"},
      {"dependency hyphen", with({{"dependencies", R"(["a-b:1.0.0"])"}}), 14, "a-b:1.0.0"},
      {"dependency bad version", with({{"dependencies", R"(["lib:1.0"])"}}), 14, "lib:1.0"},
      {"dependency number", with({{"dependencies", "[3]"}}), 8, "dependencies"},
      {"dependency text", with({{"dependencies", R"("lib")"}}), 8, "dependencies"},
      {"optional dependency", with({{"optional_dependencies", R"(["ok", "bad:"])"}}), 14, "bad:"},
      {"special dependencies", with({{"dependencies", R"(["*:1.0.0", ".", "lib_2:3.4.5-x"])"}}), 0, ""},
      // Native libraries.
      {"native_libraries array", with({{"native_libraries", "[]"}}), 8, "native_libraries"},
      {"native_libraries member text", with({{"native_libraries", R"({"a":"f"})"}}), 8, "native_libraries"},
      {"native_libraries member numbers", with({{"native_libraries", R"({"a":[1]})"}}), 8, "native_libraries"},
      // Schema.
      {"schema array", with({{"config_schema", "[]"}}), 8, "config_schema"},
      {"schema without options", with({{"config_schema", "{}"}}), 9, "options"},
      {"schema options object", with({{"config_schema", R"({"options":{}})"}}), 8, "options"},
      {"option not object", with({{"config_schema", schema("1")}}), 9, "id"},
      {"option id number", with({{"config_schema", schema(R"({"id":1,"name":"n","type":"Bool"})")}}), 10, "id"},
      {"option name missing", with({{"config_schema", schema(R"({"id":"a","type":"Bool"})")}}), 9, "name"},
      {"option description", with({{"config_schema", schema(R"({"id":"a","name":"n","description":2,"type":"Bool"})")}}), 10, "description"},
      {"option type missing", with({{"config_schema", schema(R"({"id":"a","name":"n"})")}}), 9, "type"},
      {"option type case", with({{"config_schema", schema(R"({"id":"a","name":"n","type":"bool"})")}}), 10, "type"},
      {"enum duplicate", with({{"config_schema", schema(R"({"id":"a","name":"n","type":"Enum","options":["On","on"]})")}}), 20, "options"},
      {"enum options numbers", with({{"config_schema", schema(R"({"id":"a","name":"n","type":"Enum","options":[1]})")}}), 10, "options"},
      {"enum default unknown", with({{"config_schema", schema(R"({"id":"a","name":"n","type":"Enum","options":["x"],"default":"y"})")}}), 11, "default"},
      {"enum default number", with({{"config_schema", schema(R"({"id":"a","name":"n","type":"Enum","options":["x"],"default":0})")}}), 10, "default"},
      {"enum ignores min", with({{"config_schema", schema(R"({"id":"a","name":"n","type":"Enum","min":"x"})")}}), 0, ""},
      {"number min text", with({{"config_schema", schema(R"({"id":"a","name":"n","type":"Number","min":"0"})")}}), 10, "min"},
      {"number percent", with({{"config_schema", schema(R"({"id":"a","name":"n","type":"Number","percent":1})")}}), 10, "percent"},
      {"string default", with({{"config_schema", schema(R"({"id":"a","name":"n","type":"String","default":1})")}}), 10, "default"},
      {"bool default", with({{"config_schema", schema(R"({"id":"a","name":"n","type":"Bool","default":"true"})")}}), 10, "default"},
      {"first pass before dependencies",
       with({{"config_schema", schema(R"({"id":"a","name":"n","type":"Bool","disabled_from":{"id":"zz","matches":true}},)"
                                      R"({"id":"b","type":"Bool"})")}}), 9, "name"},
      // Option dependencies.
      {"disabled_from unknown later", with({{"config_schema", schema(R"({"id":"a","name":"n","type":"Bool","disabled_from":{"id":"mode","matches":["On","nope"]}},)" + kEnumOn)}}), 0, ""},
      {"disabled_from unknown first", with({{"config_schema", schema(kEnumOn + R"(,{"id":"a","name":"n","type":"Bool","disabled_from":{"id":"mode","matches":["nope","On"]}})")}}), 18, "disabled_from"},
      {"disabled_from empty matches", with({{"config_schema", schema(kEnumOn + R"(,{"id":"a","name":"n","type":"Bool","disabled_from":{"id":"mode","matches":[]}})")}}), 18, "disabled_from"},
      {"disabled_from bool text", with({{"config_schema", schema(kBool + R"(,{"id":"a","name":"n","type":"Bool","disabled_from":{"id":"flag","matches":"true"}})")}}), 18, "disabled_from"},
      {"disabled_from not object", with({{"config_schema", schema(kBool + R"(,{"id":"a","name":"n","type":"Bool","disabled_from":"flag"})")}}), 18, "disabled_from"},
      {"disabled_from before hidden_from", with({{"config_schema", schema(kNumber + R"(,{"id":"a","name":"n","type":"Bool","disabled_from":{"id":"speed","matches":true},"hidden_from":{"id":"speed","matches":true}})")}}), 18, "disabled_from"},
      {"hidden_from number option", with({{"config_schema", schema(kNumber + R"(,{"id":"a","name":"n","type":"Bool","hidden_from":{"id":"speed","matches":true}})")}}), 19, "hidden_from"},
      {"hidden_from unknown id", with({{"config_schema", schema(R"({"id":"a","name":"n","type":"Bool","hidden_from":{"id":"ghost","matches":true}})")}}), 19, "hidden_from"},
      {"hidden_from bool", with({{"config_schema", schema(kBool + R"(,{"id":"a","name":"n","type":"Bool","hidden_from":{"id":"flag","matches":false}})")}}), 0, ""},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text);
    // The label and text are printed on failure, since the line number is the same for every row.
    // EXPECT lets the remaining rows run.
    EXPECT_EQ(static_cast<int>(p.code), c.code) << c.label << ": " << c.text;
    // The JSON library's own wording follows the position, so only the start is compared; the
    // nesting message has code 6 too and is checked the same way.
    if (c.code == 6) {
      EXPECT_TRUE(p.detail.starts_with(c.detail)) << c.label << ": " << p.detail;
    } else {
      EXPECT_EQ(p.detail, c.detail) << c.label;
    }
  }
}

TEST(ModManifest, ValuesOfAValidManifest) {
  // The input holds duplicates on purpose: "lib" twice among the dependencies, "core" in both
  // lists, and "b" twice among the native libraries. The unknown key must not cause a failure.
  Parsed p = parse(manifest_text({
      {"version", R"("1.2.3-rc1")"},
      {"short_description", R"("short")"},
      {"custom_gamemode", "true"},
      {"dependencies", R"(["lib:1.2.0", "core", "lib:9.9.9"])"},
      {"optional_dependencies", R"(["extra:0.5.1+b", "core"])"},
      {"native_libraries", R"({"b":[], "a":["f", "g"], "b":["h"]})"},
      {"unknown_key", R"({"ignored": true})"},
  }));
  // Stops the test here on failure, because the values below mean nothing unless the parse
  // succeeded.
  ASSERT_EQ(p.code, ModOpenError::Good) << p.detail;
  const ModManifest& m = p.manifest;
  // A single string is stored as a list of one.
  EXPECT_EQ(m.game_ids, std::vector<std::string>{"velkor"});
  EXPECT_EQ(m.mod_id, "test_mod");
  EXPECT_EQ(m.description, "");
  EXPECT_EQ(m.short_description, "short");
  EXPECT_EQ(version_to_text(m.version), "1.2.3-rc1");
  // The suffix keeps its leading sign, so writing the version out again needs no separator.
  EXPECT_EQ(m.version.suffix, "-rc1");
  EXPECT_EQ(version_to_text(m.minimum_quorl_version), "0.1.0");
  // The text does not set this flag, so true is the default being checked.
  EXPECT_TRUE(m.enabled_by_default);
  EXPECT_TRUE(m.custom_gamemode);

  // Three required and two optional entries share one list, required first and each group in
  // written order. Duplicates stay in it. The size check guards the indexing below.
  ASSERT_EQ(m.dependencies.size(), 5u);
  // An entry without a colon, such as "core", gets version 0.0.0.
  const char* texts[] = {"1.2.0", "0.0.0", "9.9.9", "0.5.1+b", "0.0.0"};
  const char* ids[] = {"lib", "core", "lib", "extra", "core"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(m.dependencies[i].mod_id, ids[i]);
    EXPECT_EQ(version_to_text(m.dependencies[i].version), texts[i]);
    EXPECT_EQ(m.dependencies[i].optional, i >= 3);
  }
  // The index keeps the first position of a repeated id: "lib" stands at 0 and 2 and maps to 0,
  // and "core" stands at 1 and 4 and maps to 1, the required entry.
  EXPECT_EQ(m.dependencies_by_id.at("lib"), 0u);
  EXPECT_EQ(m.dependencies_by_id.at("core"), 1u);
  EXPECT_EQ(m.dependencies_by_id.at("extra"), 3u);

  ASSERT_EQ(m.native_libraries.size(), 2u);
  EXPECT_EQ(m.native_libraries[0].name, "a");
  EXPECT_EQ(m.native_libraries[0].exports, (std::vector<std::string>{"f", "g"}));
  // For the repeated key the later value wins, so the exports are "h" and not the empty list. The
  // libraries come out as "a", "b" although "b" was written first.
  EXPECT_EQ(m.native_libraries[1].name, "b");
  EXPECT_EQ(m.native_libraries[1].exports, std::vector<std::string>{"h"});
  EXPECT_TRUE(p.config.schema.options.empty());
}

TEST(ModManifest, SchemaOptionsAndDefaults) {
  Parsed p = parse(manifest_text({{"config_schema", schema(
      R"({"id":"mode","name":"Mode","description":"d","type":"Enum","options":["Off","On","Auto"],"default":"ON"},)"
      R"({"id":"plain","name":"Plain","type":"Enum","options":["a","b"]},)"
      R"({"id":"p1","name":"P","type":"Number","min":-1,"max":18446744073709551615,"step":0.5,"precision":2.9,"percent":true,"default":3},)"
      R"({"id":"p2","name":"P","type":"Number","precision":1e12},)"
      R"({"id":"p3","name":"P","type":"Number","precision":-1e12},)"
      R"({"id":"text","name":"T","type":"String","default":"hi"},)"
      R"({"id":"flag","name":"F","type":"Bool","default":true})")}}));
  ASSERT_EQ(p.code, ModOpenError::Good) << p.detail;
  const auto& options = p.config.schema.options;
  ASSERT_EQ(options.size(), 7u);
  // std::get throws if the option holds another type, so this also checks that "Enum" produced the
  // enum alternative.
  const auto& mode = std::get<config::ConfigOptionEnum>(options[0].type_data);
  // The default "ON" finds "On" at index 1, so choices are matched without regard to case.
  EXPECT_EQ(mode.default_index, 1u);
  ASSERT_EQ(mode.options.size(), 3u);
  // A choice's value is its position in the list, and its key doubles as its label.
  EXPECT_EQ(mode.options[2].value, 2u);
  EXPECT_EQ(mode.options[2].key, "Auto");
  EXPECT_EQ(mode.options[2].label, "Auto");
  EXPECT_EQ(options[0].description, "d");
  // An enum without a default starts at its first choice.
  EXPECT_EQ(std::get<config::ConfigOptionEnum>(options[1].type_data).default_index, 0u);

  const auto& p1 = std::get<config::ConfigOptionNumber>(options[2].type_data);
  EXPECT_EQ(p1.min, -1);
  // The input is 2^64 - 1, too big for a signed 64-bit integer, and the expected literal rounds to
  // 2^64 as a double. A limit read through a signed integer would fail here.
  EXPECT_EQ(p1.max, 18446744073709551615.0);
  EXPECT_EQ(p1.step, 0.5);
  // The fraction is cut off, not rounded: 2.9 gives 2.
  EXPECT_EQ(p1.precision, 2);
  EXPECT_TRUE(p1.percent);
  // A precision outside the 32-bit range is clamped to the nearest end, 1e12 to the maximum and
  // -1e12 to the minimum. Converting such a double straight to an integer would be undefined
  // behaviour.
  EXPECT_EQ(std::get<config::ConfigOptionNumber>(options[3].type_data).precision, INT32_MAX);
  EXPECT_EQ(std::get<config::ConfigOptionNumber>(options[4].type_data).precision, INT32_MIN);

  // Values start at the defaults.
  EXPECT_EQ(config::get_config_value(p.config, "mode"), config::enum_value(1));
  EXPECT_EQ(config::get_config_value(p.config, "p1"), config::number_value(3));
  EXPECT_EQ(config::get_config_value(p.config, "text"), config::string_value("hi"));
  EXPECT_EQ(config::get_config_value(p.config, "flag"), config::bool_value(true));
  // An id that is not in the schema yields the variant's first alternative instead of an error.
  EXPECT_EQ(config::get_config_value(p.config, "nothing").index(), 0u);
  EXPECT_EQ(p.config.schema.options_by_id.at("flag"), 6u);
}

TEST(ModManifest, OptionDependenciesAreRecorded) {
  // "a" names an option defined after it; its second match is unknown and dropped.
  Parsed p = parse(manifest_text({{"config_schema", schema(
      R"({"id":"a","name":"A","type":"Bool","disabled_from":{"id":"mode","matches":["on","nope","Off"]}},)" + kEnumOn +
      R"(,{"id":"b","name":"B","type":"Bool","hidden_from":{"id":"flag","matches":true},)"
      R"("disabled_from":{"id":"mode","matches":["OFF"]}},)" + kBool)}}));
  ASSERT_EQ(p.code, ModOpenError::Good) << p.detail;
  const auto& disable = p.config.schema.disable_dependencies;
  // Options are identified by position: a is 0, mode is 1, b is 2 and flag is 3. Both a and b
  // depend on mode, so controller 1 lists 0 and 2.
  EXPECT_EQ(disable.dependents_by_controller.at(1), (std::set<size_t>{0, 2}));
  // Matching stops at the first unknown text: "on" gives value 1, "nope" is no choice of mode, and
  // "Off" after it is not recorded although it is one.
  EXPECT_EQ(disable.matches_by_dependent.at(0), std::vector<config::ConfigValue>{config::enum_value(1)});
  EXPECT_EQ(disable.matches_by_dependent.at(2), std::vector<config::ConfigValue>{config::enum_value(0)});
  // Hiding has its own records, so b can be disabled by mode and hidden by flag, each with its own
  // matches.
  const auto& hidden = p.config.schema.hidden_dependencies;
  EXPECT_EQ(hidden.dependents_by_controller.at(3), std::set<size_t>{2});
  EXPECT_EQ(hidden.matches_by_dependent.at(2), std::vector<config::ConfigValue>{config::bool_value(true)});
}

TEST(ModManifest, VersionRecords) {
  Version unset;
  // An unset version holds a number that parsing cannot produce, since parts above 65535 are
  // rejected.
  EXPECT_EQ(unset.major, 0xFFFFFFFFu);
  EXPECT_EQ(unset.patch, 0xFFFFFFFFu);
  // Starts with a recognisable value, suffix included, to show that a rejected text leaves the
  // record untouched. It is checked once after the loop, so a change made by any of the bad texts
  // would show.
  Version v{4, 5, 6, "+keep"};
  for (const char* bad : {"1.2", "1..3", "1.2.", "1.2.x", "1.2.3x", "65536.0.0", "-1.0.0", " 1.0.0"}) {
    EXPECT_FALSE(parse_version(bad, v)) << bad;
  }
  EXPECT_EQ(version_to_text(v), "4.5.6+keep");
  // Leading zeros are accepted and lost when the version is written out: "01.002.0003" becomes
  // "1.2.3".
  ASSERT_TRUE(parse_version("01.002.0003+build.5", v));
  EXPECT_EQ(version_to_text(v), "1.2.3+build.5");
  // 65535 is the largest part accepted. The same record is reused, so this also shows that the
  // earlier "+build.5" is cleared.
  ASSERT_TRUE(parse_version("65535.0.7", v));
  EXPECT_EQ(version_to_text(v), "65535.0.7");
}

TEST(ModManifest, DefaultManifestForPackagesWithoutOne) {
  ModManifest m;
  // The path must be set before the call, because the id and the display name are derived from it.
  // Only the last extension goes: "simple.pack.zip" becomes "simple.pack".
  m.mod_root_path = "/data/mods/simple.pack.zip";
  // Leftover values show that filling replaces the old id and empties the dependency list, while
  // the path survives.
  m.mod_id = "stale";
  m.dependencies.push_back({"x", {}, false});
  fill_default_manifest(m, {"velkor", "sequel"});
  EXPECT_EQ(m.mod_root_path, std::filesystem::path("/data/mods/simple.pack.zip"));
  EXPECT_EQ(m.mod_id, "simple.pack");
  EXPECT_EQ(m.display_name, "simple.pack");
  EXPECT_EQ(m.game_ids, (std::vector<std::string>{"velkor", "sequel"}));
  EXPECT_EQ(m.authors, std::vector<std::string>{"Unknown"});
  // Both versions become 0.0.0, not the unset marker of a new Version.
  EXPECT_EQ(version_to_text(m.version), "0.0.0");
  EXPECT_EQ(version_to_text(m.minimum_quorl_version), "0.0.0");
  EXPECT_TRUE(m.enabled_by_default);
  EXPECT_TRUE(m.dependencies.empty());
}

}  // namespace manifest_test
}  // namespace
}  // namespace quorl::mods
