// Microcode identification: the built-in database, and identification over an injected one.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "renderer/display/gbi.h"
#include "tests/renderer/display/display_fixture.h"

namespace {
namespace microcode_test {

using namespace Vexel;
using displaytest::fillSegment;
using displaytest::hashOf;
using displaytest::kConsole;
using testsupport::ConsoleMemoryTest;

// Compared verbatim with captured stderr, newline included, so a change to the manager's wording
// has to be repeated here. The name detection tests expect their own output directly after this
// text.
const char kUnknownMessage[] =
    "Unable to find a matching GBI in the current database. This game is not supported in HLE.\n";
// Expected when the text and the data each match an entry but no descriptor is listed under both.
const char kNotSharedMessage[] =
    "Unable to find a GBI that is shared between the text and data segment. Is the GBI database configured "
    "incorrectly?\n";

// ---- the built-in database ---------------------------------------------------------------------

const MicrocodeHashEntry* entryOf(const std::vector<MicrocodeHashEntry>& entries, const MicrocodeDescriptor* d) {
  // The match is by descriptor address, not by content, so d has to point into the same database
  // that owns the entries.
  for (const auto& e : entries) {
    for (const auto* x : e.descriptors) {
      if (x == d) return &e;
    }
  }
  // Null means that no entry lists d. Two unlisted rows would compare equal, so the shared-segment
  // checks below depend on the use count of 1 tested before them.
  return nullptr;
}

TEST(BuiltinMicrocodeDatabase, IsSelfConsistent) {
  GBIManager manager;  // sorts the built-in tables on first use
  const MicrocodeDatabase& db = builtinMicrocodeDatabase();
  // Fatal, unlike the checks after it, because rows up to 105 are indexed by number further down.
  ASSERT_EQ(db.descriptors.size(), 110u);
  EXPECT_EQ(db.textEntries.size(), 94u);
  EXPECT_EQ(db.dataEntries.size(), 105u);

  for (const auto* table : {&db.textEntries, &db.dataEntries}) {
    std::set<std::pair<uint32_t, uint64_t>> keys;
    std::map<const MicrocodeDescriptor*, int> uses;
    for (size_t i = 0; i < table->size(); ++i) {
      const MicrocodeHashEntry& e = (*table)[i];
      // Equal sizes may follow each other; only a drop in size is an error.
      if (i > 0) {
        EXPECT_LE((*table)[i - 1].size, e.size) << "entry " << i << " out of size order";
      }
      // insert() reports false in second when the pair is already in the set. The same hash under
      // a different size is accepted.
      EXPECT_TRUE(keys.insert({e.size, e.hash}).second) << "size and hash twice: " << std::hex << e.hash;
      EXPECT_FALSE(e.descriptors.empty());
      for (const auto* d : e.descriptors) uses[d]++;
    }
    // Walking the descriptors rather than the map also catches a row that no entry lists: uses[&d]
    // then creates a 0. A row listed twice gives 2.
    for (const auto& d : db.descriptors) {
      EXPECT_EQ(uses[&d], 1) << d.name;
    }
  }

  std::map<uint32_t, int> perFamily;
  for (const auto& d : db.descriptors) perFamily[d.family]++;
  // Family number to number of rows; the counts add up to the 110 rows asserted above. Comparing
  // whole maps also fails on a family that is not expected at all, such as 1, which has no row
  // here.
  const std::map<uint32_t, int> expected = {{0, 17}, {2, 14}, {3, 1}, {4, 1}, {5, 1}, {6, 30},
                                            {7, 29}, {8, 3}, {9, 4}, {10, 8}, {11, 2}};
  EXPECT_EQ(perFamily, expected);

  // Builds told apart only by one of their segments.
  auto row = [&](int n) { return &db.descriptors[static_cast<size_t>(n)]; };
  // a and b are positions in db.descriptors, so inserting or reordering rows means renumbering
  // these pairs.
  struct Shared {
    int a, b;
    bool text;  // shared segment; the other one must differ
  };
  for (const Shared& s : {Shared{23, 30, true}, Shared{94, 96, true}, Shared{96, 97, true}, Shared{85, 86, false},
                          Shared{87, 88, false}, Shared{103, 105, true}, Shared{40, 41, false}}) {
    // For {23, 30, true}, same is the text table, where both rows must sit in one entry, and other
    // is the data table, where they must sit in two.
    const auto& same = s.text ? db.textEntries : db.dataEntries;
    const auto& other = s.text ? db.dataEntries : db.textEntries;
    EXPECT_EQ(entryOf(same, row(s.a)), entryOf(same, row(s.b))) << s.a << " and " << s.b;
    EXPECT_NE(entryOf(other, row(s.a)), entryOf(other, row(s.b))) << s.a << " and " << s.b;
  }
  EXPECT_EQ(entryOf(db.textEntries, row(23))->size, 0x1430u);
  EXPECT_EQ(row(53)->variantFlags, 0x1000000u);
  EXPECT_EQ(row(83)->family, 8u);
  EXPECT_EQ(row(83)->variantFlags, 0x100u);
  EXPECT_EQ(row(83)->pointLighting, 1);
  // The tables are in ascending size order, so back() is the largest segment in each.
  EXPECT_EQ(db.textEntries.back().size, 0x18d0u);
  EXPECT_EQ(db.dataEntries.back().size, 0xfc0u);
}

// ---- identification over an injected database --------------------------------------------------

std::vector<std::string> setupLog;

// Two empty handlers with separate names, so that comparing a table slot with them shows which
// set-up wrote it last. The tests compare the pointers and never call them.
void rdpHandler(State&, const uint32_t*&) {}
void familyHandler(State&, const uint32_t*&) {}

// Fills 64 slots: 0xC0 to 0xFF in the microcode layout, 0x00 to 0x3F in the list layout. With k =
// 0x24 the slot is 0xE4 in the first and 0x24 in the second, which is what the tests look up.
void logRDPSetup(GBI& table, bool microcodeLayout) {
  setupLog.push_back("rdp " + std::to_string(table.family) + (microcodeLayout ? " microcode" : " list"));
  const uint32_t base = microcodeLayout ? 0xC0 : 0;
  for (uint32_t k = 0; k < 64; ++k) table.setHandler(base + k, rdpHandler, "rdp");
}
// 0xE4 falls inside the RDP range and 0x01 outside it, so one entry tests overriding and the other
// tests adding.
void setupFamily7(GBI& table) {
  setupLog.push_back("family 7");
  table.setHandler(0xE4, familyHandler, "family");  // overrides an RDP entry
  table.setHandler(0x01, familyHandler, "family");
}
void setupFamily6(GBI&) { setupLog.push_back("family 6"); }

// Segments in RDRAM and the builds they make up.
constexpr uint32_t kTextAH = 0x100000, kTextX = 0x110000, kTextZ = 0x120000, kTextUnknown = 0x130000;
// Data segments are 0x1000 apart and at most 0x80 long. Address kDataZ + 0x1000 is therefore past
// the last of them, and the tests use it as unknown data.
constexpr uint32_t kDataA = 0x200000, kDataH = 0x201000, kDataX = 0x202000, kDataZ = 0x203000;

// Builds a small database of five descriptors over eight filled segments. Tests may add entries to
// it before they construct their own manager from test.db and setups.
class Identification : public ConsoleMemoryTest {
 protected:
  void SetUp() override {
    // The log is a global, so entries from an earlier test would otherwise leak into the
    // comparisons.
    setupLog.clear();
    fillSegment(mem, kTextAH, 0x300, 1);
    fillSegment(mem, kTextX, 0x100, 2);
    fillSegment(mem, kTextZ, 0x200, 3);
    fillSegment(mem, kTextUnknown, 0x300, 4);
    fillSegment(mem, kDataA, 0x80, 5);
    fillSegment(mem, kDataH, 0x80, 6);
    fillSegment(mem, kDataX, 0x40, 7);
    fillSegment(mem, kDataZ, 0x40, 8);
    // The arguments are the family, the variant flags and the point lighting value; the cases
    // below expect 0 for those left out.
    a = test.build(7);
    h = test.build(7, 0x1000000);
    x = test.build(6, 0x100, 1);
    z = test.build(0);
    q = test.build(7);
    // Entries out of size order: the manager sorts them before the streaming digest relies on it.
    test.text(0x300, hashOf(mem, kTextAH, 0x300), {a, h});  // identical text, told apart by the data
    test.text(0x100, hashOf(mem, kTextX, 0x100), {x});
    test.text(0x100, hashOf(mem, kTextAH, 0x100), {q});  // a prefix of A/H's text: the later match wins
    test.text(0x200, hashOf(mem, kTextZ, 0x200), {z});
    test.data(0x80, hashOf(mem, kDataH, 0x80), {h});
    // x and q share this data, so the text has to decide. With text X the common descriptor is x;
    // with the A/H text the longer match yields {a, h}, which has nothing in common with {x, q}.
    test.data(0x40, hashOf(mem, kDataX, 0x40), {x, q});
    test.data(0x80, hashOf(mem, kDataA, 0x80), {a});
    test.data(0x40, hashOf(mem, kDataZ, 0x40), {z});
    setups.rdpHandlers = logRDPSetup;
    // Only families 7 and 6 get a set-up function. Family 0 has none, which lets a test see a
    // table with nothing but the RDP handlers.
    setups.families[7] = setupFamily7;
    setups.families[6] = setupFamily6;
  }

