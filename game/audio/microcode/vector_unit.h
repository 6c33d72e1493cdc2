#pragma once
// The signal processor's vector unit as the native audio microcode uses it: 32 vector registers of
// eight 16-bit elements, the 48-bit accumulator of each lane, the carry, compare and compare-extension
// flags, the element selectors of an operation's second source, and the transfers between DMEM and
// the registers.
//
// Representation. A register is one 128-bit host vector with its elements reversed: element e (the
// big-endian halfword of byte elements 2e and 2e+1 in the processor's byte view) sits in host 16-bit
// lane 7 - e and byte element b in host byte 15 - b, so every element is a native halfword and the
// 128-bit integer instructions work on all eight at once. The accumulator is kept as three such
// vectors, its 16-bit slices ACCH (bits 47..32), ACCM (31..16) and ACCL (15..0); the flags VCO-low
// (carry), VCO-high (not equal), VCC-low (compare result), VCC-high and VCE are vectors of lane masks
// (0xFFFF set, 0 clear). VCE is kept but no operation here uses it.
//
// Operations. Each arithmetic operation is a template over its element selector E (0 to 15), applied
// to the second source vt before the operation:
//   E 0, 1   lanes 0..7 take vt's elements 0 1 2 3 4 5 6 7
//   E 2, 3   (0q, 1q) 0 0 2 2 4 4 6 6 / 1 1 3 3 5 5 7 7
//   E 4..7   (0h..3h) 0 0 0 0 4 4 4 4 / 1 1 1 1 5 5 5 5 / 2 2 2 2 6 6 6 6 / 3 3 3 3 7 7 7 7
//   E 8..15  element E - 8 in every lane
// A selector is one byte shuffle over a table of sixteen masks built once, on first use; with SSSE3
// (chosen once, at run time) it is pshufb, otherwise a byte loop over the same masks. Register
// numbers vd, vs, vt may name the same register: every operation reads its sources before writing.
//
// Lane arithmetic (vs the first source, vt the second after its selector, vd the destination;
// sat16 clamps a signed value to -32768..32767, products are signed unless said):
//   VMULF  acc = 2*vs*vt + 0x8000; vd = sat16(acc bits 47..16). vs = vt = -32768 gives 32767 with
//          ACCH 0 (the 33-bit sum is positive).
//   VMACF  acc += 2*vs*vt, sign-extended to 48 bits; vd = sat16(acc bits 47..16).
//   VMUDH  ACCL = 0, ACCH:ACCM = vs*vt; vd = sat16(ACCH:ACCM).
//   VMADH  acc += vs*vt << 16; vd = sat16(acc bits 47..16).
//   VMUDM  acc = vs * unsigned vt, sign-extended; vd = ACCM.
//   VMUDN  acc = unsigned vs * vt, sign-extended; vd = ACCL.
//   VMADN  acc += unsigned vs * vt; vd = ACCL when acc bits 47..16 fit in signed 16 bits, otherwise
//          0xFFFF for a positive and 0 for a negative accumulator.
//   VMUDL  ACCL = (unsigned vs * unsigned vt) >> 16, ACCM = ACCH = 0; vd = ACCL.
//   VADD   ACCL = vs + vt + carry (mod 2^16), carry 1 in lanes whose VCO-low is set;
//          vd = sat16(vs + vt + carry); VCO-low and VCO-high cleared.
//   VADDC  ACCL = vd = vs + vt (mod 2^16); VCO-low = carry out of bit 15, VCO-high cleared.
//   VSUB   ACCL = vs - vt - carry (mod 2^16); vd = sat16(vs - vt - carry); VCO cleared.
//   VAND, VXOR  ACCL = vd = vs AND / XOR vt.
//   VLT    VCC-low = vs < vt, or vs = vt with VCO-high and VCO-low both set;
//   VGE    VCC-low = vs > vt, or vs = vt without both set;
//          for both ACCL = vd = VCC-low ? vs : vt, and VCC-high, VCO-low, VCO-high cleared.
// The accumulator sums run on the three slices with explicit carries (low, then middle, then high);
// signed-times-unsigned products are unsigned products corrected by the unsigned factor where the
// signed one is negative; the saturated results clamp the 32-bit value ACCH:ACCM.
//
// Transfers (base: a scalar register's value, off: the instruction's signed offset; addresses wrap
// modulo 4096):
//   LDV e (0 or 8)  base + 8*off: 8 bytes into byte elements e..e+7
//   LQV             base + 16*off: the bytes up to (not past) the next 16-byte boundary into byte
//                   elements 0, 1, ...; the others keep their values
//   LRV             base + 16*off: the bytes from the 16-byte boundary below the address up to the
//                   address (exclusive) into the top byte elements 16 - (address mod 16) .. 15; an
//                   aligned address loads nothing
//   LSV e (even, up to 14)  base + 2*off: 2 bytes into byte elements e, e+1
//   SDV e (0 or 8)  base + 8*off: byte elements e..e+7 to 8 bytes
//   SQV             base + 16*off: byte elements 0, 1, ... up to (not past) the next boundary
//   SSV e (even, up to 14)  base + 2*off: byte elements e, e+1 to 2 bytes
//   MTC2 e (even, up to 14)  the low 16 bits of a scalar into element e/2 (high byte into byte
//                   element e)
#include <emmintrin.h>

