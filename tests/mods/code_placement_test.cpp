/*
 * Loads mods from folders written on the fly into simulated console memory, then checks where
 * their sections land, which words are relocated and which bytes stay as they were. The Placement
 * fixture carries the flow: add writes a mod folder, and load opens and enables the added folders
 * the first time and then runs load_mods. Placement is the product's own, while the later code
 * steps are scripted unless a test passes others. Refused mods must report one error and leave
 * memory alone, and where fixtures are configured, mods built by a MIPS toolchain are compared
 * with their linked programs.
 */
#include <gtest/gtest.h>

#include <elf.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "mods/loading.h"
#include "mods/packages.h"
#include "mods/runtime_adapter.h"
#include "tests/mods/support/loading_runtime.h"
#include "tests/mods/support/mips_elf.h"
#include "tests/mods/support/symbol_writer.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace quorl::mods {
namespace {
namespace code_placement_test {

namespace fs = std::filesystem;
using modtest::Bytes;
using modtest::local_section;
using modtest::SymbolFile;

constexpr uint32_t kGameSectionRom = 0x1000;
// Differs from zero, so that bytes cleared by loading can be told from bytes it never wrote.
constexpr uint8_t kUntouched = 0xEE;

// A game with a small blank image and one section, the one that the hooks and the game relocation
// below name by its ROM address.
class FakeRuntime : public modtest::LoadingRuntime {
 public:
  FakeRuntime() {
    image = Bytes(64, 0);
    sections = {{kGameSectionRom, 0}};
  }
};

// The product's placement, with the later code steps scripted: they succeed and record what
// loading handed them.
class PlacementSteps : public ProductModCodeSteps {
 public:
  CodeModLoadError create_mod_code_handle(ModContext&, uint8_t*, ModHandle& mod, uint32_t first_event,
                                          std::string&) override {
    first_event_index[mod.manifest.mod_id] = first_event;
    return CodeModLoadError::Good;
  }
  CodeModLoadError link_mod_code(ModContext&, uint8_t*, ModHandle&, size_t, const BasePatchMap&,
                                 std::string&) override {
    return CodeModLoadError::Good;
  }
  std::vector<ModLoadErrorDetails> apply_base_function_hooks(ModContext&, std::span<const BaseHookRequest> requests,
                                                             const SectionIndexMap&, const BasePatchMap&,
                                                             std::span<const uint8_t>) override {
    // Assigned and not added up, so it holds the count of the last call only.
    hook_requests = requests.size();
    return {};
  }

  std::map<std::string, uint32_t> first_event_index;
  size_t hook_requests = 0;
};

// Writes a word in big-endian order, as the mod binary stores it; four bytes must exist from
// offset on.
void put_be32(Bytes& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

Bytes pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  // The step is odd, so the values repeat only after 256 bytes, and a copy that is off by a few
  // bytes does not match.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
  return bytes;
}

uint32_t be32_at(const Bytes& bytes, size_t offset) {
  return uint32_t{bytes[offset]} << 24 | uint32_t{bytes[offset + 1]} << 16 | uint32_t{bytes[offset + 2]} << 8 |
         bytes[offset + 3];
}

// An absent symbols or binary value means that the file is not written at all. The optional
// dependencies are JSON text pasted into the manifest as they stand, so they must be a valid
// array.
struct ModFiles {
  std::string id;
  std::optional<Bytes> symbols = {};
  std::optional<Bytes> binary = {};
  std::string optional_dependencies = "[]";
};

class Placement : public ::testing::Test {
 protected:
  Placement() {
    fresh_context();
    // Filled once per test and not by fresh_context, so in a test that loops over cases a stray
    // write from one case still shows in the later ones.
    mem.write_bytes(kModLoadAddress, Bytes(kWatched, kUntouched));
  }

  // A manager without mods, over an empty mods folder.
  void fresh_context() {
    context_ = std::make_unique<ModContext>(runtime, std::chrono::milliseconds(50));
    context().register_game_mod_id("velkor");
    context().set_mod_config_folder(dir / "mod_config");
    fs::remove_all(mods);
    fs::create_directories(mods);
    folders.clear();
    // Has to be reset with the manager: otherwise load would skip opening, and the new manager
    // would have no mods. The console memory, the scripted steps and the last output carry over.
    opened = false;
  }

