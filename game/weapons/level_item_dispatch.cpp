// The level-item spawn dispatcher and its count pass. Every placement of a loaded level reaches the
// dispatcher with its item entry, whose type byte (0..45) says what it stands for: a static part
// drawn from a ZoneItemSlot with or without a box on the collision grid, a process of an object
// kind through that kind's spawner, or a setting of the LevelEnvironment (start points, zone
// bounds, lights). The count pass answers, for the same entry, whether the spawn will take a
// ZoneItemSlot, so that the loader can size each zone's slot array; both share the player-count
// gate and the alias of type 39.
//
// The entries are cartridge data: an alias chain is followed at most kMaxAliasChain deep and its
// target must lie in console memory, or the alias counts 0 and spawns nothing in both passes. The
// count pass runs before the level's SceneObjects exist, so a part whose model lies outside console
// memory is found only by the spawn pass, which then takes the counted slot empty, as for an entry
// without a part. Each such entry is reported once.
#include <cstdio>
#include <mutex>
#include <set>

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "game/weapons/level_item_support.h"
#include "game/weapons/level_items.h"

namespace game::weapons {

namespace {

using namespace level_items;

constexpr uint32_t kHumanCount = 0x802194A4;       // byte
constexpr uint32_t kPlayerCount = 0x802194A6;      // byte
constexpr uint32_t kLevelSlotPlayers = 0x80219582;  // byte per level slot: its player, 0x7F = none
constexpr uint32_t kMapItemMask = 0x58;            // word of the mode definition: map-item types allowed
constexpr uint32_t kNoPlayer = 0x7F;
constexpr uint32_t kGameModeRangeTest = 0x8009D144;  // 1 in the game modes 7..14
constexpr uint32_t kSinAngle16 = 0x8009D4B0, kCosAngle16 = 0x8009D510;
constexpr uint32_t kEmptyRoutine = 0x80113338;
// Console memory's read-write window.
constexpr uint64_t kMemoryStart = 0x80000000, kMemoryEnd = 0xA0000000;
// The bytes of an item entry and of a SceneModel that are read here.
constexpr uint32_t kEntryBytes = 16, kModelBytes = 8;
constexpr int kMaxAliasChain = 8;
// LevelEnvironment: the five start points that type 17 writes (floats x, y, sine, cosine, value,
// then the zone byte).
constexpr uint32_t kStartPoints = scene::level_environment::kTrackSegments;
constexpr uint32_t kStartPointBytes = 24, kStartPointCount = 5, kStartPointZone = 20;
// Grid flags of the registered rows.
constexpr uint32_t kSolid = 0x1, kLowSolid = 0x20, kWall = 0x40, kFence = 0x80, kSoftSolid = 0x4000;
constexpr uint32_t kZoneBoxFlags[2] = {0x1000000, 0x80000};  // type 30, sub-kinds 1 and 2

// The spawners called with the spawn arguments as they came, by type.
constexpr struct {
  uint8_t type;
  Service spawner;
} kStandard[] = {
    {3, kSpawnItemObject12},          {4, kSpawnItemType4},           {5, kSpawnItemType5},
    {8, kSpawnItemType8},             {10, objects::kSpawnItemType10}, {15, objects::kSpawnItemType15},
    {16, objects::kSpawnGoalZone},    {20, kSpawnItemType20},         {21, objects::kSpawnItemType21},
    {23, {kEmptyRoutine, "shared_noop"}}, {24, objects::kSpawnItemType23}, {26, objects::kSpawnItemChain},
    {28, objects::kSpawnItemType28},  {29, objects::kSpawnItemType29}, {31, kSpawnItemType31},
    {32, objects::kSpawnItemType32},  {36, objects::kSpawnItemType36}, {40, objects::kSpawnItemType40},
    {41, objects::kSpawnItemType41},
};

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
uint32_t sword(int32_t v) { return static_cast<uint32_t>(v); }

bool in_memory(uint32_t address, uint32_t bytes) {
  return address >= kMemoryStart && uint64_t{address} + bytes <= kMemoryEnd;
}

void log_once(uint32_t entry, const char* what) {
  static std::mutex mutex;
  static std::set<uint32_t> logged;
  std::lock_guard<std::mutex> lock(mutex);
  if (!logged.insert(entry).second) return;
  std::fprintf(stderr, "Level item at 0x%08X not spawned: %s\n", entry, what);
}

// The fields of an item entry.
struct Entry {
  const uint8_t* rdram;
  uint32_t at;
  uint32_t type() const { return byte(0); }
  uint32_t byte(uint32_t k) const { return rd8(rdram, at + k); }
  uint32_t half(uint32_t k) const { return rd16(rdram, at + k); }
  uint32_t shalf(uint32_t k) const { return sword(rds16(rdram, at + k)); }
  uint32_t word(uint32_t k) const { return rd32(rdram, at + k); }
};

// The player-count gate: with two human players or more, types 4, 10 and 24 stay out, and type 15
// unless its byte +8 is 1 or 6.
bool allowed(const uint8_t* rdram, const Entry& e) {
  if (rd8(rdram, kHumanCount) < 2) return true;
  switch (e.type()) {
    case 4:
    case 10:
    case 24:
      return false;
    case 15:
      return e.byte(8) == 1 || e.byte(8) == 6;
    default:
      return true;
  }
}

uint32_t slot_player(const uint8_t* rdram, uint32_t slot) { return rd8(rdram, kLevelSlotPlayers + slot); }
bool is_player(const uint8_t* rdram, uint32_t p) { return p < rd8(rdram, kPlayerCount); }

// The entry a type-39 entry at chain depth `depth` stands for, 0 when its condition does not hold
// (mode 0: its level slot is active; mode 1: it is not; other modes never) or it cannot be followed.
uint32_t alias_target(uint8_t* rdram, quorl_context* ctx, const Entry& e, uint32_t directory, uint32_t package,
                      int depth) {
  const uint32_t mode = e.byte(1);
  if (mode > 1) return 0;
  const bool active = call(rdram, ctx, kLevelItemSlotActive, {e.half(2)}) != 0;
  if (active != (mode == 0)) return 0;
  if (depth >= kMaxAliasChain) {
    log_once(e.at, "its chain of aliases is too long");
    return 0;
  }
  const uint32_t target =
      rd32(rdram, descriptor_of(rdram, directory, package) + scene::package_descriptor::kRecords) + e.word(4);
  if (!in_memory(target, kEntryBytes)) {
    log_once(e.at, "its alias points outside console memory");
    return 0;
  }
  return target;
}

// For types 34 and 35: the part (half +2) whose SceneModel is read, kNoPart when there is none or
// the model lies outside console memory.
uint32_t readable_part(const uint8_t* rdram, const Entry& e, uint32_t directory, uint32_t package) {
  const uint32_t part = e.half(2);
  if (part == kNoPart) return kNoPart;
  if (in_memory(rd32(rdram, part_entry_of(rdram, directory, package, part)), kModelBytes)) return part;
  log_once(e.at, "its part's model lies outside console memory");
  return kNoPart;
}

uint32_t count(uint8_t* rdram, quorl_context* ctx, const Entry& e, uint32_t directory, uint32_t package,
               int depth) {
  if (!allowed(rdram, e)) return 0;
  switch (e.type()) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 10: case 11: case 14:
    case 15: case 21: case 22: case 24: case 28: case 34: case 35: case 43: case 44:
      return 1;
    case 12:
      return is_player(rdram, slot_player(rdram, e.byte(2))) && e.half(4) != kNoPart ? 1 : 0;
    case 31:
      return call(rdram, ctx, kLevelItemSlotActive, {e.byte(1)}) != 0 ? 1 : 0;
    case 39: {
      const uint32_t target = alias_target(rdram, ctx, e, directory, package, depth);
      return target == 0 ? 0 : count(rdram, ctx, Entry{rdram, target}, directory, package, depth + 1);
    }
    default:
      return 0;
  }
}

// ---- the spawn pass -----------------------------------------------------------------------------

class Spawn {
 public:
  Spawn(uint8_t* rdram, quorl_context* ctx, const SpawnArgs& a) : rdram_(rdram), ctx_(ctx), a_(a), e_{rdram, a.entry} {}

