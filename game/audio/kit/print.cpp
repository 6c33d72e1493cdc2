/*
 * Turns a format and its console argument values into text, handed piece by piece to an output
 * function. format_engine sends literal runs directly; for each conversion it parses flags, width,
 * precision and qualifier into a field record in its console frame and calls _Putfld. That takes
 * the value and passes numbers to formatInteger or formatFloat, the latter finishing finite values
 * in layoutFloat. These fill the record's text pointer and counts, from which the engine then
 * emits prefix, digits, zeros and padding in order. printFormatted sends output to a console
 * function, boundedSprintf to a host lambda with a limit.
 */
#include "game/audio/kit/print.h"

#include <algorithm>
#include <cstring>

#include "game/audio/kit/libc.h"
#include "game/audio/kit/registers.h"
#include "runtime/float_convert.h"

namespace game::kit {
namespace {

using quorl::r_a0;
using quorl::r_a1;
using quorl::r_a2;
using quorl::r_a3;
using quorl::r_s0;
using quorl::r_sp;

// ---- game data ----------------------------------------------------------------------------------
constexpr uint32_t kQualifierChars = 0x80077AE0;
constexpr uint32_t kFlagChars = 0x80077AE4;  // space, plus, minus, hash, zero
constexpr uint32_t kFlagBits = 0x80077AEC;   // a word per flag character
constexpr uint32_t kPowersOfTen = 0x80077BE0;  // doubles, entry i = 10^(2^i)
constexpr uint32_t kNanText = 0x80077C28;
constexpr uint32_t kInfinityText = 0x80077C2C;
constexpr uint32_t kOneDigitText = 0x80077C30;
constexpr uint32_t kGroupScale = 0x80077C38;  // double 10^8
constexpr uint32_t kSpaces = 0x80127DB0;      // 32 of each
constexpr uint32_t kZeros = 0x80127DD4;
constexpr uint32_t kLowerDigits = 0x80127E00;
constexpr uint32_t kUpperDigits = 0x80127E14;

// The runtime's unsigned 64-bit remainder and division.
constexpr uint32_t kRemainderU64 = 0x80106C4C;
constexpr uint32_t kDivideU64 = 0x80106C88;

// ---- the field record (PrintField), in printFormatted's frame -----------------------------------
namespace field {
constexpr uint32_t kValue = 0x00;  // signed 64-bit integer or double
constexpr uint32_t kText = 0x08;   // the main text
constexpr uint32_t kN0 = 0x0C;     // prefix characters in the field buffer
constexpr uint32_t kNz0 = 0x10;    // zeros after them
constexpr uint32_t kN1 = 0x14;     // characters from the text
constexpr uint32_t kNz1 = 0x18;
constexpr uint32_t kN2 = 0x1C;     // characters from the text after the first n1
constexpr uint32_t kNz2 = 0x20;
constexpr uint32_t kPrec = 0x24;   // -1 for none
constexpr uint32_t kWidth = 0x28;
constexpr uint32_t kNchar = 0x2C;  // characters produced so far
constexpr uint32_t kFlags = 0x30;
constexpr uint32_t kQual = 0x34;   // byte: 'h', 'l', 'L' or 0
}  // namespace field

// These must agree with the words at kFlagBits, which the engine combines into the record's flags.
constexpr uint32_t kFlagSpace = 0x01, kFlagPlus = 0x02, kFlagMinus = 0x04, kFlagHash = 0x08, kFlagZero = 0x10;

// printFormatted's frame: the field buffer and the field record.
constexpr uint32_t kEngineFrame = 0xD8;
// The buffer has 0xA0 - 0x74 = 44 bytes before the record starts; prefix and converted digits
// share it.
constexpr uint32_t kFieldBuffer = 0x74;
constexpr uint32_t kFieldRecord = 0xA0;
// Equal to the length of the kSpaces and kZeros texts, so no piece reads past them.
constexpr uint32_t kPadPiece = 32;

void set_saved(quorl_context* ctx, int n, uint32_t v) { ctx->gpr[r_s0 + n] = quorl::sign_extend32(v); }
uint32_t saved(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, r_s0 + n); }

uint32_t high(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
uint32_t low(uint64_t v) { return static_cast<uint32_t>(v); }

void copy(uint8_t* rdram, quorl_context* ctx, uint32_t to, uint32_t from, int32_t count) {
  // layoutFloat can pass a count of zero or less; cast to unsigned, a negative one would become a
  // huge length.
  if (count > 0) call(rdram, ctx, kMemcpy, {to, from, static_cast<uint32_t>(count)});
}

// The next value of the argument area whose pointer the word `ap` holds, and the pointer moved
// past it: up to 4 bytes at a multiple of 4, 8 bytes at a multiple of 8.
uint32_t take_word(uint8_t* rdram, uint32_t ap) {
  const uint32_t a = (rd32(rdram, ap) + 3) & ~3u;
  wr32(rdram, ap, a + 4);
  return rd32(rdram, a);
}
uint64_t take_doubleword(uint8_t* rdram, uint32_t ap) {
  // Example: a pointer ending in 0xC moves to the next address ending in 0, so the word between is
  // skipped, as the calling convention leaves it unused.
  const uint32_t a = (rd32(rdram, ap) + 7) & ~7u;
  wr32(rdram, ap, a + 8);
  return rd64(rdram, a);
}
uint64_t sign_extend(uint32_t w) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(w))); }

