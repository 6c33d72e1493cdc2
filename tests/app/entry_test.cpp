// Start-up, tested inside the test process: cartridge verification, modes, the records handed to the
// runtime, the callbacks, the headless renderer, the per-iteration callback, credentials and the
// host's routines in the game's function table.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/frame_events.h"
#include "app/host_callbacks.h"
#include "app/host_services.h"
#include "app/rom_verify.h"
#include "app/startup.h"
#include "game/audio/microcode/aspmain.h"
#include "game/boot/boot.h"
#include "game/functions.h"
#include "game/host/internals.h"
#include "platform/process.h"
#include "runtime/threads.h"
#include "tests/app/fake_runtime.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace {
namespace entry_test {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Calls the start-up code directly in the test process, from checking the cartridge to the guarded
// main function. Much of that code works on state of the whole process: the table of host
// services, the start-up state, the boot counters and the environment. Tests therefore save and
// restore what they replace, and compare counters with a value read beforehand. The frame tests
// drive pump_frame_events with a clock they set by hand and a runtime that records requests. Cases
// that end the process run in a child, whose exit and error output are checked from here.
std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// ---- cartridge verification ---------------------------------------------------------------------

TEST(RomVerify, Sha256MatchesTheStandardVectors) {
  // The last text has 56 bytes; with the padding byte and the 8-byte length that makes 65, one
  // more than a 64-byte block, so it also covers padding that spills into a second block.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& [text, digest] : cases) {
    EXPECT_EQ(app::digest_hex(app::sha256(bytes_of(text))), digest) << '"' << text << '"';
  }
  app::Sha256Digest small{};
  // Each byte must give two lower-case digits: 0x0A has to come out as 0a, not a.
  small[0] = 0x0A;
  small[31] = 0xF0;
  EXPECT_EQ(app::digest_hex(small),
            "0a000000000000000000000000000000000000000000000000000000000000f0");
}

