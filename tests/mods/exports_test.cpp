// The functions exported to mods, taken from the runtime's registries after the start-up's
// registration and called as mod code calls them: configuration values, heap strings, hook
// return values, versions and dependencies, the save file and the paths.
#include "mods/exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "mods/hooks.h"
#include "mods/loading.h"
#include "mods/manager.h"
#include "mods/runtime_adapter.h"
#include "runtime/heap.h"
#include "runtime/hook_stack.h"
#include "runtime/mod_access.h"
#include "runtime/rdram_heap.h"
#include "runtime/registration.h"
#include "runtime/saves.h"
#include "runtime/sections.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace quorl::mods {
namespace {
namespace exports_test {

namespace fs = std::filesystem;
using testsupport::Call;

constexpr uint32_t kText = 0x80400000u;     // strings handed to the exports
constexpr uint32_t kWords = 0x80410000u;    // words the exports write
// A text of more than 64 KiB placed at kText would run into kWords, which lies 0x10000 bytes
// further on, so the long text has an address of its own.
constexpr uint32_t kLongText = 0x80500000u;

// A text that does not parse fails the running test without stopping it: gtest's ASSERT macros
// cannot be used in a function that returns a value.
Version v(const std::string& text) {
  Version version;
  EXPECT_TRUE(parse_version(text, version)) << text;
  return version;
}

config::ConfigOption option(const std::string& id, config::ConfigOptionType type, config::ConfigOptionTypeData data) {
  config::ConfigOption result;
  result.id = id;
  result.type = type;
  result.type_data = std::move(data);
  return result;
}

// Every register but those named is as it was.
void expect_only_changed(const quorl_context& before, const quorl_context& after, std::initializer_list<int> gprs,
                         bool f0 = false) {
  for (int reg = 0; reg < 32; ++reg) {
    if (std::find(gprs.begin(), gprs.end(), reg) != gprs.end()) continue;
    EXPECT_EQ(after.gpr[reg], before.gpr[reg]) << "register " << reg;
  }
  // With `f0` set the loop starts at register 1, so a result in f0 may differ. Whole 64-bit slots
  // are compared, so a change in either half of one shows.
  for (int reg = f0 ? 1 : 0; reg < 32; ++reg) EXPECT_EQ(after.fpr[reg], before.fpr[reg]) << "float register " << reg;
}

// SetUp points process-wide state (app folder, mod services, export registries, heap) at this
// fixture, so a test can look an export up by name and call it at once.
class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Relative, so that the path test can tell whether the exports make paths absolute, and with a
    // non-ASCII letter, so that it can tell whether they give UTF-8.
    const fs::path app = fs::relative(dir.path(), fs::current_path()) / "dátos";
    set_app_folder_path(app);
    runtime::set_mod_services(&services);
    register_mod_exports();
    place_heap(kModLoadAddress);

    // Mod 0 calls the exports; mod 1 is its dependency; mod 2 is loaded but not declared.
    config::Config store;
    using T = config::ConfigOptionType;
    for (const char* id : {"positive", "negative", "huge", "nan"}) {
      config::add_config_option(store, option(id, T::Number, config::ConfigOptionNumber{}));
    }
    config::add_config_option(store, option("flag", T::Bool, config::ConfigOptionBool{}));
    config::add_config_option(store, option("choice", T::Enum, config::ConfigOptionEnum{{}, 0}));
    // The two strings get no entry in `store.values` below; what the exports return for them is
    // the default given here.
    config::add_config_option(store, option("text15", T::String, config::ConfigOptionString{"fifteen bytes.."}));
    config::add_config_option(store, option("text16", T::String, config::ConfigOptionString{"sixteen bytes..."}));
    store.values["positive"] = config::number_value(2.9);
    store.values["negative"] = config::number_value(-2.9);
    store.values["huge"] = config::number_value(1e12);
    store.values["nan"] = config::number_value(std::numeric_limits<double>::quiet_NaN());
    store.values["flag"] = config::bool_value(true);
    store.values["choice"] = config::enum_value(3);
    // The caller has to be added first, because run_for_caller passes index 0, and "dep" second,
    // because the dependency test changes the version of opened_mods[1]. "absent" is declared but
    // never added.
    add_mod("caller", "4.5.6-beta", std::move(store), {{"dep", v("1.2.3"), false}, {"absent", v("1.0.0"), true}});
    add_mod("dep", "1.2.3");
    add_mod("other", "1.0.0");
    // Gives "caller" 0, "dep" 1 and "other" 2. "absent" gets no entry, which is what makes it a
    // dependency that is not loaded.
    for (size_t index = 0; index < context.opened_mods.size(); ++index) {
      context.loaded_mods_by_id[context.opened_mods[index].manifest.mod_id] = index;
    }
  }
  // `services` is a member of the fixture, so the runtime's pointer to it would dangle once the
  // test ends.
  void TearDown() override { runtime::set_mod_services(nullptr); }

