// The signal processor's vector unit of the audio microcode: every operation and selector against
// the per-lane reference model on random state (both shuffle paths), hand-computed results at the
// edges of the accumulator arithmetic, the element selectors, the DMEM transfers with their
// boundaries and wrap, and the DMA between console memory and DMEM.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "game/audio/microcode/dmem.h"
#include "game/audio/microcode/vector_reference.h"
#include "game/audio/microcode/vector_unit.h"
#include "tests/support/console_memory.h"

namespace {
namespace vector_unit_test {

using game::audio::rsp::Dmem;
using game::audio::rsp::VectorSnapshot;
using game::audio::rsp::VectorUnit;
namespace ref = game::audio::rsp::reference;
using Op = ref::Op;
using Shuffle = VectorUnit::Shuffle;

// The fifteen entries of the name list and of the routine lists below must stand in the order of
// ref::Op's values, because a single integer indexes both and is also cast to Op for the model.
constexpr int kOpCount = 15;
const char* const kOpNames[kOpCount] = {"VMULF", "VMACF", "VMUDH", "VMADH", "VMUDM", "VMUDN", "VMADN", "VMUDL",
                                        "VADD",  "VADDC", "VSUB",  "VAND",  "VXOR",  "VLT",   "VGE"};

using OpFn = void (VectorUnit::*)(int, int, int);
// The selector is a template argument of the unit's routines, so a selector known only at run time
// needs a table of instantiations: one row of member pointers for selector E, in ref::Op's order.
template <int E>
constexpr std::array<OpFn, kOpCount> ops_with() {
  return {&VectorUnit::vmulf<E>, &VectorUnit::vmacf<E>, &VectorUnit::vmudh<E>, &VectorUnit::vmadh<E>,
          &VectorUnit::vmudm<E>, &VectorUnit::vmudn<E>, &VectorUnit::vmadn<E>, &VectorUnit::vmudl<E>,
          &VectorUnit::vadd<E>,  &VectorUnit::vaddc<E>, &VectorUnit::vsub<E>,  &VectorUnit::vand<E>,
          &VectorUnit::vxor<E>,  &VectorUnit::vlt<E>,   &VectorUnit::vge<E>};
}
template <size_t... E>
constexpr std::array<std::array<OpFn, kOpCount>, 16> op_table(std::index_sequence<E...>) {
  // The pack expands to ops_with<0>() through ops_with<15>(), which makes the row index equal to
  // the selector; with 15 operations that is 240 routines.
  return {ops_with<E>()...};
}
// kOps[e][op]: the vector unit's routine of an operation with selector e.
constexpr auto kOps = op_table(std::make_index_sequence<16>());

// Neither index is checked, so e must be 0..15 and op one of the listed operations.
void run(VectorUnit& vu, Op op, int e, int vd, int vs, int vt) { (vu.*kOps[e][static_cast<int>(op)])(vd, vs, vt); }

// The shuffle paths this processor can run.
std::vector<Shuffle> shuffle_paths() {
  // The byte loop needs no special instructions and is tested everywhere. The SSSE3 path joins
  // only where the processor reports support, since executing pshufb without it would fault;
  // there, the tests cover one path.
  std::vector<Shuffle> paths{Shuffle::kBytes};
  if (VectorUnit::ssse3_available()) paths.push_back(Shuffle::kSsse3);
  return paths;
}
const char* path_name(Shuffle s) { return s == Shuffle::kSsse3 ? "pshufb" : "byte loop"; }

// Random halfwords, half of them from the values where saturation, carries and signs turn.
uint16_t edge_or_random(std::mt19937& rng) {
  // Sixteen values, so the modulus below takes bits 1 to 4 of the draw evenly.
  static constexpr uint16_t kEdges[] = {0x0000, 0x0001, 0x0002, 0x7FFE, 0x7FFF, 0x8000, 0x8001, 0xFFFF,
                                        0xFFFE, 0x4000, 0x3FFF, 0xC000, 0x00FF, 0xFF00, 0x0100, 0x8002};
  const uint32_t r = rng();
  // Bit 0 decides between the edge list and a plain random value; neither branch uses that bit
  // again in its value, so the choice does not skew the result.
  if (r & 1) return kEdges[(r >> 1) % std::size(kEdges)];
  return static_cast<uint16_t>(r >> 8);
}

// Fills the accumulator and the flags as well as the registers, because the accumulating
// operations add to the old accumulator and VADD, VSUB, VLT and VGE read the carry flags. A zeroed
// start would hide errors there.
VectorSnapshot random_state(std::mt19937& rng) {
  VectorSnapshot s;
  for (auto& reg : s.v)
    for (auto& lane : reg) lane = edge_or_random(rng);
  for (int l = 0; l < 8; l++) {
    s.acch[l] = edge_or_random(rng);
    s.accm[l] = edge_or_random(rng);
    s.accl[l] = edge_or_random(rng);
    // A flag lane is a full mask, 0xFFFF for set and 0 for clear, so random values from
    // edge_or_random would not be valid here.
    s.vcol[l] = rng() & 1 ? 0xFFFF : 0;
    s.vcoh[l] = rng() & 1 ? 0xFFFF : 0;
    s.vccl[l] = rng() & 1 ? 0xFFFF : 0;
    s.vcch[l] = rng() & 1 ? 0xFFFF : 0;
    s.vce[l] = rng() & 1 ? 0xFFFF : 0;
  }
  return s;
}

// Field-by-field comparison naming the first difference.
::testing::AssertionResult same_state(const VectorSnapshot& got, const VectorSnapshot& want) {
  // Returns the text of the first lane that differs, or an empty string when all eight agree; the
  // callers use emptiness as the sign of equality.
  const auto lanes = [&](const char* name, const uint16_t* g, const uint16_t* w) -> std::string {
    for (int l = 0; l < 8; l++) {
      if (g[l] != w[l]) {
        char text[96];
        std::snprintf(text, sizeof text, "%s lane %d: 0x%04X, want 0x%04X", name, l, g[l], w[l]);
        return text;
      }
    }
    return {};
  };
  std::string diff;
  // The loop ends at the first register that differs, so the message names the lowest one.
  for (int r = 0; r < 32 && diff.empty(); r++) diff = lanes(("v" + std::to_string(r)).c_str(), got.v[r], want.v[r]);
  // The table holds pointers into the two snapshots, so adding a field to the comparison means
  // adding a row here; a field left out would never be compared.
  const std::pair<const char*, std::pair<const uint16_t*, const uint16_t*>> fields[] = {
      {"ACCH", {got.acch, want.acch}}, {"ACCM", {got.accm, want.accm}}, {"ACCL", {got.accl, want.accl}},
      {"VCO-low", {got.vcol, want.vcol}}, {"VCO-high", {got.vcoh, want.vcoh}}, {"VCC-low", {got.vccl, want.vccl}},
      {"VCC-high", {got.vcch, want.vcch}}, {"VCE", {got.vce, want.vce}}};
  for (const auto& [name, arrays] : fields) {
    // Once a difference is known the remaining fields are skipped, so that a later one does not
    // overwrite it.
    if (diff.empty()) diff = lanes(name, arrays.first, arrays.second);
  }
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff;
}

// A zeroed DMEM block of the tests' own.
struct LocalDmem {
  // The Dmem handed out works on this array, so the LocalDmem must outlive it and the vector unit
  // built on it. Tests may read the array directly, at address ^ 3.
  alignas(16) uint8_t bytes[Dmem::kSize] = {};
  Dmem dmem() { return Dmem(bytes); }
};

// ---- operations against the reference -----------------------------------------------------------

TEST(AudioVectorUnit, EveryOperationAndSelectorMatchesTheLaneModel) {
  // The generator is seeded anew for each path, so both shuffle paths get the same 15 * 16 * 150 =
  // 36000 states and register choices, and a failure on one path can be compared with the other.
  for (Shuffle path : shuffle_paths()) {
    LocalDmem local;
    VectorUnit vu(local.dmem(), path);
    // Without this check a constructor that chose another path would leave the requested one
    // untested under its name.
    ASSERT_EQ(vu.shuffle(), path);
    std::mt19937 rng(20240611);
    for (int op = 0; op < kOpCount; op++) {
      for (int e = 0; e < 16; e++) {
        for (int trial = 0; trial < 150; trial++) {
          // The random state serves twice: it is the unit's input through restore, and then the
          // model turns it in place into the expected result. The restore must therefore come
          // before ref::apply.
          VectorSnapshot want = random_state(rng);
          // Registers drawn from a few, so that destination and sources often coincide.
          const int vd = static_cast<int>(rng() % 4), vs = static_cast<int>(rng() % 4), vt = static_cast<int>(rng() % 4);
          vu.restore(want);
          run(vu, static_cast<Op>(op), e, vd, vs, vt);
          ref::apply(want, static_cast<Op>(op), vd, vs, vt, e);
          // The whole state is compared, so a routine that writes a register, accumulator part or
          // flag it should leave alone fails too.
          ASSERT_TRUE(same_state(vu.snapshot(), want))
              << kOpNames[op] << " e=" << e << " v" << vd << ", v" << vs << ", v" << vt << " trial " << trial << " ("
              << path_name(path) << ")";
        }
      }
    }
  }
}

// ---- hand-computed results ----------------------------------------------------------------------

TEST(AudioVectorUnit, HandComputedResults) {
  // Expected halfwords are held as int, so -1 lies outside 0..0xFFFF and can mark a field the step
  // does not check.
  constexpr int kNone = -1;
  // One operation with vs and vt repeated in all eight lanes, and the result expected in every
  // lane.
  struct Step {
    Op op;
    uint16_t vs, vt, vd;
    int acch = kNone, accm = kNone, accl = kNone, vcol = kNone;
  };
  struct Case {
    const char* name;
    bool vco_both;  // VCO-high and VCO-low set in every lane before the first step
    // The steps run on one unit without a reset, so a second step such as VMACF or VADD sees the
    // accumulator or carry of the first.
    std::vector<Step> steps;
  };
  // Worked example, the first VMACF case: 0x7FFF * 0x7FFF doubled is 0x7FFE0002, and VMULF's
  // rounding makes it 0x7FFE8002, result 32766. Adding 0x7FFE0002 gives 0xFFFC8004: ACCM is
  // 0xFFFC, negative if read alone, but ACCH is 0, so the sum is positive and clamps to 0x7FFF. In
  // the ramp case 0xC000 + 0x8000 leaves 0x4000 and a carry, and 0x7FFF + 0 + 1 puts 0x8000 in
  // ACCL while the result clamps to 0x7FFF.
  const Case cases[] = {
      {"VMULF -32768 * -32768", false, {{Op::kVmulf, 0x8000, 0x8000, 0x7FFF, 0x0000, 0x8000, 0x8000}}},
      {"VMULF -1 * 0x7FFF", false, {{Op::kVmulf, 0xFFFF, 0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x8002}}},
      {"VMULF 1 * 0x4000 rounds up", false, {{Op::kVmulf, 1, 0x4000, 1}}},
      {"VMULF 1 * 0x3FFF rounds down", false, {{Op::kVmulf, 1, 0x3FFF, 0, kNone, kNone, 0xFFFE}}},
      {"VMACF saturates on an unsigned-looking ACCM",
       false,
       {{Op::kVmulf, 0x7FFF, 0x7FFF, 32766}, {Op::kVmacf, 0x7FFF, 0x7FFF, 0x7FFF, 0x0000, 0xFFFC}}},
      {"VMACF saturates below",
       false,
       {{Op::kVmulf, 0x8000, 0x7FFF, static_cast<uint16_t>(-32767)},
        {Op::kVmacf, 0x8000, 0x7FFF, 0x8000, 0xFFFF, 0x0002}}},
      {"VMADN positive overflow",
       false,
       {{Op::kVmudn, 0xFFFF, 0x7FFF, 0x8001}, {Op::kVmadn, 0xFFFF, 0x7FFF, 0xFFFF, 0x0000, 0xFFFD, 0x0002}}},
      {"VMADN negative overflow",
       false,
       {{Op::kVmudn, 0xFFFF, 0x8000, 0x8000}, {Op::kVmadn, 0xFFFF, 0x8000, 0x0000, 0xFFFF, 0x0001, 0x0000}}},
      {"VMADN within range", false, {{Op::kVmudn, 2, static_cast<uint16_t>(-3), 0xFFFA}, {Op::kVmadn, 1, 1, 0xFFFB}}},
      {"VMUDM ADPCM scale 0", false, {{Op::kVmudm, 0x8000, 16, 0xFFF8}}},
      {"VMUDM ADPCM scale 11", false, {{Op::kVmudm, 0x8000, 0x8000, 0xC000}}},
      {"VMUDH clamps above", false, {{Op::kVmudh, 300, 200, 0x7FFF, 0x0000, 0xEA60, 0x0000}}},
      {"VMUDH clamps below", false, {{Op::kVmudh, static_cast<uint16_t>(-300), 200, 0x8000}}},
      {"VADDC then VADD: the 32-bit ramp",
       false,
       {{Op::kVaddc, 0xC000, 0x8000, 0x4000, kNone, kNone, kNone, 0xFFFF},
        {Op::kVadd, 0x7FFF, 0x0000, 0x7FFF, kNone, kNone, 0x8000, 0x0000}}},
      {"VLT of equals with both carry flags takes vs", true, {{Op::kVlt, 5, 5, 5, kNone, kNone, kNone, 0}}},
      {"VGE of equals with both carry flags", true, {{Op::kVge, 5, 5, 5, kNone, kNone, kNone, 0}}},
  };
  for (Shuffle path : shuffle_paths()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " (" + path_name(path) + ")");
      LocalDmem local;
      VectorUnit vu(local.dmem(), path);
      // The model starts from the unit's own snapshot, so the two agree before the first step in
      // every field, checked or not.
      VectorSnapshot lanes = vu.snapshot();
      if (c.vco_both) {
        for (int l = 0; l < 8; l++) lanes.vcol[l] = lanes.vcoh[l] = 0xFFFF;
        // The flags were set in the model's copy above; this gives the unit the same ones.
        vu.restore(lanes);
      }
      // Each model keeps its own accumulator and flags from step to step.
      for (const Step& s : c.steps) {
        // Only the source lanes are rewritten. Restoring the model's snapshot into the unit here
        // would also copy its accumulator and flags, and a divergence from the previous step would
        // be lost.
        for (int l = 0; l < 8; l++) {
          lanes.v[1][l] = s.vs;
          lanes.v[2][l] = s.vt;
          vu.set_element(1, l, s.vs);
          vu.set_element(2, l, s.vt);
        }
        run(vu, s.op, 0, 3, 1, 2);
        ref::apply(lanes, s.op, 3, 1, 2, 0);
        // The hand-computed numbers are held against the unit and the model alike, so an error
        // shared by both, which the random comparison cannot see, shows up here.
        for (const VectorSnapshot& got : {vu.snapshot(), lanes}) {
          for (int l = 0; l < 8; l++) {
            EXPECT_EQ(got.v[3][l], s.vd) << "lane " << l;
            if (s.acch != kNone) {
              EXPECT_EQ(got.acch[l], s.acch);
            }
            if (s.accm != kNone) {
              EXPECT_EQ(got.accm[l], s.accm);
            }
            if (s.accl != kNone) {
              EXPECT_EQ(got.accl[l], s.accl);
            }
            if (s.vcol != kNone) {
              EXPECT_EQ(got.vcol[l], s.vcol);
            }
          }
        }
      }
      // Both compares clear VCO and VCC-high; VCC-low is the compare result.
      if (c.vco_both) {
        const VectorSnapshot got = vu.snapshot();
        // Both operands are 5, so the result register reads 5 whichever source is picked, and
        // VCC-low alone shows the decision. With both carry flags set, equal lanes count as less:
        // true for VLT, false for VGE. These cases have a single step, so steps[0] is the compare.
        const uint16_t want_vccl = c.steps[0].op == Op::kVlt ? 0xFFFF : 0;
        for (int l = 0; l < 8; l++) {
          EXPECT_EQ(got.vccl[l], want_vccl);
          EXPECT_EQ(got.vcoh[l], 0);
          EXPECT_EQ(got.vcch[l], 0);
        }
      }
    }
  }
}