TEST(RomVerify, AcceptsTheExpectedImageAndChecksTheExtensionFirst) {
  TempDir dir;
  const std::vector<uint8_t> rom = testsupport::synthetic_rom();
  // The acceptance checks below rest on this: the synthetic image has the digest that the verifier
  // expects.
  ASSERT_EQ(app::digest_hex(app::sha256(rom)), app::expected_rom_digest());
  // All five files hold the good image, so a refusal can only come from the name. Of the names,
  // only an ending of exactly .z64, in either case, is accepted.
  for (const std::string name : {"game.z64", "game.Z64", "game.z64.bak", "game.z64x", "game"}) {
    testsupport::write_file(dir / name, {rom.begin(), rom.end()});
  }
  // The extension in any letter case: the image's content decides its byte order.
  EXPECT_EQ(app::verify_rom(dir / "game.z64"), rom);
  EXPECT_EQ(app::verify_rom(dir / "game.Z64"), rom);
  // The last name has no file behind it, yet the message is about the extension, which shows that
  // the name is checked before anything is opened.
  for (const std::string name : {"game.z64.bak", "game.z64x", "game", "missing.v64"}) {
    try {
      app::verify_rom(dir / name);
      // Reached only if nothing was thrown, so an image accepted by mistake cannot pass unnoticed.
      ADD_FAILURE() << name << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "ROM must be a big-endian .z64 file: " + (dir / name).string() + " does not end in .z64");
    }
  }
  // A shorter file fails on the size, an unreadable one on opening, each naming the file.
  testsupport::write_file(dir / "short.z64", std::vector<unsigned char>(100, 0));
  // Carries the right extension, so it gets as far as opening.
  fs::create_directory(dir / "folder.z64");
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"short.z64", "ROM must be exactly 8 MiB: " + (dir / "short.z64").string() + " holds 100 bytes"},
      {"missing.z64", "could not open ROM: " + (dir / "missing.z64").string() + " (No such file or directory)"},
      {"folder.z64", "could not open ROM: " + (dir / "folder.z64").string() + " (it is a folder, not a file)"},
  };
  for (const auto& [name, message] : failures) {
    try {
      app::verify_rom(dir / name);
      ADD_FAILURE() << name << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

// ---- modes and the records handed to the runtime ------------------------------------------------

app::Modes modes_of(std::vector<std::string> args, bool chosen = false) {
  std::vector<char*> argv;
  static std::string program = "velkor";
  argv.push_back(program.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return app::compute_modes(static_cast<int>(args.size()) + 1, argv.data(), chosen);
}

TEST(Startup, ModesFollowTheArgumentCountAndFirstArgument) {
  // One argument that does not begin with a dash is taken as a cartridge, even an empty one; a
  // leading dash makes it an option.
  EXPECT_TRUE(modes_of({"game.z64"}).play);
  EXPECT_TRUE(modes_of({""}).play);
  EXPECT_FALSE(modes_of({"-game.z64"}).play);
  // With no arguments, play depends on whether a cartridge has been chosen already.
  EXPECT_TRUE(modes_of({}, true).play);
  EXPECT_FALSE(modes_of({}).play);
  const app::Modes boot = modes_of({"--boot", "g.z64"});
  EXPECT_TRUE(boot.boot && !boot.play && !boot.timed);
  const app::Modes timed = modes_of({"--boot-seconds", "3", "g.z64"});
  EXPECT_TRUE(timed.timed && !timed.boot && !timed.play);
  const app::Modes headless_host = modes_of({"--online-headless-host", "3", "g.z64"});
  // The headless forms keep their online role but do not count as play, while an ordinary join
  // does.
  EXPECT_TRUE(headless_host.online_host && headless_host.headless_online && !headless_host.play);
  const app::Modes join = modes_of({"--online-join", "L", "g.z64"});
  EXPECT_TRUE(join.online_join && join.play && !join.headless_online);
  const app::Modes dedicated = modes_of({"--dedicated-headless", "3", "L", "g.z64"});
  // This one option sets three modes at once, so code that tests boot or timed covers it too.
  EXPECT_TRUE(dedicated.dedicated_headless && dedicated.boot && dedicated.timed);
  EXPECT_FALSE(modes_of({"--dedicated-server", "a", "b"}).dedicated_server);  // wrong count
  EXPECT_FALSE(modes_of({"--BOOT", "g.z64"}).boot);                           // exact text
}

TEST(Startup, HeadlessSecondsAreWholeDecimalNumbersInRange) {
  // Leading zeros are read as decimal: 0042 is 42, where octal reading would give 34.
  const std::vector<std::pair<std::string, uint64_t>> good = {
      {"1", 1}, {"3600", 3600}, {"0042", 42}};
  for (const auto& [text, value] : good)
    EXPECT_EQ(app::parse_headless_seconds(text), value) << text;
  // 4294967297 is 2 to the power of 32 plus 1; cut to 32 bits it would become 1 and look valid.
  for (const std::string bad : {"0", "3601", "+5", "-5", "5s", " 5", "", "4294967297", "1e3"}) {
    EXPECT_FALSE(app::parse_headless_seconds(bad).has_value()) << bad;
  }
}

TEST(Startup, RuntimeConfigHoldsTheHostCallbacksForEachMode) {
  const app::HostServices& s = app::host_services();
  // The window handle is just the number 1, chosen to be recognised again in the config; nothing
  // here may use it as a pointer.
  const quorl::RuntimeConfig boot = app::make_runtime_config(
      modes_of({"--boot", "g.z64"}), {reinterpret_cast<void*>(uintptr_t{1}), 0});
  // The command line is not passed on to the runtime.
  EXPECT_EQ(boot.argument_count, 0);
  EXPECT_EQ(boot.arguments, nullptr);
  EXPECT_EQ(boot.project_version.major, 0u);
  EXPECT_EQ(boot.project_version.minor, 2u);
  EXPECT_EQ(boot.project_version.patch, 1u);
  EXPECT_EQ(boot.project_version.suffix, "");
  EXPECT_EQ(boot.window.window, reinterpret_cast<void*>(uintptr_t{1}));
  EXPECT_EQ(boot.window.thread_id, 0u);
  EXPECT_EQ(boot.rsp.get_rsp_microcode, app::lookup_rsp_microcode);
  EXPECT_EQ(boot.renderer.create_render_context, app::create_headless_renderer);
  EXPECT_EQ(boot.renderer.graphics_api_name, nullptr);
  // Booting without play discards sound and reports no queued frames, while input below still goes
  // to the host's services.
  EXPECT_EQ(boot.audio.queue_samples, app::discard_audio_samples);
  EXPECT_EQ(boot.audio.queued_frames, app::no_queued_audio_frames);
  EXPECT_EQ(boot.audio.set_frequency, app::ignore_audio_frequency);
  EXPECT_EQ(boot.input.poll, s.poll_input);
  EXPECT_EQ(boot.input.get_n64_input, s.get_n64_input);
  EXPECT_EQ(boot.input.set_rumble, s.set_rumble);
  EXPECT_EQ(boot.input.get_connected_device_info, s.get_connected_device_info);
  // Both creation callbacks stay empty; the window is handed over ready-made in the config.
  EXPECT_EQ(boot.gfx.create_gfx, nullptr);
  EXPECT_EQ(boot.gfx.create_window, nullptr);
  EXPECT_EQ(boot.gfx.update_gfx, app::pump_frame_events);
  EXPECT_EQ(boot.events.vi, app::count_vi);
  EXPECT_EQ(boot.events.renderer_ready, nullptr);
  EXPECT_EQ(boot.errors.show_error, app::report_runtime_error);
  EXPECT_EQ(boot.threads.name_game_thread, app::name_game_thread);
  // Copied into vectors because built-in arrays cannot be compared by content. The same seven
  // values appear in the start_runtime line that the command line test expects.
  EXPECT_EQ(std::vector<uint8_t>(std::begin(boot.retry_flags), std::end(boot.retry_flags)),
            (std::vector<uint8_t>{1, 1, 1, 0, 0, 0, 1}));

  // Play swaps the headless renderer and the silent audio functions for the host's real ones.
  const quorl::RuntimeConfig play = app::make_runtime_config(modes_of({"g.z64"}), {});
  EXPECT_EQ(play.renderer.create_render_context, s.create_context);
  EXPECT_EQ(play.audio.queue_samples, s.queue_audio_samples);
  EXPECT_EQ(play.audio.queued_frames, s.queued_audio_frames);
  EXPECT_EQ(play.audio.set_frequency, s.open_audio_device);
  // A mixed form: the real renderer, but with the sound discarded.
  const quorl::RuntimeConfig headless_online =
      app::make_runtime_config(modes_of({"--online-headless-host", "3", "g.z64"}), {});
  EXPECT_EQ(headless_online.renderer.create_render_context, s.create_context);
  EXPECT_EQ(headless_online.audio.queue_samples, app::discard_audio_samples);

  // The hash is an arbitrary pattern, which shows that it is passed through unchanged. The address
  // is given already sign-extended to 64 bits and must stay so.
  const ::GameEntry entry = app::make_game_entry(0x1122334455667788ull, 0xFFFFFFFF80071000ull);
  EXPECT_EQ(entry.rom_hash, 0x1122334455667788ull);
  EXPECT_EQ(entry.internal_name, "VELKOR2");
  EXPECT_EQ(entry.display_name, "Velkor");
  EXPECT_EQ(entry.game_id, "velkor.n64.us.1.0");
  EXPECT_EQ(entry.mod_game_id, "velkor");
  EXPECT_EQ(entry.save_type, 5);
  EXPECT_TRUE(entry.name_match_flag);
  EXPECT_EQ(entry.entry_address, 0xFFFFFFFF80071000ull);
  EXPECT_EQ(entry.entry_function, s.game_entry_point);
  EXPECT_EQ(entry.entry_function, game::gameEntryPoint);  // the translated game's, not a stand-in
  EXPECT_EQ(entry.thread_start_callback, nullptr);
  EXPECT_EQ(entry.on_init_callback, s.apply_viewport_patches);
}

// ---- callbacks and the headless renderer --------------------------------------------------------

uint32_t fake_microcode(uint8_t*, uint32_t) { return 1; }

TEST(HostCallbacks, MicrocodeLookupCountsEveryTaskAndAnswersAudioTasks) {
  // A reference to the live table, so the assignment below affects what the lookup returns until
  // the saved copy is put back.
  app::HostServices& s = app::host_services();
  // The counters add up over the whole process and other tests raise them too, so only the
  // difference means anything.
  const uint32_t before = app::boot_counters().rsp_requests.load();
  // The first word is the task's type; 2 is the one answered with audio microcode.
  uint32_t task[16] = {2};
  EXPECT_EQ(app::lookup_rsp_microcode(task), &game::audio::n_aspMain);
  const app::HostServices saved = s;
  // The second lookup has to follow this change, so the routine is read from the table on each
  // call and not remembered.
  s.audio_microcode = fake_microcode;
  EXPECT_EQ(app::lookup_rsp_microcode(task), fake_microcode);
  for (uint32_t type : {1u, 0u, 3u}) {
    task[0] = type;
    EXPECT_EQ(app::lookup_rsp_microcode(task), nullptr) << type;
  }
  // Two lookups with type 2 and three with other types make 5: tasks without an answer are counted
  // as well.
  EXPECT_EQ(app::boot_counters().rsp_requests.load(), before + 5);
  s = saved;
}

TEST(HostCallbacks, GameThreadsAreCountedLoggedAndNamed) {
  tessim::ThreadRecord record{};
  const uint32_t before = app::boot_counters().threads.load();
  std::string name;
  // Capturing starts before the first call and ends after the error report, so the three lines are
  // compared together and in order.
  testing::internal::CaptureStderr();
  record.id = 7;
  record.priority = 10;
  // Fills in the name and also counts and logs the thread, so the number in the log line is the
  // counter after this call.
  app::name_game_thread(name, &record);
  EXPECT_EQ(name, "VELK-7");
  // A negative id keeps its sign, hence the two dashes in VELK--3.
  record.id = -3;
  record.priority = -1;
  app::name_game_thread(name, &record);
  EXPECT_EQ(name, "VELK--3");
  app::report_runtime_error("it broke");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Created N64 thread " + std::to_string(before + 1) + ": id=7 priority=10\n" +
                "Created N64 thread " + std::to_string(before + 2) + ": id=-3 priority=-1\n" +
                "Runtime error: it broke\n");
  const uint32_t vi = app::boot_counters().vi.load();
  app::count_vi();
  EXPECT_EQ(app::boot_counters().vi.load(), vi + 1);
  try {
    // Without a window the function throws; it does not hand back an empty handle.
    app::native_window_handle(nullptr);
    ADD_FAILURE() << "no window, no handle";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "SDL could not expose the native window handle");
  }
}

TEST(HostCallbacks, HeadlessRendererReportsSuccessAndCountsItsWork) {
  // Needs no memory and no window, as the null pointer and the empty handle show.
  auto context = app::create_headless_renderer(nullptr, {}, true);
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(context->valid());
  EXPECT_EQ(context->setup_result(), 0u);
  EXPECT_EQ(context->chosen_graphics_api(), 0u);
  EXPECT_EQ(context->display_refresh_rate(), 60);
  EXPECT_EQ(context->resolution_scale(), 1.0f);
  tessim::renderer::GraphicsConfig config;
  EXPECT_TRUE(context->apply_graphics_config(config, config));
  const uint32_t lists = app::boot_counters().display_lists.load();
  const uint32_t screens = app::boot_counters().screens.load();
  uint32_t task[16] = {1};
  // Two display lists and one screen update are expected in the counters; the dummy workload
  // between them adds to neither.
  context->run_display_list_task(task);
  context->run_display_list_task(task);
  context->run_dummy_workload(0x80100000);
  context->update_screen();
  context->shutdown();
  EXPECT_EQ(app::boot_counters().display_lists.load(), lists + 2);
  EXPECT_EQ(app::boot_counters().screens.load(), screens + 1);
}

// ---- the per-iteration callback -----------------------------------------------------------------

uint64_t fake_now = 0;
// Time is a number the tests set, in nanoseconds: a headless length of 1 second ends after
// 1'000'000'000 of it. No test has to wait, and exact limits can be checked.
uint64_t fake_clock() { return fake_now; }
int toggles = 0;
// This and the two functions below take the place of host services and leave their results in
// plain variables, which SetUp puts back to their start values for each test.
void count_toggle() { toggles++; }
int routed = 0;
void count_routed(const SDL_Event&) { routed++; }
bool authority_running = false;
bool authority_active() { return authority_running; }

// Gives each test the replaced services, the hand-set clock and the recording runtime, and
// afterwards puts the process back as it was.
class FrameEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before anything is replaced; TearDown writes these copies back whole, so tests may
    // change further services and start-up state without cleaning up each field.
    saved_services_ = app::host_services();
    saved_state_ = app::startup_state();
    app::host_services().toggle_settings_overlay = count_toggle;
    app::host_services().route_overlay_event = count_routed;
    app::host_services().dedicated_authority_active = authority_active;
    toggles = routed = 0;
    authority_running = false;
    fake_now = 0;
    app::set_frame_clock(fake_clock);
    // Clears what an earlier test left behind, such as a game start already requested, which is
    // asked for only once.
    app::reset_frame_events();
    fake_.loop = false;
    app::set_runtime(&fake_);
  }
  void TearDown() override {
    // The runtime is a member of this fixture and dies with it, so the pointer to it has to be
    // withdrawn here.
    app::set_runtime(nullptr);
    app::set_frame_clock(nullptr);
    app::reset_frame_events();
    app::host_services() = saved_services_;
    app::startup_state() = saved_state_;
  }

  app::HostServices saved_services_;
  app::StartupState saved_state_;
  testsupport::RecordingRuntime fake_;
};

