// The Controller Pak save block: gathered from the game's state by fillSaveBlock and put back by
// applySaveBlock, with the control configurations converted between the panels' icons and
// button numbers.
#include <cstdio>

#include "game/frontend/controls.h"
#include "game/frontend/menus.h"
#include "game/frontend/support.h"
#include "game/hooks.h"
#include "game/objects/contract.h"

namespace game::frontend {

namespace {

namespace ms = match_setup;
namespace ct = controls;
namespace sb = save_block;
namespace el = ui_element;
using ct::control_style_word;

uint32_t icon_element(uint32_t row, uint32_t i) { return row + (2 * i + 1) * el::kBytes; }
uint32_t config_of(uint32_t player) { return sb::kBlock + sb::kConfigs + sb::kConfigBytes * player; }

// Exact bits only: any other mask is no button.
uint8_t button_number(uint32_t mask) {
  for (uint32_t n = 0; n < 9; ++n) {
    if (sb::kButtonBits[n] == mask) return static_cast<uint8_t>(n + 1);
  }
  return 0;
}

// The nine button numbers of the window's icons into `out`. The caller's frame must exist.
void read_numbers(uint8_t* rdram, quorl_context* ctx, uint32_t def, uint32_t out) {
  const uint32_t row = first_binding_row(rdram, def, "its button numbers are not read");
  if (row == 0) return;
  for (uint32_t i = 0; i < ct::kRows; ++i) {
    const uint32_t mask = call(rdram, ctx, kButtonMaskOfIcon, {rd32(rdram, icon_element(row, i) + el::kData)});
    wr8(rdram, out + i, button_number(mask));
  }
}

// The window's icons from nine button numbers; a number outside 1..9 shows no icon.
void set_numbers(uint8_t* rdram, uint32_t def, uint32_t numbers) {
  const uint32_t row = first_binding_row(rdram, def, "its icons are left as they are");
  if (row == 0) return;
  for (uint32_t i = 0; i < ct::kRows; ++i) {
    const uint8_t n = rd8(rdram, numbers + i);
    wr32(rdram, icon_element(row, i) + el::kData, n >= 1 && n <= 9 ? sb::kButtonIcons[n - 1] : 0);
  }
}

}  // namespace

void readButtonAssignments(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t def = arg(ctx, 0), out = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  read_numbers(rdram, ctx, def, out);
}

void gatherControlConfigs(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  for (uint32_t p = 0; p < ms::kSeats; ++p) {
    read_numbers(rdram, ctx, ct::kPanels[p], config_of(p));
    wr8(rdram, config_of(p) + sb::kConfigStyle, static_cast<uint8_t>(rd32(rdram, control_style_word(p))));
  }
  set_v0(ctx, sb::kAfterConfigs);
}

void func_800CB824(uint8_t* rdram, quorl_context* ctx) { set_numbers(rdram, arg(ctx, 0), arg(ctx, 1)); }

// The style goes in through setControlStyle, which shows its preset; the stored numbers then
// replace the preset's icons, and the style is stored once more as the whole word.
void func_800CB934(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  for (uint32_t p = 0; p < ms::kSeats; ++p) {
    const uint8_t style = rd8(rdram, config_of(p) + sb::kConfigStyle);
    call(rdram, ctx, kSetControlStyle, {p, style, ct::kPanels[p]});
    set_numbers(rdram, ct::kPanels[p], config_of(p));
    wr32(rdram, control_style_word(p), style);
  }
  set_v0(ctx, sb::kAfterConfigs);
}

void applySaveBlock(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x20);
  auto byte = [&](uint32_t offset) { return rd8(rdram, sb::kBlock + offset); };
  auto word = [&](uint32_t offset) { return rd32(rdram, sb::kBlock + offset); };
  // The progress byte becomes the pending mission index, which selects an entry of the mission
  // table unchecked: a block carrying an index past the table keeps the progress as it was.
  const uint8_t mission = byte(sb::kProgress);
  if (mission < sb::kMissions) {
    wr32(rdram, sb::kPendingMission, mission);
  } else {
    std::fprintf(stderr, "Save block progress not applied: its mission index %u is not below %u\n", mission,
                 sb::kMissions);
  }
  const uint8_t level = byte(sb::kOptionLevel);
  wr32(rdram, ms::kOptionLevel, level == 1 ? 2 : level == 2 ? 3 : 1);
  if (mission < sb::kMissions) {
    wr32(rdram, sb::kPendingFirstScore, word(sb::kValueA));
    wr32(rdram, sb::kPendingSecondScore, word(sb::kValueB));
    wr32(rdram, sb::kPendingResources, word(sb::kValueC));
  }
  call(rdram, ctx, kApplyControlConfigs);
  wr32(rdram, ms::kItemsOption, byte(sb::kItems));
  wr32(rdram, ms::kAmmoOption, byte(sb::kAmmo));
  wr8(rdram, ms::kEffectsLevel, byte(sb::kEffects));
  wr8(rdram, ms::kMusicLevel, byte(sb::kMusic));

