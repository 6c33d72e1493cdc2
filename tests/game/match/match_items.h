#pragma once
// The arena's level items in the match: the match's level (kMatchLevel) holds in its world package
// a placement of every level-item type the dispatcher knows (0..45) beside the players' start
// spots, with the game data their objects need (the armed objects' type, the animated-texture
// lists), and the run watches what became of each of them.
//
// The packages' cartridge ranges are the game's own (its level table gives level 1 a world package
// and, outside the battle modes, a second one), the entries are as short as their spawners allow,
// all item placements stand at the arena's centre and every part is the level's one object.
//
// The watchers call the real functions through g_real and only read memory: the dispatcher (per
// placement: the type, the ZoneItemSlots it took, the process records it spawned), the process
// kinds' update and draw handlers (by the kind of the record they are handed) and the queueing of
// a model part for drawing (by the ZoneItemSlot it is drawn from). At the end every type is checked
// by what it should have left: its spawned kinds updated and drawn, its slots drawn, its level
// setting written, or nothing at all.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "game/boot/boot.h"
#include "game/functions.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/scene/view_support.h"
#include "game/weapons/armed_objects.h"
#include "game/weapons/contract.h"
#include "tests/game/frontend/front_end_cartridge.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/cartridge.h"
#include "tests/support/package_builder.h"

namespace matchitems {

using namespace fecart;
namespace env = game::scene::level_environment;
namespace zone = game::scene::level_zone;
namespace slot = game::scene::zone_item_slot;
namespace dir = game::scene::package_directory;

constexpr int kItemTypes = 46;
constexpr int kZones = 6;
// Where the items stand (x, y: the arena's centre) and the values the level-setting types write.
constexpr int16_t kItemX = 0, kItemY = 0;
constexpr uint8_t kStartPointIndex = 4;  // type 17: the last of the five start points
constexpr uint8_t kStartPointValue = 7;
constexpr uint8_t kSpotGroup = 4, kSpotIndex = 4;  // type 6: the last start spot of the last group
constexpr uint8_t kAmbient = 0x04;                 // types 38 and 37: the zone's ambient colour, the clear colour
constexpr int16_t kInner = 4;                      // type 30, sub-kind 0: the zone's inner half width
constexpr uint8_t kAliasSlot = 4;                  // type 39 (mode 1): a level slot no player holds
constexpr uint8_t kPadPlayerSlot = 3;              // type 12: the level slot the set-up gives player 0
constexpr int16_t kArmedX = 256;                   // the armed object stands apart: no box may stand there
// The entry of each type: the type byte and the fields its dispatcher row and spawner read (up to
// +0xE for most, +0x14 for the buildings of type 21), zero where part 0 or a zero parameter will
// do. The entries stand one after another in one block of the item data, 16 bytes each at least.
constexpr size_t kEntryBytes = 16;
inline std::vector<uint8_t> item_entry(uint8_t t, uint32_t alias_target) {
  std::vector<uint8_t> e;
  switch (t) {
    case 6: e = {6, kSpotGroup, kSpotIndex}; break;
    case 13: e = {13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0}; break;  // a generator without a pad part
    case 17: e = {17, kStartPointIndex, 0, kStartPointValue}; break;
    case 21: e = std::vector<uint8_t>(24, 0); break;  // its generator's entry offset (+0x10) is 0
    case 30: {
      const auto lo = static_cast<uint8_t>(-kInner & 0xFF);
      e = {30, 0, 0xFF, lo, 0, 0, 0xFF, lo, 0, kInner, 0, 0, 0, kInner};
      break;
    }
    case 37:  // 21 bytes of lights and colours: a clear colour, the rest zero
      e = std::vector<uint8_t>(24, 0);
      e[1] = e[2] = e[3] = kAmbient;
      break;
    case 38: e = {38, kAmbient, kAmbient, kAmbient}; break;
    case 15: e = {15, 0, 0, 0, 0, 0, 0, 0, 1}; break;  // byte 8 = 1: spawned with two human players too
    case 12: e = {12, 0, kPadPlayerSlot}; break;  // an armed object of type 0 of player 0, its part 0
    case 45: e = {45, 0}; break;                  // a map item of unit type 0, the vehicles' type
    case 39:
      e = {39, 1, 0, kAliasSlot, static_cast<uint8_t>(alias_target >> 24), static_cast<uint8_t>(alias_target >> 16),
           static_cast<uint8_t>(alias_target >> 8), static_cast<uint8_t>(alias_target)};
      break;
    default: break;
  }
  if (e.empty()) e = {t};
  e[0] = t;
  e.resize(std::max<size_t>((e.size() + 7) & ~size_t{7}, kEntryBytes), 0);
  return e;
}
// The placements of each type beside the items' own (the players' start spots), dispatched too.
inline std::array<int, kItemTypes> g_extra_placements{};

inline std::vector<uint8_t> lighting_entry() { return item_entry(37, 0); }

// Row 0 of the armed-object types' table: a gun of model 21 (the shared slot the model package
// fills) that turns and fires now and then, takes a few hits and is worth a score.
inline void put_armed_type(GameData& d) {
  namespace at = game::weapons::armed_type;
  const uint32_t t = at::kTable;
  auto f32 = [&](uint32_t a, float v) { d.u32(a, std::bit_cast<uint32_t>(v)); };
  d.u16(t + at::kTurnRate, 0x100);
  d.u32(t + at::kFireInterval, 45);
  d.u32(t + at::kShotStrength, 5);
  d.u32(t + at::kShotSpeed, 20);
  f32(t + at::kShotSize, 1.0f);
  d.u32(t + at::kBaseModel, 21);
  d.u32(t + at::kUpperModel, 21);
  f32(t + at::kHeight, 12.0f);
  d.u32(t + at::kHalfSize, 8);
  f32(t + at::kMuzzle + 8, 10.0f);
  d.u32(t + at::kHitPoints, 60);
  d.u32(t + at::kScore, 10);
}

// The three copies of the animated-texture list (15 commands each) the kind-29 update and the level
// colours fill in: the game's data holds the commands at the other offsets, pipe syncs here, and
// the end of each list.
inline void put_texture_anim_lists(GameData& d) {
  constexpr uint32_t kFirst = 0x80125AC8, kCopyBytes = 120, kEnd = 112;
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t list = kFirst + kCopyBytes * k;
    for (uint32_t at = 0; at < kEnd; at += 8) d.words(list + at, {0xE7000000, 0});
    d.words(list + kEnd, {0xDF000000, 0});
  }
}

