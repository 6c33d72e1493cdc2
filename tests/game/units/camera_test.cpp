// The player cameras with targets answering the pose request, a recording lookAtMatrixF and a
// scripted segment cast: attaching, reach and blend, the obstacle pull-in, shake with its random
// draws, a target that does not answer, the area shake, the camera step's buttons and control
// switches, and the camera step under the real gameplay frame step.
#include <string>
#include <vector>

#include "game/boot/boot.h"
#include "game/frontend/contract.h"
#include "game/hooks.h"
#include "tests/game/units/camera_world.h"

namespace cameratest {
namespace {
namespace camera_test {

namespace ur = game::units::unit_record;
namespace co = game::units::camera_offsets;

// The two sets mirror each other in the eye's x and y, so their midpoint is easy to recognise: eye
// (0, 0, 40) and target (2, 4, 6).
const V kEyeA{8, -16, 30}, kTargetA{1, 2, 3};
const V kEyeB{-8, 16, 50}, kTargetB{3, 6, 9};

// The eye of kEyeA's offsets at reach r about the base height, in an unturned frame at the origin.
V eye_a(float r) { return {kEyeA.x * r, kEyeA.y * r, kBaseHeight + (kEyeA.h - kBaseHeight) * r}; }

class Cameras : public CameraTest {};

TEST_F(Cameras, AttachTakesThePoseOfItsTargetUnlessAScriptedSequencePlays) {
  const uint32_t o = offsets({1, 2, 3}, {4, 5, 6});
  // The turned frame sends an offset (x, y) to (y, -x). With the origin far from 0, an offset that
  // was not turned or not moved gives a clearly different eye.
  const uint32_t t = target(30, {.turned = true, .origin = {100, 200, 50}, .zone = 3});
  const uint32_t c = place_player(0, {.flags = pr::kHasView}) + pr::kCamera;
  mem.write_u8(c + cb::kZone, 9);

  // Match kind 10 is the scripted sequence. Attaching then fills in the camera's fields but sends
  // no pose request and builds no view matrix, as the two checks at the end of this block show.
  mem.write_u32(kMatchKind, 10);
  run(units::kAttachCamera, {c, o, t, 0x77});
  EXPECT_EQ(mem.read_u32(c + cb::kKindWord), 66u);
  EXPECT_EQ(mem.read_u32(c + cb::kOffsets), o);
  EXPECT_EQ(mem.read_u32(c + cb::kPreviousOffsets), o);
  // 64 is the end of the blend, so a newly attached camera uses its current offsets alone.
  EXPECT_EQ(mem.read_u8(c + cb::kBlendStep), 64u);
  EXPECT_EQ(mem.read_u32(c + cb::kTarget), t);
  EXPECT_EQ(mem.read_u32(c + cb::kRequestWord), 0x77u);
  EXPECT_EQ(mem.read_f32(c + cb::kReach), kStartReach);
  EXPECT_EQ(mem.read_u8(c + cb::kZone), 0u);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(look_at_matrix().count(), 0u);

  mem.write_u32(kMatchKind, 2);
  // A leftover shake is planted here so that the check for 0 below proves that attaching clears
  // it.
  K(c + cb::kShake, 3.0f);
  run(units::kAttachCamera, {c, o, t, 0x77});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].target, t);
  EXPECT_EQ(messages[0].sender, c);
  EXPECT_EQ(messages[0].id, 1u);
  EXPECT_EQ(messages[0].data_words, (std::array<uint32_t, 2>{0x77, 0}));
  EXPECT_EQ(messages[0].reply_on_entry[0], float_bits(1.0f));  // the reply's matrix starts as the identity
  EXPECT_EQ(messages[0].reply_on_entry[1], 0u);
  EXPECT_EQ(messages[0].reply_on_entry[5], float_bits(1.0f));
  EXPECT_EQ(mem.read_u8(c + cb::kZone), 3u);
  // The offsets unscaled, turned and moved by the pose.
  EXPECT_EQ(eye(c), (V{102, 199, 53}));
  // The offset (4, 5, 6) turns into (5, -4, 6), and the origin (100, 200, 50) moves it to (105,
  // 196, 56).
  EXPECT_EQ(look_at(c), (V{105, 196, 56}));
  // The up vector carries the reach as its height, so its length changes with the reach; only its
  // direction is fixed.
  EXPECT_EQ(vec(c + cb::kUp), (V{0, 0, kStartReach}));
  EXPECT_EQ(mem.read_f32(c + cb::kShake), 0.0f);
  const LookAt l = look_at_args(look_at_matrix().last());
  EXPECT_EQ(l.matrix, c + cb::kViewMatrix);
  EXPECT_EQ(l.eye, eye(c));
  EXPECT_EQ(l.target, look_at(c));
  EXPECT_EQ(l.up, (V{0, 0, kStartReach}));
}

TEST_F(Cameras, ReachGrowsToItsMaximumAndTakesTheObstacleFactor) {
  const uint32_t t = target(30);
  const uint32_t p = place_player(0, {.flags = pr::kHasView});
  const uint32_t c = p + pr::kCamera;
  run(units::kAttachCamera, {c, offsets(kEyeA, kTargetA), t, 0});
  // Each update adds 0.125 before the eye is placed, and the repeated 1.0 shows the cap. The reach
  // moves the eye alone: the point looked at stays at kTargetA throughout.
  for (float r : {0.625f, 0.75f, 0.875f, 1.0f, 1.0f}) {
    run(units::kUpdateCamera, {c});
    EXPECT_EQ(mem.read_f32(c + cb::kReach), r);
    EXPECT_EQ(eye(c), eye_a(r)) << r;
    EXPECT_EQ(look_at(c), kTargetA);
  }
  // The eye takes the grown reach; the factor scales what is kept for the next frame.
  K(0x80072B58, 0.5f);
  // The reach is already 1.0, so this eye is at full distance, and 1.0 x 0.5 is what the camera
  // keeps. A factor below 1 therefore shows in the eye one update later.
  run(units::kUpdateCamera, {c});
  EXPECT_EQ(eye(c), eye_a(1.0f));
  EXPECT_EQ(mem.read_f32(c + cb::kReach), 0.5f);
  // The ground pull draws the eye's x and y towards the target's origin.
  K(0x80072B58, 1.0f);
  // The update before left a reach of 0.5, which has to be put back to the maximum or it would
  // shorten the eye's offsets as well.
  K(c + cb::kReach, kReachMax);
  // Half the pull takes the eye from (8, -16) to (4, -8), with the target's origin at (0, 0). The
  // height of 30 is not drawn in.
  K(0x80072B7C, 0.5f);
  run(units::kUpdateCamera, {c});
  EXPECT_EQ(eye(c), (V{4, -8, 30}));
}

TEST_F(Cameras, BlendRunsSixteenUpdatesAndThenUsesTheCurrentOffsetsOnly) {
  const uint32_t a = offsets(kEyeA, kTargetA), b = offsets(kEyeB, kTargetB);
  const uint32_t c = camera_player(0, target(30), a) + pr::kCamera;
  run(units::kBlendCameraOffsets, {c, b});  // the first update, at step 0
  EXPECT_EQ(mem.read_u32(c + cb::kPreviousOffsets), a);
  EXPECT_EQ(mem.read_u32(c + cb::kOffsets), b);
  // At step 0 the whole weight is on the previous offsets, so the first update of a blend does not
  // move the eye.
  EXPECT_EQ(eye(c), kEyeA);
  // An update uses the step it finds and then adds 4. Update 9 finds 32, which gives equal weights
  // and the eye ((8 - 8) / 2, (-16 + 16) / 2, (30 + 50) / 2) = (0, 0, 40). Update 16 finds 60 and
  // leaves 64.
  for (uint32_t update = 2; update <= 16; ++update) {
    EXPECT_EQ(mem.read_u8(c + cb::kBlendStep), 4 * (update - 1));
    run(units::kUpdateCamera, {c});
    if (update == 9) {  // step 32 of 64: half way
      EXPECT_EQ(eye(c), (V{0, 0, 40}));
      EXPECT_EQ(look_at(c), (V{2, 4, 6}));
    }
  }
  EXPECT_EQ(mem.read_u8(c + cb::kBlendStep), 64u);
  // These far-off offsets would show in the eye at once if a finished blend still mixed in the
  // previous set. The step also stays at 64 instead of growing further.
  mem.write_u32(c + cb::kPreviousOffsets, offsets({999, 999, 999}, {999, 999, 999}));
  run(units::kUpdateCamera, {c});
  EXPECT_EQ(mem.read_u8(c + cb::kBlendStep), 64u);
  EXPECT_EQ(eye(c), kEyeB);
  EXPECT_EQ(look_at(c), kTargetB);
  // Offsets set without a blend take effect at once.
  run(units::kSetCameraOffsets, {c, a});
  // The setter still moves the old offsets to the previous slot, as a blend does. What makes the
  // change immediate is the step of 64, which gives that slot no weight.
  EXPECT_EQ(mem.read_u32(c + cb::kPreviousOffsets), b);
  EXPECT_EQ(mem.read_u8(c + cb::kBlendStep), 64u);
  EXPECT_EQ(eye(c), kEyeA);
  EXPECT_EQ(look_at(c), kTargetA);
}

TEST_F(Cameras, ObstaclesPullTheEyeInAndTheCastIgnoresTheRealHeights) {
  const uint32_t c = place_player(0, {.flags = pr::kHasView}) + pr::kCamera;
  mem.write_u8(c + cb::kZone, 4);
  // The factor starts at a value that none of the blocked cases produces, so the checks can tell a
  // computed factor from one that was passed through.
  K(0x80072B58, 0.875f);
  const uint32_t solid = target(30), open = target(30);
  // The two objects differ only in their answer to the camera's question: 1 blocks the view and 0
  // lets it through.
  blocks(solid, 1);
  blocks(open, 0);
  struct Case {
    const char* name;
    uint32_t hit, owner;
    V in, hit_point;
    bool blocked;
    float q;
  };
  // q is the hit's distance from the pivot divided by the eye's, along the axis on which the eye
  // is farther away. The first case gives 10 / 40 = 0.25 along x. In the second, y is the longer
  // axis and gives 20 / 40 = 0.5, where x would have given 2.5 / 10 = 0.25.
  const Case cases[] = {
      {"a wall", 1, 0, {40, 10, 60}, {10, 2.5f, 0}, true, 0.25f},
      {"a wall, the eye farther along y", 1, 0, {10, 40, 60}, {2.5f, 20, 0}, true, 0.5f},
      {"an object that blocks", 1, solid, {40, 10, 60}, {10, 2.5f, 0}, true, 0.25f},
      {"an object that lets the camera through", 1, open, {40, 10, 60}, {10, 2.5f, 0}, false, 0},
      {"nothing", 0, 0, {40, 10, 60}, {10, 2.5f, 0}, false, 0},
  };
  for (const Case& k : cases) {
    messages.clear();
    const uint32_t pivot = scratch(12), in = scratch(12), out = scratch(12), factor = scratch(4);
    K(pivot + 8, 20.0f);
    K(in, k.in.x);
    K(in + 4, k.in.y);
    K(in + 8, k.in.h);
    V start{}, end{};
    uint32_t vertical = 0;
    // The end points and the vertical switch are read inside the cast because the heights are
    // changed just for its duration. After the call the pivot is back at 20 and the eye at 60.
    cast().returns(k.hit).does([&](uint8_t* rdram, quorl_context* ctx) {
      start = vec(quorl::arg_u32(ctx, quorl::r_a0));
      end = vec(quorl::arg_u32(ctx, quorl::r_a1));
      vertical = game::rd16(rdram, game::collision::grid::kVerticalTestSwitch);
      // The contact's address is the third stack word. The owner is its first word and the hit
      // point's x and y are at offsets 8 and 12; no height is supplied, and none is needed for the
      // result.
      const uint32_t contact = game::rd32(rdram, quorl::arg_u32(ctx, quorl::r_sp) + 0x18);
      game::wr32(rdram, contact, k.owner);
      game::wrf(rdram, contact + 8, k.hit_point.x);
      game::wrf(rdram, contact + 12, k.hit_point.y);
    });
    run(kClipCameraEye, {c, in, out, pivot}, {factor});

    const Seen s = cast().last();
    EXPECT_EQ(s.a[0], pivot) << k.name;
    EXPECT_EQ(s.a[1], in) << k.name;
    EXPECT_EQ(s.a[2], 0x00A00403u) << k.name;
    EXPECT_EQ(s.a[3], 4u) << k.name;
    EXPECT_EQ(s.stack[0], 0u) << k.name;
    EXPECT_EQ(s.stack[1], 0u) << k.name;
    // Both ends lie at one height, so the cast runs level whatever the real heights of 20 and 60
    // are.
    EXPECT_EQ(start.h, kCastHeight) << k.name;
    EXPECT_EQ(end.h, kCastHeight) << k.name;
    EXPECT_EQ(vertical, 1u) << k.name;
    EXPECT_EQ(mem.read_f32(pivot + 8), 20.0f) << k.name;
    EXPECT_EQ(mem.read_f32(in + 8), 60.0f) << k.name;
    // Only a hit on an object leads to a question. A hit with owner 0 is a wall, which blocks
    // without a message.
    if (k.hit != 0 && k.owner != 0) {
      ASSERT_EQ(messages.size(), 1u) << k.name;
      EXPECT_EQ(messages[0].target, k.owner);
      EXPECT_EQ(messages[0].sender, c);
      EXPECT_EQ(messages[0].id, 0u);
      EXPECT_EQ(messages[0].data_last, 0u);
      for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(messages[0].reply_on_entry[i], 0xAB00 + i) << k.name;
    } else {
      EXPECT_TRUE(messages.empty()) << k.name;
    }
    if (k.blocked) {
      // x and y are the hit point itself. The height is scaled about kPullHeight by q, not between
      // the pivot and the eye, so a closer obstacle brings the eye nearer to that height.
      EXPECT_EQ(vec(out), (V{k.hit_point.x, k.hit_point.y, (60.0f - kPullHeight) * k.q + kPullHeight})) << k.name;
      EXPECT_EQ(mem.read_f32(factor), k.q) << k.name;
    } else {
      // Without an obstacle the eye comes back unchanged, and the factor is the 0.875 that was
      // written to the global word above.
      EXPECT_EQ(vec(out), k.in) << k.name;
      EXPECT_EQ(mem.read_f32(factor), 0.875f) << k.name;
    }
  }
}

TEST_F(Cameras, KindElevenTargetIsNeverPulledIn) {
  const uint32_t c = camera_player(0, target(11), offsets(kEyeA, kTargetA)) + pr::kCamera;
  // The cast would report a hit if it were made, so the eye at full reach and the count of 0 show
  // that it is skipped for this kind, not merely without result.
  cast().returns(1);
  run(units::kUpdateCamera, {c});
  EXPECT_EQ(cast().count(), 0u);
  EXPECT_EQ(eye(c), eye_a(1.0f));
  // Such a target shortens the reach by a fixed factor instead. As with an obstacle, this affects
  // the reach that is kept and not the eye of the same update.
  EXPECT_EQ(mem.read_f32(c + cb::kReach), kReachMax * kKind11Factor);
}

TEST_F(Cameras, ShakeDrawsThreeTimesPerUpdateInAxisOrderUntilItHasDecayed) {
  const uint32_t c = camera_player(0, target(30), offsets(kEyeA, kTargetA)) + pr::kCamera;
  float next = 0;
  // The draws return 1, 2, 3 and so on, so each part of the eye reveals which draw it received.
  // The value goes back in f0, the register for float results.
  fake(kRandFloat, "randFloat").does([&](uint8_t*, quorl_context* ctx) { quorl::set_fpr_f32(ctx, 0, next += 1.0f); });
  // Doubling f12 makes the hook's effect visible: the amplitude goes in as 0.625 and must arrive
  // at randFloat as 1.25.
  fake_hook(game::scale_screen_shake_hook, "shake hook").does([](uint8_t*, quorl_context* ctx) {
    quorl::set_fpr_f32(ctx, 12, 2.0f * quorl::fpr_f32(ctx, 12));
  });
  // Reading the draws also empties the call log, so each call of this lambda reports what has
  // happened since the last one.
  auto draws = [&] {
    std::vector<std::string> out;
    for (const Seen& s : gametest::calls()) {
      if (s.name == "randFloat" || s.name == "shake hook") out.push_back(s.name + " " + std::to_string(s.f12));
    }
    gametest::calls().clear();
    return out;
  };
  run(units::kUpdateCamera, {c});
  EXPECT_TRUE(draws().empty());
  EXPECT_EQ(eye(c), kEyeA);

  K(c + cb::kShake, 0.625f);
  run(units::kUpdateCamera, {c});
  // The hook is told the camera and the axis, in the draws' order: x, height, y.
  std::vector<std::pair<uint32_t, uint32_t>> told;
  // This loop has to come before draws(), which clears the entries it reads.
  for (const Seen& s : gametest::calls()) {
    if (s.name == "shake hook") told.push_back({s.a[0], s.a[1]});
  }
  EXPECT_EQ(told, (std::vector<std::pair<uint32_t, uint32_t>>{{c, 0}, {c, 8}, {c, 4}}));
  // The centring uses the camera's own amplitude of 0.625, not the 1.25 that the hook made of it.
  // A hook that enlarges the draws therefore also shifts their middle.
  const float centred = 0.625f / kCentring;
  // x takes the first draw, the height the second and y the third, which is the order of the hook
  // calls above.
  EXPECT_EQ(eye(c), (V{kEyeA.x + (1.0f - centred), kEyeA.y + (3.0f - centred), kEyeA.h + (2.0f - centred)}));
  EXPECT_EQ(look_at_args(look_at_matrix().last()).eye, eye(c));
  const std::vector<std::string> first = draws();
  EXPECT_EQ(first, (std::vector<std::string>{"shake hook 0.625000", "randFloat 1.250000", "shake hook 0.625000",
                                             "randFloat 1.250000", "shake hook 0.625000", "randFloat 1.250000"}));
  EXPECT_EQ(mem.read_f32(c + cb::kShake), 0.375f);
  // Each update takes 0.25 off: 0.625, 0.375, 0.125, and then 0, as the amplitude is not allowed
  // to go negative. The update that starts at 0.125 still shakes; the one that starts at 0 draws
  // nothing.
  for (float after : {0.125f, 0.0f}) {
    run(units::kUpdateCamera, {c});
    // Six entries are three axes with one hook call and one draw each.
    EXPECT_EQ(draws().size(), 6u);
    EXPECT_EQ(mem.read_f32(c + cb::kShake), after);
  }
  run(units::kUpdateCamera, {c});
  EXPECT_TRUE(draws().empty());
  EXPECT_EQ(mem.read_f32(c + cb::kShake), 0.0f);
}

TEST_F(Cameras, TargetWithoutAMessageHandlerLeavesTheZone) {
  const int kind = 33;
  const uint32_t t = target(kind);
  // The handler table has 12 bytes for each process kind, and the word at offset 4 is the message
  // handler. With 0 there, neither the attach nor the update gets an answer from the target.
  mem.write_u32(game::kProcessHandlerTable + 12 * kind + 4, 0);
  const uint32_t c = place_player(0, {.flags = pr::kHasView}) + pr::kCamera;
  mem.write_u8(c + cb::kZone, 5);
  run(units::kAttachCamera, {c, offsets(kEyeA, kTargetA), t, 0});
  run(units::kUpdateCamera, {c});
  // The zone comes from the answer to the pose request, so without one the camera keeps the 5 it
  // had.
  EXPECT_EQ(mem.read_u8(c + cb::kZone), 5u);
  EXPECT_EQ(eye(c), eye_a(0.625f));  // an unanswered pose is the identity
}

TEST_F(Cameras, AreaShakeStopsAtTheFirstPlayerBeyondTheOuterRadius) {
  mem.write_u8(kViews, 4);
  struct Player {
    float dx, dy, own, after;
  };
  struct Case {
    const char* name;
    Player players[4];
  };
  // The distance is the longer axis plus 3/8 of the shorter. Between the radii the amplitude falls
  // in a straight line: at 190 it is 20 x (300 - 190) / (300 - 100) = 11, and at 250 it is 5. In
  // the second case the third player stands well inside the inner radius but gets nothing, since
  // the loop has already ended at the second.
  const Case cases[] = {
      {"all within reach",
       {{50, 0, 5, 20},        // inside the inner radius: the whole amplitude
        {160, 80, 10, 11},     // 160 + 80 x 3 / 8 = 190 on the ramp
        {-300, 0, 0.5f, 0.5f}, // exactly at the outer radius: 0, the own amplitude stays
        {0, 250, 12, 12}}},    // 5 on the ramp, below the own amplitude
      {"the second beyond",
       {{50, 0, 0, 20}, {400, 0, 0, 0}, {10, 10, 0, 0}, {0, 0, 0, 0}}},
  };
  const uint32_t point = scratch(12);
  K(point, 100);
  K(point + 4, -100);
  // This height is far from any player's, yet the expected amplitudes hold, so the distance is
  // measured in x and y alone.
  K(point + 8, 1234);
  for (const Case& k : cases) {
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t p = place_player(static_cast<int>(i), {.flags = pr::kHasView});
      K(p + pr::kEye, 100 + k.players[i].dx);
      K(p + pr::kEye + 4, -100 + k.players[i].dy);
      K(p + pr::kShake, k.players[i].own);
    }
    // The floats travel as bit patterns in integer registers: the amplitude 20 in a2, the inner
    // radius 100 in a3 and the outer radius 300 on the stack. The word in a1 has no influence on
    // the expected results.
    run(units::kShakeCamerasNear, {point, 0xDEADBEEF, float_bits(20), float_bits(100)}, {float_bits(300)});
    for (uint32_t i = 0; i < 4; ++i) {
      // A camera keeps the larger of its own shake and the new one: 10 rises to 11, but 12 stays
      // when the point offers 5.
      EXPECT_EQ(mem.read_f32(pr::kTable + pr::kBytes * i + pr::kShake), k.players[i].after) << k.name << ", " << i;
    }
  }
}

