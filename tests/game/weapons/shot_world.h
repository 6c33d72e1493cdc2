#pragma once
// What the shell and shot tests share: the effect world (real pool, generator, math library and
// effect spawner) with a scripted grid cast that records what it was asked, receivers in chosen
// kinds' message slots that record the hit blocks they see and answer as told, a recorder of the
// impact cues, and a console stack filled with a pattern so that the words a projectile leaves
// unwritten can be seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <vector>

#include "game/collision/contract.h"
#include "game/gameplay/processes.h"
#include "game/scene/contract.h"
#include "game/weapons/effect_spawner.h"
#include "game/weapons/projectile_hits.h"
#include "tests/game/weapons/effect_world.h"

namespace shottest {

using namespace effecttest;
namespace gc = game::collision::grid_contact;

constexpr uint32_t kPlaySoundAt = 0x80097FB4;
constexpr uint32_t kStackPattern = 0xA5A5A5A5;
constexpr uint32_t kStackFill = 0x2000;  // bytes below the stack top filled with the pattern
constexpr uint32_t kCacheMark = 0x80712340;  // what a recorded queue leaves in a matrix's cache word

struct Vec {
  float x = 0, y = 0, height = 0;
  bool operator==(const Vec&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Vec& v) {
  return os << "(" << v.x << ", " << v.y << ", " << v.height << ")";
}

// One answer of the scripted cast: the owner (0 = the ground or a wall) met at a point with a
// surface normal and a surface code, or kNothingMet in place of an owner.
constexpr uint32_t kNothingMet = 0xFFFFFFFF;
struct Contact {
  Contact(uint32_t owner_, Vec point_, Vec normal_ = {}, uint16_t surface_ = 0)
      : owner(owner_), point(point_), normal(normal_), surface(surface_) {}
  uint32_t owner;
  Vec point;
  Vec normal;
  uint16_t surface;
};

// What one cast was asked.
struct Cast {
  Vec from, to;
  uint32_t mask, zone, radius, skip;
  uint16_t vertical;  // the grid's vertical switch at the call
};

// What a receiver saw: the words of the call and the two blocks as they were at the call.
struct Hit {
  uint32_t receiver, sender, code;
  std::array<uint8_t, game::weapons::hit_data::kBytes> data;
  std::array<uint32_t, 7> reply;
  uint32_t data_word(uint32_t offset) const {
    return uint32_t{data[offset]} << 24 | uint32_t{data[offset + 1]} << 16 | uint32_t{data[offset + 2]} << 8 |
           data[offset + 3];
  }
  float data_float(uint32_t offset) const { return game::bits_float(data_word(offset)); }
  uint16_t data_half(uint32_t offset) const { return static_cast<uint16_t>(data[offset] << 8 | data[offset + 1]); }
  Vec point() const { return {data_float(0), data_float(4), data_float(8)}; }
  // The heading, the words +0x10, +0x14, +0x18 (strength, source, parameter), +0x1C and +0x20.
  std::array<uint32_t, 6> fields() const {
    return {data_half(0x0C), data_word(0x10), data_word(0x14), data_word(0x18), data_word(0x1C), data_word(0x20)};
  }
};

// A queued model as the queue saw it: its words and the matrix and commands at the call.
struct Queued {
  Seen call;
  std::array<float, 16> matrix;
  uint32_t cache;
  std::vector<uint32_t> commands;
};

// One call of the effect spawner: its position at the call and its words.
struct Spawned {
  Vec position;
  uint32_t angle, zone;
  float scale;
  uint32_t definition, extra;
};

class ShotWorld : public EffectWorld {
 protected:
  void SetUp() override {
    EffectWorld::SetUp();
    cast = &fake(game::collision::kGridSegmentCast).does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
      casts.push_back({vec(quorl::arg_u32(ctx, quorl::r_a0)), vec(quorl::arg_u32(ctx, quorl::r_a1)),
                       quorl::arg_u32(ctx, quorl::r_a2), quorl::arg_u32(ctx, quorl::r_a3),
                       mem.read_u32(sp + 0x10), mem.read_u32(sp + 0x14),
                       mem.read_u16(game::collision::grid::kVerticalTestSwitch)});
      if (contacts.empty() && !repeat_contact) return;
      const Contact c = contacts.empty() ? *repeat_contact : contacts.front();
      if (!contacts.empty()) contacts.pop_front();
      if (c.owner == kNothingMet) return;
      const uint32_t out = mem.read_u32(sp + 0x18);
      mem.write_u32(out + gc::kOwner, c.owner);
      put(out + gc::kPoint, c.point);
      put(out + gc::kNormal, c.normal);
      mem.write_u16(out + gc::kSide, c.surface);
      quorl::set_gpr_s32(ctx, quorl::r_v0, 1);
    });
    sound = &fake(kPlaySoundAt, "playSoundAt");
    in_zone = &fake(game::scene::kPointInZoneBounds).returns(1);
    mem.write_u16(game::collision::grid::kVerticalTestSwitch, 0);
  }

