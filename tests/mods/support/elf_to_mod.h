#pragma once
// Turns a MIPS program linked with its relocations kept (ld --emit-relocs) into a code mod's two
// files, "mod_syms.bin" and "mod_binary.bin". A side list names what the program's code cannot
// say itself, one entry a line ("#" starts a comment):
//
//   game_section ROM VRAM SIZE     a code section of the game
//   game NAME VRAM                 a game function: references become game-section relocations
//   import NAME DEPENDENCY         a function of another mod ("*" the runtime)
//   event NAME                     an event of the mod: calls to NAME trigger it
//   export NAME                    a function of the mod exported under its name
//   dependency ID                  a dependency (also named by imports and callbacks)
//   callback FUNCTION DEPENDENCY EVENT
//   hook FUNCTION ROM VRAM [return]
//   replace FUNCTION ROM VRAM [FLAGS]
//
// Each allocated section becomes a mod section (a zero-filled one joins the section before it
// when it follows directly), each function symbol a function, and each R_MIPS_32, R_MIPS_26,
// R_MIPS_HI16 and R_MIPS_LO16 relocation a relocation: to an import, an event, a game section, or
// the mod section that holds the linked target.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/mods/support/mips_elf.h"

namespace modtest {

struct FixtureSide {
  struct GameSection {
    uint32_t rom = 0, vram = 0, size = 0;
  };
  struct GameFunction {
    std::string name;
    uint32_t vram = 0;
  };
  struct Import {
    std::string name, dependency;
  };
  struct Callback {
    std::string function, dependency, event;
  };
  struct GameHook {
    std::string function;
    uint32_t rom = 0, vram = 0, flags = 0;
  };
  std::vector<GameSection> game_sections;
  std::vector<GameFunction> game_functions;
  std::vector<Import> imports;
  std::vector<std::string> events;
  std::vector<std::string> exports;
  std::vector<std::string> dependencies;  // in the order first named
  std::vector<Callback> callbacks;
  std::vector<GameHook> hooks;
  std::vector<GameHook> replacements;
};

bool parse_fixture_side(const std::string& text, FixtureSide& side, std::string& error);

// A linker script that places the program at `link_address` (.text, .rodata, .data, .bss) and
// gives every game function its address and every import and event an address of its own.
std::string fixture_link_script(const FixtureSide& side, uint32_t link_address);

bool convert_fixture(const MipsElf& elf, const FixtureSide& side, std::vector<uint8_t>& symbols,
                     std::vector<uint8_t>& binary, std::string& error);

}  // namespace modtest