// Width and precision digits; they stop counting once the value reaches 999.
int32_t read_count(const uint8_t* rdram, uint32_t& p) {
  int32_t n = 0;
  // Digits past the limit are still consumed, so p ends on the first character that is not a
  // digit. Example: "12345" gives 1234, since 123 is still below 999 and 1234 is not.
  for (uint8_t c = rd8(rdram, p); c >= '0' && c <= '9'; c = rd8(rdram, ++p)) {
    if (n < 999) n = n * 10 + (c - '0');
  }
  return n;
}

// The formatting engine. `out(arg, text, count)` gives the next running argument, 0 when the
// output failed. Runs in printFormatted's console frame; the value pointer lives in the a3 slot
// of the caller's argument area.
template <class Output>
uint32_t format_engine(uint8_t* rdram, quorl_context* ctx, Output&& out, uint32_t arg, uint32_t fmt, uint32_t values) {
  // Taken before the frame is opened, while sp is still the caller's. The word lives in console
  // memory because _Putfld advances it through its address.
  const uint32_t ap = quorl::arg_u32(ctx, r_sp) + 0xC;
  wr32(rdram, ap, values);
  Frame frame(rdram, ctx, kEngineFrame);
  SavedRegs keep(ctx, r_s0, 1);
  const uint32_t rec = frame(kFieldRecord);
  const uint32_t buf = frame(kFieldBuffer);
  int32_t nchar = 0;

  // Each part is skipped when its count is not positive.
  auto emit = [&](uint32_t text, int32_t count) {
    // An empty piece counts as success and never reaches the output function, which may therefore
    // rely on a count of at least 1.
    if (count <= 0) return true;
    arg = out(arg, text, static_cast<uint32_t>(count));
    if (arg == 0) return false;
    // Counted only after the output succeeded, so after a failure the result covers the pieces
    // before the failing one.
    nchar += count;
    return true;
  };
  auto pad = [&](uint32_t text, int32_t count) {
    // Example: 70 goes out as 32, 32 and 6. A negative count, from a field already wider than its
    // width, emits nothing.
    for (; count > 0; count -= static_cast<int32_t>(kPadPiece)) {
      if (!emit(text, std::min(count, static_cast<int32_t>(kPadPiece)))) return false;
    }
    return true;
  };
  auto found_in = [&](uint32_t text, uint8_t c) { return call(rdram, ctx, kStrchr, {text, c}); };

  for (;;) {
    uint32_t p = fmt;
    uint8_t c;
    while ((c = rd8(rdram, p)) != 0 && c != '%') ++p;
    // The literal run before the '%' goes out first, also when the format ends here.
    if (!emit(fmt, static_cast<int32_t>(p - fmt)) || c == 0) return nchar;
    c = rd8(rdram, ++p);

    uint32_t flags = 0;
    // The test for 0 must come first: strchr also finds the terminator, which would count as a
    // flag and index past the flag words. Flags may come in any order and repeat, since their bits
    // are combined.
    for (uint32_t f; c != 0 && (f = found_in(kFlagChars, c)) != 0; c = rd8(rdram, ++p)) {
      flags |= rd32(rdram, kFlagBits + 4 * (f - kFlagChars));
    }
    int32_t width;
    if (c == '*') {
      width = static_cast<int32_t>(take_word(rdram, ap));
      // A negative width from '*' means left-justified: -10 acts as the minus flag with width 10.
      // The unsigned negation avoids signed overflow for the lowest value.
      if (width < 0) {
        flags |= kFlagMinus;
        width = static_cast<int32_t>(0u - static_cast<uint32_t>(width));
      }
      c = rd8(rdram, ++p);
    } else {
      width = read_count(rdram, p);
      c = rd8(rdram, p);
    }
    // A '.' without digits gives 0, which differs from no precision. A negative value from '*' is
    // kept, and the formatters treat it like -1.
    int32_t prec = -1;
    if (c == '.') {
      c = rd8(rdram, ++p);
      if (c == '*') {
        prec = static_cast<int32_t>(take_word(rdram, ap));
        c = rd8(rdram, ++p);
      } else {
        prec = read_count(rdram, p);
        c = rd8(rdram, p);
      }
    }
    uint8_t qual = 0;
    // As with the flags, 0 must not reach strchr, or the terminator would pass as a qualifier.
    if (c != 0 && found_in(kQualifierChars, c) != 0) {
      qual = c;
      c = rd8(rdram, ++p);
      if (qual == 'l' && c == 'l') {
        qual = 'L';
        c = rd8(rdram, ++p);
      }
    }
    if (c == 0) return nchar;  // a lone '%' ends the format

    wr32(rdram, rec + field::kPrec, static_cast<uint32_t>(prec));
    wr32(rdram, rec + field::kWidth, static_cast<uint32_t>(width));
    wr32(rdram, rec + field::kNchar, static_cast<uint32_t>(nchar));
    wr32(rdram, rec + field::kFlags, flags);
    wr8(rdram, rec + field::kQual, qual);
    // _Putfld expects the record in s0, not in an argument register; the engine's SavedRegs gives
    // the caller its own s0 back.
    set_saved(ctx, 0, rec);
    // Passing ap rather than the pointer's value lets the next conversion continue behind the
    // values taken here.
    call(rdram, ctx, kPutfld, {rec, c, ap, buf});

    auto count = [&](uint32_t offset) { return rds32(rdram, rec + offset); };
    const int32_t n0 = count(field::kN0), nz0 = count(field::kNz0), n1 = count(field::kN1);
    const int32_t nz1 = count(field::kNz1), n2 = count(field::kN2), nz2 = count(field::kNz2);
    const uint32_t s = rd32(rdram, rec + field::kText);
    const uint32_t used = static_cast<uint32_t>(n0) + static_cast<uint32_t>(nz0) + static_cast<uint32_t>(n1) +
                          static_cast<uint32_t>(nz1) + static_cast<uint32_t>(n2) + static_cast<uint32_t>(nz2);
    // Example: width 8 for -42 has n0 = 1 and n1 = 2, leaving 5 spaces. The sum is unsigned so
    // that extreme counts wrap instead of overflowing.
    const int32_t spaces = static_cast<int32_t>(static_cast<uint32_t>(width) - used);
    const bool left = (flags & kFlagMinus) != 0;
    // The order is the field's layout: prefix, zeros, first text part, zeros, second text part,
    // zeros. The second part starts directly behind the first in memory, although zeros may
    // separate them in the output.
    if ((!left && !pad(kSpaces, spaces)) || !emit(buf, n0) || !pad(kZeros, nz0) || !emit(s, n1) ||
        !pad(kZeros, nz1) || !emit(s + static_cast<uint32_t>(n1), n2) || !pad(kZeros, nz2) ||
        (left && !pad(kSpaces, spaces))) {
      return nchar;
    }
    fmt = p + 1;
  }
}

