#include "game/functions.h"
#include "game/objects/ribbons.h"
#include "game/objects/area_messages.h"
#include "game/objects/debris.h"
#include "game/objects/level_lookups.h"

namespace game {

// Translated functions of the game's world-object kinds, per-level lookups, progress codes and area
// messages, one row each, sorted by address.
std::span<const GameFunction> objects_functions() {
  using namespace objects;
  static const std::vector<GameFunction> table = {
      {0x800E8380, func_800E8380, 0x908},
      {0x800E8C88, func_800E8C88, 0x1AC},
      {0x800E8E34, func_800E8E34, 0x15C},
      {0x800E8F90, func_800E8F90, 0xA0},
      {0x800E9030, func_800E9030, 0x15C},
      {0x800E918C, func_800E918C, 0x15C},
      {0x800E98F8, levelTimeRemaining, 0x98},
      {0x800EBF80, sortAreaHits, 0x240},
      {0x800EC1C0, consumeAreaMessageLevel, 0x38},
      {0x800EC1F8, sendAreaMessage, 0x2B0},
      {0x800EC4A8, sendAreaMessageCode5, 0x284},
      {0x800EC72C, scaleByFalloff, 0x4C},
      {0x800EC778, resetAreaMessageLevel, 0x10},
      {0x800F17B0, objects::applyVertexWave, 0x150},
      {0x800F1900, objects::buildRotatedEffectModel, 0x224},
      {0x800F3B80, objects::lerpColourBytes, 0x144},
      {0x800F3CC4, objects::alphaRampStep, 0x40},
      {0x800F3D04, objects::writeTransformedVertices, 0x154},
      {0x800F3E58, objects::writeTranslatedVertices, 0x120},
      {0x800F3F78, objects::buildSweptDisplayList, 0x720},
      {0x800F4698, objects::buildWorldDisplayList, 0x6DC},
      // Debris pieces.
      {0x800F4D80, objects::effectKind62Update, 0x270},
      {0x800F4FF0, objects::spawnEffectKind62Piece, 0xC8},
      {0x800F50B8, objects::spawnEffectKind62, 0x1AC},
  };
  return table;
}

}  // namespace game