  ModContext& context() { return *context_; }
  const ModContext& context() const { return *context_; }

  void add(const ModFiles& files) {
    const fs::path folder = mods / files.id;
    fs::create_directories(folder);
    testsupport::write_text(folder / "mod.json",
                            R"({"game_id":"velkor","id":")" + files.id +
                                R"(","display_name":"Demo","version":"1.0.0","authors":[],)"
                                R"("minimum_quorl_version":"0.0.0","optional_dependencies":)" +
                                files.optional_dependencies + "}");
    if (files.symbols) testsupport::write_file(folder / "mod_syms.bin", *files.symbols);
    if (files.binary) testsupport::write_file(folder / "mod_binary.bin", *files.binary);
    // Only the first load after fresh_context reads this list, so mods must be added before it.
    folders.push_back(folder);
  }

  // Opens the added mods in the order they were added (the first time), enables every one and
  // loads them with `steps`.
  std::vector<ModLoadErrorDetails> load(uint32_t& used, const std::vector<std::string>& code_without_symbols = {},
                                        ModCodeSteps* code_steps = nullptr) {
    // gtest allows one stdout capture at a time, so nothing may leave this function before the
    // captured text is fetched below.
    testing::internal::CaptureStdout();
    // A second load keeps the opened mods and the enabled set, which lets a test disable a mod in
    // between and load again.
    if (!opened) {
      for (const fs::path& folder : folders) {
        std::string detail;
        EXPECT_EQ(open_mod_entry(context(), folder, detail, {}, true), ModOpenError::Good) << folder;
      }
      for (const ModHandle& mod : context().opened_mods) context().enable_mod(mod.manifest.mod_id);
      // A mod is known to carry code by its symbol file; these are made code mods without one.
      for (const std::string& id : code_without_symbols) {
        context().opened_mods[context().opened_mods_by_id.at(id)].content_types = {context().code_content_type};
      }
      opened = true;
    }
    auto errors = load_mods(context(), "velkor", "", mem.rdram(), kModLoadAddress, used,
                            code_steps != nullptr ? *code_steps : steps);
    output = testing::internal::GetCapturedStdout();
    return errors;
  }

  const ModHandle& mod(const std::string& id) const {
    return context().opened_mods[context().opened_mods_by_id.at(id)];
  }

  // Compares with the fill byte, so it tells something only inside the kWatched bytes that the
  // constructor filled.
  bool untouched(uint32_t address, size_t size) const {
    const Bytes bytes = mem.read_bytes(address, size);
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == kUntouched; });
  }

  // Must reach past the end of the mods whose surroundings are checked; the largest such layout
  // here uses 0xD90 bytes.
  static constexpr size_t kWatched = 0x2000;

  FakeRuntime runtime;
  testsupport::TempDir dir;
  fs::path mods = dir / "mods";
  std::unique_ptr<ModContext> context_;
  std::vector<fs::path> folders;
  bool opened = false;
  testsupport::ConsoleMemory mem;
  PlacementSteps steps;
  std::string output;
};