// ---- the camera step ----------------------------------------------------------------------------

class CameraStep : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    pad_ = scratch(16);
    // The fake returns the address of a pad block in scratch memory, so a test sets the buttons by
    // writing to that block.
    fake(kReadControllerMerged, "readControllerMerged").returns(pad_);
    fake(kFadeOutEffectsAndMusic, "fadeOutEffectsAndMusic");
    fake(game::frontend::kShowLevelIntro);  // the pause screen: checked by its call
    // State 3, both current and requested, is play. The pause screen is state 5.
    mem.write_u32(kCurrentState, 3);
    mem.write_u32(kRequestedState, 3);
  }
  // The word at offset 8 is acted on at each update, with no release needed in between: two calls
  // with the same button switch twice.
  void press(uint32_t buttons) {
    mem.write_u32(pad_ + 8, buttons);
    run(units::kUpdatePlayerCamera, {0});
  }
  // setPlayerHomeTarget as far as the switches need it: the home target word.
  Recorder& home_target() {
    return fake(units::kSetPlayerHomeTarget).does([](uint8_t* rdram, quorl_context* ctx) {
      game::wr32(rdram, quorl::arg_u32(ctx, quorl::r_a0) + pr::kHomeTarget, quorl::arg_u32(ctx, quorl::r_a1));
    });
  }
  uint32_t flags(uint32_t unit) const { return mem.read_u32(unit + ur::kFlags); }
  uint32_t process(uint32_t unit) const { return mem.read_u32(unit + ur::kProcess); }
  uint32_t pad_ = 0;
};

