/*
 * Ties the console addresses of the graphics routines to their C++ bodies. Each row gives the
 * address, the body and the number of bytes the routine spans in the console program, and the one
 * function here hands the rows out as a read-only span. Several addresses may share one body, as
 * the two emitMatrix rows do.
 */
#include "game/functions.h"
#include "game/graphics/graphics.h"

namespace game {

// Translated functions of the game's frame set-up, display lists, model draw queues and vertex-morph models, one row each, sorted by address.
std::span<const GameFunction> graphics_functions() {
  // Address plus size must not run into the next row: 0x80079570 + 0x64 = 0x800795D4, where the
  // second row starts.
  static const std::vector<GameFunction> table = {
      {0x80079570, gfx::measureDisplayListVertices, 0x64},
      {0x800795D4, gfx::blendVertices, 0x11C},
      {0x800796F0, gfx::morphVertices, 0x26C},
      {0x8007995C, gfx::isMorphPastHalf, 0xC},
      {0x80079968, gfx::drawMorphedModel, 0x194},
      {0x80079AFC, gfx::easeCurve, 0x38},
      {0x80079B34, gfx::splitKeyframeTime, 0xCC},
      {0x80079C00, gfx::setClearColor, 0x5C},
      {0x80079C5C, gfx::getClearColor, 0x5C},
      {0x80079CB8, gfx::graphicsInit, 0x3E8},
      {0x8007A0A0, gfx::finishFrame, 0x1B0},
      {0x8007A250, gfx::buildFrameSetupList, 0x4C0},
      {0x8007A710, gfx::setFrameGfx, 0x10},
      {0x8007A720, gfx::getFramebufferAddress, 0x3C},
      {0x8007A75C, gfx::findFramebufferIndex, 0x58},
      {0x8007A7B4, gfx::pickFreeFramebuffer, 0x13C},
      {0x8007A8F0, gfx::submitFrameTask, 0xFC},
      {0x8007A9EC, gfx::emitMatrix, 0xBC},
      {0x8007AAA8, gfx::emitMatrix, 0xBC},
      {0x8007AB64, gfx::emitProjection, 0xD0},
      {0x8007AC34, gfx::emitFixedMatrix, 0x38},
      {0x8007AC6C, gfx::emitFixedMatrix, 0x38},
      {0x8007ACA4, gfx::emitFixedProjection, 0x54},
      {0x8007ACF8, gfx::appendWorldDisplayListCall, 0x24},
      {0x8007AD1C, gfx::appendOverlayDisplayListCall, 0x24},
      {0x8007AD40, gfx::copyCommandsToWorldList, 0x54},
      {0x8007AD94, gfx::getCurrentListSet, 0x1C},
      {0x8007ADB0, gfx::getListCursors, 0x10},
      {0x8007ADC0, gfx::takeFrameTask, 0x20},
      {0x8007ADE0, gfx::getListCursors, 0x10},
      {0x8007ADF0, gfx::setFbSlot, 0x194},
      {0x8007AF84, gfx::getFbSlot, 0x9C},
      {0x8007B03C, gfx::resetFrameDrawQueues, 0xA8},
      {0x8007B0E4, gfx::copyDisplayListToFramePool, 0xAC},
      {0x8007B190, gfx::allocFrameBlocks, 0x60},
      {0x8007B1F0, gfx::queueModelDraw, 0x2A8},
      {0x8007B498, gfx::queueInstancedModel, 0x1C4},
      {0x8007B65C, gfx::flushModelDrawQueue, 0x290},
      {0x8007B8EC, gfx::flushInstancedDrawQueue, 0x404},
  };
  // The span points into the static vector, which is built on the first call and lives until the
  // program ends, so callers may keep it.
  return table;
}

}  // namespace game