TEST_F(Placement, CodeModsFollowOneAnotherWithTheirEventsAndHookSlots) {
  // first: a placed section with zero-filled bytes, a fixed-address section, and a placed data
  // section whose words point into both placed sections and the fixed one.
  SymbolFile first;
  first.sections.push_back({.rom = 0, .vram = 0x80400000, .size = 0x104, .bss_size = 0x20,
                            .functions = {{0, 0x10}, {0x10, 0x8}}});
  // This section shares ROM offset 0 with the first one. Its flags make it fixed, so it keeps its
  // linked address and takes up no room in the load area.
  first.sections.push_back({.flags = 3, .rom = 0, .vram = 0x80600000, .size = 0x10});
  // The first three relocations are of kind 2 and cover whole words, which placement rewrites. The
  // last is of another kind, on an instruction, and its word must come through unchanged.
  first.sections.push_back({.rom = 0x110, .vram = 0x80500000, .size = 0x40,
                            .relocs = {{0, 2, 8, local_section(0)},
                                       {4, 2, 0x10, local_section(2)},
                                       {8, 2, 4, local_section(1)},
                                       {0xC, 4, 0x20, kGameSectionRom}}});
  // Only "helper" is in the manifest, yet the mod loads, so "*" and "." need no entry there.
  // Compare the "stranger" dependency in the next test, which is refused.
  first.dependencies = {{0, first.name("*")}, {0, first.name(".")}, {0, first.name("helper")}};
  // The 2 is an index into the dependencies above, so the import resolves to "helper".
  first.imports = {{first.name("scale"), 2}};
  first.exports = {{1, first.name("pick")}};
  // The repeated name still takes up a number: this mod has events 0 to 2, and the second mod
  // starts at 3.
  first.events = {first.name("on_a"), first.name("on_b"), first.name("on_a")};
  const HookTarget entry{kGameSectionRom, 0x80001100, false}, on_return{kGameSectionRom, 0x80001100, true},
      shared{kGameSectionRom, 0x80001000, false};
  // The last value is 1 for the return hook only. It makes the same section and function a
  // separate target from the entry hook.
  first.hooks = {{0, shared.section_rom, shared.function_vram, 0},
                 {0, entry.section_rom, entry.function_vram, 0},
                 {1, on_return.section_rom, on_return.function_vram, 1}};
  Bytes first_binary = pattern(0x150, 3);
  // ROM offset 0x110 is the start of the third section, so these are the three words that its
  // relocations cover, holding linked addresses.
  put_be32(first_binary, 0x110, 0x80400008);
  put_be32(first_binary, 0x114, 0x80500010);
  put_be32(first_binary, 0x118, 0x80600004);
  add({"first", first.bytes(), first_binary, R"(["helper"])"});

  SymbolFile second;
  second.sections.push_back({.rom = 0, .vram = 0x80400000, .size = 0x20, .functions = {{0, 0x20}}});
  second.events = {second.name("on_c"), second.name("on_d")};
  // Hooks the same target as the first mod's first hook, to show that slots are shared across mods
  // and not just within one.
  second.hooks = {{0, shared.section_rom, shared.function_vram, 0}};
  const Bytes second_binary = pattern(0x20, 9);
  add({"second", second.bytes(), second_binary});

  uint32_t used = 0;
  const auto errors = load(used);
  // The message is evaluated only when the check fails, so errors[0] is not read from an empty
  // list.
  ASSERT_TRUE(errors.empty()) << errors[0].mod_id << ": " << errors[0].error_param << "\n" << output;

  // 0x124 bytes round up to 0x130, then the gap; 0x40 bytes and the gap; 0x20 bytes and the gap.
  EXPECT_EQ(mod("first").section_load_addresses, (std::vector<uint32_t>{0x81000000, 0x80600000, 0x81000530}));
  EXPECT_EQ(mod("second").section_load_addresses, (std::vector<uint32_t>{0x81000970}));
  // Counts from the load address and includes the gap after the last section, which is where a
  // further mod would start.
  EXPECT_EQ(used, 0x970u + 0x420u);

  EXPECT_EQ(mem.read_bytes(0x81000000, 0x104), Bytes(first_binary.begin(), first_binary.begin() + 0x104));
  EXPECT_EQ(mem.read_bytes(0x81000104, 0x20), Bytes(0x20, 0)) << "zero-filled bytes";
  EXPECT_TRUE(untouched(0x81000124, 0x40C)) << "nothing is written into the gap";
  EXPECT_EQ(mem.read_u32(0x81000530), 0x81000008u);
  // The linked 0x80500010 lies 0x10 into its section, which was placed at 0x81000530, giving
  // 0x81000540.
  EXPECT_EQ(mem.read_u32(0x81000534), 0x81000540u);
  EXPECT_EQ(mem.read_u32(0x81000538), 0x80600004u) << "a fixed-address section does not move";
  EXPECT_EQ(mem.read_bytes(0x8100053C, 0x34), Bytes(first_binary.begin() + 0x11C, first_binary.begin() + 0x150))
      << "a relocation of an instruction is the translator's";
  EXPECT_EQ(mem.read_bytes(0x81000970, 0x20), second_binary);
  EXPECT_TRUE(untouched(0x81000990, kWatched - 0x990));
  EXPECT_EQ(mem.read_u32(0x80600000), 0u) << "a fixed-address section is not copied";

  EXPECT_EQ(steps.first_event_index, (std::map<std::string, uint32_t>{{"first", 0}, {"second", 3}}));
  EXPECT_EQ(context().event_count, 5u);
  EXPECT_EQ(context().hook_slots.size(), 3u) << "two hooks on one target share a slot; entry and return take two";
  EXPECT_EQ(context().hook_slots.at(shared), 0u);
  EXPECT_EQ(context().hook_slots.at(entry), 1u);
  EXPECT_EQ(context().hook_slots.at(on_return), 2u);
  // Four hooks were listed, but the two on the shared target arrive as one request, so there is
  // one per slot.
  EXPECT_EQ(steps.hook_requests, 3u);

  const ModHandle& a = mod("first");
  // Relocation changes the words in console memory only; the kept image still holds the linked
  // addresses.
  EXPECT_EQ(a.code_context->rom_image, first_binary);
  EXPECT_TRUE(a.code_context->reference_sections_relocatable);
  EXPECT_TRUE(a.code_context->skip_reference_symbol_checks);
  EXPECT_EQ(a.exported_functions_by_name, (std::unordered_map<std::string, size_t>{{"pick", 1}}));
  EXPECT_EQ(a.events_by_name, (std::unordered_map<std::string, size_t>{{"on_a", 0}, {"on_b", 1}}))
      << "the first event of a name keeps it";
  EXPECT_EQ(ManagerModServices(context()).get_mod_import_names(context().opened_mods_by_id.at("first"), 0),
            (std::pair<std::string, std::string>{"helper", "scale"}));
}

