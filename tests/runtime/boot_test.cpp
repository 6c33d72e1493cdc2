// Start-up, game start and shut-down of the runtime with a synthetic game. The runtime's state is
// process-wide and its exit flag never resets, so every scenario runs in a child process of its
// own and reports a failed check through its exit status.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "mods/runtime_services.h"
#include "runtime/heap.h"
#include "runtime/mod_services.h"
#include "runtime/registration.h"
#include "runtime/replacements.h"
#include "runtime/run_state.h"
#include "runtime/sections.h"
#include "runtime/startup.h"
#include "runtime/threads.h"
#include "tests/runtime/fake_renderer.h"
#include "tests/support/cartridge.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/temp_dir.h"

namespace {
namespace boot_test {

constexpr char kGameId[] = "velkor.n64.us.1.0";
constexpr uint32_t kEntry = 0x80071000u;
constexpr uint32_t kMainThreadFunc = 0x80071100u;
constexpr uint32_t kIdleThreadFunc = 0x80071200u;

// Console addresses the synthetic game uses.
constexpr uint32_t kMainRecord = 0x80200000u, kIdleRecord = 0x80200100u;
constexpr uint32_t kViQueue = 0x80200200u, kPiQueue = 0x80200240u, kTimerQueue = 0x80200280u;
constexpr uint32_t kBuffers = 0x80200300u, kMessage = 0x80200400u, kIoMessage = 0x80200410u;
constexpr uint32_t kTimer = 0x80200440u, kDmaTarget = 0x80200500u, kDeadQueue = 0x802002C0u;
constexpr uint32_t kArgs = 0x80200600u;
constexpr uint32_t kViMode = 0x80201000u;  // scratch stack for calls with stack arguments
constexpr uint32_t kDmaSource = 0x200000u, kDmaSize = 64;

struct Observed {
  std::atomic<uint8_t*> rdram{nullptr};
  std::atomic<int> entry_calls{0};
  std::atomic<bool> done{false};
  std::atomic<bool> quit_sent{false};
  std::atomic<int> updates{0};
  std::mutex mutex;
  std::vector<std::string> errors;
  std::vector<std::string> thread_names;
  uint32_t boot_words[4] = {};
  uint32_t heap_offset = 0;
  uint32_t vi_messages = 0;
  bool dma_matches = false;
  uint32_t timer_message = 0;
  bool time_rises = false;
};
Observed& seen() {
  static Observed o;
  return o;
}

std::vector<uint8_t>& image() {
  static std::vector<uint8_t> bytes = [] {
    testsupport::CartridgeBuilder cart;
    cart.put_u32(0, 0x80371240u).put(0x20, {'V', 'E', 'L', 'K', 'O', 'R', '2', ' '});
    cart.pattern(0x1000, 0x100000).pattern(kDmaSource, kDmaSize);
    return cart.bytes();
  }();
  return bytes;
}

// ---- calls through the replacements -------------------------------------------------------------

uint64_t call(uint8_t* rdram, uint32_t vram, std::initializer_list<uint32_t> regs,
              std::initializer_list<uint32_t> stack = {}) {
  // Each native thread calls with its own scratch stack words.
  static std::atomic<uint32_t> callers{0};
  thread_local const uint32_t sp = kArgs + 0x100 * ++callers;
  return testsupport::boot_call(rdram, vram, regs, sp, stack);
}

uint64_t console_time(uint8_t* rdram) {
  quorl_context ctx;
  quorl::init_context(&ctx);
  get_function(0x801059D0)(rdram, &ctx);
  return (ctx.gpr[quorl::r_v0] << 32) | static_cast<uint32_t>(ctx.gpr[quorl::r_v1]);
}

void record_thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  std::lock_guard lock(seen().mutex);
  seen().thread_names.push_back(name);
}

void idle_thread(uint8_t* rdram, quorl_context*) {
  record_thread_name();
  tessim::idle_forever(rdram);
}

void main_thread(uint8_t* rdram, quorl_context*) {
  record_thread_name();
  call(rdram, 0x80103830, {kViQueue, kBuffers, 4});
  call(rdram, 0x80103830, {kPiQueue, kBuffers + 0x10, 1});
  call(rdram, 0x80103830, {kTimerQueue, kBuffers + 0x20, 1});
  call(rdram, 0x80103830, {kDeadQueue, kBuffers + 0x30, 1});
  call(rdram, 0x80111A80, {kViMode});              // osViSetMode (a zeroed mode record)
  call(rdram, 0x80111A10, {kViQueue, 0x1111, 1});  // osViSetEvent
  call(rdram, 0x80103860, {kIdleRecord, 1, kIdleThreadFunc, 0}, {0x801F0000u, 5});
  call(rdram, 0x80110560, {kIdleRecord});
  for (int i = 0; i < 3; i++) {
    BOOT_CHECK(call(rdram, 0x8010D880, {kViQueue, kMessage, 1}) == 0);
    BOOT_CHECK(quorl::read_u32(rdram, quorl::sign_extend32(kMessage)) == 0x1111);
    seen().vi_messages++;
  }
  const uint64_t before = console_time(rdram);
  // osPiStartDma: read image bytes into console memory.
  BOOT_CHECK(call(rdram, 0x8010CE60, {kIoMessage, 0, 0, kDmaSource}, {kDmaTarget, kDmaSize, kPiQueue}) == 0);
  BOOT_CHECK(call(rdram, 0x8010D880, {kPiQueue, kMessage, 1}) == 0);
  bool same = true;
  for (uint32_t i = 0; i < kDmaSize; i++) {
    same = same && quorl::read_u8(rdram, quorl::sign_extend32(kDmaTarget + i)) == image()[kDmaSource + i];
  }
  seen().dma_matches = same;
  // osSetTimer: 2 ms, one-shot.
  BOOT_CHECK(call(rdram, 0x8010FA80, {kTimer, 0, 0, 93750}, {0, 0, kTimerQueue, 0x3333}) == 0);
  BOOT_CHECK(call(rdram, 0x8010D880, {kTimerQueue, kMessage, 1}) == 0);
  seen().timer_message = quorl::read_u32(rdram, quorl::sign_extend32(kMessage));
  seen().time_rises = console_time(rdram) > before;
  seen().done = true;
  call(rdram, 0x8010D880, {kDeadQueue, kMessage, 1});  // blocks for good
}

// The boot stub: starts the main thread and returns, as the game's own boot does.
void boot_stub(uint8_t* rdram, quorl_context*) {
  seen().entry_calls++;
  seen().rdram = rdram;
  const uint32_t words[4] = {0x80000300u, 0x80000308u, 0x8000030Cu, 0x80000318u};
  for (int i = 0; i < 4; i++) seen().boot_words[i] = quorl::read_u32(rdram, quorl::sign_extend32(words[i]));
  seen().heap_offset = quorl::quorl_heap_offset();
  call(rdram, 0x80103860, {kMainRecord, 2, kMainThreadFunc, 0}, {0x801F8000u, 10});
  call(rdram, 0x80110560, {kMainRecord});
}

// ---- the test host -------------------------------------------------------------------------------

enum class Update {
  BootThenQuit,
  QuitAtOnce,
  StartThenQuitAtOnce,
  StartTwiceThenQuit,
  StartOnceThenQuit,
  StartUnregistered,
  FailOnceBooted
};
Update g_update = Update::BootThenQuit;

void update_slot(void*) {
  const int n = seen().updates++;
  switch (g_update) {
    case Update::QuitAtOnce:
      quorl::request_quit();
      return;
    case Update::StartThenQuitAtOnce:
      // The window closed right after the start was requested.
      if (n == 0) {
        quorl::request_game_start(kGameId, "");
        quorl::request_quit();
      }
      return;
    case Update::BootThenQuit:
      if (n == 0) quorl::request_game_start(kGameId, "");
      break;
    case Update::StartOnceThenQuit:
      if (n == 0) quorl::request_game_start(kGameId, "");
      // The start failed and the thread waits again.
      if (n > 0 && quorl::start_state() == quorl::kStartWaiting && !seen().quit_sent.exchange(true)) {
        quorl::request_quit();
      }
      return;
    case Update::StartUnregistered:
      if (n == 0) quorl::request_game_start("other.n64.us.1.0", "");
      // A start that waits for the next request instead of ending is ended here.
      if (n > 0 && quorl::start_state() == quorl::kStartWaiting && !seen().quit_sent.exchange(true)) {
        quorl::request_quit();
      }
      return;
    case Update::FailOnceBooted:
      if (n == 0) quorl::request_game_start(kGameId, "");
      if (seen().done) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return;
    case Update::StartTwiceThenQuit:
      if (n == 0) quorl::request_game_start(kGameId, "mode");
      if (n > 0 && seen().entry_calls == 0 && quorl::start_state() == quorl::kStartWaiting) {
        quorl::request_game_start(kGameId, "mode");
      }
      break;
  }
  if (seen().done && !seen().quit_sent.exchange(true)) quorl::request_quit();
}

void name_thread(std::string& out, const tessim::ThreadRecord* record) {
  out = "VELK-" + std::to_string(record->id);
}

void show_error(const std::string& text) {
  std::lock_guard lock(seen().mutex);
  seen().errors.push_back(text);
}

struct Host {
  testsupport::TempDir dir;
  testsupport::SyntheticGame game;
  GameEntry entry;