#include <cstdint>

#include "game/audio/microcode/dmem.h"

namespace game::audio::rsp {

// The vector state in the processor's own order (element 0 first), for the scalar reference model,
// tests and diagnostics. Flag lanes are 0xFFFF (set) or 0.
struct VectorSnapshot {
  uint16_t v[32][8];
  uint16_t acch[8], accm[8], accl[8];
  uint16_t vcol[8], vcoh[8], vccl[8], vcch[8], vce[8];
};

// The lane each selector gives lane `lane` (both 0..7, element order).
constexpr int selected_element(int e, int lane) {
  if (e < 2) return lane;
  if (e < 4) return (lane & ~1) + (e - 2);
  if (e < 8) return (lane & ~3) + (e - 4);
  return e - 8;
}

class VectorUnit {
 public:
  using Vec = __m128i;
  enum class Shuffle { kAuto, kSsse3, kBytes };

  // kAuto takes pshufb when the processor has SSSE3. kSsse3 must only be asked where it has.
  explicit VectorUnit(Dmem dmem, Shuffle shuffle = Shuffle::kAuto);
  static bool ssse3_available();
  Shuffle shuffle() const { return ssse3_ ? Shuffle::kSsse3 : Shuffle::kBytes; }

  // Registers, accumulator and flags to zero (the start of every task).
  void clear();

  uint16_t element(int vr, int e) const;
  void set_element(int vr, int e, uint16_t value);
  VectorSnapshot snapshot() const;
  void restore(const VectorSnapshot& s);

  // ---- transfers ----
  void ldv(int vt, int e, uint32_t base, int32_t off);
  void lqv(int vt, uint32_t base, int32_t off);
  void lrv(int vt, uint32_t base, int32_t off);
  void lsv(int vt, int e, uint32_t base, int32_t off);
  void sdv(int vt, int e, uint32_t base, int32_t off);
  void sqv(int vt, uint32_t base, int32_t off);
  void ssv(int vt, uint32_t base, int32_t off) { ssv(vt, 0, base, off); }
  void ssv(int vt, int e, uint32_t base, int32_t off);
  void mtc2(int vt, int e, uint32_t value);