TEST_F(Placement, RefusedModsWriteNothing) {
  SymbolFile good;
  good.sections.push_back({.size = 0x10, .functions = {{0, 0x10}}});
  SymbolFile unknown_dependency = good;
  unknown_dependency.dependencies = {{0, unknown_dependency.name("stranger")}};
  // The fixed section has a whole-word relocation at offset 4 that points into the placed section
  // after it. A fixed section is not copied, so there is no placed word to rewrite.
  SymbolFile relocated_fixed;
  relocated_fixed.sections.push_back({.flags = 3, .vram = 0x80600000, .size = 8, .relocs = {{4, 2, 0, local_section(1)}}});
  relocated_fixed.sections.push_back({.rom = 8, .vram = 0x80400000, .size = 8});
  SymbolFile too_big = good;
  // The good section ends at 0x81000010 and the gap puts this one at 0x81000410. Adding 0x1F000010
  // gives 0xA0000420, and its own gap gives the 0xA0000820 in the expected message.
  too_big.sections.push_back({.rom = 0, .vram = 0x80500000, .size = 0x10, .bss_size = 0x1F000000});

  struct Case {
    const char* name;
    ModFiles files;
    std::string param;
    bool code_without_symbols = false;
    std::string says = {};  // a line of the output
  };
  const Bytes binary = pattern(0x10, 1);
  // Having a symbol file is what marks a mod as code, so the two cases without one ask load to
  // mark them; otherwise their code would not be looked at.
  const Case cases[] = {
      {"a dependency the manifest does not name", {"m", unknown_dependency.bytes(), binary},
       "Dependency is present in mod symbols but not in the manifest"},
      {"a symbol file without a binary", {"m", good.bytes(), std::nullopt}, "Mod has a symbol file but no binary file"},
      {"a binary without a symbol file", {"m", std::nullopt, binary}, "Mod has a binary file but no symbol file", true},
      {"neither file", {"m"}, "Failed to parse mod symbol file", true},
      {"a symbol file that does not read", {"m", Bytes{'M', 'F', 'R', 'G'}, binary}, "Failed to parse mod symbol file"},
      {"a 32-bit relocation in a fixed-address section", {"m", relocated_fixed.bytes(), pattern(0x10, 1)},
       "Failed to parse mod symbol file", false,
       "Reloc 0 in section 0 relocates a word of a fixed address section, which is not placed\n"},
      {"sections past 0xA0000000", {"m", too_big.bytes(), binary}, "Failed to parse mod symbol file", false,
       "The mod's sections would end at 0xA0000820, past the end of console memory at 0xA0000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses the id "m", so the folder and the manager of the case before must go first.
    fresh_context();
    add(c.files);
    uint32_t used = 0;
    const auto errors = load(used, c.code_without_symbols ? std::vector<std::string>{"m"} : std::vector<std::string>{});
    // Stops here when the count is wrong, since the checks below read errors[0].
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "m");
    EXPECT_EQ(errors[0].error, ModLoadError::FailedToLoadCode);
    EXPECT_EQ(errors[0].error_param, c.param);
    EXPECT_TRUE(untouched(kModLoadAddress, kWatched)) << "no console byte is written";
    EXPECT_TRUE(mod("m").section_load_addresses.empty());
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
  }
}