TEST(AudioVectorUnit, ElementSelectorsPickTheTableLanes) {
  // Row e lists the source lane of vt that each lane receives: 0 and 1 take the vector as it is, 2
  // and 3 repeat one lane of each pair, 4 to 7 one lane of each half, and 8 to 15 lane e - 8
  // everywhere.
  const std::array<int, 8> lanes[16] = {
      {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 2, 2, 4, 4, 6, 6}, {1, 1, 3, 3, 5, 5, 7, 7},
      {0, 0, 0, 0, 4, 4, 4, 4}, {1, 1, 1, 1, 5, 5, 5, 5}, {2, 2, 2, 2, 6, 6, 6, 6}, {3, 3, 3, 3, 7, 7, 7, 7},
      {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3, 3, 3},
      {4, 4, 4, 4, 4, 4, 4, 4}, {5, 5, 5, 5, 5, 5, 5, 5}, {6, 6, 6, 6, 6, 6, 6, 6}, {7, 7, 7, 7, 7, 7, 7, 7}};
  for (Shuffle path : shuffle_paths()) {
    LocalDmem local;
    VectorUnit vu(local.dmem(), path);
    for (int e = 0; e < 16; e++) {
      SCOPED_TRACE("selector " + std::to_string(e) + " (" + path_name(path) + ")");
      for (int l = 0; l < 8; l++) {
        // ANDing with all ones passes the selected vt lanes through unchanged, so the result
        // register shows the selection itself.
        vu.set_element(1, l, 0xFFFF);
        vu.set_element(2, l, static_cast<uint16_t>(0x0100 * l + 0x0A));  // distinct bytes in both halves
      }
      run(vu, Op::kVand, e, 3, 1, 2);
      // For example, selector 6 puts lane 6 into lane 5, so that lane must read 0x060A.
      for (int l = 0; l < 8; l++) EXPECT_EQ(vu.element(3, l), 0x0100 * lanes[e][l] + 0x0A) << "lane " << l;
    }
  }
}

