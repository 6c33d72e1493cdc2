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

  // Adds a 48-bit value given as three slices to the accumulator, carrying upwards.
  void accumulate(Vec high, Vec middle, Vec low);
  // sat16 of ACCH:ACCM.
  Vec clamp_high() const;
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

}  // namespace game::audio::rsp
