/*
 * Lists the system layer's translated functions as rows that pair a console address with the host
 * function standing for the code there and the byte length of that code. The system headers supply
 * the host functions, and the single accessor hands out the whole table as a read-only view. The
 * LZARI helpers call each other directly in C++, so altering a row here does not redirect those
 * calls.
 */
#include "game/functions.h"
#include "game/system/lzari.h"
#include "game/system/math.h"
#include "game/system/romread.h"
#include "game/system/scramble.h"

namespace game {

// Translated functions of the game's system layer, one row each, sorted by address.
std::span<const GameFunction> system_functions() {
  // Built once, on the first call, and static because the returned span only points into it; a
  // local vector would leave the caller with dangling rows. Address plus length gives the end of a
  // function, which checks a new row against its neighbour: 0x8009D4B0 + 0x60 = 0x8009D510, where
  // cosAngle16 starts. Rows may leave a gap but must not overlap: romDmaRead ends at 0x8009EDA0
  // and the next row starts at 0x8009EEE0.
  static const std::vector<GameFunction> table = {
      {0x8009D4B0, sinAngle16, 0x60},
      {0x8009D510, cosAngle16, 0x68},
      {0x8009D578, asinAngle16, 0x3C},
      {0x8009D5B4, acosAngle16, 0x128},
      {0x8009D6DC, angleDiff16, 0x1C},
      {0x8009D6F8, rotateAngle16, 0x34},
      {0x8009D72C, angleInArc, 0x30},
      {0x8009D75C, turnAngleTowards, 0xC0},
      {0x8009D81C, angleDistance16, 0x34},
      {0x8009D850, angleDelta16, 0x50},
      {0x8009D8A0, randFloat, 0x74},
      {0x8009D914, randInt, 0x4C},
      {0x8009D960, randTriangular, 0xD4},
      {0x8009DA34, seedRandom, 0x10},
      {0x8009DA44, subtractVec2, 0x24},
      {0x8009DA68, unitVec2FromAngle, 0x48},
      {0x8009DAB0, vec2FromAngle, 0x5C},
      {0x8009DB0C, scaleVec2, 0x20},
      {0x8009DB2C, setVec2ApproxLength, 0x2C4},
      {0x8009DDF0, approxHeading, 0x1BC},
      {0x8009DFAC, vec2AngleExact, 0x98},
      {0x8009E044, addVec2, 0x24},
      {0x8009E068, moveTowardsPoint2D, 0x80},
      {0x8009E0E8, codeStep64Forward, 0xB4},
      {0x8009E19C, codeStep64Backward, 0xB4},
      {0x8009E250, unscrambleEntryCode, 0x124},
      {0x8009E374, scrambleEntryCode, 0x128},
      {0x8009E49C, codeStep50Forward, 0xF0},
      {0x8009E58C, codeStep50Backward, 0xDC},
      {0x8009E668, scrambleProgressCode, 0x188},
      {0x8009E7F0, unscrambleProgressCode, 0x158},
      {0x8009E948, normalizeVec2, 0x80},
      {0x8009E9C8, headingBetweenPoints, 0xA8},
      {0x8009EA70, approxDistance3D, 0xF8},
      {0x8009EB68, intersectSegmentPlane, 0xA4},
      {0x8009EC0C, normalizeVec3, 0xF4},
      {0x8009ED00, romDmaRead, 0xA0},
      {0x8009EEE0, setIdentityMatrix, 0x50},
      {0x8009EF30, setMatrixTranslation, 0x1C},
      {0x8009EF4C, setMatrixYawTranslationXZ, 0x88},
      {0x8009EFD4, setMatrixYawAndTranslation, 0x90},
      {0x8009F064, setMatrixYawSinCosAndTranslation, 0x2C},
      {0x8009F090, setMatrixEulerRotation, 0x164},
      {0x8009F1F4, transformDirection, 0x94},
      {0x8009F288, transformPoint, 0xAC},
      {0x8009F334, projectPoint, 0x110},
      {0x8009F444, copyMatrixScaled, 0x70},
      {0x8009F4B4, multiplyMatrices, 0x84},
      {0x8009F538, multiplyMatrices3, 0x74},
      {0x8009F5AC, buildViewFromObjectMatrix, 0x1BC},
      {0x8009F768, transposeMatrix3, 0x4C},
      {0x8009F7B4, transposeMatrix3NegateTranslation, 0x70},
      {0x8009F824, scaleMatrix, 0x7C},
      {0x8009F8A0, rotateMatrixZ, 0x164},
      {0x8009FA04, rotateMatrixY, 0x164},
      {0x8009FB68, rotateMatrixX, 0x164},
      {0x8009FCCC, buildObjectMatrix, 0x250},
      {0x8009FF1C, rotateVec2, 0x9C},
      {0x8009FFB8, buildStretchedModelMatrix, 0x798},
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
  // Converts to a span without copying, so every call yields the same rows, valid until static
  // objects are destroyed at exit.
  return table;
}

}  // namespace game
