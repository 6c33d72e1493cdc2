/*
 * Builds a tiny game out of native functions and MIPS words placed in a cartridge image. The
 * native functions read a0 and a1 from the context and leave their result in v0, and the tables
 * tie them to offsets in a section. install() writes the words, hands a separate patch-data image
 * to the fixed sections, then registers, initialises and loads the code section.
 */
#include "tests/mods/patch_game.h"

namespace patchgame {
namespace {

void put_words(std::vector<uint8_t>& image, size_t offset, std::initializer_list<uint32_t> words) {
  for (uint32_t word : words) {
    // Stores the highest byte first, as MIPS code lies in the image: 0x03E00008 becomes 03 E0 00
    // 08. The image must already be large enough.
    for (int i = 0; i < 4; ++i) image[offset++] = static_cast<uint8_t>(word >> (24 - 8 * i));
  }
}

// The word after this jump is its delay slot and still runs before the return, so add can compute
// v0 there.
constexpr uint32_t kJrRa = 0x03E00008;

const FunctionEntry kFunctions[] = {
    {square, 0x00, 16},          {square_plus_one, 0x10, 32}, {add, 0x30, 8},
    {shared, 0x40, 8},           {shared, 0x50, 8},           {builtin_double, 0x60, 8},
    {builtin_broken, 0x70, 8},
};
const CodeSection kSection{kSectionRom, kSectionVram, 0x100, kFunctions, std::size(kFunctions), nullptr, 0, 0};
// In the patch-data image: builtin_double at 0 and builtin_broken at 0x10, whose size runs past it.
const FunctionEntry kPatchFunctions[] = {{builtin_double, 0x00, 8}, {builtin_broken, 0x10, 0x1000}};

}  // namespace

void square(uint8_t*, quorl_context* ctx) {
  quorl::set_gpr_s32(ctx, quorl::r_v0, quorl::arg_u32(ctx, quorl::r_a0) * quorl::arg_u32(ctx, quorl::r_a0));
}

void square_plus_one(uint8_t* rdram, quorl_context* ctx) {
  // square leaves its product in v0, which the next line reads: a0 = 5 gives 25, then 26.
  square(rdram, ctx);
  quorl::set_gpr_s32(ctx, quorl::r_v0, quorl::arg_u32(ctx, quorl::r_v0) + 1);
}

void add(uint8_t*, quorl_context* ctx) {
  quorl::set_gpr_s32(ctx, quorl::r_v0, quorl::arg_u32(ctx, quorl::r_a0) + quorl::arg_u32(ctx, quorl::r_a1));
}

void shared(uint8_t*, quorl_context* ctx) { ctx->gpr[quorl::r_v0] = 0; }

void builtin_double(uint8_t*, quorl_context* ctx) {
  quorl::set_gpr_s32(ctx, quorl::r_v0, 2 * quorl::arg_u32(ctx, quorl::r_a0));
}

void builtin_broken(uint8_t*, quorl_context* ctx) { ctx->gpr[quorl::r_v0] = 1; }

std::vector<uint8_t> install() {
  std::vector<uint8_t> image(0x2000, 0);
  const size_t rom = kSectionRom;
  put_words(image, rom + 0x00, {0x00840018, 0x00001012, kJrRa, 0});  // mult a0, a0; mflo v0
  // addiu sp, -24; sw ra, 20(sp); jal square; nop; lw ra, 20(sp); addiu v0, 1; jr ra; addiu sp, 24
  put_words(image, rom + 0x10, {0x27BDFFE8, 0xAFBF0014, 0x0C000000 | ((kSquare >> 2) & 0x3FFFFFF), 0, 0x8FBF0014,
                                0x24420001, kJrRa, 0x27BD0018});
  put_words(image, rom + 0x30, {kJrRa, 0x00851021});  // addu v0, a0, a1
  put_words(image, rom + 0x40, {kJrRa, 0x00001021, kJrRa, 0x00001021});
  put_words(image, rom + 0x60, {kJrRa, 0x00841021, kJrRa, 0});

  std::vector<uint8_t> patch_data(0x20, 0);
  put_words(patch_data, 0, {kJrRa, 0x00841021});  // addu v0, a0, a0
  set_fixed_sections({CodeSection{0, kPatchVram, 0x20, kPatchFunctions, std::size(kPatchFunctions), nullptr, 0, 0}},
                     std::move(patch_data));
  register_code_sections({&kSection, 1, 1}, {});
  init_code_sections();
  // Uses the same cartridge offset at which the words were written, and 0x100 covers the whole
  // section.
  load_code_sections(kSectionRom, kSectionVram, 0x100);
  return image;
}

}  // namespace patchgame
