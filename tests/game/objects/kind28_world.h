#pragma once
// What the kind-28 tests share: a world with the real process pool and math library, the kind's
// game data set to telling values, three players (0 and 1 on one team, 2 on another) with their
// colours, objects placed with the record layout of the kind and a grid entry of their own, and
// recorders for the grid, the destruction's burst, effect and score, the notices and the HUD label,
// with the overlap query scripted per type mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/frontend/contract.h"
#include "game/gameplay/clock.h"
#include "game/gameplay/processes.h"
#include "game/objects/kind28.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "tests/game/objects/ribbon_world.h"
#include "tests/support/game_world.h"

namespace kind28test {

using gametest::HandlerSlot;
using gametest::Recorder;
using gametest::Seen;
using gametest::calls;
using gametest::names;

namespace k = game::objects::kind28;
namespace pr = game::units::player_record;
namespace ge = game::collision::grid_entry;

constexpr uint32_t kSetupKind = game::frontend::match_setup::kMatchKind;
constexpr uint32_t kGameMode = 0x802194A0;
constexpr uint32_t kPlayerCount = 0x802194A6;
constexpr uint32_t kRunProcessUpdates = 0x800A1D24, kDrawProcesses = 0x800A1FDC;
constexpr uint32_t kKillProcess = 0x800A1BE0;
constexpr uint32_t kSetMatrixYawAndTranslation = 0x8009EFD4;
constexpr uint32_t kPattern = 0xA5A5A5A5;

// The kind's game data.
constexpr float kStart = 1.5f, kAcceleration = 0.25f, kLead = 8.0f, kLoss = 0.5f;
constexpr uint32_t kTemplateResult = 3;  // word +0 of the probe's reply prefill: neither stop nor clear
constexpr float kScroll = 0.5f;
// The parts an object draws and bursts, as distinct words.
constexpr uint32_t kBody = 0x80510020, kDebris = 0x80510024, kBodyDamaged = 0x80510028, kGear = 0x8051002C,
                   kGearDamaged = 0x80510030, kUnlit = 0x80510034;

inline uint32_t player(uint32_t i) { return pr::kTable + pr::kBytes * i; }
inline uint32_t entry_at(uint32_t index) { return game::collision::grid::kEntries + game::collision::grid::kEntryBytes * index; }
inline uint32_t bits(float f) { return game::float_bits(f); }
inline uint32_t s32(int32_t v) { return static_cast<uint32_t>(v); }

// An object as the spawn leaves it, with the fields a test changes.
struct ObjectSpec {
  float x = 100.0f, y = 200.0f, height = 10.0f;
  uint16_t heading = 0;
  uint8_t zone = 1;
  uint8_t owner = 0;
  int16_t hit_points = 50, full = 50;
  float speed = 0.0f, top = 4.0f;
  int32_t stamp = 0;
  uint16_t entry = 7;  // 0xFFFF for none
};

// The box of an object's grid entry: the object's own frame around its centre.
constexpr int16_t kMinX = -10, kMaxX = 12, kMinY = -20, kFront = 20, kBottom = -3, kTop = 15, kRadius = 25;

class Kind28World : public gametest::GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    ribbontest::math_constants(*this);
    start_processes();
    mem.write_u8(game::kProcessRunFlags + game::objects::kKind28, 1);
    mem.write_u32(game::kFrameCounter, 1000);
    K(game::kFrameTimeScale, 1.0f);
    K(k::kStartSpeed, kStart);
    K(k::kAcceleration, kAcceleration);
    K(k::kProbeLead, kLead);
    K(k::kBlockedLoss, kLoss);
    K(k::kScrollFactor, kScroll);
    for (uint32_t w = 0; w < 28; w += 4) mem.write_u32(k::kReplyTemplate + w, w == 0 ? kTemplateResult : 0x70000000 + w);
    for (uint32_t w = 0; w < 68; w += 4) mem.write_u32(k::kMatrixTemplate + w, w == 64 ? 0 : 0x3F000000 + w);
    mem.write_u32(kSetupKind, 2);
    mem.write_u32(kGameMode, 4);
    mem.write_u8(kPlayerCount, 3);
    mem.write_u16(game::collision::grid::kVerticalTestSwitch, 1);
    const uint8_t colours[3][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    for (uint32_t p = 0; p < 3; ++p) {
      place_player(static_cast<int>(p), {.team = p < 2 ? 1 : 2});
      for (uint32_t c = 0; c < 3; ++c) mem.write_u8(player(p) + pr::kColour + c, colours[p][c]);
    }

    burst = &fake(game::weapons::kParticleBurst);
    effect = &fake(game::weapons::kSpawnEffect);
    score = &fake(game::units::kAddPlayerScore);
    notice = &fake(game::units::kNotifyPlayer);
    label = &fake(game::frontend::kObjectHudLabel);
    move = &fake(game::collision::kGridMoveEntry);
    release = &fake(game::collision::kGridRelease);
    probe_box = &fake(game::collision::kGridRegisterBox).returns(kProbe);
    query = &fake(game::collision::kGridQueryOverlap).does([this](uint8_t*, quorl_context* ctx) { answer_query(ctx); });
  }