// ---- transfers -----------------------------------------------------------------------------------

class AudioVectorTransfers : public ::testing::Test {
 protected:
  // Tests also call this between transfers to start afresh. It resets DMEM and register 1 and
  // leaves the other registers as they were. The factor 7 is odd, so the pattern repeats only
  // after 256 bytes and a transfer from a slightly wrong address is noticed.
  void SetUp() override {
    for (uint32_t a = 0; a < Dmem::kSize; a++) dmem.set_u8(a, static_cast<uint8_t>(a * 7 + 1));
    // Register 1's byte elements 0xA0..0xAF.
    for (int e = 0; e < 8; e++) vu.set_element(1, e, static_cast<uint16_t>((0xA0 + 2 * e) << 8 | (0xA1 + 2 * e)));
  }
  // Byte element b of register vr.
  uint8_t byte(int vr, int b) const {
    // Byte elements count from the high half of element 0, so even ones are high bytes: byte
    // element 9 is the low byte of element 4.
    const uint16_t e = vu.element(vr, b / 2);
    return static_cast<uint8_t>(b % 2 == 0 ? e >> 8 : e);
  }
  // Must use the same formula as SetUp. The address is reduced first, so expectations can run past
  // the end: pattern(0x1002) is pattern(2).
  uint8_t pattern(uint32_t a) const { return static_cast<uint8_t>((a % Dmem::kSize) * 7 + 1); }
  // Register 1's bytes after a load: DMEM bytes from `from` into byte elements [first, first + n).
  void expect_loaded(int first, int n, uint32_t from) {
    // All sixteen bytes are checked: those outside the loaded range must still hold the 0xA0 + b
    // of SetUp. With n = 0 nothing may have changed.
    for (int b = 0; b < 16; b++) {
      const bool loaded = b >= first && b < first + n;
      EXPECT_EQ(byte(1, b), loaded ? pattern(from + b - first) : 0xA0 + b) << "byte element " << b;
    }
  }
  // DMEM after a store: register 1's byte elements [first, first + n) at `at`, the rest untouched.
  void expect_stored(uint32_t at, int first, int n) {
    for (uint32_t a = 0; a < Dmem::kSize; a++) {
      // The unsigned difference wraps, and 4096 divides 2^32, so this is the distance forward from
      // `at` around DMEM. For a store at 0xFFE, address 0x001 gives 3 and expects byte element 3.
      const uint32_t i = (a - at) % Dmem::kSize;
      const uint8_t want = i < static_cast<uint32_t>(n) ? static_cast<uint8_t>(0xA0 + first + i) : pattern(a);
      ASSERT_EQ(dmem.u8(a), want) << "DMEM " << a;
    }
  }