// The match's level: level 1, whose world package (and, in a match on time, its second package)
// the level set-up loads from the game's own cartridge ranges.
constexpr uint32_t kMatchLevel = 1;
constexpr uint32_t kMatchWorldOffset = 0x3FEA30, kMatchWorldBytes = 0x3B6E;
constexpr uint32_t kMatchSecondOffset = 0x402B18, kMatchSecondBytes = 0xE11;

// The match level's world package: its zone and object as level 25's, the target of the alias,
// one placement of every type at the items' spot and the `extra` placements (the players' start
// spots); its second package is the zone and object alone.
inline void put_item_level(GameData& d, testsupport::CartridgeBuilder& cart,
                           const std::vector<gametest::PackagePlacement>& extra = {}) {
  put_texture_anim_lists(d);
  put_armed_type(d);
  gametest::PackageBuilder level;
  // The alias stands for the scenery of type 0, whose entry comes first.
  constexpr uint32_t target = 0;
  std::vector<uint8_t> block;
  std::array<uint32_t, kItemTypes> at{};
  for (uint8_t t = 0; t < kItemTypes; ++t) {
    at[t] = static_cast<uint32_t>(block.size());
    const std::vector<uint8_t> e = item_entry(t, target);
    block.insert(block.end(), e.begin(), e.end());
  }
  const uint32_t first = level.entry(block);
  BOOT_CHECK(first == target);
  std::vector<gametest::PackagePlacement> placements;
  for (uint8_t t = 0; t < kItemTypes; ++t) {
    placements.push_back({.x = t == 12 ? kArmedX : kItemX, .y = kItemY, .entry = first + at[t]});
  }
  placements.insert(placements.end(), extra.begin(), extra.end());
  g_extra_placements = {};
  for (const gametest::PackagePlacement& p : extra) {
    BOOT_CHECK(!p.entry && !p.record.empty() && p.record[0] < g_extra_placements.size());
    ++g_extra_placements[p.record[0]];
  }
  level.zone({}, placements);
  level.object({.models = {{{.mesh_key = 0x200, .state_key = 0x200}}}});
  const std::vector<uint8_t> stream = level.build().compressed();
  BOOT_CHECK(stream.size() <= kMatchWorldBytes);
  cart.put(kMatchWorldOffset, stream);
  gametest::PackageBuilder second;
  second.zone({}, {});
  second.object({.models = {{{.mesh_key = 0x200, .state_key = 0x200}}}});
  const std::vector<uint8_t> second_stream = second.build().compressed();
  BOOT_CHECK(second_stream.size() <= kMatchSecondBytes);
  cart.put(kMatchSecondOffset, second_stream);
}

