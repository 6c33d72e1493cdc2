/*
 * Joins the rows of the per-folder function tables into one list, sorted by offset, and hands it
 * to the runtime as a single code section.
 */
#include "game/functions.h"

#include <algorithm>

namespace game {

std::vector<std::span<const GameFunction>> game_function_tables() {
  return {system_functions(),  host_functions(),      replacement_functions(), graphics_functions(),
          draw2d_functions(),  devices_functions(),   gameplay_functions(),    boot_functions(),
          units_functions(),   collision_functions(), scene_functions(),       weapons_functions(),
          objects_functions(), frontend_functions(),  audio_functions()};
}

void register_game_code() {
  // Built on the first call and never freed, because the section keeps a raw pointer into the
  // vector.
  static std::vector<FunctionEntry>* entries = [] {
    auto* out = new std::vector<FunctionEntry>;
    for (auto table : game_function_tables()) {
      // Offsets count from the section start: 0x8009A95C becomes 0x2995C.
      for (const GameFunction& f : table) out->push_back({f.func, f.vram - kCodeVram, f.size});
    }
    std::sort(out->begin(), out->end(),
              [](const FunctionEntry& a, const FunctionEntry& b) { return a.offset < b.offset; });
    return out;
  }();
  static CodeSection section{kCodeRom, kCodeVram, kCodeSize, entries->data(), entries->size(),
                             nullptr, 0, 0};
  register_code_sections(CodeSectionTable{&section, 1, 1}, {});
}

}  // namespace game