  explicit Host(bool store_image = true, std::string mod_game_id = "", quorl_func* on_init = nullptr) {
    testsupport::use_boot_folder(dir.path());
    entry.game_id = kGameId;
    entry.mod_game_id = std::move(mod_game_id);
    entry.entry_address = quorl::sign_extend32(kEntry);
    entry.entry_function = boot_stub;
    entry.on_init_callback = on_init;
    BOOT_CHECK(testsupport::register_boot_image(entry, image(), store_image));
    game.add(kEntry, boot_stub).add(kMainThreadFunc, main_thread).add(kIdleThreadFunc, idle_thread);
    for (const auto& slot : tessim::replacement_slots()) game.add(slot.vram, slot.func, 0);
    game.register_sections();
  }

  using Factory = decltype(tessim::RendererCallbacks::create_render_context);
  void run(Update update, void (*show_fatal_error)(const std::string&) = nullptr,
           Factory factory = fake::make_context) {
    g_update = update;
    quorl::RuntimeConfig config = testsupport::boot_config();
    config.project_version = {0, 2, 1, ""};
    config.renderer.create_render_context = factory;
    config.gfx.update_gfx = update_slot;
    config.errors.show_error = show_error;
    config.errors.show_fatal_error = show_fatal_error;
    config.threads.name_game_thread = name_thread;
    quorl::start_runtime(config);
  }
};

// Limits the process's address space to what it holds now and `more` bytes.
void limit_address_space_to_current_and(uint64_t more) {
  std::ifstream status("/proc/self/status");
  uint64_t size_kib = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) size_kib = std::stoull(line.substr(7));
  }
  BOOT_CHECK(size_kib != 0);
  struct rlimit limit {};
  BOOT_CHECK(getrlimit(RLIMIT_AS, &limit) == 0);
  limit.rlim_cur = size_kib * 1024 + more;
  BOOT_CHECK(setrlimit(RLIMIT_AS, &limit) == 0);
}

