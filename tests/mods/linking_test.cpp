// Cross-compiled mods linked to one another, to the runtime's exports and to the base game's
// events through the product's loading sequence.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mods/exports.h"
#include "mods/hooks.h"
#include "mods/runtime_adapter.h"
#include "runtime/sections.h"
#include "tests/mods/support/mods_folder.h"
#include "tests/mods/support/symbol_writer.h"

namespace quorl::mods {
namespace {
namespace linking_test {

namespace fs = std::filesystem;
using modtest::file_text;
using modtest::mod_manifest;

constexpr uint32_t kStack = 0x80200000;
// The runtime's section map gives this ROM address the section index 3, the number that the
// missing game function's error shows.
constexpr uint32_t kGameRom = 0x3000;

void add_ten(uint8_t*, quorl_context* ctx) { set_gpr_s32(ctx, r_v0, arg_u32(ctx, r_a0) + 10); }

// The fragment ends with a comma, so it can stand before further manifest fields.
std::string config_level(int value) {
  return R"("config_schema":{"options":[{"id":"level","name":"Level","type":"Number","default":)" +
         std::to_string(value) + "}]},";
}

// Reads the two cross-compiled files of a fixture. The manifest is left to the caller, which adds
// "mod.json" to the map before it makes the folder.
std::map<std::string, std::string> fixture_files(const std::string& fixture) {
  const fs::path dir = fs::path(VELK_MIPS_FIXTURES) / fixture;
  return {{"mod_syms.bin", file_text(testsupport::read_file(dir / "mod_syms.bin"))},
          {"mod_binary.bin", file_text(testsupport::read_file(dir / "mod_binary.bin"))}};
}

class Linking : public ::testing::Test {
 protected:
  Linking() {
    register_export("add_ten", add_ten);
    register_config_exports();
    set_base_events({"base0", "base1"});
    folder.runtime.base_event_count = 2;
    folder.runtime.sections = {{kGameRom, 3}};
    // The runtime is handed a pointer to a member of this fixture, so the destructor takes it back
    // before the member is gone.
    runtime::set_mod_services(&services);
    // A, with its native library "extra" that also exports "twice".
    auto a = fixture_files("link_a");
    a["mod.json"] = mod_manifest("A", config_level(3) + R"("native_libraries":{"extra":["twice"]},)");
    folder.add_folder("a", a);
    folder.add_file(fs::path(VELK_NATIVE_MODS) / "extra_library.so", "extra.so");
  }
  ~Linking() override {
    set_base_events({});
    runtime::set_mod_services(nullptr);
  }

  // Mod A is required and present. C is optional and is not added to the folder, so B loads with
  // an import that has nothing behind it.
  void add_b() {
    auto b = fixture_files("link_b");
    b["mod.json"] = mod_manifest("B", config_level(7) + R"("dependencies":["A"],"optional_dependencies":["C"],)");
    folder.add_folder("b", b);
  }

  uint64_t call(const std::string& mod_id, const std::string& name, uint64_t a0) {
    ModHandle& mod = folder.mod(mod_id);
    quorl_context ctx{};
    ctx.gpr[r_sp] = sign_extend32(kStack);
    ctx.gpr[r_a0] = a0;
    // The pointer leads into this same context, so a copy of ctx would still refer to the
    // original.
    ctx.odd_float_view = reinterpret_cast<uint8_t*>(&ctx) + kOddViewFr0;
    mod.code_handle->function_at(mod.exported_functions_by_name.at(name)).function()(folder.rdram(), &ctx);
    return ctx.gpr[r_v0];
  }

