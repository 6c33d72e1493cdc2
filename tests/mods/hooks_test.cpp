// Hook slots and events: their order by the mod order, the register state each function sees
// and leaves, the per-thread hook context stack under nesting, the fatal bounds, and the tables
// as a load through the product's code steps leaves them.
#include "mods/hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "mods/loading.h"
#include "mods/manager.h"
#include "runtime/hook_stack.h"
#include "tests/support/console_memory.h"
#include "tests/support/synthetic_game.h"

// Allocations through operator new on the calling thread. The replaced operators pair malloc with
// free, which the compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
namespace hooks_test {
// Thread-local, so a test counts only the allocations of the thread that reads it, whatever other
// threads allocate meanwhile.
thread_local size_t t_allocations = 0;
}  // namespace hooks_test
}  // namespace

// These replace the allocation functions of the whole test program, and the default new[] forwards
// to them, so arrays are counted too. A size of 0 becomes 1 because malloc(0) may return null,
// which would be taken for a failed allocation here and throw.
void* operator new(size_t size) {
  ++hooks_test::t_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  ++hooks_test::t_allocations;
  return std::malloc(size ? size : 1);
}
// The delete forms are replaced together with new, so that memory from malloc goes back through
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace quorl::mods {
namespace {
namespace hooks_test {

using testsupport::ConsoleMemory;

// What each stand-in mod function saw when it ran.
struct Seen {
  int function;
  uint64_t v0, a0, sp;
  uint64_t f0;
  uint8_t* rdram;
};
// Filled by recorder and read through run_order. It has no lock, so recorders must run on one
// thread at a time, and a test clears it before each dispatch it judges on its own.
std::vector<Seen> g_seen;

// Mod function N: records what it sees, then changes every register it can reach.
template <int N>
void recorder(uint8_t* rdram, quorl_context* ctx) {
  // The record is taken first because the loops below destroy the values it holds.
  g_seen.push_back({N, ctx->gpr[r_v0], ctx->gpr[r_a0], ctx->gpr[r_sp], ctx->fpr[0], rdram});
  // The fill value carries N: recorder<1> leaves 0xDEAD0001 in the general registers. A later
  // function or a caller that still reads its old value therefore shows that the dispatcher put
  // the registers back.
  for (uint64_t& reg : ctx->gpr) reg = 0xDEAD0000u + N;
  for (uint64_t& reg : ctx->fpr) reg = 0xBEEF0000u + N;
  ctx->status = 0x1234;
}

std::vector<int> run_order() {
  std::vector<int> order;
  for (const Seen& seen : g_seen) order.push_back(seen.function);
  return order;
}

// A context with telling values at the hooked point.
void set_point(quorl_context& ctx, uint64_t v0, uint64_t a0) {
  // Callers pass a context they have only declared, so it is initialised before the single
  // registers are set.
  init_context(&ctx);
  ctx.gpr[r_v0] = v0;
  ctx.gpr[r_a0] = a0;
  // Sign extension gives 0xFFFFFFFF801FFF00, the form a 32-bit address has in a 64-bit register.
  ctx.gpr[r_sp] = sign_extend32(0x801FFF00u);
  set_fpr_f64(&ctx, 0, 2.5);
}

// Compares raw bytes, including any padding and pointers. A context that is to match another is
// best copied with memcpy, as the test of the caller's registers does.
bool same(const quorl_context& a, const quorl_context& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Adds the mods a, b and c, which get the indices 0, 1 and 2. Tests size the tables and register
// functions under these indices themselves, without a load, and those that check an order finalize
// the tables before they dispatch.
class Tables : public ::testing::Test {
 protected:
  Tables() {
    for (const char* id : {"a", "b", "c"}) {
      ModManifest manifest;
      manifest.mod_id = id;
      context.add_opened_mod(std::move(manifest), {}, {}, {}, {});
    }
    g_seen.clear();
  }
  ~Tables() override {
    // The tables are reached through free functions and outlive the fixture, so entries left here
    // would show up in the next test.
    clear_hook_slots();
    clear_events();
  }
  void set_order(std::vector<size_t> order) {
    // The list holds mod indices, first to run first: {B, A, C} is {1, 0, 2}. The lookup is
    // derived from it, so it is rebuilt after each change and before the tables are finalized.
    context.mod_order = std::move(order);
    context.rebuild_mod_order_lookup();
  }

  static constexpr size_t A = 0, B = 1, C = 2;
  ConsoleMemory mem;
  ModContext context;
};

TEST_F(Tables, HooksRunInModOrderAndReturnHooksInReverseEventsInModOrder) {
  set_order({B, A, C});
  resize_hook_slots(2);
  // Marks slot 1 as a return slot; slot 0 stays an entry slot. The flag has to be set before
  // finalize_hooks, since it decides the direction of the order.
  set_hook_slot_flag(1, true);
  // Registered in load order; a's two functions on one slot keep theirs.
  register_hook(0, A, CodeFunctionRef(recorder<1>));
  register_hook(0, A, CodeFunctionRef(recorder<2>));
  register_hook(0, B, CodeFunctionRef(recorder<3>));
  register_hook(1, A, CodeFunctionRef(recorder<4>));
  register_hook(1, B, CodeFunctionRef(recorder<5>));
  resize_events(1);
  // The callbacks are registered as c, a, b, the exact reverse of the mod order, so an event table
  // left unsorted would fail the check below.
  register_event_callback(0, C, CodeFunctionRef(recorder<6>));
  register_event_callback(0, A, CodeFunctionRef(recorder<7>));
  register_event_callback(0, B, CodeFunctionRef(recorder<8>));
  finalize_hooks(context);
  finalize_events(context);

  quorl_context ctx;
  set_point(ctx, 1, 2);
  run_hook(mem.rdram(), &ctx, 0);
  // Mod b leads the mod order, so its function 3 runs before a's 1 and 2 although it was
  // registered after them.
  EXPECT_EQ(run_order(), (std::vector<int>{3, 1, 2}));
  g_seen.clear();
  run_hook(mem.rdram(), &ctx, 1);
  // A return slot walks the mod order backwards as c, a, b. Mod c has nothing here, so a's 4 runs
  // before b's 5.
  EXPECT_EQ(run_order(), (std::vector<int>{4, 5}));
  g_seen.clear();
  quorl_trigger_event(mem.rdram(), &ctx, 0);
  EXPECT_EQ(run_order(), (std::vector<int>{8, 7, 6}));
}

TEST_F(Tables, EveryFunctionStartsFromTheCallersRegistersAndTheCallerKeepsThem) {
  resize_hook_slots(2);
  resize_events(2);
  for (size_t mod : {A, B}) {
    // Only slot 1 and event 1 get functions; index 0 of both tables stays empty for the two cases
    // that must run nothing.
    register_hook(1, mod, CodeFunctionRef(mod == A ? recorder<1> : recorder<2>));
    register_event_callback(1, mod, CodeFunctionRef(mod == A ? recorder<3> : recorder<4>));
  }
  set_order({A, B});
  finalize_hooks(context);
  finalize_events(context);

  struct Case {
    const char* name;
    void (*dispatch)(uint8_t*, quorl_context*);
    std::vector<int> functions;
  };
  const Case cases[] = {
      {"hook", [](uint8_t* rdram, quorl_context* ctx) { run_hook(rdram, ctx, 1); }, {1, 2}},
      {"event", [](uint8_t* rdram, quorl_context* ctx) { quorl_trigger_event(rdram, ctx, 1); }, {3, 4}},
      {"empty hook slot", [](uint8_t* rdram, quorl_context* ctx) { run_hook(rdram, ctx, 0); }, {}},
      {"event without callbacks", [](uint8_t* rdram, quorl_context* ctx) { quorl_trigger_event(rdram, ctx, 0); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_seen.clear();
    quorl_context ctx;
    set_point(ctx, 0x80, sign_extend32(0x80300000u));
    quorl_context before;
    // A byte copy takes any padding along, which same() compares as well.
    std::memcpy(&before, &ctx, sizeof ctx);
    c.dispatch(mem.rdram(), &ctx);
    EXPECT_TRUE(same(ctx, before)) << "the caller's registers changed";
    EXPECT_EQ(run_order(), c.functions);
    // Makes no pass for the empty cases, where the two checks above are the whole test. Otherwise
    // the second function must see the same values as the first, although the first has just
    // overwritten every register.
    for (const Seen& seen : g_seen) {
      EXPECT_EQ(seen.v0, 0x80u) << seen.function;
      EXPECT_EQ(seen.a0, sign_extend32(0x80300000u)) << seen.function;
      EXPECT_EQ(seen.sp, sign_extend32(0x801FFF00u)) << seen.function;
      EXPECT_EQ(seen.f0, before.fpr[0]) << seen.function;
      EXPECT_EQ(seen.rdram, mem.rdram()) << seen.function;
    }
  }
}

// ---- nesting on one thread -------------------------------------------------------------------

constexpr int kDepth = 20;
// The hooks note their faults here, and the test compares the list with an empty one at the end.
// The extra thread is joined before the hook goes on, so the list needs no lock.
std::vector<std::string> g_faults;

// At level n (a0 = n) the hook checks the top of the stack, calls the hooked function of level
// n + 1, which runs this hook again, and checks the top once more.
void nesting_hook(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t level = ctx->gpr[r_a0];
  auto check_top = [&](const char* when) {
    const std::vector<quorl_context>& stack = hook_context_stack();
    // The stack holds a zero record at the bottom and one saved context for each hook call in
    // progress: level 1 sees 2 entries, level 20 sees 21. The top must be this level's own
    // context, both before the deeper levels run and after they have returned.
    if (stack.size() != level + 1 || stack.back().gpr[r_a0] != level) {
      g_faults.push_back("level " + std::to_string(level) + " " + when);
    }
  };
  check_top("before");
  if (level < kDepth) {
    quorl_context inner;
    set_point(inner, 0, level + 1);
    // Slot 0 holds this same function, so the call recurses, with a0 one higher each time, until
    // it reaches kDepth.
    run_hook(rdram, &inner, 0);
  } else {
    // At the deepest level this thread's stack is at its fullest. A new thread must still see
    // nothing but its own zero record, which shows that the stack is kept per thread.
    std::thread([] {
      const std::vector<quorl_context>& stack = hook_context_stack();
      const quorl_context zero{};
      if (stack.size() != 1 || !same(stack.back(), zero)) g_faults.push_back("another thread's top");
    }).join();
  }
  check_top("after");
  ctx->gpr[r_a0] = 0xBAD;  // undone by run_hook
}

TEST_F(Tables, NestedHooksEachSeeTheirOwnPointAndTheStackEndsWithItsZeroRecord) {
  resize_hook_slots(2);
  register_hook(0, A, CodeFunctionRef(nesting_hook));
  set_order({A, B, C});
  finalize_hooks(context);
  // A new thread starts with its own unused context stack, so the size checked at the end comes
  // from this run alone.
  std::thread([this] {
    g_faults.clear();
    quorl_context outer;
    set_point(outer, 0, 1);
    run_hook(mem.rdram(), &outer, 0);
    EXPECT_EQ(outer.gpr[r_a0], 1u);
    EXPECT_EQ(g_faults, std::vector<std::string>{});
    const std::vector<quorl_context>& stack = hook_context_stack();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_TRUE(same(stack.back(), quorl_context{}));

    // The stack is reused: after the first call a hook call allocates nothing.
    quorl_context ctx;
    set_point(ctx, 0, 0);
    run_hook(mem.rdram(), &ctx, 1);
    // The count is read after one call has warmed up the stack, on the thread that makes the
    // calls. The leading :: picks the counter's namespace at file level over the one nested in
    // quorl::mods.
    const size_t before = ::hooks_test::t_allocations;
    for (int i = 0; i < 100; ++i) run_hook(mem.rdram(), &ctx, 1);
    EXPECT_EQ(::hooks_test::t_allocations, before);
  }).join();
}

TEST_F(Tables, OutOfBoundsSlotOrEventEndsTheProcessAfterItsMessages) {
  // The threadsafe style runs the test program anew for the child instead of only forking, which
  // matters in a program whose tests start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  resize_hook_slots(3);
  resize_events(2);
  struct Case {
    void (*dispatch)(uint8_t*, quorl_context*);
    const char* output;
  };
  // Valid indices end at the count minus one, so each case uses the count itself, the first index
  // out of range: slot 3 of 3 and event 2 of 2.
  const Case cases[] = {
      {[](uint8_t* rdram, quorl_context* ctx) { run_hook(rdram, ctx, 3); },
       "^Hook slot 3 triggered, but only 3 hook slots have been registered!\n"
       "Encountered an error with loaded mods: hook slot out of bounds\n"
       "Exiting with exit status '1'. Function run_hook, at file .*mods/hooks.cpp:[0-9]+\n$"},
      {[](uint8_t* rdram, quorl_context* ctx) { quorl_trigger_event(rdram, ctx, 2); },
       "^Event 2 triggered, but only 2 events have been registered!\n"
       "Encountered an error with loaded mods: event index out of bounds\n"
       "Exiting with exit status '1'. Function quorl_trigger_event, at file .*mods/hooks.cpp:[0-9]+\n$"},
  };
  for (const Case& c : cases) {
    // EXPECT_EXIT matches only the child's stderr, so stdout is redirected there first. The
    // anchors ^ and $ make the listed messages the entire output, in this order.
    EXPECT_EXIT(
        {
          testsupport::stdout_to_stderr();
          quorl_context ctx;
          set_point(ctx, 0, 0);
          c.dispatch(mem.rdram(), &ctx);
        },
        ::testing::ExitedWithCode(1), c.output);
  }
}

TEST(CodeFunctionRefs, AnEmptyOneCannotBeRegistered) {
  // This test does not use the Tables fixture, so it sizes the tables and clears them itself.
  resize_hook_slots(1);
  resize_events(1);
  EXPECT_EXIT(register_hook(0, 0, CodeFunctionRef()), ::testing::ExitedWithCode(1), "empty mod function reference");
  EXPECT_EXIT(register_event_callback(0, 0, CodeFunctionRef(nullptr)), ::testing::ExitedWithCode(1),
              "empty mod function reference");
  EXPECT_TRUE(hook_slot_table()[0].callbacks.empty());
  EXPECT_TRUE(event_table()[0].empty());
  clear_hook_slots();
  clear_events();
}

// ---- through a load ----------------------------------------------------------------------------

class TwoBaseEvents : public RuntimeServices {
 public:
  std::span<const uint8_t> get_rom_image() override { return {}; }
  // The base events take the indices 0 and 1, so the first event a mod declares gets index 2.
  size_t get_base_event_count() const override { return 2; }
  const SectionIndexMap& get_section_index_map() const override { return sections; }
  BasePatchMap build_base_patch_map() const override { return {}; }
  SectionIndexMap sections;
};

// The product's code steps with the code half scripted: each mod declares events and hooks when
// its files load, and its link step registers its functions as linking does.
class LinkingSteps : public ProductModCodeSteps {
 public:
  // One mod's part in a load. A callback's event index counts through the whole event table, base
  // events included, and not within the mod that declares the event.
  struct Script {
    size_t events = 0;
    std::vector<std::pair<HookTarget, quorl_func*>> hooks;
    std::vector<std::pair<size_t, quorl_func*>> callbacks;  // event index, function
    CodeModLoadError link_error = CodeModLoadError::Good;
  };

  CodeModLoadError load_mod_code_files(ModContext& context, uint8_t*, const SectionIndexMap&, ModHandle& mod,
                                       uint32_t, uint32_t& size) override {
    const Script& script = scripts.at(mod.manifest.mod_id);
    context.event_count += script.events;
    // try_emplace keeps the slot of a target that was already requested. A new target gets the
    // map's size before the insertion, so the slots are numbered 0, 1 and so on without gaps.
    for (const auto& [target, function] : script.hooks) context.hook_slots.try_emplace(target, context.hook_slots.size());
    size = 0x100;
    return CodeModLoadError::Good;
  }
  CodeModLoadError create_mod_code_handle(ModContext&, uint8_t*, ModHandle&, uint32_t, std::string&) override {
    return CodeModLoadError::Good;
  }
  CodeModLoadError link_mod_code(ModContext& context, uint8_t*, ModHandle& mod, size_t mod_index, const BasePatchMap&,
                                 std::string&) override {
    const Script& script = scripts.at(mod.manifest.mod_id);
    for (const auto& [target, function] : script.hooks) {
      register_hook(context.hook_slots.at(target), mod_index, CodeFunctionRef(function));
    }
    for (const auto& [event, function] : script.callbacks) {
      register_event_callback(event, mod_index, CodeFunctionRef(function));
    }
    // Returned after the registrations, so a scripted failure leaves functions in the tables for
    // the load to clear away.
    return script.link_error;
  }
  std::vector<ModLoadErrorDetails> apply_base_function_hooks(ModContext&, std::span<const BaseHookRequest>,
                                                             const SectionIndexMap&, const BasePatchMap&,
                                                             std::span<const uint8_t>) override {
    return {};
  }

  std::map<std::string, Script> scripts;
};

TEST(TablesThroughALoad, SizedAndOrderedByModOrderAfterALoadAndEmptyAfterAFailedOne) {
  TwoBaseEvents runtime;
  ModContext context(runtime);
  context.register_game_mod_id("velkor");
  for (const char* id : {"a", "b", "c"}) {
    ModManifest manifest;
    manifest.mod_id = id;
    manifest.minimum_quorl_version = Version{0, 0, 0, {}};
    context.add_opened_mod(std::move(manifest), {}, {0}, {context.code_content_type}, {});
    context.enable_mod(id);
  }
  context.mod_order = {2, 0, 1};  // c, a, b
  context.rebuild_mod_order_lookup();

  // The two targets differ only in the last field, so they are separate keys and get separate
  // slots.
  const HookTarget entry{0x1000, 0x80001000, false}, exit{0x1000, 0x80001000, true};
  LinkingSteps steps;
  // Mod a's event is 2 (after the two base events), b's are 3 and 4; c declares none.
  steps.scripts["a"] = {1, {{entry, recorder<1>}, {exit, recorder<2>}}, {{0, recorder<3>}, {4, recorder<4>}}};
  steps.scripts["b"] = {2, {{exit, recorder<5>}, {entry, recorder<6>}}, {{4, recorder<7>}}};
  steps.scripts["c"] = {0, {{entry, recorder<8>}, {exit, recorder<9>}}, {{4, recorder<10>}, {2, recorder<11>}}};

  uint8_t rdram_stand_in[16] = {};
  uint32_t used = 0;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(load_mods(context, "velkor", "", rdram_stand_in, kModLoadAddress, used, steps).empty());
  testing::internal::GetCapturedStdout();

  auto functions = [](const std::vector<ModCallback>& callbacks) {
    std::vector<quorl_func*> result;
    for (const ModCallback& callback : callbacks) result.push_back(callback.function);
    return result;
  };
  using F = std::vector<quorl_func*>;
  // Two base events, one of a and two of b make five.
  ASSERT_EQ(event_table().size(), 5u);
  EXPECT_EQ(functions(event_table()[0]), (F{recorder<3>}));
  EXPECT_EQ(functions(event_table()[2]), (F{recorder<11>}));
  EXPECT_EQ(functions(event_table()[4]), (F{recorder<10>, recorder<4>, recorder<7>}));
  ASSERT_EQ(hook_slot_table().size(), 2u);
  const HookSlot& entry_slot = hook_slot_table()[context.hook_slots.at(entry)];
  const HookSlot& exit_slot = hook_slot_table()[context.hook_slots.at(exit)];
  EXPECT_FALSE(entry_slot.at_return);
  EXPECT_TRUE(exit_slot.at_return);
  EXPECT_EQ(functions(entry_slot.callbacks), (F{recorder<8>, recorder<1>, recorder<6>}));
  // The return slot has the reverse of the mod order, b, a, c, hence 5, 2, 9.
  EXPECT_EQ(functions(exit_slot.callbacks), (F{recorder<5>, recorder<2>, recorder<9>}));
  // mod_index is the index from adding the mods, where b is 1, and not its place in the mod order,
  // where it is 2.
  EXPECT_EQ(exit_slot.callbacks[0].mod_index, 1u);

  // A load that fails after linking some mods leaves nothing behind.
  unload_mods(context, steps);
  EXPECT_TRUE(event_table().empty());
  steps.scripts["c"].link_error = CodeModLoadError::InvalidImport;
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_mods(context, "velkor", "", rdram_stand_in, kModLoadAddress, used, steps).size(), 1u);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(event_table().empty());
  EXPECT_TRUE(hook_slot_table().empty());
}

}  // namespace hooks_test
}  // namespace
}  // namespace quorl::mods
