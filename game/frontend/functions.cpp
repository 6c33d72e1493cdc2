#include "game/frontend/windows.h"
#include "game/functions.h"

namespace game {

// Translated functions of the game's front end and HUD, one row each, sorted by address.
std::span<const GameFunction> frontend_functions() {
  using namespace frontend;
  static const std::vector<GameFunction> table = {
      // The window engine: focus, menu input, element scripts, window handler and stack.
      {0x800BD880, findFocusedElement, 0x38},
      {0x800BD8B8, moveFocus, 0x1C},
      {0x800BD8D4, findSelectableBackward, 0x34},
      {0x800BD908, findSelectableForward, 0x34},
      {0x800BD93C, focusPreviousSelectable, 0xF4},
      {0x800BDA30, focusNextSelectable, 0xC8},
      {0x800BDAF8, readMenuInput, 0x26C},
      {0x800BDD64, stepWaitCommand, 0x64},
      {0x800BDDC8, stepMoveCommand, 0x16C},
      {0x800BDF34, stepFallCommand, 0xA0},
      {0x800BDFD4, stepAnimationCommand, 0xAC},
      {0x800BE080, stepCallCommand, 0x3C},
      {0x800BE0BC, func_800BE0BC, 0x250},
      {0x800BE30C, func_800BE30C, 0xF0},
      {0x800BE3FC, func_800BE3FC, 0x13C},
      {0x800BE538, runWindowScripts, 0x98},
      {0x800BE5D0, runWindowHandler, 0x5D8},
      {0x800BEBA8, openWindow, 0x264},
      {0x800BEE0C, closeWindowChain, 0xA8},
      {0x800BEEB4, closeWindow, 0x14C},
      {0x800BF000, closeChildWindows, 0x130},
      {0x800BF130, suspendWindow, 0x74},
      {0x800BF1A4, resumeWindow, 0x60},
      {0x800BF204, updateWindows, 0x1E8},
      {0x800BF798, resetWindows, 0x74},
      {0x800BFD40, setElementOpaque, 0x24},
      {0x800BFD64, setElementTransparent, 0x20},
      {0x800BFD84, menuSignalAValue, 0x10},
      {0x800BFD94, menuSignalBValue, 0x10},
      {0x800BFDA4, fadeInElement, 0xA8},
      {0x800BFE4C, countCommandValue, 0x54},
  };
  return table;
}

}  // namespace game