  // A kind-28 record from the real spawnProcess, linked, its fields as `spec` gives them, and its
  // grid entry's box.
  uint32_t place_object(const ObjectSpec& spec = {}) {
    const uint32_t r = place_process(game::objects::kKind28);
    mem.write_u16(r + k::kEntry, spec.entry);
    K(r + k::kPosition, spec.x);
    K(r + k::kPosition + 4, spec.y);
    K(r + k::kPosition + 8, spec.height);
    mem.write_u16(r + k::kHeading, spec.heading);
    mem.write_u8(r + k::kZone, spec.zone);
    mem.write_u8(r + k::kOwner, spec.owner);
    mem.write_u16(r + k::kHitPoints, static_cast<uint16_t>(spec.hit_points));
    mem.write_u16(r + k::kFullPoints, static_cast<uint16_t>(spec.full));
    const uint32_t parts[] = {kBody, kDebris, kBodyDamaged, kGear, kGearDamaged, kUnlit};
    for (uint32_t i = 0; i < 6; ++i) mem.write_u32(r + k::kBody + 4 * i, parts[i]);
    K(r + k::kSpeed, spec.speed);
    K(r + k::kTopSpeed, spec.top);
    mem.write_u32(r + k::kStamp, s32(spec.stamp));
    if (spec.entry != 0xFFFF) {
      const uint32_t e = entry_at(spec.entry);
      mem.write_u32(e + ge::kOwner, r);
      const int16_t box[] = {kMinX, kMaxX, kMinY, kFront, kBottom, kTop};
      for (uint32_t i = 0; i < 6; ++i) mem.write_u16(e + ge::kX0 + 2 * i, static_cast<uint16_t>(box[i]));
      mem.write_u16(e + ge::kRadius, static_cast<uint16_t>(kRadius));
    }
    return r;
  }

  // The overlap query's hits by type mask: the owner words of the entries met. Hits for one entry
  // of a mask come first, then the probes' hits by the probe's index when set, then those of the
  // mask.
  std::map<uint32_t, std::vector<uint32_t>> hits;
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> entry_hits;  // by (mask, entry)
  std::function<std::vector<uint32_t>(uint32_t probe)> probe_hits;
  static constexpr uint32_t kProbe = 60;

  // The calls made of a recorder, read as lists of a0..a3 and then `stack` stack words.
  static std::vector<uint32_t> args(const Seen& s, size_t stack = 0) {
    std::vector<uint32_t> out(s.a, s.a + 4);
    out.insert(out.end(), s.stack, s.stack + stack);
    return out;
  }
  // The grid's vertical switch at each query, with the query's mask.
  std::vector<std::pair<uint32_t, uint16_t>> switches;

  void updates() { run(kRunProcessUpdates, {0}); }
  // The next frame: the counter one on, then the update pass.
  void next_frame() {
    mem.write_u32(game::kFrameCounter, mem.read_u32(game::kFrameCounter) + 1);
    updates();
  }
  std::vector<uint32_t> kind_list() const {
    std::vector<uint32_t> out;
    for (int16_t i = static_cast<int16_t>(mem.read_u16(k::kListHead)); i != -1;) {
      const uint32_t r = game::kProcessPool + game::kProcessRecordSize * static_cast<uint32_t>(i);
      out.push_back(r);
      i = static_cast<int16_t>(mem.read_u16(r + game::process_record::kLink));
    }
    return out;
  }

  Recorder *burst = nullptr, *effect = nullptr, *score = nullptr, *notice = nullptr, *label = nullptr;
  Recorder *move = nullptr, *release = nullptr, *probe_box = nullptr, *query = nullptr;

 private:
  void answer_query(quorl_context* ctx) {
    const uint32_t probe = quorl::arg_u32(ctx, quorl::r_a0) & 0xFFFF;
    const uint32_t mask = quorl::arg_u32(ctx, quorl::r_a1), out = quorl::arg_u32(ctx, quorl::r_a2);
    switches.emplace_back(mask, mem.read_u16(game::collision::grid::kVerticalTestSwitch));
    std::vector<uint32_t> owners = hits[mask];
    if (auto it = entry_hits.find({mask, probe}); it != entry_hits.end()) {
      owners = it->second;
    } else if (probe_hits && mask == k::kProbeMask) {
      owners = probe_hits(probe);
    }
    for (uint32_t i = 0; i < owners.size(); ++i) {
      for (uint32_t w = 0; w < 36; w += 4) mem.write_u32(out + 36 * i + w, w == 0 ? owners[i] : kPattern);
    }
    ctx->gpr[quorl::r_v0] = quorl::sign_extend32(0xABCD0000u | static_cast<uint32_t>(owners.size()));
  }
};

}  // namespace kind28test
