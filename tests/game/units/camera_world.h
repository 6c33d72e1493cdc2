#pragma once
// Shared fixture of the camera and scoring tests: telling camera constants, CameraOffsets in test
// memory and in the game data's tables, targets that answer the pose request with a chosen matrix
// and zone, a recorder watching the kit's lookAtMatrixF, a recording segment cast, and readers of a
// camera's vectors.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>

#include "game/audio/contract.h"
#include "game/audio/kit/matrix.h"
#include "game/collision/contract.h"
#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/units/contract.h"
#include "tests/support/game_world.h"

namespace cameratest {

namespace units = game::units;
namespace pr = game::units::player_record;
namespace cb = game::units::camera_block;
using game::float_bits;
using gametest::Recorder;
using gametest::Seen;

constexpr uint32_t kViews = 0x802194A5, kPlayers = 0x802194A6, kGameMode = 0x802194A0;
constexpr uint32_t kFrameCounter = 0x8021945C, kMatchKind = 0x80117EB4;
constexpr uint32_t kRequestedState = 0x802195C8, kCurrentState = 0x802195CC;
constexpr uint32_t kClipCameraEye = 0x800A6320, kTogglePlayerView = 0x800A8E84;
constexpr uint32_t kControlMainUnit = 0x800A94FC;
constexpr uint32_t kReadControllerMerged = 0x80098250, kFadeOutEffectsAndMusic = 0x80097B68;
constexpr uint32_t kRandFloat = 0x8009D8A0;
constexpr uint32_t kUnitOffsetsOneView = 0x80121D90, kUnitOffsetsSplit = 0x80122060;
constexpr uint32_t kFollowerOffsets = 0x80122330, kSwingInOffsets = 0x80122348;
constexpr uint32_t kTemplate = 0x80072B34;

// The camera constants (floats of the game's data), chosen so that results are exact.
constexpr float kStartReach = 0.5f, kGrowth = 0.125f, kReachMax = 1.0f, kBaseHeight = 10.0f;
constexpr float kCastHeight = 7.0f, kPullHeight = 4.0f, kKind11Factor = 0.75f;
constexpr float kCentring = 2.0f, kDecay = 0.25f;

struct V {
  float x, y, h;
  bool operator==(const V&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const V& v) {
  return os << "(" << v.x << ", " << v.y << ", " << v.h << ")";
}

// A pose: the target's yaw by a quarter turn or none, and its origin.
struct Pose {
  bool turned = false;
  V origin = {0, 0, 0};
  uint8_t zone = 0;
};

class CameraTest : public gametest::GameTest {
 protected:
  void SetUp() override {
    fake_unbuilt();
    look_at_ = &fake(game::audio::kLookAtMatrixF).does(game::kit::lookAtMatrixF);  // watched, real
    K(0x80072640, 1.0f);  // the identity matrix's diagonal
    K(0x80072B30, kStartReach);
    for (uint32_t a : {0x80072B5C, 0x80072B60}) K(a, 0.0f);
    K(0x80072B64, 1.0f);
    K(0x80072B68, kGrowth);
    K(0x80072B6C, kReachMax);
    K(0x80072B70, kBaseHeight);
    K(0x80072B74, 64.0f);
    K(0x80072B78, kKind11Factor);
    K(0x80072B7C, 1.0f);
    K(0x80072B80, kCentring);
    K(0x80072B84, kDecay);
    K(0x80072B50, kCastHeight);
    K(0x80072B54, kPullHeight);
    K(0x80072B58, 1.0f);
    K(0x80072B90, 3.0f);
    K(0x80072B94, 8.0f);
    for (uint32_t i = 0; i < 7; ++i) mem.write_u32(kTemplate + 4 * i, 0xAB00 + i);
    mem.write_u32(kMatchKind, 2);
    mem.write_u8(kViews, 1);
    mem.write_u8(kPlayers, 1);
  }

  // CameraOffsets {eye, target} at `at`, or in test memory.
  uint32_t offsets(const V& eye, const V& target, uint32_t at = 0) {
    const uint32_t o = at != 0 ? at : scratch(24);
    const float f[6] = {eye.x, eye.y, eye.h, target.x, target.y, target.h};
    for (uint32_t i = 0; i < 6; ++i) K(o + 4 * i, f[i]);
    return o;
  }

