/*
 * Loads a folder of MIPS code as a mod, translates it and runs single functions on a register
 * context it owns. load must come first: it keeps the memory pointer that call uses and fills the
 * code context that translate and function_index read. The handle from translate goes back into
 * call, which takes an index from function_index.
 */
#include "tests/mods/translator/live_code_fixture.h"

#include <cstring>
#include <vector>

#include "mods/code_files.h"
#include "mods/loading.h"
#include "mods/packages.h"
#include "mods/translator/decoder.h"

namespace modtest {

using namespace quorl::mods;

bool LiveCodeFixture::load(uint8_t* rdram, const std::filesystem::path& folder) {
  Mipsforge::configure_instruction_decoder();
  rdram_ = rdram;
  mod_.manifest.file_handle = std::make_unique<LooseModFileHandle>(folder);
  uint32_t size = 0;
  return load_mod_code_files(context_, rdram, runtime_.sections, mod_, kModLoadAddress, size) ==
         CodeModLoadError::Good;
}

std::unique_ptr<LiveTranslatorCodeHandle> LiveCodeFixture::translate() const {
  auto handle = std::make_unique<LiveTranslatorCodeHandle>(*mod_.code_context, runtime_bindings(0),
                                                           FunctionHookMap{}, FunctionHookMap{},
                                                           std::vector<uint64_t>{}, false);
  if (handle->is_usable()) {
    for (size_t i = 0; i < mod_.section_load_addresses.size(); ++i) {
      // The int32_t cast turns an address such as 0x80200000 into a negative number, the
      // sign-extended form that registers hold.
      handle->set_section_vram(i, static_cast<int32_t>(mod_.section_load_addresses[i]));
    }
  }
  return handle;
}

size_t LiveCodeFixture::function_index(const std::string& name) const {
  const std::vector<Mipsforge::Function>& functions = mod_.code_context->functions;
  size_t index = 0;
  while (index < functions.size() && functions[index].name != name) ++index;
  return index;
}

const quorl_context& LiveCodeFixture::call(const ModCodeHandle& handle, size_t index,
                                           std::initializer_list<uint64_t> args, bool fr) {
  // The returned reference is to this one context, so the next call overwrites the earlier result.
  std::memset(&ctx_, 0, sizeof(ctx_));
  ctx_.status = fr ? quorl::kFrBit : 0;
  ctx_.float_mode = fr ? 1 : 0;
  ctx_.odd_float_view = reinterpret_cast<uint8_t*>(&ctx_) + (fr ? quorl::kOddViewFr1 : quorl::kOddViewFr0);
  ctx_.gpr[quorl::r_sp] = quorl::sign_extend32(kStackTop);
  int reg = quorl::r_a0;
  // Arguments fill consecutive register slots from a0; none go to the stack.
  for (uint64_t arg : args) ctx_.gpr[reg++] = arg;
  handle.function_at(index).function()(rdram_, &ctx_);
  return ctx_;
}

}  // namespace modtest
