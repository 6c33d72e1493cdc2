// Offline mods and the extra libraries of a manifest, loaded from a mods folder through the
// product's loading sequence: the library's functions join the function lookup, its variables are
// written, and every way a library can be unfit refuses the mod with its own text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mods/code_handle.h"
#include "runtime/sections.h"
#include "tests/mods/support/mods_folder.h"
#include "tests/mods/support/symbol_writer.h"

namespace quorl::mods {
namespace {
namespace native_libs_test {

namespace fs = std::filesystem;
using modtest::file_text;
using modtest::mod_manifest;
using modtest::SymbolFile;

// The fixture registers its one game section at this cartridge offset. The replacement in
// offline_symbols and the hook in add_live_mod both name this offset and function address, which
// is how the two mods collide in the last test.
constexpr uint32_t kGameRom = 0x1000;
constexpr uint32_t kGameFunction = 0x80001000;

void add_ten(uint8_t*, quorl_context* ctx) { ctx->gpr[r_v0] = ctx->gpr[r_a0] + 10; }
void double_it(uint8_t*, quorl_context* ctx) { ctx->gpr[r_v0] = ctx->gpr[r_a0] * 2; }

// Two functions of 8 bytes; the first exported as "call_import", the second without a name. They
// import "add_ten" and "double_it" from the runtime.
std::string offline_symbols(bool replaces_game_function = false) {
  SymbolFile file;
  file.dependencies.push_back({0, file.name("*")});
  // call_import in the library calls imported_funcs[0], so add_ten has to stay the first import.
  file.imports.push_back({file.name("add_ten"), 0});
  file.imports.push_back({file.name("double_it"), 0});
  // The two functions fill the section's 0x10 bytes, the same size as the zero-filled
  // mod_binary.bin. The second starts at offset 8, which is why the first test looks it up at
  // kModLoadAddress + 8.
  file.sections.push_back({.vram = 0x80400000, .size = 0x10, .functions = {{0, 8}, {8, 8}}});
  file.exports.push_back({0, file.name("call_import")});
  if (replaces_game_function) file.replacements.push_back({1, kGameRom, kGameFunction, 0});
  return file_text(file.bytes());
}

class NativeLibs : public ::testing::Test {
 protected:
  NativeLibs() {
    register_export("add_ten", add_ten);
    register_export("double_it", double_it);
    folder.runtime.base_event_count = 3;
    folder.runtime.sections = {{kGameRom, 0}};
  }

  // "t.offline.mfm" beside the library `variant` copied as "t.offline.so".
  void add_offline_mod(const std::string& variant, const std::string& symbols = offline_symbols()) {
    folder.add_archive("t.offline.mfm", {{"mod.json", mod_manifest("t")},
                                         {"mod_syms.bin", symbols},
                                         {"mod_binary.bin", std::string(0x10, '\0')}});
    folder.add_file(fs::path(VELK_NATIVE_MODS) / (variant + ".so"), "t.offline.so");
  }

  // Finds the function through the runtime's lookup by address and calls it on a zeroed context,
  // so a0 is the one register given a value and v0 carries the answer back.
  uint64_t run(uint32_t vram, uint64_t a0) {
    quorl_context ctx{};
    ctx.gpr[r_a0] = a0;
    get_function(vram)(folder.rdram(), &ctx);
    return ctx.gpr[r_v0];
  }