  // ---- arithmetic ----
  template <int E> void vmulf(int vd, int vs, int vt) { op_vmulf(vd, v_[vs], sel<E>(vt)); }
  template <int E> void vmacf(int vd, int vs, int vt) { op_vmacf(vd, v_[vs], sel<E>(vt)); }
  template <int E> void vmudh(int vd, int vs, int vt) { op_vmudh(vd, v_[vs], sel<E>(vt)); }
  template <int E> void vmadh(int vd, int vs, int vt) { op_vmadh(vd, v_[vs], sel<E>(vt)); }
  template <int E> void vmudm(int vd, int vs, int vt) { op_vmudm(vd, v_[vs], sel<E>(vt)); }
  template <int E> void vmudn(int vd, int vs, int vt) { op_vmudn(vd, v_[vs], sel<E>(vt)); }
  template <int E> void vmadn(int vd, int vs, int vt) { op_vmadn(vd, v_[vs], sel<E>(vt)); }
  template <int E> void vmudl(int vd, int vs, int vt) { op_vmudl(vd, v_[vs], sel<E>(vt)); }
  template <int E> void vadd(int vd, int vs, int vt) { op_vadd(vd, v_[vs], sel<E>(vt)); }
  template <int E> void vaddc(int vd, int vs, int vt) { op_vaddc(vd, v_[vs], sel<E>(vt)); }
  template <int E> void vsub(int vd, int vs, int vt) { op_vsub(vd, v_[vs], sel<E>(vt)); }
  template <int E> void vand(int vd, int vs, int vt) { op_vand(vd, v_[vs], sel<E>(vt)); }
  template <int E> void vxor(int vd, int vs, int vt) { op_vxor(vd, v_[vs], sel<E>(vt)); }
  template <int E> void vlt(int vd, int vs, int vt) { op_vlt(vd, v_[vs], sel<E>(vt)); }
  template <int E> void vge(int vd, int vs, int vt) { op_vge(vd, v_[vs], sel<E>(vt)); }

 private:
  template <int E> Vec sel(int vt) const {
    static_assert(E >= 0 && E < 16, "element selectors are 0..15");
    if constexpr (E < 2) {
      return v_[vt];
    } else {
      return shuffle_(v_[vt], E);
    }
  }

  void op_vmulf(int vd, Vec s, Vec t);
  void op_vmacf(int vd, Vec s, Vec t);
  void op_vmudh(int vd, Vec s, Vec t);
  void op_vmadh(int vd, Vec s, Vec t);
  void op_vmudm(int vd, Vec s, Vec t);
  void op_vmudn(int vd, Vec s, Vec t);
  void op_vmadn(int vd, Vec s, Vec t);
  void op_vmudl(int vd, Vec s, Vec t);
  void op_vadd(int vd, Vec s, Vec t);
  void op_vaddc(int vd, Vec s, Vec t);
  void op_vsub(int vd, Vec s, Vec t);
  void op_vand(int vd, Vec s, Vec t);
  void op_vxor(int vd, Vec s, Vec t);
  void op_vlt(int vd, Vec s, Vec t);
  void op_vge(int vd, Vec s, Vec t);

  // VLT and VGE after their compare: VCC-low = result, VCC-high and VCO cleared, vd = ACCL = the
  // chosen source.
  void compare(int vd, Vec s, Vec t, Vec result);
  // Adds a 48-bit value given as three slices to the accumulator, carrying upwards.
  void accumulate(Vec high, Vec middle, Vec low);
  // sat16 of ACCH:ACCM.
  Vec clamp_high() const {
    return _mm_packs_epi32(_mm_unpacklo_epi16(accm_, acch_), _mm_unpackhi_epi16(accm_, acch_));
  }
  // Byte element b of register vr.
  uint8_t byte(int vr, int b) const;
  void set_byte(int vr, int b, uint8_t value);