[[noreturn]] void pass() { testsupport::end_boot_scenario(0); }

// ---- scenarios -------------------------------------------------------------------------------------

void boot_scenario() {
  Host host;
  host.run(Update::BootThenQuit);
  Observed& o = seen();
  BOOT_CHECK(o.entry_calls == 1);
  BOOT_CHECK(o.done);
  BOOT_CHECK(o.boot_words[0] == 1 && o.boot_words[1] == 0xB0000000u && o.boot_words[2] == 0 &&
        o.boot_words[3] == 0x800000u);
  BOOT_CHECK(o.heap_offset == 0x01000000u);  // no mods for an empty mod game id
  BOOT_CHECK(o.vi_messages == 3);
  BOOT_CHECK(o.dma_matches);
  BOOT_CHECK(o.timer_message == 0x3333);
  BOOT_CHECK(o.time_rises);
  uint8_t* rdram = o.rdram;
  bool same = true;
  for (uint32_t i = 0; i < 0x100000; i++) {
    same = same && quorl::read_u8(rdram, quorl::sign_extend32(kEntry + i)) == image()[0x1000 + i];
  }
  BOOT_CHECK(same);
  {
    std::lock_guard lock(o.mutex);
    BOOT_CHECK(o.thread_names.size() == 2);
    BOOT_CHECK(o.thread_names[0] == "VELK-2" && o.thread_names[1] == "VELK-1");
    BOOT_CHECK(o.errors.empty());
  }
  BOOT_CHECK(quorl::get_project_version().minor == 2);
  // The mod system checks and records mods against the same version.
  const quorl::Version seen_by_mods = quorl::mods::default_runtime_services().get_project_version();
  BOOT_CHECK(seen_by_mods.major == 0 && seen_by_mods.minor == 2 && seen_by_mods.patch == 1);
  pass();
}

void quit_before_start_scenario() {
  Host host;
  host.run(Update::QuitAtOnce);
  BOOT_CHECK(seen().entry_calls == 0);
  BOOT_CHECK(quorl::start_state() == quorl::kStartQuit);
  BOOT_CHECK(!quorl::quorl_heap_present());
  pass();
}