  // The order of these members matters: each of the next two is initialised from the one declared
  // before it.
  LocalDmem local;
  Dmem dmem = local.dmem();
  VectorUnit vu{dmem};
};

TEST_F(AudioVectorTransfers, LoadsStopAtTheirBoundaries) {
  // LQV 5 bytes past a boundary (base + 16 * off): 11 bytes, the top five byte elements kept.
  vu.lqv(1, 0x105 - 32, 2);
  // The bytes 0x105 to 0x10F go to byte elements 0 to 10, 16 - 5 = 11 of them.
  expect_loaded(0, 11, 0x105);
  // Starting again from the pattern keeps bytes of the previous load from passing for bytes of the
  // next.
  SetUp();
  // LRV at the same address: the 5 bytes below it, into the top byte elements.
  vu.lrv(1, 0x105, 0);
  expect_loaded(11, 5, 0x100);
  SetUp();
  // LRV at an aligned address: nothing.
  vu.lrv(1, 0x100, 0);
  expect_loaded(0, 0, 0);
  SetUp();
  // LQV aligned: the whole quadword.
  vu.lqv(1, 0x100, 0);
  expect_loaded(0, 16, 0x100);
  SetUp();
  // LSV into element 7 (base + 2 * off), LDV into the upper half at an unaligned address.
  vu.lsv(1, 14, 0x200, -3);
  // 0x200 - 3 * 2 is 0x1FA; byte offset 14 is element 7.
  expect_loaded(14, 2, 0x1FA);
  SetUp();
  vu.ldv(1, 8, 0x203, 1);
  // The offset counts doublewords, so the address is 0x203 + 8. The eight bytes run through 0x212,
  // past the boundary at 0x210 where LQV would have stopped.
  expect_loaded(8, 8, 0x20B);
  SetUp();
  // MTC2 with e = 8: element 4, the high byte into byte element 8.
  vu.mtc2(1, 8, 0xFFFF1234u);
  // The upper half of the 32-bit source is dropped, and the neighbouring byte elements 7 and 10
  // keep their values.
  EXPECT_EQ(byte(1, 8), 0x12);
  EXPECT_EQ(byte(1, 9), 0x34);
  EXPECT_EQ(byte(1, 7), 0xA7);
  EXPECT_EQ(byte(1, 10), 0xAA);
}

