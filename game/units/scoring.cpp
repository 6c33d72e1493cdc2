// Points with the battle modes' 10,000-point bonus, kills with the team's tally, the players'
// HUD messages with their cool-down, and the camera and HUD refresh when a player's home target
// changes.
#include "game/audio/contract.h"
#include "game/frontend/contract.h"
#include "game/units/camera_support.h"

namespace game::units {

using namespace scoring;
using namespace camera_calls;
namespace pr = player_record;
namespace tr = team_record;
namespace ur = unit_record;
using quorl::r_a0;
using quorl::r_a1;

namespace {

void show_message(uint8_t* rdram, quorl_context* ctx, uint32_t p, uint32_t text) {
  call(rdram, ctx, frontend::kShowHudMessage, {rd8(rdram, p + pr::kSeat), text, kWindowKind});
}

void add32(uint8_t* rdram, uint32_t a, uint32_t v) { wr32(rdram, a, rd32(rdram, a) + v); }

// The HUD counter of a pad-driven unit's player, by game mode: 0 for none.
uint32_t hud_counter(const uint8_t* rdram, uint32_t p) {
  // Returns the address of the counter, not its value, as the HUD is bound to the place where the
  // count is kept.
  const uint32_t team = rd32(rdram, p + pr::kTeam);
  switch (rd32(rdram, state::kGameMode)) {
    case 0:
    case 8:
      return team + tr::kKills;
    case 2:
    case 7:
    case 13:
      return team + tr::kCounted;
    case 14:
      return p + pr::kThirdCounter;
    default:
      return 0;
  }
}

// The HUD displays of the unit the player now drives: both weapon slots, hit points, score and the
// mode's counter.
void bind_unit_hud(uint8_t* rdram, quorl_context* ctx, uint32_t p, uint32_t unit) {
  const uint32_t seat = rd8(rdram, p + pr::kSeat);
  // The slots hold weapon numbers, which index the unit's 16-bit ammunition counts: weapon 3 has
  // its count 6 bytes into the table.
  const uint32_t slot0 = rd32(rdram, unit + ur::kSlotWeapons), slot1 = rd32(rdram, unit + ur::kSlotWeapons + 4);
  // The third argument differs between the slots: the unit's type for slot 0, the weapon number
  // for slot 1.
  call(rdram, ctx, frontend::kBindSlot0WeaponHud, {unit + ur::kAmmo + 2 * slot0, seat, rd32(rdram, unit + ur::kType)});
  call(rdram, ctx, frontend::kBindSlot1WeaponHud, {unit + ur::kAmmo + 2 * slot1, seat, slot1});
  call(rdram, ctx, frontend::kSetPlayerHudRecord, {unit + ur::kMaxHitPoints, unit + ur::kHitPoints, seat});
  call(rdram, ctx, frontend::kSetPlayerHudValue, {p + pr::kScore, seat});
  const uint32_t counter = hud_counter(rdram, p);
  if (counter != 0) call(rdram, ctx, frontend::kBindCounterHud, {counter, seat});
}

}  // namespace

void addPlayerScore(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0), points = arg(ctx, r_a1);
  Frame frame(rdram, ctx, 24);
  const uint32_t old_score = rd32(rdram, p + pr::kScore), new_score = old_score + points;
  // Stored before the mode test, so points count in every mode and only the bonus depends on the
  // mode.
  wr32(rdram, p + pr::kScore, new_score);
  if (call(rdram, ctx, kGameModeRangeTest) != 1) return;
  // Counts the multiples of the bonus step passed by this award. Going from 9,500 to 10,100 gives
  // 1 - 0 = 1; going from 19,000 to 31,000 gives 3 - 1 = 2. The message appears once even then,
  // while both team amounts are multiplied.
  const uint32_t bonuses = new_score / kBonusPoints - old_score / kBonusPoints;
  if (bonuses == 0) return;
  show_message(rdram, ctx, p, kBonusText);
  const uint32_t team = rd32(rdram, p + pr::kTeam);
  add32(rdram, team + tr::kResources, kBonusResources * bonuses);
  add32(rdram, team + tr::kBonus, kBonusCount * bonuses);
}