TEST_F(CameraStep, StartRequestsThePauseScreenOnce) {
  const uint32_t p = camera_player(0, target(30), offsets(kEyeA, kTargetA), pr::kHasView | pr::kHuman);
  // Start leads to a pause only when three conditions hold together: the player is human, the
  // requested state is not yet 5, and the match kind is not 10. Each of the last three cases
  // breaks one of them.
  struct Case {
    const char* name;
    uint8_t flags;
    uint32_t requested, kind;
    bool pauses;
  };
  const Case cases[] = {
      {"a human in play", pr::kHasView | pr::kHuman, 3, 2, true},
      {"the pause already requested", pr::kHasView | pr::kHuman, 5, 2, false},
      {"a scripted sequence", pr::kHasView | pr::kHuman, 3, 10, false},
      {"a computer player", pr::kHasView, 3, 2, false},
  };
  for (const Case& k : cases) {
    // Clearing the log and setting flags, state and kind again keeps one case from counting the
    // calls or the pause request of another.
    gametest::calls().clear();
    mem.write_u8(p + pr::kFlags, k.flags);
    mem.write_u32(kRequestedState, k.requested);
    mem.write_u32(kMatchKind, k.kind);
    press(0x1000);
    Recorder& fade = fake(kFadeOutEffectsAndMusic, "fadeOutEffectsAndMusic");
    EXPECT_EQ(fade.count(), k.pauses ? 1u : 0u) << k.name;
    if (k.pauses) EXPECT_EQ(fade.last().a[0], 2u) << k.name;
    EXPECT_EQ(fake(game::frontend::kShowLevelIntro).count(), k.pauses ? 1u : 0u) << k.name;
    EXPECT_EQ(mem.read_u32(kRequestedState), k.pauses ? 5u : k.requested) << k.name;
    // A pause that is already requested does not stop the pad from being read; it only keeps the
    // request from being made a second time.
    const bool reads_pad = (k.flags & pr::kHuman) != 0 && k.kind != 10;
    EXPECT_EQ(fake(kReadControllerMerged, "readControllerMerged").returns(pad_).count(), reads_pad ? 1u : 0u) << k.name;
    // The camera itself moves on, except while a sequence plays.
    EXPECT_EQ(look_at_matrix().count(), k.kind == 10 ? 0u : 1u) << k.name;
  }
}

