// The game's table of translated functions: every address once, every function inside the code
// section, all of them reachable through the function map after a load, and every translated
// function's entry fit for a mod's jump.
#include <gtest/gtest.h>

#include <map>

#include "game/functions.h"
#include "runtime/sections.h"

namespace {
namespace functions_test {

TEST(GameFunctions, EveryAddressIsRegisteredOnceInsideTheSection) {
  std::map<uint32_t, int> seen;
  for (auto table : game::game_function_tables()) {
    for (const GameFunction& f : table) {
      EXPECT_NE(f.func, nullptr) << std::hex << f.vram;
      EXPECT_GE(f.vram, game::kCodeVram) << std::hex << f.vram;
      EXPECT_LT(f.vram, game::kCodeVram + game::kCodeSize) << std::hex << f.vram;
      if (++seen[f.vram] == 2) ADD_FAILURE() << "registered twice: 0x" << std::hex << f.vram;
    }
  }
}

// A mod's replacement or hook overwrites the first 16 bytes of a translated function's native
// entry. (Rows that share one native function on purpose, such as the shared empty routines, are
// never overwritten: loading refuses to.)
TEST(GameFunctions, EveryTranslatedFunctionHasAnEntryOnSixteenBytes) {
  for (auto table : game::game_function_tables()) {
    for (const GameFunction& f : table) {
      if (f.size == 0) continue;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(f.func) % 16, 0u) << std::hex << "0x" << f.vram;
    }
  }
}

TEST(GameFunctions, LoadedSectionFindsEveryFunction) {
  game::register_game_code();
  init_code_sections();
  load_code_sections(game::kCodeRom, game::kCodeVram, game::kCodeSize);
  for (auto table : game::game_function_tables()) {
    for (const GameFunction& f : table) EXPECT_EQ(get_function(f.vram), f.func);
  }
  EXPECT_EQ(section_load_addresses()[0], game::kCodeVram);
}

}  // namespace functions_test
}  // namespace
