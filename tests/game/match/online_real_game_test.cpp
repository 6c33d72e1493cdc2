// Online play of the real game in lockstep between two processes (tests/game/match/online_real_game.h):
// a host and a joiner cold-boot the translated game with one agreed seed, press through the front
// end to the match and play it; both take the same input at every poll and every frame, the
// digests they exchange never mismatch and both hold the same gameplay state at the end, with the
// two players' own settings differing (extended visibility, screen shake, the independent turret
// aimed with the mouse), and also through a relay that loses, duplicates and reorders; a byte
// changed on purpose on the joiner is reported as a digest mismatch at the next frame and ends
// online play on both sides, which go on offline. Two busy machines (each side on one core beside
// a spinning process) over a delayed link play a shorter match in step too.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_events.h"
#include "app/host_context.h"
#include "app/host_services.h"
#include "app/input_callbacks.h"
#include "app/live_settings.h"
#include "app/native_hooks.h"
#include "app/online_restart.h"
#include "app/runtime_api.h"
#include "app/settings.h"
#include "app/startup.h"
#include "online/gameplay_state.h"
#include "online/lockstep_session.h"
#include "online/state_digest.h"
#include "tests/game/match/match_run.h"
#include "tests/game/match/online_real_game.h"
#include "tests/game/match/scripted_host.h"
#include "tests/app/fake_runtime.h"
#include "tests/online/child_process.h"
#include "tests/online/synchronized_side.h"
#include "tests/online/lobby_fixtures.h"
#include "tests/online/test_http_server.h"
#include "tests/online/test_relay.h"
#include "tests/online/wire_fixtures.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace {
namespace online_real_game_test {

using namespace matchrun;
using matchhost::kKeyboard;
using matchhost::press;

constexpr const char* kChildVariable = "VELK_REAL_GAME_CHILD";
constexpr const char* kDataVariable = "VELK_REAL_GAME_DATA";
constexpr const char* kDesyncVariable = "VELK_REAL_GAME_DESYNC_FRAME";
constexpr const char* kLobbyVariable = "VELK_REAL_GAME_LOBBY";  // "host", or "join:" and the lobby
constexpr const char* kSettingsVariable = "VELK_REAL_GAME_SETTINGS";  // "V,S,T" of SideSettings
constexpr const char* kFramesVariable = "VELK_REAL_GAME_FRAMES";  // the play frames
constexpr const char* kCpuVariable = "VELK_REAL_GAME_CPU";  // the one core of a busy side
const std::string kLobbyId = "LOBBY-140";
constexpr std::uint64_t kSession = 0x5EA1C0DE00140001ull;
const std::string kHostToken = "real-game-host-token-71c4";
const std::string kClientToken = "real-game-client-token-0e9b";
const std::string kHostSecret = "real-game-secret-a3";
constexpr std::uint32_t kRandomState = 0x80114C80;  // a word of the gameplay state
constexpr std::uint32_t kDrawDistance = 0x8023A060;  // the views' draw distance, which extended visibility sets
constexpr std::uint32_t kCameraShake = 0x80235F00 + 0x78 + 0x90;  // player 0's camera: its shake amplitude
constexpr std::uint32_t kShakeCentring = 0x80072B80, kShakeDecay = 0x80072B84;  // floats of the camera's shake

// How long a pair may take: 90 s, or VELK_REAL_GAME_SECONDS for a run by hand on a machine
// loaded far beyond CI's (several copies at once); each side ends itself a minute after it.
std::chrono::seconds scenario_bound() {
  const char* seconds = std::getenv("VELK_REAL_GAME_SECONDS");
  return std::chrono::seconds(seconds != nullptr ? std::max(1l, std::strtol(seconds, nullptr, 10)) : 90);
}

// ---- one side ------------------------------------------------------------------------------------

std::filesystem::path g_data;
std::uint32_t g_desync_frame = 0;
std::uint32_t g_play_frames = realgame::kPlayFrames;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& what) {
  say("REAL_GAME failed: " + what);
  std::_Exit(3);
}

// The poll slot: the script of this side's seat decides the keys, then the host's poll runs.
void scripted_poll() {
  const int seat = app::host_services().online_local_seat();
  std::uint16_t buttons = 0;
  float x = 0, y = 0;
  if (seat == 0 || seat == 1) scripted_input(seat, &buttons, &x, &y);
  press(buttons, x, y);
  app::poll_input();
}

std::string lockstep_status() {
  std::string status;
  app::use_current_context([&](app::Context& c) { status = c.lockstep.status(); });
  return status;
}

std::uint32_t barrier_frame() {
  std::uint32_t frame = 0;
  app::use_current_context([&](app::Context& c) {
    auto held = c.lockstep.lock();
    frame = c.lockstep.state().barrier_frame;
  });
  return frame;
}

std::mutex g_log_mutex;
std::vector<std::string> g_inputs;  // guarded by g_log_mutex
std::chrono::steady_clock::time_point g_first_gameplay{};
bool g_in_gameplay = false, g_done = false, g_desynced = false;  // game thread only
std::atomic<bool> g_aiming{false};  // the turret side holds the mouse from the match's first frame
std::uint32_t g_shaken_frames = 0;   // game thread only

