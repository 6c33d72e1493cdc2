#include "game/boot/boot.h"
#include "game/functions.h"

namespace game {

// Translated functions of the game's game boot, main loop, game state and game-mode set-up, one row each, sorted by address.
std::span<const GameFunction> boot_functions() {
  static const std::vector<GameFunction> table = {
      {0x80071000, gameEntryPoint, 0x50},
      {0x80099830, loadRecordRomResource, 0x24},
      {0x8009A4C8, shuffleStartSlots, 0x188},
      {0x8009A650, setFixedStartSlots, 0xA0},
      {0x8009A6F8, setupMissionMode, 0x264},
      {0x8009A95C, func_8009A95C, 0x380},
      {0x8009ACDC, activeSeatOption, 0xA0},
      {0x8009AD7C, setupCutsceneMode, 0xBC},
      {0x8009AE38, setupGameMode, 0x2B8},
      {0x8009C524, func_8009C524, 0xC20},
      {0x8009D144, gameModeRangeTest, 0x24},
      {0x8009D168, loadRandomSoundResource, 0x64},
      {0x8009D1CC, func_8009D1CC, 0xA4},
      {0x8009D270, gameInit, 0x134},
      {0x8009D3A4, gameMainLoop, 0x10C},
      {0x8009ED9C, bootGame, 0x6C},
      {0x8009EE08, idleThread, 0x98},
      {0x8009EEA0, mainThread, 0x40},
  };
  return table;
}

}  // namespace game
