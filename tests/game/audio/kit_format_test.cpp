// The console kit's formatted output: sprintf against the host's snprintf over a generated table of
// specifications, the console library's own rules one by one, the engine's output calls, the
// library routines behind it and the bounded form for fixed buffers.
//
// The tables the routines read are cartridge data; the fixture writes their customary contents,
// with texts of its own for NaN and infinity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "game/audio/kit/libc.h"
#include "game/audio/kit/print.h"
#include "tests/support/game_world.h"
#include "tests/support/synthetic_game.h"

namespace {
namespace kit_format_test {

using namespace gametest;
using testsupport::Call;
namespace kit = game::kit;

constexpr uint32_t kFormat = 0x80610000;  // the format text
constexpr uint32_t kTexts = 0x80620000;   // texts the values point to
constexpr uint32_t kOut = 0x80630000;     // the destination buffer
constexpr uint32_t kOutBytes = 0x4000;
// Three characters and a terminator exactly fill the four bytes up to 0x80077C2C, and the infinity
// text likewise those up to 0x80077C30. SetUp writes in ascending order, so a longer text would
// lose its terminator to the one after it.
constexpr char kNanText[] = "NaN";
constexpr char kInfinityText[] = "Inf";

// The argument area from the a2 slot on, word by word: an even index is a multiple of 8.
class Values {
 public:
  Values& word(uint32_t w) {
    words_.push_back(w);
    return *this;
  }
  // A 64-bit value must start at an even word index, so an odd count first gets a filler word.
  // After one star the list is star, 0xDEADBEEF, high half, low half: the star lands in a2, the
  // filler in a3 and the value at sp+0x10. The high half goes first because the console is
  // big-endian.
  Values& doubleword(uint64_t v) {
    if (words_.size() % 2 != 0) words_.push_back(0xDEADBEEF);
    words_.push_back(static_cast<uint32_t>(v >> 32));
    return word(static_cast<uint32_t>(v));
  }
  // Copies the bit pattern instead of converting the number, so a double travels in integer words;
  // 1.0 becomes 0x3FF00000 followed by 0.
  Values& real(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return doubleword(bits);
  }
  const std::vector<uint32_t>& words() const { return words_; }

 private:
  std::vector<uint32_t> words_;
};

struct Printed {
  std::string text;
  int32_t count;
};

class Format : public GameTest {
 protected:
  void SetUp() override {
    text(0x80077AE0, "hlL");
    text(0x80077AE4, " +-#0");
    // The masks stand in the order of the flag characters written just before, from 0x01 for the
    // space to 0x10 for '0', so the two lists must change together.
    words(0x80077AEC, {0x01, 0x02, 0x04, 0x08, 0x10, 0});
    // The exponent doubles from entry to entry: 10^1, 10^2, 10^4 and so on up to 10^256. Products
    // of them give the powers between, such as 10^5 as 10^4 times 10^1.
    for (uint32_t i = 0; i < 9; ++i) D(0x80077BE0 + 8 * i, std::pow(10.0, static_cast<double>(1u << i)));
    text(0x80077C28, kNanText);
    text(0x80077C2C, kInfinityText);
    text(0x80077C30, "0");
    D(0x80077C38, 1e8);
    // Padding goes out from runs of 32 characters, so a wide field is padded in several pieces:
    // "%41d" with one digit needs 40 spaces, sent as 32 and then 8.
    text(0x80127DB0, std::string(32, ' '));
    text(0x80127DD4, std::string(32, '0'));
    text(0x80127E00, "0123456789abcdef");
    text(0x80127E14, "0123456789ABCDEF");
  }

  // A terminated text in console memory.
  void text(uint32_t at, const std::string& s) {
    std::vector<uint8_t> bytes(s.begin(), s.end());
    bytes.push_back(0);
    mem.write_bytes(at, bytes);
  }
  std::string read_text(uint32_t at, size_t limit) const {
    std::string s;
    // The length test comes first, so the loop reads nothing at or beyond at + limit even when the
    // terminator is missing.
    for (uint8_t c; s.size() < limit && (c = mem.read_u8(at + static_cast<uint32_t>(s.size()))) != 0;) s.push_back(static_cast<char>(c));
    return s;
  }