void countPlayerKill(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = player_address(arg(ctx, r_a0));
  const uint16_t amount = static_cast<uint16_t>(arg(ctx, r_a1));
  if (p == 0) return;  // no player: nothing to count
  Frame frame(rdram, ctx, 0x60);
  // The text is built in this function's own frame, 0x60 bytes long, which leaves at most 72 bytes
  // from here to its end.
  const uint32_t text_buffer = frame(0x18);
  const uint32_t team = rd32(rdram, p + pr::kTeam);
  // Both tallies are 16 bits wide and wrap, so an amount of 0xFFFF takes one kill away.
  wr16(rdram, team + tr::kKills, static_cast<uint16_t>(rd16(rdram, team + tr::kKills) + amount));
  wr16(rdram, p + pr::kKills, static_cast<uint16_t>(rd16(rdram, p + pr::kKills) + amount));
  // Comes after the counting: a scripted sequence holds back the message but not the kill.
  if (scripted_sequence(rdram)) return;
  // The message shows the team's tally, read again with the new kills in it, and not the player's
  // own. Only a tally of exactly 1 uses the fixed text.
  const uint16_t kills = rd16(rdram, team + tr::kKills);
  uint32_t text = kOneKillText;
  if (kills != 1) {
    call(rdram, ctx, audio::kSprintf, {text_buffer, kKillsFormat, kills});
    text = text_buffer;
  }
  show_message(rdram, ctx, p, text);
}

void notifyPlayer(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0), id = arg(ctx, r_a1);
  if (p == 0 || (rd8(rdram, p + pr::kFlags) & pr::kHuman) == 0) return;
  // Each message id has its own stamp, so one message cooling down does not hold back another. The
  // id also indexes the text and cue tables and must be valid for all three.
  const uint32_t stamp = p + pr::kMessageStamps + 4 * id;
  const uint32_t now = rd32(rdram, state::kFrameCounter);
  // The signed difference stays right when the frame counter wraps: a stamp of 0xFFFFFFFB and a
  // counter of 5 are 10 frames apart. A gap equal to the cool-down is still too short.
  if (static_cast<int32_t>(now - rd32(rdram, stamp)) <= kMessageCoolDown) return;
  Frame frame(rdram, ctx, 24);
  // Stamped only when the message is shown, so refused calls do not lengthen the wait.
  wr32(rdram, stamp, now);
  show_message(rdram, ctx, p, rd32(rdram, kMessageTexts + 4 * id));
  call(rdram, ctx, kPlaySoundCue, {rd32(rdram, kMessageCues + 4 * id)});
}

void func_800A8B38(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t p = arg(ctx, r_a0);
  const uint32_t home = rd32(rdram, p + pr::kHomeTarget);
  // Without a home target the camera and the HUD keep what they had.
  if (home == 0) return;
  Frame frame(rdram, ctx, 24);
  const uint32_t c = p + pr::kCamera;
  const uint32_t kind = process_kind(rdram, home);
  if (kind == kUnitKind) {
    const uint32_t unit = rd32(rdram, home + process_record::kOwned);
    // The camera offsets depend on both the unit's type and the view the player has chosen.
    const uint32_t offsets = unit_camera_offsets(rdram, rd32(rdram, unit + ur::kType), rd32(rdram, p + pr::kViewChoice));
    call(rdram, ctx, kBlendCameraOffsets, {c, offsets});
    call(rdram, ctx, kSetCameraRequestWord, {c, camera::kUnitRequestWord});
    // A new unit's camera swings in from a fixed pose, except on the mode's very first frame.
    if (rd32(rdram, state::kFrameCounter) != 0) call(rdram, ctx, kRestartCameraBlend, {c, camera::kSwingInOffsets});
    // The HUD is bound only for a pad-driven unit; for others just the camera changes.
    if ((rd32(rdram, unit + ur::kFlags) & ur::kPadDriven) != 0) bind_unit_hud(rdram, ctx, p, unit);
  } else if (kind == kFollowerKind || kind == kChooserKind) {
    // These targets own no unit to show, so they get one fixed set of offsets and no HUD binding.
    // Any other kind of process changes nothing.
    call(rdram, ctx, kBlendCameraOffsets, {c, camera::kFollowerOffsets});
  }
}

}  // namespace game::units
