// The level set-up at the start of a game mode: the game arena emptied, the model slots the level
// wants marked, the shared model package loaded and the unit types' models bound to it, the
// optional shuffle of the models among the slots, then the level's own packages.
//
// A level that cannot be loaded (broken or badly patched cartridge data) would leave the mode on a
// zeroed arena, so the set-up ends the program with the loader's reason instead.
#include <array>
#include <string>

#include "game/audio/contract.h"
#include "game/console_call.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/scene/event_scripts.h"
#include "game/scene/level_load.h"
#include "game/scene/packages.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "runtime/callbacks.h"

namespace game::scene {

namespace {

namespace ut = units::unit_type;

// Services of the game's system code.
constexpr uint32_t kGetLoadBuffer = 0x8007B020;
constexpr uint32_t kGetLoadBufferSize = 0x8007B030;
constexpr uint32_t kGameModeRangeTest = 0x8009D144;  // 1 in the modes 7..14
constexpr uint32_t kRandInt = 0x8009D914;
constexpr uint32_t kLevelId = 0x8021949C;
constexpr uint32_t kSetupKind = 0x80117EB4;
constexpr int32_t kCutsceneKind = 10;
// Outside the modes 7..14 the level loads the models of unit types 0..10, and of 11 in a cut-scene.
constexpr uint32_t kUsualUnitTypes = 11, kCutsceneUnitTypes = 12;

// UnitTypeRecord: two part lists (a count word, then the address of 8-byte part records whose
// second word is a model slot) and seven model slots of its own.
constexpr uint32_t kPartListA = 0x00, kPartListB = 0x08;
constexpr uint32_t kPartRecordBytes = 8, kPartRecordSlot = 4;
constexpr int kOwnModelSlots = 7;

constexpr uint32_t kEndDisplayList = 0xDF000000;
constexpr int kMaxPatchedCommands = 1000;
constexpr uint32_t kUnwanted = 0xFFFFFFFF;

constexpr std::array<uint16_t, 71> kAlwaysWanted = {
    4,   14,  21,  34,  35,  36,  37,  38,  39,  40,  41,  106, 107, 108, 109, 110, 111, 112,
    113, 114, 115, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166,
    167, 168, 169, 170, 171, 174, 179, 180, 181, 182, 183, 184, 185, 186, 187, 189, 190, 199,
    200, 202, 203, 205, 206, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262};

uint32_t slot_address(uint32_t s) { return kModelTable + 4 * s; }
uint32_t unit_type(uint32_t t) { return ut::kTable + ut::kBytes * t; }

// Calls `visit` with the model slot of every part of the type's lists A and B.
template <typename Visit>
void for_each_part_slot(const uint8_t* rdram, uint32_t type, Visit visit) {
  for (uint32_t list : {kPartListA, kPartListB}) {
    const int32_t count = rds32(rdram, type + list);
    const uint32_t parts = rd32(rdram, type + list + 4);
    for (int32_t i = 0; i < count; ++i) {
      visit(rd32(rdram, parts + kPartRecordBytes * static_cast<uint32_t>(i) + kPartRecordSlot));
    }
  }
}

void patch_display_list(uint8_t* rdram, uint32_t list) {
  const uint32_t p0 = rd32(rdram, kUnitModelPattern), p1 = rd32(rdram, kUnitModelPattern + 4);
  for (int i = 0; i < kMaxPatchedCommands; ++i) {
    const uint32_t command = list + 8 * static_cast<uint32_t>(i);
    const uint32_t w0 = rd32(rdram, command);
    if (w0 == kEndDisplayList) return;
    if (w0 == p0 && rd32(rdram, command + 4) == p1) {
      wr32(rdram, command, rd32(rdram, kUnitModelReplacement));
      wr32(rdram, command + 4, rd32(rdram, kUnitModelReplacement + 4));
    }
  }
}

// The state blocks of the object's nearest model.
void patch_model(uint8_t* rdram, uint32_t object) {
  if (object == 0) return;
  const uint32_t model = rd32(rdram, object + scene_object::kFirstModel);
  const uint32_t parts = rd32(rdram, model + scene_model::kFirstPart);
  for (uint32_t k = 0; k < rd8(rdram, model + scene_model::kPartCount); ++k) {
    const uint32_t state = rd32(rdram, parts + scene_part::kBytes * k + scene_part::kState);
    if (state != 0) patch_display_list(rdram, state);
  }
}

// Exchanges every loaded model (but slot 21's) with one of a slot drawn at random that holds a
// model too.
void shuffle_slots(uint8_t* rdram, quorl_context* ctx) {
  for (uint32_t s = 0; s < static_cast<uint32_t>(kModelSlotMapSlots); ++s) {
    if (s == static_cast<uint32_t>(kSharedTextureSlot) || rd32(rdram, slot_address(s)) == 0) continue;
    uint32_t r;
    do {
      do {
        r = call(rdram, ctx, kRandInt) % static_cast<uint32_t>(kModelSlotMapSlots);
      } while (r == static_cast<uint32_t>(kSharedTextureSlot));
    } while (rd32(rdram, slot_address(r)) == 0);
    const uint32_t a = rd32(rdram, slot_address(s));
    wr32(rdram, slot_address(s), rd32(rdram, slot_address(r)));
    wr32(rdram, slot_address(r), a);
  }
}

[[noreturn]] void cannot_set_up(const uint8_t* rdram, const std::string& why) {
  tessim::report_error("Level " + std::to_string(rds32(rdram, kLevelId)) + " cannot be set up: " + why);
  TESSIM_EXIT_WITH_STATUS("setupLevelScene", 1);
}

void mark_unit_type_slots(uint8_t* rdram, quorl_context* ctx) {
  if (call(rdram, ctx, kGameModeRangeTest) == 0) {
    const uint32_t types = rds32(rdram, kSetupKind) == kCutsceneKind ? kCutsceneUnitTypes : kUsualUnitTypes;
    for (uint32_t t = 0; t < types; ++t) call(rdram, ctx, kClearUnitTypeModelSlots, {t});
    return;
  }
  const uint32_t mask = rd32(rdram, rd32(rdram, units::mode_definition::kWord) + units::mode_definition::kModelMask);
  for (uint32_t t = 0; t < static_cast<uint32_t>(ut::kCount); ++t) {
    if ((mask >> t & 1) != 0) call(rdram, ctx, kClearUnitTypeModelSlots, {t});
  }
}

}  // namespace

std::span<const uint16_t> always_wanted_model_slots() { return kAlwaysWanted; }

void patchDisplayListCommand(uint8_t* rdram, quorl_context* ctx) {
  patch_display_list(rdram, quorl::arg_u32(ctx, quorl::r_a0));
}

void patchModelDisplayLists(uint8_t* rdram, quorl_context* ctx) { patch_model(rdram, quorl::arg_u32(ctx, quorl::r_a0)); }

void bindUnitTypeModels(uint8_t* rdram, quorl_context*) {
  for (uint32_t t = 0; t < static_cast<uint32_t>(ut::kCount); ++t) {
    for_each_part_slot(rdram, unit_type(t), [&](uint32_t s) {
      const uint32_t object = rd32(rdram, slot_address(s));
      if (object != 0) patch_model(rdram, object);
    });
  }
}

void clearUnitTypeModelSlots(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t type = unit_type(quorl::arg_u32(ctx, quorl::r_a0));
  for (uint32_t k = 0; k < static_cast<uint32_t>(kOwnModelSlots); ++k) {
    wr32(rdram, slot_address(rd32(rdram, type + ut::kModels + 4 * k)), 0);
  }
  for_each_part_slot(rdram, type, [&](uint32_t s) { wr32(rdram, slot_address(s), 0); });
  wr32(rdram, slot_address(kNoModelSlot), kUnwanted);
}

void shuffleModelSlots(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x28);
  shuffle_slots(rdram, ctx);
}

