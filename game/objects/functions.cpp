#include "game/functions.h"
#include "game/objects/ribbons.h"

namespace game {

// Translated functions of the game's world-object kinds, per-level lookups, progress codes and area
// messages, one row each, sorted by address.
std::span<const GameFunction> objects_functions() {
  static const std::vector<GameFunction> table = {
      {0x800F17B0, objects::applyVertexWave, 0x150},
      {0x800F1900, objects::buildRotatedEffectModel, 0x224},
      {0x800F3B80, objects::lerpColourBytes, 0x144},
      {0x800F3CC4, objects::alphaRampStep, 0x40},
      {0x800F3D04, objects::writeTransformedVertices, 0x154},
      {0x800F3E58, objects::writeTranslatedVertices, 0x120},
      {0x800F3F78, objects::buildSweptDisplayList, 0x720},
      {0x800F4698, objects::buildWorldDisplayList, 0x6DC},
  };
  return table;
}

}  // namespace game
