/*
 * Exercises ModContext on its own: mods are registered from manifests built in memory, and no
 * archive is opened. Most tests add mods with add_mod(), change the enabled, loaded or ordering
 * state, and read the result back through the context's queries. Indices returned by add_mod()
 * follow the order of adding from 0, and many expectations rely on that. The last tests cover the
 * thread that saves the configuration, which starts on demand and ends with its context, and the
 * adapter through which the runtime reaches the manager.
 */
#include "mods/manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "mods/runtime_adapter.h"
#include "runtime/mod_services.h"

namespace quorl::mods {
namespace {
namespace manager_test {

// The default 0.0.0 is a minimum that any release version meets, so only tests about versions have
// to name one.
struct Dep {
  std::string id;
  std::string version = "0.0.0";
  bool optional = false;
};

Version version_of(const std::string& text) {
  Version v;
  EXPECT_TRUE(parse_version(text, v)) << text;
  return v;
}

// Opens the mod without enabling it; tests call enable_mod themselves. The returned index stays
// the way to address a mod even when its id is already taken.
size_t add_mod(ModContext& ctx, const std::string& id, std::vector<Dep> deps = {},
               const std::string& version = "1.0.0", std::vector<size_t> games = {}) {
  ModManifest manifest;
  manifest.mod_id = id;
  manifest.display_name = "Mod " + id;
  // The file name part, such as "x.mfm", is the key under which opened_mods_by_file lists the mod.
  manifest.mod_root_path = std::filesystem::path("/mods") / (id + ".mfm");
  manifest.version = version_of(version);
  for (const Dep& d : deps) {
    // Must come before the push_back, so that the size is the index of the entry about to be
    // added.
    manifest.dependencies_by_id.try_emplace(d.id, manifest.dependencies.size());
    manifest.dependencies.push_back({d.id, version_of(d.version), d.optional});
  }
  config::Config config;
  config::set_config_mod_id(config, id);
  return ctx.add_opened_mod(std::move(manifest), std::move(config), std::move(games), {}, {});
}

std::set<std::string> as_set(const std::unordered_set<std::string>& s) { return {s.begin(), s.end()}; }

TEST(ModManager, EnableModPullsInRequiredDependenciesTransitively) {
  ModContext ctx;
  add_mod(ctx, "A", {{"B"}, {"C", "0.0.0", true}});
  add_mod(ctx, "B", {{"D"}});
  add_mod(ctx, "C");
  add_mod(ctx, "D", {{"E", "0.0.0", true}});

  // B comes in through A, and D through B. C and E are reached only by optional dependencies and
  // stay off.
  ctx.enable_mod("A");
  EXPECT_EQ(as_set(ctx.enabled_mods), (std::set<std::string>{"A"}));
  EXPECT_EQ(as_set(ctx.auto_enabled_mods), (std::set<std::string>{"B", "D"}));
  EXPECT_TRUE(ctx.is_mod_enabled("A"));
  EXPECT_FALSE(ctx.is_mod_enabled("B"));
  EXPECT_TRUE(ctx.is_mod_auto_enabled("D"));
  EXPECT_FALSE(ctx.is_mod_enabled("C") || ctx.is_mod_auto_enabled("C"));

  // Enabling again walks nothing: an entry taken out of the auto set stays out.
  ctx.auto_enabled_mods.erase("D");
  ctx.enable_mod("A");
  EXPECT_EQ(as_set(ctx.auto_enabled_mods), (std::set<std::string>{"B"}));

  // An id that names no opened mod changes nothing; a missing dependency is recorded anyway.
  ctx.enable_mod("nobody");
  EXPECT_FALSE(ctx.is_mod_enabled("nobody"));
  add_mod(ctx, "F", {{"ghost"}});
  ctx.enable_mod("F");
  EXPECT_TRUE(ctx.is_mod_auto_enabled("ghost"));
}

// What the player takes out of "enabled_mods" so that failing mods no longer load: the failing
// mod when it is enabled, and every enabled mod that needs it, however deep (an optional need
// enables nothing).
TEST(ModManager, ModsToDisableAreTheEnabledOnesThatReachAFailingMod) {
  ModContext ctx;
  add_mod(ctx, "A", {{"B"}});
  add_mod(ctx, "B", {{"C"}});
  add_mod(ctx, "C");
  add_mod(ctx, "D", {{"C", "0.0.0", true}});
  add_mod(ctx, "E");
  // Enabling A also auto-enables B. Since B is not in enabled_mods, it does not appear in the
  // expected lists until it is enabled by name.
  for (const char* id : {"A", "D", "E"}) ctx.enable_mod(id);
  struct Case {
    std::vector<std::string> failed;
    std::vector<std::string> disable;
  } cases[] = {
      {{"C"}, {"A"}},
      {{"E", "C"}, {"A", "E"}},
      {{"D"}, {"D"}},
      {{"ghost"}, {}},
  };
  // The result does not follow the order of the failed ids: E and C give A, then E. D is missing
  // from the answer for C because its need is optional, and an unknown id gives an empty list.
  for (const Case& c : cases) EXPECT_EQ(ctx.mods_to_disable(c.failed), c.disable) << c.failed[0];
  ctx.enable_mod("B");
  EXPECT_EQ(ctx.mods_to_disable({"C"}), (std::vector<std::string>{"A", "B"}));
}

// The results are 0 for met, 1 for an id the mod does not depend on, 2 for a dependency that is
// not loaded, and 3 for one that is too old. 1.10.0 passes against 1.2.0 because 10 is greater
// than 2 as a number, though it sorts lower as text. Suffixes such as -beta and +req do not count.
TEST(ModManager, DependencyStateComparesNumbersOnly) {
  struct Case {
    const char* loaded;
    int32_t expected;
  } cases[] = {
      {"1.10.0", 0}, {"1.1.9", 3}, {"1.2.0-beta", 0}, {"1.2.0", 0}, {"2.0.0", 0}, {"0.9.9", 3}, {"1.2.1", 0},
  };
  for (const Case& c : cases) {
    ModContext ctx;
    size_t user = add_mod(ctx, "user", {{"lib", "1.2.0+req"}, {"other"}});
    size_t lib = add_mod(ctx, "lib", {}, c.loaded);
    // Marks lib as loaded by hand, since no load runs here. "other" is left out on purpose to get
    // the not-loaded answer.
    ctx.loaded_mods_by_id["lib"] = lib;
    EXPECT_EQ(ctx.is_dependency_met(user, "lib"), c.expected) << c.loaded;
    EXPECT_EQ(ctx.is_dependency_met(user, "stranger"), 1);
    EXPECT_EQ(ctx.is_dependency_met(user, "other"), 2);
  }
}

TEST(ModManager, ContainerTypesRefuseBadRegistrations) {
  ModContext ctx;
  ASSERT_EQ(ctx.container_types.size(), 1u);
  const ModContainerType& mfm = ctx.container_types.at(".mfm");
  EXPECT_TRUE(mfm.supported_content_types.empty());
  EXPECT_TRUE(mfm.requires_manifest);
  EXPECT_EQ(ctx.content_types[ctx.code_content_type].content_filename, "mod_syms.bin");
  EXPECT_EQ(ctx.content_types[ctx.rom_patch_content_type].content_filename, "patch.bps");

  // The extension is given without its dot and stored with one, so a name containing a dot is
  // refused. "mfm" is already taken, and {0, 2} fails as a whole because 2 names no registered
  // content type, even though 0 does.
  EXPECT_FALSE(ctx.register_container_type("tar.gz", {}, false));
  EXPECT_FALSE(ctx.register_container_type(".zip", {}, false));
  EXPECT_FALSE(ctx.register_container_type("mfm", {}, false));
  EXPECT_FALSE(ctx.register_container_type("zip", {0, 2}, false));
  EXPECT_EQ(ctx.container_types.size(), 1u);
  EXPECT_TRUE(ctx.container_types.at(".mfm").requires_manifest);

  EXPECT_TRUE(ctx.register_container_type("zip", {1}, false));
  EXPECT_EQ(ctx.container_types.at(".zip").supported_content_types, std::vector<size_t>{1});
  EXPECT_FALSE(ctx.container_types.at(".zip").requires_manifest);
}

TEST(ModManager, DetailsFollowTheOrderAndTheGame) {
  ModContext ctx;
  ctx.register_game_mod_id("velkor");
  ctx.register_game_mod_id("sequel");
  ctx.register_game_mod_id("velkor");  // keeps index 0
  EXPECT_EQ(ctx.mod_game_ids.at("velkor"), 0u);
  EXPECT_EQ(ctx.mod_game_ids.at("sequel"), 1u);

  add_mod(ctx, "x", {}, "1.0.0", {1});
  add_mod(ctx, "y", {}, "2.0.0", {0});
  add_mod(ctx, "z", {}, "3.0.0", {0, 1});
  // mod_order maps a position to a mod index, so {2, 0, 1} means z, x, y. The lookup is the
  // inverse, giving mod 0 position 1 and mod 2 position 0. It has to be rebuilt after mod_order is
  // written directly, or the positions would be those of the old order.
  ctx.mod_order = {2, 0, 1};
  ctx.rebuild_mod_order_lookup();
  EXPECT_EQ(ctx.get_mod_order_position(0), 1u);
  EXPECT_EQ(ctx.get_mod_order_position(2), 0u);

  auto ids = [&](const std::string& game) {
    std::vector<std::string> out;
    for (const ModDetails& d : ctx.get_mod_details(game)) out.push_back(d.mod_id);
    return out;
  };
  EXPECT_EQ(ids(""), (std::vector<std::string>{"z", "x", "y"}));
  EXPECT_EQ(ids("velkor"), (std::vector<std::string>{"z", "y"}));
  EXPECT_EQ(ids("sequel"), (std::vector<std::string>{"z", "x"}));
  EXPECT_TRUE(ids("unknown").empty());

  ModDetails details;
  ASSERT_TRUE(ctx.get_details_for_mod("y", details));
  EXPECT_EQ(details.display_name, "Mod y");
  EXPECT_EQ(version_to_text(details.version), "2.0.0");
  // A failed lookup leaves the caller's details untouched, which is why the next line still finds
  // y.
  EXPECT_FALSE(ctx.get_details_for_mod("w", details));
  EXPECT_EQ(details.mod_id, "y");

  // A second mod with a known id keeps the first index; the file map takes the new one.
  size_t again = add_mod(ctx, "x");
  EXPECT_EQ(ctx.opened_mods_by_id.at("x"), 0u);
  EXPECT_EQ(ctx.opened_mods_by_file.at("x.mfm"), again);
  EXPECT_EQ(ctx.get_mod_file_path(0), std::filesystem::path("/mods/x.mfm"));
}

TEST(ModManager, ConfigValueOfAnUnknownModIsNone) {
  ModContext ctx;
  size_t index = add_mod(ctx, "m");
  config::ConfigOption option{"volume", "Volume", "", config::ConfigOptionType::Number,
                              config::ConfigOptionNumber{0, 10, 1, 0, false, 7}};
  config::add_config_option(ctx.opened_mods[index].config, option);
  // Nothing was stored for the option, so its default of 7 comes back.
  EXPECT_EQ(ctx.get_mod_config_value_unlocked(index, "volume"), config::number_value(7));
  EXPECT_EQ(ctx.get_mod_config_value_unlocked(index, "missing").index(), 0u);
  // The index one past the last mod gives the same empty answer as an unknown option, so callers
  // need not check the range first.
  EXPECT_EQ(ctx.get_mod_config_value_unlocked(ctx.opened_mods.size(), "volume").index(), 0u);
}

// Numbers without an enumerator still give a text that contains the number, negative ones
// included. The opening text has a colon before it and the loading text has none.
TEST(ModManager, ErrorTexts) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {mod_open_error_text(ModOpenError::Good), "Good"},
      {mod_open_error_text(ModOpenError::DuplicateEnumStrings),
       "Duplicate enum strings found in mod.json (enum strings are case insensitive)"},
      {mod_open_error_text(static_cast<ModOpenError>(21)), "Unknown mod opening error: 21"},
      {mod_open_error_text(static_cast<ModOpenError>(-1)), "Unknown mod opening error: -1"},
      {mod_load_error_text(ModLoadError::FailedToLoadPatch), "Invalid ROM patch"},
      {mod_load_error_text(static_cast<ModLoadError>(8)), "Unknown mod loading error 8"},
      {mod_load_error_text(static_cast<ModLoadError>(-12)), "Unknown mod loading error -12"},
      {code_mod_load_error_text(CodeModLoadError::UnsupportedApiVersion), "Mod DLL has an unsupported API version"},
      {code_mod_load_error_text(CodeModLoadError::BaseRecompConflict),
       "Attempted to replace a function that's been patched by the base quorl"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Linux lists one directory per thread of the process here, so the count covers threads started by
// anything, not only by the manager.
size_t thread_count() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

// A joined thread may linger in the task list for a moment after join returns.
bool thread_count_becomes(size_t expected) {
  // The limit turns a thread that never ends into a failed check after five seconds instead of a
  // hanging test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (thread_count() != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(ModManager, SaverThreadStartsWithTheFirstActionAndIsJoined) {
  const size_t before = thread_count();
  {
    ModContext quiet;
    add_mod(quiet, "m");
    quiet.enable_mod("m");
    // Opening and enabling mods starts no thread, so the count can be compared at once, without
    // waiting.
    EXPECT_EQ(thread_count(), before);
    EXPECT_FALSE(quiet.config_saver_started());
  }
  EXPECT_EQ(thread_count(), before);
  {
    ModContext ctx;
    // Posts the first action, which is what starts the saver. The two further actions below are
    // taken by the same thread, so the count stays at one more than before.
    ctx.set_latest_game_mode("arena");
    EXPECT_EQ(ctx.latest_game_mode, "arena");
    EXPECT_TRUE(ctx.config_saver_started());
    EXPECT_EQ(thread_count(), before + 1);
    ctx.post_config_action(ModConfigQueueSave{});
    ctx.post_config_action(ModConfigQueueSaveMod{"m"});
    EXPECT_EQ(thread_count(), before + 1);
  }
  EXPECT_TRUE(thread_count_becomes(before));
}

TEST(ModManager, RuntimeAdapterAnswersFromTheManager) {
  ModContext ctx;
  ManagerModServices services(ctx);
  // Installs a pointer to a local object, so it must be reset before services and ctx go out of
  // scope at the end of the test.
  runtime::set_mod_services(&services);
  runtime::mod_services().register_game_mod_id("velkor");
  // The runtime knows these errors only by number, so this pins 16 and 3 to their texts across the
  // interface.
  EXPECT_EQ(runtime::mod_services().mod_open_error_text(16), "Duplicate mod found");
  EXPECT_EQ(runtime::mod_services().mod_load_error_text(3), "Missing dependency");
  runtime::set_mod_services(nullptr);
  EXPECT_EQ(ctx.mod_game_ids.count("velkor"), 1u);
}

}  // namespace manager_test
}  // namespace
}  // namespace quorl::mods