TEST_F(AudioVectorTransfers, StoresStopAtTheirBoundariesAndWrap) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers and get the
    // fixture's unit as an argument.
    void (*store)(VectorUnit&);
    uint32_t at;
    int first, n;
  };
  // The offset is scaled by the size of the transfer: SSV at 0x300 with offset 3 stores at 0x306,
  // SQV at 0x310 with offset -1 at 0x300. SQV from 0x30B stops after 0x30F, hence five bytes,
  // while SDV goes on across boundaries.
  const Case cases[] = {
      {"SSV", [](VectorUnit& v) { v.ssv(1, 0x300, 3); }, 0x306, 0, 2},
      {"SSV of element 4", [](VectorUnit& v) { v.ssv(1, 8, 0x301, 0); }, 0x301, 8, 2},
      {"SDV unaligned", [](VectorUnit& v) { v.sdv(1, 0, 0x303, 0); }, 0x303, 0, 8},
      {"SDV upper half", [](VectorUnit& v) { v.sdv(1, 8, 0x300, 1); }, 0x308, 8, 8},
      {"SQV up to the boundary", [](VectorUnit& v) { v.sqv(1, 0x30B, 0); }, 0x30B, 0, 5},
      {"SQV aligned", [](VectorUnit& v) { v.sqv(1, 0x310, -1); }, 0x300, 0, 16},
      {"SDV across the end of DMEM", [](VectorUnit& v) { v.sdv(1, 0, 0xFFE, 0); }, 0xFFE, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.store(vu);
    expect_stored(c.at, c.first, c.n);
  }
}