  modtest::ModsFolder folder;
};

TEST_F(NativeLibs, AnOfflineModRunsItsLibrarysFunctionsAtTheirPlacedAddresses) {
  add_offline_mod("offline_good");
  const auto errors = folder.load();
  ASSERT_TRUE(errors.empty()) << errors[0].error_param;
  // add_ten turns 5 into 15 and call_import adds one, giving 16. With double_it in slot 0 the
  // answer would be 11.
  EXPECT_EQ(run(kModLoadAddress, 5), 16u) << "import 0 bound to add_ten, then one more";
  // section_addresses holds int32_t and mod_func_1 widens it through int64_t, so the expected
  // register value is sign-extended to 64 bits.
  EXPECT_EQ(run(kModLoadAddress + 8, 0), sign_extend32(kModLoadAddress)) << "mod_func_1 reads its section address";
  // The fixture set base_event_count to 3, so the first mod's events are numbered from 3.
  EXPECT_EQ(folder.mod("t").code_handle->first_event_index(), 3u);
}

TEST_F(NativeLibs, UnfitOfflineLibrariesRefuseTheMod) {
  struct Case {
    const char* variant;
    std::string param;  // "@" stands for the library's path
  };
  // extra_library declares API version 1 but defines neither the offline variables nor this mod's
  // functions, so its case gets past the version texts and ends in the general load failure.
  const Case cases[] = {
      {"offline_no_version", "Mod DLL does not specify an API version:t.offline.so"},
      {"offline_version_2", "Mod DLL has an unsupported API version:t.offline.so:2"},
      {"offline_no_section_addresses", "Failed to load offline mod library:@"},
      {"offline_short_imports", "Failed to load offline mod library:@"},
      {"extra_library", "Failed to load offline mod library:@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    modtest::ModsFolder fresh;
    // A fresh folder lacks what the fixture's constructor set on its own folder, so the sections
    // are copied. The two exports were registered without reference to a folder and are not
    // repeated.
    fresh.runtime.sections = folder.runtime.sections;
    fresh.add_archive("t.offline.mfm", {{"mod.json", mod_manifest("t")},
                                        {"mod_syms.bin", offline_symbols()},
                                        {"mod_binary.bin", std::string(0x10, '\0')}});
    fresh.add_file(fs::path(VELK_NATIVE_MODS) / (std::string(c.variant) + ".so"), "t.offline.so");
    const auto errors = fresh.load();
    std::string param = c.param;
    // The path is known only once the fresh folder exists. Just a final "@" is replaced, so the
    // marker has to end the text.
    if (param.ends_with("@")) param.replace(param.size() - 1, 1, (fresh.mods / "t.offline.so").string());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "t");
    EXPECT_EQ(errors[0].error, ModLoadError::FailedToLoadCode);
    EXPECT_EQ(errors[0].error_param, param);
  }
}

// A live mod with one function (jr ra; nop) and, optionally, extra libraries.
void add_live_mod(modtest::ModsFolder& folder, const std::string& id, const std::string& manifest_extra,
                  bool hooks_game_function = false) {
  SymbolFile file;
  file.sections.push_back({.vram = 0x80400000, .size = 8, .functions = {{0, 8}}});
  if (hooks_game_function) file.hooks.push_back({0, kGameRom, kGameFunction, 0});
  // The binary's length is passed because a std::string built from the bare literal would stop at
  // its first zero byte and hold 2 bytes instead of 8.
  folder.add_folder(id, {{"mod.json", mod_manifest(id, manifest_extra)},
                         {"mod_syms.bin", file_text(file.bytes())},
                         {"mod_binary.bin", std::string("\x03\xE0\x00\x08\x00\x00\x00\x00", 8)}});
}

TEST_F(NativeLibs, ExtraLibrariesOfTheManifest) {
  struct Case {
    const char* libraries;
    std::string param;  // empty: the mod loads
  };
  const Case cases[] = {
      {R"({"extra":["twice"]})", ""},
      {R"({"extra":["twice","fn"]})", "Failed to find native export:extra:fn"},
      {R"({"../x":["twice"]})", "Failed to load mod library:../x"},
      {R"({"absent":["twice"]})", "Failed to load mod library:absent.so"},
      {R"({"extra":["twice"],"extra_too":["twice"]})", "Duplicate exports in mod:twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.libraries);
    modtest::ModsFolder fresh;
    fresh.add_file(fs::path(VELK_NATIVE_MODS) / "extra_library.so", "extra.so");
    // A second copy of the same library exports "twice" again, which the duplicate case relies on.
    fresh.add_file(fs::path(VELK_NATIVE_MODS) / "extra_library.so", "extra_too.so");
    // Where a name with a path in it would lead, a library lies ready to load.
    fs::copy_file(fs::path(VELK_NATIVE_MODS) / "extra_library.so", fresh.dir / "x.so");
    add_live_mod(fresh, "m", std::string(R"("native_libraries":)") + c.libraries + ",");
    const auto errors = fresh.load();
    if (c.param.empty()) {
      ASSERT_TRUE(errors.empty()) << errors[0].error_param;
      // The loading case calls the export straight from the mod's table: a0 = 21 gives 42. It then
      // skips the checks below, which expect one error.
      quorl_func* twice = fresh.mod("m").native_library_exports.at("twice");
      quorl_context ctx{};
      ctx.gpr[r_a0] = 21;
      twice(fresh.rdram(), &ctx);
      EXPECT_EQ(ctx.gpr[r_v0], 42u);
      continue;
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error_param, c.param);
  }
}

TEST_F(NativeLibs, AnOfflineModCannotReplaceAFunctionAnotherModHooks) {
  // The replacement names the function that h hooks, yet the single expected error belongs to t:
  // the offline mod is refused and the live one is not reported.
  add_offline_mod("offline_good", offline_symbols(true));
  add_live_mod(folder, "h", "", true);
  const auto errors = folder.load();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].mod_id, "t");
  EXPECT_EQ(errors[0].error_param, "Offline recompiled mod has a function hooked by another mod");
}

}  // namespace native_libs_test
}  // namespace
}  // namespace quorl::mods
