#include "tests/support/runtime_game.h"

#include "game/audio/contract.h"
#include "game/boot/boot.h"
#include "game/functions.h"
#include "runtime/registration.h"
#include "runtime/replacements.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/game_world.h"

namespace gametest {

namespace {

uint64_t pair(const quorl_context* ctx, int first) {
  return uint64_t{quorl::arg_u32(ctx, first)} << 32 | quorl::arg_u32(ctx, first + 1);
}
// The console kit's signed 64-bit compare (0 less, 1 equal, 2 greater) and conversion to float.
void compare_s64(uint8_t*, quorl_context* ctx) {
  const int64_t a = static_cast<int64_t>(pair(ctx, quorl::r_a0)), b = static_cast<int64_t>(pair(ctx, quorl::r_a2));
  quorl::set_gpr_s32(ctx, quorl::r_v0, a < b ? 0 : a == b ? 1 : 2);
}
void s64_to_float(uint8_t*, quorl_context* ctx) {
  quorl::set_fpr_f32(ctx, 0, static_cast<float>(static_cast<int64_t>(pair(ctx, quorl::r_a0))));
}

}  // namespace

testsupport::CartridgeBuilder boot_cartridge() {
  testsupport::CartridgeBuilder cart;
  cart.put_u32(0, 0x80371240u).put(0x20, {'V', 'E', 'L', 'K', 'O', 'R', '2', ' '});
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

bool translated(uint32_t vram) {
  for (auto table : game::game_function_tables()) {
    for (const GameFunction& f : table) {
      if (f.vram == vram && f.func != &game::stand_in) return true;
    }
  }
  return false;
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
  add_once(game::audio::kCompareS64.vram, compare_s64, 0);
  add_once(game::audio::kS64ToFloat.vram, s64_to_float, 0);
  if (unbuilt_no_ops) {
    for (const game::Service& s : contract_services()) add_once(s.vram, game::stand_in, 8);
  }
  return out;
}

}  // namespace gametest
