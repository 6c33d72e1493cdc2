/*
 * Ties console addresses to the C++ functions that do their work, for window drawing, the window
 * engine, the frame steps and the menu and title screens. Each row holds an address, a function
 * and a length in bytes. The front end's code often reaches its own routines by address through
 * `call` instead of by C++ name, as frontEndFrame does for updating and drawing the windows, so
 * the address is what identifies a routine here. The functions listed take the console memory and
 * the register context, and read their arguments and leave their results there, which lets one row
 * type serve them all.
 */
#include "game/frontend/menus.h"
#include "game/frontend/windows.h"
#include "game/functions.h"

namespace game {

// Translated functions of the game's front end and HUD, one row each, sorted by address.
std::span<const GameFunction> frontend_functions() {
  using namespace frontend;
  // Built on the first call and reused by later ones. The length can be checked against the next
  // row where two routines adjoin: setTextStyle at 0x800BBDC0 with 0x64 bytes ends at 0x800BBE24,
  // where drawFilledRect starts. One function may serve several addresses, as signalMenuChoice1
  // does for 0x800C0800 and 0x800C1190, so rows that repeat a function are not duplicates and must
  // stay. The compiler checks that a named function exists but not that it belongs to its address,
  // so a new or moved row needs its address and length compared with its neighbours.
  static const std::vector<GameFunction> table = {
      // Window drawing: the painters and the element renderer.
      {0x800BBDC0, setTextStyle, 0x64},
      {0x800BBE24, drawFilledRect, 0x150},
      {0x800BBF74, drawTextAt, 0xAC},
      {0x800BC020, drawValueField, 0x1B4},
      {0x800BC1D4, drawTextBlock, 0xD0},
      {0x800BC2A4, drawImageAt, 0xCC},
      {0x800BC370, drawImageMode4, 0xA0},
      {0x800BC410, drawSubImageAt, 0xF0},
      {0x800BC500, drawSubImageMode4, 0xC0},
      {0x800BC5C0, drawAnimatedImageAt, 0xE0},
      {0x800BC6A0, setPrimColourFromRecord, 0x4C},
      {0x800BC6EC, setupElementView, 0x188},
      {0x800BC874, drawModelAt, 0x180},
      {0x800BC9F4, func_800BC9F4, 0xE8C},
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
      // Window drawing and the frame steps with the window clock.
      {0x800BF3EC, drawWindowTree, 0x98},
      {0x800BF484, drawWindows, 0x194},
      {0x800BF618, updateFrameDelta, 0x180},
      {0x800BF798, resetWindows, 0x74},
      {0x800BF80C, frontEndFrame, 0x2E0},
      {0x800BFAEC, stepHudWindows, 0x1B8},
      {0x800BFCA4, resetFrontEndForMode, 0x9C},
      {0x800BFD40, setElementOpaque, 0x24},
      {0x800BFD64, setElementTransparent, 0x20},
      {0x800BFD84, menuSignalAValue, 0x10},
      {0x800BFD94, menuSignalBValue, 0x10},
      {0x800BFDA4, fadeInElement, 0xA8},
      {0x800BFE4C, countCommandValue, 0x54},
      // Screen sets and the HUD set-up the frame steps call; each stands in until its screens land.
      {0x800C6920, stand_in, 8},  // stand-in: resetGameHud
      {0x800CB110, stand_in, 8},  // stand-in: openPakScreenSet
      {0x800CFDD0, stand_in, 8},  // stand-in: openFinalRankingScreenSet
      // The title screen set, the main menu with its choices and the option screen.
      {0x800BFEA0, openMenuScreenSet, 0x550},
      {0x800C03F0, openOverlayWindowA, 0x2C},
      {0x800C041C, func_800C041C, 0xAC},
      {0x800C04C8, decreasePlayerCount, 0x9C},
      {0x800C0564, increasePlayerCount, 0xA4},
      {0x800C0608, func_800C0608, 0xFC},
      {0x800C0704, func_800C0704, 0xFC},
      {0x800C0800, signalMenuChoice1, 0x14},
      {0x800C0814, signalMenuChoice5, 0x14},
      {0x800C0828, signalMenuChoice2, 0x14},
      {0x800C083C, signalMenuChoice3, 0x14},
      {0x800C0850, signalMenuChoice4, 0x48},
      {0x800C0898, signalMenuChoice4, 0x48},
      {0x800C08E0, func_800C08E0, 0x18C},
      {0x800C0A6C, progressCodeTextTable, 0x70},
      {0x800C0ADC, previousOptionLevel, 0x9C},
      {0x800C0B78, nextOptionLevel, 0xA0},
      {0x800C0C18, placeVolumeSlider, 0x20},
      {0x800C0C38, readSliderStep, 0xC8},
      {0x800C0D00, handleVolumeSliders, 0x394},
      {0x800C1094, toggleItemsOption, 0x48},
      {0x800C10DC, toggleAmmoOption, 0x48},
      {0x800C1124, signalMenuChoiceB1, 0x14},
      {0x800C1138, openOverlayWindowB, 0x2C},
      {0x800C1164, openChildWindowE, 0x2C},
      {0x800C1190, signalMenuChoice1, 0x14},
      {0x800C11A4, signalMenuChoice1, 0x14},
      {0x800C1578, openOverlayWindowC, 0x2C},
      {0x800C15A4, signalMenuChoice1, 0x14},
      {0x800C180C, applyModeOptions, 0xD4},
      {0x800C24FC, openOverlayWindowD, 0x2C},
      {0x800C30A0, signalMenuChoice1, 0x14},
      {0x800C6790, openVehicleScreen, 0x2C},
      {0x800CD970, openTitleScreenSet, 0x108},
      {0x800CDA78, signalUnlessAckPending, 0x34},
      {0x800CDAAC, signalMenuChoice1, 0x14},
      {0x800CDAC0, openAckWindow, 0x34},
      {0x800CDAF4, openChildWindow, 0x2C},
      {0x800CDB20, startBootPakCheck, 0x28},
      {0x800CDB48, loadTitleScriptBank, 0x3C},
      {0x800CDB84, ackWindowDone, 0x14},
      {0x800CDB98, waitForController, 0x48},
  };
  // The span only points into the vector and owns nothing. It stays valid after the return because
  // the table is static; with an ordinary local it would dangle. The const elements keep callers
  // from changing rows that later calls hand out again.
  return table;
}

}  // namespace game
