// The players' camera step with its buttons (view toggle, pad control switch, START for the pause
// screen), lending and restoring a camera, and the switches of pad control between the player's
// main unit (or kind-6 process) and its group-3 unit.
#include "game/frontend/contract.h"
#include "game/units/camera_support.h"

namespace game::units {

using namespace camera;
using namespace camera_calls;
namespace pr = player_record;
namespace ur = unit_record;
using quorl::r_a0;
using quorl::r_a1;

namespace {

uint32_t owned_unit(const uint8_t* rdram, uint32_t process) { return rd32(rdram, process + process_record::kOwned); }
uint32_t group_head(const uint8_t* rdram, uint32_t p, uint32_t group) {
  return rd32(rdram, p + pr::kGroupHeads + 4 * group);
}
// The callers test this before they read kOwned through owned_unit, because only a process of the
// unit kind is treated as having a unit there.
bool home_is_unit(const uint8_t* rdram, uint32_t p) {
  return process_kind(rdram, rd32(rdram, p + pr::kHomeTarget)) == kUnitKind;
}
// Clears before it sets, so a bit named in both masks ends up set.
void set_unit_flags(uint8_t* rdram, uint32_t unit, uint32_t set, uint32_t clear) {
  wr32(rdram, unit + ur::kFlags, (rd32(rdram, unit + ur::kFlags) & ~clear) | set);
}

// The unit the player drives now leaves the pad and falls silent.
void release_home_unit(uint8_t* rdram, quorl_context* ctx, uint32_t p) {
  if (!home_is_unit(rdram, p)) return;
  const uint32_t unit = owned_unit(rdram, rd32(rdram, p + pr::kHomeTarget));
  set_unit_flags(rdram, unit, 0, ur::kPadDriven);
  call(rdram, ctx, kStopUnitSounds, {unit});
}

}  // namespace

// The row address is built from the number of views, the unit type and the view choice. Type 2
// with choice 1 gives base + 2 * kUnitOffsetsTypeBytes + 1 * camera_offsets::kBytes.
uint32_t unit_camera_offsets(const uint8_t* rdram, uint32_t type, uint32_t choice) {
  const uint32_t base = rd8(rdram, state::kViews) >= 2 ? kUnitOffsetsSplit : kUnitOffsetsOneView;
  return base + kUnitOffsetsTypeBytes * type + camera_offsets::kBytes * choice;
}

// Buttons count only for a human outside a scripted sequence. The camera update at the end depends
// on kHasView alone, so a camera keeps running during a sequence and for a player whose buttons
// are ignored.
void updatePlayerCamera(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t i = arg(ctx, r_a0);
  const uint32_t p = player_address(i);
  Frame frame(rdram, ctx, 24);
  if ((rd8(rdram, p + pr::kFlags) & pr::kHuman) != 0 && !scripted_sequence(rdram)) {
    const uint32_t pad = call(rdram, ctx, kReadControllerMerged, {i});
    const uint32_t pressed = rd32(rdram, pad + 8);
    if ((pressed & rd32(rdram, p + pr::kViewToggleMask)) != 0) call(rdram, ctx, kTogglePlayerView, {p});
    if ((pressed & rd32(rdram, p + pr::kUnitSwitchMask)) != 0 && rds32(rdram, flow::kCurrentState) != kPauseState) {
      call(rdram, ctx, kUpdatePlayerCameraTarget, {p});
    }
    // This tests the requested state, not the current one as above, so START does not fade and
    // request again while a pause is already waiting to begin.
    if ((pressed & kStartButton) != 0 && rds32(rdram, flow::kRequestedState) != kPauseState &&
        !scripted_sequence(rdram)) {
      call(rdram, ctx, kFadeOutEffectsAndMusic, {kSoundFadeTicks});
      call(rdram, ctx, frontend::kShowLevelIntro);
      wr32(rdram, flow::kRequestedState, kPauseState);
    }
  }
  if ((rd8(rdram, p + pr::kFlags) & pr::kHasView) != 0) call(rdram, ctx, kUpdateCamera, {p + pr::kCamera});
}

void cameraToUnitView(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0), unit = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 24);
  const uint32_t offsets = unit_camera_offsets(rdram, rd32(rdram, unit + ur::kType), rd32(rdram, p + pr::kViewChoice));
  call(rdram, ctx, kBlendCameraOffsets, {p + pr::kCamera, offsets});
  call(rdram, ctx, kSetCameraRequestWord, {p + pr::kCamera, kUnitRequestWord});
}

