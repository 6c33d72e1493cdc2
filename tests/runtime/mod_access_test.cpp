// The runtime's access to the mod manager: folders, opening mods, the locked queries and version
// texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/manager.h"
#include "mods/runtime_adapter.h"
#include "runtime/mod_access.h"
#include "runtime/registration.h"
#include "tests/support/temp_dir.h"

namespace {
namespace mod_access_test {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Answers every question with a value of its own and records the order of calls and whether
// the mod lock was held for each.
struct ScriptedMods : runtime::ModServices {
  // One entry per call in the order made, as the method name followed by "locked" or "unlocked",
  // so a single comparison checks both order and locking.
  std::vector<std::string> calls;
  // What the next scan will report. It is empty unless a test fills it, which stands for a scan
  // without errors.
  std::vector<runtime::ModOpenError> open_errors;
  fs::path scanned, mods_json, config_folder;

  void note(const std::string& call) {
    // The lock is looked at during the call itself, on the calling thread, so the entry tells
    // whether the caller held it at that moment.
    calls.push_back(call + (quorl::mod_lock.held_by_this_thread() ? " locked" : " unlocked"));
  }
  void configure_instruction_decoder() override { note("configure_instruction_decoder"); }
  void set_mods_json_path(const fs::path& p) override {
    note("set_mods_json_path");
    mods_json = p;
  }
  void set_mod_config_folder(const fs::path& p) override {
    note("set_mod_config_folder");
    config_folder = p;
  }
  std::vector<runtime::ModOpenError> scan_mods_folder(const fs::path& folder) override {
    note("scan_mods_folder");
    scanned = folder;
    return open_errors;
  }
  std::string mod_open_error_text(int code) override {
    note("mod_open_error_text");
    return "text " + std::to_string(code);
  }
  void load_mods_config() override { note("load_mods_config"); }

  runtime::ModConfigValue get_mod_config_value(size_t i, const std::string& option) override {
    note("get_mod_config_value");
    // Joins both arguments into the answer, so a swapped or lost one shows: option "speed" of mod
    // 4 gives "speed4". The other getters build the index into their answers for the same check.
    return option + std::to_string(i);
  }
  std::string get_mod_display_name(size_t i) override {
    note("get_mod_display_name");
    return "name" + std::to_string(i);
  }
  std::string get_mod_id(size_t i) override {
    note("get_mod_id");
    return "id" + std::to_string(i);
  }
  fs::path get_mod_file_path(size_t i) override {
    note("get_mod_file_path");
    return fs::path("/mods") / std::to_string(i);
  }
  std::pair<std::string, std::string> get_mod_import_names(size_t i, size_t import) override {
    note("get_mod_import_names");
    return {"dep" + std::to_string(i), "func" + std::to_string(import)};
  }
  quorl::Version get_mod_version(size_t i) override {
    note("get_mod_version");
    return quorl::Version{static_cast<uint32_t>(i), 2, 3, "-x"};
  }
  int32_t is_dependency_met(size_t i, const std::string&) override {
    note("is_dependency_met");
    return static_cast<int32_t>(i);
  }
  bool is_mod_enabled(const std::string& id) override {
    note("is_mod_enabled");
    // Answers yes to a different id than is_mod_auto_enabled does, so a query wired to the wrong
    // one of the two is caught.
    return id == "on";
  }
  bool is_mod_auto_enabled(const std::string& id) override {
    note("is_mod_auto_enabled");
    return id == "needed";
  }
};

class ModAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the path is set; neither "data" nor "velkor" is created here, so create_mod_folders has
    // to make the parents as well.
    quorl::set_app_folder_path(dir / "data" / "velkor");
    runtime::set_mod_services(&mods);
  }
  void TearDown() override {
    // The services pointer refers to a member of this fixture and must be cleared before the
    // fixture is destroyed.
    runtime::set_mod_services(nullptr);
    quorl::set_app_folder_path({});
  }
  fs::path app() const { return dir / "data" / "velkor"; }
  TempDir dir;
  ScriptedMods mods;
};

