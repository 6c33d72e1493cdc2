#pragma once
// A MIPS fixture (cmake/VelkMipsFixtures.cmake) loaded as a mod's code: its files read through a
// folder package's file source, its sections placed in console memory at the mods' load
// address, its code translated by the live handle and its functions called by name.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "mods/code_handle.h"
#include "mods/manager.h"
#include "tests/mods/support/loading_runtime.h"

namespace modtest {

class LiveCodeFixture {
 public:
  // Reads and places the fixture in `folder`; false when that fails.
  bool load(uint8_t* rdram, const std::filesystem::path& folder);
  // Translates the placed code and gives it the sections' addresses.
  std::unique_ptr<quorl::mods::LiveTranslatorCodeHandle> translate() const;
  Mipsforge::Context& code() { return *mod_.code_context; }

  // Index of the function exported as `name`, or the function count.
  size_t function_index(const std::string& name) const;
  // Calls function `index` of `handle` with `args` in a0.. on a fresh context in the float mode
  // (FR=1 when `fr`), the stack pointer set; answers the context after the call.
  const quorl_context& call(const quorl::mods::ModCodeHandle& handle, size_t index,
                            std::initializer_list<uint64_t> args, bool fr);

  static constexpr uint32_t kStackTop = 0x80200000;

 private:
  uint8_t* rdram_ = nullptr;
  LoadingRuntime runtime_;
  quorl::mods::ModContext context_{runtime_};
  quorl::mods::ModHandle mod_;
  quorl_context ctx_{};
};

}  // namespace modtest
