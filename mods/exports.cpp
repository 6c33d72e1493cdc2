/*
 * Implements the functions that mods call to read their configuration, version and paths, to
 * change the save file, and to get a hooked function's result. An export takes its arguments from
 * the caller's registers, asks the host for the answer and writes it to v0, v1 or f0, or for the
 * version to console memory. Text goes in through read_rdram_string and out through
 * return_string_in_rdram. The hook exports read the register record on top of the hook context
 * stack instead of the live registers. The two register functions at the end bind the import names
 * to the code.
 */
#include "mods/exports.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <variant>

#include "mods/config.h"
#include "runtime/heap.h"
#include "runtime/hook_stack.h"
#include "runtime/mod_access.h"
#include "runtime/saves.h"
#include "runtime/sections.h"

namespace quorl::mods {
namespace {

// The console address of the first byte of rdram: a host pointer becomes a console address by
// subtracting rdram and adding this.
constexpr uint32_t kConsoleBase = 0x80000000u;

// Console addresses are carried sign-extended in 64 bits, so 0x80001000 becomes
// 0xFFFFFFFF80001000.
uint64_t console_address_arg(const quorl_context* ctx, int reg) { return sign_extend32(arg_u32(ctx, reg)); }

// The absolute form of a host path in UTF-8, as a new heap string in v0.
void return_path_in_rdram(uint8_t* rdram, quorl_context* ctx, const std::filesystem::path& path) {
  // The error_code overload reports failure without throwing; the path is then returned in the
  // form it was given.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  // The view passed on below borrows this string's bytes, so the string must stay alive until the
  // copy into console memory is done.
  const std::u8string text = absolute.u8string();
  return_string_in_rdram(rdram, ctx, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

// ---- configuration, save file, folders, version, dependencies ----------------------------------

// An option's value as the two numeric configuration exports give it: the Enum choice's index,
// the Number (cut toward zero into 32 bits after clamping, for the integer form) or the Bool as 0
// or 1; a String or a missing option gives 0.
struct ConfigNumber {
  // Both forms are filled together, so the two numeric exports differ only in the field they
  // return.
  uint32_t as_u32 = 0;
  double as_double = 0.0;
};

// The tuple positions follow the option type: 1 Enum, 2 Number, 3 String, 4 Bool. A Number of
// 3000000000.0 gives 2147483647 in the integer form but stays 3000000000.0 in the double form.
ConfigNumber config_number(const runtime::ModConfigValue& value) {
  switch (config::value_type(value)) {
    case config::ConfigOptionType::Enum:
      return {std::get<1>(value), static_cast<double>(std::get<1>(value))};
    case config::ConfigOptionType::Number:
      return {static_cast<uint32_t>(config::clamp_to_int32(std::get<2>(value))), std::get<2>(value)};
    case config::ConfigOptionType::Bool:
      return std::get<4>(value) ? ConfigNumber{1, 1.0} : ConfigNumber{};
    case config::ConfigOptionType::String:
    case config::ConfigOptionType::None:
      break;
  }
  return {};
}

// The option's id is the string at a0. A result of 0 can mean a stored zero, a String option or a
// missing one; the caller cannot tell them apart.
void quorl_get_config_u32(uint8_t* rdram, quorl_context* ctx, size_t mod_index) {
  const ConfigNumber number = config_number(get_mod_config_value(mod_index, read_rdram_string(rdram, ctx)));
  set_gpr_s32(ctx, r_v0, number.as_u32);
}

// Takes the same path as the integer form, but the result goes to f0 and v0 is left alone.
void quorl_get_config_double(uint8_t* rdram, quorl_context* ctx, size_t mod_index) {
  const ConfigNumber number = config_number(get_mod_config_value(mod_index, read_rdram_string(rdram, ctx)));
  set_fpr_f64(ctx, 0, number.as_double);
}

// A String option gives a new heap block that the mod owns and hands back with
// quorl_free_config_string. An empty text still gets a block holding its zero byte, so v0 = 0
// means that the option is missing, is not a String, or that no block could be had.
void quorl_get_config_string(uint8_t* rdram, quorl_context* ctx, size_t mod_index) {
  const runtime::ModConfigValue value = get_mod_config_value(mod_index, read_rdram_string(rdram, ctx));
  if (const std::string* text = std::get_if<3>(&value)) {
    return_string_in_rdram(rdram, ctx, *text);
  } else {
    ctx->gpr[r_v0] = 0;
  }
}

// The strings are ordinary blocks of the console heap, so the heap's own free export releases
// them.
void quorl_free_config_string(uint8_t* rdram, quorl_context* ctx) { quorl_free(rdram, ctx); }

// Writes major, minor and patch as three 32-bit words to the addresses in a0, a1 and a2; v0 is not
// set.
void quorl_get_mod_version(uint8_t* rdram, quorl_context* ctx, size_t mod_index) {
  const Version version = get_mod_version_locked(mod_index);
  write_u32(rdram, console_address_arg(ctx, r_a0), version.major);
  write_u32(rdram, console_address_arg(ctx, r_a1), version.minor);
  write_u32(rdram, console_address_arg(ctx, r_a2), version.patch);
}

void quorl_change_save_file(uint8_t* rdram, quorl_context* ctx, size_t mod_index) {
  // The runtime refuses a mod id or name that would leave the saves folder.
  change_save_file(get_mod_id_locked(mod_index), read_rdram_string(rdram, ctx));
}

// As with the other path exports, each call allocates a new string that belongs to the mod.
void quorl_get_save_file_path(uint8_t* rdram, quorl_context* ctx) {
  return_path_in_rdram(rdram, ctx, get_save_file_path());
}

void quorl_get_mod_folder_path(uint8_t* rdram, quorl_context* ctx) {
  return_path_in_rdram(rdram, ctx, get_mods_folder_path());
}

void quorl_get_mod_file_path(uint8_t* rdram, quorl_context* ctx, size_t mod_index) {
  return_path_in_rdram(rdram, ctx, get_mod_file_path_locked(mod_index));
}

// The signed result is passed on unchanged, so a negative code reaches the mod as a negative s32.
void quorl_is_dependency_met(uint8_t* rdram, quorl_context* ctx, size_t mod_index) {
  const int32_t met = is_dependency_met_locked(mod_index, read_rdram_string(rdram, ctx));
  set_gpr_s32(ctx, r_v0, static_cast<uint32_t>(met));
}

// ---- hook return values ------------------------------------------------------------------------

// The registers of the hooked point whose hook is running; outside any hook the zero record.
const quorl_context& hooked_point() { return hook_context_stack().back(); }

// Takes the low 32 bits of the recorded v0. It also serves the u32 and pointer names, since a
// 32-bit result is sign-extended in its register whatever its C type.
void quorlhook_get_return_s32(uint8_t*, quorl_context* ctx) {
  set_gpr_s32(ctx, r_v0, static_cast<uint32_t>(hooked_point().gpr[r_v0]));
}

// Cuts to 16 bits first and then extends the sign: a recorded 0x00018000 gives -32768.
void quorlhook_get_return_s16(uint8_t*, quorl_context* ctx) {
  const auto value = static_cast<int16_t>(hooked_point().gpr[r_v0]);
  ctx->gpr[r_v0] = static_cast<uint64_t>(static_cast<int64_t>(value));
}

// Cuts to 16 bits and fills with zeros: a recorded 0x00018000 gives 32768.
void quorlhook_get_return_u16(uint8_t*, quorl_context* ctx) {
  ctx->gpr[r_v0] = static_cast<uint16_t>(hooked_point().gpr[r_v0]);
}

// Same as the s16 form with 8 bits: a recorded 0x80 gives -128, where the u8 form gives 128.
void quorlhook_get_return_s8(uint8_t*, quorl_context* ctx) {
  const auto value = static_cast<int8_t>(hooked_point().gpr[r_v0]);
  ctx->gpr[r_v0] = static_cast<uint64_t>(static_cast<int64_t>(value));
}

void quorlhook_get_return_u8(uint8_t*, quorl_context* ctx) {
  ctx->gpr[r_v0] = static_cast<uint8_t>(hooked_point().gpr[r_v0]);
}

// The console's pair: high word in v0, low word in v1.
void quorlhook_get_return_s64(uint8_t*, quorl_context* ctx) {
  const quorl_context& top = hooked_point();
  set_gpr_s32(ctx, r_v0, static_cast<uint32_t>(top.gpr[r_v0]));
  set_gpr_s32(ctx, r_v1, static_cast<uint32_t>(top.gpr[r_v1]));
}

// The two words carry the same bits for signed and unsigned, so the signed form does the work.
void quorlhook_get_return_u64(uint8_t* rdram, quorl_context* ctx) { quorlhook_get_return_s64(rdram, ctx); }

// Moves the low 32 bits of the recorded f0 as they are; no number conversion takes place.
void quorlhook_get_return_float(uint8_t*, quorl_context* ctx) {
  set_fpr_u32(ctx, 0, static_cast<uint32_t>(hooked_point().fpr[0]));
}

// A double result fills f0's whole slot in both float modes (with FR=0, f1 is that slot's upper
// half), so the slot is copied whole. The record's odd-register view still points into the live
// context, which the hook has changed since, so it is never read through.
void quorlhook_get_return_double(uint8_t*, quorl_context* ctx) { ctx->fpr[0] = hooked_point().fpr[0]; }

}  // namespace

// Takes its address from a0, so an export that uses it must have its string as the first argument.
std::string read_rdram_string(const uint8_t* rdram, const quorl_context* ctx) {
  std::string text;
  const uint32_t start = arg_u32(ctx, r_a0);
  if (start < kConsoleBase || start >= kConsoleReadWriteEnd) return text;
  // Whichever limit comes first ends the text: from 0x9FFFFFF0 at most 16 bytes are read, because
  // the memory ends at 0xA0000000.
  const uint64_t end = std::min<uint64_t>(kConsoleReadWriteEnd, uint64_t{start} + kMaxConsoleStringLength);
  for (uint64_t address = start; address < end; ++address) {
    const uint8_t byte = read_u8(rdram, sign_extend32(static_cast<uint32_t>(address)));
    if (byte == 0) break;
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

void return_string_in_rdram(uint8_t* rdram, quorl_context* ctx, std::string_view text) {
  // Set first, so that both early returns below report failure as 0.
  ctx->gpr[r_v0] = 0;
  // Leaves room for the zero byte at any length: 5 bytes take a block of 16, 15 take 16, and 16
  // take 32. The sum is made in 64 bits so that it can be tested against the 32-bit size the heap
  // takes.
  const uint64_t block_size = (uint64_t{text.size()} + 16) & ~uint64_t{15};
  if (block_size > UINT32_MAX) return;
  void* block = alloc_rdram_heap(rdram, static_cast<uint32_t>(block_size));
  if (block == nullptr) return;
  // A block 0x400000 bytes into rdram gets the console address 0x80400000.
  const auto address = static_cast<uint32_t>(static_cast<uint8_t*>(block) - rdram + kConsoleBase);
  copy_to_console(rdram, sign_extend32(address), reinterpret_cast<const uint8_t*>(text.data()), text.size());
  write_u8(rdram, sign_extend32(address + static_cast<uint32_t>(text.size())), 0);
  set_gpr_s32(ctx, r_v0, address);
}

// The strings are the names mods import, so renaming one breaks the mods that use it. The
// _with_mod form is for functions that take the calling mod's index as their third parameter; the
// others go through register_export.
void register_config_exports() {
  register_export_with_mod("quorl_get_config_u32", quorl_get_config_u32);
  register_export_with_mod("quorl_get_config_double", quorl_get_config_double);
  register_export_with_mod("quorl_get_config_string", quorl_get_config_string);
  register_export("quorl_free_config_string", quorl_free_config_string);
  register_export_with_mod("quorl_get_mod_version", quorl_get_mod_version);
  register_export_with_mod("quorl_change_save_file", quorl_change_save_file);
  register_export("quorl_get_save_file_path", quorl_get_save_file_path);
  register_export("quorl_get_mod_folder_path", quorl_get_mod_folder_path);
  register_export_with_mod("quorl_get_mod_file_path", quorl_get_mod_file_path);
  register_export_with_mod("quorl_is_dependency_met", quorl_is_dependency_met);
}

// None of these needs the mod index, because the answer comes from the running hook's record.
void register_hook_exports() {
  register_export("quorlhook_get_return_s32", quorlhook_get_return_s32);
  register_export("quorlhook_get_return_u32", quorlhook_get_return_s32);
  register_export("quorlhook_get_return_ptr", quorlhook_get_return_s32);
  register_export("quorlhook_get_return_s16", quorlhook_get_return_s16);
  register_export("quorlhook_get_return_u16", quorlhook_get_return_u16);
  register_export("quorlhook_get_return_s8", quorlhook_get_return_s8);
  register_export("quorlhook_get_return_u8", quorlhook_get_return_u8);
  register_export("quorlhook_get_return_s64", quorlhook_get_return_s64);
  register_export("quorlhook_get_return_u64", quorlhook_get_return_u64);
  register_export("quorlhook_get_return_float", quorlhook_get_return_float);
  register_export("quorlhook_get_return_double", quorlhook_get_return_double);
}

}  // namespace quorl::mods