  const uint32_t list = rd32(rdram, sb::kOptionList);
  const uint32_t effects = static_cast<uint32_t>(static_cast<int8_t>(rd8(rdram, ms::kEffectsLevel)));
  const uint32_t music = static_cast<uint32_t>(static_cast<int8_t>(rd8(rdram, ms::kMusicLevel)));
  call(rdram, ctx, kProgressCodeTextTable, {list + sb::kLevelValue});
  call(rdram, ctx, kPlaceVolumeSlider, {list + sb::kEffectsBar, effects});
  call(rdram, ctx, kPlaceVolumeSlider, {list + sb::kMusicBar, music});
  ctx->gpr[quorl::r_a0] = 1;
  ctx->gpr[quorl::r_a1] = quorl::sign_extend32(effects * ms::kVolumeScale);
  set_bus_volume_hook(rdram, ctx);
  call(rdram, ctx, callee::kSetMusicSetting, {music * ms::kVolumeScale});
  auto switch_text = [&](uint32_t option) {
    return rds32(rdram, option) == 1 ? options::kOnText : options::kOffText;
  };
  wr32(rdram, list + sb::kItemsText, switch_text(ms::kItemsOption));
  wr32(rdram, list + sb::kAmmoText, switch_text(ms::kAmmoOption));
}

// Bytes 0x41..0xFF keep what the block held; the checksum is stored when the block is written.
void fillSaveBlock(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t progress = arg(ctx, 0), a = arg(ctx, 1), b = arg(ctx, 2), c = arg(ctx, 3);
  Frame frame(rdram, ctx, 0x20);
  call(rdram, ctx, objects::kEncodeProgressCode, {progress, a, b, c}, {sb::kProgressText});
  wr8(rdram, sb::kBlock + sb::kProgress, static_cast<uint8_t>(progress));
  const int32_t level = rds32(rdram, ms::kOptionLevel);
  if (level >= 1 && level <= 3) wr8(rdram, sb::kBlock + sb::kOptionLevel, static_cast<uint8_t>(level - 1));
  wr32(rdram, sb::kBlock + sb::kValueA, a);
  wr32(rdram, sb::kBlock + sb::kValueB, b);
  wr32(rdram, sb::kBlock + sb::kValueC, c);
  call(rdram, ctx, kGatherControlConfigs);
  wr8(rdram, sb::kBlock + sb::kItems, static_cast<uint8_t>(rd32(rdram, ms::kItemsOption)));
  wr8(rdram, sb::kBlock + sb::kAmmo, static_cast<uint8_t>(rd32(rdram, ms::kAmmoOption)));
  wr8(rdram, sb::kBlock + sb::kEffects, rd8(rdram, ms::kEffectsLevel));
  wr8(rdram, sb::kBlock + sb::kMusic, rd8(rdram, ms::kMusicLevel));
  wr8(rdram, sb::kBlock + sb::kZero, 0);
}

}  // namespace game::frontend
