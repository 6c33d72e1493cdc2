#pragma once
// The game's function tables laid out for a boot on the runtime (tests/support/boot_scenario.h):
// one SyntheticGame section with every row of game_function_tables(), the functions a scenario
// puts in their place, no-ops at the contract addresses no table holds and the runtime's
// replacements.
//
//     testsupport::SyntheticGame synthetic;
//     const gametest::RuntimeTables tables = gametest::add_game_tables(synthetic, {{0x80097560, sound_init}});
//     synthetic.register_sections();
#include <cstdint>
#include <map>
#include <set>

#include "runtime/quorl.h"
#include "tests/support/cartridge.h"
#include "tests/support/synthetic_game.h"

namespace gametest {

struct RuntimeTables {
  std::map<uint32_t, quorl_func*> real;  // the rows a function of the scenario took over
  std::set<uint32_t> in_tables;          // every address a table holds
};

// The body a scenario puts at services it walks past: no effect, v0 = 0.
void answer_zero(uint8_t* rdram, quorl_context* ctx);

// `replace` takes the place of the rows at its addresses and is added where no table holds one.
// With `unbuilt_no_ops`, every contract service no table holds gets answer_zero, so that a
// scenario can walk past services its synthetic image has no data for.
RuntimeTables add_game_tables(testsupport::SyntheticGame& game, const std::map<uint32_t, quorl_func*>& replace,
                              bool unbuilt_no_ops = false);

// The game's identifier, which a scenario's update slot hands request_game_start.
inline constexpr char kBootGameId[] = "velkor.n64.us.1.0";
// A synthetic cartridge with the header words the runtime checks (its first word, the internal
// name) and the constants of the game's data that every boot reads.
testsupport::CartridgeBuilder boot_cartridge();
// The front end's start-up data on `cart`, which gameInit and the first front-end frame read: the
// title screen set's three first windows, each with an empty element list and empty input masks
// and handlers; the four control panels, each list in the code segment's code bytes (which the
// translated game never reads) with its rows at elements kPanelRow.. and the style's name at
// element kPanelStyleName; and the second control style's preset.
void put_front_end_start(testsupport::CartridgeBuilder& cart);
inline constexpr int kPanelRow = 6, kPanelStyleName = 24;
// Console address of control panel `panel`'s element list, and element n of a list.
inline constexpr uint32_t panel_list(int panel) { return 0x80090000u + 0x200u * static_cast<uint32_t>(panel); }
inline constexpr uint32_t list_element(uint32_t list, int n) { return list + 16u * static_cast<uint32_t>(n); }
// Word k of the second control style's preset.
uint32_t panel_preset_word(int k);

// Registers the game's entry over the image, with `on_init` as the initialisation callback (run
// after the code copy, before the entry), and stores the image where the runtime looks for it.
bool register_game_boot(const testsupport::CartridgeBuilder& cart, quorl_func* on_init);

}  // namespace gametest