  // A record of the kind whose message slot records every hit and answers in turn (the last one
  // repeats), with the heading for a deflection. Its kind does not run updates.
  uint32_t receiver(int kind, std::vector<uint32_t> answers, uint16_t heading = 0) {
    const uint32_t r = place_process(kind);
    mem.write_u8(game::kProcessRunFlags + static_cast<uint32_t>(kind), 0);
    handler(kind).does([this, answers, heading, n = size_t{0}](uint8_t*, quorl_context* ctx) mutable {
      const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
      const uint32_t data = quorl::arg_u32(ctx, quorl::r_a3), reply = mem.read_u32(sp + 0x10);
      Hit h{quorl::arg_u32(ctx, quorl::r_a0), quorl::arg_u32(ctx, quorl::r_a1), quorl::arg_u32(ctx, quorl::r_a2), {}, {}};
      for (uint32_t k = 0; k < h.data.size(); ++k) h.data[k] = mem.read_u8(data + k);
      for (uint32_t k = 0; k < h.reply.size(); ++k) h.reply[k] = mem.read_u32(reply + 4 * k);
      hits.push_back(h);
      mem.write_u32(reply + game::weapons::hit_reply::kResult, answers[std::min(n++, answers.size() - 1)]);
      mem.write_u16(reply + game::weapons::hit_reply::kHeading, heading);
    });
    return r;
  }
  // Clears a kind's message slot.
  void no_message_handler(int kind) {
    mem.write_u32(game::kProcessHandlerTable + 12 * static_cast<uint32_t>(kind) + 4, 0);
  }

  // Seven distinct reply template words.
  void reply_template(uint32_t at, uint32_t result) {
    mem.write_u32(at, result);
    for (uint32_t k = 1; k < 7; ++k) mem.write_u32(at + 4 * k, 0x70000000 + k);
  }
  void fill_stack() {
    for (uint32_t a = gametest::kStackTop - kStackFill; a < gametest::kStackTop; a += 4) mem.write_u32(a, kStackPattern);
  }

  Vec vec(uint32_t a) const { return {mem.read_f32(a), mem.read_f32(a + 4), mem.read_f32(a + 8)}; }
  void put(uint32_t a, const Vec& v) {
    K(a, v.x);
    K(a + 4, v.y);
    K(a + 8, v.height);
  }
  uint32_t place_vec(const Vec& v) {
    const uint32_t a = scratch(12);
    put(a, v);
    return a;
  }

  // The point-light effects (kind 54) the tests use as impact effects, linked and pending, with
  // their definitions, positions and zones.
  struct Effect {
    uint32_t definition;
    Vec position;
    uint32_t zone;
  };
  std::vector<Effect> impacts() const {
    namespace pl = game::weapons::point_light_record;
    std::vector<uint32_t> records = kind_list(game::weapons::kPointLightEffectKind);
    for (uint32_t r : pending()) {
      if (mem.read_u32(r + game::process_record::kKind) == game::weapons::kPointLightEffectKind) records.push_back(r);
    }
    std::vector<Effect> out;
    for (uint32_t r : records) {
      out.push_back({mem.read_u32(r + game::weapons::effect_record::kDefinition), vec(r + pl::kPosition),
                     mem.read_u8(r + pl::kZone)});
    }
    return out;
  }
  // An impact definition: a point light (its spawn draws nothing).
  uint32_t impact_definition() { return definition(game::weapons::effect_definition::kPointLight, {0x10203040, 5}); }

  // Records every call of the queue at the address with the matrix (a2) and the commands (the
  // given stack word and count) at the call, then marks the matrix converted as the queue does.
  std::vector<Queued>& record_queue(const game::Service& queue, int commands_word, int count_word) {
    fake(queue).does([this, commands_word, count_word](uint8_t*, quorl_context*) {
      const Seen s = calls().back();
      Queued q{s, {}, mem.read_u32(s.a[2] + 0x40), {}};
      for (uint32_t e = 0; e < 16; ++e) q.matrix[e] = mem.read_f32(s.a[2] + 4 * e);
      if (commands_word >= 0) {
        for (uint32_t k = 0; k < 2 * s.stack[count_word]; ++k) q.commands.push_back(mem.read_u32(s.stack[commands_word] + 4 * k));
      }
      queued.push_back(q);
      mem.write_u32(s.a[2] + 0x40, kCacheMark);
    });
    return queued;
  }

  // Logs every call of the effect spawner, which then runs as built.
  void record_effects() {
    fake(game::weapons::kSpawnEffect).does([this](uint8_t* rdram, quorl_context* ctx) {
      const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
      effects.push_back({vec(quorl::arg_u32(ctx, quorl::r_a0)), quorl::arg_u32(ctx, quorl::r_a1),
                         quorl::arg_u32(ctx, quorl::r_a2), game::bits_float(quorl::arg_u32(ctx, quorl::r_a3)),
                         mem.read_u32(sp + 0x10), mem.read_u32(sp + 0x14)});
      game::weapons::func_800A5BD8(rdram, ctx);
    });
  }
  // The spawns of one definition.
  std::vector<Spawned> effects_of(uint32_t definition) const {
    std::vector<Spawned> out;
    for (const Spawned& e : effects) {
      if (e.definition == definition) out.push_back(e);
    }
    return out;
  }

  // The cues played, in order.
  std::vector<uint32_t> cues() const {
    std::vector<uint32_t> out;
    for (const Seen& s : sound->calls()) out.push_back(s.a[0]);
    return out;
  }

  Recorder* cast = nullptr;
  Recorder* sound = nullptr;
  Recorder* in_zone = nullptr;
  std::deque<Contact> contacts;
  std::optional<Contact> repeat_contact;  // answered once the scripted contacts have run out
  std::vector<Cast> casts;
  std::vector<Hit> hits;
  std::vector<Queued> queued;
  std::vector<Spawned> effects;
};

}  // namespace shottest
