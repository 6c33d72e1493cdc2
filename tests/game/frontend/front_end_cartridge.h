#pragma once
// The front end's synthetic cartridge data for the scenarios that boot the game and press from the
// title to a match start (the front end's boot and the whole match): the windows, element lists,
// scripts and records of the screens at their game-data addresses, the match set-up record, the
// game's Controller Pak file and the model and level packages, with readers of the window stack
// that tell when a screen takes input, and the watchers that record what a run saw (the windows
// opened, the match set-up, the pak operations).
#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <vector>

#include "game/boot/boot.h"
#include "game/devices/devices.h"
#include "game/frontend/arena.h"
#include "game/frontend/controls.h"
#include "game/frontend/menus.h"
#include "game/frontend/pak_screens.h"
#include "game/frontend/teams.h"
#include "game/frontend/windows.h"
#include "game/functions.h"
#include "runtime/controller_pak.h"
#include "runtime/quorl.h"
#include "runtime/threads.h"
#include "tests/game/frontend/window_fixture.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/cartridge.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace fecart {

namespace fe = game::frontend;
namespace ms = fe::match_setup;
namespace mm = fe::main_menu;
namespace ps = fe::pak_screen;
using wintest::ElementSpec;
using wintest::Handlers;
using wintest::Masks;

constexpr uint16_t kA = 0x8000, kB = 0x4000, kZ = 0x2000, kStart = 0x1000, kCLeft = 0x0002, kCRight = 0x0001;

// Console addresses of the handlers the windows bind.
constexpr uint32_t kStartBootPakCheck = 0x800CDB20;
constexpr uint32_t kSignalMenuChoice4 = 0x800C0850, kPreviousKind = 0x800C0608, kNextKind = 0x800C0704;
constexpr uint32_t kSetElementTransparent = 0x800BFD64;
constexpr uint32_t kMenuSignalAValue = 0x800BFD84, kMenuSignalBValue = 0x800BFD94;
constexpr uint32_t kOpenVehicleScreen = 0x800C6790;

// The chosen arena: entry 3 of kind 2's list of window A, reached from entry 2; its selection is
// level 25, whose one package the level set-up loads.
constexpr uint16_t kArenaStart = 2, kArenaChosen = 3;
constexpr uint32_t kChosenLevel = 25;
constexpr uint32_t kLevelPackageOffset = 0x46B550, kLevelPackageBytes = 0x154;
constexpr uint32_t kModelPackageOffset = 0x3F6EE8, kModelPackageBytes = 11380;
// The vehicle choice table's records: entry k holds record 20 + k.
constexpr uint32_t kFirstRecord = 20;
// The pak identity of the game's file.
constexpr uint16_t kCompany = 0x3431;
constexpr uint32_t kGameCode = 0x4E564B45;
constexpr uint8_t kEffectsStep = 40, kMusicStep = 70;

inline uint32_t rom_of(uint32_t vram) { return vram - game::kCodeVram + game::kCodeRom; }

// ---- the synthetic game data ---------------------------------------------------------------------

// Writes game data at console addresses of the code segment, and takes room for element lists,
// scripts and records from its code bytes, which the translated game never reads.
class GameData {
 public:
  explicit GameData(testsupport::CartridgeBuilder& cart) : cart_(cart) {}

  void u8(uint32_t a, uint8_t v) { cart_.put_u8(rom_of(a), v); }
  void u16(uint32_t a, uint16_t v) { cart_.put_u16(rom_of(a), v); }
  void u32(uint32_t a, uint32_t v) { cart_.put_u32(rom_of(a), v); }
  void words(uint32_t a, std::initializer_list<uint32_t> values) {
    for (uint32_t v : values) u32(a, v), a += 4;
  }

  uint32_t take(uint32_t bytes) {
    const uint32_t a = next_;
    next_ += (bytes + 15) & ~15u;
    BOOT_CHECK(next_ <= kRoomEnd);
    return a;
  }