  // sprintf at its console address: a2, a3 and the stack words from sp+0x10 hold the values.
  Printed print(const std::string& format, const Values& values = {}) {
    text(kFormat, format);
    // A nonzero fill exposes a missing terminator: the text read back would run on into the 0x5A
    // bytes and come out longer than the count.
    for (uint32_t a = kOut; a < kOut + kOutBytes; a += 4) mem.write_u32(a, 0x5A5A5A5A);
    const std::vector<uint32_t>& w = values.words();
    // Words 0 and 1 go to a2 and a3, or 0 when the list is shorter. Word 2 is the first on the
    // stack, at sp+0x10, so even indexes keep their 8-byte alignment there too.
    Args args{.a = {kOut, kFormat, w.size() > 0 ? w[0] : 0, w.size() > 1 ? w[1] : 0}};
    if (w.size() > 2) args.stack.assign(w.begin() + 2, w.end());
    const int32_t count = call(kit::kSprintf, args).v0_s32();
    const std::string out = read_text(kOut, kOutBytes);
    EXPECT_EQ(out.size(), static_cast<size_t>(count)) << "terminator after the counted characters: " << format;
    return {out, count};
  }
  std::string print_text(const std::string& format, const Values& values = {}) { return print(format, values).text; }
};

// ---- agreement with ISO C -----------------------------------------------------------------------

using Value = std::variant<int32_t, int64_t, double, std::string>;

// One generated conversion. The alternative held by value decides how the host receives the
// argument and how many words the console gets: one for int32_t or a text's address, two for
// int64_t or double.
struct Spec {
  std::string format;
  std::vector<int32_t> stars;  // '*' values before the converted one
  Value value;
};

// snprintf returns the full length even when it cuts the text, so buf must hold the longest result
// before a string is built from n characters. The longest single field comes from 1e300 under 'f'
// with precision 12: 301 digits, a point and 12 more.
std::string host_print(const Spec& spec, char conv) {
  char buf[1024];
  // The generic lambda carries the argument's own type into the variable argument list, where it
  // must match the conversion, and the number of stars picks the call with as many leading ints.
  auto with = [&](auto v) {
    const char* f = spec.format.c_str();
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wformat-nonliteral\"")
    int n = 0;
    if (spec.stars.size() == 2) {
      n = std::snprintf(buf, sizeof buf, f, spec.stars[0], spec.stars[1], v);
    } else if (spec.stars.size() == 1) {
      n = std::snprintf(buf, sizeof buf, f, spec.stars[0], v);
    } else {
      n = std::snprintf(buf, sizeof buf, f, v);
    }
    _Pragma("GCC diagnostic pop")
    return std::string(buf, static_cast<size_t>(std::max(n, 0)));
  };
  const bool is_unsigned = conv == 'u' || conv == 'o' || conv == 'x' || conv == 'X';
  if (const int32_t* i = std::get_if<int32_t>(&spec.value)) {
    return is_unsigned ? with(static_cast<unsigned>(*i)) : with(*i);
  }
  if (const int64_t* l = std::get_if<int64_t>(&spec.value)) {
    return is_unsigned ? with(static_cast<unsigned long long>(*l)) : with(static_cast<long long>(*l));
  }
  if (const double* d = std::get_if<double>(&spec.value)) return with(*d);
  return with(std::get<std::string>(spec.value).c_str());
}

// A floating case is kept when its rounding is decided within the console's digits: the host
// prints the same for values a few units in the last place away, and a fixed conversion keeps at
// least one significant digit position.
bool decided(const Spec& spec, char conv) {
  const double v = std::get<double>(spec.value);
  // The factors move a value near 1 by about nine units in the last place. For 2.5 under "%.0f"
  // the host prints 2, but the slightly larger neighbour prints 3, so the case is dropped; the
  // console rounds such a half up and would differ by rule.
  for (double scale : {1.0 + 2e-15, 1.0 - 2e-15}) {
    Spec near = spec;
    near.value = v * scale;
    if (host_print(near, conv) != host_print(spec, conv)) return false;
  }
  // Zero is excluded because its logarithm is not finite. A sum of 0 means the first significant
  // digit lies just behind the last printed place: 0.6 under "%.0f" has exponent -1, and 0 - 1 + 1
  // = 0. There the console prints 0 without rounding, while the host prints 1.
  if (conv == 'f' && v != 0) {
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    // With a starred width and a literal precision the last star is the width; prec is therefore
    // used only in the branch taken when the format contains ".*".
    const int32_t prec = spec.stars.empty() ? -1 : spec.stars.back();
    if (spec.format.find(".*") == std::string::npos) {
      const size_t dot = spec.format.find('.');
      const int p = dot == std::string::npos ? 6 : std::atoi(spec.format.c_str() + dot + 1);
      if (p + exponent + 1 == 0) return false;
    } else if ((prec < 0 ? 6 : prec) + exponent + 1 == 0) {
      return false;
    }
  }
  return true;
}

TEST_F(Format, SprintfAgreesWithTheHostOverGeneratedSpecifications) {
  // The fixed seed and the plain remainder of the generator's output, instead of a library
  // distribution, give the same specifications run after run and with any standard library.
  std::mt19937 rng(20240611);
  auto pick = [&](size_t n) { return static_cast<int>(rng() % n); };
  const std::string conversions = "diuoxXcseEfgG";
  const int32_t ints[] = {0, 1, -1, 7, 42, -42, 255, 4096, 65535, 123456789, std::numeric_limits<int32_t>::min(),
                          std::numeric_limits<int32_t>::max()};
  const int64_t longs[] = {0, -1, 1000000000000000000, std::numeric_limits<int64_t>::min(),
                           std::numeric_limits<int64_t>::max(), 0x123456789ABCDEF0};
  const double reals[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, 100000.0, 1e6, 123.456, -123.456, 9.999, 1e-5, 0.1, 3.14159265358979, 1e300};
  const std::string texts[] = {"", "a", "hello", "ten chars!"};
  int compared = 0;
  for (int round = 0; round < 20000; ++round) {
    const char conv = conversions[static_cast<size_t>(pick(conversions.size()))];
    const bool real = std::string("eEfgG").find(conv) != std::string::npos;
    const bool integer = std::string("diuoxX").find(conv) != std::string::npos;
    Spec spec;
    std::string f = "%";
    // '#' joins the list just for 'e', 'E' and 'f'. With integers and with 'g' the console follows
    // rules of its own, which a later test checks against written-out texts.
    std::string flags = " +-0";
    if (real && conv != 'g' && conv != 'G') flags += '#';
    for (char flag : flags) {
      // ISO C leaves '0' undefined with 'c' and 's', so that pair is passed over before a number
      // is drawn; otherwise a flag is taken one time in three.
      if ((flag == '0' && (conv == 'c' || conv == 's')) || pick(3) != 0) continue;
      f += flag;
    }
    // Three draws in ten give no width, one a star from -40 to 40 and six a literal from 1 to 40.
    // A negative star means left alignment in the positive width; literals begin at 1 because a
    // leading 0 would be read as a flag.
    switch (pick(10)) {
      case 0: case 1: case 2: break;
      case 3:
        f += '*';
        spec.stars.push_back(pick(81) - 40);
        break;
      default: f += std::to_string(1 + pick(40));
    }
    // ISO C defines no precision for 'c'. The starred one runs from -3 to 12, and a negative value
    // counts as no precision given.
    if (conv != 'c') {
      switch (pick(10)) {
        case 0: case 1: case 2: break;
        case 3:
          f += ".*";
          spec.stars.push_back(pick(16) - 3);
          break;
        default: f += "." + std::to_string(pick(13));
      }
    }
    // The qualifier and the size of the value must agree: "ll" takes two words from longs, the
    // other two forms one word from ints. Under 'h' a value such as 123456789 also tests the cut
    // to 16 bits.
    if (integer) {
      switch (pick(5)) {
        case 0: f += 'h'; spec.value = ints[pick(std::size(ints))]; break;
        case 1: f += "ll"; spec.value = longs[pick(std::size(longs))]; break;
        default: spec.value = ints[pick(std::size(ints))];
      }
    } else if (conv == 'c') {
      // The index stops short of the literal's terminator, since a printed zero byte would end the
      // text early when print reads it back.
      spec.value = static_cast<int32_t>("Az !"[pick(4)]);
    } else if (conv == 's') {
      spec.value = texts[pick(std::size(texts))];
    } else {
      spec.value = reals[pick(std::size(reals))];
    }
    f += conv;
    // Now and then the field twice inside other text (without stars: one host call prints it).
    const bool twice = spec.stars.empty() && pick(4) == 0;
    spec.format = twice ? "<" + f + "|" + f + ">" : f;
    if (real && !decided(spec, conv)) continue;

    Values values;
    auto add_value = [&] {
      if (const int32_t* i = std::get_if<int32_t>(&spec.value)) {
        values.word(static_cast<uint32_t>(*i));
      } else if (const int64_t* l = std::get_if<int64_t>(&spec.value)) {
        values.doubleword(static_cast<uint64_t>(*l));
      } else if (const double* d = std::get_if<double>(&spec.value)) {
        values.real(*d);
      } else {
        text(kTexts, std::get<std::string>(spec.value));
        values.word(kTexts);
      }
    };
    // Width and precision words come before the value because '*' consumes them first. A doubled
    // field needs its value twice: two doubles fill a2 and a3 and then the two words at sp+0x10.
    for (int32_t s : spec.stars) values.word(static_cast<uint32_t>(s));
    add_value();
    if (twice) add_value();
    std::string expected;
    if (twice) {
      Spec one = spec;
      one.format = f;
      const std::string field = host_print(one, conv);
      expected = "<" + field + "|" + field + ">";
    } else {
      expected = host_print(spec, conv);
    }
    const Printed got = print(spec.format, values);
    EXPECT_EQ(got.text, expected) << spec.format;
    EXPECT_EQ(got.count, static_cast<int32_t>(expected.size())) << spec.format;
    // One broken rule would repeat through thousands of rounds, so the first mismatch ends the
    // loop.
    if (got.text != expected) break;
    ++compared;
  }
  // Rounds dropped by decided are not counted and a mismatch cuts the count short; this bound
  // demands that more than half of the 20000 rounds were really compared.
  EXPECT_GT(compared, 10000);

  // The shapes the game's callers print.
  struct Shape {
    const char* format;
    // One to three values: the host call below has a branch for one and a branch for two, and
    // reads three for other sizes.
    std::vector<int32_t> values;
  };
  const Shape shapes[] = {{"%d:%02d", {3, 7}},         {"%d:%02d:%02d", {1, 0, 59}}, {"%d", {1234}},
                          {"%d", {-5}},                {"%d/%d", {12, 40}},          {"%2d - %2d", {3, 10}},
                          {"%02d:%02d", {0, 5}},       {"%3d%%", {99}}};
  for (const Shape& s : shapes) {
    Values values;
    for (int32_t v : s.values) values.word(static_cast<uint32_t>(v));
    char buf[64];
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wformat-nonliteral\"")
    const int n = s.values.size() == 1 ? std::snprintf(buf, sizeof buf, s.format, s.values[0])
                  : s.values.size() == 2 ? std::snprintf(buf, sizeof buf, s.format, s.values[0], s.values[1])
                                         : std::snprintf(buf, sizeof buf, s.format, s.values[0], s.values[1], s.values[2]);
    _Pragma("GCC diagnostic pop")
    EXPECT_EQ(print(s.format, values).text, std::string(buf, static_cast<size_t>(n))) << s.format;
  }
  text(kTexts, "PAK FILE 3");
  EXPECT_EQ(print_text("Delete %s?", Values().word(kTexts)), "Delete PAK FILE 3?");
}

