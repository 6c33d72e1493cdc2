#pragma once
// What the counted-object and goal-zone tests share: a world with the real process pool, grid,
// generator and math library, recorders at what is not built, the game data the objects read set
// to telling values, three players on two teams (player 0 human and player 2 its computer ally on
// team 1, player 1 a computer on team 2), markers made directly, objects made by the real
// spawners, and readers of the objects and their grid entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/clock.h"
#include "game/gameplay/processes.h"
#include "game/audio/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/counted_objects.h"
#include "tests/game/collision/grid_world.h"
#include "tests/game/weapons/item_world.h"
#include "tests/support/game_world.h"
#include "tests/support/package_builder.h"

namespace countedtest {

using gametest::Recorder;
using gametest::Seen;
using gametest::calls;
namespace w = game::weapons;
namespace co = game::weapons::counted_object;
namespace mk = game::weapons::marker;
namespace ur = game::units::unit_record;
namespace pr = game::units::player_record;
namespace tr = game::units::team_record;
namespace ge = game::collision::grid_entry;

constexpr uint32_t kGameMode = 0x802194A0;
constexpr uint32_t kLevelId = 0x8021949C;
constexpr uint32_t kSpawnProcess = 0x800A18D0;
constexpr uint32_t kLinkPendingProcesses = 0x800A1B44;
constexpr uint32_t kRunProcessUpdates = 0x800A1D24;
constexpr uint32_t kDrawProcesses = 0x800A1FDC;
constexpr uint32_t kSinAngle16 = 0x8009D4B0, kCosAngle16 = 0x8009D510;
constexpr uint32_t kRandomState = 0x80114C80;
constexpr uint32_t kPlayerCount = 0x802194A6;
constexpr uint32_t kSlotPlayers = 0x80219582;  // levelSlotPlayers
// The values of the model words: the mode model and the two random ones.
constexpr uint32_t kModeModel = 0x80500100, kEvenModel = 0x80500200, kOddModel = 0x80500300;
// The marker slots: the first at the marker, then 40 to the right, left, ahead and behind.
constexpr float kSlots[5][2] = {{0, 0}, {40, 0}, {-40, 0}, {0, 40}, {0, -40}};
constexpr float kDrawHeight = 7.0f, kDrawScale = 1.5f, kSpacing = 25.0f;
constexpr float kCarriedScale = 0.75f, kRingRadius = 20.0f, kRingScale = 0.5f;
constexpr float kWarning1 = 100.0f, kWarning2 = 300.0f;

// The game's generator: the next state, and the value randInt gives for it.
inline uint32_t next_state(uint32_t s) { return s * 69069u + 1u; }
inline uint32_t drawn(uint32_t s) { return s << 16 | s >> 16; }

struct Object {
  uint32_t role, state, model, home, holder, link;
  float x, y, height;
  uint32_t stamp;
  uint8_t zone, player, first;
  uint16_t entry;
  bool operator==(const Object&) const = default;
};

// A grid entry's fields that a counted object's box fixes.
struct Box {
  uint32_t kind, owner;
  int16_t x, y, z, x0, x1, y0, y1, z0, z1;
  uint16_t heading, cell;
  bool operator==(const Box&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Object& o) {
  return os << "{role " << o.role << ", state " << o.state << ", model 0x" << std::hex << o.model << ", home 0x"
            << o.home << ", holder 0x" << o.holder << ", link 0x" << o.link << std::dec << ", at (" << o.x << ", "
            << o.y << ", " << o.height << "), stamp " << o.stamp << ", zone " << int{o.zone} << ", player "
            << int{o.player} << ", first " << int{o.first} << ", entry " << o.entry << "}";
}
inline std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "{kind 0x" << std::hex << b.kind << ", owner 0x" << b.owner << std::dec << ", at (" << b.x << ", "
            << b.y << ", " << b.z << "), x " << b.x0 << ".." << b.x1 << ", y " << b.y0 << ".." << b.y1 << ", z "
            << b.z0 << ".." << b.z1 << ", heading " << b.heading << ", cell " << b.cell << "}";
}

class CountedWorld : public gametest::GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    // The notices themselves are the players' business: here only who is told what.
    fake(game::units::kNotifyPlayer);
    gridtest::prepare_grid(*this);
    level = place_level({gametest::Zone{}, gametest::Zone{}});
    run(game::collision::kInitCollisionGrid);
    start_processes();
    words(w::kCountedModel, {kModeModel});
    words(w::kRandomModelEven, {kEvenModel, kOddModel});
    for (uint32_t k = 0; k < 5; ++k) {
      K(w::kMarkerSlotOffsets + 8 * k, kSlots[k][0]);
      K(w::kMarkerSlotOffsets + 8 * k + 4, kSlots[k][1]);
    }
    const std::pair<uint32_t, float> constants[] = {
        {w::kHoldWarning1, kWarning1}, {w::kHoldWarning2, kWarning2}, {w::kCountedDrawHeight, kDrawHeight},
        {w::kCountedDrawScale, kDrawScale}, {w::kDropSpacing, kSpacing}, {w::kCarriedScale, kCarriedScale},
        {w::kRingRadius, kRingRadius}, {w::kRingScale, kRingScale}};
    for (auto [a, v] : constants) K(a, v);
    place_player(0, {.flags = pr::kHuman, .team = 1});
    place_player(1, {.team = 2});
    place_player(2, {.team = 1});
    set_counts({.humans = 1, .views = 1, .players = 3, .mode = 1});
    set_random_state(0x2468ACE1);
  }

  void mode(uint32_t m) { mem.write_u32(kGameMode, m); }
  uint32_t team(int t) const { return tr::kTable + tr::kBytes * static_cast<uint32_t>(t); }
  uint16_t team_count(int t) const { return mem.read_u16(team(t) + tr::kCounted); }
  uint32_t player(int p) const { return pr::kTable + pr::kBytes * static_cast<uint32_t>(p); }

  // The newest record on the pending-spawn list, 0 when it is empty.
  uint32_t newest() const {
    const int16_t head = static_cast<int16_t>(mem.read_u16(game::kProcessPendingHead));
    return head < 0 ? 0 : game::kProcessPool + game::kProcessRecordSize * static_cast<uint32_t>(head);
  }
  // The kind-7 records in the pool that are in use.
  std::vector<uint32_t> live_objects() const {
    std::vector<uint32_t> out;
    for (uint32_t r = game::kProcessPool; r < game::kProcessPoolEnd; r += game::kProcessRecordSize) {
      if (mem.read_u32(r) != 0 && mem.read_u32(r + game::process_record::kKind) == 7) out.push_back(r);
    }
    return out;
  }

  // A marker of the player at the point, made directly (on the pending list unless linked).
  uint32_t marker(uint8_t p, float x, float y, float height = 0, uint8_t zone = 0, bool link = false) {
    const uint32_t m = run(kSpawnProcess, {20, 68});
    words(m + mk::kChain, {0, game::float_bits(x), game::float_bits(y), game::float_bits(height), 0, 0});
    mem.write_u8(m + mk::kZone, zone);
    mem.write_u8(m + mk::kPlayer, p);
    if (link) run(kLinkPendingProcesses);
    return m;
  }
  // An object at home on the marker from spawnCountedObject.
  uint32_t home_object(uint32_t m, uint32_t role = co::kHomeObject, uint32_t model = kModeModel) {
    run(w::kSpawnCountedObject, {m, model, role});
    return newest();
  }
  uint32_t loose_object(float x, float y, float height, uint8_t zone, uint8_t p, uint32_t role,
                        uint32_t model = kModeModel) {
    const uint32_t at = scratch(12);
    words(at, {game::float_bits(x), game::float_bits(y), game::float_bits(height)});
    run(0x800E6CE4, {at, zone, p, model}, {role});
    return newest();
  }

  Object object(uint32_t r) const {
    return {mem.read_u32(r + co::kRole),     mem.read_u32(r + co::kState),     mem.read_u32(r + co::kModel),
            mem.read_u32(r + co::kHome),     mem.read_u32(r + co::kHolder),    mem.read_u32(r + co::kLink),
            mem.read_f32(r + co::kPosition), mem.read_f32(r + co::kPosition + 4), mem.read_f32(r + co::kPosition + 8),
            mem.read_u32(r + co::kStamp),    mem.read_u8(r + co::kZone),       mem.read_u8(r + co::kPlayer),
            mem.read_u8(r + co::kFirstPlayer), mem.read_u16(r + co::kGridEntry)};
  }
  Box grid_box(uint16_t e) const {
    const uint32_t a = game::collision::grid::kEntries + game::collision::grid::kEntryBytes * e;
    auto s = [&](uint32_t k) { return static_cast<int16_t>(mem.read_u16(a + k)); };
    return {mem.read_u32(a + ge::kKindBits), mem.read_u32(a + ge::kOwner), s(ge::kX), s(ge::kY), s(ge::kZ),
            s(ge::kX0), s(ge::kX1), s(ge::kY0), s(ge::kY1), s(ge::kZ0), s(ge::kZ1),
            mem.read_u16(a + ge::kHeading), mem.read_u16(a + ge::kCell)};
  }
  // The box every counted object has at (x, y, height) in the zone.
  static Box object_box(uint32_t r, int16_t x, int16_t y, int16_t height, uint16_t zone) {
    return {0x20000, r, x, y, height, -30, 30, -30, 30, -5, 55, 0, zone};
  }
  // The objects of a chain from its first, in order.
  std::vector<uint32_t> chain(uint32_t first) const {
    std::vector<uint32_t> out;
    for (uint32_t o = first; o != 0 && out.size() < 64; o = mem.read_u32(o + co::kLink)) out.push_back(o);
    return out;
  }

  // Zero-terminated text in console memory.
  void text(uint32_t a, const std::string& s) {
    for (size_t i = 0; i <= s.size(); ++i) mem.write_u8(a + static_cast<uint32_t>(i), i < s.size() ? s[i] : 0);
  }
  std::string text(uint32_t a) const {
    std::string s;
    for (char c; (c = static_cast<char>(mem.read_u8(a + static_cast<uint32_t>(s.size())))) != 0 && s.size() < 256;) s += c;
    return s;
  }

  uint32_t level = 0;
};

