// Progress-code and entry-code scrambles: rounds of rotate-by-one steps that xor the parity of
// six tapped bits into bit 0. A backward step undoes a forward step of the same group whenever
// no tap is bit 0.
#include "game/system/scramble.h"

using namespace scramble;

namespace {

constexpr uint32_t kHigh50Mask = 0x3FFFF;  // bits 49..32 in the high word

struct Taps {
  uint8_t bit[kTapsPerGroup];
};

Taps read_taps(const uint8_t* rdram, uint32_t addr) {
  Taps t;
  for (uint32_t k = 0; k < kTapsPerGroup; k++) {
    t.bit[k] = quorl::read_u8(rdram, quorl::sign_extend32(addr + k));
  }
  return t;
}

// Steps of a round: the group's sixth byte plus the offset, at least one.
int32_t round_steps(const Taps& t) {
  // The byte is unsigned, so with an offset of 1 a round takes 1 to 256 steps: byte 0 gives 1,
  // byte 5 gives 6.
  int32_t n = static_cast<int32_t>(t.bit[kTapsPerGroup - 1]) + static_cast<int32_t>(kStepOffset);
  return n < 1 ? 1 : n;
}

uint64_t parity64(uint64_t v, const Taps& t) {
  uint64_t p = kStartParity;
  // A bit tapped twice cancels out. The mask keeps the shift below 64: byte 70 taps bit 6.
  for (uint8_t b : t.bit) p ^= (v >> (b & 63)) & 1;
  return p;
}

// A 50-bit value as its two words: high holds bits 49..32 in its low 18 bits.
struct Pair {
  uint32_t high;
  uint32_t low;
};

uint32_t parity50(Pair v, const Taps& t) {
  uint32_t p = kStartParity;
  for (uint8_t b : t.bit) {
    // Tap bytes wrap at 50 here, not 64, so byte 60 taps bit 10 here but bit 60 in parity64.
    uint32_t bit = b % 50;
    p ^= (bit < 32 ? v.low >> bit : v.high >> (bit - 32)) & 1;
  }
  return p;
}

// The parity is taken after the rotation, which backward64 relies on. With taps 1 to 6, value 1
// rotates to 2, bit 1 makes the parity 1, and the result is 3.
uint64_t forward64(uint64_t v, const Taps& t) {
  v = (v << 1) | (v >> 63);
  return v ^ parity64(v, t);
}

// With bit 0 untapped, the parity is the same before and after the xor, so it cancels what
// forward64 added: with taps 1 to 6, 3 becomes 2, then rotates back to 1.
uint64_t backward64(uint64_t v, const Taps& t) {
  v ^= parity64(v, t);
  return (v >> 1) | (v << 63);
}

Pair forward50(Pair v, const Taps& t) {
  Pair r;
  // Bit 31 crosses into the high word; the mask drops the old bit 49, which re-enters below as bit
  // 0.
  r.high = ((v.high << 1) | (v.low >> 31)) & kHigh50Mask;
  r.low = (v.low << 1) | ((v.high >> 17) & 1);
  r.low ^= parity50(r, t);
  return r;
}

Pair backward50(Pair v, const Taps& t) {
  v.low ^= parity50(v, t);
  Pair r;
  // The high word must arrive with bits 18 and up clear, as nothing masks it here: a set bit 18
  // would land in bit 49 of the value.
  r.high = (v.high >> 1) | ((v.low & 1) << 17);
  r.low = (v.low >> 1) | (v.high << 31);
  return r;
}

uint64_t arg64(const quorl_context* ctx) {
  return (uint64_t{quorl::arg_u32(ctx, quorl::r_a0)} << 32) | quorl::arg_u32(ctx, quorl::r_a1);
}
Pair arg_pair(const quorl_context* ctx) {
  return {quorl::arg_u32(ctx, quorl::r_a0), quorl::arg_u32(ctx, quorl::r_a1)};
}
void result64(quorl_context* ctx, uint64_t v) {
  quorl::set_gpr_s32(ctx, quorl::r_v0, static_cast<uint32_t>(v >> 32));
  quorl::set_gpr_s32(ctx, quorl::r_v1, static_cast<uint32_t>(v));
}
void result_pair(quorl_context* ctx, Pair v) {
  quorl::set_gpr_s32(ctx, quorl::r_v0, v.high);
  quorl::set_gpr_s32(ctx, quorl::r_v1, v.low);
}

Taps group(const uint8_t* rdram, uint32_t g) {
  return read_taps(rdram, kTapTableAddr + kTapsPerGroup * g);
}

// The console frame of a round routine: lowered on entry, restored on return.
class Frame {
 public:
  Frame(quorl_context* ctx, uint32_t size) : ctx_(ctx), size_(size) { ctx_->gpr[quorl::r_sp] -= size_; }
  ~Frame() { ctx_->gpr[quorl::r_sp] += size_; }
  // A copy would raise the stack pointer a second time.
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  quorl_context* ctx_;
  uint32_t size_;
};

}  // namespace

void codeStep64Forward(uint8_t* rdram, quorl_context* ctx) {
  result64(ctx, forward64(arg64(ctx), read_taps(rdram, quorl::arg_u32(ctx, quorl::r_a2))));
}

void codeStep64Backward(uint8_t* rdram, quorl_context* ctx) {
  result64(ctx, backward64(arg64(ctx), read_taps(rdram, quorl::arg_u32(ctx, quorl::r_a2))));
}

// Entry codes are unscrambled by forward steps, while progress codes are scrambled by them.
void unscrambleEntryCode(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(ctx, 16);
  uint64_t v = arg64(ctx);
  for (uint32_t g = 0; g < kGroupCount; g++) {
    const Taps t = group(rdram, g);
    for (int32_t n = round_steps(t); n > 0; n--) v = forward64(v, t);
  }
  result64(ctx, v);
}

void scrambleEntryCode(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(ctx, 16);
  uint64_t v = arg64(ctx);
  // The group applied last must be undone first. The test uses g before the decrement, so the
  // unsigned counter visits 4 down to 0 and stops.
  for (uint32_t g = kGroupCount; g-- > 0;) {
    const Taps t = group(rdram, g);
    for (int32_t n = round_steps(t); n > 0; n--) v = backward64(v, t);
  }
  result64(ctx, v);
}

void codeStep50Forward(uint8_t* rdram, quorl_context* ctx) {
  result_pair(ctx, forward50(arg_pair(ctx), read_taps(rdram, quorl::arg_u32(ctx, quorl::r_a2))));
}

void codeStep50Backward(uint8_t* rdram, quorl_context* ctx) {
  result_pair(ctx, backward50(arg_pair(ctx), read_taps(rdram, quorl::arg_u32(ctx, quorl::r_a2))));
}

void scrambleProgressCode(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(ctx, 32);
  Pair v = arg_pair(ctx);
  for (uint32_t g = 0; g < kGroupCount; g++) {
    const Taps t = group(rdram, g);
    for (int32_t n = round_steps(t); n > 0; n--) v = forward50(v, t);
  }
  result_pair(ctx, v);
}

// Recovers the 50-bit input of scrambleProgressCode when no tap byte is a multiple of 50; both
// must read the same table, which also sets the step counts.
void unscrambleProgressCode(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(ctx, 24);
  Pair v = arg_pair(ctx);
  for (uint32_t g = kGroupCount; g-- > 0;) {
    const Taps t = group(rdram, g);
    for (int32_t n = round_steps(t); n > 0; n--) v = backward50(v, t);
  }
  result_pair(ctx, v);
}
