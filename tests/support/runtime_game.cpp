#include "tests/support/runtime_game.h"

#include <utility>

#include "game/boot/boot.h"
#include "game/functions.h"
#include "runtime/registration.h"
#include "runtime/replacements.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/game_world.h"

namespace gametest {

testsupport::CartridgeBuilder boot_cartridge() {
  testsupport::CartridgeBuilder cart;
  cart.put_u32(0, 0x80371240u).put(0x20, {'V', 'E', 'L', 'K', 'O', 'R', '2', ' '});
  // The doubles 2^32, 65536.0 and 2^32 the kit's conversion of the window clock reads.
  const std::pair<uint32_t, uint64_t> clock_constants[] = {
      {0x800774E0, 0x41F0000000000000}, {0x800774E8, 0x40F0000000000000}, {0x800774F0, 0x41F0000000000000}};
  for (auto [vram, bits] : clock_constants) {
    const uint32_t at = vram - game::kCodeVram + game::kCodeRom;
    cart.put_u32(at, static_cast<uint32_t>(bits >> 32)).put_u32(at + 4, static_cast<uint32_t>(bits));
  }
  return cart;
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
      out.in_tables.insert(f.vram);
      if (auto r = replace.find(f.vram); r != replace.end()) {
        out.real[f.vram] = f.func;
        game.add(f.vram, r->second);
      } else {
        game.add(f.vram, f.func, f.size);
      }
    }
  }
  std::set<uint32_t> added = out.in_tables;
  auto add_once = [&](uint32_t vram, quorl_func* func, uint32_t size) {
    if (added.insert(vram).second) game.add(vram, func, size);
  };
  for (const auto& [vram, func] : replace) add_once(vram, func, 8);
  for (const auto& slot : tessim::replacement_slots()) add_once(slot.vram, slot.func, 0);
  if (unbuilt_no_ops) {
    for (const game::Service& s : contract_services()) add_once(s.vram, game::stand_in, 8);
  }
  return out;
}

}  // namespace gametest