// Fills in only the scancode and the repeat mark; held keys send further key-down events with that
// mark set.
SDL_Event key_down(SDL_Scancode code, bool repeat) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = code;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

TEST_F(FrameEvents, QuitStopsTheBatchAndF10TogglesOncePerPress) {
  // The dummy driver lets SDL start without a display.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
  // Start-up may queue events of its own, which would upset the exact counts below.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  app::startup_state().sdl_active = true;

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // The quit sits between two presses, so what happens to the second shows whether the call
  // stopped there.
  std::vector<SDL_Event> batch = {key_down(SDL_SCANCODE_F10, false), quit,
                                  key_down(SDL_SCANCODE_F10, false)};
  for (SDL_Event& e : batch) ASSERT_EQ(SDL_PushEvent(&e), 1);
  app::pump_frame_events(nullptr);
  // The first press toggled, the press and the quit were both routed, and the last press was not
  // touched.
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(routed, 2);
  EXPECT_EQ(fake_.quit_requests.load(), 1);
  EXPECT_TRUE(fake_.start_requests.empty()) << "the call ends at the quit";
  SDL_PumpEvents();
  // With a null buffer SDL only counts the events and leaves them in place: the second press is
  // still waiting.
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);

  // Later calls take the rest (SDL hands out events pushed during a polling loop in the next
  // one); repeats and other keys toggle nothing.
  std::vector<SDL_Event> more = {key_down(SDL_SCANCODE_F10, true), key_down(SDL_SCANCODE_F10, true),
                                 key_down(SDL_SCANCODE_F9, false)};
  for (SDL_Event& e : more) ASSERT_EQ(SDL_PushEvent(&e), 1);
  SDL_PumpEvents();
  // The press left over from the first batch plus the three just pushed.
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 4);
  app::pump_frame_events(nullptr);
  app::pump_frame_events(nullptr);
  // Only the leftover press adds to the earlier 1; the two repeats and F9 do not. They are still
  // routed, which takes that count from 2 to 6.
  EXPECT_EQ(toggles, 2);
  EXPECT_EQ(routed, 6);
  // Two calls got past their events, yet the game start was requested once.
  EXPECT_EQ(fake_.start_requests.size(), 1u);
  EXPECT_EQ(fake_.quit_requests.load(), 1);
  SDL_Quit();
}