  void run(int depth) {
    if (!allowed(rdram_, e_)) return;
    const uint32_t type = e_.type();
    for (const auto& s : kStandard) {
      if (s.type == type) return call_spawner(rdram_, ctx_, s.spawner.vram, a_);
    }
    switch (type) {
      case 0: return slot_row(0, class_of(0));
      case 1: return slot_row(0, class_of(e_.byte(4)), kSolid);
      case 2: return low_solid();
      case 6:
        call(rdram_, ctx_, scene::kLevelItemStartSpot, {a_.entry, a_.position, a_.heading, a_.zone});
        return;
      case 7:
        call(rdram_, ctx_, kSpawnRandomItem, {a_.position, a_.zone, e_.byte(1), 0}, {0, e_.byte(2)});
        return;
      case 11: return slot_row(1, 1, kWall);
      case 12: return armed_object();
      case 13: return unit_generator();
      case 14: return slot_row(0, class_of(e_.byte(4)), kSoftSolid);
      case 17: return start_point();
      case 22: return slot_row(1, 1, kFence);
      case 27:
        call(rdram_, ctx_, objects::kSpawnProjectile34, {a_.position, a_.zone, e_.byte(1) != 0 ? 1u : 0u, kNoPlayer});
        return;
      case 30: return zone_box();
      case 34: return textured_part();
      case 35: return coloured_building();
      case 37: call(rdram_, ctx_, scene::kLevelItemLightingPreset, {a_.entry}); return;
      case 38: call(rdram_, ctx_, scene::kLevelItemZoneAmbient, {a_.entry, a_.zone}); return;
      case 39: return alias(depth);
      case 42:
        if (a_.zone < kZones) register_parts(rdram_, ctx_, a_, part(), kSolid, 0);
        return;
      case 43: return slot_row(0, class_of(e_.byte(4)), e_.byte(5) == 0 ? kSolid : kSoftSolid);
      case 44: return slot_row(4, 1);
      case 45: return map_item();
      default:  // 9, 18, 19, 25, 33 and 46 up: nothing
        return;
    }
  }

