/*
 * Binds game addresses to the C++ functions that implement them. gameplay_functions hands out a
 * read-only view of one shared table, so a call made by address, such as the one spawnProcess
 * makes to 0x800A1BE0, can be matched with its function, here killProcess. A newly translated
 * function of this group needs a row, placed so that the addresses keep rising.
 */
#include "game/functions.h"
#include "game/gameplay/clock.h"
#include "game/gameplay/drawpass.h"
#include "game/gameplay/processes.h"
#include "game/gameplay/rules.h"

namespace game {

// Translated functions of the game's process manager, frame clock, gameplay draw pass and match
// rules, one row each, sorted by address.
std::span<const GameFunction> gameplay_functions() {
  // Built on the first call and kept until the program ends, so the returned span stays valid. The
  // third number is a length in bytes: 0x80099854 + 0x54 = 0x800998A8, the next row's address.
  static const std::vector<GameFunction> table = {
      {0x80099854, resetViewOverlays, 0x54},
      {0x800998A8, setViewOverlayColor, 0x40},
      {0x800998E8, drawViewOverlays, 0x68C},
      {0x80099F74, resetFrameClock, 0x74},
      {0x80099FE8, frameTimer, 0x4E0},
      {0x8009B0F0, drawGameFrame, 0x26C},
      {0x8009B35C, markHumanPlayersLost, 0x6C},
      {0x8009B3C8, markHumanPlayersWon, 0x6C},
      {0x8009B434, standingTeamsRule, 0x100},
      {0x8009B534, standingSidesRule, 0xF8},
      {0x8009B62C, teamScoreSum, 0x68},
      {0x8009B694, func_8009B694, 0xA04},
      {0x8009C098, settleRoundResults, 0x1EC},
      {0x8009C284, emptyPlayerLoop, 0x30},
      {0x8009C2B4, anyHumanWon, 0x68},
      {0x8009C31C, finishMission, 0x208},
      {0x800A18D0, spawnProcess, 0x10C},
      {0x800A19DC, allocProcessRecord, 0x4C},
      {0x800A1A28, nextProcessOfKind, 0x58},
      {0x800A1A80, nextPendingProcessOfKind, 0x7C},
      {0x800A1AFC, releaseProcessRecord, 0x48},
      {0x800A1B44, linkPendingProcesses, 0x9C},
      {0x800A1BE0, killProcess, 0x144},
      {0x800A1D24, runProcessUpdates, 0x2B8},
      {0x800A1FDC, drawProcesses, 0x178},
      {0x800A2154, messageAllProcesses, 0x178},
      {0x800A22CC, initProcessHandlers, 0x8A8},
      {0x800A2B74, isProcessRecord, 0x28},
      {0x800A2B9C, messageProcessesNearPoint, 0xD0},
      {0x800A2C6C, broadcastAreaMessage, 0x190},
      {0x800A2DFC, reclaimDisposableObject, 0x34},
      {0x800A2E30, spawnKind0Process, 0x2C},
      {0x800A2E5C, processKind0Update, 0x94},
  };
  return table;
}

}  // namespace game
