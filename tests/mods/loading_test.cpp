/*
 * Drives mod loading and unloading from end to end, with fakes in place of the runtime, the mod
 * files and the code steps. A test describes its mods as ModSpec values, add() turns each into a
 * manifest in the ModContext, and load() hands that context and the scripted steps to load_mods.
 * The checks then read three places: the returned error list, the context's tables, and what the
 * steps recorded. fresh_context() replaces only the context, so the runtime image and the records
 * in the steps carry over from one table case to the next. A failed load has to leave the context
 * as it was before, which expect_unloaded() checks.
 */
#include "mods/loading.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "mods/runtime_adapter.h"
#include "runtime/registration.h"
#include "tests/mods/bps_writer.h"
#include "tests/mods/support/allocation_probe.h"
#include "tests/mods/support/loading_runtime.h"
#include "tests/support/cartridge.h"

namespace quorl::mods {
namespace {
namespace loading_test {

using Bytes = std::vector<uint8_t>;

// The runtime as loading sees it, with an 8 MiB image.
class FakeRuntime : public modtest::LoadingRuntime {
 public:
  // gtest builds a new fixture for each test, so a patch applied in one test cannot reach the
  // image of the next. Within a test the image persists, and the patch tests copy it before
  // loading to have something to compare with.
  FakeRuntime() { image = testsupport::CartridgeBuilder().pattern(0, testsupport::kCartridgeSize).bytes(); }
};

// Serves a mod's files from a map, so the /mods paths that add() writes into manifests need not
// exist on disk.
class MemoryFiles : public ModFileHandle {
 public:
  explicit MemoryFiles(std::map<std::string, Bytes> files) : files_(std::move(files)) {}
  // The flag tells a missing file from an empty one: both give empty bytes, but only the missing
  // one sets good to false.
  Bytes read_file(const std::string& filename, bool& good) const override {
    auto it = files_.find(filename);
    good = it != files_.end();
    return good ? it->second : Bytes{};
  }
  bool file_exists(const std::string& filename) const override { return files_.contains(filename); }

 private:
  std::map<std::string, Bytes> files_;
};

// Code steps that follow a script per mod id and record what loading handed them.
class ScriptedSteps : public ModCodeSteps {
 public:
  // The defaults describe a code mod that loads without trouble and takes no memory, events or
  // hooks. Lookups go through operator[], so a mod without a script gets exactly these defaults.
  struct Script {
    uint32_t size = 0;
    size_t events = 0;
    std::vector<HookTarget> hooks = {};
    std::vector<HookTarget> handled_hooks = {};  // hooks the mod's own code carries
    CodeModLoadError load_error = CodeModLoadError::Good;
    CodeModLoadError handle_error = CodeModLoadError::Good;
    std::string handle_detail = {};
    CodeModLoadError link_error = CodeModLoadError::Good;
  };

