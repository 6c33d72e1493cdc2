// Function replacements and hooks on game functions: native entries overwritten with a jump to a
// mod's function or to re-translated code carrying the hook calls, on a synthetic game section of
// native functions built as the game is, and on the real game's math.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "game/functions.h"
#include "game/system/math.h"
#include "mods/hooks.h"
#include "tests/mods/patch_game.h"
#include "tests/mods/support/mods_folder.h"
#include "tests/mods/support/symbol_writer.h"

namespace quorl::mods {
namespace {
namespace patching_test {

using modtest::file_text;
using modtest::mod_manifest;
using modtest::SymbolFile;
using modtest::SymbolGameFunction;

constexpr uint32_t kJrRa = 0x03E00008;
// store_register reaches this address with a single lui of 0x8030, so the low half must stay zero
// and the two must change together.
constexpr uint32_t kSeen = 0x80300000;  // where the hook functions write
constexpr uint32_t kStack = 0x80200000;

// Writes each word most significant byte first, the byte order of the game's MIPS code: 0x03E00008
// becomes 03 E0 00 08.
std::string words(std::initializer_list<uint32_t> list) {
  std::string bytes;
  for (uint32_t word : list) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(word >> (24 - 8 * i)));
  }
  return bytes;
}

// lui t0, 0x8030; sw REG, OFFSET(t0); jr ra; nop
std::string store_register(uint32_t reg, uint32_t offset) {
  // The register number goes into the rt field and the offset is or-ed in unmasked, so it must
  // stay below 0x8000 or sw would read it as negative. With v0 (register 2) and offset 4 the store
  // is 0xAD020004. The code overwrites t0 but leaves the argument and result registers alone, so
  // as a hook it does not disturb what it observes.
  return words({0x3C088030, 0xAD000000 | reg << 16 | offset, kJrRa, 0});
}

// The machine code of a test mod with the game functions it replaces or hooks. The first number in
// each entry is a function index, which is the code offset divided by 16; then come the section's
// ROM address, the function's address and flags.
struct ModCode {
  std::string code;  // one function per 16 bytes
  std::vector<SymbolGameFunction> replacements = {};
  std::vector<SymbolGameFunction> hooks = {};
};

// Writes a one-section mod into the folder as a manifest, a symbol file and the raw code. The
// callback runs after the standard records are filled in and before they are serialised, so a test
// can add records that ModCode has no field for.
void add_mod(modtest::ModsFolder& folder, const std::string& id, const ModCode& mod,
             const std::string& manifest_extra = {}, void (*change)(SymbolFile&) = nullptr) {
  SymbolFile file;
  modtest::SymbolSection section{.vram = 0x80400000, .size = static_cast<uint32_t>(mod.code.size())};
  // 32 bytes of code give functions 0 and 1 at offsets 0 and 16. The code length must be a
  // multiple of 16, or the last function would claim bytes past the section's end.
  for (uint32_t offset = 0; offset < mod.code.size(); offset += 16) section.functions.push_back({offset, 16});
  file.sections.push_back(section);
  file.replacements = mod.replacements;
  file.hooks = mod.hooks;
  if (change != nullptr) change(file);
  folder.add_folder(id, {{"mod.json", mod_manifest(id, manifest_extra)}, {"mod_syms.bin", file_text(file.bytes())},
                         {"mod_binary.bin", mod.code}});
}

using namespace patchgame;

// jr ra; addiu v0, a0, 100
const ModCode kPlusHundred{words({kJrRa, 0x24820064, 0, 0}), {{0, kSectionRom, kSquare, 0}}};

// Installs the synthetic game and keeps the first 16 native code bytes of square and add, taken
// before a mod is loaded, so tests can tell whether a patched entry was given back. The destructor
// empties the registered fixed sections, which are not held by the fixture itself.
class Patching : public ::testing::Test {
 protected:
  Patching() {
    folder.runtime.image = install();
    folder.runtime.sections = get_section_index_map();
    folder.runtime.base_patch_map = build_fixed_function_map();
    std::memcpy(square_entry.data(), reinterpret_cast<const void*>(&square), 16);
    std::memcpy(add_entry.data(), reinterpret_cast<const void*>(&add), 16);
  }
  ~Patching() override { set_fixed_sections({}, {}); }

