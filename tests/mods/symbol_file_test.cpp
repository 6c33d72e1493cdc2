/*
 * Checks how SymbolFileReader turns a mod's symbol file and its code binary into a Context, and
 * how it refuses malformed input. The first test runs a table of files, mostly the sample with one
 * field changed, and compares result code, exact stdout text, context state and largest
 * allocation. The other two read well-formed files and check the resulting entries: one table by
 * table, the other for records that repeat a name, where positions in the file and positions in
 * the context differ. The tests go through read(), which starts from a context that already holds
 * data, so a reader that forgets to reset it is noticed.
 */
#include "mods/translator/symbol_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/mods/support/allocation_probe.h"
#include "tests/mods/support/symbol_writer.h"

namespace Mipsforge {
namespace {
namespace symbol_file_test {

using modtest::Bytes;
using modtest::kEventTarget;
using modtest::kImportTarget;
using modtest::local_section;
using modtest::SymbolFile;

// Maps a game section's vrom to its index. A relocation against vrom 0x1000 must come out as
// section 0, while 0x5000 is left out so that a case below can use it as an unknown section.
const SectionIndexMap kGameSections = {{0x1000, 0}, {0x20000, 1}};

// What one read leaves behind: the returned code, the text it printed, the context it filled and
// the size of its largest single allocation.
struct Outcome {
  SymbolFileResult result = SymbolFileResult::Read;
  std::string output;
  Context context;
  size_t largest_allocation = 0;
};

// Runs the reader once with stdout captured, because the reader reports its reasons by printing
// them and returns just a result code.
Outcome read(const Bytes& file, const Bytes& binary, const SectionIndexMap& game_sections = kGameSections) {
  Outcome outcome;
  // Seeds the context with a stale name. empty() requires dependency_names to be empty, so a
  // refusal that returns before resetting the context fails the check.
  outcome.context.dependency_names = {"left over from before"};
  testing::internal::CaptureStdout();
  {
    // The probe lives in its own block and is read before the block ends, so the string built for
    // the captured output afterwards is not counted as the reader's allocation.
    modtest::LargestAllocation largest;
    outcome.result = SymbolFileReader(file).read(binary, game_sections, outcome.context);
    outcome.largest_allocation = largest.bytes();
  }
  outcome.output = testing::internal::GetCapturedStdout();
  return outcome;
}

// Tells whether a context is in the state the reader starts from, which is not all zeroes:
// skip_reference_symbol_checks must be true while the other flags are false. Refused files are
// held to this too, so the flag has to be set even when the header is rejected. A new Context list
// that the reader fills should be added here, or leftovers in it go unnoticed.
bool empty(const Context& c) {
  return c.sections.empty() && c.functions.empty() && c.functions_by_vram.empty() && c.symbols_by_name.empty() &&
         c.dependency_names.empty() && c.dependency_indices.empty() && c.import_symbols.empty() &&
         c.dependency_events.empty() && c.dependency_events_by_name.empty() && c.imports_by_name.empty() &&
         c.replacements.empty() && c.exported_functions.empty() && c.callbacks.empty() && c.event_symbols.empty() &&
         c.hooks.empty() && c.rom_image.empty() && c.skip_reference_symbol_checks &&
         !c.reference_sections_relocatable && !c.lookup_all_calls && !c.trace_mode;
}

// Gives bytes that betray a wrong offset or a swapped word: 7 is odd, so the values repeat only
// after 256 bytes. The first word is 01 08 0F 16 and the second starts with 1D.
Bytes pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

// The sample file reads; each failing case below changes one thing of it.
SymbolFile small_file() { return modtest::sample_symbol_file(); }

// Exactly as long as the sample's two sections: 0x20 bytes at offset 0 and 0x10 bytes at offset
// 0x20, ending at 0x30. One byte more in section 1 (size 0x11) therefore already runs past the
// binary, and the cap of twice the binary for all function code is 96 bytes.
const Bytes kSmallBinary = pattern(0x30);

// Covers the accepted and refused forms in one table, so a change of a message or of the order of
// the reader's checks shows up as a differing case.
TEST(SymbolFile, ChecksAndMessages) {
  struct Case {
    const char* name;
    // Builds the file when its case runs, so each case starts from its own copy of the data.
    std::function<Bytes()> file;
    SymbolFileResult result;
    // The whole of stdout, compared for equality. An empty string demands that the reader stays
    // silent, which also tells refusals without a message apart from those with one.
    std::string output;
    Bytes binary = kSmallBinary;
    bool empty_context = false;  // also when the file reads
  };
  using R = SymbolFileResult;
  // Wraps an edit of the sample into a file builder. The inner lambda holds the edit by value
  // because it runs after this call has returned, when a reference to the parameter would dangle.
  auto changed = [](std::function<void(SymbolFile&)> change) {
    return [change] {
      SymbolFile f = small_file();
      change(f);
      return f.bytes();
    };
  };
  // Makes a file from literal bytes, for headers too short or too foreign for SymbolFile to write.
  auto raw = [](std::string text) { return [text] { return Bytes(text.begin(), text.end()); }; };
  // The length is given because a string built from a bare pointer ends at the first zero byte,
  // which would leave one byte of this little-endian 32-bit version instead of four.
  const std::string v1("\x01\0\0\0", 4);
  const std::string v2("\x02\0\0\0", 4);
  // Positions in the messages count from 0, and limits are exclusive: with 3 functions, index 3 is
  // the first one refused. The sample's strings are helper, scale, ready, pick and on_score, 6 + 5
  // + 5 + 4 + 8 = 28 bytes, the total size the name messages quote. The case of functions spanning
  // the binary adds 100 * 48 bytes in section 0 to the 16 of section 1, giving the 4816 in its
  // message.
  const Case cases[] = {
      {"the small file", changed([](SymbolFile&) {}), R::Read, ""},
      {"11 bytes", raw("MFRGSYMS\x01\0\0"), R::NotASymbolFile, ""},
      {"another magic", raw("MFRGSYMZ" + v1), R::NotASymbolFile, ""},
      {"version 2", raw("MFRGSYMS" + v2), R::UnknownVersion, ""},
      {"version 1 and nothing more", raw("MFRGSYMS" + v1), R::InvalidBody, ""},
      {"no sections, all counts 0, no strings", [] { return SymbolFile{}.bytes(); }, R::Read, "", {}, true},
      {"string data size 6",
       [] {
         SymbolFile f;
         f.strings = "abcdef";
         // Padding would round the 6 bytes up to a valid 8 and the size check would not be
         // reached.
         f.pad_strings = false;
         return f.bytes();
       },
       R::InvalidBody, "String data size of 6 is not a multiple of 4\n"},
      {"string data past the end", changed([](SymbolFile& f) { f.string_size = 0x1000; }), R::InvalidBody, ""},
      {"flags 1", changed([](SymbolFile& f) { f.sections[1].flags = 1; }), R::InvalidBody,
       "Fixed address sections that aren't globally loaded aren't currently supported\n"},
      {"flags 2", changed([](SymbolFile& f) { f.sections[1].flags = 2; }), R::InvalidBody,
       "A globally loaded section must have a fixed address\n"},
      {"flags 3", changed([](SymbolFile& f) { f.sections[1].flags = 3; }), R::Read, ""},
      {"flags beyond bit 1 are not read", changed([](SymbolFile& f) { f.sections[1].flags = 0xFFFFFFFC; }), R::Read,
       ""},
      {"section record cut short",
       [] {
         SymbolFile f;
         // Each section record is followed directly by its own function records, 8 bytes apiece.
         // These four make 32 bytes, so 28 + 32 = 60 bytes follow the header and the declared two
         // records, 56 bytes, pass the count check. The shortage appears only after the first
         // section has consumed its functions.
         f.sections.push_back({.size = 0x10, .functions = {{0, 4}, {4, 4}, {8, 4}, {12, 4}}});
         f.counts[modtest::kSections] = 2;  // the second record's 28 bytes would be the first's functions
         return f.bytes();
       },
       R::InvalidBody, ""},
      {"function records cut short", changed([](SymbolFile& f) { f.sections[1].function_count = 20; }),
       R::InvalidBody, "Failed to read funcs (count: 20)\n"},
      {"relocation records cut short", changed([](SymbolFile& f) { f.sections[1].reloc_count = 9; }),
       R::InvalidBody, "Failed to read relocs (count: 9)\n"},
      {"function at an odd file offset", changed([](SymbolFile& f) { f.sections[1].rom = 0x22; }), R::InvalidBody,
       "Function 0 in section 1 file offset is not a multiple of 4\n"},
      {"function of an odd size", changed([](SymbolFile& f) { f.sections[0].functions[1].size = 6; }),
       R::InvalidBody, "Function 1 in section 0 size is not a multiple of 4\n"},
      {"local section 2 of 2", changed([](SymbolFile& f) { f.sections[1].relocs = {{0, 2, 0, local_section(2)}}; }),
       R::InvalidBody, "Reloc 0 in section 1 references local section 2, but only 2 exist\n"},
      {"game section unknown", changed([](SymbolFile& f) { f.sections[0].relocs[3].target_section = 0x5000; }),
       R::InvalidBody,
       "Reloc 3 in section 0 has a target section vrom (00005000) that doesn't match any original section\n"},
      {"dependency name past the strings", changed([](SymbolFile& f) { f.dependencies[0].name = {30, 3}; }),
       R::InvalidBody,
       "Dependency 0 has a name start of 30 and size of 3, which extend beyond the string data's total size of "
       "28\n"},
      {"name whose end wraps", changed([](SymbolFile& f) { f.dependencies[0].name = {8, 0xFFFFFFFC}; }),
       R::InvalidBody,
       "Dependency 0 has a name start of 8 and size of 4294967292, which extend beyond the string data's total "
       "size of 28\n"},
      {"import of an unknown dependency", changed([](SymbolFile& f) { f.imports[0].dependency = 1; }),
       R::InvalidBody, "Import 0 belongs to dependency 1, but only 1 dependencies were specified\n"},
      {"import name past the strings", changed([](SymbolFile& f) { f.imports[0].name.size = 40; }), R::InvalidBody,
       "Import 0 has a name start of 6 and size of 40, which extend beyond the string data's total size of 28\n"},
      {"dependency event name past the strings", changed([](SymbolFile& f) { f.dependency_events[0].name.start = 33; }),
       R::InvalidBody,
       "Dependency event 0 has a name start of 33 and size of 5, which extend beyond the string data's total size "
       "of 28\n"},
      {"export of function 3 of 3", changed([](SymbolFile& f) { f.exports[0].function = 3; }), R::InvalidBody,
       "Export 0 has a function index of 3, but the symbol file only has 3 functions\n"},
      {"export name past the strings", changed([](SymbolFile& f) { f.exports[0].name.size = 29; }), R::InvalidBody,
       "Export 0 has a name start of 16 and size of 29, which extend beyond the string data's total size of 28\n"},
      {"one function exported as a and b",
       changed([](SymbolFile& f) {
         // Both records name function 0. A function holds a single name, so a second export is
         // refused instead of replacing the first.
         f.exports = {{0, f.name("a")}, {0, f.name("b")}};
       }),
       R::InvalidBody, "Function 0 is exported twice (a and b)\n"},
      {"callback of dependency event 1 of 1", changed([](SymbolFile& f) { f.callbacks[0].dependency_event = 1; }),
       R::InvalidBody, "Callback 0 is connected to dependency event 1, but only 1 dependency events were specified\n"},
      {"callback of function 3 of 3", changed([](SymbolFile& f) { f.callbacks[0].function = 3; }), R::InvalidBody,
       "Callback 0 uses function 3, but only 3 functions were specified\n"},
      {"event name past the strings", changed([](SymbolFile& f) { f.events[0].size = 100; }), R::InvalidBody,
       "Event 0 has a name start of 20 and size of 100, which extend beyond the string data's total size of 28\n"},
      {"hooks table cut short by a section's records",
       [] {
         SymbolFile f;
         // After the header come 28 + 16 = 44 bytes, enough for one 16-byte hook when the counts
         // are checked up front. Reading the section uses them all, so the later check at the
         // hooks table itself has to catch this.
         f.sections.push_back({.size = 0x10, .functions = {{0, 4}, {4, 4}}});
         f.counts[modtest::kHooks] = 1;  // the 16 bytes it needs are the two function records
         return f.bytes();
       },
       R::InvalidBody, "Failed to read hooks (count: 1)\n"},
      {"one byte after the hooks table", changed([](SymbolFile& f) { f.trailing = {0}; }), R::InvalidBody, ""},
      {"code past the binary", changed([](SymbolFile& f) { f.sections[1].functions[0].size = 0x14; }),
       R::CodePastBinary, ""},

      // Files made to break the reader: each count, index and offset that would size a list or
      // reach into one is checked first.
      {"0xFFFFFFFF sections in 52 bytes",
       [] {
         SymbolFile f;
         // The 52 bytes are the header alone, so 0 bytes remain for the sections. The count has to
         // be compared with what is left before a list is sized by it.
         f.counts[modtest::kSections] = 0xFFFFFFFF;
         return f.bytes();
       },
       R::InvalidBody, "The symbol file declares 4294967295 sections, more than the remaining 0 bytes can hold\n"},
      {"more exports than the bytes left",
       changed([](SymbolFile& f) { f.counts[modtest::kExports] = 0x10000000; }), R::InvalidBody,
       "The symbol file declares 268435456 exports, more than the remaining 272 bytes can hold\n"},
      {"0xFFFFFFFF functions in a section", changed([](SymbolFile& f) { f.sections[0].function_count = 0xFFFFFFFF; }),
       R::InvalidBody, "Failed to read funcs (count: -1)\n"},
      {"a function of 4 GiB", changed([](SymbolFile& f) { f.sections[1].functions[0].size = 0xFFFFFFFC; }),
       R::CodePastBinary, ""},
      {"functions that each span the whole binary",
       changed([](SymbolFile& f) { f.sections[0].functions.assign(100, {0, 0x30}); }), R::CodePastBinary,
       "The functions' code adds up to 4816 bytes, more than 2 times the binary's 48 bytes\n"},
      {"a section past the binary", changed([](SymbolFile& f) { f.sections[1].size = 0x11; }), R::CodePastBinary,
       "Section 1 has 17 bytes at offset 32, which extend beyond the binary's size of 48\n"},
      {"a section whose end wraps", changed([](SymbolFile& f) { f.sections[1].rom = 0xFFFFFFF0; }),
       R::CodePastBinary, "Section 1 has 16 bytes at offset 4294967280, which extend beyond the binary's size of 48\n"},
      {"a fixed-address section holds no placed bytes",
       changed([](SymbolFile& f) {
         f.sections[1].flags = 3;
         // Offset 0x20 plus 0x100 ends at 0x120, far past the 0x30-byte binary. It is accepted
         // because the section has a fixed address; with flags 0 the same size would be refused.
         f.sections[1].size = 0x100;
         f.sections[1].functions.clear();
         // The sample's callback and hook use function 2, the one just removed from section 1.
         // Left in place, their indices would be out of range and the file would be refused for
         // that reason instead.
         f.callbacks.clear();
         f.hooks.clear();
       }),
       R::Read, ""},
      {"a relocation past its section", changed([](SymbolFile& f) { f.sections[1].relocs = {{0x10, 2, 0, local_section(0)}}; }),
       R::InvalidBody, "Reloc 0 in section 1 is at offset 16, which is not a word of the section's 16 bytes\n"},
      {"a relocation at offset 2", changed([](SymbolFile& f) { f.sections[0].relocs[1].offset = 2; }),
       R::InvalidBody, "Reloc 1 in section 0 is at offset 2, which is not a word of the section's 32 bytes\n"},
      {"a relocation of the zero-filled bytes", changed([](SymbolFile& f) { f.sections[0].relocs[5].offset = 0x20; }),
       R::InvalidBody, "Reloc 5 in section 0 is at offset 32, which is not a word of the section's 32 bytes\n"},
      {"a replacement of function 3 of 3", changed([](SymbolFile& f) { f.replacements[0].function = 3; }),
       R::InvalidBody, "Replacement 0 has a function index of 3, but the symbol file only has 3 functions\n"},
      {"a hook of function 3 of 3", changed([](SymbolFile& f) { f.hooks[0].function = 3; }), R::InvalidBody,
       "Hook 0 has a function index of 3, but the symbol file only has 3 functions\n"},
      {"an import relocation of import 1 of 1", changed([](SymbolFile& f) { f.sections[0].relocs[0].target = 1; }),
       R::InvalidBody, "Reloc 0 in section 0 references import 1, but only 1 imports were specified\n"},
      {"an event relocation of event 1 of 1", changed([](SymbolFile& f) { f.sections[0].relocs[4].target = 1; }),
       R::InvalidBody, "Reloc 4 in section 0 references event 1, but only 1 events were specified\n"},
      {"a callback of a dependency event that was not kept",
       changed([](SymbolFile& f) { f.dependency_events[0].dependency = 5; }), R::InvalidBody,
       "Callback 0 is connected to dependency event 0, whose dependency was not specified\n"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure. The checks below are EXPECT, so one bad case does not hide the
    // ones after it.
    SCOPED_TRACE(c.name);
    const Bytes file = c.file();
    const Outcome got = read(file, c.binary);
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.output, c.output);
    // The context must be empty exactly when the file was refused or had nothing in it. Comparing
    // the two conditions also catches a file that reads but fills nothing.
    EXPECT_EQ(empty(got.context), c.result != R::Read || c.empty_context) << "a refused file leaves a fresh context";
    // Bounds a single allocation by the input: a bare 52-byte header with the 48-byte binary
    // allows 16 * 100 = 1600 bytes. The factor allows for list entries larger than their records,
    // yet a list sized from an unchecked count goes far over it.
    EXPECT_LE(got.largest_allocation, 16 * (file.size() + c.binary.size()))
        << "no list is sized beyond what the files can hold";
  }
}

TEST(SymbolFile, ReadsEveryTableIntoTheContext) {
  SymbolFile f = small_file();
  // Functions are numbered across sections, so this one becomes function 2 and section 1's
  // function moves from 2 to 3. The sample's callback and hook keep the number 2 and now mean this
  // function. Total code grows to 52 bytes, still under the cap of 96 although two functions
  // overlap.
  f.sections[0].functions.push_back({8, 4});  // a second function at the address of function 1
  // Bit 0 marks a fixed address and bit 1 a globally loaded section. The reader accepts the two
  // bits only together or both clear.
  f.sections[1].flags = 3;
  f.events.push_back(f.name("on_end"));
  // Repeats the name of the sample's own event, giving on_score, on_end, on_score at positions 0
  // to 2.
  f.events.push_back(f.name("on_score"));
  const Bytes binary = pattern(0x30);
  const Outcome got = read(f.bytes(), binary);
  // Stops here on a refusal, since the checks below index into lists that would be empty.
  ASSERT_EQ(got.result, SymbolFileResult::Read) << got.output;
  EXPECT_EQ(got.output, "");
  const Context& c = got.context;

  ASSERT_EQ(c.sections.size(), 2u);
  const Section& s0 = c.sections[0];
  const Section& s1 = c.sections[1];
  EXPECT_EQ(s0.name, "mod_section_0");
  EXPECT_EQ(s1.name, "mod_section_1");
  EXPECT_EQ(std::make_tuple(s0.rom_addr, s0.ram_addr, s0.size, s0.bss_size), std::make_tuple(0u, 0x80400000u, 0x20u, 0x10u));
  // A fixed address does not make a section non-relocatable: section 1 carries both marks.
  EXPECT_TRUE(s0.relocatable && s1.relocatable);
  EXPECT_FALSE(s0.fixed_address || s0.globally_loaded);
  EXPECT_TRUE(s1.fixed_address && s1.globally_loaded);
  EXPECT_FALSE(s0.got_address.has_value());

  // The expected form of a relocation once its file record has been resolved against the sections,
  // imports and events.
  struct WantReloc {
    uint32_t address, target_offset, symbol;
    uint16_t section;
    uint8_t type;
    bool reference;
  };
  // An address is the section's ram address plus the record's offset, so 0x1C gives 0x8040001C.
  // Imports and events are told apart by special section values. Entries 3 and 5 both have section
  // 0 but mean different things: the first is game section 0, found through vrom 0x1000, the
  // second the mod's own section 0. Only reference_symbol separates them.
  const WantReloc want[] = {{0x80400000, 0, 0, kImportSection, 4, true},   {0x80400004, 0x10, 0, 1, 5, false},
                            {0x80400008, 0x10, 0, 1, 6, false},            {0x8040000C, 0x234, 0, 0, 4, true},
                            {0x80400010, 0, 0, kEventSection, 4, true},    {0x8040001C, 4, 0, 0, 2, false}};
  ASSERT_EQ(s0.relocs.size(), std::size(want));
  for (size_t k = 0; k < std::size(want); ++k) {
    SCOPED_TRACE(k);
    const Reloc& r = s0.relocs[k];
    EXPECT_EQ(r.address, want[k].address);
    EXPECT_EQ(r.target_section_offset, want[k].target_offset);
    EXPECT_EQ(r.symbol_index, want[k].symbol);
    EXPECT_EQ(r.target_section, want[k].section);
    EXPECT_EQ(r.type, want[k].type);
    EXPECT_EQ(r.reference_symbol, want[k].reference);
  }

  ASSERT_EQ(c.functions.size(), 4u);
  struct WantFunction {
    uint32_t vram, rom;
    size_t words;
    uint16_t section;
    const char* name;
  };
  // Both addresses add the function's offset to its section's start, so offset 8 gives vram
  // 0x80400008 and rom 8. Sizes become word counts, 0x18 bytes being 6 words. Only the exported
  // function gets a name; the one sharing its address stays nameless, so the name follows the
  // index and not the address.
  const WantFunction functions[] = {{0x80400000, 0, 2, 0, ""},
                                    {0x80400008, 8, 6, 0, "pick"},
                                    {0x80400008, 8, 1, 0, ""},
                                    {0x80500000, 0x20, 4, 1, ""}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Function& fn = c.functions[i];
    EXPECT_EQ(fn.vram, functions[i].vram);
    EXPECT_EQ(fn.rom, functions[i].rom);
    EXPECT_EQ(fn.section_index, functions[i].section);
    EXPECT_EQ(fn.name, functions[i].name);
    // Must hold before the memcmp, whose length comes from this count. With the expected sizes the
    // furthest read ends at 0x20 + 16 = 48, the end of the binary.
    ASSERT_EQ(fn.words.size(), functions[i].words);
    EXPECT_EQ(std::memcmp(fn.words.data(), binary.data() + fn.rom, 4 * fn.words.size()), 0)
        << "the words keep the binary's byte order";
    EXPECT_FALSE(fn.stubbed);
  }
  // Several functions may start at one address, so the lookup gives a list of indices in file
  // order.
  EXPECT_EQ(c.functions_by_vram.at(0x80400008), (std::vector<size_t>{1, 2}));
  EXPECT_EQ(c.functions_by_vram.at(0x80500000), (std::vector<size_t>{3}));

  EXPECT_EQ(c.dependency_names, (std::vector<std::string>{"helper"}));
  ASSERT_EQ(c.import_symbols.size(), 1u);
  EXPECT_EQ(c.import_symbols[0].base.name, "scale");
  EXPECT_EQ(c.import_symbols[0].base.section_index, kImportSection);
  EXPECT_TRUE(c.import_symbols[0].base.is_function);
  // The outer index is the dependency and the inner key the import's name, so two dependencies can
  // each offer a symbol of the same name.
  EXPECT_EQ(c.imports_by_name.at(0).at("scale"), 0u);
  ASSERT_EQ(c.dependency_events.size(), 1u);
  EXPECT_EQ(c.dependency_events[0].event_name, "ready");
  EXPECT_EQ(c.dependency_events_by_name.at(0).at("ready"), 0u);
  ASSERT_EQ(c.replacements.size(), 1u);
  // A replacement keeps the raw vrom 0x1000 of its game section, whereas a relocation has that
  // vrom turned into a section index.
  EXPECT_EQ(std::make_tuple(c.replacements[0].func_index, c.replacements[0].original_section_vrom,
                            c.replacements[0].original_vram, c.replacements[0].flags),
            std::make_tuple(0u, 0x1000u, 0x80001230u, 1u));
  EXPECT_EQ(c.exported_functions, (std::vector<size_t>{1}));
  ASSERT_EQ(c.callbacks.size(), 1u);
  EXPECT_EQ(c.callbacks[0].function_index, 2u);
  EXPECT_EQ(c.callbacks[0].dependency_event_index, 0u);
  // A repeated name still makes its own event symbol, so event positions in the file stay valid as
  // indices here. Only the lookup by name merges the two on_score events.
  ASSERT_EQ(c.event_symbols.size(), 3u);
  EXPECT_EQ(c.event_symbols[1].name, "on_end");
  EXPECT_EQ(c.event_symbols[2].section_index, kEventSection);
  EXPECT_EQ(c.symbols_by_name.at("on_score").symbol_index, 2u) << "a repeated event name keeps its last event";
  EXPECT_EQ(c.symbols_by_name.at("on_score").section_index, kEventSection);
  ASSERT_EQ(c.hooks.size(), 1u);
  EXPECT_EQ(std::make_tuple(c.hooks[0].func_index, c.hooks[0].original_vram, c.hooks[0].flags),
            std::make_tuple(2u, 0x80001400u, 1u));
  EXPECT_TRUE(c.rom_image.empty()) << "the loader appends the binary";
  EXPECT_TRUE(c.skip_reference_symbol_checks);
  EXPECT_FALSE(c.reference_sections_relocatable);
}

// Imports and dependency events name a dependency, and callbacks a dependency event, by its
// record's position; the reader keeps one entry per distinct name.
TEST(SymbolFile, PositionsFollowTheEntryTheirNameKept) {
  SymbolFile f;
  f.sections.push_back({.size = 8, .functions = {{0, 4}, {4, 4}}});
  // Positions 0 and 1 share one name and so both become entry 0, which moves position 2 down to
  // entry 1. Using a record's position directly as an index would go wrong from here on.
  f.dependencies = {{0, f.name("helper")}, {0, f.name("helper")}, {0, f.name("*")}};
  f.imports = {{f.name("scale"), 1}, {f.name("alloc"), 2}, {f.name("scale"), 0}};
  // The first two records resolve to the same dependency and the same name, so they share entry 0
  // and done becomes entry 1.
  f.dependency_events = {{f.name("ready"), 1}, {f.name("ready"), 0}, {f.name("done"), 2}};
  // The dependency event comes first, then the function. Positions 1 and 2 must be translated to
  // entries 0 and 1; used as they are, 2 would lie past the two entries kept.
  f.callbacks = {{1, 0}, {2, 1}};
  const Outcome got = read(f.bytes(), pattern(8));
  ASSERT_EQ(got.result, SymbolFileResult::Read) << got.output;
  const Context& c = got.context;

  EXPECT_EQ(c.dependency_names, (std::vector<std::string>{"helper", "*"}));
  EXPECT_EQ(c.dependency_indices.at("*"), 1u);
  // Imports are not merged as dependencies and dependency events are. All three records stay, so a
  // relocation's import number needs no translation.
  ASSERT_EQ(c.import_symbols.size(), 3u);
  EXPECT_EQ(c.import_symbols[0].dependency_index, 0u) << "an import of position 1 belongs to the kept helper";
  EXPECT_EQ(c.import_symbols[1].dependency_index, 1u);
  EXPECT_EQ(c.import_symbols[2].dependency_index, 0u);
  // One map per distinct dependency, not per record. The size is asserted first because the
  // lookups below use unchecked indexing.
  ASSERT_EQ(c.imports_by_name.size(), 2u);
  EXPECT_EQ(c.imports_by_name[0].at("scale"), 2u) << "a later import of the name takes the entry over";
  EXPECT_EQ(c.imports_by_name[1].at("alloc"), 1u);

  ASSERT_EQ(c.dependency_events.size(), 2u);
  EXPECT_EQ(c.dependency_events[1].dependency_index, 1u);
  EXPECT_EQ(c.dependency_events[1].event_name, "done");
  ASSERT_EQ(c.callbacks.size(), 2u);
  EXPECT_EQ(c.callbacks[0].dependency_event_index, 0u) << "a repeated event maps to the entry its first record made";
  EXPECT_EQ(c.callbacks[1].dependency_event_index, 1u);
}

}  // namespace symbol_file_test
}  // namespace
}  // namespace Mipsforge