// kHomeTarget stays as it was, which is what lets restorePlayerCamera find the way back. While
// kFollowHome is 0, togglePlayerView only stores the choice and updatePlayerCameraTarget refuses
// to switch units.
void lendPlayerCamera(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0), target = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 24);
  wr8(rdram, p + pr::kFollowHome, 0);
  call(rdram, ctx, kSetCameraTarget, {p + pr::kCamera, target});
}

void restorePlayerCamera(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0);
  if (rd8(rdram, p + pr::kFollowHome) != 0) return;
  Frame frame(rdram, ctx, 24);
  wr8(rdram, p + pr::kFollowHome, 1);
  call(rdram, ctx, kSetCameraTarget, {p + pr::kCamera, rd32(rdram, p + pr::kHomeTarget)});
  call(rdram, ctx, kRefreshPlayerCamera, {p});
}

void togglePlayerView(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 24);
  const int32_t v = rds32(rdram, p + pr::kViewChoice);
  // Choice 0 becomes 1 and choice 1 becomes 0.
  const uint32_t choice = v == 1 ? 0 : static_cast<uint32_t>(v + 1);
  wr32(rdram, p + pr::kViewChoice, choice);
  // The choice is already stored here, so a press made while the camera is lent still counts when
  // cameraToUnitView next reads it.
  if (rd8(rdram, p + pr::kFollowHome) == 0 || !home_is_unit(rdram, p)) return;
  const uint32_t unit = owned_unit(rdram, rd32(rdram, p + pr::kHomeTarget));
  call(rdram, ctx, kBlendCameraOffsets,
       {p + pr::kCamera, unit_camera_offsets(rdram, rd32(rdram, unit + ur::kType), choice)});
}

// The group-3 head must not be 0; updatePlayerCameraTarget checks that. The old unit is released
// first because release_home_unit finds it through kHomeTarget.
void controlGroup3Unit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 24);
  release_home_unit(rdram, ctx, p);
  const uint32_t unit = group_head(rdram, p, 3);
  set_unit_flags(rdram, unit, ur::kPadDriven, 0);
  call(rdram, ctx, kSetPlayerHomeTarget, {p, rd32(rdram, unit + ur::kProcess)});
  set_v0(ctx, 0);
}

void controlMainUnit(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 24);
  const uint32_t unit = group_head(rdram, p, 0);
  const uint32_t target = unit != 0 ? rd32(rdram, unit + ur::kProcess) : rd32(rdram, p + pr::kChooser);
  // Fails with -1 before anything is released, so the unit driven so far keeps its pad flag and
  // its sounds.
  if (target == 0) {
    set_v0(ctx, static_cast<uint32_t>(-1));
    return;
  }
  release_home_unit(rdram, ctx, p);
  // When the chooser process takes over there is no unit to flag.
  if (unit != 0) set_unit_flags(rdram, unit, ur::kPadDriven, 0);
  call(rdram, ctx, kSetPlayerHomeTarget, {p, target});
  set_v0(ctx, 0);
}

void updatePlayerCameraTarget(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0);
  const uint32_t unit = group_head(rdram, p, 3);
  if (rd8(rdram, p + pr::kFollowHome) == 0 || unit == 0) {
    set_v0(ctx, static_cast<uint32_t>(-1));
    return;
  }
  Frame frame(rdram, ctx, 24);
  // The home target is a process address, so it is compared with the unit's process and not with
  // the unit itself.
  const bool driving_it = rd32(rdram, unit + ur::kProcess) == rd32(rdram, p + pr::kHomeTarget);
  // The result of the chosen switch is passed on: leaving the group-3 unit with neither a main
  // unit nor a chooser gives -1.
  set_v0(ctx, call(rdram, ctx, driving_it ? kControlMainUnit : kControlGroup3Unit, {p}));
}

}  // namespace game::units
