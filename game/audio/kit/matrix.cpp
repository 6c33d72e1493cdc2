#include "game/audio/kit/matrix.h"

#include "game/audio/contract.h"
#include "game/console_call.h"
#include "runtime/float_convert.h"

namespace game::kit {
namespace {
}  // namespace

void matrixFloatToFixed(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t src = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t dst = quorl::arg_u32(ctx, quorl::r_a1);
  for (uint32_t e = 0; e < 16; ++e) {
    const uint32_t v = static_cast<uint32_t>(quorl::trunc_w_s(rdf(rdram, src + 4 * e) * 65536.0f));
    wr16(rdram, dst + 2 * e, static_cast<uint16_t>(v >> 16));
    wr16(rdram, dst + 32 + 2 * e, static_cast<uint16_t>(v));
  }
}

void identityMatrixF(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t m = quorl::arg_u32(ctx, quorl::r_a0);
  for (uint32_t e = 0; e < 16; ++e) wrf(rdram, m + 4 * e, e % 5 == 0 ? 1.0f : 0.0f);
}

void identityMatrix(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t dst = quorl::arg_u32(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x60);
  const uint32_t mf = frame(0x18);
  call(rdram, ctx, audio::kIdentityMatrixF, {mf});
  call(rdram, ctx, audio::kMatrixFloatToFixed, {mf, dst});
}

}  // namespace game::kit