  // An ElementBehaviour whose script calls the functions in turn (each until it reports done),
  // optionally ending in a stop that closes the window's chain, with the three element actions.
  uint32_t behaviour(const std::vector<uint32_t>& calls, std::array<uint32_t, 3> actions = {},
                     bool close_chain = false) {
    const size_t n = calls.size() + (close_chain ? 1 : 0);
    const uint32_t script = n == 0 ? 0 : take(16 * static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
      const uint32_t c = script + 16 * static_cast<uint32_t>(i);
      const bool call = i < calls.size();
      u16(c + fe::element_command::kOp, call ? fe::script_op::kCall : fe::script_op::kStopCloseChain);
      u32(c + fe::element_command::kOperand, call ? calls[i] : 0);
      u32(c + fe::element_command::kNext, i + 1 < n ? c + 16 : 0);
    }
    const uint32_t b = take(fe::element_behaviour::kBytes);
    words(b, {script, 0, actions[0], actions[1], actions[2]});
    return b;
  }
  // An element that clears both menu signals as its window starts (a transparent fill).
  ElementSpec clearer() {
    return {.kind = fe::element_kind::kFillRect, .data = take(8), .behaviour = behaviour({kSetElementTransparent})};
  }
  uint32_t masks(const Masks& m, uint32_t at = 0) {
    if (at == 0) at = take(fe::input_mask::kBytes);
    words(at, {m.next, m.previous, m.back, m.other, m.action0, m.action1, m.action2});
    return at;
  }
  uint32_t handlers(const Handlers& h, uint32_t at = 0) {
    if (at == 0) at = take(fe::window_handler::kBytes);
    words(at, {h.every_frame, h.next, h.previous, h.other, h.back});
    return at;
  }
  void window(uint32_t def, const std::vector<ElementSpec>& elements, const Masks& m = {}, const Handlers& h = {}) {
    const uint32_t list = take(fe::ui_element::kBytes * static_cast<uint32_t>(elements.size() + 1));
    for (size_t i = 0; i < elements.size(); ++i) {
      const ElementSpec& e = elements[i];
      const uint32_t at = list + fe::ui_element::kBytes * static_cast<uint32_t>(i);
      u8(at + fe::ui_element::kKind, e.kind);
      u8(at + fe::ui_element::kStyle, e.style);
      u32(at + fe::ui_element::kData, e.data);
      u32(at + fe::ui_element::kBehaviour, e.behaviour);
    }
    words(def, {0, list, take(4 * fe::kPaletteEntries), masks(m), handlers(h)});
  }

 private:
  static constexpr uint32_t kRoomEnd = 0x80090000;
  testsupport::CartridgeBuilder& cart_;
  uint32_t next_ = 0x80080000;
};

inline std::vector<ElementSpec> plain(size_t n) { return std::vector<ElementSpec>(n); }

constexpr uint8_t kFocus = fe::ui_element::kFocused | fe::ui_element::kSelectable;

