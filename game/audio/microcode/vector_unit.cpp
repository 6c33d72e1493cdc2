/*
 * Runs the vector unit's register state, element selection and DMEM transfers on SSE registers.
 * Registers are held in reverse, element 0 in the highest host lane, and every routine here that
 * touches an element or byte converts between the two orders. The constructor chooses one of two
 * equivalent shuffles and clears the state. Transfers take a whole-vector or quadword path for the
 * common alignments and fall back to single bytes, which also leave the untouched part of a
 * register as it was.
 */
#include "game/audio/microcode/vector_unit.h"

#include <tmmintrin.h>

#include <array>
#include <cstring>

namespace game::audio::rsp {

namespace {

using namespace vector_lanes;

using Vec = VectorUnit::Vec;
using Masks = std::array<std::array<uint8_t, 16>, 16>;

// Mask e: for each destination host byte the source host byte (host lane 7 - l holds element l).
const Masks& shuffle_masks() {
  // Built once, on the first call, and shared by all units.
  static const Masks masks = [] {
    Masks m{};
    for (int e = 0; e < 16; e++) {
      for (int lane = 0; lane < 8; lane++) {
        // Source and destination lanes are both counted from the top, while the two bytes inside a
        // lane keep their host order, hence the same k on both sides.
        const int source = 7 - selected_element(e, lane);
        for (int k = 0; k < 2; k++) m[e][2 * (7 - lane) + k] = static_cast<uint8_t>(2 * source + k);
      }
    }
    return m;
  }();
  return masks;
}

// The target attribute lets this one function use SSSE3 while the rest of the file is built
// without it, so it may run only on a CPU that has it.
__attribute__((target("ssse3"))) Vec shuffle_pshufb(Vec x, int e) {
  Vec mask;
  std::memcpy(&mask, shuffle_masks()[e].data(), 16);
  return _mm_shuffle_epi8(x, mask);
}

// Gives the same result as shuffle_pshufb without SSSE3; mask entries are 0..15, so none selects a
// zero byte.
Vec shuffle_bytes(Vec x, int e) {
  const auto& mask = shuffle_masks()[e];
  uint8_t in[16], out[16];
  std::memcpy(in, &x, 16);
  for (int d = 0; d < 16; d++) out[d] = in[mask[d]];
  Vec r;
  std::memcpy(&r, out, 16);
  return r;
}

}  // namespace

VectorUnit::VectorUnit(Dmem dmem, Shuffle shuffle) : dmem_(dmem) {
  // kSsse3 is taken without asking the CPU, so whoever passes it must know that the instructions
  // exist; kAuto asks.
  ssse3_ = shuffle == Shuffle::kSsse3 || (shuffle == Shuffle::kAuto && ssse3_available());
  shuffle_ = ssse3_ ? &shuffle_pshufb : &shuffle_bytes;
  clear();
}

bool VectorUnit::ssse3_available() {
  static const bool available = __builtin_cpu_supports("ssse3");
  return available;
}

void VectorUnit::clear() {
  for (Vec& r : v_) r = zero();
  acch_ = accm_ = accl_ = zero();
  vcol_ = vcoh_ = vccl_ = vcch_ = vce_ = zero();
}

// ---- element access --------------------------------------------------------------------------

namespace {

// Turns host lanes into element order, the form VectorSnapshot uses; from_elements is the exact
// inverse, so snapshot followed by restore gives back the same state.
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

namespace {

// Host lane l of a vector.
uint16_t lane(Vec v, int l) {
  // _mm_extract_epi16 needs its lane number as a compile-time constant, so each lane has its own
  // case.
  switch (l) {
    case 0: return static_cast<uint16_t>(_mm_extract_epi16(v, 0));
    case 1: return static_cast<uint16_t>(_mm_extract_epi16(v, 1));
    case 2: return static_cast<uint16_t>(_mm_extract_epi16(v, 2));
    case 3: return static_cast<uint16_t>(_mm_extract_epi16(v, 3));
    case 4: return static_cast<uint16_t>(_mm_extract_epi16(v, 4));
    case 5: return static_cast<uint16_t>(_mm_extract_epi16(v, 5));
    case 6: return static_cast<uint16_t>(_mm_extract_epi16(v, 6));
    default: return static_cast<uint16_t>(_mm_extract_epi16(v, 7));
  }
}

}  // namespace

// e is an element number 0..7, not a byte offset as in mtc2 and the transfers.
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

// Must cover the same fields as snapshot: one left out would keep its value from before the call.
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
  // Reversed lanes of little-endian halfwords make the whole register byte-reversed: byte element
  // 0, the high byte of element 0, is host byte 15.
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
// order. So an aligned quadword moves as one 128-bit copy with its words reversed, and a
// doubleword as one host quadword holding its big-endian value.

namespace {

// The eight bytes at DMEM address a (wrapping) as one big-endian value.
uint64_t read_be64(Dmem d, uint32_t a) {
  // a + 4 may run past the end of DMEM; Dmem masks each access, so 0xFFC continues at 0x000.
  if ((a & 3) == 0) return uint64_t{d.u32(a)} << 32 | d.u32(a + 4);
  // With a = 2 the words at 0, 4 and 8 supply bytes 2..3, 4..7 and 8..9.
  if ((a & 1) == 0) {
    // The aligned words around it: the low half of the first, the second, the high half of the third.
    return uint64_t{d.u32(a - 2)} << 48 | uint64_t{d.u32(a + 2)} << 16 | d.u32(a + 6) >> 16;
  }
  uint64_t v = 0;
  for (uint32_t i = 0; i < 8; i++) v = v << 8 | d.u8(a + i);
  return v;
}

void write_be64(Dmem d, uint32_t a, uint64_t v) {
  if ((a & 3) == 0) {
    d.set_u32(a, static_cast<uint32_t>(v >> 32));
    d.set_u32(a + 4, static_cast<uint32_t>(v));
    return;
  }
  // Halfwords go out from the top down, with shifts of 48, 32, 16 and 0.
  for (uint32_t i = 0; i < 4; i++) d.set_u16(a + 2 * i, static_cast<uint16_t>(v >> (48 - 16 * i)));
}

// Byte elements 0..7 are the host's upper quadword (element 0 its top halfword), 8..15 the lower:
// each half is the big-endian value of its eight bytes.
Vec with_half(Vec v, int e, uint64_t half) {
  const Vec x = _mm_cvtsi64_si128(static_cast<long long>(half));
  // Keeps v's lower quadword and puts the new half above it; the other path replaces the lower and
  // keeps the upper. Callers pass only 0 or 8 for e.
  if (e == 0) return _mm_unpacklo_epi64(v, x);
  return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(v), _mm_castsi128_pd(x)));
}
uint64_t half_of(Vec v, int e) {
  return static_cast<uint64_t>(_mm_cvtsi128_si64(e == 0 ? _mm_unpackhi_epi64(v, v) : v));
}

}  // namespace