// sprintf's start: a1 to a3 go to the caller's argument area, so that the values from a2 on lie
// in one piece with the caller's stack words. Gives the address of the a2 slot.
uint32_t spill_arguments(uint8_t* rdram, const quorl_context* ctx) {
  const uint32_t sp = quorl::arg_u32(ctx, r_sp);
  for (int r = r_a1; r <= r_a3; ++r) wr32(rdram, sp + 4 * static_cast<uint32_t>(r - r_a0), quorl::arg_u32(ctx, r));
  return sp + 8;
}

}  // namespace

void sprintf(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t dst = quorl::arg_u32(ctx, r_a0);
  const uint32_t fmt = quorl::arg_u32(ctx, r_a1);
  const uint32_t values = spill_arguments(rdram, ctx);
  Frame frame(rdram, ctx, 0x20);
  // The running argument is the write position: copyToBuffer returns the address behind the copied
  // characters, where the next piece goes.
  const uint32_t n = call(rdram, ctx, kPrintFormatted, {kCopyToBuffer, dst, fmt, values});
  // The output function stores no terminator, so it is added here, behind the last character.
  if (static_cast<int32_t>(n) >= 0) wr8(rdram, dst + n, 0);
  set_v0(ctx, n);
}

void copyToBuffer(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t dst = quorl::arg_u32(ctx, r_a0);
  const uint32_t n = quorl::arg_u32(ctx, r_a2);
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kMemcpy, {dst, quorl::arg_u32(ctx, r_a1), n});
  set_v0(ctx, dst + n);
}