// The world of the handler tests: the kind-7 updates switched on for pass 0, units of type 0, a
// sprintf that formats one %d into console memory, and readers of what the recorders saw.
class HandlerWorld : public CountedWorld {
 protected:
  void SetUp() override {
    CountedWorld::SetUp();
    mem.write_u8(game::kProcessRunFlags + 7, 1);
    place_unit_type(0);
    view = &fake(game::scene::kVisibleViewMask).returns(0x3);
    fake(game::audio::kSprintf).does([this](uint8_t*, quorl_context* ctx) {
      const std::string format = text(quorl::arg_u32(ctx, quorl::r_a1));
      std::string out = format;
      const size_t at = format.find("%d");
      if (at != std::string::npos) {
        out = format.substr(0, at) + std::to_string(static_cast<int32_t>(quorl::arg_u32(ctx, quorl::r_a2))) +
              format.substr(at + 2);
      }
      text(quorl::arg_u32(ctx, quorl::r_a0), out);
      ctx->gpr[quorl::r_v0] = out.size();
    });
  }

  uint32_t unit(int owner, float x, float y, uint32_t flags = 0, uint8_t zone = 0) {
    return place_unit({.owner = owner, .x = x, .y = y, .height = 3.0f, .zone = zone, .flags = flags});
  }
  uint32_t process_of(uint32_t u) const { return mem.read_u32(u + ur::kProcess); }
  // A unit's contact with an object, as the unit code and the motion send it.
  void touch(uint32_t object, uint32_t u) { send(object, process_of(u), 0, 0); }
  void frame() { run(kRunProcessUpdates, {0}); }