  // A process of `kind` whose kind's message handler answers the pose request with `pose`.
  uint32_t target(int kind, const Pose& pose = {}) {
    if (!answering_[kind]) {
      answering_[kind] = true;
      handler(kind).does([this](uint8_t* rdram, quorl_context* ctx) { answer(rdram, ctx); });
    }
    const uint32_t t = place_process(kind);
    poses_[t] = pose;
    return t;
  }
  // What the process answers to the obstacle query.
  void blocks(uint32_t process, uint32_t answer) { obstacle_[process] = answer; }

  // Player `i` with a view whose camera follows `target`, attached with `offsets` and the reach
  // already at its maximum.
  uint32_t camera_player(int i, uint32_t target_process, uint32_t camera_offsets, uint8_t flags = pr::kHasView) {
    const uint32_t p = place_player(i, {.flags = flags, .team = i});
    run(units::kAttachCamera, {p + pr::kCamera, camera_offsets, target_process, 0});
    K(p + pr::kCamera + cb::kReach, kReachMax);
    return p;
  }

  V vec(uint32_t a) const { return {mem.read_f32(a), mem.read_f32(a + 4), mem.read_f32(a + 8)}; }
  V eye(uint32_t c) const { return vec(c + cb::kEye); }
  V look_at(uint32_t c) const { return vec(c + cb::kLookAt); }

  Recorder& look_at_matrix() { return *look_at_; }
  Recorder& cast() { return fake(game::collision::kGridSegmentCast); }

  // The messages the targets got, in order: {target, sender, id, data}.
  struct Message {
    uint32_t target, sender, id, data;
    std::array<uint32_t, 2> data_words;  // +0 and +4 of the data (the pose request's words)
    uint32_t data_last;                  // +0x20 of the data (the obstacle query's written word)
    std::array<uint32_t, 7> reply_on_entry;
  };
  std::vector<Message> messages;

 private:
  void answer(uint8_t* rdram, quorl_context* ctx) {
    const uint32_t t = quorl::arg_u32(ctx, quorl::r_a0), id = quorl::arg_u32(ctx, quorl::r_a2);
    const uint32_t reply = game::rd32(rdram, quorl::arg_u32(ctx, quorl::r_sp) + 0x10);
    const uint32_t data = quorl::arg_u32(ctx, quorl::r_a3);
    Message m{t, quorl::arg_u32(ctx, quorl::r_a1), id, data, {game::rd32(rdram, data), game::rd32(rdram, data + 4)},
              game::rd32(rdram, data + 0x20), {}};
    for (uint32_t i = 0; i < 7; ++i) m.reply_on_entry[i] = game::rd32(rdram, reply + 4 * i);
    messages.push_back(m);
    if (id == 0) {
      game::wr32(rdram, reply, obstacle_.count(t) != 0 ? obstacle_[t] : 0);
      return;
    }
    const Pose& pose = poses_[t];
    // Row vectors in the console's axes (x, height, y): a quarter turn takes x to -y and y to x.
    float m16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, pose.origin.x, pose.origin.h, pose.origin.y, 1};
    if (pose.turned) {
      const float r[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
      for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) m16[4 * row + col] = r[3 * row + col];
      }
    }
    for (uint32_t i = 0; i < 16; ++i) game::wrf(rdram, reply + 4 * i, m16[i]);
    game::wr8(rdram, reply + 64, pose.zone);
  }
  Recorder* look_at_ = nullptr;
  std::map<int, bool> answering_;
  std::map<uint32_t, Pose> poses_;
  std::map<uint32_t, uint32_t> obstacle_;
};

// The vectors a lookAtMatrixF call got, back in {x, y, height}.
struct LookAt {
  uint32_t matrix;
  V eye, target, up;
};
inline LookAt look_at_args(const Seen& s) {
  auto f = [](uint32_t u) { return game::bits_float(u); };
  return {s.a[0], {f(s.a[1]), f(s.a[3]), f(s.a[2])}, {f(s.stack[0]), f(s.stack[2]), f(s.stack[1])},
          {f(s.stack[3]), f(s.stack[5]), f(s.stack[4])}};
}

}  // namespace cameratest