void printFormatted(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t output = quorl::arg_u32(ctx, r_a0);
  // The output function is a console address, so it is reached through call with its arguments in
  // a0 to a2.
  auto out = [&](uint32_t arg, uint32_t text, uint32_t count) { return call(rdram, ctx, output, {arg, text, count}); };
  const uint32_t n = format_engine(rdram, ctx, out, quorl::arg_u32(ctx, r_a1), quorl::arg_u32(ctx, r_a2),
                                   quorl::arg_u32(ctx, r_a3));
  set_v0(ctx, n);
}

void _Putfld(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t rec = saved(ctx, 0);
  const uint8_t conv = static_cast<uint8_t>(quorl::arg_u32(ctx, r_a1));
  const uint32_t ap = quorl::arg_u32(ctx, r_a2);
  const uint32_t buf = quorl::arg_u32(ctx, r_a3);
  Frame frame(rdram, ctx, 0x20);
  // The six counts are consecutive words, so one loop clears them, and each conversion sets only
  // those it needs. The text pointer is not cleared; with n1 and n2 at 0 it is not used.
  for (uint32_t offset = field::kN0; offset <= field::kNz2; offset += 4) wr32(rdram, rec + offset, 0);
  const uint32_t flags = rd32(rdram, rec + field::kFlags);
  const uint8_t qual = rd8(rdram, rec + field::kQual);
  uint32_t n0 = 0;
  auto prefix = [&](uint8_t c) { wr8(rdram, buf + n0++, c); };
  auto sign_prefix = [&](bool negative) {
    if (negative) {
      prefix('-');
    } else if (flags & kFlagPlus) {
      prefix('+');
    } else if (flags & kFlagSpace) {
      prefix(' ');
    }
  };
  // The value in the record, the texts behind the prefix, then the digits.
  auto digits = [&](uint32_t formatter, uint8_t as) {
    // The prefix count must be stored before the formatter runs, because zero padding subtracts it
    // from the width.
    wr32(rdram, rec + field::kN0, n0);
    wr32(rdram, rec + field::kText, buf + n0);
    call(rdram, ctx, formatter, {rec, as});
  };
  switch (conv) {
    case 'c':
      // The character takes the prefix place with a fixed count of 1, so a zero character is
      // output too.
      wr8(rdram, buf, static_cast<uint8_t>(take_word(rdram, ap)));
      wr32(rdram, rec + field::kN0, 1);
      return;
    case 'd':
    case 'i': {
      uint64_t v = qual == 'L' ? take_doubleword(rdram, ap) : sign_extend(take_word(rdram, ap));
      // Keeps the low 16 bits with their sign: 0x18000 becomes -32768.
      if (qual == 'h') v = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(v)));
      wr64(rdram, rec + field::kValue, v);
      sign_prefix(static_cast<int64_t>(v) < 0);
      digits(kFormatInteger, conv);
      return;
    }
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
      uint64_t v;
      if (qual == 'L') {
        v = take_doubleword(rdram, ap);
      } else {
        const uint32_t w = take_word(rdram, ap);
        // Example: 0xFFFFFFFF with 'u' prints 4294967295 without a qualifier, 65535 with 'h' and
        // 18446744073709551615 with 'l'.
        v = qual == 'l' ? sign_extend(w) : qual == 'h' ? (w & 0xFFFF) : w;
      }
      wr64(rdram, rec + field::kValue, v);
      if (flags & kFlagHash) {
        prefix('0');
        if (conv == 'x' || conv == 'X') prefix(conv);
      }
      digits(kFormatInteger, conv);
      return;
    }
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G': {
      const uint64_t v = take_doubleword(rdram, ap);
      wr64(rdram, rec + field::kValue, v);
      // Testing the sign bit instead of comparing with 0 gives negative zero its '-'.
      sign_prefix((v >> 63) != 0);
      digits(kFormatFloat, conv);
      return;
    }
    case 'n': {
      const uint32_t to = take_word(rdram, ap);
      // The count the engine stored before this call: the characters ahead of this conversion. All
      // counts stay 0, so only a width produces output.
      const uint32_t nchar = rd32(rdram, rec + field::kNchar);
      if (qual == 'h') {
        wr16(rdram, to, static_cast<uint16_t>(nchar));
      } else if (qual == 'L') {
        wr64(rdram, to, nchar);
      } else {
        wr32(rdram, to, nchar);
      }
      return;
    }
    case 'p':
      // The sign extension turns 0x80001234 into ffffffff80001234; no 0x prefix is added.
      wr64(rdram, rec + field::kValue, sign_extend(take_word(rdram, ap)));
      digits(kFormatInteger, 'x');
      return;
    case 's': {
      const uint32_t text = take_word(rdram, ap);
      wr32(rdram, rec + field::kText, text);
      // The length is measured before the precision limits it, so the text needs a terminator even
      // when a precision is given.
      int32_t n1 = static_cast<int32_t>(call(rdram, ctx, kStrlen, {text}));
      const int32_t prec = rds32(rdram, rec + field::kPrec);
      if (prec >= 0 && prec < n1) n1 = prec;
      wr32(rdram, rec + field::kN1, static_cast<uint32_t>(n1));
      return;
    }
    default:  // '%' and every other character print themselves
      wr8(rdram, buf, conv);
      wr32(rdram, rec + field::kN0, 1);
      return;
  }
}