TEST_F(CameraStep, ViewToggleAlternatesAndBlendsWhileFollowingAUnit) {
  const uint32_t first = offsets(kEyeA, kTargetA);
  const uint32_t p = camera_player(0, target(30), first, pr::kHasView | pr::kHuman);
  const uint32_t unit = place_unit({.owner = 0, .type = 3, .group = 0});
  mem.write_u32(p + pr::kHomeTarget, process(unit));
  mem.write_u8(p + pr::kFollowHome, 1);
  // The button is taken from the player's record, so the mask has to be set before the press can
  // have an effect.
  mem.write_u32(p + pr::kViewToggleMask, 0x20);
  const uint32_t c = p + pr::kCamera;
  press(0x20);
  EXPECT_EQ(mem.read_u32(p + pr::kViewChoice), 1u);
  // The offsets table has 48 bytes for each unit type and 24 for each view within it. Type 3 with
  // view 1 is therefore at 48 x 3 + 24 = 168, and view 0 at 144.
  EXPECT_EQ(mem.read_u32(c + cb::kOffsets), kUnitOffsetsOneView + 48 * 3 + 24);
  // The offsets in use before are now the previous ones, which shows that the view changes by a
  // blend and not by a jump.
  EXPECT_EQ(mem.read_u32(c + cb::kPreviousOffsets), first);
  press(0x20);
  EXPECT_EQ(mem.read_u32(p + pr::kViewChoice), 0u);
  EXPECT_EQ(mem.read_u32(c + cb::kOffsets), kUnitOffsetsOneView + 48 * 3);
  // Lent, the camera keeps its offsets.
  mem.write_u8(p + pr::kFollowHome, 0);
  press(0x20);
  // The choice still flips while the camera is lent, but the offsets stay at view 0. The two can
  // therefore disagree until the offsets are next chosen.
  EXPECT_EQ(mem.read_u32(p + pr::kViewChoice), 1u);
  EXPECT_EQ(mem.read_u32(c + cb::kOffsets), kUnitOffsetsOneView + 48 * 3);
  press(0);
  EXPECT_EQ(mem.read_u32(p + pr::kViewChoice), 1u);
}