// The turret side's mouse, read by the host's input callbacks at each poll: the right button held
// during the match, moved right for 20 polls, left for 20, then still for 20.
std::uint32_t turret_mouse_buttons() { return g_aiming ? SDL_BUTTON_RMASK : 0; }
int turret_motion() {
  static std::uint32_t polls = 0;
  if (!g_aiming) return 0;
  const std::uint32_t phase = polls++ / 20 % 3;
  return phase == 0 ? 12 : phase == 1 ? -12 : 0;
}
constexpr app::KeyboardMouse kTurretKeyboard{matchhost::key_down, turret_mouse_buttons, turret_motion,
                                             matchhost::no_relative};
// The state digest 2 seconds into the match (game thread only): the match goes on from there.
constexpr std::uint32_t kEarlyFrame = 60;
std::uint64_t g_early_digest = 0;

std::string pad_text(int port) {
  std::uint16_t buttons = 0;
  float x = 0, y = 0;
  if (!app::host_services().online_port_input(port, &buttons, &x, &y)) return "none";
  return std::to_string(buttons) + "," + std::to_string(static_cast<int>(x * 127)) + "," +
         std::to_string(static_cast<int>(y * 127));
}

void write_inputs() {
  std::lock_guard lock(g_log_mutex);
  std::ofstream out(g_data / "inputs.txt");
  for (const std::string& line : g_inputs) out << line << '\n';
}

// The gameplay frame under its watcher: the real frame and the wait for the poll it requested (as
// in the match scenario, so each side's polls keep their place among its frames however the cores
// are loaded), then the input both ports had, the end state at g_play_frames and (on the joiner,
// when asked) the byte changed on purpose.
void game_frame(uint8_t* rdram, quorl_context* ctx) {
  play_game_frame(rdram, ctx);
  if (!velk::RdramView{rdram, velk::kRdramSize}.in_gameplay() || app::host_services().online_local_seat() < 0) return;
  const std::uint32_t frame = rd(rdram, game::kFrameCounter);
  if (!g_in_gameplay) {
    g_in_gameplay = true;
    g_aiming = true;
    g_first_gameplay = std::chrono::steady_clock::now();
  }
  {
    std::lock_guard lock(g_log_mutex);
    g_inputs.push_back("frame=" + std::to_string(frame) + " p0=" + pad_text(0) + " p1=" + pad_text(1));
  }
  if (!g_done) {
    // Both players' cameras shake from every 300th frame on, as next to an explosion, and from a
    // few frames before the end state is captured: both sides write the same amplitude after the
    // same frame.
    bool shaking = false;
    for (std::uint32_t v = 0; v < 2; ++v) {
      const std::uint64_t shake = quorl::sign_extend32(kCameraShake + 592 * v);
      if (frame % 300 == 0 || frame == g_play_frames - 5) quorl::write_f32(rdram, shake, 8.0f);
      shaking = shaking || quorl::read_f32(rdram, shake) > 0.0f;
    }
    g_shaken_frames += shaking ? 1 : 0;
  }
  if (g_desync_frame != 0 && !g_desynced && frame >= g_desync_frame && app::host_services().online_local_seat() == 1) {
    g_desynced = true;
    const uint64_t at = quorl::sign_extend32(kRandomState + 3);
    quorl::write_u8(rdram, at, static_cast<uint8_t>(quorl::read_u8(rdram, at) ^ 0x5A));
    say("REAL_GAME desync barrier_frame=" + std::to_string(barrier_frame() - 1));
  }
  if (g_early_digest == 0 && frame >= kEarlyFrame) {
    std::vector<uint8_t> state(velk::kGameplayStateSize);
    if (!velk::capture_gameplay_state({rdram, velk::kRdramSize}, state)) fail("capture");
    g_early_digest = velk::state_digest64(state.data(), state.size());
  }
  if (!g_done && frame >= g_play_frames) {
    g_done = true;
    std::vector<uint8_t> state(velk::kGameplayStateSize);
    if (!velk::capture_gameplay_state({rdram, velk::kRdramSize}, state)) fail("capture");
    testsupport::write_file(g_data / "state.bin", state);
    write_inputs();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_first_gameplay).count();
    std::size_t presses = 0;
    {
      std::lock_guard lock(g_mutex);
      presses = app::host_services().online_local_seat() == 0 ? g_next_press : matchseats::g_second_next;
    }
    char line[300];
    std::snprintf(line, sizeof line,
                  "REAL_GAME done frame=%u barrier=%u digest=%016llx early=%016llx fps=%.1f presses=%zu visibility=%d "
                  "shake=%g draw=%d shaken=%u",
                  frame, barrier_frame() - 1,
                  static_cast<unsigned long long>(velk::state_digest64(state.data(), state.size())),
                  static_cast<unsigned long long>(g_early_digest),
                  static_cast<double>(g_inputs.size()) / std::max(seconds, 1e-3), presses,
                  app::extended_visibility_setting() ? 1 : 0, static_cast<double>(app::screen_shake_setting()),
                  static_cast<int>(rd(rdram, kDrawDistance)), g_shaken_frames);
    say(line);
  }
}