TEST_F(Placement, AModPastTheEndOfConsoleMemoryCanBeDisabled) {
  SymbolFile huge;
  // From the load address, 0x10 + 0x1F000000 bytes reach 0xA0000010, just past the end of console
  // memory.
  huge.sections.push_back({.size = 0x10, .bss_size = 0x1F000000});
  // Added ahead of the small mod, so the test also shows that a refused mod uses up none of the
  // load area for the one after it.
  add({"huge", huge.bytes(), pattern(0x10, 5)});
  SymbolFile small;
  small.sections.push_back({.size = 0x10, .functions = {{0, 0x10}}});
  const Bytes small_binary = pattern(0x10, 7);
  add({"small", small.bytes(), small_binary});

  uint32_t used = 0;
  const auto errors = load(used);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].mod_id, "huge");
  EXPECT_EQ(errors[0].error_param, "Failed to parse mod symbol file");
  // Every code mod is tried: small took the load address, and huge wrote nothing behind it.
  EXPECT_EQ(mem.read_bytes(kModLoadAddress, 0x10), small_binary);
  EXPECT_TRUE(untouched(kModLoadAddress + 0x10, kWatched - 0x10));

  // Only the enabled set changes. The mod stays opened, and the next load works on the same
  // manager.
  context().enabled_mods.erase("huge");
  EXPECT_TRUE(load(used).empty()) << output;
  // One address and not two: loading again replaces the addresses of the earlier load, and starts
  // from the load address as before.
  EXPECT_EQ(mod("small").section_load_addresses, std::vector<uint32_t>{kModLoadAddress});
  EXPECT_EQ(mem.read_bytes(kModLoadAddress, 0x10), small_binary);
  // The 0x10 bytes plus the 0x400 gap. The value left by the first load is overwritten, not added
  // to.
  EXPECT_EQ(used, 0x410u);
}

// The product's steps place the code before they translate it; words that are no code are
// refused by the translation.
TEST_F(Placement, ProductCodeModsArePlacedBeforeTheirCodeIsTranslated) {
  SymbolFile file;
  file.sections.push_back({.size = 0x10, .functions = {{0, 0x10}}});
  add({"m", file.bytes(), pattern(0x10, 1)});
  uint32_t used = 0;
  // Passed in place of the scripted steps, so that the real translation runs and can refuse the
  // words.
  ProductModCodeSteps product;
  const auto errors = load(used, {}, &product);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error_param, "Failed to recompile mod");
  EXPECT_EQ(mem.read_bytes(kModLoadAddress, 0x10), pattern(0x10, 1)) << "placed before the translation refused it";
}