TEST_F(CameraStep, SwitchButtonMovesPadControlBetweenTheMainAndThePathUnit) {
  const uint32_t p = camera_player(0, target(30), offsets(kEyeA, kTargetA), pr::kHasView | pr::kHuman);
  // The main unit is the one in group 0 and holds pad control at the start; the path unit is in
  // group 3. Their different types play no part in the switch.
  const uint32_t main_unit = place_unit({.owner = 0, .type = 1, .group = 0, .flags = ur::kPadDriven});
  const uint32_t path_unit = place_unit({.owner = 0, .type = 2, .group = 3});
  mem.write_u32(p + pr::kHomeTarget, process(main_unit));
  mem.write_u8(p + pr::kFollowHome, 1);
  mem.write_u32(p + pr::kUnitSwitchMask, 0x40);
  Recorder& stop = fake(units::kStopUnitSounds);
  Recorder& home = home_target();

  press(0x40);
  // Control moves as a pair of changes: one unit loses the pad flag and the other gains it, so
  // exactly one of the two has it after each press. The sounds stopped are those of the unit that
  // loses control.
  EXPECT_EQ(flags(main_unit) & ur::kPadDriven, 0u);
  EXPECT_NE(flags(path_unit) & ur::kPadDriven, 0u);
  EXPECT_EQ(stop.last().a[0], main_unit);
  EXPECT_EQ(home.last().a[0], p);
  EXPECT_EQ(home.last().a[1], process(path_unit));
  press(0x40);
  EXPECT_NE(flags(main_unit) & ur::kPadDriven, 0u);
  EXPECT_EQ(flags(path_unit) & ur::kPadDriven, 0u);
  EXPECT_EQ(stop.last().a[0], path_unit);
  EXPECT_EQ(home.last().a[1], process(main_unit));
  // Not on the pause screen.
  mem.write_u32(kCurrentState, 5);
  press(0x40);
  // The count is still 2 from the two switches before, so the press in state 5 did not reach the
  // home target.
  EXPECT_EQ(home.count(), 2u);

  // No switch while the camera is lent, nor without a path unit.
  mem.write_u8(p + pr::kFollowHome, 0);
  // The call returns -1 when it does not switch. run gives back an unsigned word, hence the cast
  // before the comparison.
  EXPECT_EQ(static_cast<int32_t>(run(units::kUpdatePlayerCameraTarget, {p})), -1);
  const uint32_t other = place_player(1, {.flags = pr::kHasView | pr::kHuman});
  mem.write_u8(other + pr::kFollowHome, 1);
  EXPECT_EQ(static_cast<int32_t>(run(units::kUpdatePlayerCameraTarget, {other})), -1);
  // Back to the main unit: the kind-6 process stands in for a missing one; without either, -1.
  mem.write_u32(other + pr::kHomeTarget, target(30));
  // The home target here is a bare process with no unit behind it, and the player has neither a
  // main unit nor a chooser, so there is nothing to hand control to.
  EXPECT_EQ(static_cast<int32_t>(run(kControlMainUnit, {other})), -1);
  const uint32_t chooser = target(6);
  mem.write_u32(other + pr::kChooser, chooser);
  EXPECT_EQ(static_cast<int32_t>(run(kControlMainUnit, {other})), 0);
  // With no main unit, the chooser's process itself becomes the home target, and the call reports
  // success with 0.
  EXPECT_EQ(home.last().a[1], chooser);
}