TEST_F(Format, TheCasesOfTheLibraryDescriptionPrintAsISOCSays) {
  text(kTexts, "abcdefghij");
  struct Case {
    const char* format;
    Values values;
    const char* expected;
  };
  // Several values sit on a boundary. With the default precision 6, "%g" prints 100000 (exponent
  // 5) in fixed form but 1e6 (exponent 6) in exponential form. "%hu" keeps 16 bits of -1, which is
  // 65535, and 9.999 carries into a new digit as 10.00.
  const Case cases[] = {
      {"no conversion here", {}, "no conversion here"},
      {"%05d", Values().word(static_cast<uint32_t>(-42)), "-0042"},
      {"%-5d|", Values().word(42), "42   |"},
      {"%+d", Values().word(0), "+0"},
      {"% d", Values().word(7), " 7"},
      {"%.0d", Values().word(0), ""},
      {"%hd", Values().word(65535), "-1"},
      {"%hu", Values().word(static_cast<uint32_t>(-1)), "65535"},
      {"%u", Values().word(static_cast<uint32_t>(-1)), "4294967295"},
      {"%lld", Values().doubleword(static_cast<uint64_t>(-1234567890123456789)), "-1234567890123456789"},
      {"%*d|", Values().word(static_cast<uint32_t>(-6)).word(5), "5     |"},
      {"%.3s", Values().word(kTexts), "abc"},
      {"%e", Values().real(1.0), "1.000000e+00"},
      {"%g", Values().real(100000.0), "100000"},
      {"%g", Values().real(1e6), "1e+06"},
      {"%.2f", Values().real(9.999), "10.00"},
      {"%#g", Values().real(1.5), "1.50000"},
      {"%c%c", Values().word('o').word(0x100 + 'k'), "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(print_text(c.format, c.values), c.expected) << c.format;
}

TEST_F(Format, TheConsoleLibraryDiffersFromISOCWhereItsRulesSay) {
  struct Case {
    const char* rule;
    const char* format;
    Values values;
    std::string expected;
  };
  // Bit pattern 1 is the smallest positive subnormal double, about 4.9e-324; building it from bits
  // does not depend on how arithmetic treats subnormals.
  uint64_t subnormal_bits = 1;
  double subnormal;
  std::memcpy(&subnormal, &subnormal_bits, 8);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Some results show how the parser advances. In "%hhd" the first 'h' is the qualifier and the
  // second an unknown conversion that prints itself, leaving "d" as text. In "%10005d" the width
  // grows through 1, 10, 100 and 1000, then the final 5 is read but not counted, so the field is
  // 999 spaces and the digit.
  const Case cases[] = {
      {"'l' sign-extends a 32-bit value", "%lx", Values().word(0x80000000), "ffffffff80000000"},
      {"'l' sign-extends a 32-bit value", "%lu", Values().word(0xFFFFFFFF), "18446744073709551615"},
      {"'hh' is no qualifier", "%hhd", Values().word(5), "hd"},
      {"'z' is no qualifier", "%zd", Values().word(5), "zd"},
      {"'j' is no qualifier", "%jd", Values().word(5), "jd"},
      {"the hash flag prefixes 'o' always", "%#o", Values().word(0), "00"},
      {"the hash flag prefixes 'x' always", "%#x", Values().word(0), "0x0"},
      {"the hash flag prefixes 'u'", "%#u", Values().word(7), "07"},
      {"'p' sign-extends the pointer", "%p", Values().word(0x80001234), "ffffffff80001234"},
      {"'F' is not supported", "%F", Values().real(1.0), "F"},
      {"'a' is not supported", "%a", Values().real(1.0), "a"},
      {"'A' is not supported", "%5A", Values().real(1.0), "    A"},
      {"a subnormal value prints as zero", "%e", Values().real(subnormal), "0.000000e+00"},
      {"infinity prints the game's text", "%f", Values().real(inf), kInfinityText},
      {"infinity prints the game's text after the sign", "%+7.2e", Values().real(inf), std::string("   +") + kInfinityText},
      {"infinity ignores the zero flag", "%-06f|", Values().real(-inf), std::string("-") + kInfinityText + "  |"},
      {"NaN prints the game's text", "%5g", Values().real(nan), std::string("  ") + kNanText},
      {"no digit position left, no rounding", "%.0f", Values().real(0.6), "0"},
      {"round half up", "%.0f", Values().real(2.5), "3"},
      {"round half up", "%.1f", Values().real(0.25), "0.3"},
      {"round half up", "%.1f", Values().real(-3.25), "-3.3"},
      // Three groups of eight digits of the scaled value, the last of them from its rounding.
      {"the digit generation ends after its groups", "%.25f", Values().real(1.0 / 3),
       "0.33333333333333330301" + std::string(5, '0')},
      {"'L' on a floating conversion takes a double", "%Lf", Values().real(1.5), "1.500000"},
      {"the hash flag keeps no trailing zeros of an exponential 'g'", "%#g", Values().real(1e6), "1.e+06"},
      {"width applies to '%'", "%5%", {}, "    %"},
      {"an unknown conversion prints itself", "%y", {}, "y"},
      {"width digits stop counting at 999", "%10005d|", Values().word(1), std::string(999, ' ') + "1|"},
  };
  for (const Case& c : cases) EXPECT_EQ(print_text(c.format, c.values), c.expected) << c.rule << ": " << c.format;

  // 'n' stores the count so far: 16 bits with 'h', 64 bits with 'L', else 32.
  const uint32_t n = scratch(32);
  // The 0xAA fill shows how many bytes a store touches. The 'n' conversions print nothing
  // themselves, so the counts are 3, 3 and 5.
  words(n, {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA});
  EXPECT_EQ(print_text("abc%hn%nde%Ln", Values().word(n).word(n + 4).word(n + 8)), "abcde");
  EXPECT_EQ(mem.read_u32(n), 0x0003AAAAu);  // the halfword at n
  EXPECT_EQ(mem.read_u32(n + 4), 3u);
  EXPECT_EQ(mem.read_u64(n + 8), 5u);
}

// ---- the engine ---------------------------------------------------------------------------------

class Engine : public Format {
 protected:
  static constexpr uint32_t kOutput = 0x80062000;
  // An output function at a console address that records each piece and answers with a0 +
  // count, or 0 from the call numbered `fail_at` on.
  Recorder& counting_output(size_t fail_at = SIZE_MAX) {
    pieces_.clear();
    // The fake gets the running argument in a0, the piece's address in a1 and its length in a2. It
    // records before it compares with fail_at, so a refused piece is listed too and pieces_.size()
    // is the number of the current call.
    return fake(kOutput, "output").does([this, fail_at](uint8_t*, quorl_context* ctx) {
      const uint32_t count = quorl::arg_u32(ctx, quorl::r_a2);
      pieces_.push_back(read_text_n(quorl::arg_u32(ctx, quorl::r_a1), count));
      quorl::set_gpr_s32(ctx, quorl::r_v0, pieces_.size() >= fail_at ? 0 : quorl::arg_u32(ctx, quorl::r_a0) + count);
    });
  }
  // Pieces come with a length and need no terminator, so exactly count bytes are read, zero bytes
  // included.
  std::string read_text_n(uint32_t at, uint32_t count) const {
    std::string s;
    for (uint32_t i = 0; i < count; ++i) s.push_back(static_cast<char>(mem.read_u8(at + i)));
    return s;
  }
  int32_t engine(uint32_t format, uint32_t values) {
    // 0x1000 is a starting value for the running argument, which the fake merely adds to. values
    // is the address of the argument words in memory.
    return call(kit::kPrintFormatted, {.a = {kOutput, 0x1000, format, values}}).v0_s32();
  }
  std::vector<std::string> pieces_;
};

TEST_F(Engine, PrintFormattedSendsTextPaddingAndFieldsInPiecesToItsOutputFunction) {
  Recorder& out = counting_output();
  const uint32_t values = scratch(16);
  words(values, {5, 7});
  text(kFormat, "%41d");
  EXPECT_EQ(engine(kFormat, values), 41);
  EXPECT_EQ(pieces_, (std::vector<std::string>{std::string(32, ' '), std::string(8, ' '), "5"}));
  // The running argument is what the output function gave last.
  ASSERT_EQ(out.count(), 3u);
  EXPECT_EQ(out.calls()[0].a[0], 0x1000u);
  EXPECT_EQ(out.calls()[2].a[0], 0x1000u + 40);

  counting_output();
  text(kFormat, "plain text, no conversion");
  EXPECT_EQ(engine(kFormat, values), 25);
  EXPECT_EQ(pieces_, (std::vector<std::string>{"plain text, no conversion"}));

  counting_output();
  text(kFormat, "a%-3db%03d");
  // The count is 1 + 3 + 1 + 3. Left alignment sends the digit ahead of its two spaces, and the
  // zeros of "%03d" form a piece of their own.
  EXPECT_EQ(engine(kFormat, values), 8);
  EXPECT_EQ(pieces_, (std::vector<std::string>{"a", "5", "  ", "b", "00", "7"}));
}

TEST_F(Engine, AnOutputFunctionAnsweringZeroEndsTheOutputWithTheCountSoFar) {
  const uint32_t values = scratch(16);
  words(values, {123});
  text(kFormat, "ab%5dcd");
  // The pieces have lengths 2, 2, 3 and 2, so the count is the sum of those before the refused
  // one, for example 2 + 2 = 4 when the third is refused. The size check proves that no further
  // call follows.
  for (size_t fail_at = 1; fail_at <= 4; ++fail_at) {
    counting_output(fail_at);
    // Pieces: "ab", "  ", "123", "cd"; the failing one is not counted.
    const int32_t counts[] = {0, 2, 4, 7};
    EXPECT_EQ(engine(kFormat, values), counts[fail_at - 1]) << fail_at;
    EXPECT_EQ(pieces_.size(), fail_at);
  }
}

TEST_F(Engine, ALoneTrailingPercentEndsTheFormatWithoutReadingPastItsTerminator) {
  // The format ends at the last byte of the read-write window: a read beyond it faults.
  constexpr uint32_t kLastByte = 0x9FFFFFFF;
  const uint32_t values = scratch(16);
  for (const std::string ending : {"%", "%-", "%+ 0", "%5", "%.", "%.3", "%l", "%ll", "%h"}) {
    const std::string format = "ab" + ending;
    // Puts the terminator on the last readable byte: "ab%" starts at 0x9FFFFFFC and its zero byte
    // falls on 0x9FFFFFFF.
    const uint32_t at = kLastByte - static_cast<uint32_t>(format.size());
    text(at, format);
    counting_output();
    EXPECT_EQ(engine(at, values), 2) << format;
    EXPECT_EQ(pieces_, (std::vector<std::string>{"ab"})) << format;
  }
  EXPECT_EQ(print("x%").count, 1);
}

// ---- library routines ---------------------------------------------------------------------------

TEST_F(Format, DivisionsStoreQuotientAndRemainderAndStopOnAZeroDenominator) {
  const uint32_t record = scratch(16);
  // Division truncates toward zero, so the remainder takes the numerator's sign: -7 = 2 * -3 - 1.
  run(kit::kLdiv, {record, static_cast<uint32_t>(-7), 2});
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(record)), -3);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(record + 4)), -1);
  struct Case {
    int64_t n, d, q, r;
  };
  const Case cases[] = {{-1000000000000000007, 1000000000, -1000000000, -7},
                        {0x7FFFFFFFFFFFFFFF, 16, 0x07FFFFFFFFFFFFFF, 15},
                        {12345678901234, -10, -1234567890123, 4}};
  for (const Case& c : cases) {
    const uint64_t n = static_cast<uint64_t>(c.n), d = static_cast<uint64_t>(c.d);
    // The record's address takes a0, so the 64-bit numerator skips a1 to start at the even
    // register a2, and the denominator goes to the stack.
    run(kit::kLldiv, {record, 0, static_cast<uint32_t>(n >> 32), static_cast<uint32_t>(n)},
        {static_cast<uint32_t>(d >> 32), static_cast<uint32_t>(d)});
    EXPECT_EQ(static_cast<int64_t>(mem.read_u64(record)), c.q) << c.n << " / " << c.d;
    EXPECT_EQ(static_cast<int64_t>(mem.read_u64(record + 8)), c.r) << c.n << " / " << c.d;
  }
  const auto exits = testing::ExitedWithCode(1);
  // gtest matches the message against the child's stderr, so stdout is redirected there before the
  // call.
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        run(kit::kLdiv, {record, 5, 0});
      },
      exits, "Encountered break at original vram 0x80113990");
  // The lowest 32-bit value divided by -1 would need the quotient 2147483648, which does not fit;
  // it stops at the same address as a zero denominator.
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        run(kit::kLdiv, {record, 0x80000000, static_cast<uint32_t>(-1)});
      },
      exits, "Encountered break at original vram 0x80113990");
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        run(kit::kLldiv, {record, 0, 0, 5}, {0, 0});
      },
      exits, "Encountered break at original vram 0x80113890");
}