  // Calls a native function directly through its pointer with a fresh context, so registers left
  // by one call cannot reach the next. The stack address is sign-extended as a 64-bit MIPS
  // register holds it: 0x80200000 becomes 0xFFFFFFFF80200000.
  uint64_t run(quorl_func* function, uint64_t a0, uint64_t a1 = 0) {
    quorl_context ctx{};
    ctx.gpr[r_a0] = a0;
    ctx.gpr[r_a1] = a1;
    ctx.gpr[r_sp] = sign_extend32(kStack);
    ctx.odd_float_view = reinterpret_cast<uint8_t*>(&ctx) + kOddViewFr0;
    function(folder.rdram(), &ctx);
    return ctx.gpr[r_v0];
  }
  bool entry_is(quorl_func* function, const std::array<uint8_t, 16>& bytes) {
    return std::memcmp(reinterpret_cast<const void*>(function), bytes.data(), 16) == 0;
  }

  modtest::ModsFolder folder;
  std::array<uint8_t, 16> square_entry{}, add_entry{};
};

TEST_F(Patching, AReplacementRedirectsDirectNativeCallsUntilUnloaded) {
  add_mod(folder, "r", kPlusHundred);
  const auto errors = folder.load();
  ASSERT_TRUE(errors.empty()) << errors[0].error_param;
  // The mod gives 5 + 100 and the caller adds 1; the next check takes the lookup path instead.
  // After the unload the same call gives 5 * 5 + 1 = 26.
  EXPECT_EQ(run(square_plus_one, 5), 106u) << "its direct call of square reaches the mod";
  EXPECT_EQ(run(get_function(kSquare), 5), 105u);
  folder.unload();
  EXPECT_TRUE(entry_is(square, square_entry));
  EXPECT_EQ(run(square_plus_one, 5), 26u);
}

TEST_F(Patching, ReplacementsThatCannotBeWritten) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, ModCode>> mods;
    std::string param;  // "@" stands for the mod that loaded first
  };
  const Case cases[] = {
      {"two mods replace one function", {{"r1", kPlusHundred}, {"r2", kPlusHundred}}, "Conflicts with other mod:@"},
      {"a routine two rows share",
       {{"rs", {words({kJrRa, 0x24820064, 0, 0}), {{0, kSectionRom, kSharedToo, 1}}}}},
       "Attempted to replace a function that's been patched by the base quorl:section: 0x1000 func: 0x80010050"},
      {"no function there",
       {{"rn", {words({kJrRa, 0x24820064, 0, 0}), {{0, kSectionRom, kSectionVram + 0x80, 0}}}}},
       "Function to be replaced does not exist:section: 0x1000 func: 0x80010080"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modtest::ModsFolder fresh;
    // Each case gets its own mods folder with a copy of the fixture's image and tables, so the
    // mods of one case are not present in the next.
    fresh.runtime = folder.runtime;
    for (const auto& [id, mod] : c.mods) add_mod(fresh, id, mod);
    const auto errors = fresh.load();
    ASSERT_EQ(errors.size(), 1u);
    std::string param = c.param;
    if (param.ends_with("@")) {
      // Mods load in the order the folder lists them; the later one fails.
      param.replace(param.size() - 1, 1, errors[0].mod_id == "r2" ? "r1" : "r2");
    }
    EXPECT_EQ(errors[0].error_param, param);
    EXPECT_TRUE(entry_is(square, square_entry)) << "the load was undone";
  }
}

// Entry hook: stores a0 at kSeen; return hook: stores v0 at kSeen + 4.
const std::vector<SymbolGameFunction> kHooksOnAdd = {{0, kSectionRom, kAdd, 0}, {1, kSectionRom, kAdd, 1}};
// Two 16-byte routines in a row, so the entry hook is function 0 and the return hook function 1,
// as the indices in kHooksOnAdd expect.
const std::string kStoreA0AndV0 = store_register(r_a0, 0) + store_register(r_v0, 4);

TEST_F(Patching, AHookedGameFunctionRunsItsHooksAroundItsResult) {
  add_mod(folder, "h", {kStoreA0AndV0, {}, kHooksOnAdd});
  const auto errors = folder.load();
  ASSERT_TRUE(errors.empty()) << errors[0].error_param;
  // Here add has no replacement to carry the hook calls, so it is translated again and that code
  // is held here. The next two tests expect null because they hook no plain game function that
  // keeps its own code.
  EXPECT_NE(folder.context->base_patch_code, nullptr);
  EXPECT_EQ(run(add, 3, 4), 7u);
  EXPECT_EQ(folder.memory.read_u32(kSeen), 3u);
  EXPECT_EQ(folder.memory.read_u32(kSeen + 4), 7u);
}