// A close of the main window ends the run whatever becomes of its event: SDL sends no SDL_QUIT
// while another SDL window exists (only the window's close event comes), and an event taken out
// of the queue before the call polls (another consumer of SDL's queue) is heard as SDL queued it.
// A close of another window ends nothing.
TEST_F(FrameEvents, EveryCloseOfTheMainWindowEndsTheRunThoughItsEventIsGone) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_Window* main_window = SDL_CreateWindow("Velkor", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
  SDL_Window* other = SDL_CreateWindow("other", 0, 0, 32, 24, SDL_WINDOW_HIDDEN);
  ASSERT_NE(main_window, nullptr) << SDL_GetError();
  ASSERT_NE(other, nullptr) << SDL_GetError();
  app::startup_state().sdl_active = true;
  // The start-up code is not run here, so the test sets by hand what it would have filled in.
  app::startup_state().main_window = main_window;
  app::watch_window_close(main_window);
  // Builds a close event aimed at one window by its id; that id is how the main window's close is
  // told from another's.
  const auto close_of = [](SDL_Window* window) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = SDL_GetWindowID(window);
    return e;
  };
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  struct Case {
    const char* name;
    SDL_Event event;
    // True when the event is removed from the queue before the callback gets to poll it.
    bool taken_from_the_queue;
    int quits;
  };
  const Case cases[] = {
      {"the main window's close event alone", close_of(main_window), false, 1},
      {"the main window's close event, taken from the queue", close_of(main_window), true, 1},
      {"SDL_QUIT, taken from the queue", quit, true, 1},
      {"another window's close event", close_of(other), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the queue of what the previous case or the creation of the windows left there.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    fake_.quit_requests.store(0);
    // A copy, because SDL_PushEvent takes a pointer to an event it may change, and the cases are
    // constant.
    SDL_Event event = c.event;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    // The watcher has heard the event during the push, so emptying the queue afterwards must not
    // lose the close.
    if (c.taken_from_the_queue) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    app::pump_frame_events(nullptr);
    app::pump_frame_events(nullptr);  // a close is acted on once
    EXPECT_EQ(fake_.quit_requests.load(), c.quits);
  }
  // The watch ends before the window it refers to is destroyed.
  app::watch_window_close(nullptr);
  app::startup_state().main_window = nullptr;
  SDL_DestroyWindow(other);
  SDL_DestroyWindow(main_window);
  SDL_Quit();
}