// ---- what the run saw of the items -------------------------------------------------------------

struct TypeSeen {
  int dispatched = 0;
  std::vector<uint32_t> slots;  // the ZoneItemSlots it took
  std::set<uint32_t> kinds;     // the process kinds it spawned
};
inline std::array<TypeSeen, kItemTypes> g_types;  // guarded by g_mutex
inline std::array<bool, game::kProcessKindCount> g_updated{}, g_drawn{};  // guarded by g_mutex
inline std::set<uint32_t> g_drawn_slots;                                  // guarded by g_mutex
inline std::vector<uint8_t> g_environment;  // the LevelEnvironment after the level's spawns (g_mutex)

inline uint32_t zone_slot(const uint8_t* rdram, uint32_t z, uint32_t i) {
  const uint32_t zr = rd(rdram, env::kWord) + env::kZones + env::kZoneBytes * z;
  return rd(rdram, zr + zone::kSlots) + slot::kBytes * i;
}

inline std::vector<uint8_t> environment_bytes(const uint8_t* rdram) {
  std::vector<uint8_t> out(env::kBytes);
  const uint32_t e = rd(rdram, env::kWord);
  for (uint32_t k = 0; k < env::kBytes; ++k) out[k] = rd8(rdram, e + k);
  return out;
}

// The human players of the level's set-up: with two or more the dispatcher leaves types 4, 10 and
// 24 out (the game's player-count gate).
inline uint32_t g_humans_at_load = 0;  // guarded by g_mutex

// The dispatcher, once per placement of the match (the mission of the run's end has its own
// level): the slots its spawn took (the zones' counters before and after) and the records it
// spawned (serials from the spawn counter before on).
constexpr uint32_t kMatchMode = 5;
inline void spawn_level_item(uint8_t* rdram, quorl_context* ctx) {
  if (rd(rdram, game::state::kGameMode) != kMatchMode) {
    g_real.at(game::weapons::kSpawnLevelItem.vram)(rdram, ctx);
    return;
  }
  const uint32_t entry = quorl::arg_u32(ctx, quorl::r_a0), directory = quorl::arg_u32(ctx, quorl::r_a1);
  const uint32_t type = rd8(rdram, entry);
  std::array<uint32_t, kZones> before{};
  for (uint32_t z = 0; z < kZones; ++z) before[z] = rd(rdram, directory + dir::kZoneSlotsTaken + 4 * z);
  const uint32_t serial = rd(rdram, game::kProcessSpawnCounter);
  g_real.at(game::weapons::kSpawnLevelItem.vram)(rdram, ctx);
  std::lock_guard lock(g_mutex);
  g_humans_at_load = rd8(rdram, game::state::kHumans);
  g_environment = environment_bytes(rdram);
  if (type >= kItemTypes) return;
  TypeSeen& seen = g_types[type];
  ++seen.dispatched;
  for (uint32_t z = 0; z < kZones; ++z) {
    for (uint32_t i = before[z]; i < rd(rdram, directory + dir::kZoneSlotsTaken + 4 * z); ++i) {
      seen.slots.push_back(zone_slot(rdram, z, i));
    }
  }
  for (int i = 0; i < game::kProcessRecordCount; ++i) {
    const uint32_t r = game::kProcessPool + game::kProcessRecordSize * static_cast<uint32_t>(i);
    const uint32_t s = rd(rdram, r + game::process_record::kSerial);
    if (s >= serial) seen.kinds.insert(rd(rdram, r + game::process_record::kKind));
  }
}

// The handlers of the process kinds, each watched by the kind of the record it is handed (a0).
inline std::vector<uint32_t> g_handlers;  // the watched handlers' addresses, by watcher
constexpr size_t kMaxHandlers = 160;
template <size_t I>
void handler_watcher(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t vram = g_handlers[I];
  const uint32_t r = quorl::arg_u32(ctx, quorl::r_a0);
  g_real.at(vram)(rdram, ctx);
  if (r < game::kProcessPool || r >= game::kProcessPoolEnd) return;
  const uint32_t kind = rd(rdram, r + game::process_record::kKind);
  if (kind >= static_cast<uint32_t>(game::kProcessKindCount)) return;
  std::lock_guard lock(g_mutex);
  if (game::kProcessHandlerRows[kind].update == vram) g_updated[kind] = true;
  if (game::kProcessHandlerRows[kind].draw == vram) g_drawn[kind] = true;
}
template <size_t... I>
constexpr std::array<quorl_func*, sizeof...(I)> handler_watchers(std::index_sequence<I...>) {
  return {handler_watcher<I>...};
}

