// The audio microcode's command loop and its data-movement and mixing commands, run as audio tasks
// through the runtime's task runner over a synthetic data segment (jump table, constants) and
// command lists in console memory; results are read back from console memory, mostly through
// SAVEBUFF commands that dump all of DMEM at the end of the list.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/game/audio/ucode_fixture.h"

namespace {
namespace ucode_commands_test {

using namespace ucodetest;

// ---- the command loop ----------------------------------------------------------------------------

TEST_F(AudioUcode, ListsRunInChunksOf320Bytes) {
  // 41 commands: the dump inside the first chunk, then one more that saves the command buffer.
  std::vector<Cmd> list(38, noop());
  list[1] = noop(0x12345678);
  list.push_back(savebuff(0x000, 0x800, kDump));
  list.push_back(savebuff(0x800, 0x800, kDump + 0x800));
  list.push_back(savebuff(0x2B0, 16, kOut));
  ASSERT_TRUE(run(list));
  // The first chunk was 320 bytes: the codebook area after it keeps the data segment's bytes.
  listed.resize(40);
  EXPECT_TRUE(same_dmem(dumped(), staged()));
  // The second chunk, 8 bytes from list + 320, took the first command's place only.
  EXPECT_EQ(mem.read_u32(kOut), list[40].w0);
  EXPECT_EQ(mem.read_u32(kOut + 4), list[40].w1);
  EXPECT_EQ(mem.read_u32(kOut + 12), 0x12345678u);
}

TEST_F(AudioUcode, ExtraEntryPoints) {
  struct Case {
    const char* name;
    uint32_t op;
    bool fetches_past_the_list;
  };
  const Case cases[] = {
      {"0x10EC does not count", kOpSkip, true},
      {"0x17D4 counts and does nothing", kOpNoOp, false},
      {"0x12B0 stores w1's low half at 0xFEA", kOpSetVolTail, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // A command waiting in the command buffer just past the three of the list.
    set_data_cmd(0x2B0 + 24, savebuff(0x4F0, 8, kOut));
    ASSERT_TRUE(run_and_dump({{c.op << 24 | 0x123456, 0x9876BEEF}}));
    std::vector<uint8_t> want = staged();
    if (c.op == kOpSetVolTail) put_bytes(want, 0xFEA, {0xBE, 0xEF});
    EXPECT_TRUE(same_dmem(dumped(), want));
    EXPECT_EQ(mem.read_u32(kOut) != 0xEEEEEEEEu, c.fetches_past_the_list);
  }
}

// ---- data movement -------------------------------------------------------------------------------

TEST_F(AudioUcode, ClearbuffClearsBlocksOf16) {
  struct Case {
    uint32_t dmem, count;
    uint32_t from, bytes;  // cleared: [from, from + bytes) modulo 4096
  };
  const Case cases[] = {
      {0xCB0, 736, 0xCB0, 736},   // both wet buffers, up to 0xF8F
      {0x600, 0, 0x600, 16},      {0x600, 16, 0x600, 16},
      {0x600, 0xFFFF, 0x600, 16},  // -1
      {0x600, 17, 0x600, 32},     {0x604, 33, 0x604, 48},
      {0xFF0, 32, 0xFF0, 32},     // wraps into the jump table
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("clear " + std::to_string(c.count) + " at " + std::to_string(c.dmem));
    SetUp();
    // Read DMEM itself: a cleared jump table sends any later command elsewhere.
    ASSERT_TRUE(run({clearbuff(c.dmem, c.count)}));
    std::vector<uint8_t> want = staged();
    put_bytes(want, c.from, std::vector<uint8_t>(c.bytes, 0));
    EXPECT_TRUE(same_dmem(dmem_now(), want));
  }
}

TEST_F(AudioUcode, TransfersLandWhereTheirWordsSay) {
  std::vector<uint8_t> source(0x80);
  for (size_t i = 0; i < source.size(); i++) source[i] = static_cast<uint8_t>(0x80 + i);
  mem.write_bytes(kSource, source);
  ASSERT_TRUE(run_and_dump({
      loadbuff(0x600, 16, kSource + 5),  // low bits 101: from kSource
      loadbuff(0x700, 0, kSource),       // nothing
      loadadpcm(32, kSource + 0x40),
      setloop(0x00123456),
      savebuff(0x600, 12, kOut + 3),  // to kOut, 12 bytes
  }));
  std::vector<uint8_t> want = staged();
  put_bytes(want, 0x600, {source.begin(), source.begin() + 16});
  put_bytes(want, 0x3F0, {source.begin() + 0x40, source.begin() + 0x60});
  put_bytes(want, 0x00E, {0x00, 0x12, 0x34, 0x56});
  EXPECT_TRUE(same_dmem(dumped(), want));
  EXPECT_EQ(mem.read_bytes(kOut, 12), std::vector<uint8_t>(source.begin(), source.begin() + 12));
  EXPECT_EQ(mem.read_u8(kOut + 12), 0xEE);
}

TEST_F(AudioUcode, DmemmoveMovesWholeBlocks) {
  std::vector<uint8_t> s(32);
  for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<uint8_t>(0xC0 + i);
  mem.write_bytes(kSource, s);
  ASSERT_TRUE(run_and_dump({
      loadbuff(0x800, 32, kSource),
      dmemmove(0x800, 0x808, 32),  // overlapping, 8 bytes up
      dmemmove(0x900, 0xA00, 1),   // a count of 1 moves a block
  }));
  std::vector<uint8_t> want = staged();
  // S0-S7, S0-S15, S8-S15, S24-S31: each block is loaded whole before it is stored.
  std::vector<uint8_t> moved;
  moved.insert(moved.end(), s.begin(), s.begin() + 8);
  moved.insert(moved.end(), s.begin(), s.begin() + 16);
  moved.insert(moved.end(), s.begin() + 8, s.begin() + 16);
  moved.insert(moved.end(), s.begin() + 24, s.begin() + 32);
  put_bytes(want, 0x800, moved);
  put_bytes(want, 0xA00, {want.begin() + 0x900, want.begin() + 0x910});
  EXPECT_TRUE(same_dmem(dumped(), want));
}

// ---- mixing --------------------------------------------------------------------------------------

TEST_F(AudioUcode, InterleavePairsDryLeftAndRight) {
  for (uint32_t i = 0; i < 184; i++) {
    mem.write_u16(kSource + 2 * i, static_cast<uint16_t>(i + 1));
    mem.write_u16(kSource + 0x200 + 2 * i, static_cast<uint16_t>(-static_cast<int32_t>(i + 1)));
  }
  ASSERT_TRUE(run({loadbuff(0x9D0, 368, kSource), loadbuff(0xB40, 368, kSource + 0x200), interleave(),
                   savebuff(0x4F0, 736, kOut)}));
  for (uint32_t i = 0; i < 184; i++) {
    ASSERT_EQ(mem.read_u32(kOut + 4 * i), (i + 1) << 16 | static_cast<uint16_t>(-static_cast<int32_t>(i + 1)))
        << "pair " << i;
  }
  EXPECT_EQ(mem.read_u8(kOut + 736), 0xEE);
}

TEST_F(AudioUcode, MixerRoundsOnceAndClampsOnce) {
  struct Case {
    int16_t out, in;
    uint16_t weight, gain;
    int16_t result;
  };
  const Case cases[] = {
      {1, 1, 0x2000, 0x2000, 1},  // rounding each product on its own would give 0
      {0x4000, 0x4000, 0x7FFF, 0x7FFF, 32767},
      {30000, 30000, 0x7FFF, 0x7FFF, 32767},
      {-30000, -30000, 0x7FFF, 0x7FFF, -32768},
      {100, 1000, 0x7FFF, 0x4000, 600},
      {-1000, 500, 0xC000, 0x8000, 0},  // negative weight and gain: 500 - 500
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.out) + " with " + std::to_string(c.in));
    SetUp();
    set_data_u16(0x05A, c.weight);
    for (uint32_t i = 0; i < 184; i++) {
      mem.write_u16(kSource + 2 * i, static_cast<uint16_t>(c.out));
      mem.write_u16(kSource + 0x200 + 2 * i, static_cast<uint16_t>(c.in));
    }
    ASSERT_TRUE(run({loadbuff(0x9D0, 368, kSource), loadbuff(0xCB0, 368, kSource + 0x200), mixer(c.gain, 0xCB0, 0x9D0),
                     savebuff(0x9D0, 370, kOut), savebuff(0xCB0, 368, kOut + 0x200)}));
    for (uint32_t i = 0; i < 184; i++) {
      ASSERT_EQ(static_cast<int16_t>(mem.read_u16(kOut + 2 * i)), c.result) << "sample " << i;
      ASSERT_EQ(static_cast<int16_t>(mem.read_u16(kOut + 0x200 + 2 * i)), c.in) << "input " << i;
    }
    // The sample after the buffer is not touched.
    EXPECT_EQ(mem.read_u16(kOut + 368), (data[0x9D0 + 368] << 8) | data[0x9D0 + 369]);
  }
}

TEST_F(AudioUcode, MixerReadsItsInputBeforeStoringTheBlockBelow) {
  constexpr int16_t kWeight = 0x5000, kGain = 0x3000;
  // 192 samples v[j] at 0x600; the output is the 184 from v[8] on.
  std::vector<int16_t> v(192);
  for (size_t j = 0; j < v.size(); j++) v[j] = static_cast<int16_t>(static_cast<int>(j) * 331 - 30000);
  struct Case {
    const char* name;
    uint32_t input;  // DMEM; the output is at 0x610
    int shift;       // input sample i is v[i + shift]
  };
  const Case cases[] = {{"input is the output", 0x610, 8}, {"input one block below the output", 0x600, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    set_data_u16(0x05A, static_cast<uint16_t>(kWeight));
    for (size_t j = 0; j < v.size(); j++) mem.write_u16(kSource + 2 * static_cast<uint32_t>(j), static_cast<uint16_t>(v[j]));
    ASSERT_TRUE(run({loadbuff(0x600, 384, kSource), mixer(kGain, c.input, 0x610), savebuff(0x610, 368, kOut)}));
    // Every block reads unmixed values.
    for (int i = 0; i < 184; i++) {
      ASSERT_EQ(static_cast<int16_t>(mem.read_u16(kOut + 2 * i)), mix(v[i + 8], v[i + c.shift], kWeight, kGain))
          << "sample " << i;
    }
  }
}

TEST_F(AudioUcode, SetvolWritesTheEnvelopeWords) {
  struct Case {
    uint32_t flags;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> writes;
  };
  const Case cases[] = {
      {0, {{0xFE0, {0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF}}}},
      {2, {{0xFE0, {0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF}}}},
      {4, {{0xFE6, {0x12, 0x34}}, {0xFE8, {0x89, 0xAB, 0xCD, 0xEF}}}},
      {6, {{0xFF0, {0x12, 0x34}}, {0xFEC, {0x89, 0xAB, 0xCD, 0xEF}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags));
    SetUp();
    ASSERT_TRUE(run_and_dump({setvol(c.flags, 0x1234, 0x89ABCDEF)}));
    std::vector<uint8_t> want = staged();
    for (const auto& [at, bytes] : c.writes) put_bytes(want, at, bytes);
    EXPECT_TRUE(same_dmem(dumped(), want));
  }
}

// ---- tasks ---------------------------------------------------------------------------------------

TEST_F(AudioUcode, ATaskSeesTheLastTasksBytesAt0xF80Only) {
  std::vector<uint8_t> left(64);
  for (size_t i = 0; i < left.size(); i++) left[i] = static_cast<uint8_t>(0x30 + i);
  mem.write_bytes(kSource, left);
  ASSERT_TRUE(run({loadbuff(0xF80, 64, kSource), clearbuff(0x9D0, 64)}));
  ASSERT_TRUE(run_and_dump({}));
  std::vector<uint8_t> want = staged();
  put_bytes(want, 0xF80, left);
  EXPECT_TRUE(same_dmem(dumped(), want));
}

TEST_F(AudioUcode, AnUnknownEntryPointFailsTheTaskWithARegisterDump) {
  set_data_u16(2 * kOpSpare, 0x0ABC);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(run({noop(), {kOpSpare << 24, 0x55AA}}));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "RSP ucode 2 exited unexpectedly. exit_reason: 3\n");
  std::string format =
      "Unhandled jump target 0x1ABC in microcode n_aspMain, coming from "
      "\\[port/pc/quorl/generated/n_aspMain:[0-9]+\\]\nRegister dump: r0  = 00000000";
  for (int r = 1; r < 32; r++) {
    format += r % 8 == 0 ? "\n               " : " ";
    char name[8];
    std::snprintf(name, sizeof name, "r%-2d", r);
    format += std::string(name) + " = [0-9A-F]{8}";
  }
  format += "\n";
  EXPECT_TRUE(std::regex_match(out, std::regex(format))) << out;
}

TEST_F(AudioUcode, AListThatCanNeverEndFailsTheTask) {
  // Every opcode goes to 0x10EC and DMEM holds nothing else: no command ever counts.
  std::fill(data.begin(), data.end(), 0);
  for (uint32_t op = 0; op < 128; op++) set_data_u16(2 * op, static_cast<uint16_t>(entry::kSkip));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(run({noop()}));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RSP ucode 2 exited unexpectedly. exit_reason: 4\n");
  EXPECT_EQ(out.rfind("The command list of microcode n_aspMain never ends", 0), 0u) << out;
}

}  // namespace ucode_commands_test
}  // namespace