TEST_F(CameraStep, LentCameraFollowsItsTargetUntilRestored) {
  // The origins lie far apart on different axes, so the point looked at tells which target the
  // camera follows.
  const uint32_t t = target(30, {.origin = {500, 0, 0}}), shot = target(30, {.origin = {0, 900, 0}});
  const uint32_t p = camera_player(0, t, offsets(kEyeA, kTargetA), pr::kHasView | pr::kHuman);
  mem.write_u32(p + pr::kHomeTarget, t);
  mem.write_u8(p + pr::kFollowHome, 1);
  const uint32_t c = p + pr::kCamera;
  run(units::kLendPlayerCamera, {p, shot});
  EXPECT_EQ(mem.read_u8(p + pr::kFollowHome), 0u);
  EXPECT_EQ(mem.read_u32(c + cb::kTarget), shot);
  // The shot's origin (0, 900, 0) plus the offset (1, 2, 3) gives (1, 902, 3). No update runs in
  // between, so lending takes the new pose at once.
  EXPECT_EQ(look_at(c), (V{1, 902, 3}));
  // Restoring takes the target from the home target word, which lending left alone; the camera
  // itself does not remember whom it followed before.
  run(units::kRestorePlayerCamera, {p});
  EXPECT_EQ(mem.read_u8(p + pr::kFollowHome), 1u);
  EXPECT_EQ(mem.read_u32(c + cb::kTarget), t);
  EXPECT_EQ(look_at(c), (V{501, 2, 3}));
  // Restoring a camera that follows its home target changes nothing.
  const size_t before = gametest::calls().size();
  run(units::kRestorePlayerCamera, {p});
  EXPECT_EQ(gametest::calls().size(), before);
}

