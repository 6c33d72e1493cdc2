/*
 * Carries out one vector operation or one DMEM transfer on a VectorSnapshot. apply gathers the
 * operands, works lane by lane on the accumulator and flags, and writes the destination register
 * last. transfer moves single bytes between a register and DMEM, so alignment and wrapping need no
 * special paths. Both change the snapshot in place, so a sequence of calls carries accumulator and
 * flags from one operation to the next.
 */
#include "game/audio/microcode/vector_reference.h"

namespace game::audio::rsp::reference {

namespace {

int64_t accumulator(const VectorSnapshot& s, int l) {
  const uint64_t bits = uint64_t{s.acch[l]} << 32 | uint64_t{s.accm[l]} << 16 | s.accl[l];
  // Bit 47 is moved up to bit 63 and back to extend the sign: halves FFFF, FFFF, 0000 give -65536.
  return static_cast<int64_t>(bits << 16) >> 16;
}

void set_accumulator(VectorSnapshot& s, int l, int64_t value) {
  const uint64_t bits = static_cast<uint64_t>(value);
  s.acch[l] = static_cast<uint16_t>(bits >> 32);
  s.accm[l] = static_cast<uint16_t>(bits >> 16);
  s.accl[l] = static_cast<uint16_t>(bits);
}

uint16_t sat16(int64_t v) {
  if (v > 32767) return 0x7FFF;
  if (v < -32768) return 0x8000;
  return static_cast<uint16_t>(v);
}

// The 48-bit sum of the accumulator and a value, as the hardware keeps it.
int64_t wrap48(int64_t v) { return static_cast<int64_t>(static_cast<uint64_t>(v) << 16) >> 16; }

}  // namespace

void apply(VectorSnapshot& s, Op op, int vd, int vs, int vt, int e) {
  // Operands are copied and results held in out until all lanes are done, so vd may be the same
  // register as vs or vt, even when the selector reads one element into several lanes.
  uint16_t a[8], b[8], out[8];
  for (int l = 0; l < 8; l++) {
    a[l] = s.v[vs][l];
    b[l] = s.v[vt][selected_element(e, l)];
  }
  for (int l = 0; l < 8; l++) {
    const int64_t ss = static_cast<int16_t>(a[l]), st = static_cast<int16_t>(b[l]);
    const int64_t us = a[l], ut = b[l];
    const int64_t carry = s.vcol[l] ? 1 : 0;
    int64_t acc = accumulator(s, l);
    switch (op) {
      case Op::kVmulf:
        // 0x8000 rounds the result: 0x4000 * 0x4000 gives 0x20008000, so 0x2000 comes out. -32768
        // squared gives 32768 after the shift, which sat16 brings to 32767.
        acc = 2 * ss * st + 0x8000;
        set_accumulator(s, l, acc);
        out[l] = sat16(acc >> 16);
        break;
      case Op::kVmacf:
        // No rounding constant here: the one VMULF left in the accumulator serves the whole chain
        // of sums.
        acc = wrap48(acc + 2 * ss * st);
        set_accumulator(s, l, acc);
        out[l] = sat16(acc >> 16);
        break;
      case Op::kVmudh:
        acc = ss * st * 65536;
        set_accumulator(s, l, acc);
        out[l] = sat16(ss * st);
        break;
      case Op::kVmadh:
        acc = wrap48(acc + ss * st * 65536);
        set_accumulator(s, l, acc);
        out[l] = sat16(acc >> 16);
        break;
      case Op::kVmudm:
        acc = ss * ut;
        set_accumulator(s, l, acc);
        // No clamp is needed: a signed by unsigned 16-bit product always fits 16 signed bits after
        // the shift.
        out[l] = static_cast<uint16_t>(acc >> 16);
        break;
      case Op::kVmudn:
        acc = us * st;
        set_accumulator(s, l, acc);
        out[l] = static_cast<uint16_t>(acc);
        break;
      case Op::kVmadn: {
        acc = wrap48(acc + us * st);
        set_accumulator(s, l, acc);
        const int64_t high = acc >> 16;
        // The low half is only meaningful if the bits above it fit a signed halfword; otherwise
        // the result goes to the end of the range on the accumulator's side.
        if (high >= -32768 && high <= 32767) {
          out[l] = static_cast<uint16_t>(acc);
        } else {
          out[l] = acc < 0 ? 0 : 0xFFFF;
        }
        break;
      }
      case Op::kVmudl:
        set_accumulator(s, l, (us * ut) >> 16);
        out[l] = s.accl[l];
        break;
      case Op::kVadd:
        // The accumulator keeps the wrapped sum and the register the clamped one: 0x7FFF + 1
        // leaves 0x8000 in accl and 0x7FFF in out. The carry is used up here, so a second VADD
        // sees none.
        s.accl[l] = static_cast<uint16_t>(ss + st + carry);
        out[l] = sat16(ss + st + carry);
        s.vcol[l] = s.vcoh[l] = 0;
        break;
      case Op::kVaddc:
        s.accl[l] = out[l] = static_cast<uint16_t>(us + ut);
        // 0xFFFF + 1 gives 0 and sets the carry, which the following VADD of the high halves adds.
        s.vcol[l] = us + ut > 0xFFFF ? 0xFFFF : 0;
        s.vcoh[l] = 0;
        break;
      case Op::kVsub:
        s.accl[l] = static_cast<uint16_t>(ss - st - carry);
        out[l] = sat16(ss - st - carry);
        s.vcol[l] = s.vcoh[l] = 0;
        break;
      case Op::kVand:
        s.accl[l] = out[l] = a[l] & b[l];
        break;
      case Op::kVxor:
        s.accl[l] = out[l] = a[l] ^ b[l];
        break;
      case Op::kVlt:
      case Op::kVge: {
        // The flags matter only for equal operands. The register result is then the same either
        // way, but vccl records which side was chosen.
        const bool both = s.vcoh[l] != 0 && s.vcol[l] != 0;
        const bool result = op == Op::kVlt ? ss < st || (ss == st && both) : ss > st || (ss == st && !both);
        s.vccl[l] = result ? 0xFFFF : 0;
        s.vcch[l] = s.vcol[l] = s.vcoh[l] = 0;
        s.accl[l] = out[l] = result ? a[l] : b[l];
        break;
      }
    }
  }
  for (int l = 0; l < 8; l++) s.v[vd][l] = out[l];
}

namespace {

uint8_t get_byte(const VectorSnapshot& s, int vr, int b) {
  const uint16_t element = s.v[vr][b / 2];
  return static_cast<uint8_t>(b % 2 == 0 ? element >> 8 : element);
}

void put_byte(VectorSnapshot& s, int vr, int b, uint8_t value) {
  uint16_t& element = s.v[vr][b / 2];
  element = b % 2 == 0 ? static_cast<uint16_t>((element & 0x00FF) | value << 8)
                       : static_cast<uint16_t>((element & 0xFF00) | value);
}

}  // namespace

void transfer(VectorSnapshot& s, Dmem dmem, Transfer kind, int vt, int e, uint32_t base, int32_t off) {
  const uint32_t o = static_cast<uint32_t>(off);
  switch (kind) {
    case Transfer::kLdv:
      // A load stops at byte element 15, where the stores below wrap round to element 0.
      for (int i = 0; i < 8 && e + i < 16; i++) put_byte(s, vt, e + i, dmem.u8(base + 8 * o + i));
      break;
    case Transfer::kLsv:
      for (int i = 0; i < 2 && e + i < 16; i++) put_byte(s, vt, e + i, dmem.u8(base + 2 * o + i));
      break;
    case Transfer::kLqv: {
      const uint32_t a = (base + 16 * o) % Dmem::kSize;
      // Loads up to the next 16-byte boundary: at 0x00A, six bytes go to elements 0..5 and the
      // rest of the register is kept.
      for (uint32_t i = 0; a + i < (a / 16 + 1) * 16; i++) put_byte(s, vt, static_cast<int>(i), dmem.u8(a + i));
      break;
    }
    case Transfer::kLrv: {
      const uint32_t a = (base + 16 * o) % Dmem::kSize;
      const uint32_t boundary = a / 16 * 16;
      // The counterpart of LQV, for the bytes below the address: at 0x01A, 0x010..0x019 go to
      // elements 6..15. An aligned address loads nothing.
      for (uint32_t x = boundary; x < a; x++) put_byte(s, vt, static_cast<int>(16 - (a - x)), dmem.u8(x));
      break;
    }
    case Transfer::kSdv:
      for (int i = 0; i < 8; i++) dmem.set_u8(base + 8 * o + i, get_byte(s, vt, (e + i) % 16));
      break;
    case Transfer::kSqv: {
      const uint32_t a = (base + 16 * o) % Dmem::kSize;
      for (uint32_t i = 0; a + i < (a / 16 + 1) * 16; i++) dmem.set_u8(a + i, get_byte(s, vt, static_cast<int>(i)));
      break;
    }
    case Transfer::kSsv:
      for (int i = 0; i < 2; i++) dmem.set_u8(base + 2 * o + i, get_byte(s, vt, (e + i) % 16));
      break;
  }
}

}  // namespace game::audio::rsp::reference