 private:
  uint32_t part() const { return e_.half(2); }
  float height() const { return rdf(rdram_, a_.position + 8); }

  uint32_t class_of(uint32_t flag) const {
    return height_class(rdram_, a_.directory, a_.package, part(), flag, height(), a_.zone, kDispatchClassLimit);
  }

  uint32_t take(uint32_t part_index, uint32_t mode, uint32_t cls) {
    return take_slot(rdram_, ctx_, a_, part_entry(rdram_, ctx_, a_, part_index), static_cast<uint8_t>(mode),
                     kAllViews, static_cast<uint8_t>(cls));
  }

  // A slot for the part of half +2 and, with flags, the part's box on the grid (none for a missing
  // part).
  void slot_row(uint32_t mode, uint32_t cls, uint32_t flags = 0) {
    if (a_.zone >= kZones) return;
    take(part(), mode, cls);
    if (flags != 0) register_parts(rdram_, ctx_, a_, part(), flags, 0);
  }

  // Type 2: on the grid only when the part's top stands 2 or more above the placement.
  void low_solid() {
    if (a_.zone >= kZones) return;
    take(part(), 1, 1);
    if (part() != kNoPart &&
        rds16(rdram_, part_box_of(rdram_, a_.directory, a_.package, part()) + part_box::kTop) >= 2) {
      register_parts(rdram_, ctx_, a_, part(), kLowSolid, 0);
    }
  }

  void armed_object() {
    if (a_.zone >= kZones) return;
    const uint32_t p = slot_player(rdram_, e_.byte(2));
    if (!is_player(rdram_, p)) return;
    if (e_.half(4) != kNoPart) take(e_.half(4), 0, 1);
    call(rdram_, ctx_, kSpawnArmedObject16, {e_.byte(1), a_.position, a_.heading, 0}, {a_.zone, p, 0});
  }

  void unit_generator() {
    const uint32_t pad = part_entry(rdram_, ctx_, a_, e_.half(0xC));
    call(rdram_, ctx_, kSpawnUnitGenerator, {a_.position, a_.heading, a_.zone, slot_player(rdram_, e_.byte(3))},
         {e_.half(4), e_.half(6), e_.word(8), e_.byte(1), e_.byte(2), a_.entry, pad, 0, e_.byte(0xE), 0});
  }

  void start_point() {
    const uint32_t n = e_.byte(1);
    if (n >= kStartPointCount || a_.zone >= kZones) return;
    const uint32_t at = rd32(rdram_, scene::level_environment::kWord) + kStartPoints + kStartPointBytes * n;
    call(rdram_, ctx_, kSinAngle16, {a_.heading});
    const float sine = quorl::fpr_f32(ctx_, 0);
    call(rdram_, ctx_, kCosAngle16, {a_.heading});
    const float cosine = quorl::fpr_f32(ctx_, 0);
    wr32(rdram_, at + 0, rd32(rdram_, a_.position + 0));
    wr32(rdram_, at + 4, rd32(rdram_, a_.position + 4));
    wrf(rdram_, at + 8, sine);
    wrf(rdram_, at + 12, cosine);
    wrf(rdram_, at + 16, static_cast<float>(e_.half(2)));
    wr8(rdram_, at + kStartPointZone, static_cast<uint8_t>(a_.zone));
  }

