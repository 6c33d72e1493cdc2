#include "game/functions.h"
#include "game/system/lzari.h"
#include "game/system/romread.h"
#include "game/system/scramble.h"

namespace game {

// Translated functions of the game's system layer, one row each.
std::span<const GameFunction> system_functions() {
  static const std::vector<GameFunction> table = {
      {0x8009E0E8, codeStep64Forward, 0xB4},
      {0x8009E19C, codeStep64Backward, 0xB4},
      {0x8009E250, unscrambleEntryCode, 0x124},
      {0x8009E374, scrambleEntryCode, 0x128},
      {0x8009E49C, codeStep50Forward, 0xF0},
      {0x8009E58C, codeStep50Backward, 0xDC},
      {0x8009E668, scrambleProgressCode, 0x188},
      {0x8009E7F0, unscrambleProgressCode, 0x158},
      {0x8009ED00, romDmaRead, 0xA0},
      {0x800A0750, lzariDecode, 0x1C8},
      {0x800A0918, lzariStartBits, 0x50},
      {0x800A0968, lzariResetModel, 0xEC},
      {0x800A0A54, lzariAdaptModel, 0x154},
      {0x800A0BA8, lzariReadSymbol, 0x258},
      {0x800A0E00, lzariReadPosition, 0x240},
      {0x800A1040, lzariFindSymbol, 0x50},
      {0x800A1090, lzariFindPosition, 0x50},
      {0x800A10E0, lzariReadBit, 0x58},
  };
  return table;
}

}  // namespace game