void setupLevelScene(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x70);
  const uint32_t starts = frame(0x28), ends = frame(0x48);  // kMaxLevelPackages words each

  wr32(rdram, arena::kNext, arena::kBase);
  wr32(rdram, arena::kLeft, arena::kBytes);
  forget_script_memory(rdram);
  call(rdram, ctx, audio::kBlockZero, {arena::kBase, arena::kBytes});
  for (uint32_t s = 0; s < static_cast<uint32_t>(kModelCount); ++s) wr32(rdram, slot_address(s), kUnwanted);
  for (uint16_t s : kAlwaysWanted) wr32(rdram, slot_address(s), 0);
  mark_unit_type_slots(rdram, ctx);

  uint32_t buffer = call(rdram, ctx, kGetLoadBuffer);
  uint32_t buffer_size = call(rdram, ctx, kGetLoadBufferSize);
  const int32_t used = static_cast<int32_t>(
      call(rdram, ctx, kLoadModelPackage,
           {rd32(rdram, arena::kNext), rd32(rdram, arena::kLeft), kScratchArea, kScratchBytes}, {buffer, buffer_size}));
  if (used < 0) cannot_set_up(rdram, last_load_refusal());
  const uint32_t taken = static_cast<uint32_t>(used + 7) & ~7u;
  wr32(rdram, arena::kNext, rd32(rdram, arena::kNext) + taken);
  wr32(rdram, arena::kLeft, rd32(rdram, arena::kLeft) - taken);
  for (uint32_t s = 0; s < static_cast<uint32_t>(kModelCount); ++s) {
    if (rd32(rdram, slot_address(s)) == kUnwanted) wr32(rdram, slot_address(s), 0);
  }
  call(rdram, ctx, kBindUnitTypeModels);
  call(rdram, ctx, objects::kInitLevelModelRefs);
  if (rd8(rdram, kShuffleModelSlotsOption) != 0) shuffle_slots(rdram, ctx);

  const uint32_t level = rd32(rdram, kLevelId);
  const uint32_t battle = call(rdram, ctx, kGameModeRangeTest);
  const int32_t packages =
      static_cast<int32_t>(call(rdram, ctx, objects::kLevelPackageRanges, {level, battle, starts, ends}));
  if (packages < 0 || packages > kMaxLevelPackages) {
    cannot_set_up(rdram, "the level table gives " + std::to_string(packages) + " packages, room for " +
                             std::to_string(kMaxLevelPackages));
  }
  buffer = call(rdram, ctx, kGetLoadBuffer);
  buffer_size = call(rdram, ctx, kGetLoadBufferSize);
  const int32_t built = static_cast<int32_t>(
      call(rdram, ctx, kLoadWorldPackage, {starts, ends, static_cast<uint32_t>(packages), rd32(rdram, arena::kNext)},
           {rd32(rdram, arena::kLeft), kScratchArea, kScratchBytes, buffer, buffer_size}));
  if (built < 0) cannot_set_up(rdram, last_load_refusal());
  call(rdram, ctx, weapons::kStartTextureImageProcesses, {rd32(rdram, slot_address(kSharedTextureSlot))});
}

}  // namespace game::scene