void formatInteger(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t rec = quorl::arg_u32(ctx, r_a0);
  const uint8_t conv = static_cast<uint8_t>(quorl::arg_u32(ctx, r_a1));
  Frame frame(rdram, ctx, 0x48);
  const uint32_t result = frame(0x18);  // lldiv's record
  const uint32_t digits = frame(0x28);  // 24 bytes, filled from the end
  // Enough for the longest case, a 64-bit value in octal with 22 digits.
  constexpr uint32_t kDigits = 24;
  const uint32_t text = conv == 'X' ? kUpperDigits : kLowerDigits;
  const uint32_t base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  uint64_t u = rd64(rdram, rec + field::kValue);
  // Negated as unsigned, so the lowest 64-bit value becomes 2^63 without overflow. The '-' is
  // already in the prefix.
  if ((conv == 'd' || conv == 'i') && static_cast<int64_t>(u) < 0) u = uint64_t{0} - u;
  const int32_t prec = rds32(rdram, rec + field::kPrec);
  uint32_t i = kDigits;
  // A value of 0 with an explicit precision of 0 produces no digits.
  if (u != 0 || prec != 0) {
    // The first step is unsigned because the value may use all 64 bits. Divided by at least 8, the
    // quotient fits a signed value, so the loop can use lldiv. Example: 42 stores '2', then 4
    // remains and stores '4' in front of it.
    wr8(rdram, digits + --i, rd8(rdram, text + low(call64(rdram, ctx, kRemainderU64, u, base))));
    uint64_t value = call64(rdram, ctx, kDivideU64, u, base);
    while (static_cast<int64_t>(value) > 0 && i > 0) {
      // The 0 after the record address fills a1, so the 64-bit dividend starts in a2; the divisor
      // follows as two stack words. lldiv leaves the quotient at the start of the record and the
      // remainder 8 bytes in.
      call(rdram, ctx, kLldiv, {result, 0, high(value), low(value)}, {0, base});
      value = rd64(rdram, result);
      wr8(rdram, digits + --i, rd8(rdram, text + low(rd64(rdram, result + 8))));
    }
  }
  const int32_t n1 = static_cast<int32_t>(kDigits - i);
  copy(rdram, ctx, rd32(rdram, rec + field::kText), digits + i, n1);
  wr32(rdram, rec + field::kN1, static_cast<uint32_t>(n1));
  int32_t nz0 = rds32(rdram, rec + field::kNz0);
  // Example: precision 5 for 42 gives 3 zeros, hence 00042.
  if (n1 < prec) nz0 = prec - n1;
  const uint32_t flags = rd32(rdram, rec + field::kFlags);
  // The zero flag counts only without a precision and without the minus flag. Example: -42 in
  // width 8 gets 8 - 1 - 2 = 5 zeros between sign and digits.
  if (prec < 0 && (flags & (kFlagZero | kFlagMinus)) == kFlagZero) {
    const int32_t rest = rds32(rdram, rec + field::kWidth) - rds32(rdram, rec + field::kN0) - nz0 - n1;
    if (rest > 0) nz0 += rest;
  }
  wr32(rdram, rec + field::kNz0, static_cast<uint32_t>(nz0));
}