  // A scripted error returns before anything is recorded, so load_addresses holds only mods that
  // were really placed. The size written here decides where the next code mod goes.
  CodeModLoadError load_mod_code_files(ModContext& ctx, uint8_t*, const SectionIndexMap&, ModHandle& mod,
                                       uint32_t load_address, uint32_t& size) override {
    const Script& s = scripts[mod.manifest.mod_id];
    if (s.load_error != CodeModLoadError::Good) return s.load_error;
    load_addresses[mod.manifest.mod_id] = load_address;
    size = s.size;
    ctx.event_count += s.events;
    // The new slot number is the table's size before the insertion, so slots run 0, 1, 2 in the
    // order targets first appear. A target already in the table keeps its slot, which lets two
    // mods share one.
    for (const HookTarget& target : s.hooks) ctx.hook_slots.try_emplace(target, ctx.hook_slots.size());
    return CodeModLoadError::Good;
  }
  void resize_tables(ModContext&, size_t event_count, size_t hook_slot_count) override {
    table_sizes = {event_count, hook_slot_count};
  }
  // The index of the mod's first event is recorded per mod: with 3 events in the first mod, the
  // second one starts at 3.
  CodeModLoadError create_mod_code_handle(ModContext& ctx, uint8_t*, ModHandle& mod, uint32_t first_event,
                                          std::string& detail) override {
    const Script& s = scripts[mod.manifest.mod_id];
    first_event_index[mod.manifest.mod_id] = first_event;
    // at() throws for a target without a slot, so whatever a script lists in handled_hooks it must
    // list in hooks too.
    for (const HookTarget& target : s.handled_hooks) ctx.hook_slot_handled[ctx.hook_slots.at(target)] = true;
    detail = s.handle_detail;
    return s.handle_error;
  }
  CodeModLoadError link_mod_code(ModContext&, uint8_t*, ModHandle& mod, size_t, const BasePatchMap&,
                                 std::string&) override {
    return scripts[mod.manifest.mod_id].link_error;
  }
  void set_hook_slot_flag(ModContext&, size_t slot, bool at_return) override { slot_flags[slot] = at_return; }
  // Both spans are copied because the tests look at them after load_mods has returned, when the
  // memory behind them may be gone. The scripted hook_errors go back as complete error entries,
  // mod id included.
  std::vector<ModLoadErrorDetails> apply_base_function_hooks(ModContext&, std::span<const BaseHookRequest> requests,
                                                             const SectionIndexMap&, const BasePatchMap&,
                                                             std::span<const uint8_t> base_image) override {
    hook_requests.assign(requests.begin(), requests.end());
    base_image_seen = Bytes(base_image.begin(), base_image.end());  // every byte, as a translator would
    return hook_errors;
  }
  // Shares its counter with finalize_hooks, so one successful load adds 2.
  void finalize_events(ModContext&) override { ++finalized; }
  void finalize_hooks(ModContext&) override { ++finalized; }
  void unload_mod_code(ModContext&) override { ++unloads; }

  std::map<std::string, Script> scripts;
  std::vector<ModLoadErrorDetails> hook_errors;
  std::map<std::string, uint32_t> load_addresses;
  std::map<std::string, uint32_t> first_event_index;
  // Starts at the largest size_t values, which no real load reaches, so a resize to zero events
  // and zero slots can be told from no resize at all.
  std::pair<size_t, size_t> table_sizes{~size_t{0}, ~size_t{0}};
  std::map<size_t, bool> slot_flags;
  std::vector<BaseHookRequest> hook_requests;
  Bytes base_image_seen;
  int finalized = 0;
  // Never reset between table cases; a test notes the value before a load and expects exactly one
  // more after a failure.
  int unloads = 0;
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a parse
// failure the test goes on with whatever version was left, and is marked as failed.
Version v(const std::string& text) {
  Version version;
  EXPECT_TRUE(parse_version(text, version)) << text;
  return version;
}

// The defaults give an enabled mod without content for game index 0, which is the index
// fresh_context() gets for velkor. A test names only the fields that matter to it.
struct ModSpec {
  std::string id = {};
  std::vector<ModDependency> dependencies = {};
  std::string version = "1.0.0";
  std::string minimum = "0.1.0";
  std::vector<size_t> games = {0};
  bool code = false;
  std::map<std::string, Bytes> files = {};  // a "patch.bps" makes it a patch mod
  bool custom_gamemode = false;
  bool enable = true;
};

// Holds the context through a pointer so that a table test can replace it for each case while
// runtime and steps stay in place.
struct Loader : ::testing::Test {
  FakeRuntime runtime;
  std::unique_ptr<ModContext> owned_context;
  ScriptedSteps steps;
  // The scripted steps ignore this pointer, so it need not span the load addresses they are given.
  uint8_t rdram_stand_in[16] = {};

  void SetUp() override { fresh_context(); }

  ModContext& context() { return *owned_context; }
  const ModContext& context() const { return *owned_context; }
  // The id must be registered before mods are added for it: as the first one registered it becomes
  // index 0, the default in ModSpec::games.
  void fresh_context() {
    owned_context = std::make_unique<ModContext>(runtime);
    owned_context->register_game_mod_id("velkor");
  }