TEST_F(AudioVectorTransfers, AccessesWrapAtTheEndOfDmem) {
  // A word at 0xFFE touches 0xFFE, 0xFFF, 0x000 and 0x001.
  dmem.set_u32(0xFFE, 0x11223344);
  // The array keeps the bytes of every 32-bit word in reverse, so DMEM address a is found at index
  // a ^ 3: 0xFFE is at 0xFFD.
  EXPECT_EQ(local.bytes[0xFFE ^ 3], 0x11);
  EXPECT_EQ(local.bytes[0xFFF ^ 3], 0x22);
  EXPECT_EQ(local.bytes[0x000 ^ 3], 0x33);
  EXPECT_EQ(local.bytes[0x001 ^ 3], 0x44);
  EXPECT_EQ(local.bytes[0x002 ^ 3], pattern(0x002));
  EXPECT_EQ(local.bytes[0xFFD ^ 3], pattern(0xFFD));
  EXPECT_EQ(dmem.u32(0xFFE), 0x11223344u);
  // A halfword at the last address takes its high byte from 0xFFF and its low byte from 0x000.
  EXPECT_EQ(dmem.u16(0xFFF), 0x2233);
  // LDV across the end, and an address past 4096 taken modulo 4096.
  SetUp();
  vu.ldv(1, 0, 0xFFC, 0);
  expect_loaded(0, 8, 0xFFC);
  // 0x1120 modulo 4096 is 0x120, so both registers must receive the same quadword.
  vu.lqv(2, 0x1000 + 0x120, 0);
  vu.lqv(3, 0x120, 0);
  for (int e = 0; e < 8; e++) EXPECT_EQ(vu.element(2, e), vu.element(3, e));
}