TEST_F(FrameEvents, GameStartIsRequestedOnceAndTheHeadlessWindowEndsAfterItsLength) {
  app::startup_state().headless_seconds = 1;
  // A start other than zero shows that the window is measured from the first call and not from the
  // clock's origin.
  fake_now = 5'000;
  app::pump_frame_events(nullptr);
  ASSERT_EQ(fake_.start_requests.size(), 1u);
  // The pair holds the game id and an empty mode.
  EXPECT_EQ(fake_.start_requests[0],
            std::make_pair(std::string("velkor.n64.us.1.0"), std::string()));
  fake_now = 5'000 + 1'000'000'000;  // exactly the window: goes on
  app::pump_frame_events(nullptr);
  EXPECT_EQ(fake_.start_requests.size(), 1u);

  // A running authority keeps the process alive past the window.
  authority_running = true;
  // Eleven seconds have now passed against a limit of one; getting beyond the next call is itself
  // the check, because an ending would take the test process with it.
  fake_now += 10'000'000'000ull;
  app::pump_frame_events(nullptr);
  authority_running = false;

  // In this style the child starts the test program afresh and runs this test again up to the
  // checked statement, so everything above is repeated there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One nanosecond past the limit, where the exact limit above still went on.
  fake_now = 5'000 + 1'000'000'001;
  // The call happens only in the child, so this process keeps running and its state stays as it
  // was.
  EXPECT_EXIT(app::pump_frame_events(nullptr), testing::ExitedWithCode(0),
              "^Headless boot window elapsed: threads=[0-9]+ vi=[0-9]+ display_lists=[0-9]+ "
              "screens=[0-9]+ rsp_requests=[0-9]+\n$");
  // A hosted lobby is deleted first; a failure is reported and the run still ends with 0.
  app::startup_state().hosted_lobby_id = "L1";
  app::startup_state().hosted_lobby_secret = "S1";
  // A plain HTTP address outside the local machine is refused by the address check, which gives a
  // cleanup failure with a predictable message.
  setenv("VELK_MASTER_URL", "http://example.com:8080", 1);
  EXPECT_EXIT(app::pump_frame_events(nullptr), testing::ExitedWithCode(0),
              "rsp_requests=[0-9]+\nHeadless lobby cleanup failed: VELK_MASTER_URL must be HTTPS "
              "or an HTTP loopback URL without a trailing slash\n$");
  unsetenv("VELK_MASTER_URL");
}