TEST_F(Patching, AFunctionBothHookedAndReplacedCarriesItsHookInTheReplacement) {
  add_mod(folder, "h", {store_register(r_a0, 0), {}, {{0, kSectionRom, kSquare, 0}}});
  add_mod(folder, "r", kPlusHundred);
  const auto errors = folder.load();
  ASSERT_TRUE(errors.empty()) << errors[0].error_param;
  EXPECT_EQ(folder.context->base_patch_code, nullptr);
  EXPECT_EQ(run(square, 5), 105u);
  // The stored 5 is the caller's argument as the hook saw it, while the result 105 comes from the
  // replacement.
  EXPECT_EQ(folder.memory.read_u32(kSeen), 5u);
}

TEST_F(Patching, AHookOnABuiltInPatchFunctionRetranslatesItFromThePatchData) {
  add_mod(folder, "h", {store_register(r_a0, 0), {}, {{0, kSectionRom, kBuiltinDouble, 0}}});
  const auto errors = folder.load();
  ASSERT_TRUE(errors.empty()) << errors[0].error_param;
  EXPECT_EQ(folder.context->base_patch_code, nullptr);
  EXPECT_NE(folder.context->builtin_patch_hook_code, nullptr);
  EXPECT_EQ(run(builtin_double, 21), 42u);
  EXPECT_EQ(folder.memory.read_u32(kSeen), 21u);
}

TEST_F(Patching, HooksThatCannotBeApplied) {
  struct Case {
    uint32_t vram;
    const char* param;
  };
  const Case cases[] = {
      {kSectionVram + 0x80, "Function to be hooked does not exist:section: 0x1000 func: 0x80010080"},
      // Its jump would divert the other row sharing the routine too.
      {kShared, "Function is not hookable:section: 0x1000 func: 0x80010040"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    modtest::ModsFolder fresh;
    fresh.runtime = folder.runtime;
    add_mod(fresh, "h", {store_register(r_a0, 0), {}, {{0, kSectionRom, c.vram, 0}}});
    const auto errors = fresh.load();
    ASSERT_EQ(errors.size(), 1u);
    // The error belongs to the load as a whole and names no mod, unlike the colliding replacements
    // above.
    EXPECT_EQ(errors[0].mod_id, "");
    EXPECT_EQ(errors[0].error_param, c.param);
  }
}

// The hook on add is patched in before the built-in function's patch code fails; the next load,
// without the hook, finds add as it was.
TEST_F(Patching, AFailedLoadLeavesNoHookedEntryBehind) {
  add_mod(folder, "h", {kStoreA0AndV0, {}, kHooksOnAdd});
  add_mod(folder, "hx", {store_register(r_a0, 0), {}, {{0, kSectionRom, kBuiltinBroken, 0}}});
  const auto errors = folder.load();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error_param, "Code mod loading internal error");
  EXPECT_TRUE(entry_is(add, add_entry));

  // With no mod enabled the second load has nothing to apply, so a leftover jump in add could only
  // come from the failed one.
  folder.context->enabled_mods.clear();
  ASSERT_TRUE(folder.load().empty());
  EXPECT_EQ(run(add, 3, 4), 7u);
  EXPECT_EQ(folder.memory.read_u32(kSeen), 0u) << "no hook ran";
}