// The unit runs on without a reset between trials, so loads bring in data that later stores write
// elsewhere. The model is set to the unit's state before each transfer, which keeps a failure tied
// to the transfer named in the message.
TEST_F(AudioVectorTransfers, RandomTransfersMatchTheLaneModel) {
  LocalDmem reference_local;
  Dmem reference_dmem = reference_local.dmem();
  std::mt19937 rng(7);
  using T = ref::Transfer;
  for (int trial = 0; trial < 4000; trial++) {
    // The range must match the seven kinds handled in the switch; a new kind needs both the
    // modulus and a case.
    const auto kind = static_cast<T>(rng() % 7);
    const int vt = static_cast<int>(rng() % 3);
    // Bases reach 0x13FF and the offsets are signed, so addresses beyond 4096 and below zero both
    // occur and must wrap alike in the unit and the model.
    const uint32_t base = rng() % 0x1400;  // past the end too
    const auto off = static_cast<int32_t>(rng() % 9) - 4;
    const bool any_even = kind == T::kLsv || kind == T::kSsv;
    // Halfword transfers get an even byte element from 0 to 14, doubleword transfers 0 or 8. LQV,
    // LRV and SQV take no element on the unit; for them e goes to the model alone.
    const int e = any_even ? 2 * static_cast<int>(rng() % 8) : 8 * static_cast<int>(rng() % 2);
    VectorSnapshot want = vu.snapshot();
    // Taken before the transfer, like the snapshot, so that the unit's store is not copied into
    // the model's memory.
    std::memcpy(reference_local.bytes, local.bytes, Dmem::kSize);
    switch (kind) {
      case T::kLdv: vu.ldv(vt, e, base, off); break;
      case T::kLqv: vu.lqv(vt, base, off); break;
      case T::kLrv: vu.lrv(vt, base, off); break;
      case T::kLsv: vu.lsv(vt, e, base, off); break;
      case T::kSdv: vu.sdv(vt, e, base, off); break;
      case T::kSqv: vu.sqv(vt, base, off); break;
      case T::kSsv: vu.ssv(vt, e, base, off); break;
    }
    ref::transfer(want, reference_dmem, kind, vt, e, base, off);
    // Registers and DMEM are both compared for every kind, so a load that writes memory or a store
    // that changes a register fails too.
    ASSERT_TRUE(same_state(vu.snapshot(), want)) << "transfer " << static_cast<int>(kind) << " at " << base << " + " << off;
    ASSERT_EQ(std::memcmp(reference_local.bytes, local.bytes, Dmem::kSize), 0)
        << "transfer " << static_cast<int>(kind) << " at " << base << " + " << off;
  }
}

// ---- DMA -----------------------------------------------------------------------------------------

class AudioVectorDma : public testsupport::ConsoleMemoryTest {
 protected:
  void SetUp() override {
    std::vector<uint8_t> bytes(0x40);
    // Byte i lies at 0x80123440 + i, so every byte equals the low byte of its own address:
    // 0x80123470 holds 0x70. The later expectations use this.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(0x40 + i);
    mem.write_bytes(0x80123440u, bytes);
  }
  LocalDmem local;
  Dmem dmem = local.dmem();
};

TEST_F(AudioVectorDma, ConsoleAddressesAreEightByteAlignedAnd24Bit) {
  struct Case {
    // The length register holds the byte count less one: 7 copies eight bytes.
    uint32_t console, length_register;
    uint32_t from;  // physical address of the first byte copied
  };
  const Case cases[] = {
      {0x00123457, 7, 0x123450},   // the low three bits dropped
      {0x7F123457, 7, 0x123450},   // bits 24 and up ignored
      {0x80123448, 15, 0x123448},  // a KSEG0 address reads its physical place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    std::memset(local.bytes, 0xEE, sizeof local.bytes);
    game::audio::rsp::dma_to_dmem(rdram(), dmem, 0x100, c.console, c.length_register);
    // The loop goes one byte past the copy, where the 0xEE fill must have survived; the byte
    // before the copy is checked after the loop.
    for (uint32_t i = 0; i <= c.length_register + 1; i++) {
      const uint8_t want = i <= c.length_register ? mem.read_u8(0x80000000u + c.from + i) : 0xEE;
      EXPECT_EQ(dmem.u8(0x100 + i), want) << "DMEM " << 0x100 + i;
    }
    EXPECT_EQ(dmem.u8(0xFF), 0xEE);
  }
}