inline void put_screens(GameData& d) {
  // The title: A on its focused element checks the Controller Pak.
  d.window(fe::title::kTitleWindow, {{.style = kFocus, .behaviour = d.behaviour({}, {kStartBootPakCheck})}},
           {.action0 = kA});
  // Screen set 1: the base window runs the pak step every frame and, once the operation has ended,
  // hands over; the file list answers every button.
  d.window(ps::kBaseWindow, {{.behaviour = d.behaviour({ps::kStep})},
                                {.behaviour = d.behaviour({kMenuSignalAValue, ps::kFinish})}});
  d.window(ps::kFileListWindow, plain(1), {.other = kA | kB | kZ | kStart}, {.other = ps::kHandleButtons});
  // The main menu: the kind selector, the kind's name, and an element that waits for the choice
  // and dispatches it. The option window's list has the layout the menus' start relies on.
  d.window(mm::kMenuWindow,
           {{.style = kFocus, .behaviour = d.behaviour({}, {kSignalMenuChoice4, kPreviousKind, kNextKind})},
            {},
            {.behaviour = d.behaviour({kMenuSignalAValue, fe::kDispatchMenuChoice})}},
           {.action0 = kA, .action1 = kCLeft, .action2 = kCRight});
  std::vector<ElementSpec> options = plain(40);
  for (int bar : {27, 31}) options[bar].data = d.take(16);  // the volume bars' records
  d.window(mm::kOptionWindow, options);
  // Team set-up: the panels open, the screen waits for them and opens the vehicle screen. Its
  // window and the vehicle screen's show the seats' teams on a colour marker and the elements 2, 3
  // and 5 after it; a vehicle panel on its own marker, after its five model placements.
  auto main_window = [&](uint32_t def, const std::vector<uint32_t>& calls) {
    std::vector<ElementSpec> elements = plain(8);
    elements[0] = d.clearer();
    elements[1].behaviour = d.behaviour(calls);
    elements[2].data = fe::teams::kColourMarker;
    d.window(def, elements);
  };
  main_window(mm::kTeamSetupWindow, {fe::kSetUpTeams, fe::kAwaitTeamsReady, kOpenVehicleScreen});
  for (uint32_t panel : fe::teams::kPanels) d.window(panel, plain(5));
  d.masks({.other = kA}, fe::teams::kChoosingMasks);
  d.handlers({.other = fe::kConfirmTeamPanel}, fe::teams::kChoosingHandlers);
  d.masks({.back = kB}, fe::teams::kConfirmedMasks);
  d.handlers({.back = fe::kUnconfirmTeamPanel}, fe::teams::kConfirmedHandlers);
  // The vehicle screen: its panels open, it waits for them and opens the arena choice.
  main_window(mm::kVehicleWindow, {fe::kOpenVehiclePanels, fe::kAwaitVehiclesReady, fe::kOpenArenaWindow});
  for (uint32_t panel : fe::vehicles::kPanels) {
    std::vector<ElementSpec> elements = plain(18);
    for (int k = 0; k < fe::vehicles::kModels; ++k) elements[fe::vehicles::kFirstModelElement + k].data = d.take(32);
    elements[17].data = fe::teams::kColourMarker;
    d.window(panel, elements);
  }
  d.masks({.next = kCRight, .other = kA}, fe::vehicles::kChoosingMasks);
  d.handlers({.next = fe::kNextVehicleChoice, .other = fe::kConfirmVehicle}, fe::vehicles::kChoosingHandlers);
  d.handlers({.back = fe::kUnconfirmVehicle}, fe::vehicles::kConfirmedHandlers);
  for (uint32_t k = 0; k < 12; ++k) {
    d.u32(fe::vehicles::kChoices + fe::vehicles::kChoiceBytes * k + fe::vehicles::kChoiceRecord, kFirstRecord + k);
  }
  // The map windows: the marker steps with C left and right and confirms with A; an element waits
  // for the arena signal, swaps the windows or starts the match, and then closes the chain.
  for (uint32_t w : {fe::arena::kWindowA, fe::arena::kWindowB}) {
    std::vector<ElementSpec> elements = plain(9);
    elements[0] = d.clearer();
    elements[1] = {.style = kFocus,
                   .behaviour = d.behaviour({}, {fe::kConfirmArenaEntry, fe::kPreviousArenaEntry, fe::kNextArenaEntry})};
    elements[8] = {.behaviour = d.behaviour({kMenuSignalBValue, fe::kSwapArenaWindow}, {}, true)};
    d.window(w, elements, {.action0 = kA, .action1 = kCLeft, .action2 = kCRight});
  }
  const fe::arena::Lists& lists = fe::arena::lists_of(2);
  for (uint32_t i = 0; i < lists.a_count; ++i) {
    const uint32_t e = lists.a + fe::arena::entry::kBytes * i;
    d.words(e, {(10 + i) << 16 | (100 + i), 0x80300000 + i, i == 0 ? 2u : 3 + i % 3,
                i == kArenaChosen ? kChosenLevel : 0x40 + i});
  }
  d.u32(fe::arena::kCurrentWindow, fe::arena::kWindowA);
  d.u16(fe::arena::kIndex, kArenaStart);
  // The control panels: rows of labels and icons, as initFrontEndOptions fills them.
  for (uint32_t panel : fe::controls::kPanels) {
    std::vector<ElementSpec> elements = plain(26);
    for (int n = 6; n < 26; ++n) elements[n].kind = (n % 2 == 0) ? fe::element_kind::kText : fe::element_kind::kImage;
    d.window(panel, elements);
  }
}