// A good mod loaded together with one that fails at each later step of the load: afterwards the
// game's functions found through the function lookup run their own code again, the good mod's
// placed functions are gone from the lookup, and a load of the good mod alone works.
TEST(PatchingFailedLoads, EachLaterStepGivesTheGameBack) {
  // Each row pairs the step that should fail with a function that adds a mod built to fail there.
  // The lambdas capture nothing, which lets them convert to plain function pointers.
  struct Case {
    const char* step;
    void (*add_failing)(modtest::ModsFolder&);
  };
  const Case cases[] = {
      {"code files",
       [](modtest::ModsFolder& folder) {
         folder.add_folder("bad", {{"mod.json", mod_manifest("bad")}, {"mod_syms.bin", "not a symbol file"},
                                   {"mod_binary.bin", "1234"}});
       }},
      {"code handle", [](modtest::ModsFolder& folder) {
         add_mod(folder, "bad", {store_register(r_a0, 0)}, R"("native_libraries": {"missing_library": ["f"]},)");
       }},
      {"linking", [](modtest::ModsFolder& folder) {
         add_mod(folder, "bad", {store_register(r_a0, 0)}, {}, [](SymbolFile& file) {
           file.dependencies.push_back({0, file.name(".")});
           // The import refers to dependency 0, the entry pushed just before it, and asks for a
           // name that is not exported, so linking has no target for it.
           file.imports.push_back({file.name("not_exported"), 0});
         });
       }},
      {"game function hooks", [](modtest::ModsFolder& folder) {
         add_mod(folder, "bad", {store_register(r_a0, 0), {}, {{0, kSectionRom, kBuiltinBroken, 0}}});
       }},
  };
  std::array<uint8_t, 16> square_entry{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    modtest::ModsFolder folder;
    folder.runtime.image = install();
    folder.runtime.sections = get_section_index_map();
    folder.runtime.base_patch_map = build_fixed_function_map();
    std::memcpy(square_entry.data(), reinterpret_cast<const void*>(&square), 16);
    // Unlike the fixture's run, this one finds the function by address at each call, so it also
    // checks that the lookup leads back to the game's own code.
    auto run = [&](uint32_t vram, uint64_t a0) {
      quorl_context ctx{};
      ctx.gpr[r_a0] = a0;
      ctx.gpr[r_sp] = sign_extend32(kStack);
      ctx.odd_float_view = reinterpret_cast<uint8_t*>(&ctx) + kOddViewFr0;
      get_function(vram)(folder.rdram(), &ctx);
      return ctx.gpr[r_v0];
    };
    add_mod(folder, "r", kPlusHundred);
    c.add_failing(folder);
    // Taken before the load, so that a change the failed load left in the image shows up in the
    // comparison below.
    const std::vector<uint8_t> image(folder.runtime.image.begin(), folder.runtime.image.end());

    const auto errors = folder.load();
    ASSERT_EQ(errors.size(), 1u) << folder.output;
    EXPECT_EQ(run(kSquare, 5), 25u) << "square runs its own code";
    EXPECT_EQ(run(kSquarePlusOne, 5), 26u) << "and so does its direct caller";
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(&square), square_entry.data(), 16), 0);
    for (const quorl::mods::ModHandle& mod : folder.context->opened_mods) {
      // A mod whose load stopped before its sections were placed has no address to look up.
      if (mod.section_load_addresses.empty()) continue;
      EXPECT_EQ(find_loaded_function(mod.section_load_addresses[0]), nullptr)
          << mod.manifest.mod_id << "'s code is no longer looked up";
    }
    EXPECT_EQ(folder.runtime.image, image);

    // Leaves the failing mod out, so the same folder and context must recover from the failed load
    // without being rebuilt.
    folder.context->enabled_mods = {"r"};
    ASSERT_TRUE(folder.load().empty()) << folder.output;
    EXPECT_EQ(run(kSquare, 5), 105u) << "the good mod's replacement is in effect";
    EXPECT_NE(find_loaded_function(folder.mod("r").section_load_addresses[0]), nullptr);
    folder.unload();
    EXPECT_EQ(run(kSquare, 5), 25u);
    set_fixed_sections({}, {});
  }
}

// The game's own math: unitVec2FromAngle calls sinAngle16 directly.
TEST(PatchingGameCode, ReplacingSinAngle16ChangesItsDirectCaller) {
  modtest::ModsFolder folder;
  game::register_game_code();
  init_code_sections();
  load_code_sections(game::kCodeRom, game::kCodeVram, game::kCodeSize);
  folder.runtime.sections = get_section_index_map();
  // A made-up ramp of 257 entries from 0 to 0.256, the last one included by <=. No entry reaches
  // 0.5, so a sine of 0.5 can be told from the table's values.
  for (uint32_t i = 0; i <= 256; ++i) folder.memory.write_f32(game::kSineTable + 4 * i, 0.001f * static_cast<float>(i));
  folder.memory.write_f32(0x80072590, 1.0f / 256.0f);
  folder.memory.write_f32(0x80072594, 1.0f / 256.0f);

  auto unit_vector = [&](uint32_t angle) {
    quorl_context ctx{};
    // a0 points to the output pair and a1 holds the angle; the sine is written first and the
    // cosine four bytes after it.
    ctx.gpr[r_a0] = sign_extend32(0x80300000);
    ctx.gpr[r_a1] = angle;
    ctx.gpr[r_sp] = sign_extend32(kStack);
    game::unitVec2FromAngle(folder.rdram(), &ctx);
    return std::pair{folder.memory.read_f32(0x80300000), folder.memory.read_f32(0x80300004)};
  };
  const auto before = unit_vector(0x1234);
  // lui at, 0x3F00; mtc1 at, f0; jr ra; nop: the sine is 0.5.
  add_mod(folder, "sine", {words({0x3C013F00, 0x44810000, kJrRa, 0}), {{0, game::kCodeRom, 0x8009D4B0, 0}}});
  const auto errors = folder.load();
  ASSERT_TRUE(errors.empty()) << errors[0].error_param;
  const auto after = unit_vector(0x1234);
  EXPECT_NE(before.first, 0.5f);
  EXPECT_EQ(after.first, 0.5f);
  EXPECT_EQ(after.second, before.second) << "the cosine is the game's";
}

}  // namespace patching_test
}  // namespace
}  // namespace quorl::mods
