#include "game/audio/microcode/vector_unit.h"

#include <tmmintrin.h>

#include <array>
#include <cstring>

namespace game::audio::rsp {

namespace {

using Vec = VectorUnit::Vec;
using Masks = std::array<std::array<uint8_t, 16>, 16>;

// Mask e: for each destination host byte the source host byte (host lane 7 - l holds element l).
const Masks& shuffle_masks() {
  static const Masks masks = [] {
    Masks m{};
    for (int e = 0; e < 16; e++) {
      for (int lane = 0; lane < 8; lane++) {
        const int source = 7 - selected_element(e, lane);
        for (int k = 0; k < 2; k++) m[e][2 * (7 - lane) + k] = static_cast<uint8_t>(2 * source + k);
      }
    }
    return m;
  }();
  return masks;
}

__attribute__((target("ssse3"))) Vec shuffle_pshufb(Vec x, int e) {
  Vec mask;
  std::memcpy(&mask, shuffle_masks()[e].data(), 16);
  return _mm_shuffle_epi8(x, mask);
}

Vec shuffle_bytes(Vec x, int e) {
  const auto& mask = shuffle_masks()[e];
  uint8_t in[16], out[16];
  std::memcpy(in, &x, 16);
  for (int d = 0; d < 16; d++) out[d] = in[mask[d]];
  Vec r;
  std::memcpy(&r, out, 16);
  return r;
}

const Vec kZero = _mm_setzero_si128();
const Vec kOnes = _mm_set1_epi16(-1);
const Vec kSign = _mm_set1_epi16(static_cast<int16_t>(0x8000));

Vec lnot(Vec a) { return _mm_xor_si128(a, kOnes); }
// Lane masks where the unsigned sum a + b carries out of bit 15.
Vec carry_out(Vec a, Vec b) { return lnot(_mm_cmpeq_epi16(_mm_adds_epu16(a, b), _mm_add_epi16(a, b))); }
// mask ? a : b, lane by lane.
Vec pick(Vec mask, Vec a, Vec b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
Vec sign_mask(Vec a) { return _mm_srai_epi16(a, 15); }
// Bits 31..16 of the product of a signed and an unsigned halfword (both given as lanes).
Vec high_signed_unsigned(Vec signed_factor, Vec unsigned_factor) {
  return _mm_sub_epi16(_mm_mulhi_epu16(signed_factor, unsigned_factor),
                       _mm_and_si128(sign_mask(signed_factor), unsigned_factor));
}
// sat16(a + b + c) for signed a, b and c in {0, 1}: the smaller operand takes the carry first,
// which cannot overflow unless both are 32767, so only the final sum saturates.
Vec add_saturated(Vec a, Vec b, Vec c) {
  return _mm_adds_epi16(_mm_adds_epi16(_mm_min_epi16(a, b), c), _mm_max_epi16(a, b));
}

}  // namespace

VectorUnit::VectorUnit(Dmem dmem, Shuffle shuffle) : dmem_(dmem) {
  ssse3_ = shuffle == Shuffle::kSsse3 || (shuffle == Shuffle::kAuto && ssse3_available());
  shuffle_ = ssse3_ ? &shuffle_pshufb : &shuffle_bytes;
  clear();
}

bool VectorUnit::ssse3_available() {
  static const bool available = __builtin_cpu_supports("ssse3");
  return available;
}

void VectorUnit::clear() {
  for (Vec& r : v_) r = kZero;
  acch_ = accm_ = accl_ = kZero;
  vcol_ = vcoh_ = vccl_ = vcch_ = vce_ = kZero;
}

// ---- element access --------------------------------------------------------------------------

namespace {

void to_elements(Vec x, uint16_t out[8]) {
  uint16_t lanes[8];
  std::memcpy(lanes, &x, 16);
  for (int e = 0; e < 8; e++) out[e] = lanes[7 - e];
}
Vec from_elements(const uint16_t in[8]) {
  uint16_t lanes[8];
  for (int e = 0; e < 8; e++) lanes[7 - e] = in[e];
  Vec x;
  std::memcpy(&x, lanes, 16);
  return x;
}

}  // namespace

uint16_t VectorUnit::element(int vr, int e) const {
  uint16_t lanes[8];
  std::memcpy(lanes, &v_[vr], 16);
  return lanes[7 - e];
}

void VectorUnit::set_element(int vr, int e, uint16_t value) {
  uint16_t lanes[8];
  std::memcpy(lanes, &v_[vr], 16);
  lanes[7 - e] = value;
  std::memcpy(&v_[vr], lanes, 16);
}

VectorSnapshot VectorUnit::snapshot() const {
  VectorSnapshot s;
  for (int r = 0; r < 32; r++) to_elements(v_[r], s.v[r]);
  to_elements(acch_, s.acch);
  to_elements(accm_, s.accm);
  to_elements(accl_, s.accl);
  to_elements(vcol_, s.vcol);
  to_elements(vcoh_, s.vcoh);
  to_elements(vccl_, s.vccl);
  to_elements(vcch_, s.vcch);
  to_elements(vce_, s.vce);
  return s;
}

void VectorUnit::restore(const VectorSnapshot& s) {
  for (int r = 0; r < 32; r++) v_[r] = from_elements(s.v[r]);
  acch_ = from_elements(s.acch);
  accm_ = from_elements(s.accm);
  accl_ = from_elements(s.accl);
  vcol_ = from_elements(s.vcol);
  vcoh_ = from_elements(s.vcoh);
  vccl_ = from_elements(s.vccl);
  vcch_ = from_elements(s.vcch);
  vce_ = from_elements(s.vce);
}

uint8_t VectorUnit::byte(int vr, int b) const {
  uint8_t bytes[16];
  std::memcpy(bytes, &v_[vr], 16);
  return bytes[15 - b];
}

void VectorUnit::set_byte(int vr, int b, uint8_t value) {
  uint8_t bytes[16];
  std::memcpy(bytes, &v_[vr], 16);
  bytes[15 - b] = value;
  std::memcpy(&v_[vr], bytes, 16);
}

// ---- transfers -------------------------------------------------------------------------------
// A 16-byte aligned block of DMEM holds its four big-endian words as host words in ascending
// order; a register holds byte element b at host byte 15 - b, i.e. the same words in descending
// order. So an aligned quadword moves as one 128-bit copy with its words reversed, and an aligned
// doubleword as two host words.

void VectorUnit::ldv(int vt, int e, uint32_t base, int32_t off) {
  const uint32_t a = (base + 8 * static_cast<uint32_t>(off)) & Dmem::kMask;
  if ((a & 7) == 0 && (e == 0 || e == 8)) {
    uint32_t words[4];
    std::memcpy(words, &v_[vt], 16);
    const int high = e == 0 ? 3 : 1;  // host word of byte elements e..e+3
    std::memcpy(&words[high], dmem_.host() + a, 4);
    std::memcpy(&words[high - 1], dmem_.host() + a + 4, 4);
    std::memcpy(&v_[vt], words, 16);
    return;
  }
  for (int i = 0; i < 8 && e + i < 16; i++) set_byte(vt, e + i, dmem_.u8(a + i));
}

void VectorUnit::lqv(int vt, uint32_t base, int32_t off) {
  const uint32_t a = (base + 16 * static_cast<uint32_t>(off)) & Dmem::kMask;
  if ((a & 15) == 0) {
    const Vec x = _mm_loadu_si128(reinterpret_cast<const Vec*>(dmem_.host() + a));
    v_[vt] = _mm_shuffle_epi32(x, 0x1B);
    return;
  }
  const int n = 16 - static_cast<int>(a & 15);
  for (int i = 0; i < n; i++) set_byte(vt, i, dmem_.u8(a + i));
}

void VectorUnit::lrv(int vt, uint32_t base, int32_t off) {
  const uint32_t a = (base + 16 * static_cast<uint32_t>(off)) & Dmem::kMask;
  const int n = static_cast<int>(a & 15);
  const uint32_t start = a - n;
  for (int i = 0; i < n; i++) set_byte(vt, 16 - n + i, dmem_.u8(start + i));
}

void VectorUnit::lsv(int vt, int e, uint32_t base, int32_t off) {
  const uint32_t a = base + 2 * static_cast<uint32_t>(off);
  for (int i = 0; i < 2 && e + i < 16; i++) set_byte(vt, e + i, dmem_.u8(a + i));
}

void VectorUnit::sdv(int vt, int e, uint32_t base, int32_t off) {
  const uint32_t a = (base + 8 * static_cast<uint32_t>(off)) & Dmem::kMask;
  if ((a & 7) == 0 && (e == 0 || e == 8)) {
    uint32_t words[4];
    std::memcpy(words, &v_[vt], 16);
    const int high = e == 0 ? 3 : 1;
    std::memcpy(dmem_.host() + a, &words[high], 4);
    std::memcpy(dmem_.host() + a + 4, &words[high - 1], 4);
    return;
  }
  for (int i = 0; i < 8; i++) dmem_.set_u8(a + i, byte(vt, (e + i) & 15));
}

void VectorUnit::sqv(int vt, uint32_t base, int32_t off) {
  const uint32_t a = (base + 16 * static_cast<uint32_t>(off)) & Dmem::kMask;
  if ((a & 15) == 0) {
    _mm_storeu_si128(reinterpret_cast<Vec*>(dmem_.host() + a), _mm_shuffle_epi32(v_[vt], 0x1B));
    return;
  }
  const int n = 16 - static_cast<int>(a & 15);
  for (int i = 0; i < n; i++) dmem_.set_u8(a + i, byte(vt, i));
}

void VectorUnit::ssv(int vt, int e, uint32_t base, int32_t off) {
  const uint32_t a = base + 2 * static_cast<uint32_t>(off);
  dmem_.set_u8(a, byte(vt, e & 15));
  dmem_.set_u8(a + 1, byte(vt, (e + 1) & 15));
}

void VectorUnit::mtc2(int vt, int e, uint32_t value) {
  set_byte(vt, e, static_cast<uint8_t>(value >> 8));
  if (e + 1 < 16) set_byte(vt, e + 1, static_cast<uint8_t>(value));
}

// ---- arithmetic ------------------------------------------------------------------------------

void VectorUnit::accumulate(Vec high, Vec middle, Vec low) {
  const Vec carry_low = carry_out(accl_, low);
  accl_ = _mm_add_epi16(accl_, low);
  const Vec m = _mm_add_epi16(accm_, middle);
  // The carry into ACCH: out of ACCM + middle, or out of adding the low carry to 0xFFFF.
  const Vec carry_middle =
      _mm_or_si128(carry_out(accm_, middle), _mm_and_si128(carry_low, _mm_cmpeq_epi16(m, kOnes)));
  accm_ = _mm_sub_epi16(m, carry_low);
  acch_ = _mm_sub_epi16(_mm_add_epi16(acch_, high), carry_middle);
}

Vec VectorUnit::clamp_high() const {
  return _mm_packs_epi32(_mm_unpacklo_epi16(accm_, acch_), _mm_unpackhi_epi16(accm_, acch_));
}

void VectorUnit::op_vmulf(int vd, Vec s, Vec t) {
  const Vec lo = _mm_mullo_epi16(s, t);
  const Vec hi = _mm_mulhi_epi16(s, t);
  // 2*s*t as 32 bits, then + 0x8000: the low slice carries exactly when its bit 15 was set.
  const Vec low2 = _mm_slli_epi16(lo, 1);
  const Vec mid2 = _mm_or_si128(_mm_slli_epi16(hi, 1), _mm_srli_epi16(lo, 15));
  accl_ = _mm_xor_si128(low2, kSign);
  accm_ = _mm_sub_epi16(mid2, sign_mask(low2));
  // The sum fits 33 bits; it is negative exactly where ACCM's top bit is set, except for
  // -32768 * -32768, whose sum 0x80008000 is positive.
  const Vec both_min = _mm_and_si128(_mm_cmpeq_epi16(s, kSign), _mm_cmpeq_epi16(t, kSign));
  acch_ = _mm_andnot_si128(both_min, sign_mask(accm_));
  v_[vd] = clamp_high();
}

void VectorUnit::op_vmacf(int vd, Vec s, Vec t) {
  const Vec lo = _mm_mullo_epi16(s, t);
  const Vec hi = _mm_mulhi_epi16(s, t);
  // 2*s*t sign-extended: its bits 47..32 are the product's sign (2 * 2^30 is positive).
  accumulate(sign_mask(hi), _mm_or_si128(_mm_slli_epi16(hi, 1), _mm_srli_epi16(lo, 15)),
             _mm_slli_epi16(lo, 1));
  v_[vd] = clamp_high();
}

void VectorUnit::op_vmudh(int vd, Vec s, Vec t) {
  accl_ = kZero;
  accm_ = _mm_mullo_epi16(s, t);
  acch_ = _mm_mulhi_epi16(s, t);
  v_[vd] = clamp_high();
}

void VectorUnit::op_vmadh(int vd, Vec s, Vec t) {
  accumulate(_mm_mulhi_epi16(s, t), _mm_mullo_epi16(s, t), kZero);
  v_[vd] = clamp_high();
}

void VectorUnit::op_vmudm(int vd, Vec s, Vec t) {
  // The product lies within the signed 32-bit range, so ACCH is the sign of ACCM.
  accl_ = _mm_mullo_epi16(s, t);
  accm_ = high_signed_unsigned(s, t);
  acch_ = sign_mask(accm_);
  v_[vd] = accm_;
}

void VectorUnit::op_vmudn(int vd, Vec s, Vec t) {
  accl_ = _mm_mullo_epi16(s, t);
  accm_ = high_signed_unsigned(t, s);
  acch_ = sign_mask(accm_);
  v_[vd] = accl_;
}

void VectorUnit::op_vmadn(int vd, Vec s, Vec t) {
  const Vec middle = high_signed_unsigned(t, s);
  accumulate(sign_mask(middle), middle, _mm_mullo_epi16(s, t));
  // ACCH:ACCM fits in 16 signed bits exactly when ACCH is the sign extension of ACCM.
  const Vec fits = _mm_cmpeq_epi16(acch_, sign_mask(accm_));
  v_[vd] = pick(fits, accl_, lnot(sign_mask(acch_)));
}

void VectorUnit::op_vmudl(int vd, Vec s, Vec t) {
  accl_ = _mm_mulhi_epu16(s, t);
  accm_ = acch_ = kZero;
  v_[vd] = accl_;
}

void VectorUnit::op_vadd(int vd, Vec s, Vec t) {
  const Vec carry = _mm_srli_epi16(vcol_, 15);
  accl_ = _mm_add_epi16(_mm_add_epi16(s, t), carry);
  v_[vd] = add_saturated(s, t, carry);
  vcol_ = vcoh_ = kZero;
}

void VectorUnit::op_vaddc(int vd, Vec s, Vec t) {
  vcol_ = carry_out(s, t);
  vcoh_ = kZero;
  accl_ = _mm_add_epi16(s, t);
  v_[vd] = accl_;
}

void VectorUnit::op_vsub(int vd, Vec s, Vec t) {
  // s - t - c = s + NOT t + (1 - c), where NOT t is exact in 16 bits.
  const Vec borrow = _mm_srli_epi16(vcol_, 15);
  accl_ = _mm_sub_epi16(_mm_sub_epi16(s, t), borrow);
  v_[vd] = add_saturated(s, lnot(t), _mm_xor_si128(borrow, _mm_set1_epi16(1)));
  vcol_ = vcoh_ = kZero;
}

void VectorUnit::op_vand(int vd, Vec s, Vec t) {
  accl_ = _mm_and_si128(s, t);
  v_[vd] = accl_;
}

void VectorUnit::op_vxor(int vd, Vec s, Vec t) {
  accl_ = _mm_xor_si128(s, t);
  v_[vd] = accl_;
}

void VectorUnit::op_vlt(int vd, Vec s, Vec t) {
  const Vec equal_with_flags = _mm_and_si128(_mm_cmpeq_epi16(s, t), _mm_and_si128(vcoh_, vcol_));
  vccl_ = _mm_or_si128(_mm_cmplt_epi16(s, t), equal_with_flags);
  vcch_ = vcol_ = vcoh_ = kZero;
  accl_ = pick(vccl_, s, t);
  v_[vd] = accl_;
}

void VectorUnit::op_vge(int vd, Vec s, Vec t) {
  const Vec equal_without_flags = _mm_andnot_si128(_mm_and_si128(vcoh_, vcol_), _mm_cmpeq_epi16(s, t));
  vccl_ = _mm_or_si128(_mm_cmpgt_epi16(s, t), equal_without_flags);
  vcch_ = vcol_ = vcoh_ = kZero;
  accl_ = pick(vccl_, s, t);
  v_[vd] = accl_;
}

}  // namespace game::audio::rsp
