#pragma once
// What the camera, view and scoring code of this folder shares: the services it calls by console
// address, the game words it reads, and small readers of its records.
#include <cstdint>

#include "game/boot/boot.h"
#include "game/console_call.h"
#include "game/gameplay/processes.h"
#include "game/units/camera.h"
#include "game/units/contract.h"
#include "game/units/players.h"

namespace game::units::camera_calls {

// Services of the system core, by console address.
constexpr uint32_t kPlaySoundCue = callee::kPlaySoundCue;
constexpr uint32_t kFadeOutEffectsAndMusic = 0x80097B68;  // a0 ticks: releases every sound channel
constexpr uint32_t kReadControllerMerged = callee::kReadControllerMerged;
constexpr uint32_t kGameModeRangeTest = game::kGameModeRangeTest;
constexpr uint32_t kRandFloat = callee::kRandFloat;
constexpr uint32_t kSetIdentityMatrix = 0x8009EEE0;
constexpr uint32_t kTransformDirection = 0x8009F1F4;
constexpr uint32_t kTransformPoint = 0x8009F288;

// Functions of this folder.
constexpr uint32_t kClipCameraEye = 0x800A6320;
constexpr uint32_t kTogglePlayerView = 0x800A8E84;
constexpr uint32_t kControlGroup3Unit = 0x800A93D0;
constexpr uint32_t kControlMainUnit = 0x800A94FC;

constexpr uint32_t kUnitKind = 4;
constexpr uint32_t kFollowerKind = 3;
constexpr uint32_t kChooserKind = 6;

inline uint32_t arg(const quorl_context* ctx, int reg) { return quorl::arg_u32(ctx, reg); }
// The caller's outgoing stack word at sp + offset (read before the callee lowers sp).
inline uint32_t caller_stack_word(const uint8_t* rdram, const quorl_context* ctx, uint32_t offset) {
  return rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + offset);
}

// While an event-script sequence plays (set-up kind 10) the cameras hold still.
inline bool scripted_sequence(const uint8_t* rdram) { return rds32(rdram, setup::kMatchKind) == 10; }

inline uint32_t process_kind(const uint8_t* rdram, uint32_t process) {
  return rd32(rdram, process + process_record::kKind);
}

}  // namespace game::units::camera_calls
