#include "game/audio/kit/arith64.h"

#include "game/audio/contract.h"
#include "game/audio/kit/registers.h"

namespace game::kit {
namespace {

constexpr uint32_t kHighWordBias = 0x800774E0;  // double 2^32
constexpr uint32_t kHalfWordScale = 0x800774E8;  // double 65536.0
constexpr uint32_t kLowWordBias = 0x800774F0;   // double 2^32

// A word read as unsigned: converted as signed, with the bias added when it was negative.
double unsigned_word(const uint8_t* rdram, uint32_t word, uint32_t bias) {
  double d = static_cast<double>(static_cast<int32_t>(word));
  if (static_cast<int32_t>(word) < 0) d += rdd(rdram, bias);
  return d;
}

}  // namespace

void compareS64(uint8_t*, quorl_context* ctx) {
  const int32_t ah = static_cast<int32_t>(quorl::arg_u32(ctx, quorl::r_a0));
  const int32_t bh = static_cast<int32_t>(quorl::arg_u32(ctx, quorl::r_a2));
  const uint32_t al = quorl::arg_u32(ctx, quorl::r_a1);
  const uint32_t bl = quorl::arg_u32(ctx, quorl::r_a3);
  uint32_t r;
  if (ah != bh) {
    r = ah < bh ? 0 : 2;
  } else {
    r = al < bl ? 0 : al == bl ? 1 : 2;
  }
  set_v0(ctx, r);
}

void s64ToFloat(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t v = pair(ctx, quorl::r_a0);
  const bool negative = static_cast<int64_t>(v) < 0;
  uint64_t m = negative ? uint64_t{0} - v : v;
  // From 2^53 on, the bits below bit 11 are folded into bit 11, so that the double is exact and
  // the one rounding to float sees whether anything was dropped.
  if (m >= uint64_t{1} << 53 && (m & 0x7FF) != 0) m = (m & ~uint64_t{0x7FF}) | 0x800;
  const double scale = rdd(rdram, kHalfWordScale);
  double d = unsigned_word(rdram, static_cast<uint32_t>(m >> 32), kHighWordBias) * scale * scale;
  d += unsigned_word(rdram, static_cast<uint32_t>(m), kLowWordBias);
  if (negative) d = -d;
  quorl::set_fpr_f32(ctx, 0, static_cast<float>(d));
}

void divideU64WithRemainder(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t n = pair(ctx, quorl::r_a0);
  const uint64_t d = pair(ctx, quorl::r_a2);
  const uint32_t remainder = stack_word(rdram, ctx, 0);
  if (d == 0) do_break(kDivideU64WithRemainder);
  if (remainder != 0) wr64(rdram, remainder, n % d);
  set_v0v1(ctx, n / d);
}

}  // namespace game::kit