TEST_F(ModAccess, CreatesFoldersAndHandsThePathsOver) {
  quorl::create_mod_folders();
  EXPECT_TRUE(fs::is_directory(app() / "mods"));
  EXPECT_TRUE(fs::is_directory(app() / "mod_config"));
  EXPECT_EQ(quorl::get_mods_folder_path(), app() / "mods");
  EXPECT_EQ(mods.mods_json, app() / "mods.json");
  EXPECT_EQ(mods.config_folder, app() / "mod_config");
  // The decoder options are set before anything else reaches the manager.
  ASSERT_FALSE(mods.calls.empty());
  // rfind with position 0 matches only at the start, so this is a prefix test that leaves the lock
  // state of the first call open. The last call is compared whole, lock included.
  EXPECT_EQ(mods.calls.front().rfind("configure_instruction_decoder", 0), 0u);
  EXPECT_EQ(mods.calls.back(), "set_mod_config_folder locked");

  // A folder that cannot be made raises the file-system error.
  quorl::set_app_folder_path(dir / "file");
  testsupport::write_text(dir / "file", "not a folder");
  EXPECT_THROW(quorl::create_mod_folders(), fs::filesystem_error);
}

TEST_F(ModAccess, FolderPathsReachTheManager) {
  quorl::mods::ModContext context{quorl::mods::default_runtime_services(), std::chrono::milliseconds(1)};
  quorl::mods::ManagerModServices services{context};
  runtime::set_mod_services(&services);
  quorl::create_mod_folders();
  EXPECT_EQ(context.mods_json_path, app() / "mods.json");
  EXPECT_EQ(context.mod_config_folder, app() / "mod_config");
}

TEST_F(ModAccess, OpenModsPrintsErrorsAfterReleasingTheLock) {
  // An empty folder: nothing printed.
  ::testing::internal::CaptureStdout();
  quorl::open_mods();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(mods.scanned, app() / "mods");
  // The scan runs under the mod lock, and the config is loaded only after it has been released.
  EXPECT_EQ(mods.calls, (std::vector<std::string>{"scan_mods_folder locked", "load_mods_config unlocked"}));

  mods.calls.clear();
  // The first error carries a detail, which is printed in parentheses after the text. The second
  // has an empty one, and then the parentheses are left out too.
  mods.open_errors = {{app() / "mods" / "Übermod.mfm", 3, "mod.json"}, {app() / "mods" / "broken", 9, ""}};
  ::testing::internal::CaptureStdout();
  quorl::open_mods();
  const std::string mods_folder = (app() / "mods").string();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Error opening mod " + mods_folder + "/Übermod.mfm: text 3 (mod.json)\n"
            "Error opening mod " + mods_folder + "/broken: text 9\n");
  // The error texts are fetched one per error, after the scan has let go of the lock and before
  // the config is loaded.
  EXPECT_EQ(mods.calls, (std::vector<std::string>{"scan_mods_folder locked", "mod_open_error_text unlocked",
                                                  "mod_open_error_text unlocked", "load_mods_config unlocked"}));
}

TEST_F(ModAccess, LockedQueriesHoldTheModLock) {
  EXPECT_EQ(std::get<std::string>(quorl::get_mod_config_value(4, "speed")), "speed4");
  EXPECT_EQ(quorl::get_mod_display_name_locked(1), "name1");
  EXPECT_EQ(quorl::get_mod_id_locked(2), "id2");
  EXPECT_EQ(quorl::get_mod_import_names_locked(3, 5), (std::pair<std::string, std::string>{"dep3", "func5"}));
  EXPECT_EQ(quorl::get_mod_file_path_locked(6), fs::path("/mods/6"));
  EXPECT_EQ(quorl::version_to_text(quorl::get_mod_version_locked(7)), "7.2.3-x");
  EXPECT_EQ(quorl::is_dependency_met_locked(3, "other"), 3);
  EXPECT_TRUE(quorl::is_mod_enabled_locked("on"));
  EXPECT_FALSE(quorl::is_mod_enabled_locked("needed"));
  EXPECT_TRUE(quorl::is_mod_auto_enabled_locked("needed"));
  // Ten queries above and ten calls here: each query reaches the services exactly once.
  ASSERT_EQ(mods.calls.size(), 10u);
  for (const std::string& call : mods.calls) EXPECT_TRUE(call.ends_with(" locked")) << call;
  // Released again after each query.
  EXPECT_FALSE(quorl::mod_lock.held_by_this_thread());
  ASSERT_TRUE(quorl::mod_lock.try_lock());
  // The lock is shared by the whole process, so it is given back for the tests that follow.
  quorl::mod_lock.unlock();
}