// A joined dedicated client's game starts once the authority's first state has told the match it
// sets up; meanwhile, and while it catches up, the window title says what it waits for.
TEST_F(FrameEvents, ADedicatedClientsGameStartsOnceItsAuthoritysMatchIsKnown) {
  // Static, so that the lambdas below can read them without capturing anything.
  static bool known = false;
  static std::string status;
  // Set again because statics keep their values when the test is repeated in the same process.
  known = false;
  status = "waiting for the other players";
  app::HostServices& services = app::host_services();
  services.dedicated_client_active = [] { return true; };
  services.dedicated_client_seat = [] { return 1; };
  services.dedicated_client_match_known = [] { return known; };
  services.dedicated_client_status = [] { return status; };
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("Velkor - ONLINE (Seat 2)", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  app::startup_state().sdl_active = true;
  app::startup_state().main_window = window;
  // The clock stays at zero throughout, so this window cannot run out.
  app::startup_state().headless_seconds = 1000;

  app::pump_frame_events(nullptr);
  // The second call must not add the status to the title again; it is always put after the
  // original title.
  app::pump_frame_events(nullptr);
  EXPECT_TRUE(fake_.start_requests.empty());
  EXPECT_STREQ(SDL_GetWindowTitle(window), "Velkor - ONLINE (Seat 2) - waiting for the other players");
  known = true;
  status = "";
  app::pump_frame_events(nullptr);
  EXPECT_EQ(fake_.start_requests.size(), 1u);
  // An empty status brings back the plain title, without a leftover dash.
  EXPECT_STREQ(SDL_GetWindowTitle(window), "Velkor - ONLINE (Seat 2)");
  status = "catching up 45%";
  app::pump_frame_events(nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(window), "Velkor - ONLINE (Seat 2) - catching up 45%");
  // Cleared before the window is destroyed, so the start-up state does not keep a pointer to it.
  app::startup_state().main_window = nullptr;
  SDL_DestroyWindow(window);
  SDL_Quit();
}

// ---- credentials --------------------------------------------------------------------------------

TEST(Credentials, ResumeCredentialIsBoundedAndWrittenPrivately) {
  TempDir dir;
  // An empty path and a missing file both mean that there is no credential, and neither is an
  // error.
  EXPECT_EQ(app::read_resume_credential(""), "");
  EXPECT_EQ(app::read_resume_credential(dir / "missing"), "");
  // The limit of 1024 applies without the line end: this file has 1026 bytes and is still
  // accepted, while 1025 characters are refused.
  testsupport::write_text(dir / "ok", std::string(1024, 'k') + "\r\n");
  EXPECT_EQ(app::read_resume_credential(dir / "ok"), std::string(1024, 'k'));
  testsupport::write_text(dir / "big", std::string(1025, 'k'));
  EXPECT_THROW(
      {
        try {
          // EXPECT_THROW checks only the type, so the message is compared here and the exception
          // is thrown on.
          app::read_resume_credential(dir / "big");
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Dedicated resume credential is oversized");
          throw;
        }
      },
      std::runtime_error);
  // What is no regular file, or no UTF-8 text, is refused by name, never waited on; a huge file is
  // not read.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Consists of nothing but line ends, which would trim down to an empty credential; it is refused
  // for its size all the same.
  testsupport::write_text(dir / "huge", std::string(1 << 20, '\n'));
  // In UTF-8 the byte E9 opens a sequence of three, but here a plain letter follows it.
  testsupport::write_text(dir / "latin1", "r\xE9sum\xE9\r\n");
  const std::vector<std::pair<fs::path, std::string>> refused = {
      {dir / "fifo", "The dedicated resume credential file " + (dir / "fifo").string() + " is not a regular file"},
      {dir.path(), "The dedicated resume credential file " + dir.path().string() + " is not a regular file"},
      {dir / "huge", "Dedicated resume credential is oversized"},
      {dir / "latin1", "The dedicated resume credential file " + (dir / "latin1").string() + " is not valid UTF-8"},
  };
  for (const auto& [path, message] : refused) {
    try {
      app::read_resume_credential(path);
      ADD_FAILURE() << path << " read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), message);
    }
  }

  const fs::path target = dir / "sub" / "resume.txt";
  testsupport::write_text(dir / "sub-stale", "");
  fs::create_directories(dir / "sub");
  // Left as if by an interrupted write: it must neither stop the new write nor remain afterwards.
  testsupport::write_text(dir / "sub" / "resume.txt.tmp", "stale");
  app::write_resume_credential(target, "token-1");
  // The file gets a line end, which reading takes off again.
  EXPECT_EQ(testsupport::read_text(target), "token-1\n");
  EXPECT_FALSE(fs::exists(dir / "sub" / "resume.txt.tmp"));
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  // Only the owner may read or write the credential.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  app::write_resume_credential(target, "token-2");
  EXPECT_EQ(app::read_resume_credential(target), "token-2");
  app::write_resume_credential(target, "");  // nothing to store: the old one stays
  EXPECT_EQ(app::read_resume_credential(target), "token-2");
}

TEST(Credentials, RestartCredentialsAreCheckedAndAlwaysRemoved) {
  // The order matters: values in each case are matched to these names by position.
  const char* names[] = {"VELK_ONLINE_ROLE",       "VELK_ONLINE_SESSION", "VELK_ONLINE_RELAY_HOST",
                         "VELK_ONLINE_RELAY_PORT", "VELK_ONLINE_TOKEN",   "VELK_ONLINE_LOBBY",
                         "VELK_ONLINE_HOST_SECRET"};
  struct Case {
    // A null pointer leaves the variable unset, while an empty text sets it to nothing.
    const char* values[7];
    bool valid;
  };
  // The session may go up to 18446744073709551615, the largest 64-bit number, and one more is
  // refused. Ports run from 1 to 65535, the role must match exactly, and a client may leave lobby
  // and host secret empty.
  const std::vector<Case> cases = {
      {{"host", "18446744073709551615", "relay", "65535", "t", "L", "S"}, true},
      {{"client", "1", "relay", "1", "t", "", ""}, true},
      {{"host", "1", "relay", "0", "t", "L", "S"}, false},
      {{"host", "1", "relay", "65536", "t", "L", "S"}, false},
      {{"host", "1", "relay", "80x", "t", "L", "S"}, false},
      {{"Host", "1", "relay", "80", "t", "L", "S"}, false},
      {{"host", "18446744073709551616", "relay", "80", "t", "L", "S"}, false},
      {{"host", "-1", "relay", "80", "t", "L", "S"}, false},
      {{"host", "1", "", "80", "t", "L", "S"}, false},
      {{"host", "1", "relay", "80", "", "L", "S"}, false},
      {{nullptr, "1", "relay", "80", "t", "L", "S"}, false},
  };
  for (const Case& c : cases) {
    // Every variable is either set or removed for each case, so none carries over from the one
    // before.
    for (int i = 0; i < 7; i++) {
      if (c.values[i] != nullptr)
        setenv(names[i], c.values[i], 1);
      else
        unsetenv(names[i]);
    }
    if (c.valid) {
      const app::RestartCredentials r = app::take_restart_credentials();
      EXPECT_EQ(r.host, std::string(c.values[0]) == "host");
      EXPECT_EQ(r.relay_port, std::stoul(c.values[3]));
      EXPECT_EQ(r.session, std::stoull(c.values[1]));
      EXPECT_EQ(r.lobby, c.values[5]);
    } else {
      try {
        app::take_restart_credentials();
        ADD_FAILURE() << "accepted port " << c.values[3];
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid or incomplete synchronized restart credentials");
      }
    }
    // Checked after accepted and refused cases alike: a failure must remove the variables too.
    for (const char* name : names) EXPECT_EQ(std::getenv(name), nullptr) << name;
  }
}

// ---- the crash guard ----------------------------------------------------------------------------

fs::path throwing_install(const fs::path&, const fs::path&) { throw 42; }

TEST(CrashGuard, AnyEscapingThrowIsLoggedAndGivesOne) {
  TempDir dir;
  setenv("VELK_DATA_DIR", (dir / "data").c_str(), 1);
  // Without a display no error box is shown, so the outcome is limited to the text and the log.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  app::HostServices& s = app::host_services();
  const app::HostServices saved = s;
  // It throws a plain number, which has no message to report, hence the words unknown exception
  // below.
  s.install_texture_pack = throwing_install;  // a lone ".VXZ" argument installs a pack
  // The upper-case extension must be recognised too, or the installer would not be reached.
  std::string program = "velkor", pack = (dir / "pack.VXZ").string();
  char* argv[] = {program.data(), pack.data(), nullptr};
  testing::internal::CaptureStderr();
  // The exception must not leave the function; it becomes the return value 1.
  EXPECT_EQ(app::guarded_main(2, argv), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Velkor could not start: unknown exception\n\nDiagnostic log:\n" +
                (dir / "data" / "crash.log").string() + "\n");
  const std::string log = testsupport::read_text(dir / "data" / "crash.log");
  EXPECT_NE(log.find("] Velkor runtime failure\nunknown exception\n"), std::string::npos) << log;
  // The table belongs to the whole process, so later tests would otherwise still get the throwing
  // installer.
  s = saved;
  unsetenv("VELK_DATA_DIR");
}

// What ends the program beyond the guard's reach, from inside the start (the lone pack's install):
// an exception that escapes a thread, a fault.
void (*g_failure)() = nullptr;
// Runs the chosen failure from within the start; the return is reached only if that failure comes
// back.
fs::path failing_install(const fs::path&, const fs::path&) {
  g_failure();
  return {};
}
// An exception that leaves a thread's function ends the program through std::terminate and cannot
// be caught around join, so the guard's own handling never sees it.
void bad_alloc_in_a_thread() { std::thread([] { throw std::bad_alloc(); }).join(); }
void thread_start_failure_in_a_thread() {
  std::thread([] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }).join();
}
void bad_optional_access_in_a_thread() {
  std::thread([] {
    const std::optional<int> none;
    static_cast<void>(none.value());
  }).join();
}
// Sends the signal directly, so the result does not depend on some address being invalid.
void memory_access_fault() { raise(SIGSEGV); }

