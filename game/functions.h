#pragma once
// The table of translated functions. Every game folder lists its functions in one table,
// `<folder>_functions()`, a row per function next to nothing else:
//     {0x8009A95C, func_8009A95C, 0x1A4},
// and game_function_tables() gathers the tables into the game's one code section.
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/quorl.h"
#include "runtime/sections.h"

struct GameFunction {
  uint32_t vram;      // console address of the function
  quorl_func* func;   // its native translation
  uint32_t size;      // bytes of MIPS code; 0 for a routine replaced natively
};

namespace game {

constexpr uint32_t kCodeRom = 0x1000;
constexpr uint32_t kCodeVram = 0x80071000;
constexpr uint32_t kCodeSize = 0x100000;

std::span<const GameFunction> system_functions();
std::span<const GameFunction> host_functions();
// The runtime's console-library replacements, as rows of size 0.
std::span<const GameFunction> replacement_functions();
std::span<const GameFunction> graphics_functions();
std::span<const GameFunction> draw2d_functions();
std::span<const GameFunction> devices_functions();
std::span<const GameFunction> gameplay_functions();
std::span<const GameFunction> boot_functions();

std::span<const GameFunction> units_functions();
std::span<const GameFunction> collision_functions();
std::span<const GameFunction> scene_functions();
std::span<const GameFunction> weapons_functions();
std::span<const GameFunction> objects_functions();
std::span<const GameFunction> frontend_functions();
std::span<const GameFunction> audio_functions();

// Every table of every game folder.
std::vector<std::span<const GameFunction>> game_function_tables();

// Registers the game's code-section table with the runtime: one section at cartridge 0x1000,
// console 0x80071000, 0x100000 bytes, section index 0.
void register_game_code();

}  // namespace game