// The renderer comes up only once the program quits (bounded, so that a quit that never comes
// fails the scenario rather than hanging it): the Game Start Thread reaches the start after the
// host's request and its quit, however fast the machine.
std::unique_ptr<tessim::renderer::RendererContext> context_after_the_quit(uint8_t* rdram,
                                                                          tessim::renderer::WindowHandle window,
                                                                          bool flag) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!quorl::exit_flag_set()) {
    BOOT_CHECK(std::chrono::steady_clock::now() < deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return fake::make_context(rdram, window, flag);
}

// A quit that comes with the start request, while the console services still come up: the game
// does not start and the runtime ends in order.
void quit_with_the_start_request_scenario() {
  Host host;
  host.run(Update::StartThenQuitAtOnce, nullptr, context_after_the_quit);
  BOOT_CHECK(seen().entry_calls == 0);
  std::lock_guard lock(seen().mutex);
  BOOT_CHECK(seen().errors.empty());
  pass();
}

// A quit that comes while the start lays out console memory (here from the game's on_init): the
// start stops before the save file and the boot, with nothing to report.
void quit_on_init(uint8_t*, quorl_context*) { quorl::request_quit(); }
void quit_during_the_start_scenario() {
  Host host(true, "", quit_on_init);
  host.run(Update::BootThenQuit);
  BOOT_CHECK(seen().entry_calls == 0);
  std::lock_guard lock(seen().mutex);
  BOOT_CHECK(seen().errors.empty());
  pass();
}

// Load errors scripted for the first attempt; the second one loads 0x1234 bytes of mods.
struct ScriptedMods : runtime::ModServices {
  std::atomic<int> loads{0};
  std::vector<runtime::ModLoadError> load_mods(const GameEntry&, const std::string& mode, uint8_t*,
                                               uint32_t load_address, uint32_t& ram_used) override {
    BOOT_CHECK(mode == "mode" && load_address == 0x81000000u);
    if (loads++ == 0) return {{"first_mod", 4, "missing export"}, {"other_mod", 2, ""}};
    ram_used = 0x1234;
    return {};
  }
  std::string mod_load_error_text(int code) override { return "error " + std::to_string(code); }
  std::vector<runtime::ModSummary> get_mod_details(const std::string& id) override {
    BOOT_CHECK(id == "velkor");
    return {{"first_mod", "First Mod", false}};
  }
};

void mod_failure_scenario() {
  ScriptedMods mods;
  runtime::set_mod_services(&mods);
  Host host(true, "velkor");
  host.run(Update::StartTwiceThenQuit);
  BOOT_CHECK(mods.loads == 2);
  BOOT_CHECK(seen().entry_calls == 1);
  BOOT_CHECK(seen().done);
  BOOT_CHECK(seen().heap_offset == 0x01001240u);  // the first 16-byte boundary after the mods
  std::lock_guard lock(seen().mutex);
  BOOT_CHECK(seen().errors.size() == 1);
  BOOT_CHECK(seen().errors[0] ==
        "Error loading mods:\n\nFirst Mod: error 4 (missing export)\nother_mod: error 2\n");
  pass();
}

// A start whose mods cannot be loaded at all (the loader throws): the reason goes to the error
// report and the runtime ends in order.
struct ThrowingMods : runtime::ModServices {
  std::vector<runtime::ModLoadError> load_mods(const GameEntry&, const std::string&, uint8_t*, uint32_t,
                                               uint32_t&) override {
    throw std::runtime_error("the mods folder went away");
  }
};

void throwing_start_scenario() {
  ThrowingMods mods;
  runtime::set_mod_services(&mods);
  Host host(true, "velkor");
  host.run(Update::BootThenQuit);
  BOOT_CHECK(seen().entry_calls == 0);
  BOOT_CHECK(quorl::exit_flag_set());
  std::lock_guard lock(seen().mutex);
  BOOT_CHECK(seen().errors.size() == 1);
  BOOT_CHECK(seen().errors[0] == "The game could not start: the mods folder went away");
  pass();
}

void missing_image_scenario() {
  Host host(false);
  host.run(Update::StartOnceThenQuit);
  BOOT_CHECK(seen().entry_calls == 0);
  std::lock_guard lock(seen().mutex);
  BOOT_CHECK(seen().errors.size() == 1);
  BOOT_CHECK(seen().errors[0] == "Error opening stored ROM! Please restart this program.");
  pass();
}

// A start of a game that was never registered names it, whatever image is stored.
void unregistered_game_scenario() {
  Host host;
  host.run(Update::StartUnregistered);
  BOOT_CHECK(seen().entry_calls == 0);
  BOOT_CHECK(quorl::exit_flag_set());
  std::lock_guard lock(seen().mutex);
  BOOT_CHECK(seen().errors.size() == 1);
  BOOT_CHECK(seen().errors[0] ==
             "The game could not start: the game \"other.n64.us.1.0\" is not registered with the runtime");
  pass();
}

void renderer_failure_scenario() {
  fake::renderer().valid = false;
  fake::renderer().setup_result = 3;
  Host host;
  host.run(Update::BootThenQuit);
  BOOT_CHECK(seen().entry_calls == 0);
  BOOT_CHECK(quorl::exit_flag_set());
  pass();
}

// Room for console memory, the stored image read before it and the Game Start Thread's stack,
// not for the service threads' (8 MiB each; from 20 to 56 MiB above console memory the Gfx
// Thread is the first thread that cannot start): the start says why it ends instead of quitting as
// if the player had.
void services_without_address_space_scenario() {
  Host host;
  limit_address_space_to_current_and((uint64_t{4} << 30) + (36 << 20));
  host.run(Update::QuitAtOnce);
  BOOT_CHECK(seen().entry_calls == 0);
  std::lock_guard lock(seen().mutex);
  BOOT_CHECK(seen().errors.size() == 1);
  BOOT_CHECK(seen().errors[0] == "Could not start the console services: Resource temporarily unavailable");
  pass();
}

// The host's fatal-error slot gets the reason (the program's host keeps it in its crash log).
void saves_fatal_slot(const std::string& text) {
  BOOT_CHECK(text.rfind("Could not prepare the save file: ", 0) == 0);
  {
    std::lock_guard lock(seen().mutex);
    BOOT_CHECK(seen().errors.size() == 1 && seen().errors[0] == text);
  }
  pass();
}

// A file where the save folder goes: the game cannot keep its saves, so it does not start.
void save_folder_blocked_scenario() {
  Host host;
  std::ofstream(host.dir.path() / "saves") << "not a folder";
  host.run(Update::BootThenQuit, saves_fatal_slot);
  BOOT_CHECK(!"the start went on without its save file");
}

// The host's per-iteration callback fails (it could not start a thread) while the game runs: the
// runtime stops as at a quit and hands the failure on.
void failing_update_scenario() {
  Host host;
  try {
    host.run(Update::FailOnceBooted);
  } catch (const std::system_error& e) {
    BOOT_CHECK(seen().done);
    BOOT_CHECK(quorl::exit_flag_set());
    BOOT_CHECK(e.code() == std::errc::resource_unavailable_try_again);
    pass();
  }
  BOOT_CHECK(!"the failure did not reach the host");
}

class Boot : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Boot, SyntheticGameBootsThroughReplacementsAndShutsDown) {
  EXPECT_EXIT(boot_scenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Boot, QuitBeforeAnyStartReturnsCleanly) {
  EXPECT_EXIT(quit_before_start_scenario(), ::testing::ExitedWithCode(0), "");
}

// A quit at any moment of the start ends the runtime in order, without an escaping exception.
TEST_F(Boot, AQuitDuringTheStartEndsCleanly) {
  EXPECT_EXIT(quit_with_the_start_request_scenario(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(quit_during_the_start_scenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Boot, ModFailureReportsOnceAndASecondRequestBoots) {
  EXPECT_EXIT(mod_failure_scenario(), ::testing::ExitedWithCode(0), "Error loading mods:");
}

TEST_F(Boot, AStartThatThrowsSaysWhyAndEndsInOrder) {
  EXPECT_EXIT(throwing_start_scenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Boot, MissingStoredImageReportsAndWaits) {
  EXPECT_EXIT(missing_image_scenario(), ::testing::ExitedWithCode(0),
              "Error opening stored ROM! Please restart this program.");
}

TEST_F(Boot, AStartOfAGameNotRegisteredNamesIt) {
  EXPECT_EXIT(unregistered_game_scenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Boot, RendererFailureEndsCleanly) {
  EXPECT_EXIT(renderer_failure_scenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Boot, AFailingUpdateEndsTheRuntimeInOrderAndReachesTheHost) {
  EXPECT_EXIT(failing_update_scenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Boot, AStartThatCannotGoOnSaysWhy) {
  EXPECT_EXIT(save_folder_blocked_scenario(), ::testing::ExitedWithCode(0), "Could not prepare the save file: ");
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow memory takes far more address space than any limit leaves.
  GTEST_SKIP() << "no address-space limit under AddressSanitizer";
#else
  EXPECT_EXIT(services_without_address_space_scenario(), ::testing::ExitedWithCode(0),
              "Could not start the console services: ");
#endif
}

}  // namespace boot_test
}  // namespace