// The limits a child runs under: the address-space limit (`ulimit -v`) and, to stand for a full
// disk, a file-size limit at the size crash.log already has (a write past it fails with EFBIG).
constexpr uint64_t kLargeAddressSpaceLimit = uint64_t{100} << 40;
constexpr size_t kFullLogSize = 16384;
// 100 shifted by 40 is 100 TiB, far above what the child uses: the limit exists but cannot be what
// went wrong.
void under_an_address_space_limit() {
  const rlimit limit{kLargeAddressSpaceLimit, kLargeAddressSpaceLimit};
  setrlimit(RLIMIT_AS, &limit);
}
// A limit a little above the address space in use (set by the parent, whose address space the
// child starts with): close enough that a fault there is taken for the address space running out.
uint64_t g_near_limit = 0;
void near_the_address_space_limit() {
  const rlimit limit{g_near_limit, g_near_limit};
  setrlimit(RLIMIT_AS, &limit);
}
void on_a_full_disk() {
  // Ignoring the signal makes a write beyond the limit fail with an error; by default it would end
  // the process before the report.
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{kFullLogSize, kFullLogSize};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(CrashGuard, WhatEscapesItEndsTheProgramWithALineAndACrashLogEntry) {
  // The child starts from this test's state: its data folder is the one checked here.
  GTEST_FLAG_SET(death_test_style, "fast");
  // What the child finds at the log's path: nothing yet, a pipe, or a file already at its size
  // limit.
  enum class Log { regular, fifo, full };
  struct Case {
    void (*failure)();
    int signal;
    std::string reason;  // as the line and the entry give it
    Log log = Log::regular;
    void (*limits)() = nullptr;
  };
  // Shifting by 20 turns bytes into whole MiB, as the message prints them: 100 TiB reads as
  // 104857600 MiB.
  const auto limit_text = [](uint64_t bytes) {
    return " (the address-space limit, ulimit -v, is " + std::to_string(bytes >> 20) + " MiB)";
  };
  const std::string limit = limit_text(kLargeAddressSpaceLimit);
  // Rounded down to whole MiB and then raised by 160: 500 and a half MiB in use give a limit of
  // 660 MiB. Whole MiB keep the number in the message exact.
  g_near_limit = ((platform::address_space_in_use() >> 20) + 160) << 20;
  const Case cases[] = {
      {bad_alloc_in_a_thread, SIGABRT, "out of memory (std::bad_alloc)"},
      {thread_start_failure_in_a_thread, SIGABRT, "an exception escaped a thread: Resource temporarily unavailable"},
      {memory_access_fault, SIGSEGV, "a memory access fault (SIGSEGV)"},
      // Only what may be the address space running out names its limit.
      {bad_alloc_in_a_thread, SIGABRT, "out of memory (std::bad_alloc)" + limit, Log::regular,
       under_an_address_space_limit},
      {bad_optional_access_in_a_thread, SIGABRT, "an exception escaped a thread: bad optional access", Log::regular,
       under_an_address_space_limit},
      // A fault names the limit only when the address space in use is close to it.
      {memory_access_fault, SIGSEGV, "a memory access fault (SIGSEGV)", Log::regular, under_an_address_space_limit},
      {memory_access_fault, SIGSEGV, "a memory access fault (SIGSEGV)" + limit_text(g_near_limit), Log::regular,
       near_the_address_space_limit},
      // A crash.log that cannot take the entry is never waited on, and is not named as the log.
      {bad_optional_access_in_a_thread, SIGABRT, "an exception escaped a thread: bad optional access", Log::fifo},
      {memory_access_fault, SIGSEGV, "a memory access fault (SIGSEGV)", Log::full, on_a_full_disk},
  };
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  app::HostServices& s = app::host_services();
  const app::HostServices saved = s;
  s.install_texture_pack = failing_install;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // A new folder for each case, so the log checked below holds only that case's entry.
    TempDir dir;
    setenv("VELK_DATA_DIR", (dir / "data").c_str(), 1);
    g_failure = c.failure;
    std::string program = "velkor", pack = (dir / "pack.vxz").string();
    char* argv[] = {program.data(), pack.data(), nullptr};
    const fs::path log = dir / "data" / "crash.log";
    // The data folder has to exist beforehand, so that a pipe or a full file can be put in the
    // log's place.
    fs::create_directories(log.parent_path());
    if (c.log == Log::fifo) {
      ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    }
    if (c.log == Log::full) testsupport::write_file(log, std::vector<unsigned char>(kFullLogSize, '#'));
    // An unusable log is reported with its reason instead of being named as the place to look.
    const std::string tail = c.log == Log::regular ? "\n\nDiagnostic log:\n" + log.string()
                             : "\n\nNo diagnostic log: " + log.string() + " could not be written (" +
                                   (c.log == Log::fifo ? "it is not a regular file" : std::strerror(EFBIG)) + ")";
    std::string pattern;
    // The expected text is matched as a regular expression, so brackets, dots and the like in
    // reasons and paths are escaped to stand for themselves.
    for (char ch : c.reason + tail + "\n") {
      if (std::strchr("()[].*+?^$|\\{}", ch) != nullptr) pattern += '\\';
      pattern += ch;
    }
    // A report that waits ends by the alarm instead, and fails the case.
    const auto start = [&] {
      // A hanging child dies by the alarm's signal, which is not the one expected.
      alarm(10);
      // Applied only in the child, because a lowered limit would otherwise stay with the test
      // process.
      if (c.limits != nullptr) c.limits();
      app::guarded_main(2, argv);
    };
    EXPECT_EXIT(start(), ::testing::KilledBySignal(c.signal), "Velkor stopped: " + pattern);
    if (c.log == Log::regular) {
      // The child wrote this file; the parent can read it because both use the same temporary
      // folder.
      EXPECT_NE(testsupport::read_text(log).find("] Velkor runtime failure\n" + c.reason + "\n"), std::string::npos);
    } else if (c.log == Log::full) {
      // The size must be unchanged: not even part of an entry got in.
      EXPECT_EQ(fs::file_size(log), kFullLogSize);
    }
  }
  s = saved;
  unsetenv("VELK_DATA_DIR");
}

