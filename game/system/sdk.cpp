#include "game/system/sdk.h"

namespace game {

void rotationMatrixF_placeholder(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t m = ctx->gpr[quorl::r_a0];
  for (int e = 0; e < 16; ++e) quorl::write_f32(rdram, m + 4 * e, (e % 5 == 0) ? 1.0f : 0.0f);
}

quorl_func* rotationMatrixF = &rotationMatrixF_placeholder;

}  // namespace game