void VectorUnit::ldv(int vt, int e, uint32_t base, int32_t off) {
  const uint32_t a = (base + 8 * static_cast<uint32_t>(off)) & Dmem::kMask;
  if (e == 0 || e == 8) {
    v_[vt] = with_half(v_[vt], e, read_be64(dmem_, a));
    return;
  }
  // Any other element goes byte by byte; bytes that would fall past element 15 are dropped.
  for (int i = 0; i < 8 && e + i < 16; i++) set_byte(vt, e + i, dmem_.u8(a + i));
}

void VectorUnit::lqv(int vt, uint32_t base, int32_t off) {
  const uint32_t a = (base + 16 * static_cast<uint32_t>(off)) & Dmem::kMask;
  if ((a & 15) == 0) {
    const Vec x = _mm_loadu_si128(reinterpret_cast<const Vec*>(dmem_.host() + a));
    // 0x1B selects words 3, 2, 1, 0, which reverses the four words; sqv uses the same constant to
    // undo it.
    v_[vt] = _mm_shuffle_epi32(x, 0x1B);
    return;
  }
  // Only the bytes up to the next 16-byte boundary are loaded: at an address ending in 6, ten
  // bytes fill elements 0..9 and 10..15 stay.
  const int n = 16 - static_cast<int>(a & 15);
  for (int i = 0; i < n; i++) set_byte(vt, i, dmem_.u8(a + i));
}

void VectorUnit::lrv(int vt, uint32_t base, int32_t off) {
  const uint32_t a = (base + 16 * static_cast<uint32_t>(off)) & Dmem::kMask;
  const int n = static_cast<int>(a & 15);
  // Starts at the boundary below a: for 0x126, the six bytes 0x120..0x125 go to elements 10..15.
  // With lqv at an unaligned address and lrv 16 bytes further on, a register receives the full 16
  // bytes.
  const uint32_t start = a - n;
  for (int i = 0; i < n; i++) set_byte(vt, 16 - n + i, dmem_.u8(start + i));
}

void VectorUnit::lsv(int vt, int e, uint32_t base, int32_t off) {
  const uint32_t a = base + 2 * static_cast<uint32_t>(off);
  // Going by single bytes allows odd addresses and odd elements; for e = 15 only the first byte is
  // loaded.
  for (int i = 0; i < 2 && e + i < 16; i++) set_byte(vt, e + i, dmem_.u8(a + i));
}

void VectorUnit::sdv(int vt, int e, uint32_t base, int32_t off) {
  const uint32_t a = (base + 8 * static_cast<uint32_t>(off)) & Dmem::kMask;
  // Unlike ldv, the fast path also needs an even address, because write_be64 stores in halfwords.
  if ((a & 1) == 0 && (e == 0 || e == 8)) {
    write_be64(dmem_, a, half_of(v_[vt], e));
    return;
  }
  // Element numbers wrap, so e = 12 stores bytes 12..15 and then 0..3; all eight DMEM bytes are
  // written.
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
  if ((e & 1) == 0) {
    // An even byte offset is a whole element: e = 8 is element 4, in host lane 3. set_u16 deals
    // with an odd address.
    dmem_.set_u16(a, lane(v_[vt], 7 - e / 2));
    return;
  }
  dmem_.set_u8(a, byte(vt, e & 15));
  dmem_.set_u8(a + 1, byte(vt, (e + 1) & 15));
}

void VectorUnit::mtc2(int vt, int e, uint32_t value) {
  if ((e & 1) == 0) {
    // The compare makes a mask that is all ones in the one lane to replace: e = 6 is element 3,
    // host lane 4. The other seven lanes keep their values.
    const Vec lane = _mm_cmpeq_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(static_cast<int16_t>(7 - e / 2)));
    v_[vt] = pick(lane, _mm_set1_epi16(static_cast<int16_t>(value)), v_[vt]);
    return;
  }
  // An odd offset straddles two elements, so the value goes in as two bytes, high byte first; at e
  // = 15 the low byte has no place and is dropped.
  set_byte(vt, e, static_cast<uint8_t>(value >> 8));
  if (e + 1 < 16) set_byte(vt, e + 1, static_cast<uint8_t>(value));
}

}  // namespace game::audio::rsp