inline void put_records(GameData& d, testsupport::CartridgeBuilder& cart) {
  // MatchSetup as the cartridge initialises it: one player, kind 1, option level 2, items and
  // free shots on.
  d.u8(ms::kPlayerCount, 1);
  d.u32(ms::kMatchKind, 1);
  d.u32(ms::kOptionLevel, 2);
  d.u32(ms::kItemsOption, 1);
  d.u32(ms::kAmmoOption, 1);
  d.u8(ms::kEffectsLevel, kEffectsStep);
  d.u8(ms::kMusicLevel, kMusicStep);
  for (uint32_t s = 0; s < 4; ++s) d.u32(ms::kSeatLevel + 4 * s, 2);
  // The game's file on the pak: name, extension, company and game code.
  for (uint32_t k = 0; k < 16; ++k) d.u8(game::pak::kGameName + k, static_cast<uint8_t>(k < 6 ? 0x1A + k : 0));
  d.u8(game::pak::kExtension, 0x1A);
  d.u16(game::pak::kCompanyCode, kCompany);
  d.u32(game::pak::kGameCode, kGameCode);

  // The shared model package (the menus load it too), whose one model fills slot 21, the shared
  // texture slot the level set-up hands on; and level 25's one package.
  gametest::PackageBuilder model;
  model.object({.models = {{{.mesh_key = 0x100, .state_key = 0x100, .texture_key = 0x1000, .texture_size = 8}}}});
  std::vector<uint16_t> slots(22, 0xFFFF);
  slots[21] = 0;
  model.slot_map(slots);
  const std::vector<uint8_t> model_stream = model.build().compressed();
  BOOT_CHECK(model_stream.size() <= kModelPackageBytes);
  cart.put(kModelPackageOffset, model_stream);
  gametest::PackageBuilder level;
  level.zone({});
  level.object({.models = {{{.mesh_key = 0x200, .state_key = 0x200}}}});
  for (uint32_t key : {0x100u, 0x200u}) {
    for (gametest::Block kind : {gametest::Block::kMesh, gametest::Block::kState}) {
      gametest::put_block(cart, kind, key, {0xDF000000, 0});  // display lists that end at once
    }
  }
  const std::vector<uint8_t> level_stream = level.build().compressed();
  BOOT_CHECK(level_stream.size() <= kLevelPackageBytes);
  cart.put(kLevelPackageOffset, level_stream);
}

// ---- readers of the window stack ------------------------------------------------------------------

inline uint32_t rd(const uint8_t* rdram, uint32_t a) { return quorl::read_u32(rdram, quorl::sign_extend32(a)); }
inline uint16_t rd16(const uint8_t* rdram, uint32_t a) { return quorl::read_u16(rdram, quorl::sign_extend32(a)); }
inline uint8_t rd8(const uint8_t* rdram, uint32_t a) { return quorl::read_u8(rdram, quorl::sign_extend32(a)); }
inline uint16_t slot_flags(const uint8_t* rdram, int n) {
  return rd16(rdram, fe::window_slot(static_cast<uint32_t>(n)) + fe::window_slot_field::kFlags);
}
inline uint32_t slot_window(const uint8_t* rdram, int n) {
  return rd(rdram, fe::window_slot(static_cast<uint32_t>(n)) + fe::window_slot_field::kDefinition);
}

// The window is open with its handler armed and no menu signal holds the input back.
inline bool armed(const uint8_t* rdram, uint32_t window) {
  if (rd16(rdram, fe::kMenuSignalA) != 0 || rd16(rdram, fe::kMenuSignalB) != 0) return false;
  for (int n = 0; n < fe::kWindowSlots; ++n) {
    if (slot_window(rdram, n) == window && (slot_flags(rdram, n) & fe::window_flag::kHandler) != 0) return true;
  }
  return false;
}

// ---- what a run saw, recorded by the scenario's watchers -------------------------------------

// The scenario's lock: the records below and what each scenario guards beside them.
inline std::mutex g_mutex;
struct WindowSeen {
  int first_frame = -1;
  bool handler = false;  // its handler was ever armed
};
inline std::map<uint32_t, WindowSeen> g_windows;  // guarded by g_mutex
inline std::vector<uint32_t> g_order;             // first appearances
inline std::map<uint32_t, quorl_func*> g_real;
inline std::atomic<int> g_front_end_frames{0};
inline std::atomic<bool> g_quit_sent{false};

struct AtSetUp {
  bool ran = false;
  uint32_t mode = 0, state = 0, kind = 0, players = 0, selection = 0, level = 0, player_setup0 = 0;
  std::array<uint32_t, 4> teams{}, types{}, vehicles{}, seat_levels{}, active_seat_levels{};
  uint32_t option_level = 0, active_option_level = 0, items = 0, active_items = 0, ammo = 0, active_ammo = 0;
  bool stack_empty = false;
};
inline AtSetUp g_at_setup;  // guarded by g_mutex