TEST_F(CameraStep, GameFrameRunsEveryPlayersCameraStepAfterTheProcessUpdates) {
  namespace callee = game::callee;
  // The other steps of the frame are replaced by recorders, so that the process updates and the
  // camera steps are what remains to be put in order.
  for (uint32_t vram : {callee::kClearPointLights, callee::kApplyLevelLighting, callee::kRunProcessUpdates,
                        callee::kRuleCheck, callee::kRequestControllerPoll, callee::kDrawGameFrame,
                        callee::kStepHudWindows, callee::kDrawViewOverlays, callee::kFrameTimer}) {
    fake(vram, "callee " + std::to_string(vram));
  }
  // This gives the recorder a readable name, which the filter below looks for; the loop above had
  // named it by its address.
  fake(callee::kRunProcessUpdates, "runProcessUpdates");
  mem.write_u32(0x802195D4, 5);  // frames in the mode
  mem.write_u32(0x802195C4, 5);  // frames in the state
  mem.write_u8(kPlayers, 2);
  mem.write_u8(kViews, 2);
  const uint32_t o = offsets(kEyeA, kTargetA);
  camera_player(0, target(30), o, pr::kHasView | pr::kHuman);
  camera_player(1, target(30), o, pr::kHasView);
  // Setting up the two players also leaves entries in the log, so it is emptied just before the
  // frame that is to be checked.
  gametest::calls().clear();
  mem.write_u32(pad_ + 8, 0x1000);
  run(game::kGameFrame);

  std::vector<std::string> order;
  for (const std::string& n : gametest::names()) {
    if (n == "runProcessUpdates" || n == "readControllerMerged" || n == "lookAtMatrixF" ||
        n == "fadeOutEffectsAndMusic" || n == "showLevelIntro") {
      order.push_back(n);
    }
  }
  // Player 0 is human: the pad is read, Start brings up the pause, and the camera still moves.
  // Player 1 is a computer player, so its step adds only the second lookAtMatrixF.
  EXPECT_EQ(order, (std::vector<std::string>{"runProcessUpdates", "readControllerMerged", "fadeOutEffectsAndMusic",
                                             "showLevelIntro", "lookAtMatrixF", "lookAtMatrixF"}));
  // The second matrix lies one player record further on, which shows that the last call belongs to
  // player 1 and is not a repeat for player 0.
  EXPECT_EQ(look_at_args(look_at_matrix().calls()[1]).matrix, pr::kTable + pr::kBytes + pr::kViewMatrix);
  EXPECT_EQ(mem.read_u32(kRequestedState), 5u);
}

}  // namespace camera_test
}  // namespace
}  // namespace cameratest