  void add_mod(const std::string& id, const std::string& version, config::Config store = {},
               std::vector<ModDependency> dependencies = {}) {
    ModManifest manifest;
    manifest.mod_id = id;
    manifest.version = v(version);
    manifest.mod_root_path = get_mods_folder_path() / (id + "ñ.mfm");
    for (ModDependency& dependency : dependencies) {
      // The position is taken before the push, so size() is the index the dependency is about to
      // get, and the id is read before the move empties it.
      manifest.dependencies_by_id.try_emplace(dependency.mod_id, manifest.dependencies.size());
      manifest.dependencies.push_back(std::move(dependency));
    }
    // This has to come before the store is moved into the context on the next line.
    config::set_config_mod_id(store, id);
    context.add_opened_mod(std::move(manifest), std::move(store), {}, {}, {});
  }

  // Lays the heap out anew above `mods_end`; the closer that is to the end of memory, the smaller
  // the heap. The initialiser's output is captured and dropped. gtest allows one capture of a
  // stream at a time, so don't call this while a test is capturing.
  void place_heap(uint32_t mods_end) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    init_quorl_heap(mem.rdram(), mods_end);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
  }
  RdramHeapStats heap_stats() const {
    return rdram_heap_stats(reinterpret_cast<const RdramHeap*>(mem.rdram() + quorl_heap_offset()));
  }

  quorl_func* plain(const char* name) {
    quorl_func* found = find_export(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Places `text` in console memory with a0 at it.
  Call& with_text(Call& call, const std::string& text) {
    mem.write_bytes(kText, std::vector<uint8_t>(text.begin(), text.end()));
    // The vector holds the characters without a terminator, so the zero byte is written
    // separately. It also cuts off whatever a longer earlier text left behind it.
    mem.write_u8(kText + static_cast<uint32_t>(text.size()), 0);
    return call.arg(0, kText);
  }
  // Runs a mod-aware export as mod 0 calls it.
  Call& run_for_caller(const char* name, Call& call) {
    quorl_mod_func* found = find_export_with_mod(name);
    EXPECT_NE(found, nullptr) << name;
    if (found != nullptr) found(mem.rdram(), &call.ctx(), 0);
    return call;
  }
  Call& run_for_caller(const char* name, Call& call, const std::string& text) {
    return run_for_caller(name, with_text(call, text));
  }
  // The cast drops the sign extension of a register value, so v0 can be passed as it is. Reading
  // goes on until a zero byte, so the address must hold a terminated string.
  std::string console_string(uint64_t address) const {
    std::string text;
    for (uint32_t at = static_cast<uint32_t>(address); mem.read_u8(at) != 0; ++at) text.push_back(static_cast<char>(mem.read_u8(at)));
    return text;
  }

  testsupport::TempDir dir;
  testsupport::ConsoleMemory mem;
  ModContext context;
  // Built from `context`, which therefore has to be declared before it: members are initialised in
  // declaration order and destroyed in reverse.
  ManagerModServices services{context};
};

TEST_F(Exports, ConfigurationValuesByKind) {
  struct Case {
    const char* id;
    uint64_t as_u32;
    double as_double;
  };
  // As an integer a number is cut toward zero: 2.9 gives 2, and -2.9 gives -2, sign-extended to 64
  // bits. 1e12 stops at the largest signed 32-bit value and NaN becomes 0. A string option, an
  // unknown id and an empty id give 0 from both exports.
  const Case cases[] = {
      {"positive", 2, 2.9},
      {"negative", 0xFFFFFFFFFFFFFFFEull, -2.9},
      {"huge", 0x7FFFFFFF, 1e12},
      {"nan", 0, std::numeric_limits<double>::quiet_NaN()},
      {"flag", 1, 1.0},
      {"text15", 0, 0.0},
      {"choice", 3, 3.0},
      {"no_such_option", 0, 0.0},
      {"", 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Call call(mem);
    // The filler in v0 keeps an export that writes nothing from passing as one that returns 0; the
    // 77.0 in f0 below does the same for the double.
    with_text(call, c.id).ctx().gpr[r_v0] = 0x5555;
    const quorl_context before = call.ctx();
    run_for_caller("quorl_get_config_u32", call);
    EXPECT_EQ(call.v0(), c.as_u32);
    expect_only_changed(before, call.ctx(), {r_v0});

    Call float_call(mem);
    set_fpr_f64(&with_text(float_call, c.id).ctx(), 0, 77.0);
    const quorl_context float_before = float_call.ctx();
    run_for_caller("quorl_get_config_double", float_call);
    // NaN compares unequal to itself, so EXPECT_EQ could not pass for it.
    if (std::isnan(c.as_double)) {
      EXPECT_TRUE(std::isnan(float_call.f0d()));
    } else {
      EXPECT_EQ(float_call.f0d(), c.as_double);
    }
    expect_only_changed(float_before, float_call.ctx(), {}, true);
  }
}

TEST_F(Exports, ConfigurationStringsTakeAHeapBlockTheModFrees) {
  struct Case {
    const char* id;
    const char* text;          // null: no string
    uint32_t requested_bytes;  // the block asked of the heap
  };
  // The terminator counts: 15 characters and a zero byte fill 16 bytes exactly, while 16
  // characters need 17, which is rounded up to 32.
  const Case cases[] = {
      {"text15", "fifteen bytes..", 16},
      {"text16", "sixteen bytes...", 32},
      {"flag", nullptr, 0},
      {"no_such_option", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A new heap for each case, so that the largest request and the used bytes are those of this
    // case alone.
    place_heap(kModLoadAddress);
    Call call(mem);
    call.ctx().gpr[r_v0] = 0x5555;
    run_for_caller("quorl_get_config_string", call, c.id);
    const RdramHeapStats stats = heap_stats();
    if (c.text == nullptr) {
      EXPECT_EQ(call.v0(), 0u);
      EXPECT_EQ(stats.used_bytes, 0u);
      continue;
    }
    EXPECT_EQ(stats.largest_request, c.requested_bytes);
    // Stops the test on a zero or low result, before console_string reads from it.
    ASSERT_GE(call.v0(), sign_extend32(kModLoadAddress));
    EXPECT_EQ(call.v0() >> 32, 0xFFFFFFFFu) << "console addresses are sign-extended";
    EXPECT_EQ(console_string(call.v0()), c.text);

    call.arg(0, static_cast<uint32_t>(call.v0()));
    call.run(plain("quorl_free_config_string"));
    EXPECT_EQ(heap_stats().used_bytes, 0u);
    // Freeing address 0 has to be harmless, since a mod may hand back the 0 it got for an option
    // without a string.
    call.arg(0, 0);
    call.run(plain("quorl_free_config_string"));
  }
}

TEST_F(Exports, StringsWithoutAHeapBlockGiveZeroAndWriteNothing) {
  set_save_file_path("", "game");
  struct Case {
    const char* name;
    uint32_t mods_end;
    bool heap;
  };
  // Read-write memory ends at 0xA0000000, so the first case leaves 192 bytes above the mods and
  // the second 16.
  const Case cases[] = {
      // One 32-byte fragment: it holds a 16-byte block, not the 32 a 16-byte text needs.
      {"exhausted heap", 0x9FFFFF40u, true},
      {"no room for a heap", 0x9FFFFFF0u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place_heap(c.mods_end);
    // Checked first, because both cases expect the same zeros and would otherwise not show which
    // of the two states was tested.
    ASSERT_EQ(quorl_heap_present(), c.heap);
    Call call(mem);
    call.ctx().gpr[r_v0] = 0x5555;
    EXPECT_EQ(run_for_caller("quorl_get_config_string", call, "text16").v0(), 0u);
    call.ctx().gpr[r_v0] = 0x5555;
    EXPECT_EQ(call.run(plain("quorl_get_save_file_path")).v0(), 0u);
  }
}

// ---- hook return values --------------------------------------------------------------------------

quorl_func* g_getter = nullptr;
// A hook is a plain function and can capture nothing, so the test passes it the getter through
// g_getter and reads the registers it ended with from g_after.
quorl_context g_after;

// A hook that spoils the result registers, then asks for the hooked function's results.
void asking_hook(uint8_t* rdram, quorl_context* ctx) {
  // These fillers differ from the values at the hooked point, so a getter that merely leaves the
  // registers alone is caught. The 0x6666 in v1 is also what the tables expect from getters that
  // don't write v1.
  ctx->gpr[r_v0] = 0x5555;
  ctx->gpr[r_v1] = 0x6666;
  set_fpr_u32(ctx, 0, 0x77777777u);
  set_fpr_u32(ctx, 1, 0x88888888u);  // in FR=0 the upper half of f0's slot
  g_getter(rdram, ctx);
  g_after = *ctx;
}

TEST_F(Exports, HookReturnValuesComeFromTheHookedPoint) {
  resize_hook_slots(1);
  register_hook(0, 0, CodeFunctionRef(asking_hook));
  struct Case {
    const char* name;
    uint64_t v0, v1;  // at the hooked point
    uint64_t want_v0, want_v1;
  };
  // 32-bit results, signed or not, are sign-extended from bit 31, and the upper half of the
  // recorded v0 is dropped. Of 0x12348000 the 16-bit getters keep 0x8000, which s16 extends to
  // -32768 and u16 leaves at 32768. The 64-bit getters return the high word in v0 and the low word
  // in v1, each sign-extended by itself.
  const Case cases[] = {
      {"quorlhook_get_return_s32", 0x1234567880000000ull, 0, 0xFFFFFFFF80000000ull, 0x6666},
      {"quorlhook_get_return_u32", 0x80000001ull, 0, 0xFFFFFFFF80000001ull, 0x6666},
      {"quorlhook_get_return_ptr", 0x80001000ull, 0, 0xFFFFFFFF80001000ull, 0x6666},
      {"quorlhook_get_return_s16", 0x12348000ull, 0, 0xFFFFFFFFFFFF8000ull, 0x6666},
      {"quorlhook_get_return_u16", 0x12348000ull, 0, 0x8000, 0x6666},
      {"quorlhook_get_return_s8", 0x80, 0, 0xFFFFFFFFFFFFFF80ull, 0x6666},
      {"quorlhook_get_return_u8", 0x80, 0, 128, 0x6666},
      {"quorlhook_get_return_s64", 0x12345678, 0x9ABCDEF0, 0x12345678, 0xFFFFFFFF9ABCDEF0ull},
      {"quorlhook_get_return_u64", 0x80000000, 0x00000001, 0xFFFFFFFF80000000ull, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_getter = plain(c.name);
    Call call(mem);
    call.ctx().gpr[r_v0] = c.v0;
    call.ctx().gpr[r_v1] = c.v1;
    run_hook(mem.rdram(), &call.ctx(), 0);
    EXPECT_EQ(g_after.gpr[r_v0], c.want_v0);
    EXPECT_EQ(g_after.gpr[r_v1], c.want_v1);

    // Outside any hook the base record answers 0.
    Call outside(mem);
    outside.ctx().gpr[r_v0] = 0x5555;
    outside.ctx().gpr[r_v1] = 0x6666;
    outside.run(g_getter);
    EXPECT_EQ(outside.v0(), 0u);
    // The two 64-bit getters write v1 as well and so clear it; the others leave the 0x6666 set
    // above.
    EXPECT_EQ(outside.v1(), c.want_v1 == 0x6666 ? 0x6666u : 0u);
  }

  for (bool fr64 : {false, true}) {
    SCOPED_TRACE(fr64 ? "FR=1" : "FR=0");
    Call call(mem);
    call.float_mode(fr64);
    set_fpr_f64(&call.ctx(), 0, 2.5);
    g_getter = plain("quorlhook_get_return_double");
    run_hook(mem.rdram(), &call.ctx(), 0);
    EXPECT_EQ(fpr_f64(&g_after, 0), 2.5);

    call.ctx().fpr[0] = 0xAAAAAAAA00000000ull | 0x3FC00000u;  // 1.5f in the low half
    g_getter = plain("quorlhook_get_return_float");
    run_hook(mem.rdram(), &call.ctx(), 0);
    // With FR=0 the hook's write to f1 landed in the upper half of this slot, hence 0x88888888.
    // With FR=1 f1 has a slot of its own, and the 0xAAAAAAAA set before the hook ran is still
    // there.
    EXPECT_EQ(g_after.fpr[0], 0x3FC00000u | (fr64 ? 0xAAAAAAAA00000000ull : 0x8888888800000000ull))
        << "the low word is the result, the upper half of the slot stays the hook's";
  }
  Call outside(mem);
  outside.ctx().fpr[0] = 0x40220000DEADBEEFull;
  outside.run(plain("quorlhook_get_return_float"));
  EXPECT_EQ(outside.ctx().fpr[0], 0x4022000000000000ull);  // only the low word is the result
  outside.run(plain("quorlhook_get_return_double"));
  EXPECT_EQ(outside.ctx().fpr[0], 0u);
  // The slots outlive the fixture, so the hook must not stay registered for later tests. A stack
  // of one entry is the base record alone: every run_hook above took its own record off again.
  clear_hook_slots();
  EXPECT_EQ(hook_context_stack().size(), 1u);
}

// ---- versions, dependencies, strings from console memory ----------------------------------------

TEST_F(Exports, ModVersionAndDependencies) {
  Call call(mem);
  call.args({kWords, kWords + 4, kWords + 8});
  const quorl_context before = call.ctx();
  run_for_caller("quorl_get_mod_version", call);
  // The caller is version 4.5.6-beta; its three numbers go to the addresses in a0 to a2. The label
  // is not passed on, and v0 is left as it was.
  EXPECT_EQ(mem.read_u32(kWords), 4u);
  EXPECT_EQ(mem.read_u32(kWords + 4), 5u);
  EXPECT_EQ(mem.read_u32(kWords + 8), 6u);
  expect_only_changed(before, call.ctx(), {});

  struct Case {
    const char* dependency;
    const char* loaded_version;
    uint64_t met;
  };
  // The caller asks for "dep" 1.2.3. 0 means met, 1 not declared by the caller, 2 declared but not
  // loaded, 3 loaded but too old. A higher version such as 1.3.0 is accepted, and so is the label
  // in 1.2.3-old.
  const Case cases[] = {
      {"dep", "1.2.3", 0}, {"dep", "1.2.2", 3}, {"dep", "1.3.0", 0}, {"dep", "0.9.9", 3},
      {"dep", "1.2.3-old", 0}, {"other", "1.2.3", 1}, {"absent", "1.2.3", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dependency) + " " + c.loaded_version);
    // The version is given to "dep" whichever dependency is asked about, so it has no bearing on
    // the "other" and "absent" cases.
    context.opened_mods[1].manifest.version = v(c.loaded_version);
    Call check(mem);
    EXPECT_EQ(run_for_caller("quorl_is_dependency_met", check, c.dependency).v0(), c.met);
  }
}

TEST(ConsoleStrings, StopAtTheEndOfReadWriteMemoryAndAfter64KiB) {
  testsupport::ConsoleMemory mem;
  mem.write_bytes(0x9FFFFFF8u, std::vector<uint8_t>(8, 'x'));  // runs into the end unterminated
  // The 16 extra bytes are not zero either, so a read that ignored the limit would return a longer
  // text.
  mem.write_bytes(kLongText, std::vector<uint8_t>(kMaxConsoleStringLength + 16, 'y'));
  mem.write_bytes(kText, {'h', 'i', 0});
  struct Case {
    const char* name;
    uint32_t address;
    std::string text;
  };
  // kText + 2 is the terminator of "hi", which makes an empty string. From 0xFFFFFFF0 the address
  // space has 16 bytes left, so an end computed in 32 bits would wrap around to 0.
  const Case cases[] = {
      {"terminated", kText, "hi"},
      {"empty", kText + 2, ""},
      {"to the end of read-write memory", 0x9FFFFFF8u, std::string(8, 'x')},
      {"longer than 64 KiB", kLongText, std::string(kMaxConsoleStringLength, 'y')},
      {"in the no-access part", 0xA0000000u, ""},
      {"at the top of the address space", 0xFFFFFFF0u, ""},
      {"below console memory", 0x7FFFFFF0u, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call(mem);
    call.arg(0, c.address);
    EXPECT_EQ(read_rdram_string(mem.rdram(), &call.ctx()), c.text);
  }
}

TEST_F(Exports, ANameInTheNoAccessPartReadsAsEmpty) {
  Call call(mem);
  call.arg(0, 0xA0000100u);
  run_for_caller("quorl_is_dependency_met", call);
  EXPECT_EQ(call.v0(), 1u);  // "" is no dependency of the mod
}

// ---- save file and paths ------------------------------------------------------------------------

TEST_F(Exports, SaveFileChangesOnlyInsideTheModsSaveFolder) {
  testing::internal::CaptureStderr();
  set_save_file_path("", "game");
  const fs::path game_save = get_save_file_path();
  Call escape(mem);
  // Starting from the mod's own save folder, "../x" would name a file beside it, so the current
  // save file has to stay in use.
  run_for_caller("quorl_change_save_file", escape, "../x");
  EXPECT_EQ(get_save_file_path(), game_save);
  Call plain_name(mem);
  run_for_caller("quorl_change_save_file", plain_name, "slot2");
  EXPECT_EQ(get_save_file_path(), get_app_folder_path() / "saves" / "caller" / "slot2.bin");
  testing::internal::GetCapturedStderr();
}

TEST_F(Exports, PathsAreAbsoluteUtf8HeapStrings) {
  set_save_file_path("", "game");
  const auto utf8 = [](const fs::path& path) {
    const std::u8string text = fs::absolute(path).u8string();
    return std::string(text.begin(), text.end());
  };
  struct Case {
    const char* name;
    fs::path expected;
  };
  const Case cases[] = {
      {"quorl_get_save_file_path", get_save_file_path()},
      {"quorl_get_mod_folder_path", get_mods_folder_path()},
      {"quorl_get_mod_file_path", get_mods_folder_path() / "callerñ.mfm"},
  };
  // With an absolute app folder the checks below would pass even if the exports returned their
  // paths unchanged.
  ASSERT_TRUE(get_app_folder_path().is_relative());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Call call(mem);
    // The two kinds of export are kept in separate registries. A name the plain one doesn't know
    // is run as a mod-aware export, which gets the caller's index and so can name the caller's own
    // file.
    if (quorl_func* found = find_export(c.name)) {
      call.run(found);
    } else {
      run_for_caller(c.name, call);
    }
    const std::string text = console_string(call.v0());
    EXPECT_EQ(text, utf8(c.expected));
    EXPECT_EQ(text.front(), '/');
    // 0xC3 0xA1 is the UTF-8 form of the accented letter in the app folder's name. The hex escape
    // ends before the "t", which is not a hex digit.
    EXPECT_NE(text.find("d\xC3\xA1tos"), std::string::npos);
  }
}

}  // namespace exports_test
}  // namespace
}  // namespace quorl::mods