#ifdef VELK_MIPS_FIXTURES
// Where a linked address of a mod's program is placed: its mod section's load address plus its
// offset there (the end of a section counts when no section starts there).
uint32_t placed_address(const ModHandle& m, uint32_t linked) {
  const auto& sections = m.code_context->sections;
  // The second pass accepts the end of a section and runs only when no section contains the
  // address. An address that is both the end of one section and the start of the next thus goes to
  // the next.
  for (bool ends : {false, true}) {
    for (size_t i = 0; i < sections.size(); ++i) {
      // Wraps to a huge value when the address lies below the section; the comparison with
      // ram_addr in the condition rules that case out.
      const uint64_t offset = uint64_t{linked} - sections[i].ram_addr;
      // Added in 64 bits so that a large zero-filled part cannot overflow the sum.
      const uint64_t size = uint64_t{sections[i].size} + sections[i].bss_size;
      if (linked >= sections[i].ram_addr && (offset < size || (ends && offset == size))) {
        return m.section_load_addresses[i] + static_cast<uint32_t>(offset);
      }
    }
  }
  // Marks the test as failed but lets it go on with address 0, so later mismatches may follow from
  // this one.
  ADD_FAILURE() << std::hex << linked << " lies in no section";
  return 0;
}

modtest::MipsElf fixture_program(const std::string& fixture) {
  modtest::MipsElf elf;
  std::string error;
  EXPECT_TRUE(modtest::read_mips_elf(
      testsupport::read_file(fs::path(VELK_MIPS_FIXTURES) / fixture / (fixture + ".elf")), elf, error))
      << error;
  return elf;
}