void formatFloat(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t rec = quorl::arg_u32(ctx, r_a0);
  const uint8_t conv = static_cast<uint8_t>(quorl::arg_u32(ctx, r_a1));
  const bool general = conv == 'g' || conv == 'G';
  Frame frame(rdram, ctx, 0x60);
  SavedRegs keep(ctx, r_s0, 5);
  const uint32_t result = frame(0x18);  // ldiv's record
  const uint32_t digits = frame(0x20);  // 32 bytes: a '0' for the carry, then the digits

  int32_t prec = rds32(rdram, rec + field::kPrec);
  if (prec < 0) {
    prec = 6;
  } else if (prec == 0 && general) {
    prec = 1;
  }
  // Stored back because layoutFloat reads the adjusted precision from the record.
  wr32(rdram, rec + field::kPrec, static_cast<uint32_t>(prec));
  const uint64_t bits = rd64(rdram, rec + field::kValue);
  const uint32_t exponent = static_cast<uint32_t>(bits >> 52) & 0x7FF;
  // Infinities and NaNs return before layoutFloat, so their zero count stays 0 and even the zero
  // flag pads them with spaces.
  if (exponent == 0x7FF) {
    const uint32_t from = (bits & ((uint64_t{1} << 52) - 1)) == 0 ? kInfinityText : kNanText;
    copy(rdram, ctx, rd32(rdram, rec + field::kText), from, 3);
    wr32(rdram, rec + field::kN1, 3);
    return;
  }
  // The byte before first stays free for a carry out of the leading digit.
  uint32_t first = digits + 1;
  int32_t d = 0, nsig = 0;
  if (exponent != 0) {  // zero and subnormal values have no digits
    double v;
    const uint64_t magnitude = bits & ~(uint64_t{1} << 63);
    std::memcpy(&v, &magnitude, 8);
    const int32_t e = static_cast<int32_t>(exponent) - 1022;
    // 30103 / 100000 approximates log10(2), so d is an estimate of the decimal exponent less 4.
    // Both branches below move d down to a multiple of 4, which keeps the scaled integer part
    // within eight digits. Example: 1234.5 has e = 11, so d goes from -1 to -4 and v becomes
    // 12345000.
    d = static_cast<int16_t>(e * 30103 / 100000 - 4);
    // Scale by powers of ten so that the leading digits come first.
    if (d < 0) {
      const int32_t n = (-d + 3) & ~3;
      d = -n;
      for (uint32_t i = 0, m = static_cast<uint32_t>(n); m != 0; ++i, m >>= 1) {
        // The powers go into v one by one: for the smallest normal values n is 312, and 10^312 as
        // a single factor would exceed a double's range.
        if (m & 1) v *= rdd(rdram, kPowersOfTen + 8 * i);
      }
    } else if (d > 0) {
      d &= ~3;
      double factor = 1.0;
      for (uint32_t i = 0, m = static_cast<uint32_t>(d); m != 0; ++i, m >>= 1) {
        // Here a single factor is possible, as d is at most 304. Example: d = 12 combines entries
        // 2 and 3, 10^4 and 10^8.
        if (m & 1) factor *= rdd(rdram, kPowersOfTen + 8 * i);
      }
      v /= factor;
    }
    // Fixed notation needs more digits the larger the value is. A value far below the last printed
    // place gives less than 1: 1e-20 with precision 6 has d = -24, so gen is -8 and no digits are
    // made.
    int32_t gen = std::min(prec + (conv == 'f' ? d + 10 : 6), 19);
    if (gen < 1) {
      d = 0;
    } else {
      // Groups of eight digits.
      wr8(rdram, digits, '0');
      uint32_t p = digits + 1;
      const double scale = rdd(rdram, kGroupScale);
      // Stops early once the rest is 0; the layout supplies missing zeros through its zero counts.
      while (gen > 0 && v > 0) {
        int32_t k = quorl::trunc_w_d(v);
        gen -= 8;
        if (gen > 0) v = (v - static_cast<double>(k)) * scale;
        // Filled from the last place down, so each group has exactly eight characters including
        // leading zeros. ldiv puts the quotient first in its record and the remainder 4 bytes in.
        for (uint32_t j = 8; j-- > 0;) {
          call(rdram, ctx, kLdiv, {result, static_cast<uint32_t>(k), 10});
          k = rds32(rdram, result);
          wr8(rdram, p + j, static_cast<uint8_t>('0' + rd32(rdram, result + 4)));
        }
        p += 8;
      }
      int32_t ndig = static_cast<int32_t>(p - first);
      // d now is the exponent of the first digit in the group, and each leading zero removed
      // lowers it by one. Example: 1.0 gives 00010000 with d = 3, then 10000 with d = 0.
      d += 7;
      while (ndig > 0 && rd8(rdram, first) == '0') {
        ++first;
        --ndig;
        --d;
      }
      // The digits to keep: those before the point plus the precision for 'f', one more than the
      // precision for 'e', the precision itself for 'g'.
      nsig = std::min(prec + (conv == 'f' ? d + 1 : general ? 0 : 1), ndig);
      if (nsig > 0) {
        // Round half up: drop the trailing digits the rounding replaces, then carry.
        const uint8_t fill = nsig < ndig && rd8(rdram, first + static_cast<uint32_t>(nsig)) >= '5' ? '9' : '0';
        while (nsig > 0 && rd8(rdram, first + static_cast<uint32_t>(nsig) - 1) == fill) --nsig;
        // Dropping nines lets the carry hit the first digit below 9. If none is left, a '1' goes
        // into the spare byte: 9.96 with precision 1 loses both nines and becomes the single digit
        // 1 with d = 1, printed as 10.0.
        if (fill == '9') {
          if (nsig > 0) {
            const uint32_t last = first + static_cast<uint32_t>(nsig) - 1;
            wr8(rdram, last, static_cast<uint8_t>(rd8(rdram, last) + 1));
          } else {
            wr8(rdram, --first, '1');
            nsig = 1;
            ++d;
          }
        }
      }
    }
  }
  // layoutFloat takes its input in s0 to s4 rather than in argument registers; SavedRegs above
  // restores all five for the caller.
  set_saved(ctx, 0, rec);
  set_saved(ctx, 1, first);
  set_saved(ctx, 2, static_cast<uint32_t>(static_cast<int16_t>(d)));
  set_saved(ctx, 3, static_cast<uint32_t>(static_cast<int16_t>(nsig)));
  set_saved(ctx, 4, conv);
  call(rdram, ctx, kLayoutFloat);
}