  size_t add(const ModSpec& spec) {
    ModManifest manifest;
    manifest.mod_id = spec.id;
    manifest.display_name = "The " + spec.id + " mod";
    manifest.mod_root_path = "/mods/" + spec.id + ".mfm";
    manifest.version = v(spec.version);
    manifest.minimum_quorl_version = v(spec.minimum);
    manifest.custom_gamemode = spec.custom_gamemode;
    for (const ModDependency& dependency : spec.dependencies) {
      // The index is taken before the push_back, so it names the entry about to be appended;
      // swapping the two lines would make every index one too high. For a repeated id the map
      // keeps the first index while the list gets both entries.
      manifest.dependencies_by_id.try_emplace(dependency.mod_id, manifest.dependencies.size());
      manifest.dependencies.push_back(dependency);
    }
    manifest.file_handle = std::make_unique<MemoryFiles>(spec.files);
    std::vector<size_t> content;
    if (spec.code) content.push_back(context().code_content_type);
    // The content type follows from the file's presence alone. A mod meant to have an unreadable
    // patch therefore needs its content type set by the test.
    if (spec.files.contains("patch.bps")) content.push_back(context().rom_patch_content_type);
    config::Config config;
    config::set_config_mod_id(config, spec.id);
    std::vector<size_t> games = spec.games;
    const size_t index =
        context().add_opened_mod(std::move(manifest), std::move(config), std::move(games), std::move(content), {});
    // Has to follow add_opened_mod, since enabling an id that names no opened mod changes nothing.
    // Dependencies may still be missing at this point: their ids are recorded and matched when
    // loading.
    if (spec.enable) context().enable_mod(spec.id);
    return index;
  }

  std::vector<ModLoadErrorDetails> load(uint32_t& bytes_used, const std::string& game_mode = "",
                                        const std::string& game = "velkor") {
    return load_mods(context(), game, game_mode, rdram_stand_in, kModLoadAddress, bytes_used, steps);
  }

  // Copies the ids into an ordered set, so a comparison does not depend on the order in which the
  // context's map yields them.
  std::set<std::string> loaded_ids() const {
    std::set<std::string> ids;
    for (const auto& [id, index] : context().loaded_mods_by_id) ids.insert(id);
    return ids;
  }