// A model part queued for drawing: the ZoneItemSlot it is drawn from is the third stack word.
inline void queue_model_draw(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = rd(rdram, quorl::arg_u32(ctx, quorl::r_sp) + 0x18);
  g_real.at(game::scene::views_detail::kQueueModelDraw)(rdram, ctx);
  std::lock_guard lock(g_mutex);
  g_drawn_slots.insert(s);
}

// Adds the watchers to the run's: the dispatcher, every built handler of a process kind, and the
// queueing of model parts.
inline void watch_items(std::map<uint32_t, quorl_func*>& watch) {
  static constexpr auto kWatchers = handler_watchers(std::make_index_sequence<kMaxHandlers>{});
  std::set<uint32_t> built;
  for (auto table : game::game_function_tables()) {
    for (const auto& f : table) built.insert(f.vram);
  }
  std::set<uint32_t> handlers;
  for (const game::ProcessHandlerRow& row : game::kProcessHandlerRows) {
    for (uint32_t h : {row.update, row.draw}) {
      if (h != 0 && built.count(h) != 0 && watch.count(h) == 0) handlers.insert(h);
    }
  }
  g_handlers.assign(handlers.begin(), handlers.end());
  BOOT_CHECK(g_handlers.size() <= kMaxHandlers);
  for (size_t i = 0; i < g_handlers.size(); ++i) watch[g_handlers[i]] = kWatchers[i];
  watch[game::weapons::kSpawnLevelItem.vram] = spawn_level_item;
  watch[game::scene::views_detail::kQueueModelDraw] = queue_model_draw;
}

// How each type is checked.
enum class Shows {
  kSlot,     // takes ZoneItemSlots, each drawn by the world draw pass
  kProcess,  // spawns processes, each kind with an update that ran and a draw (when it has one) that ran
  kSetting,  // writes the level's settings, checked by what it wrote
  kNothing,  // leaves no slot and spawns nothing
};
// Besides the types of no effect (9, 18, 19, 25, 33), the empty routine (23) and the box without a
// slot (42), three types spawn nothing in a match on time (game mode 5) by the game's rules: the
// counted objects of type 20 (game modes 3, 7, 13 and 14), the buildings of type 31 (their level slot
// is active only in game modes 1, 3 and 11) and the objects of type 32 (game modes 4 and 10).
inline Shows shows(int t) {
  if ((t == 4 || t == 10 || t == 24) && g_humans_at_load >= 2) return Shows::kNothing;
  switch (t) {
    case 0: case 1: case 2: case 11: case 14: case 22: case 34: case 35: case 39: case 43: case 44:
      return Shows::kSlot;
    case 6: case 17: case 30: case 37: case 38:
      return Shows::kSetting;
    case 9: case 18: case 19: case 23: case 25: case 33: case 42:
    case 20: case 31: case 32:
      return Shows::kNothing;
    default:
      return Shows::kProcess;
  }
}

inline float env_f32(const std::vector<uint8_t>& e, uint32_t at) {
  return std::bit_cast<float>(uint32_t{e[at]} << 24 | uint32_t{e[at + 1]} << 16 | uint32_t{e[at + 2]} << 8 | e[at + 3]);
}
inline int16_t env_s16(const std::vector<uint8_t>& e, uint32_t at) {
  return static_cast<int16_t>(e[at] << 8 | e[at + 1]);
}