  Vec v_[32];
  Vec acch_, accm_, accl_;
  Vec vcol_, vcoh_, vccl_, vcch_, vce_;
  Dmem dmem_;
  bool ssse3_;
  Vec (*shuffle_)(Vec, int);
};

// ---- lane arithmetic, inline where the commands use it ---------------------------------------

namespace vector_lanes {

using Vec = VectorUnit::Vec;

inline Vec zero() { return _mm_setzero_si128(); }
inline Vec ones() { return _mm_set1_epi16(-1); }
inline Vec sign_bits() { return _mm_set1_epi16(static_cast<int16_t>(0x8000)); }

inline Vec lnot(Vec a) { return _mm_xor_si128(a, ones()); }
// Lane masks where the unsigned sum a + b carries out of bit 15.
inline Vec carry_out(Vec a, Vec b) { return lnot(_mm_cmpeq_epi16(_mm_adds_epu16(a, b), _mm_add_epi16(a, b))); }
// mask ? a : b, lane by lane.
inline Vec pick(Vec mask, Vec a, Vec b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
inline Vec sign_mask(Vec a) { return _mm_srai_epi16(a, 15); }
// Bits 31..16 of the product of a signed and an unsigned halfword (both given as lanes).
inline Vec high_signed_unsigned(Vec signed_factor, Vec unsigned_factor) {
  return _mm_sub_epi16(_mm_mulhi_epu16(signed_factor, unsigned_factor),
                       _mm_and_si128(sign_mask(signed_factor), unsigned_factor));
}
// sat16(a + b + c) for signed a, b and c in {0, 1}: the smaller operand takes the carry first,
// which cannot overflow unless both are 32767, so only the final sum saturates.
inline Vec add_saturated(Vec a, Vec b, Vec c) {
  return _mm_adds_epi16(_mm_adds_epi16(_mm_min_epi16(a, b), c), _mm_max_epi16(a, b));
}

}  // namespace vector_lanes

// ---- arithmetic ------------------------------------------------------------------------------

inline void VectorUnit::accumulate(Vec high, Vec middle, Vec low) {
  const Vec carry_low = vector_lanes::carry_out(accl_, low);
  accl_ = _mm_add_epi16(accl_, low);
  const Vec m = _mm_add_epi16(accm_, middle);
  // The carry into ACCH: out of ACCM + middle, or out of adding the low carry to 0xFFFF.
  const Vec carry_middle =
      _mm_or_si128(vector_lanes::carry_out(accm_, middle), _mm_and_si128(carry_low, _mm_cmpeq_epi16(m, vector_lanes::ones())));
  accm_ = _mm_sub_epi16(m, carry_low);
  acch_ = _mm_sub_epi16(_mm_add_epi16(acch_, high), carry_middle);
}

inline void VectorUnit::op_vmulf(int vd, Vec s, Vec t) {
  const Vec lo = _mm_mullo_epi16(s, t);
  const Vec hi = _mm_mulhi_epi16(s, t);
  // 2*s*t as 32 bits, then + 0x8000: the low slice carries exactly when its bit 15 was set.
  const Vec low2 = _mm_slli_epi16(lo, 1);
  const Vec mid2 = _mm_or_si128(_mm_slli_epi16(hi, 1), _mm_srli_epi16(lo, 15));
  accl_ = _mm_xor_si128(low2, vector_lanes::sign_bits());
  accm_ = _mm_sub_epi16(mid2, vector_lanes::sign_mask(low2));
  // The sum fits 33 bits; it is negative exactly where ACCM's top bit is set, except for
  // -32768 * -32768, whose sum 0x80008000 is positive.
  const Vec both_min = _mm_and_si128(_mm_cmpeq_epi16(s, vector_lanes::sign_bits()), _mm_cmpeq_epi16(t, vector_lanes::sign_bits()));
  acch_ = _mm_andnot_si128(both_min, vector_lanes::sign_mask(accm_));
  v_[vd] = clamp_high();
}

inline void VectorUnit::op_vmacf(int vd, Vec s, Vec t) {
  const Vec lo = _mm_mullo_epi16(s, t);
  const Vec hi = _mm_mulhi_epi16(s, t);
  // 2*s*t sign-extended: its bits 47..32 are the product's sign (2 * 2^30 is positive).
  accumulate(vector_lanes::sign_mask(hi), _mm_or_si128(_mm_slli_epi16(hi, 1), _mm_srli_epi16(lo, 15)),
             _mm_slli_epi16(lo, 1));
  v_[vd] = clamp_high();
}

inline void VectorUnit::op_vmudh(int vd, Vec s, Vec t) {
  accl_ = vector_lanes::zero();
  accm_ = _mm_mullo_epi16(s, t);
  acch_ = _mm_mulhi_epi16(s, t);
  v_[vd] = clamp_high();
}

inline void VectorUnit::op_vmadh(int vd, Vec s, Vec t) {
  accumulate(_mm_mulhi_epi16(s, t), _mm_mullo_epi16(s, t), vector_lanes::zero());
  v_[vd] = clamp_high();
}

inline void VectorUnit::op_vmudm(int vd, Vec s, Vec t) {
  // The product lies within the signed 32-bit range, so ACCH is the sign of ACCM.
  accl_ = _mm_mullo_epi16(s, t);
  accm_ = vector_lanes::high_signed_unsigned(s, t);
  acch_ = vector_lanes::sign_mask(accm_);
  v_[vd] = accm_;
}

inline void VectorUnit::op_vmudn(int vd, Vec s, Vec t) {
  accl_ = _mm_mullo_epi16(s, t);
  accm_ = vector_lanes::high_signed_unsigned(t, s);
  acch_ = vector_lanes::sign_mask(accm_);
  v_[vd] = accl_;
}

inline void VectorUnit::op_vmadn(int vd, Vec s, Vec t) {
  const Vec middle = vector_lanes::high_signed_unsigned(t, s);
  accumulate(vector_lanes::sign_mask(middle), middle, _mm_mullo_epi16(s, t));
  // ACCH:ACCM fits in 16 signed bits exactly when ACCH is the sign extension of ACCM.
  const Vec fits = _mm_cmpeq_epi16(acch_, vector_lanes::sign_mask(accm_));
  v_[vd] = vector_lanes::pick(fits, accl_, vector_lanes::lnot(vector_lanes::sign_mask(acch_)));
}

inline void VectorUnit::op_vmudl(int vd, Vec s, Vec t) {
  accl_ = _mm_mulhi_epu16(s, t);
  accm_ = acch_ = vector_lanes::zero();
  v_[vd] = accl_;
}

inline void VectorUnit::op_vadd(int vd, Vec s, Vec t) {
  const Vec carry = _mm_srli_epi16(vcol_, 15);
  accl_ = _mm_add_epi16(_mm_add_epi16(s, t), carry);
  v_[vd] = vector_lanes::add_saturated(s, t, carry);
  vcol_ = vcoh_ = vector_lanes::zero();
}

inline void VectorUnit::op_vaddc(int vd, Vec s, Vec t) {
  vcol_ = vector_lanes::carry_out(s, t);
  vcoh_ = vector_lanes::zero();
  accl_ = _mm_add_epi16(s, t);
  v_[vd] = accl_;
}

inline void VectorUnit::op_vsub(int vd, Vec s, Vec t) {
  // s - t - c = s + NOT t + (1 - c), where NOT t is exact in 16 bits.
  const Vec borrow = _mm_srli_epi16(vcol_, 15);
  accl_ = _mm_sub_epi16(_mm_sub_epi16(s, t), borrow);
  v_[vd] = vector_lanes::add_saturated(s, vector_lanes::lnot(t), _mm_xor_si128(borrow, _mm_set1_epi16(1)));
  vcol_ = vcoh_ = vector_lanes::zero();
}

inline void VectorUnit::op_vand(int vd, Vec s, Vec t) {
  accl_ = _mm_and_si128(s, t);
  v_[vd] = accl_;
}

inline void VectorUnit::op_vxor(int vd, Vec s, Vec t) {
  accl_ = _mm_xor_si128(s, t);
  v_[vd] = accl_;
}

inline void VectorUnit::compare(int vd, Vec s, Vec t, Vec result) {
  vccl_ = result;
  vcch_ = vcol_ = vcoh_ = vector_lanes::zero();
  accl_ = vector_lanes::pick(vccl_, s, t);
  v_[vd] = accl_;
}

inline void VectorUnit::op_vlt(int vd, Vec s, Vec t) {
  const Vec equal_with_flags = _mm_and_si128(_mm_cmpeq_epi16(s, t), _mm_and_si128(vcoh_, vcol_));
  compare(vd, s, t, _mm_or_si128(_mm_cmplt_epi16(s, t), equal_with_flags));
}

inline void VectorUnit::op_vge(int vd, Vec s, Vec t) {
  const Vec equal_without_flags = _mm_andnot_si128(_mm_and_si128(vcoh_, vcol_), _mm_cmpeq_epi16(s, t));
  compare(vd, s, t, _mm_or_si128(_mm_cmpgt_epi16(s, t), equal_without_flags));
}

}  // namespace game::audio::rsp