  // The load was undone: the player can start again.
  void expect_unloaded() {
    // kNoIndex is the state in which no load is in effect. With a game index here, the next
    // load_mods call would keep the old load instead of starting over.
    EXPECT_EQ(context().active_game_index, kNoIndex);
    EXPECT_TRUE(context().loaded_mods_by_id.empty());
    EXPECT_TRUE(context().hook_slots.empty());
    EXPECT_EQ(context().event_count, 0u);
  }
};

// A patch for the fake's image that rewrites its last four bytes.
Bytes tail_patch(const Bytes& image, const Bytes& tail) {
  // The tail must be four bytes long: the copy starts four before the end and runs for the tail's
  // whole length. For a 4096-byte image the patch keeps 4092 source bytes and then carries the
  // four new ones itself.
  Bytes target = image;
  std::copy(tail.begin(), tail.end(), target.end() - 4);
  return testsupport::BpsWriter(image.size(), image.size())
      .source_read(image.size() - 4)
      .target_read(tail)
      .finish(image, target);
}

// Order counts, so the wanted list must follow the order in which loading reports. A size mismatch
// leaves only this helper, not the test that called it, and the caller's later checks still run.
void expect_errors(const std::vector<ModLoadErrorDetails>& got, const std::vector<ModLoadErrorDetails>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].mod_id, want[i].mod_id) << i;
    EXPECT_EQ(got[i].error, want[i].error) << i;
    EXPECT_EQ(got[i].error_param, want[i].error_param) << i;
  }
}

TEST_F(Loader, UnregisteredGameGivesOneErrorAndChangesNothing) {
  add({.id = "a"});
  uint32_t used = 99;
  // For an unknown game the error's mod_id field carries the game's id, as there is no mod to
  // blame.
  expect_errors(load(used, "", "other_game"), {{"other_game", ModLoadError::InvalidGame, ""}});
  EXPECT_TRUE(context().loaded_mods_by_id.empty());
  EXPECT_EQ(context().active_game_index, kNoIndex);
}

TEST_F(Loader, ChoosesEnabledModsOfTheGameAndMode) {
  // Registered second, so it gets index 1, the only game that "elsewhere" lists.
  context().register_game_mod_id("other");
  add({.id = "plain"});
  add({.id = "needs_helper", .dependencies = {{"helper", v("1.0.0"), false}}});
  // Opened after needs_helper was enabled. Its id was already in the auto-enabled set by then, and
  // that is enough for it to load.
  add({.id = "helper", .enable = false});  // only auto-enabled
  add({.id = "disabled", .enable = false});
  add({.id = "elsewhere", .games = {1}});
  // Joins a load only when the game mode passed in equals its id, so the first load below leaves
  // it out and the second takes it.
  add({.id = "mode", .custom_gamemode = true});

  // Starts at a value no check expects, so the 0 below proves that the count is written even when
  // no code mod is loaded.
  uint32_t used = 99;
  testing::internal::CaptureStdout();
  expect_errors(load(used), {});
  const std::string out = testing::internal::GetCapturedStdout();
  // Mods load in the order they were opened, not in dependency order: needs_helper comes before
  // the helper it depends on.
  EXPECT_EQ(out, "Loading mod plain\nLoading mod needs_helper\nLoading mod helper\n");
  EXPECT_EQ(loaded_ids(), (std::set<std::string>{"plain", "needs_helper", "helper"}));
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(context().active_game_index, 0u);
  EXPECT_EQ(steps.finalized, 2);

  // Without this the second load would find one in effect and keep it, and "mode" would never be
  // considered.
  unload_mods(context(), steps);
  expect_errors(load(used, "mode"), {});
  EXPECT_EQ(loaded_ids(), (std::set<std::string>{"plain", "needs_helper", "helper", "mode"}));
}

TEST_F(Loader, RequirementAndDependencyErrors) {
  struct Case {
    const char* name;
    std::vector<ModSpec> mods;
    std::vector<ModLoadErrorDetails> errors;
  };
  // The accepted 0.2.1 and the refused 0.2.2-beta enclose the project's own version, so raising
  // that version means changing these cases. In the second case the absent optional dependency
  // gives no error. In the third, 1.2.3 satisfies a wish for 1.2.3-rc but not one for 1.3.0.
  const std::vector<Case> cases = {
      {"newer project needed",
       {{.id = "a", .minimum = "0.3.0"}, {.id = "b", .minimum = "0.2.2-beta"}, {.id = "c", .minimum = "0.2.1"}},
       {{"a", ModLoadError::MinimumVersionNotMet, "0.3.0"}, {"b", ModLoadError::MinimumVersionNotMet, "0.2.2-beta"}}},
      {"missing dependency",
       {{.id = "a", .dependencies = {{"gone", v("1.0.0"), false}, {"optional", v("1.0.0"), true}}}},
       {{"a", ModLoadError::MissingDependency, "gone"}}},
      {"old dependency",
       {{.id = "dep", .version = "1.2.3"},
        {.id = "a", .dependencies = {{"dep", v("1.3.0"), false}}},
        {.id = "b", .dependencies = {{"dep", v("1.2.3-rc"), false}}}},
       {{"a", ModLoadError::WrongDependencyVersion, "requires mod \"dep\" 1.3.0, got 1.2.3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_context();
    for (const ModSpec& spec : c.mods) add(spec);
    const int unloads = steps.unloads;
    uint32_t used = 0;
    // Loading prints a line per mod; capturing it keeps the test log readable, and the text itself
    // is not checked here.
    testing::internal::CaptureStdout();
    expect_errors(load(used), c.errors);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(steps.unloads, unloads + 1);
    expect_unloaded();
  }
}

TEST_F(Loader, AppliesOnePatchAndRefusesASecond) {
  const Bytes original = runtime.image;
  add({.id = "first", .files = {{"patch.bps", tail_patch(original, {1, 2, 3, 4})}}});
  add({.id = "second", .files = {{"patch.bps", tail_patch(original, {5, 6, 7, 8})}}});
  uint32_t used = 0;
  testing::internal::CaptureStdout();
  // The detail names the earlier mod by its display name, which add() builds as "The first mod"
  // from the id.
  expect_errors(load(used), {{"second", ModLoadError::RomPatchConflict, "conflicts with The first mod"}});
  testing::internal::GetCapturedStdout();
  // The first patch was fine by itself, yet the image is unchanged: an error in any mod keeps
  // every patch of that load from taking effect.
  EXPECT_EQ(runtime.image, original);
  expect_unloaded();

  context().enabled_mods.erase("second");
  testing::internal::CaptureStdout();
  // No unload is needed before trying again, because the failed load left nothing in effect.
  expect_errors(load(used), {});
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(runtime.image.size(), original.size());
  EXPECT_TRUE(std::equal(original.begin(), original.end() - 4, runtime.image.begin()));
  EXPECT_EQ(Bytes(runtime.image.end() - 4, runtime.image.end()), (Bytes{1, 2, 3, 4}));
}

// One text covers both mismatches. The patch written for a 5-byte image fails on size, while the
// one made from a same-sized image with a single changed byte can only fail on the checksum.
const std::string kAnotherImage =
    "it was made for another cartridge image (the size or checksum of the image it names is not this one's)";

TEST_F(Loader, PatchThatCannotBeReadOrAppliedLeavesTheImage) {
  const Bytes original = runtime.image;
  struct Case {
    const char* name;
    std::map<std::string, Bytes> files;
    std::string param;
  };
  // The first case has no patch file, so read_file reports failure. The second has the four bytes
  // of the format's magic and nothing after them.
  const Case cases[] = {
      {"unreadable", {}, "Internal error"},
      {"malformed", {{"patch.bps", Bytes{'B', 'P', 'S', '1'}}}, "it is malformed"},
      {"for another image", {{"patch.bps", testsupport::BpsWriter(5, 5).finish({}, {})}}, kAnotherImage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_context();
    const size_t index = add({.id = "p", .files = c.files});
    // A patch mod is known by its content, even when the file then cannot be read.
    context().opened_mods[index].content_types = {context().rom_patch_content_type};
    uint32_t used = 0;
    testing::internal::CaptureStdout();
    expect_errors(load(used), {{"p", ModLoadError::FailedToLoadPatch, c.param}});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(runtime.image, original);
    expect_unloaded();
  }
}

constexpr uint8_t kFirstByte = 0x80;

// Why a patched image is refused, as a host states it: the image's first byte must stay.
std::string first_byte_kept(std::span<const uint8_t> image) {
  // An empty result accepts the image; other text becomes the end of the reported reason. The
  // emptiness test comes first because image[0] must not be read from an empty span.
  return !image.empty() && image[0] == kFirstByte ? std::string() : "its first byte is not the cartridge's";
}

// A patch applies only to the image it was made from, and only an output the host's rules take
// becomes the image: one of another size is refused from its header, before it is made.
TEST_F(Loader, APatchWhoseOutputIsNoCartridgeTheGameRunsOnIsRefusedWithTheReason) {
  // A small image stands for the cartridge: the rules take only its size.
  runtime.image.resize(4096);
  // Set before the copy below is taken, so that the unpatched image meets the rule and only a
  // patch can break it.
  runtime.image[0] = kFirstByte;
  const Bytes original = runtime.image;
  const uint64_t size = original.size();
  // The size is compared with the patch header's output size before any output exists; the
  // function can judge only a finished output.
  runtime.patched_image_rules = {size, first_byte_kept};
  Bytes other = original;
  other[100] ^= 1;
  Bytes first_byte_changed = original;
  // Flipping all bits turns 0x80 into 0x7F, which the rule refuses, while the size stays right.
  first_byte_changed[0] ^= 0xFF;
  using testsupport::BpsWriter;
  const uint64_t huge = uint64_t{200} << 20;
  struct Case {
    const char* name;
    Bytes patch;
    std::string param;
  };
  // The 200 MiB patch is itself tiny: it writes one byte and then copies from offset 0 of its own
  // output, 209715199 times over, so each copied byte repeats the one before. The last case writes
  // 1 byte and copies 4095 from the source, which gives the right size of 4096 and so gets as far
  // as the host's rule.
  const Case cases[] = {
      {"made from another image", tail_patch(other, {1, 2, 3, 4}), kAnotherImage},
      {"an empty output", BpsWriter(size, 0).finish(original, {}),
       "its output would be 0 bytes, and the game runs only on a cartridge image of 4096 bytes"},
      {"one byte", BpsWriter(size, 1).source_read(1).finish(original, {original[0]}),
       "its output would be 1 byte, and the game runs only on a cartridge image of 4096 bytes"},
      // The footer's target checksum is not computed: the header alone refuses it.
      {"200 MiB of one byte", BpsWriter(size, huge).target_read({7}).target_copy(huge - 1, 0).finish(original, {}),
       "its output would be 209715200 bytes, and the game runs only on a cartridge image of 4096 bytes"},
      {"a changed header",
       BpsWriter(size, size).target_read({first_byte_changed[0]}).source_copy(size - 1, 1).finish(original,
                                                                                              first_byte_changed),
       "its output is not a cartridge image the game runs on: its first byte is not the cartridge's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_context();
    add({.id = "p", .files = {{"patch.bps", c.patch}}});
    uint32_t used = 0;
    testing::internal::CaptureStdout();
    {
      // Lives only around the load, so allocations made for building the cases do not count. The 1
      // MiB limit lies far above the 4096-byte image and far below the 200 MiB output.
      modtest::LargestAllocation largest;
      expect_errors(load(used), {{"p", ModLoadError::FailedToLoadPatch, c.param}});
      EXPECT_LT(largest.bytes(), size_t{1} << 20) << "no output larger than the cartridge is made";
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loading mod p\nThe patch of mod p does not apply: " + c.param + "\n");
    EXPECT_TRUE(runtime.image == original);
    expect_unloaded();
  }
}

// Addresses follow from the sizes without a gap: 0x81000000 + 0x1410 = 0x81001410 for the second
// mod, and 0x1410 + 0x200 = 0x1610 bytes in all. The data-only mod takes opened index 1 but no
// memory, hence the loaded code mods 0 and 2.
TEST_F(Loader, PlacesCodeModsOneBehindTheOther) {
  add({.id = "first", .code = true});
  add({.id = "data_only"});
  add({.id = "second", .code = true});
  steps.scripts["first"] = {.size = 0x1410, .events = 3, .hooks = {{0x1000, 0x80001000, false}}};
  steps.scripts["second"] = {.size = 0x200, .events = 2};
  uint32_t used = 0;
  testing::internal::CaptureStdout();
  expect_errors(load(used), {});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(steps.load_addresses, (std::map<std::string, uint32_t>{{"first", 0x81000000}, {"second", 0x81001410}}));
  EXPECT_EQ(steps.first_event_index, (std::map<std::string, uint32_t>{{"first", 0}, {"second", 3}}));
  EXPECT_EQ(used, 0x1610u);
  EXPECT_EQ(context().event_count, 5u);
  EXPECT_EQ(steps.table_sizes, (std::pair<size_t, size_t>{5, 1}));
  EXPECT_EQ(context().loaded_code_mods, (std::vector<size_t>{0, 2}));
  EXPECT_EQ(context().loaded_bytes_used, 0x1610u);
}

TEST_F(Loader, CodeStepFailuresAreGatheredAndUndone) {
  struct Case {
    const char* name;
    ScriptedSteps::Script first, second;
    std::vector<ModLoadErrorDetails> hook_errors;
    std::vector<ModLoadErrorDetails> errors;
  };
  const HookTarget hook{0x1000, 0x80001000, true};
  // Each case breaks a different stage. Placement and handle creation go on to the next mod after
  // a failure, so both mods are reported. A handle error's detail is appended after a colon, and
  // nothing is appended when it is empty. Errors from the base hook stage reach the caller as they
  // are.
  const std::vector<Case> cases = {
      {"placement, every mod tried",
       {.load_error = CodeModLoadError::FailedToParseSyms},
       {.load_error = CodeModLoadError::HasSymsButNoBinary},
       {},
       {{"first", ModLoadError::FailedToLoadCode, "Failed to parse mod symbol file"},
        {"second", ModLoadError::FailedToLoadCode, "Mod has a symbol file but no binary file"}}},
      {"code handle, with and without detail",
       {.handle_error = CodeModLoadError::FailedToFindNativeExport, .handle_detail = "lib:lib:fn"},
       {.handle_error = CodeModLoadError::FailedToRecompile},
       {},
       {{"first", ModLoadError::FailedToLoadCode, "Failed to find native export:lib:lib:fn"},
        {"second", ModLoadError::FailedToLoadCode, "Failed to recompile mod"}}},
      {"linking",
       {},
       {.link_error = CodeModLoadError::InvalidImport},
       {},
       {{"second", ModLoadError::FailedToLoadCode, "Imported function not found"}}},
      {"base hooks",
       {.hooks = {hook}},
       {},
       {{"first", ModLoadError::FailedToLoadCode, "Function to be hooked does not exist"}},
       {{"first", ModLoadError::FailedToLoadCode, "Function to be hooked does not exist"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_context();
    add({.id = "first", .code = true});
    add({.id = "second", .code = true});
    // Assigning the whole map drops the scripts of the case before, including default entries that
    // lookups created.
    steps.scripts = {{"first", c.first}, {"second", c.second}};
    steps.hook_errors = c.hook_errors;
    const int unloads = steps.unloads;
    uint32_t used = 0;
    testing::internal::CaptureStdout();
    expect_errors(load(used), c.errors);
    EXPECT_EQ(steps.unloads, unloads + 1);
    expect_unloaded();

    // The same mods load once the fault is gone.
    steps.scripts = {};
    steps.hook_errors = {};
    // Runs in the same context as the failure, so anything the undo had left behind would show up
    // here.
    expect_errors(load(used), {});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(context().active_game_index, 0u);
  }
}

// A code mod without its files fails at placement (the placed one at its code handle, in
// tests/mods/code_placement_test.cpp).
TEST_F(Loader, ProductCodeStepsRefuseCodeModsVisibly) {
  add({.id = "code", .code = true});
  add({.id = "data"});
  uint32_t used = 0;
  testing::internal::CaptureStdout();
  // Called without a steps argument, so load_mods uses its default code steps. One refused code
  // mod undoes the whole load, and "data" does not stay loaded either.
  expect_errors(load_mods(context(), "velkor", "", rdram_stand_in, kModLoadAddress, used),
                {{"code", ModLoadError::FailedToLoadCode, "Failed to parse mod symbol file"}});
  testing::internal::GetCapturedStdout();
  expect_unloaded();
}

TEST_F(Loader, RuntimeAdapterLoadsForTheGamesModGameId) {
  add({.id = "code", .code = true});
  steps.scripts["code"] = {.size = 0x440};
  // The adapter takes no steps of its own, so the scripted ones are installed globally for its
  // load_mods. They belong to the fixture and have to be taken out again before it is destroyed.
  set_mod_code_steps(&steps);
  ManagerModServices services(context());
  GameEntry game;
  game.mod_game_id = "elsewhere";
  // Starts above zero to show that the adapter adds to the caller's count: a refused load leaves
  // 0x20, and the good one makes it 0x20 + 0x440 = 0x460.
  uint32_t ram_used = 0x20;
  testing::internal::CaptureStdout();
  const std::vector<runtime::ModLoadError> refused = services.load_mods(game, "", rdram_stand_in, kModLoadAddress, ram_used);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].mod_id, "elsewhere");
  // The error crosses into the runtime's type as a plain number, so renumbering ModLoadError would
  // change what the runtime receives.
  EXPECT_EQ(refused[0].code, 1);
  EXPECT_EQ(refused[0].detail, "");
  EXPECT_EQ(ram_used, 0x20u);

  game.mod_game_id = "velkor";
  EXPECT_TRUE(services.load_mods(game, "", rdram_stand_in, kModLoadAddress, ram_used).empty());
  testing::internal::GetCapturedStdout();
  set_mod_code_steps(nullptr);
  EXPECT_EQ(ram_used, 0x460u);
  EXPECT_EQ(steps.load_addresses.at("code"), kModLoadAddress);
}

TEST_F(Loader, ALoadInEffectIsKeptAndAFailedOneIsNot) {
  add({.id = "code", .minimum = "9.0.0", .code = true});
  steps.scripts["code"] = {.size = 0x300, .events = 1};
  uint32_t used = 0;
  testing::internal::CaptureStdout();
  ASSERT_EQ(load(used).size(), 1u);
  // Lowers the requirement on the mod already opened, so the second load succeeds in the context
  // where the first one failed.
  context().opened_mods[0].manifest.minimum_quorl_version = v("0.2.0");
  expect_errors(load(used), {});
  EXPECT_EQ(used, 0x300u);
  testing::internal::GetCapturedStdout();

  const auto loaded_before = loaded_ids();
  const auto addresses_before = steps.load_addresses;
  const int unloads = steps.unloads;
  // A changed size makes a repeated placement visible: a load that ran again would report 0x999.
  // With used reset to 0 as well, the 0x300 below must have been written by a call that kept the
  // old load.
  steps.scripts["code"].size = 0x999;
  used = 0;
  testing::internal::CaptureStdout();
  expect_errors(load(used), {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Mods already loaded!\n");
  EXPECT_EQ(used, 0x300u);
  EXPECT_EQ(loaded_ids(), loaded_before);
  EXPECT_EQ(steps.load_addresses, addresses_before);
  EXPECT_EQ(steps.unloads, unloads);
  EXPECT_EQ(context().event_count, 1u);
  EXPECT_EQ(context().loaded_code_mods, (std::vector<size_t>{0}));

  unload_mods(context(), steps);
  testing::internal::CaptureStdout();
  expect_errors(load(used), {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loading mod code\n");
  EXPECT_EQ(used, 0x999u);
}

TEST_F(Loader, BaseHooksAreTranslatedFromThePrePatchImage) {
  const Bytes original = runtime.image;
  add({.id = "patch", .files = {{"patch.bps", tail_patch(original, {1, 2, 3, 4})}}});
  add({.id = "hooks", .code = true});
  // Listed in an order that is neither that of addresses nor that of kinds. The slots become late
  // 0, early_return 1, early 2 and carried 3.
  const HookTarget late{0x2000, 0x80002000, false}, early_return{0x1000, 0x80001100, true},
      early{0x1000, 0x80001100, false}, carried{0x1000, 0x80001000, false};
  steps.scripts["hooks"] = {.size = 0x10, .hooks = {late, early_return, early, carried}, .handled_hooks = {carried}};
  uint32_t used = 0;
  testing::internal::CaptureStdout();
  expect_errors(load(used), {});
  testing::internal::GetCapturedStdout();

  EXPECT_NE(runtime.image, original);  // the stored image is the patched one ...
  EXPECT_TRUE(steps.base_image_seen == original) << "... the hooks saw the image the game's code came from";
  ASSERT_EQ(steps.hook_requests.size(), 3u);  // the carried hook needs no request
  const auto slot = [&](const HookTarget& t) { return context().hook_slots.at(t); };
  // Requests are sorted by section, then function, then entry before return, whatever the slots.
  // That gives slots 2, 1, 0 here, so each request has to carry its own slot.
  const BaseHookRequest want[] = {{0x1000, 0x80001100, 0, slot(early)},
                                  {0x1000, 0x80001100, 1, slot(early_return)},
                                  {0x2000, 0x80002000, 0, slot(late)}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(steps.hook_requests[i].section_rom, want[i].section_rom) << i;
    EXPECT_EQ(steps.hook_requests[i].function_vram, want[i].function_vram) << i;
    EXPECT_EQ(steps.hook_requests[i].at_return, want[i].at_return) << i;
    EXPECT_EQ(steps.hook_requests[i].slot, want[i].slot) << i;
  }
  // The flag is set for each of the four slots, the carried one included, although that one gets
  // no request.
  EXPECT_EQ(steps.slot_flags, (std::map<size_t, bool>{
                                  {slot(late), false}, {slot(early_return), true}, {slot(early), false}, {slot(carried), false}}));
}

}  // namespace loading_test
}  // namespace
}  // namespace quorl::mods
