/*
 * Defines the game's rotationMatrixF pointer, initially aimed at the kit's routine.
 */
#include "game/system/sdk.h"

#include "game/audio/kit/matrix.h"

namespace game {

quorl_func* rotationMatrixF = &kit::rotationMatrixF;

}  // namespace game
