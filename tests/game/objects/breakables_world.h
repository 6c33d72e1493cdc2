#pragma once
// What the tests of the breakable scenery share: the effect world (real process pool, math library
// and generator with every draw logged) with recorders at the bursts, the effect spawner, areaBlast,
// the sound, the grid's release and overlap query, spawnKind0Process and killProcess (which still
// frees the record); the points the effect spawner and areaBlast were given, captured at the call;
// a grid whose query answers the live entries of a scripted list; and builders of slots, grid
// entries, senders and message data.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/weapons/contract.h"
#include "tests/game/weapons/effect_world.h"

namespace breakabletest {

using effecttest::Draw;
using effecttest::bits;
using gametest::names;
using gametest::Recorder;
using gametest::Seen;
using gametest::calls;

namespace slot_f = game::scene::zone_item_slot;
namespace grid = game::collision::grid;

constexpr uint32_t kPlaySoundAt = 0x80097FB4, kHeadingBetweenPoints = 0x8009E9C8;
constexpr uint32_t kKillProcess = 0x800A1BE0, kSpawnKind0Process = 0x800A2E30;
constexpr uint32_t kPattern = effecttest::kPattern;
constexpr uint32_t kOne = 0x3F800000;

struct Point {
  float x, y, height;
  bool operator==(const Point&) const = default;
};

inline uint32_t grid_entry(uint32_t index) { return grid::kEntries + grid::kEntryBytes * index; }

class BreakablesWorld : public effecttest::EffectWorld {
 protected:
  void SetUp() override {
    EffectWorld::SetUp();
    burst_over = &fake(game::weapons::kParticleBurstOverParts);
    burst = &fake(game::weapons::kParticleBurst);
    effect = &fake(game::weapons::kSpawnEffect).does([this](uint8_t*, quorl_context* ctx) {
      effect_points.push_back(point_at(quorl::arg_u32(ctx, quorl::r_a0)));
    });
    blast = &fake(game::weapons::kAreaBlast).does([this](uint8_t* rdram, quorl_context* ctx) {
      blast_points.push_back(point_at(quorl::arg_u32(ctx, quorl::r_a0)));
      if (on_blast) on_blast(rdram, ctx);
    });
    sound = &fake(kPlaySoundAt, "playSoundAt");
    release = &fake(game::collision::kGridRelease).does([this](uint8_t*, quorl_context* ctx) {
      released.push_back(quorl::arg_u32(ctx, quorl::r_a0) & 0xFFFF);
    });
    query = &fake(game::collision::kGridQueryOverlap).does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t out = quorl::arg_u32(ctx, quorl::r_a2);
      uint32_t n = 0;
      for (const auto& [owner, index] : overlapping) {
        if (is_released(index)) continue;
        mem.write_u32(out + 36 * n, owner);
        mem.write_u16(out + 36 * n + 4, static_cast<uint16_t>(index));
        ++n;
      }
      quorl::set_gpr_s32(ctx, quorl::r_v0, n);
    });
    kind0 = &fake(kSpawnKind0Process, "spawnKind0Process");
    kill = &fake(kKillProcess, "killProcess").does([](uint8_t* rdram, quorl_context* ctx) {
      game::killProcess(rdram, ctx);
    });
    calls().clear();
    draws.clear();
  }

  // The pending records of the kind, oldest first.
  std::vector<uint32_t> pending_of(int kind) const {
    std::vector<uint32_t> out;
    for (uint32_t r : pending()) {
      if (static_cast<int>(mem.read_u32(r + 4)) == kind) out.push_back(r);
    }
    return out;
  }
  Point point_at(uint32_t a) const { return {mem.read_f32(a), mem.read_f32(a + 4), mem.read_f32(a + 8)}; }
  bool is_released(uint32_t index) const {
    for (uint32_t i : released) {
      if (i == index) return true;
    }
    return false;
  }

  // ---- builders -------------------------------------------------------------------------------
  // A ZoneItemSlot with the world box, part, draw mode, view bits and class.
  uint32_t slot(std::array<int16_t, 4> box, uint32_t part = 0x80500000, uint8_t mode = 0, uint8_t views = 0xF0,
                uint8_t cls = 0x81) {
    const uint32_t s = scratch(slot_f::kBytes);
    halves(s + slot_f::kBox, {static_cast<uint16_t>(box[0]), static_cast<uint16_t>(box[1]),
                              static_cast<uint16_t>(box[2]), static_cast<uint16_t>(box[3])});
    mem.write_u32(s + slot_f::kPart, part);
    bytes(s + slot_f::kDrawMode, {mode, views, cls});
    return s;
  }
  // A GridEntry with its flags, owner, base height and top offset.
  void entry(uint32_t index, uint32_t flags, uint32_t owner = 0, int16_t base = 0, int16_t top = 0) {
    const uint32_t e = grid_entry(index);
    mem.write_u32(e, flags);
    mem.write_u32(e + 4, owner);
    mem.write_u16(e + game::collision::grid_entry::kZ, static_cast<uint16_t>(base));
    mem.write_u16(e + game::collision::grid_entry::kZ1, static_cast<uint16_t>(top));
  }
  uint32_t flags_of(uint32_t index) const { return mem.read_u32(grid_entry(index)); }
  int16_t top_of(uint32_t index) const {
    return static_cast<int16_t>(mem.read_u16(grid_entry(index) + game::collision::grid_entry::kZ1));
  }
  // A sender record of the kind (only its kind word is read).
  uint32_t sender(uint32_t kind) {
    const uint32_t s = scratch(68);
    mem.write_u32(s, 1);
    mem.write_u32(s + 4, kind);
    return s;
  }
  // Contact data: the heading of the blow at +0x0C, the strength at +0x10.
  uint32_t contact(uint16_t heading, int32_t strength = 0) {
    const uint32_t d = scratch(0x20);
    mem.write_u16(d + 0x0C, heading);
    mem.write_u32(d + 0x10, static_cast<uint32_t>(strength));
    return d;
  }
  // Broadcast or wave data: the point at the head, the amount at +0x0C.
  uint32_t from_point(float x, float y, int32_t amount = 0) {
    const uint32_t d = scratch(0x20);
    K(d, x);
    K(d + 4, y);
    K(d + 8, 0.0f);
    mem.write_u32(d + 0x0C, static_cast<uint32_t>(amount));
    return d;
  }
  // Area query data: the zone byte and the flag word.
  uint32_t query_data(uint8_t zone, uint32_t flags = 0) {
    const uint32_t d = scratch(0x10);
    mem.write_u8(d, zone);
    mem.write_u32(d + 4, flags);
    return d;
  }
  // An answer block holding the pattern.
  uint32_t answer() {
    const uint32_t a = scratch(0x10);
    words(a, {kPattern, kPattern, kPattern});
    return a;
  }
  // The heading the math library gives from the point to the position.
  uint32_t heading_between(uint32_t from, uint32_t to) { return run(kHeadingBetweenPoints, {from, to}) & 0xFFFF; }

  // The message as a sender calls it: the handler of the target's kind.
  void message(uint32_t target, uint32_t from, uint32_t code, uint32_t data, uint32_t reply = 0) {
    send(target, from, code, data, reply);
  }
  // The same from inside a recorder's body, on the running console stack.
  static void message_inside(uint8_t* rdram, quorl_context* ctx, uint32_t target, uint32_t code, uint32_t data) {
    const uint32_t kind = game::rd32(rdram, target + 4);
    const uint32_t h = game::rd32(rdram, game::kProcessHandlerTable + 12 * kind + 4);
    game::Frame frame(rdram, ctx, 0x20);
    game::call(rdram, ctx, h, {target, 0, code, data}, {0});
  }

  // ---- what a break did -----------------------------------------------------------------------
  // The draws since the log was cleared, from index `from`.
  std::vector<Draw> draws_from(size_t from) const { return {draws.begin() + static_cast<long>(from), draws.end()}; }
  // The smoke points expected from six randFloat draws in a box, as the break draws them.
  static std::vector<Point> smoke_expected(const std::vector<Draw>& d, std::array<int16_t, 4> box, float base) {
    std::vector<Point> out;
    for (size_t i = 0; i + 2 < d.size(); i += 3) {
      out.push_back({static_cast<float>(box[0]) + d[i].result(), static_cast<float>(box[1]) + d[i + 2].result(),
                     base + d[i + 1].result()});
    }
    return out;
  }

  Recorder* burst_over = nullptr;
  Recorder* burst = nullptr;
  Recorder* effect = nullptr;
  Recorder* blast = nullptr;
  Recorder* sound = nullptr;
  Recorder* release = nullptr;
  Recorder* query = nullptr;
  Recorder* kind0 = nullptr;
  Recorder* kill = nullptr;
  std::vector<Point> effect_points, blast_points;
  std::vector<uint32_t> released;
  // The owners and entry indices the overlap query meets, in hit order, while not released.
  std::vector<std::pair<uint32_t, uint32_t>> overlapping;
  std::function<void(uint8_t*, quorl_context*)> on_blast;
};

}  // namespace breakabletest