void layoutFloat(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t rec = saved(ctx, 0);
  uint32_t p = saved(ctx, 1);
  int32_t d = static_cast<int16_t>(saved(ctx, 2));
  int32_t nsig = static_cast<int16_t>(saved(ctx, 3));
  uint8_t conv = static_cast<uint8_t>(saved(ctx, 4));
  Frame frame(rdram, ctx, 0x28);
  const bool general = conv == 'g' || conv == 'G';
  const uint32_t flags = rd32(rdram, rec + field::kFlags);
  const bool hash = (flags & kFlagHash) != 0;
  int32_t prec = rds32(rdram, rec + field::kPrec);
  const uint32_t s = rd32(rdram, rec + field::kText);
  int32_t n1 = 0, nz1 = 0, n2 = 0, nz2 = 0;
  auto put = [&](uint32_t at, uint8_t c) { wr8(rdram, s + at, c); };

  // Without significant digits, one digit from the game's own text is used, so every layout below
  // has something to place.
  if (nsig <= 0) {
    p = kOneDigitText;
    nsig = 1;
  }
  // 'g' uses fixed notation for exponents from -4 to below the precision: at precision 6, 1234.5
  // stays fixed and 1000000 goes to the exponential layout.
  if (conv == 'f' || (general && -4 <= d && d < prec)) {
    ++d;  // digits before the point
    if (general) {
      // Without the hash flag, 'g' prints no trailing zeros, so the precision shrinks to the
      // digits present. Less the d digits before the point it becomes the count after it: 1234.5
      // has 5 - 4 = 1.
      if (!hash && nsig < prec) prec = nsig;
      prec = std::max(prec - d, 0);
    }
    const bool point = prec > 0 || hash;
    // Values below 1: the zeros behind the point are a count, limited by the precision, and the
    // digits follow as the second text part. Example: 0.05 with precision 3 has "0." as text, 1
    // zero, the digit 5 and 1 more zero.
    if (d <= 0) {
      put(n1++, '0');
      if (point) put(n1++, '.');
      if (prec < -d) d = -prec;
      nz1 = -d;
      prec += d;
      nsig = std::min(nsig, prec);
      copy(rdram, ctx, s + static_cast<uint32_t>(n1), p, nsig);
      n2 = nsig;
      nz2 = prec - nsig;
    } else if (nsig < d) {
      // The digits end before the point, so zeros fill the gap and the point becomes the second
      // text part. Example: 1000 with precision 2 is "1", 3 zeros, ".", 2 zeros.
      copy(rdram, ctx, s, p, nsig);
      n1 += nsig;
      nz1 = d - nsig;
      if (point) {
        put(static_cast<uint32_t>(n1), '.');
        n2 = 1;
      }
      nz2 = prec;
    } else {
      // The digits reach the point or pass it, so all text fits in the first part. Example: 1234.5
      // with precision 2 is "1234.5" and 1 zero.
      copy(rdram, ctx, s, p, d);
      n1 = d;
      p += static_cast<uint32_t>(d);
      nsig -= d;
      if (point) put(static_cast<uint32_t>(n1++), '.');
      nsig = std::min(nsig, prec);
      copy(rdram, ctx, s + static_cast<uint32_t>(n1), p, nsig);
      n1 += nsig;
      nz1 = prec - nsig;
    }
  } else {
    if (general) {
      // The 'g' precision counts all significant digits, while the layout below counts those after
      // the point, hence the 1 less.
      prec = std::max(std::min(prec, nsig) - 1, 0);
      conv = conv == 'g' ? 'e' : 'E';
    }
    put(n1++, rd8(rdram, p));
    if (prec > 0 || hash) put(static_cast<uint32_t>(n1++), '.');
    if (prec > 0) {
      // One digit already stands before the point; what the precision asks beyond the others
      // becomes zeros. Example: 1500 with precision 3 is "1.5", 2 zeros, then "e+03" as the second
      // text part.
      const int32_t more = std::min(prec, nsig - 1);
      copy(rdram, ctx, s + static_cast<uint32_t>(n1), p + 1, more);
      n1 += more;
      nz1 = prec - more;
    }
    const uint32_t at = static_cast<uint32_t>(n1);
    put(at, conv);
    put(at + 1, d < 0 ? '-' : '+');
    int32_t e = d < 0 ? -d : d;
    // The exponent has at least two digits, written from the last one back.
    const uint32_t places = e >= 1000 ? 4 : e >= 100 ? 3 : 2;
    for (uint32_t j = places; j-- > 0; e /= 10) put(at + 2 + j, static_cast<uint8_t>('0' + e % 10));
    n2 = 2 + static_cast<int32_t>(places);
  }
  wr32(rdram, rec + field::kN1, static_cast<uint32_t>(n1));
  wr32(rdram, rec + field::kNz1, static_cast<uint32_t>(nz1));
  wr32(rdram, rec + field::kN2, static_cast<uint32_t>(n2));
  wr32(rdram, rec + field::kNz2, static_cast<uint32_t>(nz2));
  // Unlike the integer case, a precision does not cancel the zero flag here. Example: -1.50 in
  // width 8 uses 5 characters and gets 3 zeros after the sign.
  if ((flags & (kFlagZero | kFlagMinus)) == kFlagZero) {
    const int32_t used = rds32(rdram, rec + field::kN0) + n1 + nz1 + n2 + nz2;
    const int32_t width = rds32(rdram, rec + field::kWidth);
    if (used < width) wr32(rdram, rec + field::kNz0, static_cast<uint32_t>(width - used));
  }
}