TEST_F(ModAccess, LockedQueriesAnswerFromTheManager) {
  quorl::mods::ModContext context{quorl::mods::default_runtime_services(), std::chrono::milliseconds(1)};
  quorl::mods::ManagerModServices services{context};
  runtime::set_mod_services(&services);
  quorl::mods::ModManifest base;
  base.mod_id = "base";
  base.display_name = "Base Mod";
  base.mod_root_path = "/mods/base.mfm";
  base.version = quorl::Version{2, 1, 0, {}};
  // Mods are numbered in the order they are added: base becomes 0 and addon, below, becomes 1. The
  // queries further down rely on these indices.
  context.add_opened_mod(std::move(base), {}, {}, {}, {});
  quorl::mods::ModManifest addon;
  addon.mod_id = "addon";
  addon.dependencies.push_back({"base", quorl::Version{1, 0, 0, {}}, false});
  // The 0 matches the position of the entry just pushed into dependencies.
  addon.dependencies_by_id["base"] = 0;
  context.add_opened_mod(std::move(addon), {}, {}, {}, {});
  // Only addon is enabled by hand. Base then counts as auto-enabled because addon depends on it,
  // while is_mod_enabled_locked still says no for it.
  context.enable_mod("addon");

  EXPECT_EQ(quorl::get_mod_display_name_locked(0), "Base Mod");
  EXPECT_EQ(quorl::get_mod_id_locked(1), "addon");
  EXPECT_EQ(quorl::get_mod_file_path_locked(0), fs::path("/mods/base.mfm"));
  EXPECT_EQ(quorl::version_to_text(quorl::get_mod_version_locked(0)), "2.1.0");
  EXPECT_EQ(quorl::is_dependency_met_locked(1, "base"), 2);  // declared, not loaded
  // An id that the mod does not declare gives 1, which keeps it apart from the 2 of a declared
  // dependency that is not loaded.
  EXPECT_EQ(quorl::is_dependency_met_locked(1, "stranger"), 1);
  EXPECT_TRUE(quorl::is_mod_enabled_locked("addon"));
  EXPECT_FALSE(quorl::is_mod_enabled_locked("base"));
  EXPECT_TRUE(quorl::is_mod_auto_enabled_locked("base"));
  EXPECT_EQ(quorl::get_mod_config_value(9, "any").index(), 0u);  // no such mod: none
}