  RDRAMView view() const { return RDRAMView(rdram(), kRDRAMViewSize); }

  displaytest::TestDatabase test;
  GBISetupTable setups;
  const MicrocodeDescriptor *a, *h, *x, *z, *q;
};

// One manager serves the whole case list, so the order of the cases matters: a family's set-up is
// logged only by the first case that identifies it.
TEST_F(Identification, FindsTheBuildAndSetsItsFamilyUpOnce) {
  GBIManager manager(test.db, setups);
  struct Case {
    const char* what;
    uint32_t text, data;
    int family;  // -1: no table
    uint32_t flags;
    uint8_t pointLighting;
    // Empty for the second family 7 case, because the first one already filled that table.
    std::vector<std::string> log;  // set-ups run by this identification
    std::string errors;
  };
  const Case cases[] = {
      {"revision H build sets bit 24", kTextAH, kDataH, 7, 0x1000000, 0, {"rdp 7 microcode", "family 7"}, ""},
      {"same text, other data: the plain build clears it", kTextAH, kDataA, 7, 0, 0, {}, ""},
      {"NoN build with point lighting", kTextX, kDataX, 6, 0x100, 1, {"rdp 6 microcode", "family 6"}, ""},
      {"family 0 gets the RDP handlers only", kTextZ, kDataZ, 0, 0, 0, {"rdp 0 microcode"}, ""},
      {"unknown text", kTextUnknown, kDataA, -1, 0, 0, {}, kUnknownMessage},
      {"unknown data", kTextAH, kDataZ + 0x1000, -1, 0, 0, {}, kUnknownMessage},
      {"known segments of different builds", kTextX, kDataA, -1, 0, 0, {}, kNotSharedMessage},
      {"the prefix build loses to the longer match", kTextAH, kDataX, -1, 0, 0, {}, kNotSharedMessage},
  };
  for (const Case& c : cases) {
    setupLog.clear();
    ::testing::internal::CaptureStderr();
    GBI* gbi = manager.identify(view(), c.text, c.data);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.errors) << c.what;
    EXPECT_EQ(setupLog, c.log) << c.what;
    if (c.family < 0) {
      EXPECT_EQ(gbi, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(gbi, nullptr) << c.what;
    // Identification returns the manager's one table per family and updates its variant fields.
    // The first two cases get the same table, with flags 0x1000000 and then 0.
    EXPECT_EQ(gbi, &manager.table(static_cast<uint32_t>(c.family))) << c.what;
    EXPECT_EQ(gbi->family, static_cast<uint32_t>(c.family)) << c.what;
    EXPECT_EQ(gbi->variantFlags, c.flags) << c.what;
    EXPECT_EQ(gbi->pointLighting, c.pointLighting) << c.what;
  }

  // The family set-up ran after the RDP handlers and overrode their entry.
  const GBI& f7 = manager.table(7);
  EXPECT_EQ(f7.handlers[0xC0], rdpHandler);
  EXPECT_EQ(f7.handlers[0xE4], familyHandler);
  EXPECT_EQ(f7.handlers[0x01], familyHandler);
  // Neither set-up writes slot 0x02, so it must still be null.
  EXPECT_EQ(f7.handlers[0x02], nullptr);
  EXPECT_STREQ(f7.handlerNames[0xE4], "family");

  // The RDP-list table: family 1, list layout, filled once.
  setupLog.clear();
  GBI& list = manager.getRDPListGBI();
  // Asking twice must give the same table without a second set-up; the single log entry checked
  // below confirms it.
  EXPECT_EQ(&manager.getRDPListGBI(), &list);
  EXPECT_EQ(list.family, 1u);
  EXPECT_EQ(list.handlers[0x24], rdpHandler);
  EXPECT_EQ(list.handlers[0xE4], nullptr);
  EXPECT_EQ(setupLog, std::vector<std::string>{"rdp 1 list"});
}

TEST_F(Identification, SegmentsAtTheEndOfConsoleMemoryMatchNothing) {
  GBIManager manager(test.db, setups);
  // The view ends 0x100 bytes into A/H's text: only the 0x100-byte prefix build can be hashed.
  RDRAMView small(rdram(), kTextAH + 0x100);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(manager.identify(small, kTextAH, kDataA), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kUnknownMessage);
  // Right at the end of the read-write window (beyond it the test memory has no access).
  ::testing::internal::CaptureStderr();
  // The window ends at 0x20000000, leaving 0x80 bytes of text and 8 of data. The smallest entries
  // need 0x100 and 0x40, so nothing can be hashed.
  EXPECT_EQ(manager.identify(view(), 0x1FFFFF80, 0x1FFFFFF8), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kUnknownMessage);
}

TEST_F(Identification, PrintsTheDigestOfEntriesWithoutAHash) {
  // An all-ones hash marks an entry whose digest is not known yet. Its size, 0x80, is below the
  // other text sizes, so it also has to be sorted to the front.
  test.text(0x80, 0xffffffffffffffffull, {q});
  GBIManager manager(test.db, setups);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  GBI* gbi = manager.identify(view(), kTextAH, kDataH);
  std::string out = ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();
  // The entry without a hash must not disturb the lookup: this text and data still identify build
  // h.
  EXPECT_NE(gbi, nullptr);
  char expected[64];
  // The digest is printed as 16 upper-case hex digits with leading zeros. The line takes 39
  // characters plus the terminator, so it fits the buffer.
  std::snprintf(expected, sizeof expected, "HASH: 0x%016llXULL SIZE: 0x80\n",
                static_cast<unsigned long long>(hashOf(mem, kTextAH, 0x80)));
  EXPECT_EQ(out, expected);
}

// ---- name detection ----------------------------------------------------------------------------

TEST_F(Identification, DetectsTheNameInAnUnknownDataSegment) {
  constexpr uint32_t kData = 0x300000;
  struct Case {
    const char* what;
    uint32_t offset;  // of the name inside the data segment
    // A std::string rather than a C string, so that a name can contain a zero byte when its length
    // is given explicitly.
    std::string bytes;
    std::string expected;  // after the first message
  };
  const Case cases[] = {
      {"F3DEX 2.x: name and both sizes", 0x100,
       "RSP Gfx ucode F3DEX       fifo 2.08  Yoshitaka Yasumoto 1999 Nintendo.\n",
       "Detected name in data: RSP Gfx ucode F3DEX       fifo 2.08  Yoshitaka Yasumoto 1999 Nintendo.\n"
       "Detected text size is 0x1390\nEstimated data size is 0x420\n"},
      {"S2DEX 2.x: name and the text size", 0x2C0, "RSP Gfx ucode S2DEX  fifo 2.05  Yoshitaka Yasumoto 1998 Nintendo.\n",
       "Detected name in data: RSP Gfx ucode S2DEX  fifo 2.05  Yoshitaka Yasumoto 1998 Nintendo.\n"
       "Detected text size is 0x18C0\n"},
      {"F3DEX 1.x: the name only", 0x100, "RSP SW Version: F3DEX 1.23, 04-01-96\n",
       "Detected name in data: RSP SW Version: F3DEX 1.23, 04-01-96\n"},
      {"a short name", 0x10, std::string("RSP\0", 4), "Detected name in data: RSP\n"},
      {"bytes from console memory are escaped", 0x10, std::string("RSP\x7f\xc3x\x0b" "2.0\x01", 11),
       "Detected name in data: RSP\\x7F\\xC3x\\x0B2.0\n"},
      {"the scan stops after 2048 bytes", 2048 - 13, "RSP F3DEX 2.08",
       "Detected name in data: RSP F3DEX 2.0\nDetected text size is 0x1390\nEstimated data size is 0x420\n"},
      {"no RSP in the first 2048 bytes", 2048, "RSP F3DEX 2.08\n", ""},
  };
  for (const Case& c : cases) {
    // Clears 0x900 bytes, more than the 2048 scanned and past the end of the name placed at offset
    // 2048, so nothing remains from the previous case.
    for (uint32_t i = 0; i < 0x900; i += 4) mem.write_u32(kConsole | (kData + i), 0);
    std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    mem.write_bytes(kConsole | (kData + c.offset), bytes);  // console byte order
    // The size words, read as console words and halfwords (no name below overlaps them).
    mem.write_u32(kConsole | (kData + 0x410), 0x1000);
    // The F3DEX text size is the word at 0x410 plus this halfword plus 1: 0x1000 + 0x38F + 1 =
    // 0x1390.
    mem.write_u16(kConsole | (kData + 0x414), 0x38F);
    // The F3DEX data size is this halfword as it stands, 0x420.
    mem.write_u16(kConsole | (kData + 0x380), 0x420);
    mem.write_u32(kConsole | (kData + 0x31C), 0x1800);
    // The S2DEX text size follows the same sum from its own offsets: 0x1800 + 0xBF + 1 = 0x18C0.
    mem.write_u16(kConsole | (kData + 0x320), 0xBF);
    GBIManager manager(test.db, setups);
    ::testing::internal::CaptureStderr();
    // The unknown text makes identification fail, and the name search in the data segment follows
    // that failure.
    EXPECT_EQ(manager.identify(view(), kTextUnknown, kData), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kUnknownMessage + c.expected) << c.what;
  }
}

TEST_F(Identification, NameDetectionStaysInsideConsoleMemory) {
  constexpr uint32_t kData = 0x1FFFFFF0;  // the last 16 bytes of the read-write window
  // Exactly 16 bytes with no terminator, so the name can only end where the window does, and the
  // trailing "xy" belongs to it.
  mem.write_bytes(kConsole | kData, {'R', 'S', 'P', ' ', 'F', '3', 'D', 'E', 'X', ' ', '2', '.', '0', '8', 'x', 'y'});
  GBIManager manager(test.db, setups);
  ::testing::internal::CaptureStderr();
  // With both size fields read as 0, the text sum is 0 + 0 + 1, hence 0x1, while the data size
  // stays 0x0.
  EXPECT_EQ(manager.identify(view(), kTextUnknown, kData), nullptr);
  // The sizes lie beyond the end and read as 0.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string(kUnknownMessage) +
                "Detected name in data: RSP F3DEX 2.08xy\nDetected text size is 0x1\nEstimated data size is 0x0\n");
}

}  // namespace microcode_test
}  // namespace