  // The notifyPlayer calls in this test so far: (PlayerRecord, message).
  std::vector<std::pair<uint32_t, uint32_t>> notices() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Seen& s : calls()) {
      if (s.vram == game::units::kNotifyPlayer.vram) out.push_back({s.a[0], s.a[1]});
    }
    return out;
  }
  std::vector<Seen> calls_of(const game::Service& service) const {
    std::vector<Seen> out;
    for (const Seen& s : calls()) {
      if (s.vram == service.vram) out.push_back(s);
    }
    return out;
  }

  Recorder* view = nullptr;
};

// A fixture on `Base` that loads a level through the real loader on a fresh arena and pool:
// package 0 with two empty zones and one object, package 1 as the test builds it.
template <typename Base>
class LevelOf : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    itemtest::prepare(*this);
  }
  bool load(gametest::PackageBuilder& p1) {
    gametest::PackageBuilder p0;
    p0.zone({});
    p0.zone({});
    p0.object(itemtest::object({-1, 0, -1, 1, 1, 1}));
    this->run(game::scene::kGameArenaReset);
    this->run(0x800A22CC);  // initProcessHandlers: a fresh pool
    level_ = std::make_unique<itemtest::ItemLevel>(std::vector<gametest::Package>{p0.build(), p1.build()});
    return level_->load(*this);
  }
  std::unique_ptr<itemtest::ItemLevel> level_;
};

}  // namespace countedtest