  // Type 30: a box of six s16 around the position, by sub-kind: the zone's second rectangle, a grid
  // box, or a goal zone's box.
  void zone_box() {
    const uint32_t s = e_.byte(1);
    if (s >= 5 || a_.zone >= kZones) return;
    const float x = rdf(rdram_, a_.position + 0), y = rdf(rdram_, a_.position + 4);
    const float h = rdf(rdram_, a_.position + 8);
    const int16_t min_x = rds16(rdram_, a_.entry + 2), min_h = rds16(rdram_, a_.entry + 4);
    const int16_t min_y = rds16(rdram_, a_.entry + 6), max_x = rds16(rdram_, a_.entry + 8);
    const int16_t max_h = rds16(rdram_, a_.entry + 0xA), max_y = rds16(rdram_, a_.entry + 0xC);
    auto w = [](int16_t v) { return sword(v); };
    if (s == 0) {
      namespace env = scene::level_environment;
      const uint32_t r = rd32(rdram_, env::kWord) + env::kZones + env::kZoneBytes * a_.zone + scene::level_zone::kInner;
      const float sums[4] = {x + static_cast<float>(min_x), y + static_cast<float>(min_y),
                             x + static_cast<float>(max_x), y + static_cast<float>(max_y)};
      for (uint32_t k = 0; k < 4; ++k) wr16(rdram_, r + 2 * k, static_cast<uint16_t>(trunc_word(sums[k])));
    } else if (s <= 2) {
      call(rdram_, ctx_, collision::kGridRegister, {0, trunc_word(x), trunc_word(y), trunc_word(h)},
           {w(min_x), w(max_x), w(min_y), w(max_y), w(min_h), w(max_h), a_.heading, kZoneBoxFlags[s - 1], a_.zone});
    } else {
      call(rdram_, ctx_, objects::kSpawnGoalZoneBox, {trunc_word(x), trunc_word(h), trunc_word(y), w(min_x)},
           {w(max_x), w(min_h), w(max_h), w(min_y), w(max_y), a_.heading, a_.zone, s == 4 ? 1u : 0u});
    }
  }

  // Type 34: a part whose model's ScenePart records go to spawnItemType34.
  void textured_part() {
    if (a_.zone >= kZones) return;
    const uint32_t p = readable_part(rdram_, e_, a_.directory, a_.package);
    take(p, 1, 1);
    if (p == kNoPart) return;
    const uint32_t model = rd32(rdram_, part_entry_of(rdram_, a_.directory, a_.package, p));
    call(rdram_, ctx_, objects::kSpawnItemType34, {rd32(rdram_, model + scene::scene_model::kFirstPart)});
  }

  // Type 35: a building in the colour of the player of level slot byte +5.
  void coloured_building() {
    if (a_.zone >= kZones) return;
    const uint32_t p = readable_part(rdram_, e_, a_.directory, a_.package);
    if (p == kNoPart) {
      take(kNoPart, 0, 1);
      return;
    }
    const uint32_t object = part_entry_of(rdram_, a_.directory, a_.package, p);
    const uint32_t model = rd32(rdram_, object);
    take(p, rd8(rdram_, model + scene::scene_model::kPartCount) == 2 ? 3 : 0, class_of(0));
    register_parts(rdram_, ctx_, a_, p, e_.byte(6) == 0 ? kSolid : kLowSolid, 0);
    call(rdram_, ctx_, scene::kSetModelEnvColour, {object, slot_player(rdram_, e_.byte(5))});
  }

  void alias(int depth) {
    const uint32_t target = alias_target(rdram_, ctx_, e_, a_.directory, a_.package, depth);
    if (target == 0) return;
    SpawnArgs to = a_;
    to.entry = target;
    Spawn(rdram_, ctx_, to).run(depth + 1);
  }

  void map_item() {
    const uint32_t type = e_.byte(1);
    if (call(rdram_, ctx_, kGameModeRangeTest) != 0) {
      const uint32_t mask = rd32(rdram_, rd32(rdram_, units::mode_definition::kWord) + kMapItemMask);
      if ((mask >> (type & 31) & 1) == 0) return;
    }
    namespace pr = units::player_record;
    const uint32_t p = slot_player(rdram_, e_.byte(2));
    const uint32_t owner = p == kNoPlayer ? 0 : pr::kTable + pr::kBytes * p;
    call(rdram_, ctx_, kSpawnMapItem, {type, a_.position, a_.zone, a_.heading}, {owner, kNoPart, 0});
  }

  uint8_t* rdram_;
  quorl_context* ctx_;
  SpawnArgs a_;
  Entry e_;
};

}  // namespace

void levelItemAllowedWithPlayers(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, allowed(rdram, Entry{rdram, arg(ctx, 0)}) ? 1 : 0);
}

void func_800DF3B8(uint8_t* rdram, quorl_context* ctx) {
  const Entry e{rdram, arg(ctx, 0)};
  const uint32_t directory = arg(ctx, 1), package = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x20);
  set_v0(ctx, count(rdram, ctx, e, directory, package, 0));
}

void func_800DFA5C(uint8_t* rdram, quorl_context* ctx) {
  const SpawnArgs a = spawn_args(rdram, ctx);
  Frame frame(rdram, ctx, 0x48);
  Spawn(rdram, ctx, a).run(0);
}

}  // namespace game::weapons
