/*
 * Ties the console addresses of the 2-D drawing and text functions to the C++ functions that stand
 * at them, as a table handed out by view.
 */
#include "game/functions.h"
#include "game/draw2d/draw2d.h"

namespace game {

// Translated functions of the game's images, rectangles, the 2-D mode and text drawing, one row each, sorted by address.
std::span<const GameFunction> draw2d_functions() {
  // Built on the first call and kept for the life of the program, so the returned span stays
  // valid. The third value is a length in bytes: 0x8007BCF0 + 0x10C = 0x8007BDFC, the next row's
  // address.
  static const std::vector<GameFunction> table = {
      {0x8007B020, getLoadBuffer, 0x10},
      {0x8007B030, getLoadBufferSize, 0x10},
      {0x8007BCF0, loadCompressedAsset, 0x10C},
      {0x8007BDFC, set2DRenderMode, 0xF4},
      {0x8007BEF0, loadTextureTile, 0x474},
      {0x8007C364, drawTexturedRect, 0x3B4},
      {0x8007C718, drawImagePart, 0x2A0},
      {0x8007C9B8, drawImage, 0x4AC},
      {0x8007CE64, drawImageExt, 0x4D8},
      {0x8007D33C, stepAnimationTimer, 0x60},
      {0x8007D39C, drawAnimationFrame, 0xD8},
      {0x800967F0, clearOwnerLinkWords, 0x20},
      {0x80096810, loadFont, 0x118},
      {0x80096928, func_80096928, 0x12C},
      {0x80096A54, drawGlyph, 0x188},
      {0x80096BDC, drawNumber, 0x238},
      {0x80096E14, drawHexNumber, 0x134},
      {0x80096F48, drawText, 0xC4},
      {0x8009700C, drawTextString, 0x3D4},
      {0x800973E0, measureTextWidth, 0x128},
      {0x80097508, appendChar, 0x28},
      {0x80097530, removeLastChar, 0x34},
  };
  return table;
}

}  // namespace game