TEST_F(Format, StringRoutinesFindTheTerminatorAndCopyNothingForCountZero) {
  text(kTexts, "find me");
  EXPECT_EQ(run(kit::kStrlen, {kTexts}), 7u);
  EXPECT_EQ(run(kit::kStrchr, {kTexts, 'm'}), kTexts + 5);
  EXPECT_EQ(run(kit::kStrchr, {kTexts, 0x100 + 'e'}), kTexts + 6);  // the low byte counts
  EXPECT_EQ(run(kit::kStrchr, {kTexts, 'z'}), 0u);
  EXPECT_EQ(run(kit::kStrchr, {kTexts, 0}), kTexts + 7);
  text(kOut, "keep");
  EXPECT_EQ(run(kit::kMemcpy, {kOut, kTexts, 0}), kOut);
  EXPECT_EQ(read_text(kOut, 16), "keep");
  // Three bytes replace "eep" and no terminator is copied, so the one stored with "keep" still
  // ends the text.
  EXPECT_EQ(run(kit::kMemcpy, {kOut + 1, kTexts, 3}), kOut + 1);
  EXPECT_EQ(read_text(kOut, 16), "kfin");
}

// ---- the bounded form ---------------------------------------------------------------------------

TEST_F(Format, TheBoundedFormCutsTheTextToItsCapacityAndCountsAll) {
  text(kFormat, "%d items of %s");
  text(kTexts, "twelve");
  struct Case {
    uint32_t capacity;
    std::string stored;
  };
  // The full text has 18 characters and the capacity includes the terminator, so 19 is the
  // smallest size that keeps it whole and 18 drops the last letter.
  const Case cases[] = {{9, "42 items"}, {64, "42 items of twelve"}, {19, "42 items of twelve"},
                        {18, "42 items of twelv"}, {1, ""}};
  for (const Case& c : cases) {
    for (uint32_t a = kOut; a < kOut + 80; a += 4) mem.write_u32(a, 0x5A5A5A5A);
    Call k(mem, kStackTop);
    const uint32_t n = game::kit::boundedSprintf(rdram(), &k.ctx(), c.capacity, {kOut, kFormat, 42, kTexts});
    EXPECT_EQ(n, 18u) << c.capacity;
    EXPECT_EQ(k.v0(), 18u);
    EXPECT_EQ(k.sp(), kStackTop);
    EXPECT_EQ(read_text(kOut, 80), c.stored) << c.capacity;
    // Bytes from the capacity on must keep their fill; at capacity 64 there are none left to
    // check.
    for (uint32_t i = c.capacity; i < 64; ++i) EXPECT_EQ(mem.read_u8(kOut + i), 0x5A) << c.capacity << " +" << i;
  }
  // Nothing at all with no room.
  mem.write_u32(kOut, 0x5A5A5A5A);
  Call k(mem, kStackTop);
  EXPECT_EQ(game::kit::boundedSprintf(rdram(), &k.ctx(), 0, {kOut, kFormat, 42, kTexts}), 18u);
  EXPECT_EQ(mem.read_u8(kOut), 0x5A);
}

}  // namespace kit_format_test
}  // namespace