// The host's per-iteration callback, and the end of online play reported once.
void update(void* data) {
  static bool online = false, reported = false;
  app::pump_frame_events(data);
  const int seat = app::host_services().online_local_seat();
  if (seat >= 0) online = true;
  if (online && seat < 0 && !reported) {
    reported = true;
    write_inputs();
    say("REAL_GAME offline status=" + lockstep_status());
  }
}

// The side as the player starts it from the lobby: it hosts a lobby, or joins the one it was
// given, through the lobby service, and restarts into the online session (the new process gets
// the synchronized restart's environment and plays; this one ends).
[[noreturn]] void enter_through_the_lobby(const std::string& lobby) {
  const bool host = lobby == "host";
  app::HostServices& services = app::host_services();
  app::LobbyReply reply;
  try {
    reply = host ? services.create_lobby("Velkor", 2, "eastus") : services.join_lobby(lobby.substr(5), "");
  } catch (const std::exception& e) {
    fail(std::string("lobby: ") + e.what());
  }
  static testsupport::RecordingRuntime runtime;
  runtime.loop = false;
  app::set_runtime(&runtime);
  app::Settings settings = app::default_settings();
  settings.last_rom_path = (g_data / "match.z64").string();
  app::prepare_context_settings(settings, g_data, true, {});
  testsupport::ConsoleMemory mem;
  const std::unique_ptr<tessim::renderer::RendererContext> context = app::create_context(mem.rdram(), {}, false);
  ::unsetenv(kLobbyVariable);
  const std::string lobby_id = host ? reply.lobby_id : lobby.substr(5);
  if (!app::restart_into_online_session(*app::current_context(), host, reply.session,
                                        {reply.relay_host, reply.relay_port}, reply.token, lobby_id, reply.host_secret)) {
    fail("restart: " + app::current_context()->online_status);
  }
  say("REAL_GAME restarted lobby=" + lobby_id);
  std::_Exit(0);
}

[[noreturn]] void run_side() {
  onlinetest::limit_child_lifetime(scenario_bound() + std::chrono::seconds(60), "REAL_GAME child lifetime ended\n");
  const char* data = std::getenv(kDataVariable);
  if (data == nullptr) fail("no data folder");
  g_data = data;
  if (const char* lobby = std::getenv(kLobbyVariable)) enter_through_the_lobby(lobby);
  say("REAL_GAME side pid=" + std::to_string(::getpid()));
  if (const char* frames = std::getenv(kFramesVariable)) g_play_frames = static_cast<std::uint32_t>(std::strtoul(frames, nullptr, 10));
  // A busy machine: this process (its threads all start from here) on one core, and beside it on
  // that core a process that spins for as long as this one runs.
  if (const char* cpu = std::getenv(kCpuVariable); cpu != nullptr && std::atoi(cpu) >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(std::atoi(cpu), &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) fail("affinity");
    const pid_t parent = ::getpid();
    const pid_t hog = ::fork();
    if (hog < 0) fail("fork");
    if (hog == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) std::_Exit(0);
      for (std::atomic<std::uint64_t> spin{0};;) spin.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (const char* frame = std::getenv(kDesyncVariable)) g_desync_frame = static_cast<std::uint32_t>(std::strtoul(frame, nullptr, 10));

  // The side's own settings, as its settings.ini gave them, before the boot relay offers the
  // host's or takes them.
  bool turret = false;
  if (const char* settings = std::getenv(kSettingsVariable)) {
    int visibility = 0, aims = 0;
    float shake = 1.0f;
    if (std::sscanf(settings, "%d,%f,%d", &visibility, &shake, &aims) != 3) fail("settings");
    std::lock_guard lock(app::settings_mutex());
    app::live_settings().extended_visibility = visibility != 0;
    app::live_settings().screen_shake = shake;
    app::live_settings().independent_turret = turret = aims != 0;
  }
  const app::RestartCredentials c = app::take_restart_credentials();
  if (const char* failed = onlinetest::start_synchronized_side(c, turret ? kTurretKeyboard : kKeyboard)) fail(failed);
  static matchhost::MatchRuntime runtime;
  app::set_runtime(&runtime);
  // The runtime's folder (the cartridge image, the saves) inside the side's data folder.
  std::filesystem::create_directories(g_data / "app");
  testsupport::use_boot_folder(g_data / "app");
  app::prepare_context_settings(app::default_settings(), g_data, true, {});

  std::map<uint32_t, quorl_func*> watch;
  watch[fe::kFrontEndFrame.vram] = front_end_frame;
  watch[game::kGameFrame] = game_frame;
  testsupport::SyntheticGame synthetic;
  // The units have a turret (unit type flag 1), which the pads turn (C-left, C-right) and, with
  // the independent turret, a player's mouse or right stick. A camera's shake is centred on its eye
  // (the offsets lie within half the amplitude either way) and dies down by a quarter a frame.
  register_match_game(synthetic, watch, [](GameData& d, testsupport::CartridgeBuilder&) {
    d.u32(game::units::unit_type::kTable + game::units::unit_type::kTypeFlags, 1);
    d.u32(kShakeCentring, std::bit_cast<std::uint32_t>(2.0f));
    d.u32(kShakeDecay, std::bit_cast<std::uint32_t>(0.25f));
  });

  app::Modes modes;
  modes.headless_online = true;  // the Context without renderer, no sound device
  quorl::RuntimeConfig config = app::make_runtime_config(modes, {reinterpret_cast<void*>(uintptr_t{1}), 0});
  config.gfx.update_gfx = update;
  config.input.poll = scripted_poll;
  g_stalled_step = std::chrono::milliseconds(10);
  // A busy side runs on the steady clock, as the program does: its retraces come 60 a second
  // whatever its load, and its waits and time-outs are the player's time.
  if (const char* cpu = std::getenv(kCpuVariable); cpu == nullptr || std::atoi(cpu) < 0) pace_console_time(config);
  app::install_native_hooks();
  quorl::start_runtime(config);
  fail("the runtime ended");
}

TEST(OnlineRealGameProcess, DISABLED_Side) {
  if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP();
  run_side();
}

// ---- the pair --------------------------------------------------------------------------------------

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A process of the pair: the one the test started, which enters through the lobby and restarts
// into the online session, and the side that restart started (a child of the test too, which is
// the subreaper of its children's children).
struct Process {
  pid_t starter = -1, side = -1;
  std::filesystem::path output;
  std::string text() const { return testsupport::read_text(output); }
};

bool ended(pid_t pid) {
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid;
}

// Ends the process if it still runs; true when it was running.
bool end_process(pid_t& pid) {
  if (pid <= 0) return false;
  int status = 0;
  const bool running = ::waitpid(pid, &status, WNOHANG) == 0;
  if (running) ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  pid = -1;
  return running;
}

nlohmann::json relay_at(std::uint16_t port) { return {{"address", "127.0.0.1"}, {"udp_port", port}}; }

std::string session_text() {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(kSession));
  return hex;
}

