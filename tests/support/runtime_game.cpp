/*
 * Prepares what a test needs to boot the game on the runtime: a small cartridge image holding the
 * data the start-up code reads, and a table that gives each address one function. Data known by
 * console address is written at the matching image offset, found by moving the address from the
 * code segment's base in memory to its base in the cartridge. The function table is filled in
 * order of precedence, and the entry point is registered together with the image.
 */
#include "tests/support/runtime_game.h"

#include <utility>

#include "game/boot/boot.h"
#include "game/frontend/controls.h"
#include "game/frontend/menus.h"
#include "game/frontend/windows.h"
#include "game/functions.h"
#include "runtime/registration.h"
#include "runtime/replacements.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/game_world.h"

namespace gametest {

void answer_zero(uint8_t* /*rdram*/, quorl_context* ctx) { ctx->gpr[quorl::r_v0] = 0; }

testsupport::CartridgeBuilder boot_cartridge() {
  testsupport::CartridgeBuilder cart;
  cart.put_u32(0, 0x80371240u).put(0x20, {'V', 'E', 'L', 'K', 'O', 'R', '2', ' '});
  // The doubles 2^32, 65536.0 and 2^32 the kit's conversion of the window clock reads.
  const std::pair<uint32_t, uint64_t> clock_constants[] = {
      {0x800774E0, 0x41F0000000000000}, {0x800774E8, 0x40F0000000000000}, {0x800774F0, 0x41F0000000000000}};
  // The high word goes first, as a big-endian double lies in memory: 2^32 is stored as 0x41F00000,
  // then 0.
  for (auto [vram, bits] : clock_constants) {
    const uint32_t at = vram - game::kCodeVram + game::kCodeRom;
    cart.put_u32(at, static_cast<uint32_t>(bits >> 32)).put_u32(at + 4, static_cast<uint32_t>(bits));
  }
  return cart;
}

namespace {

uint32_t rom_of(uint32_t vram) { return vram - game::kCodeVram + game::kCodeRom; }

}  // namespace

// Past word 0, each k gives its own address, such as 0x8011000C for k = 3.
uint32_t panel_preset_word(int k) {
  return k == 0 ? game::frontend::controls::kRowZeroLabel : 0x80110000u + 4 * static_cast<uint32_t>(k);
}

void put_front_end_start(testsupport::CartridgeBuilder& cart) {
  namespace fe = game::frontend;
  for (uint32_t w : {fe::title::kTitleWindow, fe::title::kNoControllerWindow, fe::title::kTvTypeWindow}) {
    // One address, 0x20 bytes past the start of the definition, serves all three pointers of a
    // window.
    const uint32_t empty = w + 0x20;
    for (uint32_t word : {fe::window_def::kElements, fe::window_def::kMasks, fe::window_def::kHandlers}) {
      cart.put_u32(rom_of(w + word), empty);
    }
  }
  constexpr int kPanelElements = 26;
  for (int p = 0; p < 4; ++p) {
    // Lists lie 0x200 bytes apart, and 26 elements of 16 bytes take 0x1A0, so the four do not
    // overlap.
    const uint32_t list = panel_list(p);
    cart.put_u32(rom_of(fe::controls::kPanels[p] + fe::window_def::kElements), list);
    for (int n = 0; n < kPanelElements; ++n) {
      // Text falls on elements 6, 8, up to 22, and on 24; the others are images.
      const bool text = (n >= kPanelRow && n < kPanelRow + 18 && (n - kPanelRow) % 2 == 0) || n == kPanelStyleName;
      cart.put_u8(rom_of(list_element(list, n)), text ? fe::element_kind::kText : fe::element_kind::kImage);
    }
  }
  for (int k = 0; k < 18; ++k) {
    cart.put_u32(rom_of(fe::controls::kStyle2.preset + 4 * static_cast<uint32_t>(k)), panel_preset_word(k));
  }
}

bool register_game_boot(const testsupport::CartridgeBuilder& cart, quorl_func* on_init) {
  GameEntry entry;
  entry.game_id = kBootGameId;
  entry.entry_address = quorl::sign_extend32(game::kGameEntryPoint);
  entry.entry_function = game::gameEntryPoint;
  entry.on_init_callback = on_init;
  return testsupport::register_boot_image(entry, cart.bytes());
}

RuntimeTables add_game_tables(testsupport::SyntheticGame& game, const std::map<uint32_t, quorl_func*>& replace,
                              bool unbuilt_no_ops) {
  RuntimeTables out;
  for (auto table : game::game_function_tables()) {
    for (const GameFunction& f : table) {
      // Replaced rows are recorded here as well, since the table does hold their address.
      out.in_tables.insert(f.vram);
      if (auto r = replace.find(f.vram); r != replace.end()) {
        out.real[f.vram] = f.func;
        game.add(f.vram, r->second);
      } else {
        game.add(f.vram, f.func, f.size);
      }
    }
  }
  // Works on a copy, so in_tables keeps only the tables' own addresses. The first function added
  // at an address stays: table rows or their replacements, then the scenario's extra functions,
  // the runtime's slots, and last the no-ops.
  std::set<uint32_t> added = out.in_tables;
  auto add_once = [&](uint32_t vram, quorl_func* func, uint32_t size) {
    if (added.insert(vram).second) game.add(vram, func, size);
  };
  for (const auto& [vram, func] : replace) add_once(vram, func, 8);
  for (const auto& slot : tessim::replacement_slots()) add_once(slot.vram, slot.func, 0);
  if (unbuilt_no_ops) {
    for (const game::Service& s : contract_services()) add_once(s.vram, answer_zero, 8);
  }
  return out;
}

}  // namespace gametest
