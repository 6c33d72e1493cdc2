/*
 * Supplies the table that ties console addresses to the native functions for the controllers, the
 * Controller Pak and the scheduler. A row holds the address, the function and the length in bytes
 * of the console code it stands for. Because calls go by console address, a changed address here
 * must also change where callers spell it out, as startSteadyRumble does with 0x80098B58.
 */
#include "game/devices/devices.h"
#include "game/functions.h"

namespace game {

// Translated functions of the game's game scheduler, controller thread, Controller Pak and sound front ends, one row each, sorted by address.
std::span<const GameFunction> devices_functions() {
  // Address plus length gives the next row's address within a block: 0x80098250 + 0xE4 =
  // 0x80098334. The one gap lies between pakFreeBytes and createScheduler.
  static const std::vector<GameFunction> table = {
      {0x80098250, readControllerMerged, 0xE4},
      {0x80098334, allCButtonsHeld, 0x38},
      {0x8009836C, readController, 0xC4},
      {0x80098430, startSteadyRumble, 0x24},
      {0x80098454, padAxisFromBinding, 0xE0},
      {0x80098534, clearPadEdges, 0x6C},
      {0x800985A0, startControllerThread, 0x348},
      {0x800988E8, controllerThread, 0x214},
      {0x80098AFC, notifyControllerThread, 0x30},
      {0x80098B2C, requestControllerPoll, 0x2C},
      {0x80098B58, startRumble, 0x70},
      {0x80098BC8, stopRumble, 0x30},
      {0x80098BF8, stopAllRumble, 0xD0},
      {0x80098CC8, detectControllers, 0x25C},
      {0x80098F24, checkRumblePaks, 0x98},
      {0x80098FBC, acceptRumblePaks, 0x6C},
      {0x80099028, firstControllerWithPak, 0x58},
      {0x80099080, pakInit, 0xE0},
      {0x80099160, pakNameToAscii, 0x6C},
      {0x800991CC, pakFileState, 0x114},
      {0x800992E0, pakCreateFile, 0xD0},
      {0x800993B0, pakDeleteFile, 0xB4},
      {0x80099464, pakLoadSaveBlock, 0xD0},
      {0x80099534, pakWriteSaveBlock, 0x190},
      {0x800996C4, pakCheckId, 0x94},
      {0x80099758, pakBlockChecksum, 0x2C},
      {0x80099784, pakFreeBytes, 0x80},
      {0x800A1150, createScheduler, 0x130},
      {0x800A1280, getScheduler, 0x10},
      {0x800A1290, func_800A1290, 0xBC},
      {0x800A134C, initSchedulerState, 0xC0},
      {0x800A140C, schedulerRetrace, 0x1E4},
      {0x800A15F0, schedulerSpDone, 0x108},
      {0x800A16F8, schedulerDpDone, 0xA4},
      {0x800A179C, schedulerGfxTaskReady, 0x40},
      {0x800A17DC, schedulerPreReset, 0x14},
      {0x800A17F0, startGraphicsTask, 0x68},
      {0x800A1858, trySwapFramebuffer, 0x90},
  };
  // The span only views the vector; static storage keeps it valid after the return.
  return table;
}

}  // namespace game