// What the level-setting types wrote into the LevelEnvironment.
inline bool setting_written(int t) {
  const std::vector<uint8_t>& e = g_environment;
  switch (t) {
    case 6: {
      const uint32_t s = env::kStartSpots + env::kStartSpotGroupBytes * kSpotGroup + env::kStartSpotBytes * kSpotIndex;
      return env_f32(e, s) == kItemX && env_f32(e, s + 4) == kItemY;
    }
    case 17: {
      const uint32_t s = env::kTrackSegments + 24 * kStartPointIndex;
      return env_f32(e, s) == kItemX && env_f32(e, s + 4) == kItemY && env_f32(e, s + 8) == 0.0f &&
             env_f32(e, s + 12) == 1.0f && env_f32(e, s + 16) == kStartPointValue;
    }
    case 30: {
      const uint32_t r = env::kZones + zone::kInner;
      return env_s16(e, r) == kItemX - kInner && env_s16(e, r + 2) == kItemY - kInner &&
             env_s16(e, r + 4) == kItemX + kInner && env_s16(e, r + 6) == kItemY + kInner;
    }
    case 37: {
      // The lights from item bytes 4..15, then the clear colour (1..3), the environment colour
      // (19..21) and the primitive colour (16..18).
      const std::vector<uint8_t> item = lighting_entry();
      const uint32_t from[21] = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 1, 2, 3, 19, 20, 21, 16, 17, 18};
      for (uint32_t k = 0; k < 21; ++k) {
        if (e[env::kLighting + k] != item[from[k]]) return false;
      }
      return true;
    }
    case 38:
      return e[env::kZones + zone::kAmbient] == kAmbient && e[env::kZones + zone::kAmbient + 2] == kAmbient;
    default:
      return false;
  }
}

// The game's kinds without an update, by its design: others reach their records by messages (a hit
// breaks them, a goal zone is asked whether a unit stands in it).
inline const std::set<uint32_t> kPassiveKinds = {2, 10, 14, 17, 19, 22, 24, 30};

// Whether the kind's records are handled: every handler its row names is built, and it has an
// update unless it is one of the passive kinds, which have a message handler. A spawned kind without
// an update would lie in the pool for good, never updated.
inline bool handled(uint32_t kind) {
  static const std::set<uint32_t> built = [] {
    std::set<uint32_t> out;
    for (auto table : game::game_function_tables()) {
      for (const auto& f : table) out.insert(f.vram);
    }
    return out;
  }();
  const game::ProcessHandlerRow& row = game::kProcessHandlerRows[kind];
  for (uint32_t h : {row.update, row.message, row.draw}) {
    if (h != 0 && built.count(h) == 0) return false;
  }
  return kPassiveKinds.count(kind) != 0 ? row.message != 0 : row.update != 0;
}

// Every type was dispatched once and left what it stands for; a kind spawned by an item has an
// update handler, and its update ran (a kind without one would stand in the pool, never updated).
// The caller holds g_mutex.
inline void check_items() {
  bool all = true;
  for (int t = 0; t < kItemTypes; ++t) {
    const TypeSeen& s = g_types[t];
    bool ok = s.dispatched == 1 + g_extra_placements[t];
    if (!ok) std::fprintf(stderr, "level-item type %d was dispatched %d times\n", t, s.dispatched);
    switch (shows(t)) {
      case Shows::kSlot:
      case Shows::kProcess:
        ok &= shows(t) == Shows::kSlot ? !s.slots.empty() : !s.kinds.empty();
        for (uint32_t k : s.kinds) {
          const game::ProcessHandlerRow& row = game::kProcessHandlerRows[k];
          const bool kind_ok = handled(k) && (row.update == 0 || g_updated[k]) && (row.draw == 0 || g_drawn[k]);
          if (!kind_ok) {
            std::fprintf(stderr, "level-item type %d spawned kind %u: update 0x%08X %s, message 0x%08X, draw 0x%08X %s\n",
                         t, k, row.update, g_updated[k] ? "ran" : "never ran", row.message, row.draw,
                         g_drawn[k] ? "ran" : "never ran");
          }
          ok &= kind_ok;
        }
        // A process's slot is drawn by the world pass or, while it draws itself, by its draw.
        if (shows(t) == Shows::kSlot) {
          for (uint32_t a : s.slots) ok &= g_drawn_slots.count(a) != 0;
        }
        break;
      case Shows::kSetting:
        ok &= s.slots.empty() && s.kinds.empty() && setting_written(t);
        break;
      case Shows::kNothing:
        ok &= s.slots.empty() && s.kinds.empty();
        break;
    }
    if (!ok) {
      std::fprintf(stderr, "level-item type %d: %zu slots (", t, s.slots.size());
      for (uint32_t a : s.slots) std::fprintf(stderr, " 0x%08X%s", a, g_drawn_slots.count(a) ? " drawn" : "");
      std::fprintf(stderr, " ), kinds");
      for (uint32_t k : s.kinds) std::fprintf(stderr, " %u", k);
      std::fprintf(stderr, "\n");
    }
    all &= ok;
  }
  BOOT_CHECK(all);
}

}  // namespace matchitems