  modtest::ModsFolder folder;
  // Declared after folder because members are built in this order and this one needs the folder's
  // context.
  ManagerModServices services{*folder.context};
};

TEST_F(Linking, ImportsReachOtherModsTheRuntimeAndTheCallersOwnOptions) {
  add_b();
  const auto errors = folder.load();
  ASSERT_TRUE(errors.empty()) << errors[0].mod_id << ": " << errors[0].error_param;
  // a_value(4) = 21, add_ten(4) = 14, and B's own "level" (A's is 3).
  EXPECT_EQ(call("B", "b_compute", 4), 42u);
  EXPECT_EQ(call("B", "b_twice", 5), 110u) << "the translated function of A, not its library's";
}

TEST_F(Linking, CallbacksGetTheEventsIndexInTheEventTable) {
  add_b();
  const auto errors = folder.load();
  ASSERT_TRUE(errors.empty()) << errors[0].mod_id << ": " << errors[0].error_param;
  // A's events follow the two base events: its event 1 is index 3.
  EXPECT_EQ(folder.mod("A").code_handle->first_event_index(), 2u);
  // Two base events and A's two.
  EXPECT_EQ(event_table().size(), 4u);
  call("A", "a_fire", 3);
  // Each call starts with a fresh context, so the value read back was stored outside the registers
  // by the callback.
  EXPECT_EQ(call("B", "b_read_seen", 0), 3u);
  quorl_context ctx{};
  ctx.gpr[r_a0] = 2;
  ctx.gpr[r_sp] = sign_extend32(kStack);
  quorl_trigger_event(folder.rdram(), &ctx, 1);
  EXPECT_EQ(call("B", "b_read_seen", 0), 2003u);
}

TEST_F(Linking, CallingAnImportOfAnAbsentOptionalDependencyIsFatal) {
  add_b();
  const auto errors = folder.load();
  ASSERT_TRUE(errors.empty()) << errors[0].mod_id << ": " << errors[0].error_param;
  // The load above succeeded without C; only the call of its function ends the process, here the
  // child that EXPECT_EXIT starts.
  EXPECT_EXIT(call("B", "b_missing", 1), ::testing::ExitedWithCode(1),
              "Fatal error in mod \"B\": Called function \"f\" in unmet optional dependency \"C\"\\.");
}

// Mods whose one function (jr ra; nop) links to something that is not there.
TEST_F(Linking, WhatCannotBeBoundRefusesTheMod) {
  using modtest::SymbolFile;
  struct Case {
    const char* name;
    SymbolFile file;
    const char* param;
  };
  // Each case gets its own symbol file with A as dependency 0 and one function of 8 bytes, two
  // instructions. The lines below add the one link that cannot be resolved.
  auto base = [] {
    SymbolFile file;
    file.dependencies.push_back({0, file.name("A")});
    file.sections.push_back({.vram = 0x80400000, .size = 8, .functions = {{0, 8}}});
    return file;
  };
  Case cases[] = {{"undeclared event", base(), "Event for callback not found:A:nope"},
                  {"missing export", base(), "Imported function not found:A:nothing"},
                  {"missing game function", base(), "Reference symbol does not exist:section: 3 func offset: 0x1c0"}};
  // The name is added through the same file that refers to it.
  cases[0].file.dependency_events.push_back({cases[0].file.name("nope"), 0});
  cases[0].file.callbacks.push_back({0, 0});
  cases[1].file.imports.push_back({cases[1].file.name("nothing"), 0});
  cases[2].file.sections[0].relocs.push_back({0, 4, 0x1c0, kGameRom});
  // jal 0 (to be relocated), nop: the call lies in the function's delay-slot pair.
  const std::string code("\x0C\x00\x00\x00\x00\x00\x00\x00", 8);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder of its own keeps each broken mod apart from the other cases and from the fixture's
    // mods.
    modtest::ModsFolder fresh;
    fresh.runtime.sections = folder.runtime.sections;
    auto a = fixture_files("link_a");
    a["mod.json"] = mod_manifest("A");
    fresh.add_folder("a", a);
    // The length is given because the code contains zero bytes: without it the string would end
    // after the first 2 of 8 bytes.
    const std::string jr_ra("\x03\xE0\x00\x08\x00\x00\x00\x00", 8);
    fresh.add_folder("m", {{"mod.json", mod_manifest("m", R"("dependencies":["A"],)")},
                           {"mod_syms.bin", file_text(c.file.bytes())},
                           {"mod_binary.bin", c.file.sections[0].relocs.empty() ? jr_ra : code}});
    const auto errors = fresh.load();
    // Just one error, and it names m: mod A, which it depends on, is not reported.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "m");
    EXPECT_EQ(errors[0].error_param, c.param);
  }
}

}  // namespace linking_test
}  // namespace
}  // namespace quorl::mods