// Mods built from MIPS programs by the cross toolchain: their placed bytes against the linked
// program's.
TEST_F(Placement, CrossToolchainModsArePlacedAndRelocated) {
  struct Case {
    std::string fixture;
    std::string optional_dependencies;
    std::vector<std::string> exports;
    std::vector<std::string> events;
    size_t relocated_words;
  };
  // The order matters: the mods are added and placed in this order, and the running address below
  // depends on it.
  const Case cases[] = {
      {"switch_table", R"(["helper"])", {"pick", "read_counter"}, {"on_score"}, 9},
      {"wide_registers", "[]", {"scale", "mix"}, {}, 0},
  };
  for (const Case& c : cases) {
    const fs::path files = fs::path(VELK_MIPS_FIXTURES) / c.fixture;
    add({c.fixture, testsupport::read_file(files / "mod_syms.bin"), testsupport::read_file(files / "mod_binary.bin"),
         c.optional_dependencies});
  }
  uint32_t used = 0;
  const auto errors = load(used);
  ASSERT_TRUE(errors.empty()) << errors[0].mod_id << ": " << errors[0].error_param << "\n" << output;

  // The address where the next mod must start, worked out here independently of what loading
  // reports.
  uint32_t next = kModLoadAddress;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const modtest::MipsElf elf = fixture_program(c.fixture);
    const ModHandle& m = mod(c.fixture);
    const Mipsforge::Context& code = *m.code_context;
    ASSERT_FALSE(m.section_load_addresses.empty());
    EXPECT_EQ(m.section_load_addresses[0], next) << "each mod follows the one before";

    // Every R_MIPS_32 word holds its target's placed address ...
    std::map<uint32_t, uint32_t> relocated;  // placed word address -> its value
    for (const modtest::ElfRelocations& relocations : elf.relocations) {
      // Sections without SHF_ALLOC, such as debug data, take no memory at run time and have no
      // placed address.
      if (!(elf.sections[relocations.section].flags & SHF_ALLOC)) continue;
      for (const modtest::ElfReloc& reloc : relocations.relocs) {
        // The linked program's word already holds the final target address, so placing that
        // address gives the value that console memory must hold.
        if (reloc.type == R_MIPS_32) relocated[placed_address(m, reloc.offset)] = placed_address(m, elf.word_at(reloc.offset));
      }
    }
    EXPECT_EQ(relocated.size(), c.relocated_words);
    for (const auto& [address, value] : relocated) {
      EXPECT_EQ(mem.read_u32(address), value) << std::hex << "word at " << address;
    }
    // ... and every other byte reads back in console order as the program has it.
    for (const modtest::ElfSection& section : elf.sections) {
      // Skips sections that take no memory, and empty ones, which have no bytes to compare.
      if (!(section.flags & SHF_ALLOC) || section.size == 0) continue;
      const uint32_t at = placed_address(m, section.addr);
      // A SHT_NOBITS section has no bytes in the ELF file and must read as zeros once placed.
      Bytes want = section.type == SHT_NOBITS ? Bytes(section.size, 0) : section.data;
      Bytes got = mem.read_bytes(at, section.size);
      for (const auto& [address, value] : relocated) {
        // The first test comes before the subtraction because the addresses are unsigned and a
        // lower one would wrap.
        if (address < at || address - at >= section.size) continue;
        // Cleared on both sides, because these words differ from the linked program by design and
        // were checked above.
        for (size_t i = 0; i < 4; ++i) want[address - at + i] = got[address - at + i] = 0;
      }
      EXPECT_EQ(got, want) << section.name;
    }

    EXPECT_EQ(m.exported_functions_by_name.size(), c.exports.size());
    for (const std::string& name : c.exports) {
      const modtest::ElfSymbol* symbol = elf.symbol(name);
      ASSERT_NE(symbol, nullptr) << name;
      ASSERT_TRUE(m.exported_functions_by_name.contains(name)) << name;
      const Mipsforge::Function& function = code.functions[m.exported_functions_by_name.at(name)];
      EXPECT_EQ(function.vram, symbol->value) << name;
      // MIPS instructions here are four bytes each, so the symbol's byte size gives the word
      // count.
      EXPECT_EQ(function.words.size(), symbol->size / 4) << name;
      // Reads the kept image and not console memory, to check that the function's ROM offset
      // points at its first instruction.
      EXPECT_EQ(be32_at(code.rom_image, function.rom), elf.word_at(symbol->value)) << name;
    }
    EXPECT_EQ(m.events_by_name.size(), c.events.size());
    // Event numbers follow the order in the list, so the position in the case is the expected
    // index.
    for (size_t i = 0; i < c.events.size(); ++i) EXPECT_EQ(m.events_by_name.at(c.events[i]), i);

    for (size_t i = 0; i < code.sections.size(); ++i) {
      const Mipsforge::Section& s = code.sections[i];
      // Repeats the placement rule: round the end up to 16 bytes, then add 1024. An end at 0x124
      // rounds to 0x130 and gives 0x530. The maximum keeps the furthest section, whatever order
      // they come in.
      next = std::max(next, ((m.section_load_addresses[i] + s.size + s.bss_size + 15) & ~15u) + 1024);
    }
  }
  // Holds only if the amount used also includes the gap after the last mod.
  EXPECT_EQ(kModLoadAddress + used, next);

  // The switch's own words: the pointers in .data, and a jump table whose every case lies in the
  // placed switch.
  const modtest::MipsElf elf = fixture_program("switch_table");
  const ModHandle& m = mod("switch_table");
  auto placed = [&](const char* name) { return placed_address(m, elf.symbol(name)->value); };
  // The pointer variable sits at its own placed address and must hold the placed address of its
  // target, so both ends of the relocation are checked.
  EXPECT_EQ(mem.read_u32(placed("pick_pointer")), placed("pick"));
  EXPECT_EQ(mem.read_u32(placed("counter_pointer")), placed("counter"));
  EXPECT_EQ(mem.read_u32(placed("counter")), 5u);
  size_t cases_seen = 0;
  for (const modtest::ElfSection& s : elf.sections) {
    if (s.name != ".rodata") continue;
    for (uint32_t at = 0; at + 4 <= s.size; at += 4) {
      if (elf.word_at(s.addr + at) == 0) continue;  // alignment padding
      // Read from console memory, so the entry is the relocated one and can be compared with the
      // placed function.
      const uint32_t entry = mem.read_u32(placed_address(m, s.addr + at));
      EXPECT_GE(entry, placed("pick"));
      // The end is exclusive: a jump to the first byte after the function would be wrong.
      EXPECT_LT(entry, placed("pick") + elf.symbol("pick")->size);
      ++cases_seen;
    }
  }
  // Without a minimum, a program with no .rodata or only zero words there would pass the loop with
  // nothing checked.
  EXPECT_GE(cases_seen, 7u);
}
#endif

}  // namespace code_placement_test
}  // namespace
}  // namespace quorl::mods