// Copies nothing and only names the place where the pack would lie, which is enough for the
// message.
fs::path installed_pack(const fs::path& pack, const fs::path& folder) {
  return folder / pack.filename();
}

TEST(CrashGuard, ALoneTexturePackIsInstalledAndTheStartGoesOnAsWithoutArguments) {
  TempDir dir;
  setenv("VELK_DATA_DIR", (dir / "data").c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  app::HostServices& s = app::host_services();
  const app::HostServices saved = s;
  s.install_texture_pack = installed_pack;
  // Mixed case in the extension is accepted, and the name is passed on as written.
  std::string program = "velkor", pack = (dir / "Night.Vxz").string();
  char* argv[] = {program.data(), pack.data(), nullptr};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // No cartridge is given and no picker can be used without a display, so the start ends with 0,
  // as it does without arguments.
  EXPECT_EQ(app::guarded_main(2, argv), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Installed texture pack: " + (dir / "data" / "texture-packs" / "Night.Vxz").string() +
                "\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("No cartridge image chosen: ", 0), 0u);
  s = saved;
  unsetenv("VELK_DATA_DIR");
}

// ---- host routines in the function table --------------------------------------------------------

TEST(UnsupportedInternals, EachStopsTheProgramWithItsOwnName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each routine is paired with its own name, so an entry that reports another routine's name is
  // noticed.
  const std::vector<std::pair<quorl_func*, std::string>> stubs = {
      {__osCheckPackId_quorl, "__osCheckPackId_quorl"},
      {__osContAddressCrc_quorl, "__osContAddressCrc_quorl"},
      {__osContRamRead_quorl, "__osContRamRead_quorl"},
      {__osContRamWrite_quorl, "__osContRamWrite_quorl"},
      {__osDequeueThread_quorl, "__osDequeueThread_quorl"},
      {__osDispatchThread_quorl, "__osDispatchThread_quorl"},
      {__osPfsRWInode_quorl, "__osPfsRWInode_quorl"},
      {__osPfsSelectBank_quorl, "__osPfsSelectBank_quorl"},
      {__osRepairPackId_quorl, "__osRepairPackId_quorl"},
      {__osSiCreateAccessQueue_quorl, "__osSiCreateAccessQueue_quorl"},
  };
  quorl_context ctx{};
  for (const auto& [stub, name] : stubs) {
    // The memory pointer is null, so a stub has to stop before it touches game memory. The pattern
    // covers the error output from start to end, so nothing else may be printed.
    EXPECT_DEATH(stub(nullptr, &ctx),
                 "^Unsupported translated libultra internal reached: " + name + "\n$");
  }
}

class HostRoutines : public testsupport::ConsoleMemoryTest {};

TEST_F(HostRoutines, EmptySlotsChangeNothingAndTheStatusSlotReadsTheStatusRegister) {
  const auto table = game::host_functions();
  // A fixed count, so that an added or lost entry is noticed even if its function would pass the
  // checks below.
  ASSERT_EQ(table.size(), 35u);
  const GameFunction* longest = nullptr;
  for (const GameFunction& f : table) {
    // The one slot that has to do something; all the others must share the same empty function.
    if (f.vram == 0x80105DA0) {
      EXPECT_EQ(f.func, game::read_status_register);
      EXPECT_EQ(f.size, 16u);
    } else {
      EXPECT_EQ(f.func, game::shared_noop) << std::hex << f.vram;
    }
    // Picked out by its address for the run below, which needs one real empty slot.
    if (f.vram == 0x80079260) longest = &f;
  }
  ASSERT_NE(longest, nullptr);
  EXPECT_EQ(longest->size, 772u);

  testsupport::Call call(mem);
  // The first argument is a valid address, so a routine that wrote through it would change the
  // marker stored there next.
  call.args({0x80200000u, 2, 3, 4});
  mem.write_u32(0x80200000u, 0xDEADBEEF);
  const quorl_context before = call.ctx();
  call.run(longest->func);
  // Compares the whole register context, so a change to any register counts, not just to the
  // return value.
  EXPECT_EQ(std::memcmp(&before, &call.ctx(), sizeof before), 0);
  EXPECT_EQ(mem.read_u32(0x80200000u), 0xDEADBEEFu);

  call.ctx().status = 0x24000001u;
  call.run(game::read_status_register);
  EXPECT_EQ(call.v0(), cop0_status_read(&call.ctx()));
  // Only the low 32 bits are compared, since the register is wider than the status value.
  EXPECT_EQ(call.v0() & 0xFFFFFFFFu, 0x24000001u);
}

}  // namespace entry_test
}  // namespace
