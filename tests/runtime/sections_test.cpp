// The code-section table, the function map and the export registries.
#include <gtest/gtest.h>

#include "runtime/sections.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"
#include "tests/support/synthetic_game.h"

namespace {
namespace sections_test {

// The two stubs leave different values in v0, so a test can tell from the result alone which
// function an address resolved to.
void returns_one(uint8_t*, quorl_context* ctx) { ctx->gpr[quorl::r_v0] = 1; }
void returns_two(uint8_t*, quorl_context* ctx) { ctx->gpr[quorl::r_v0] = 2; }
// Adds a0, a3 and the stack word at sp + 0x14, plus floats 12 and 14, so one call shows whether
// each kind of argument arrived. The address is computed in 32 bits and then sign-extended, the
// form read_u32 is given here.
void sums_args(uint8_t* rdram, quorl_context* ctx) {
  uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
  uint32_t sum = quorl::arg_u32(ctx, quorl::r_a0) + quorl::arg_u32(ctx, quorl::r_a3) +
                 quorl::read_u32(rdram, quorl::sign_extend32(sp + 0x14));
  quorl::set_gpr_s32(ctx, quorl::r_v0, sum);
  quorl::set_fpr_f32(ctx, 0, quorl::fpr_f32(ctx, 12) + quorl::fpr_f32(ctx, 14));
}
void mod_export(uint8_t*, quorl_context*, size_t) {}
void other_mod_export(uint8_t*, quorl_context*, size_t) {}

class SectionsTest : public testsupport::ConsoleMemoryTest {
 protected:
  // Only describes the game; each test installs or registers it itself, which lets some of them
  // choose the load range.
  void SetUp() override {
    // The first address is the section's base, so the other two functions sit at offsets 0x100 and
    // 0x2F000, the offsets used in the lookups by section.
    game.add(0x80071000u, returns_one).add(0x80071100u, sums_args).add(0x800A0000u, returns_two);
  }
  testsupport::SyntheticGame game;
};

TEST_F(SectionsTest, LoadedSectionMapsEveryFunction) {
  game.install();
  testsupport::Call call(mem);
  EXPECT_EQ(call.run_at(0x80071000u).v0(), 1u);
  EXPECT_EQ(call.run_at(0x800A0000u).v0(), 2u);
  ASSERT_EQ(section_load_address_count(), 1u);
  EXPECT_EQ(section_load_addresses()[0], 0x80071000u);
  EXPECT_EQ(get_section_vram(0), 0x80071000u);
}

TEST_F(SectionsTest, CallHelperPassesRegistersStackAndFloats) {
  game.install();
  testsupport::Call call(mem);
  // The integer sum wraps at 32 bits: 0xFFFFFFF0 + 0x20 gives 0x10, and the stack word 5 makes it
  // 0x15. Stack argument 1 is the word that sums_args reads at sp + 0x14.
  call.args({0xFFFFFFF0u, 0, 0, 0x20u}).stack_arg(1, 5).f12(1.5f).f14(2.25f).run_at(0x80071100u);
  EXPECT_EQ(call.v0(), 0x15ull);
  EXPECT_EQ(call.f0(), 3.75f);
  // A 32-bit argument with its top bit set is held sign-extended in the 64-bit register.
  EXPECT_EQ(call.ctx().gpr[quorl::r_a0], 0xFFFFFFFFFFFFFFF0ull);

  // The same float sum must come out with the other float register mode, set before the arguments
  // are stored.
  testsupport::Call fr1(mem);
  fr1.float_mode(true).f12(4.0f).f14(0.5f).run_at(0x80071100u);
  EXPECT_EQ(fr1.f0(), 4.5f);
}

TEST_F(SectionsTest, SectionOutsideTheLoadedRangeIsNotLoaded) {
  game.register_sections();
  init_code_sections();
  load_code_sections(0x1000, 0x80071000u, 0xFFFFF);  // one byte short
  EXPECT_EQ(section_load_addresses()[0], 0x80071000u);  // set by init, not by a load
  // The lookup ends the process, so it runs in a death test. The load address checked above is
  // therefore no proof that the section's functions are mapped.
  EXPECT_EXIT(get_function(0x80071000u), testing::ExitedWithCode(1),
              "^Failed to find function at 0x80071000\n$");
  load_code_sections(0x1001, 0x80071000u, 0x100000);  // starts after the section
  EXPECT_EXIT(get_function(0x80071000u), testing::ExitedWithCode(1), "0x80071000");

  // The section's ROM address 0x1000 lies 0x800 past the start of the loaded range, so its base
  // becomes 0x90000000 + 0x800.
  load_code_sections(0x0800, 0x90000000u, 0x200000);  // wholly inside: loaded at its offset
  testsupport::Call call(mem);
  EXPECT_EQ(call.run_at(0x90000800u).v0(), 1u);
  EXPECT_EQ(section_load_addresses()[0], 0x90000800u);
}

TEST_F(SectionsTest, UnknownAddressInsideAFunctionIsFatal) {
  game.install();
  // The map holds entry points only: 0x80071004 lies between two registered functions but matches
  // neither.
  EXPECT_EXIT(get_function(0x80071004u), testing::ExitedWithCode(1),
              "^Failed to find function at 0x80071004\n$");
}

TEST_F(SectionsTest, AddedFunctionReplacesTheTranslatedOne) {
  game.install();
  add_loaded_function(0x80071000u, returns_two);
  testsupport::Call call(mem);
  EXPECT_EQ(call.run_at(0x80071000u).v0(), 2u);
  add_loaded_function(0x80400000u, returns_one);
  EXPECT_EQ(call.run_at(0x80400000u).v0(), 1u);
  init_code_sections();  // a new start rebuilds the map without mod additions
  EXPECT_EXIT(get_function(0x80400000u), testing::ExitedWithCode(1), "0x80400000");
}

TEST_F(SectionsTest, LookupsForTheModLoader) {
  game.install();
  EXPECT_EQ(get_section_function(0, 0x100), sums_args);
  EXPECT_EQ(get_section_function(0, 0x104), nullptr);
  EXPECT_EQ(get_section_function(0, 0x100000), nullptr);  // offset equal to the size
  EXPECT_EQ(get_section_function(1, 0), nullptr);
  EXPECT_EQ(get_section_function(0xFFFE, 0x8F000000u), nullptr);
  EXPECT_EQ(get_function_by_section_rom(0x1000, 0x800A0000u), returns_two);
  EXPECT_EQ(get_function_by_section_rom(0x2000, 0x800A0000u), nullptr);

  FunctionEntry entry{};
  // 0x2F000 is 0x800A0000 - 0x80071000. Offset 0x2F004 below is within the entry's 8 bytes and
  // still fails, as only exact starts match.
  ASSERT_TRUE(find_section_function_entry(0, 0x2F000, &entry));
  EXPECT_EQ(entry.func, returns_two);
  EXPECT_EQ(entry.size, 8u);
  EXPECT_FALSE(find_section_function_entry(0, 0x2F004, &entry));
  EXPECT_FALSE(find_section_function_entry(3, 0, &entry));

  EXPECT_EQ(get_section_relocs(0).second, 0u);
  EXPECT_EQ(get_section_relocs(9).first, nullptr);
  EXPECT_EQ(get_section_index_map().at(0x1000), 0u);

  EXPECT_FALSE(find_fixed_section_function_entry(0, 0, &entry));
  EXPECT_EQ(get_fixed_section_function_entry(0, 0), nullptr);
  // With no fixed sections, the address lookups answer with all bits set, not zero.
  EXPECT_EQ(get_fixed_section_vram(0), 0xFFFFFFFFu);
  EXPECT_EQ(get_fixed_section_rom(0), 0xFFFFFFFFu);
  EXPECT_EQ(get_fixed_section_relocs(0).second, 0u);
  EXPECT_TRUE(get_section_map().empty());
  EXPECT_TRUE(build_fixed_function_map().empty());
}

TEST_F(SectionsTest, EmptyPatchDataCopiesNothing) {
  // The marker word shows that memory was left untouched, which the returned size of 0 alone would
  // not prove.
  mem.write_u32(0x80801000u, 0xA5A5A5A5u);
  EXPECT_EQ(get_patch_data().second, 0u);
  EXPECT_EQ(copy_patch_data(rdram(), 0x80801000u), 0u);
  EXPECT_EQ(mem.read_u32(0x80801000u), 0xA5A5A5A5u);
}

TEST(Exports, FirstRegistrationOfANameStays) {
  register_export("quorl_test_export", returns_one);
  register_export("quorl_test_export", returns_two);
  EXPECT_EQ(find_export("quorl_test_export"), returns_one);
  EXPECT_EQ(find_export("no_such_export"), nullptr);

  // The name is already taken among the plain exports, yet this registration succeeds, so the two
  // registries are separate; each keeps its first entry.
  register_export_with_mod("quorl_test_export", mod_export);
  register_export_with_mod("quorl_test_export", other_mod_export);
  EXPECT_EQ(find_export_with_mod("quorl_test_export"), mod_export);
  EXPECT_EQ(find_export_with_mod("nothing"), nullptr);

  EXPECT_EQ(find_base_event("any_event"), -1);
  EXPECT_EQ(get_base_event_count(), 0u);
}

}  // namespace sections_test
}  // namespace
