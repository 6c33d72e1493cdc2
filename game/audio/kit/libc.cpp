/*
 * Takes arguments from the emulated registers and the caller's stack, works on emulated memory,
 * and answers in v0 or in a record the caller supplies. The string walks have no length limit, so
 * their text needs a terminator. Both divisions derive the remainder from the finished quotient.
 */
#include "game/audio/kit/libc.h"

#include "game/audio/kit/registers.h"

namespace game::kit {
namespace {

// The runtime's replacements of the 64-bit arithmetic.
constexpr uint32_t kDivideS64 = 0x80106D2C;
constexpr uint32_t kMultiply64 = 0x80106D88;

}  // namespace

void memcpy(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t dst = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t src = quorl::arg_u32(ctx, quorl::r_a1);
  const uint32_t n = quorl::arg_u32(ctx, quorl::r_a2);
  // An overlapping destination above the source repeats bytes: with dst = src + 1 and n = 3, the
  // first byte fills all three places.
  for (uint32_t i = 0; i < n; ++i) wr8(rdram, dst + i, rd8(rdram, src + i));
  set_v0(ctx, dst);
}

void strlen(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t text = quorl::arg_u32(ctx, quorl::r_a0);
  uint32_t n = 0;
  while (rd8(rdram, text + n) != 0) ++n;
  set_v0(ctx, n);
}

void strchr(uint8_t* rdram, quorl_context* ctx) {
  uint32_t p = quorl::arg_u32(ctx, quorl::r_a0);
  const uint8_t c = static_cast<uint8_t>(quorl::arg_u32(ctx, quorl::r_a1));
  for (;; ++p) {
    const uint8_t b = rd8(rdram, p);
    // Tested before the terminator, so searching for 0 gives the terminator's address and not 0.
    if (b == c) break;
    if (b == 0) {
      p = 0;
      break;
    }
  }
  set_v0(ctx, p);
}

void lldiv(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t record = quorl::arg_u32(ctx, quorl::r_a0);
  const uint64_t n = pair(ctx, quorl::r_a2);
  const uint64_t d = uint64_t{stack_word(rdram, ctx, 0)} << 32 | stack_word(rdram, ctx, 1);
  if (d == 0) do_break(kLldiv);
  Frame frame(rdram, ctx, 0x28);
  const uint64_t q = call64(rdram, ctx, kDivideS64, n, d);
  // The remainder takes the numerator's sign: -7 / 2 gives q = -3 and r = -7 + 6 = -1.
  const uint64_t r = n - call64(rdram, ctx, kMultiply64, q, d);
  wr64(rdram, record, q);
  wr64(rdram, record + 8, r);
}

void ldiv(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t record = quorl::arg_u32(ctx, quorl::r_a0);
  const int32_t n = static_cast<int32_t>(quorl::arg_u32(ctx, quorl::r_a1));
  const int32_t d = static_cast<int32_t>(quorl::arg_u32(ctx, quorl::r_a2));
  const int32_t q = div_s32(n, d, kLdiv);
  wr32(rdram, record, static_cast<uint32_t>(q));
  // Unsigned arithmetic keeps the product and the difference free of signed overflow.
  wr32(rdram, record + 4, static_cast<uint32_t>(n) - static_cast<uint32_t>(q) * static_cast<uint32_t>(d));
}

}  // namespace game::kit