TEST_F(AudioVectorDma, ZeroLengthCopiesNothingAndDmemWraps) {
  std::memset(local.bytes, 0xEE, sizeof local.bytes);
  const std::vector<uint8_t> before = mem.read_bytes(0x80123440u, 0x40);
  // 0xFFFFFFFF is a count of zero less one. Adding the one back wraps to 0, so neither direction
  // may move a byte.
  game::audio::rsp::dma_to_dmem(rdram(), dmem, 0x100, 0x123440, 0xFFFFFFFF);
  game::audio::rsp::dma_to_console(rdram(), dmem, 0x100, 0x123440, 0xFFFFFFFF);
  for (uint32_t a = 0; a < Dmem::kSize; a++) ASSERT_EQ(dmem.u8(a), 0xEE);
  EXPECT_EQ(mem.read_bytes(0x80123440u, 0x40), before);

  // 16 bytes to DMEM 0xFF8: eight at the end, eight from 0x000.
  game::audio::rsp::dma_to_dmem(rdram(), dmem, 0xFF8, 0x123440, 15);
  // From i = 8 on the address is 0x1000 or more, and u8 wraps it to the start of DMEM, where the
  // second half must lie.
  for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(dmem.u8(0xFF8 + i), 0x40 + i) << i;
  EXPECT_EQ(dmem.u8(0x008), 0xEE);
  EXPECT_EQ(dmem.u8(0xFF7), 0xEE);
  // And back, from the same wrapped place, to console memory.
  game::audio::rsp::dma_to_console(rdram(), dmem, 0xFF8, 0x123460, 15);
  // The target held 0x60 to 0x6F before, so equality with the source shows that the copy back took
  // place.
  EXPECT_EQ(mem.read_bytes(0x80123460u, 16), mem.read_bytes(0x80123440u, 16));
  // The first byte after the target still has its value from SetUp.
  EXPECT_EQ(mem.read_u8(0x80123470u), 0x70);
}

TEST_F(AudioVectorDma, ExactlyTheLengthIsCopiedEitherWay) {
  struct Case {
    // Here the length is the plain byte count; the calls below subtract the one.
    uint32_t dmem, length;
  };
  // Word-aligned DMEM addresses move whole words and then the bytes left; others byte by byte.
  const Case cases[] = {{0x100, 1}, {0x100, 5}, {0x100, 7}, {0x100, 12}, {0x102, 6}, {0x103, 9}, {0xFFC, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE("DMEM " + std::to_string(c.dmem) + ", " + std::to_string(c.length) + " bytes");
    std::memset(local.bytes, 0xEE, sizeof local.bytes);
    game::audio::rsp::dma_to_dmem(rdram(), dmem, c.dmem, 0x123440, c.length - 1);
    // Four bytes beyond the end are checked, enough to catch a last partial word copied whole.
    for (uint32_t i = 0; i < c.length + 4; i++) {
      EXPECT_EQ(dmem.u8(c.dmem + i), i < c.length ? 0x40 + i : 0xEE) << "DMEM +" << i;
    }
    EXPECT_EQ(dmem.u8(c.dmem - 1), 0xEE);
    // Back to console memory from the same place.
    std::vector<uint8_t> fill(0x20, 0xDD);
    // This area lies outside the bytes written by SetUp, and its 0x20 bytes cover the longest case
    // with its margin, 12 + 4. The different fill tells untouched console bytes from the 0xEE of
    // DMEM.
    mem.write_bytes(0x80123500u, fill);
    game::audio::rsp::dma_to_console(rdram(), dmem, c.dmem, 0x123500, c.length - 1);
    for (uint32_t i = 0; i < c.length + 4; i++) {
      EXPECT_EQ(mem.read_u8(0x80123500u + i), i < c.length ? 0x40 + i : 0xDD) << "console +" << i;
    }
  }
}

}  // namespace vector_unit_test
}  // namespace