// Runs host and joiner, found through the lobby service, until both printed `until` (or one
// ended by itself, or the bound passed), and ends them.
realgame::Pair run_pair(const realgame::Options& options, const std::string& until) {
  realgame::Pair pair;
  pair.play_frames = options.play_frames;
  pair.fault_seed = std::random_device{}();
  if (const char* fixed = std::getenv("VELK_REAL_GAME_FAULT_SEED")) pair.fault_seed = std::strtoull(fixed, nullptr, 10);
  std::printf("VELK_REAL_GAME_FAULT_SEED=%llu\n", static_cast<unsigned long long>(pair.fault_seed));
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + scenario_bound();
  EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

  relaytest::TestRelay relay;
  EXPECT_TRUE(relay.ok());
  relay.add_token(relaytest::Bytes(kHostToken.begin(), kHostToken.end()), kSession, relaytest::TestRelay::Role::kHost);
  relay.add_token(relaytest::Bytes(kClientToken.begin(), kClientToken.end()), kSession,
                  relaytest::TestRelay::Role::kClient);
  relay.set_faults({pair.fault_seed, options.drop, options.duplicate, options.reorder});
  // A link delay: the relay takes every frame out of its way and this thread sends it on, in order,
  // `delay_ms` later.
  struct Delayed {
    std::chrono::steady_clock::time_point due;
    std::uint16_t source;
    relaytest::Bytes frame;
  };
  std::mutex delay_mutex;
  std::condition_variable delay_wake;
  std::deque<Delayed> delayed;
  bool delay_stop = false;
  std::thread delayer;
  if (options.delay_ms > 0) {
    relay.set_filter([&, delay = std::chrono::milliseconds(options.delay_ms)](std::uint16_t source, const std::uint8_t* frame,
                                                                              std::size_t length) {
      std::lock_guard lock(delay_mutex);
      delayed.push_back({std::chrono::steady_clock::now() + delay, source, relaytest::Bytes(frame, frame + length)});
      delay_wake.notify_one();
      return true;
    });
    delayer = std::thread([&] {
      std::unique_lock lock(delay_mutex);
      while (!delay_stop) {
        if (delayed.empty()) {
          delay_wake.wait(lock);
          continue;
        }
        if (delay_wake.wait_until(lock, delayed.front().due) != std::cv_status::timeout) continue;
        // Sent with the lock given up: the relay calls the filter under its own lock.
        std::vector<Delayed> due;
        while (!delayed.empty() && delayed.front().due <= std::chrono::steady_clock::now()) {
          due.push_back(std::move(delayed.front()));
          delayed.pop_front();
        }
        lock.unlock();
        for (const Delayed& d : due) {
          const std::uint16_t to = d.source == 0 ? 1 : 0;
          relay.send_raw(kSession, to, wiretest::envelope_bytes(velk::kRelayData, kSession, d.source, to, d.frame));
        }
        lock.lock();
      }
    });
  }
  // The cores of the busy sides.
  std::vector<int> cores;
  if (options.busy) {
    cpu_set_t set;
    EXPECT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    for (int cpu = 0; cpu < CPU_SETSIZE && cores.size() < 2; ++cpu) {
      if (CPU_ISSET(cpu, &set)) cores.push_back(cpu);
    }
    if (cores.size() == 1) cores.push_back(cores[0]);
  }

  // The lobby service: the host's lobby, then the joiner's seat in it, on the test relay.
  httptest::TestHttpServer lobby;
  EXPECT_TRUE(lobby.ok());
  nlohmann::json hosted = lobbytest::hosted_answer();
  hosted["lobby"] = lobbytest::lobby_answer(kLobbyId);
  hosted["host_secret"] = kHostSecret;
  hosted["session_id"] = session_text();
  hosted["relay"] = relay_at(relay.port());
  hosted["relay_token"] = kHostToken;
  nlohmann::json joined = lobbytest::joined_answer();
  joined["session_id"] = session_text();
  joined["relay"] = relay_at(relay.port());
  joined["join_token"] = kClientToken;
  lobby.script(httptest::Reply::json(201, hosted.dump()));
  lobby.script(httptest::Reply::json(200, joined.dump()));
  // The host's heartbeats while the session runs (one at once, then every 30 s of console time).
  const nlohmann::json beat = {{"relay_token", kHostToken}};
  for (int k = 0; k < 8; ++k) lobby.script(httptest::Reply::json(200, beat.dump()));

  testsupport::TempDir dir;
  Process processes[2];
  const auto start = [&](bool host, const std::string& entry) {
    const std::string role = host ? "host" : "client";
    const realgame::SideSettings& own = host ? options.host : options.client;
    char settings[64];
    std::snprintf(settings, sizeof settings, "%d,%g,%d", own.extended_visibility ? 1 : 0,
                  static_cast<double>(own.screen_shake), own.turret ? 1 : 0);
    std::filesystem::create_directories(dir.path() / role);
    Process& p = processes[host ? 0 : 1];
    p.output = dir.path() / (role + ".txt");
    // The test's options go by the environment, which the restart passes on.
    p.starter = onlinetest::spawn_child(
        {"/proc/self/exe",
         {"online_real_game"},
         {"VELK_", "GTEST_"},
         {std::string(kChildVariable) + "=1", std::string(kDataVariable) + "=" + (dir.path() / role).string(),
          std::string(kDesyncVariable) + "=" + std::to_string(options.desync_frame),
          std::string(kLobbyVariable) + "=" + entry, std::string(kSettingsVariable) + "=" + settings,
          std::string(kFramesVariable) + "=" + std::to_string(options.play_frames),
          std::string(kCpuVariable) + "=" + (options.busy ? std::to_string(cores[host ? 0 : 1]) : std::string("-1")),
          "VELK_MASTER_URL=" + lobby.url(), "no_proxy=*",
          "GTEST_FILTER=OnlineRealGameProcess.DISABLED_Side", "GTEST_ALSO_RUN_DISABLED_TESTS=1"},
         p.output,
         {},
         {}});
    EXPECT_GT(p.starter, 0);
  };
  // The value after `key` on the process's output once it printed it (bounded by the deadline).
  const auto await_line = [&](const Process& p, const std::string& key) -> std::string {
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = p.text();
      const std::size_t at = text.find(key);
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
        return text.substr(at + key.size(), text.find('\n', at) - at - key.size());
      }
      if (text.find("REAL_GAME failed") != std::string::npos) return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  };

  start(true, "host");
  const std::string lobby_id = await_line(processes[0], "REAL_GAME restarted lobby=");
  EXPECT_EQ(lobby_id, kLobbyId) << processes[0].text();
  start(false, "join:" + lobby_id);
  for (Process& p : processes) {
    const std::string pid = await_line(p, "REAL_GAME side pid=");
    EXPECT_FALSE(pid.empty()) << p.text();
    if (!pid.empty()) p.side = static_cast<pid_t>(std::stol(pid));
    end_process(p.starter);  // it ended after the restart
  }

  const auto reported = [&](const Process& p) { return p.text().find(until) != std::string::npos; };
  bool gone = false;
  while (std::chrono::steady_clock::now() < deadline && !gone && !(reported(processes[0]) && reported(processes[1]))) {
    for (const Process& p : processes) gone = gone || p.side <= 0 || ended(p.side);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pair.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (delayer.joinable()) {
    relay.set_filter(nullptr);
    {
      std::lock_guard lock(delay_mutex);
      delay_stop = true;
    }
    delay_wake.notify_one();
    delayer.join();
  }
  for (Process& p : processes) {
    const bool host = &p == &processes[0];
    realgame::Side& side = host ? pair.host : pair.client;
    const std::filesystem::path folder = dir.path() / (host ? "host" : "client");
    side.running_at_end = end_process(p.side);
    side.output = p.text();
    side.trace = lines_of(folder / velk::kNetSyncTraceName);
    side.inputs = lines_of(folder / "inputs.txt");
    if (std::filesystem::exists(folder / "state.bin")) side.state = testsupport::read_file(folder / "state.bin");
  }
  if (options.drop > 0) {
    EXPECT_GT(relay.fault_drops(), 0u);
  }
  // The host created its lobby and the joiner joined it by the id the host got.
  const std::vector<httptest::Request> requests = lobby.requests();
  EXPECT_GE(requests.size(), 2u);
  if (requests.size() >= 2) {
    EXPECT_EQ(requests[0].method + " " + requests[0].target, "POST /lobbies");
    EXPECT_EQ(requests[1].method + " " + requests[1].target, "POST /lobbies/" + kLobbyId + "/join");
  }
  return pair;
}