// The list the settings window shows comes from the manager's own scan: every opened mod with
// whether the player enabled it, an enabled mod needs it, or neither, then each package the scan
// left out with its line; and the lines about mod files it did not use.
TEST_F(ModAccess, FoundModsGiveEachPackageItsStateFromTheManager) {
  quorl::mods::ModContext context{quorl::mods::default_runtime_services(), std::chrono::milliseconds(1)};
  quorl::mods::ManagerModServices services{context};
  runtime::set_mod_services(&services);
  // The same id as the game_id in the manifests built below.
  context.register_game_mod_id("velkor");
  // The extra text is spliced in just before the closing brace, so it has to begin with a comma or
  // be empty.
  const auto manifest = [](const std::string& id, const std::string& extra) {
    return R"({"game_id": "velkor", "id": ")" + id + R"(", "display_name": "Mod )" + id +
           R"(", "version": "1.0.0", "authors": [], "minimum_quorl_version": "0.1.0")" + extra + "}";
  };
  quorl::create_mod_folders();
  const fs::path folder = app() / "mods";
  // One package for each state of an opened mod: addon has no default setting and ends up enabled,
  // base is off by default but needed by addon, and off is off with nothing needing it.
  for (const auto& [id, extra] : std::vector<std::pair<std::string, std::string>>{
           {"addon", R"(, "dependencies": ["base"])"},
           {"base", R"(, "enabled_by_default": false)"},
           {"off", R"(, "enabled_by_default": false)"}}) {
    testsupport::write_text(folder / id / "mod.json", manifest(id, extra));
  }
  // The JSON breaks off after the key, so this package fails to parse and is the one left out.
  testsupport::write_text(folder / "broken" / "mod.json", "{\"game_id\": ");
  // A damaged settings file does not keep its mod from opening: off is still listed as disabled,
  // and the file only earns a note.
  testsupport::write_text(app() / "mod_config" / "off.json", "not settings");
  ::testing::internal::CaptureStdout();
  quorl::open_mods();
  const std::string terminal = ::testing::internal::GetCapturedStdout();

  const quorl::FoundMods found = quorl::found_mods();
  using State = quorl::FoundMod::State;
  std::map<std::string, std::pair<State, std::string>> opened;
  for (const quorl::FoundMod& mod : found.mods) {
    // Keyed by id, so the order among the opened mods is not checked. Only the package left out
    // has a fixed place, at the end.
    if (mod.state != State::not_opened) opened[mod.mod_id] = {mod.state, mod.name};
    if (!mod.mod_id.empty()) {
      EXPECT_EQ(mod.package, folder / mod.mod_id);
    }
  }
  EXPECT_EQ(opened, (std::map<std::string, std::pair<State, std::string>>{{"addon", {State::enabled, "Mod addon"}},
                                                                         {"base", {State::needed, "Mod base"}},
                                                                         {"off", {State::disabled, "Mod off"}}}));
  // Three opened packages and one left out. The assertion stops the test here on a wrong count,
  // before back() is used.
  ASSERT_EQ(found.mods.size(), 4u);
  const quorl::FoundMod& left_out = found.mods.back();
  EXPECT_EQ(left_out.state, State::not_opened);
  EXPECT_EQ(left_out.name, "broken");
  EXPECT_EQ(left_out.package, folder / "broken");
  // Compared only up to the opening parenthesis, because what follows is the parser's own wording.
  // The next check finds the full reason again in the printed line.
  EXPECT_TRUE(left_out.reason.starts_with((folder / "broken").string() + ": Failed to parse mod's mod.json (")) << left_out.reason;
  EXPECT_NE(terminal.find("Error opening mod " + left_out.reason + "\n"), std::string::npos) << terminal;
  ASSERT_EQ(found.notes.size(), 1u);
  EXPECT_TRUE(found.notes[0].starts_with((app() / "mod_config" / "off.json").string())) << found.notes[0];
  EXPECT_EQ(found.list_path, app() / "mods.json");
  // Nothing left out for the tests after this one.
  runtime::set_mod_services(&mods);
  // The scripted scan reports no errors, as open_errors is still empty.
  quorl::open_mods();
}

TEST(VersionText, ParseTable) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t major = 0, minor = 0, patch = 0;
    // The defaults let a rejected row give only its text and false, since its numbers are never
    // compared.
    const char* suffix = "";
  };
  // Three numbers are required, each at most 65535, and leading zeros are allowed. A suffix must
  // begin with - or + and keeps that sign, even when nothing follows it, as in "0.0.0-".
  const Case cases[] = {
      {"1.2.3", true, 1, 2, 3, ""},
      {"01.002.0003", true, 1, 2, 3, ""},
      {"1.2.3-beta", true, 1, 2, 3, "-beta"},
      {"1.2.3+build.5", true, 1, 2, 3, "+build.5"},
      {"65535.65535.65535", true, 65535, 65535, 65535, ""},
      {"0.0.0-", true, 0, 0, 0, "-"},
      {"1.2", false},
      {"1..3", false},
      {"1.2.", false},
      {"1.2.x", false},
      {"1.2.3x", false},
      {"65536.0.0", false},
      {"0.65536.0", false},
      {"0.0.65536", false},
      {"+1.2.3", false},
      {"1.-2.3", false},
      {".1.2", false},
      {"", false},
      {"1.2.3.4", false},
      {"1.2.-3", false},
      {" 1.2.3", false},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that a refused text can be shown to leave the output alone. "0.0.65536"
    // fails only at its third number, and even then the first two must not have been stored.
    quorl::Version out{9, 9, 9, "keep"};
    EXPECT_EQ(quorl::parse_version(c.text, out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out.major, c.major) << c.text;
      EXPECT_EQ(out.minor, c.minor) << c.text;
      EXPECT_EQ(out.patch, c.patch) << c.text;
      EXPECT_EQ(out.suffix, c.suffix) << c.text;
    } else {
      EXPECT_EQ(quorl::version_to_text(out), "9.9.9keep") << c.text;
    }
  }
}

}  // namespace mod_access_test
}  // namespace