uint32_t boundedSprintf(uint8_t* rdram, quorl_context* ctx, uint32_t capacity) {
  const uint32_t dst = quorl::arg_u32(ctx, r_a0);
  const uint32_t fmt = quorl::arg_u32(ctx, r_a1);
  const uint32_t values = spill_arguments(rdram, ctx);
  // The engine keeps its value pointer at sp + 0xC; without this frame that word would overwrite
  // the a3 value just spilled there.
  Frame frame(rdram, ctx, 0x20);
  // Characters at offsets from room on are counted but not stored.
  const uint32_t room = capacity == 0 ? 0 : capacity - 1;
  auto out = [&](uint32_t at, uint32_t text, uint32_t count) {
    const uint32_t offset = at - dst;
    // The position advances by the full count even when nothing is stored, so the engine goes on
    // and the result is the unlimited length.
    for (uint32_t i = 0; i < count && offset + i < room; ++i) wr8(rdram, at + i, rd8(rdram, text + i));
    return at + count;
  };
  const uint32_t n = format_engine(rdram, ctx, out, dst, fmt, values);
  // Example: 10 characters into a capacity of 8 store 7, put the terminator at offset 7 and return
  // 10.
  if (capacity != 0) wr8(rdram, dst + std::min(n, room), 0);
  set_v0(ctx, n);
  return n;
}

uint32_t boundedSprintf(uint8_t* rdram, quorl_context* ctx, uint32_t capacity, std::initializer_list<uint32_t> args,
                        std::initializer_list<uint32_t> stack) {
  int reg = r_a0;
  // Filled upward from a0, so args may hold at most four values; further ones belong in stack.
  for (uint32_t a : args) ctx->gpr[reg++] = quorl::sign_extend32(a);
  uint32_t slot = quorl::arg_u32(ctx, r_sp) + 0x10;
  for (uint32_t w : stack) {
    wr32(rdram, slot, w);
    slot += 4;
  }
  return boundedSprintf(rdram, ctx, capacity);
}

}  // namespace game::kit