std::vector<std::string> lines_with(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

// The value after `key` on the first line of `text` that holds `prefix`, or -1.
double value_after(const std::string& text, const std::string& prefix, const std::string& key) {
  const std::size_t line = text.find(prefix);
  if (line == std::string::npos) return -1;
  const std::size_t at = text.find(key, line);
  return at == std::string::npos ? -1 : std::stod(text.substr(at + key.size()));
}

// The lines of a trace from the one that begins with `first` to the first frame barrier's.
std::string trace_from(const std::vector<std::string>& trace, const std::string& first) {
  std::string out, previous;
  bool on = false;
  for (const std::string& line : trace) {
    if (!on && line.rfind(first, 0) == 0) out += previous + "\n";
    on = on || line.rfind(first, 0) == 0;
    previous = line;
    if (on) out += line + "\n";
    if (on && line.rfind("INPUT_MODE ", 0) == 0) break;
  }
  return out;
}

// Where the two end states differ: the state's regions (in state order) and the first offsets.
std::string differences(const realgame::Pair& pair) {
  static constexpr std::pair<const char*, std::size_t> kRegions[] = {
      {"randomState", 4}, {"unit prefix", 8}, {"units", 29472}, {"global block", 376},
      {"frames in mode", 4}, {"players", 2368}, {"team slots", 96}};
  if (pair.client.state.size() != pair.host.state.size()) return "the joiner holds no state";
  std::string out;
  int shown = 0;
  for (std::size_t i = 0, region = 0, start = 0; i < pair.host.state.size() && shown < 12; ++i) {
    while (i >= start + kRegions[region].second) start += kRegions[region++].second;
    if (pair.host.state[i] == pair.client.state[i]) continue;
    out += std::string(kRegions[region].first) + "+" + std::to_string(i - start) + " ";
    ++shown;
  }
  return "differences at " + out;
}

// The last lines of both traces, for a failure's message.
std::string traces_end(const realgame::Pair& pair) {
  std::string out;
  for (const realgame::Side* side : {&pair.host, &pair.client}) {
    out += side == &pair.host ? "\nhost's trace ends:\n" : "joiner's trace ends:\n";
    const std::size_t from = side->trace.size() > 12 ? side->trace.size() - 12 : 0;
    for (std::size_t i = from; i < side->trace.size(); ++i) out += side->trace[i] + "\n";
  }
  return out;
}

// Both sides played the pair's play frames in step: the same input every frame, no digest
// mismatch, no time-out, the same gameplay state at the end.
void expect_lockstep(const realgame::Pair& pair) {
  SCOPED_TRACE("VELK_REAL_GAME_FAULT_SEED=" + std::to_string(pair.fault_seed));
  for (const realgame::Side* side : {&pair.host, &pair.client}) {
    SCOPED_TRACE(side == &pair.host ? "host" : "joiner");
    // What came after the side's last frame (it went on playing until it was ended) is left out.
    const std::size_t done = side->output.find("REAL_GAME done");
    ASSERT_NE(done, std::string::npos) << side->output << traces_end(pair);
    EXPECT_GT(side->output.find("REAL_GAME offline"), done) << side->output;
    EXPECT_TRUE(side->running_at_end) << side->output;
    EXPECT_EQ(lines_with(side->trace, "PREBOOT ").size(), 1u);
    const double last_barrier = value_after(side->output, "REAL_GAME done", "barrier=");
    for (const std::string& line : side->trace) {
      const std::size_t at = line.find(" frame=");
      if (at != std::string::npos && std::stod(line.substr(at + 7)) > last_barrier) continue;
      EXPECT_EQ(line.find("TIMEOUT"), std::string::npos) << line;
      EXPECT_EQ(line.find("DIGEST_MISMATCH"), std::string::npos) << line;
      EXPECT_EQ(line.find("DESYNC"), std::string::npos) << line;
    }
    EXPECT_EQ(side->output.find(kHostToken), std::string::npos);
    EXPECT_EQ(side->output.find(kClientToken), std::string::npos);
    EXPECT_EQ(side->output.find(kHostSecret), std::string::npos);
    // The side's script made every press from the title to the match start.
    const std::size_t presses = side == &pair.host ? std::size(kPresses) : std::size(matchseats::kSecondPadPresses);
    EXPECT_EQ(value_after(side->output, "REAL_GAME done", "presses="), static_cast<double>(presses)) << side->output;
    std::printf("%s: %.1f gameplay frames per second\n", side == &pair.host ? "host" : "joiner",
                value_after(side->output, "REAL_GAME done", "fps="));
  }
  // One agreed seed, and one gameplay epoch the joiner took from the host.
  EXPECT_EQ(lines_with(pair.host.trace, "PREBOOT ")[0].substr(lines_with(pair.host.trace, "PREBOOT ")[0].find(" seed=")),
            lines_with(pair.client.trace, "PREBOOT ")[0].substr(lines_with(pair.client.trace, "PREBOOT ")[0].find(" seed=")));
  const auto epochs = [](const std::vector<std::string>& trace) {
    std::vector<std::string> out;
    for (const std::string& line : lines_with(trace, "GAMEPLAY_EPOCH_SYNC ")) out.push_back(line.substr(line.find(" checksum=")));
    return out;
  };
  EXPECT_EQ(epochs(pair.host.trace).size(), 1u);
  EXPECT_EQ(epochs(pair.host.trace), epochs(pair.client.trace));
  // The gameplay checksums both traced (every 60 barrier frames), up to the last both reached.
  const std::vector<std::string> host_sums = lines_with(pair.host.trace, "SIM_FRAME ");
  const std::vector<std::string> client_sums = lines_with(pair.client.trace, "SIM_FRAME ");
  const std::size_t sums = std::min(host_sums.size(), client_sums.size());
  EXPECT_GE(sums, static_cast<std::size_t>(pair.play_frames / 60));
  EXPECT_TRUE(std::equal(host_sums.begin(), host_sums.begin() + sums, client_sums.begin()));
  // The same input at every poll of the front end and the level's introduction, where both
  // scripts pressed (the whole console memory's hash some lines carry is left out: outside
  // gameplay the machines' memories may differ in what only the host's timing decides, such as
  // the retraces counted while a frame waited). A poll never takes another input in place of the
  // one its tick had on the other side, however late that one comes.
  const auto polls = [&](const std::vector<std::string>& trace) {
    std::vector<std::string> out;
    for (const std::string& line : lines_with(trace, "APPLY rel=")) out.push_back(line.substr(0, line.find(" rdram_fnv64=")));
    return out;
  };
  const std::vector<std::string> applied = polls(pair.host.trace);
  const std::vector<std::string> client_applied = polls(pair.client.trace);
  EXPECT_EQ(applied.size(), client_applied.size());
  EXPECT_GE(applied.size(), 90u);
  for (std::size_t i = 0; i < std::min(applied.size(), client_applied.size()); ++i) {
    ASSERT_EQ(applied[i], client_applied[i]) << "poll line " << i << "; host's trace from there:\n"
                                             << trace_from(pair.host.trace, applied[i]) << "joiner's:\n"
                                             << trace_from(pair.client.trace, client_applied[i]);
  }
  std::size_t pressed[2] = {0, 0};
  for (const std::string& line : applied) {
    pressed[0] += line.find(" p0=0,0,0") == std::string::npos;
    pressed[1] += line.find(" p1=0,0,0") == std::string::npos;
  }
  EXPECT_GE(pressed[0], std::size(kPresses) - 1);
  EXPECT_GE(pressed[1], 1u);
  // The inputs of every gameplay frame up to the end, on both, from the first frame both logged.
  const auto frame_of = [](const std::string& line) { return std::stoul(line.substr(6)); };
  ASSERT_FALSE(pair.host.inputs.empty());
  ASSERT_FALSE(pair.client.inputs.empty());
  const unsigned long first = std::max(frame_of(pair.host.inputs.front()), frame_of(pair.client.inputs.front()));
  const auto window = [&](const std::vector<std::string>& inputs) {
    std::vector<std::string> out;
    for (const std::string& line : inputs) {
      if (frame_of(line) >= first && frame_of(line) <= pair.play_frames) out.push_back(line);
    }
    return out;
  };
  const std::vector<std::string> host_inputs = window(pair.host.inputs);
  EXPECT_GE(host_inputs.size(), static_cast<std::size_t>(pair.play_frames - first));
  EXPECT_EQ(host_inputs, window(pair.client.inputs));
  // Both pads were pressed in the match.
  std::size_t p0 = 0, p1 = 0;
  for (const std::string& line : host_inputs) {
    p0 += line.find("p0=0,0,0 ") == std::string::npos;
    p1 += line.find("p1=0,0,0") == std::string::npos;
  }
  EXPECT_GT(p0, host_inputs.size() / 2);
  EXPECT_GT(p1, host_inputs.size() / 4);
  // The same console memory in the captured regions, which the match changed since frame 60.
  ASSERT_EQ(pair.host.state.size(), velk::kGameplayStateSize);
  const auto digest_after = [](const std::string& output, const std::string& key) {
    const std::size_t line = output.find("REAL_GAME done");
    const std::size_t at = output.find(key, line);
    return line == std::string::npos || at == std::string::npos ? std::string() : output.substr(at + key.size(), 16);
  };
  EXPECT_NE(digest_after(pair.host.output, " early="), digest_after(pair.host.output, " digest="));
  EXPECT_EQ(digest_after(pair.host.output, " early="), digest_after(pair.client.output, " early="));
  EXPECT_EQ(digest_after(pair.host.output, " digest="), digest_after(pair.client.output, " digest="));
  EXPECT_TRUE(pair.host.state == pair.client.state)
      << "host " << velk::state_digest64(pair.host.state.data(), pair.host.state.size()) << ", joiner "
      << velk::state_digest64(pair.client.state.data(), pair.client.state.size()) << "; " << differences(pair);
  std::printf("scenario wall time: %.1f s\n", pair.seconds);
}

// The two players' own settings differ: the host has extended visibility and no screen shake,
// the joiner neither but its independent turret, which it aims through the match. Both play with
// the host's extended visibility; each keeps its own screen shake, which shapes only its own
// picture (both games keep the whole shake of the cameras that shook); the joiner's turret reaches
// both games with its pad, so both apply it at the same frames.
TEST(OnlineRealGame, HostAndJoinerWithTheirOwnSettingsPlayTheMatchInLockstep) {
  realgame::Options options;
  options.host = {.extended_visibility = true, .screen_shake = 0.0f};
  options.client = {.turret = true};
  const realgame::Pair pair = run_pair(options, "REAL_GAME done");
  expect_lockstep(pair);
  for (const realgame::Side* side : {&pair.host, &pair.client}) {
    SCOPED_TRACE(side == &pair.host ? "host" : "joiner");
    EXPECT_EQ(value_after(side->output, "REAL_GAME done", "visibility="), 1) << side->output;
    EXPECT_EQ(value_after(side->output, "REAL_GAME done", "shake="), side == &pair.host ? 0 : 1) << side->output;
    EXPECT_EQ(value_after(side->output, "REAL_GAME done", "draw="), 32767) << side->output;
  }
  const double shaken = value_after(pair.host.output, "REAL_GAME done", "shaken=");
  EXPECT_GT(shaken, 0) << "a camera shook";
  EXPECT_EQ(shaken, value_after(pair.client.output, "REAL_GAME done", "shaken="));
  // The turret bits of each port's buttons in the frames both logged (equal on both sides).
  std::map<unsigned, std::size_t> turret[2];
  for (const std::string& line : pair.host.inputs) {
    for (int port = 0; port < 2; ++port) {
      const std::size_t at = line.find(port == 0 ? " p0=" : " p1=");
      if (at == std::string::npos || line.compare(at + 4, 4, "none") == 0) continue;
      ++turret[port][std::stoul(line.substr(at + 4)) & app::turret_bits::mask];
    }
  }
  EXPECT_EQ(turret[0].count(0), turret[0].size()) << "the host aims no turret";
  EXPECT_GT(turret[1][app::turret_bits::right], 100u);
  EXPECT_GT(turret[1][app::turret_bits::left], 100u);
  EXPECT_GT(turret[1][app::turret_bits::held], 100u);
}

TEST(OnlineRealGame, AFaultyRelayGivesTheSameMatchOnlySlower) {
  expect_lockstep(run_pair({.drop = 0.2, .duplicate = 0.1, .reorder = 0.1}, "REAL_GAME done"));
}

// Two busy machines: each side on one core beside a process that spins there, on the steady clock
// as the program runs (its waits sleep on its socket, its time-outs are the player's time), over
// a link that delays every frame 40 ms each way. Each side gets about half its core and is often
// not running when its peer's frames come; both still play the match in step to the end.
TEST(OnlineRealGame, BusyMachinesOnADelayedLinkStillPlayTheMatchInLockstep) {
  expect_lockstep(run_pair({.delay_ms = 40, .play_frames = 300, .busy = true}, "REAL_GAME done"));
}

// One byte of randomState changed on the joiner after a gameplay frame: the next frame's digests
// mismatch, three in a row end online play on both sides with the divergence status, and both go
// on running offline.
TEST(OnlineRealGame, AByteChangedOnTheJoinerEndsOnlinePlayOnBothSides) {
  constexpr std::uint32_t kDesyncFrame = 300;
  const realgame::Pair pair = run_pair({.desync_frame = kDesyncFrame}, "REAL_GAME offline");
  SCOPED_TRACE("VELK_REAL_GAME_FAULT_SEED=" + std::to_string(pair.fault_seed));
  const double changed = value_after(pair.client.output, "REAL_GAME desync", "barrier_frame=");
  ASSERT_GE(changed, 0) << pair.client.output << traces_end(pair);
  const std::string at = "frame=" + std::to_string(static_cast<unsigned long>(changed) + 1) + " ";
  for (const realgame::Side* side : {&pair.host, &pair.client}) {
    SCOPED_TRACE(side == &pair.host ? "host" : "joiner");
    const std::vector<std::string> mismatches = lines_with(side->trace, "DIGEST_MISMATCH ");
    ASSERT_FALSE(mismatches.empty()) << side->output;
    EXPECT_EQ(mismatches[0].rfind("DIGEST_MISMATCH " + at + "run=1 ", 0), 0u) << mismatches[0];
    EXPECT_NE(mismatches[0].find(" seed="), std::string::npos);
    EXPECT_EQ(lines_with(side->trace, "DESYNC_ABORT ").size(), 1u);
    EXPECT_NE(side->output.find("REAL_GAME offline status=Persistent state divergence detected from simulation frame "),
              std::string::npos)
        << side->output;
    EXPECT_TRUE(side->running_at_end) << side->output;
  }
  std::printf("scenario wall time: %.1f s\n", pair.seconds);
}

}  // namespace online_real_game_test
}  // namespace