inline void front_end_frame(uint8_t* rdram, quorl_context* ctx) {
  g_real.at(fe::kFrontEndFrame.vram)(rdram, ctx);
  // The next frame waits for the controller poll this one requested, as the game's frames follow
  // the retraces on the console: each poll, and so each press, is read by exactly one frame.
  while (rd(rdram, game::kControllerPollRequest) != 0) tessim::yield_game_thread(rdram);
  const int frame = g_front_end_frames++;
  std::lock_guard lock(g_mutex);
  for (int n = 0; n < fe::kWindowSlots; ++n) {
    if (slot_flags(rdram, n) == 0) continue;
    const uint32_t w = slot_window(rdram, n);
    auto [it, fresh] = g_windows.try_emplace(w);
    if (fresh) {
      it->second.first_frame = frame;
      g_order.push_back(w);
    }
    it->second.handler |= (slot_flags(rdram, n) & fe::window_flag::kHandler) != 0;
  }
}

// Whether the window `earlier` first appeared no later than the window `later`.
inline bool seen_before(uint32_t earlier, uint32_t later) {
  const auto a = g_windows.find(earlier), b = g_windows.find(later);
  return a != g_windows.end() && b != g_windows.end() && a->second.first_frame <= b->second.first_frame;
}

// The game's file in the pak image of port 0, read back as the runtime stored it.
inline std::vector<uint8_t> game_file_on_pak() {
  const std::vector<unsigned char> bytes = testsupport::read_file(quorl::controller_pak_path(0));
  quorl::ControllerPakImage image;
  BOOT_CHECK(image.load_image(bytes.data(), bytes.size()));
  quorl::PakFileId id;
  id.company = kCompany;
  id.game = kGameCode;
  for (uint32_t k = 0; k < 6; ++k) id.name[k] = static_cast<uint8_t>(0x1A + k);
  id.extension[0] = 0x1A;
  const quorl::PakLookup found = image.find_file(id);
  BOOT_CHECK(found.code == quorl::kPakStoreOk);
  BOOT_CHECK(image.file_state(found.slot).size == 256);
  std::vector<uint8_t> file(256);
  BOOT_CHECK(image.read_file(found.slot, 0, file.data(), 256) == quorl::kPakStoreOk);
  return file;
}

inline std::array<uint32_t, 4> seat_words(const uint8_t* rdram, uint32_t base) {
  return {rd(rdram, base), rd(rdram, base + 4), rd(rdram, base + 8), rd(rdram, base + 12)};
}

inline void setup_game_mode(uint8_t* rdram, quorl_context* ctx) {
  g_real.at(game::kSetupGameMode)(rdram, ctx);
  AtSetUp s;
  s.ran = true;
  s.mode = rd(rdram, game::flow::kCurrentMode);
  s.state = rd(rdram, game::flow::kCurrentState);
  s.kind = rd(rdram, ms::kMatchKind);
  s.players = rd8(rdram, ms::kPlayerCount);
  s.selection = rd(rdram, ms::kSelection);
  s.level = rd(rdram, game::state::kLevelId);
  s.player_setup0 = rd(rdram, game::state::kPlayerSetups);
  s.teams = seat_words(rdram, ms::kSeatTeam);
  s.types = seat_words(rdram, ms::kSeatType);
  s.vehicles = seat_words(rdram, ms::kSeatVehicle);
  s.seat_levels = seat_words(rdram, ms::kSeatLevel);
  s.active_seat_levels = seat_words(rdram, ms::kActiveSeatLevel);
  s.option_level = rd(rdram, ms::kOptionLevel);
  s.active_option_level = rd(rdram, ms::kActiveOptionLevel);
  s.items = rd(rdram, ms::kItemsOption);
  s.active_items = rd(rdram, ms::kActiveItemsOption);
  s.ammo = rd(rdram, ms::kAmmoOption);
  s.active_ammo = rd(rdram, ms::kActiveAmmoOption);
  s.stack_empty = true;
  for (int n = 0; n < fe::kWindowSlots; ++n) s.stack_empty &= slot_flags(rdram, n) == 0;
  std::lock_guard lock(g_mutex);
  g_at_setup = s;
}

inline std::array<uint32_t, 3> g_pak_operation{};  // guarded by g_mutex
inline int g_pak_operations = 0;                   // guarded by g_mutex

inline void start_pak_operation(uint8_t* rdram, quorl_context* ctx) {
  {
    std::lock_guard lock(g_mutex);
    for (int n = 0; n < 3; ++n) g_pak_operation[n] = quorl::arg_u32(ctx, quorl::r_a0 + n);
    ++g_pak_operations;
  }
  g_real.at(fe::kStartPakOperation.vram)(rdram, ctx);
}

}  // namespace fecart
