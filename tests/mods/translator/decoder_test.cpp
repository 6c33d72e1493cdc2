#include <gtest/gtest.h>

#include <capstone/capstone.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mods/translator/decoder.h"
#include "tests/support/temp_dir.h"

namespace Mipsforge {
namespace {
namespace decoder_test {

constexpr uint32_t kBase = 0x80000000;

InstrId id_of(std::string_view mnemonic) {
  for (size_t n = 0; n < kInstrIdCount; ++n)
    if (instr_mnemonic(static_cast<InstrId>(n)) == mnemonic) return static_cast<InstrId>(n);
  return InstrId::invalid;
}

// One line of the assembled list: its text, its word, and the fields its comment names in
// operand order.
struct Line {
  std::string text;
  std::string mnemonic;
  uint32_t word = 0;
  std::vector<std::pair<std::string, std::string>> fields;
};

std::vector<Line> assembled_lines() {
  const auto source = testsupport::read_file(VELK_DECODER_SOURCE);
  const auto binary = testsupport::read_file(VELK_DECODER_WORDS);
  std::istringstream in(std::string(source.begin(), source.end()));
  std::vector<Line> lines;
  bool started = false;
  for (std::string s; std::getline(in, s);) {
    if (s == "words:") {
      started = true;
      continue;
    }
    if (!started || s.size() < 9 || s.compare(0, 8, "        ") != 0) continue;
    Line line;
    const size_t hash = s.find('#');
    line.text = s.substr(8, hash == std::string::npos ? std::string::npos : hash - 8);
    std::istringstream words(line.text);
    words >> line.mnemonic;
    if (hash != std::string::npos) {
      std::istringstream comment(s.substr(hash + 1));
      for (std::string kv; comment >> kv;) {
        const size_t eq = kv.find('=');
        line.fields.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
      }
    }
    lines.push_back(line);
  }
  EXPECT_GE(binary.size(), 4 * lines.size());
  for (size_t i = 0; i < lines.size() && 4 * i + 4 <= binary.size(); ++i) {
    const uint8_t* p = binary.data() + 4 * i;
    lines[i].word = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }
  return lines;
}

class Decoder : public testing::Test {
 protected:
  void SetUp() override { saved_ = decoder_options(); }
  void TearDown() override { set_decoder_options(saved_); }
  DecoderOptions saved_;
};

int field_of(const Instruction& in, const std::string& key) {
  if (key == "rs") return in.rs();
  if (key == "rt" || key == "op") return in.rt();
  if (key == "rd" || key == "link") return in.rd();
  if (key == "sa") return in.sa();
  if (key == "fd") return in.fd();
  if (key == "fs") return in.fs();
  if (key == "ft") return in.ft();
  return -1;
}

// Every mnemonic of the tables and of the hand-handled set, from the cross assembler: identifier,
// mnemonic, fields and branch target, with the pseudo forms turned off as the runtime does.
TEST_F(Decoder, AssembledWordsDecodeToTheirInstructions) {
  configure_instruction_decoder();
  const auto lines = assembled_lines();
  ASSERT_GT(lines.size(), 200u);
  std::set<InstrId> seen;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    SCOPED_TRACE(line.text);
    const uint32_t vram = kBase + 4 * static_cast<uint32_t>(i);
    const Instruction in(line.word, vram);
    const InstrId expected = id_of(line.mnemonic);
    ASSERT_NE(expected, InstrId::invalid) << "no identifier named " << line.mnemonic;
    EXPECT_EQ(in.id(), expected);
    EXPECT_EQ(in.mnemonic(), line.mnemonic);
    EXPECT_EQ(in.vram(), vram);
    seen.insert(in.id());
    for (const auto& [key, value] : line.fields) {
      if (key == "imm") {
        const long v = std::stol(value, nullptr, 0);
        EXPECT_EQ(v < 0 ? in.simm16() : long{in.imm16()}, v) << key;
      } else if (key == "target") {
        const uint32_t target = value[0] == '+' || value[0] == '-'
                                    ? vram + static_cast<uint32_t>(std::stol(value))
                                    : static_cast<uint32_t>(std::stoul(value, nullptr, 0));
        EXPECT_EQ(in.branch_target(), target) << key;
        EXPECT_NE(in.disassemble("L_X").find("L_X"), std::string::npos) << in.disassemble("L_X");
      } else {
        EXPECT_EQ(field_of(in, key), std::stoi(value)) << key;
      }
    }
  }
  // Every identifier but the pseudo forms that the options now hide appears in the list.
  for (size_t n = 1; n < kInstrIdCount; ++n) {
    const auto id = static_cast<InstrId>(n);
    if (id == InstrId::beqz || id == InstrId::bnez || id == InstrId::move || id == InstrId::not_ ||
        id == InstrId::bal)
      continue;
    EXPECT_TRUE(seen.contains(id)) << instr_mnemonic(id) << " is not in the assembled list";
  }
}

TEST_F(Decoder, PseudoFormsFollowTheOptions) {
  struct Case {
    uint32_t word;
    const char* before;  // with the process's starting options
    const char* after;   // after configure_instruction_decoder
  };
  const Case cases[] = {
      {0x10400003, "beqz", "beq"},   // beq $v0, $zero
      {0x14400003, "bnez", "bne"},   // bne $v0, $zero
      {0x00001025, "move", "or"},    // or $v0, $zero, $zero
      {0x00601025, "move", "or"},    // or $v0, $v1, $zero
      {0x00601027, "not", "nor"},    // nor $v0, $v1, $zero
      {0x04110003, "bal", "bgezal"}, // bgezal $zero
      {0x10000003, "b", "b"},        // beq $zero, $zero
      {0x00051023, "negu", "negu"},  // subu $v0, $zero, $a1
      {0x00000000, "nop", "nop"},
      {0x00851023, "subu", "subu"},
      {0x10850003, "beq", "beq"},
  };
  set_decoder_options(DecoderOptions{});
  for (const Case& c : cases) EXPECT_EQ(Instruction(c.word, kBase).mnemonic(), c.before) << std::hex << c.word;
  configure_instruction_decoder();
  for (const Case& c : cases) EXPECT_EQ(Instruction(c.word, kBase).mnemonic(), c.after) << std::hex << c.word;
}

TEST_F(Decoder, BranchTargetsAndFlags) {
  configure_instruction_decoder();
  // j and jal keep the 256 MiB region of the delay slot, not of the jump.
  EXPECT_EQ(Instruction(0x08000010, 0x8FFFFFFC).branch_target(), 0x90000040u);
  EXPECT_EQ(Instruction(0x0C000010, 0x80001000).branch_target(), 0x80000040u);
  EXPECT_FALSE(Instruction(0x08000010, 0x8FFFFFFC).is_branch());
  // A backward branch: pc + 4 + 4 * imm.
  const Instruction back(0x1485FFFE, 0x80001000);  // bne $a0, $a1, -2
  EXPECT_TRUE(back.is_branch());
  EXPECT_EQ(back.branch_target(), 0x80000FFCu);
  EXPECT_EQ(back.disassemble(), "bne $a0, $a1, 0x80000FFC");
  EXPECT_EQ(back.disassemble("L_80000FFC"), "bne $a0, $a1, L_80000FFC");

  struct Case {
    uint32_t word;
    bool writes_rd, writes_rt;
  };
  const Case cases[] = {
      {0x00851821, true, false},   // addu $v1, $a0, $a1
      {0x2485FFF0, false, true},   // addiu $a1, $a0, -16
      {0x8C850000, false, true},   // lw
      {0xAC850000, false, false},  // sw
      {0x0080F809, true, false},   // jalr $a0
      {0x40056000, false, true},   // mfc0 $a1, $12
      {0x44053800, false, true},   // mfc1 $a1, $f7
      {0xC4850000, false, false},  // lwc1 writes a float register
      {0x00850018, false, false},  // mult
  };
  for (const Case& c : cases) {
    const Instruction in(c.word, kBase);
    EXPECT_EQ(in.writes_rd(), c.writes_rd) << in.disassemble();
    EXPECT_EQ(in.writes_rt(), c.writes_rt) << in.disassemble();
  }
}

// capstone as the oracle: words of every identifier with seeded random fields.
class Capstone {
 public:
  Capstone() {
    ok_ = cs_open(CS_ARCH_MIPS, static_cast<cs_mode>(CS_MODE_MIPS3 | CS_MODE_64 | CS_MODE_BIG_ENDIAN), &handle_) == CS_ERR_OK;
    if (ok_) cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON);
  }
  ~Capstone() {
    if (ok_) cs_close(&handle_);
  }
  bool ok() const { return ok_; }
  // False when capstone does not decode the word.
  bool decode(uint32_t word, std::string& mnemonic, std::vector<int>& registers) {
    const uint8_t bytes[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
    cs_insn* insn = nullptr;
    const size_t n = cs_disasm(handle_, bytes, 4, kBase, 1, &insn);
    if (n == 0) return false;
    mnemonic = insn->mnemonic;
    registers.clear();
    const cs_mips& mips = insn->detail->mips;
    for (uint8_t k = 0; k < mips.op_count; ++k) {
      const cs_mips_op& op = mips.operands[k];
      // HI/LO accumulators and the condition-code registers are implied by the instruction.
      if (op.type == MIPS_OP_REG && number(op.reg) < 1000) registers.push_back(number(op.reg));
      else if (op.type == MIPS_OP_MEM) registers.push_back(number(op.mem.base));
    }
    cs_free(insn, n);
    return true;
  }

 private:
  static int number(unsigned reg) {
    if (reg >= MIPS_REG_0 && reg <= MIPS_REG_31) return static_cast<int>(reg - MIPS_REG_0);
    if (reg >= MIPS_REG_F0 && reg <= MIPS_REG_F31) return 100 + static_cast<int>(reg - MIPS_REG_F0);
    return 1000 + static_cast<int>(reg);
  }
  csh handle_ = 0;
  bool ok_ = false;
};

// capstone's alias spellings -> the instruction they stand for.
std::string normalised(const std::string& mnemonic) {
  static const std::map<std::string, std::string> aliases = {
      {"nop", "sll"},    {"ssnop", "sll"}, {"ehb", "sll"},    {"b", "beq"},     {"beqz", "beq"},
      {"bnez", "bne"},   {"beqzl", "beql"}, {"bnezl", "bnel"}, {"bal", "bgezal"}, {"negu", "subu"},
      {"neg", "sub"},    {"dnegu", "dsubu"}, {"dneg", "dsub"}, {"not", "nor"},    {"c.sf.d", "c.sf.d"}};
  const auto found = aliases.find(mnemonic);
  return found != aliases.end() ? found->second : mnemonic;
}

// Our own pseudo forms -> the instruction they stand for.
std::string base_of(const std::string& mnemonic) {
  if (mnemonic == "b") return "beq";
  if (mnemonic == "negu") return "subu";
  if (mnemonic == "nop") return "sll";
  return mnemonic;
}

bool is_alias(const std::string& mnemonic) { return normalised(mnemonic) != mnemonic || mnemonic == "move"; }

TEST_F(Decoder, AgreesWithCapstoneOnRandomFields) {
  configure_instruction_decoder();
  Capstone capstone;
  ASSERT_TRUE(capstone.ok());
  std::mt19937 random(128);
  size_t compared = 0;
  for (const Line& line : assembled_lines()) {
    // The bits of the fields the line names vary; the rest identify the instruction.
    uint32_t mask = 0;
    std::vector<std::string> register_keys;
    for (const auto& [key, value] : line.fields) {
      if (key == "rs") mask |= 31u << 21;
      if (key == "rt" || key == "ft" || key == "op") mask |= 31u << 16;
      if (key == "rd" || key == "fs") mask |= 31u << 11;
      if (key == "sa" || key == "fd") mask |= 31u << 6;
      if (key == "imm" || (key == "target" && line.mnemonic != "j" && line.mnemonic != "jal")) mask |= 0xFFFF;
      if (key == "target" && (line.mnemonic == "j" || line.mnemonic == "jal")) mask |= 0x03FFFFFF;
      if (key != "imm" && key != "target" && key != "sa" && key != "link" && key != "op") register_keys.push_back(key);
    }
    for (int round = 0; round < 24; ++round) {
      const uint32_t word = (line.word & ~mask) | (static_cast<uint32_t>(random()) & mask);
      const Instruction in(word, kBase);
      SCOPED_TRACE(testing::Message() << line.text << " as 0x" << std::hex << word << ": " << in.disassemble());
      const std::string base = base_of(std::string(in.mnemonic()));
      EXPECT_EQ(base, base_of(line.mnemonic));
      std::string mnemonic;
      std::vector<int> registers;
      if (!capstone.decode(word, mnemonic, registers)) continue;
      ++compared;
      // capstone spells jalr linking into $zero as jr.
      if (mnemonic == "jr" && base == "jalr" && in.rd() == 0) continue;
      if (mnemonic == "move") EXPECT_TRUE(base == "or" || base == "addu" || base == "daddu") << mnemonic;
      else EXPECT_EQ(normalised(mnemonic), base) << mnemonic;
      if (is_alias(mnemonic) || register_keys.empty()) continue;
      std::vector<int> expected;
      for (const std::string& key : register_keys) {
        const bool fpr = key[0] == 'f';
        expected.push_back(field_of(in, key) + (fpr ? 100 : 0));
      }
      EXPECT_EQ(registers, expected) << mnemonic;
    }
  }
  EXPECT_GT(compared, 1000u);
}

// Words of opcode, function and format slots outside the R4300's set are invalid, never a
// neighbouring instruction.
TEST_F(Decoder, WordsOutsideTheSetAreInvalid) {
  std::vector<uint32_t> words;
  for (uint32_t op : {18u, 19u, 28u, 29u, 30u, 31u, 50u, 54u, 58u, 59u, 62u}) words.push_back(op << 26 | 0x00A51234);
  for (uint32_t fn : {1u, 5u, 10u, 11u, 14u, 21u, 40u, 41u, 53u, 55u, 57u, 61u}) words.push_back(0x00851800 | fn);
  for (uint32_t rt : {4u, 5u, 6u, 7u, 13u, 15u, 20u, 31u}) words.push_back(0x04800010 | rt << 16);
  for (uint32_t rs : {2u, 3u, 6u, 8u, 15u}) words.push_back(0x40000000 | rs << 21);      // cop0
  for (uint32_t fn : {0u, 3u, 7u, 16u, 25u, 63u}) words.push_back(0x42000000 | fn);      // cop0 functions
  for (uint32_t rs : {3u, 7u, 9u, 18u, 19u, 22u, 31u}) words.push_back(0x44000000 | rs << 21);  // cop1
  for (uint32_t fn : {16u, 32u, 34u, 38u, 47u}) words.push_back(0x46000000 | fn);        // .s
  for (uint32_t fn : {16u, 33u, 34u, 38u, 47u}) words.push_back(0x46200000 | fn);        // .d
  for (uint32_t fn : {0u, 4u, 34u, 36u, 37u, 48u}) words.push_back(0x46800000 | fn);     // .w
  for (uint32_t fn : {0u, 4u, 34u, 36u, 37u, 48u}) words.push_back(0x46A00000 | fn);     // .l
  for (uint32_t word : words) {
    const Instruction in(word, kBase);
    EXPECT_EQ(in.id(), InstrId::invalid) << std::hex << word << ": " << in.disassemble();
    EXPECT_FALSE(in.is_branch());
    EXPECT_FALSE(in.writes_rd() || in.writes_rt());
  }
}

}  // namespace decoder_test
}  // namespace
}  // namespace Mipsforge
