// Dedicated play of the real game: a dedicated authority and three clients, each a re-run of this
// test program as the program runs in those modes (the product's host services, native hooks, the
// headless renderer context, the real runtime and the translated game on the match cartridge of
// tests/game/match/match_run.h, with the level and windows the native match set-up needs), and a
// fourth seat the test plays itself through the relay. The authority is a private one with a state
// folder, on the tests' relay; the clients join through the lobby service (the tests' HTTP server)
// with a resume credential, as "--dedicated-join" does, and play scripted pads at the input
// callbacks' seam (a scripted keyboard; console memory is only read for the frame counter the
// scripts follow).
//
// The match runs past 900 ticks. The authority is killed with SIGKILL at a random tick and
// started again on its journal, its settings.ini now with extended visibility (the match goes on
// with the journal's, off); later one client is killed and its player comes
// back with the seat's resume credential, starts from the authority's first state and catches up
// on the journal. Every client plays every tick from 0 on with the authority's inputs and digests,
// and its own state digest is that of the journal's record for the tick.
//
// Each side reads its own settings.ini, as the program does at its start, and the players' differ
// from the authority's: one has extended visibility and no screen shake, one the independent
// turret; in the matches of fewer seats one authority has extended visibility. The cameras shake
// now and then. Every client plays with the authority's extended visibility (its draw-distance
// word, which the state does not hold, is the authority's at every tick) and keeps the whole
// shake in its game.
// Set VELK_DEDICATED_REAL_GAME_SEED to repeat a run.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_events.h"
#include "app/host_services.h"
#include "app/input_callbacks.h"
#include "app/live_settings.h"
#include "app/native_hooks.h"
#include "app/runtime_api.h"
#include "app/startup.h"
#include "online/authority_state.h"
#include "online/authority_store.h"
#include "online/dedicated_client_state.h"
#include "online/gameplay_state.h"
#include "online/state_digest.h"
#include "tests/game/match/match_run.h"
#include "tests/game/match/scripted_host.h"
#include "tests/online/authority_fixtures.h"
#include "tests/online/child_process.h"
#include "tests/online/lobby_fixtures.h"
#include "tests/online/test_http_server.h"
#include "tests/online/test_relay.h"
#include "tests/support/temp_dir.h"

namespace {
namespace dedicated_real_game_test {

using namespace matchrun;

constexpr const char* kRoleVariable = "VELK_DEDICATED_REAL_GAME_ROLE";  // "authority" or "client"
constexpr const char* kDataVariable = "VELK_DEDICATED_REAL_GAME_DATA";
constexpr const char* kLobbyVariable = "VELK_DEDICATED_REAL_GAME_LOBBY";
const std::string kLobbyId = "LOBBY-140-D";
constexpr std::uint64_t kSession = 0x5EA1C0DE00140002ull;
const std::string kHostToken = "dedicated-real-host-token-52aa";
std::string seat_token(int seat) { return "dedicated-real-seat-token-" + std::to_string(seat) + "-9c13"; }

// The authority's token and a client token for each of `players` seats, each granting its seat.
void add_session_tokens(relaytest::TestRelay& relay, std::uint64_t session, std::uint32_t players) {
  relay.add_token(relaytest::Bytes(kHostToken.begin(), kHostToken.end()), session, relaytest::TestRelay::Role::kHost);
  for (std::uint32_t seat = 1; seat <= players; ++seat) {
    const std::string token = seat_token(static_cast<int>(seat));
    relay.add_token(relaytest::Bytes(token.begin(), token.end()), session, relaytest::TestRelay::Role::kClient,
                    static_cast<std::uint16_t>(seat));
  }
}
std::string resume_token(int seat) { return "dedicated-real-resume-" + std::to_string(seat) + "-d07e"; }
constexpr std::uint32_t kTicks = 930;  // the match runs past 900 ticks on every client

std::filesystem::path g_data;

void say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

[[noreturn]] void fail(const std::string& what) {
  say("DEDICATED_GAME failed: " + what);
  std::_Exit(3);
}

// ---- the match cartridge for the native match ----------------------------------------------------

// The native match set-up chooses set-up kind 2 (a free match, game mode 0) on selection 20 for
// four human seats: level 20's world package (its other package outside the battle modes) holds
// the start spots of the four players' spot groups, west and east; and the unit choice windows of
// a match of four (a player who lost its unit chooses the next in one).
constexpr uint32_t kLevel20World = 0x466630, kLevel20WorldBytes = 0x2320;
constexpr uint32_t kLevel20Other = 0x468950, kLevel20OtherBytes = 0x9F5;
constexpr uint32_t kFourPlayerChoiceWindows[] = {0x8011EFF8, 0x8011F098, 0x8011F138, 0x8011F1D8};

// A camera's shake is centred on its eye (the offsets lie within half the amplitude either way)
// and dies down by a quarter a frame.
constexpr uint32_t kShakeCentring = 0x80072B80, kShakeDecay = 0x80072B84;

void put_native_match(GameData& d, testsupport::CartridgeBuilder& cart) {
  d.u32(kShakeCentring, std::bit_cast<std::uint32_t>(2.0f));
  d.u32(kShakeDecay, std::bit_cast<std::uint32_t>(0.25f));
  for (uint32_t w : kFourPlayerChoiceWindows) d.window(w, plain(32));
  std::vector<gametest::PackagePlacement> spots;
  for (uint32_t g = 0; g < 4; ++g) {
    const bool west = g % 2 == 0;
    for (int k = 0; k < 5; ++k) {
      spots.push_back({.x = static_cast<int16_t>((west ? -1 : 1) * (400 + 40 * k)),
                       .y = static_cast<int16_t>((g < 2 ? -200 : 200) + 40 * k),
                       .parameter = static_cast<uint16_t>(west ? 0x4000 : 0xC000),
                       .record = {6, static_cast<uint8_t>(g), static_cast<uint8_t>(k), 0}});
    }
  }
  for (bool world : {true, false}) {
    gametest::PackageBuilder level;
    level.zone({}, world ? spots : std::vector<gametest::PackagePlacement>{});
    level.object({.models = {{{.mesh_key = 0x200, .state_key = 0x200}}}});
    const std::vector<uint8_t> stream = level.build().compressed();
    BOOT_CHECK(stream.size() <= (world ? kLevel20WorldBytes : kLevel20OtherBytes));
    cart.put(world ? kLevel20World : kLevel20Other, stream);
  }
}

// ---- the pads ----------------------------------------------------------------------------------

// Each seat drives forward, turns one way and the other, fires for half of every 40 ticks and
// presses Z now and then, each on its own phase.
void seat_pad(int seat, uint32_t tick, uint16_t* buttons, float* x, float* y) {
  *buttons = 0;
  match_pad(tick + 47 * static_cast<uint32_t>(seat), buttons, x, y);
}

velk::SeatInput computer_input(uint32_t tick, int seat = 3) {
  uint16_t buttons = 0;
  float x = 0, y = 0;
  seat_pad(seat, tick, &buttons, &x, &y);
  return {buttons, static_cast<std::int8_t>(x * 127), static_cast<std::int8_t>(y * 127)};
}

// ---- a side: the authority or a client -----------------------------------------------------------

constexpr uint32_t kDrawDistance = 0x8023A060;  // the views' draw distance, not in the gameplay state
constexpr uint32_t kCameraShake = 0x80235F00 + 0x78 + 0x90;  // player 0's camera: its shake amplitude
constexpr uint32_t kShakePeriod = 300;

// Every view's camera shakes from every 300th frame of the match on, as next to an explosion. Each
// machine writes the same amplitude at the start of the same frame, once the frame's online work
// has given it the tick's state (the client's first from the authority's snapshot), so every game
// keeps the same shake.
quorl_func* g_begin_game_frame = nullptr;
void shaking_frame_start(uint8_t* rdram, quorl_context* ctx) {
  g_begin_game_frame(rdram, ctx);
  if (!velk::in_dedicated_match({rdram, velk::kRdramSize}) || rd(rdram, game::kFrameCounter) % kShakePeriod != 150) {
    return;
  }
  const uint32_t views = quorl::read_u8(rdram, quorl::sign_extend32(game::state::kViews));
  for (uint32_t v = 0; v < views && v < 4; ++v) {
    quorl::write_f32(rdram, quorl::sign_extend32(kCameraShake + 592 * v), 8.0f);
  }
}

// A client's poll: its seat's pad for the frame counter, pressed on the scripted keyboard, then
// the host's poll (the host's controller callback then sends the local pad to the authority).
void client_poll() {
  const uint8_t* rdram = g_rdram.load();
  const int seat = app::host_services().dedicated_client_seat();
  uint16_t buttons = 0;
  float x = 0, y = 0;
  if (rdram != nullptr && seat >= 0) seat_pad(seat, rd(rdram, game::kFrameCounter), &buttons, &x, &y);
  matchhost::press(buttons, x, y);
  app::poll_input();
}

// The client's ticks: "tick authority-digest local-digest own-input draw-distance shake", the last
// two the draw-distance word and the first view's shake amplitude at the tick's end.
std::ofstream g_played;

// The client's frame end: a frame that played a tick of the authority's is written down with the
// digest the authority published and the client's own (the ticks a client catches up on run
// inside the frame end of the tick before).
void (*g_check_desync)(uint8_t*) = nullptr;
void noted_frame_end(uint8_t* rdram) {
  velk::DedicatedClientState& s = velk::dedicated_client_state();
  std::uint32_t tick = 0;
  bool confirmed = false;
  std::uint64_t authority = 0;
  velk::SeatInput own{};
  {
    std::lock_guard guard(s.lock);
    confirmed = s.confirmed;
    tick = s.client_tick;
    authority = s.authority_digest;
    own = s.confirmed_inputs[s.seat_index];
  }
  g_check_desync(rdram);
  if (!confirmed) return;
  std::vector<uint8_t> state(velk::kGameplayStateSize);
  if (!velk::capture_gameplay_state({rdram, velk::kRdramSize}, state)) fail("capture");
  char line[200];
  std::snprintf(line, sizeof line, "%u %016llx %016llx %u,%d,%d %d %g\n", tick, static_cast<unsigned long long>(authority),
                static_cast<unsigned long long>(velk::state_digest64(state.data(), state.size())), own.buttons,
                own.stick_x, own.stick_y, static_cast<int>(rd(rdram, kDrawDistance)),
                static_cast<double>(quorl::read_f32(rdram, quorl::sign_extend32(kCameraShake))));
  g_played << line << std::flush;
}

// The authority's tick cost: from the release of a tick (the end of the tick wait) to the end of
// its completion (captured, journaled, published), in wall time and in the process's CPU time;
// with the retraces the game's scheduler has taken (its own thread, which runs only when the
// authority's game thread lets it).
struct TickCost {
  std::uint64_t released_wall = 0, released_cpu = 0;
  std::vector<std::uint64_t> wall, cpu;
};
TickCost g_cost;
void (*g_await)(uint8_t*) = nullptr;
void (*g_complete)(uint8_t*) = nullptr;

std::uint64_t now_ns(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(t.tv_nsec);
}

std::uint32_t journal_head() {
  velk::AuthorityState& s = velk::authority_state();
  std::lock_guard guard(s.lock);
  return s.store->journal_head();
}

double percentile(std::vector<std::uint64_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return static_cast<double>(v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))]) / 1000.0;
}

void timed_await(uint8_t* rdram) {
  g_await(rdram);
  g_cost.released_wall = now_ns(CLOCK_MONOTONIC);
  g_cost.released_cpu = now_ns(CLOCK_PROCESS_CPUTIME_ID);
}

std::ofstream g_drawn;  // the authority's ticks: "tick draw-distance" at the tick's end

void timed_complete(uint8_t* rdram) {
  const std::uint32_t head = journal_head();
  g_complete(rdram);
  if (journal_head() != head + 1) return;
  g_drawn << head << ' ' << static_cast<int>(rd(rdram, kDrawDistance)) << '\n' << std::flush;
  g_cost.wall.push_back(now_ns(CLOCK_MONOTONIC) - g_cost.released_wall);
  g_cost.cpu.push_back(now_ns(CLOCK_PROCESS_CPUTIME_ID) - g_cost.released_cpu);
  if (g_cost.wall.size() % 60 == 0) {
    char line[240];
    std::snprintf(line, sizeof line,
                  "DEDICATED_GAME tick_cost ticks=%zu wall_p50_us=%.0f wall_p99_us=%.0f cpu_p50_us=%.0f cpu_p99_us=%.0f "
                  "retraces=%u",
                  g_cost.wall.size(), percentile(g_cost.wall, 0.5), percentile(g_cost.wall, 0.99),
                  percentile(g_cost.cpu, 0.5), percentile(g_cost.cpu, 0.99), scheduled_retraces(rdram));
    say(line);
  }
}

[[noreturn]] void start_game(bool authority) {
  static matchhost::MatchRuntime runtime;
  app::set_runtime(&runtime);
  // The runtime's folder (the cartridge image, the saves) inside the side's data folder.
  std::filesystem::create_directories(g_data / "app");
  testsupport::use_boot_folder(g_data / "app");
  static testsupport::SyntheticGame synthetic;
  register_match_game(synthetic, {}, put_native_match);
  app::Modes modes;
  modes.boot = true;  // the headless renderer context, no sound device
  modes.dedicated_server = authority;
  modes.dedicated_join = !authority;
  quorl::RuntimeConfig config = app::make_runtime_config(modes, {reinterpret_cast<void*>(uintptr_t{1}), 0});
  if (!authority) config.input.poll = client_poll;
  app::install_native_hooks();
  g_begin_game_frame = game::begin_game_frame_hook;
  game::begin_game_frame_hook = shaking_frame_start;
  quorl::start_runtime(config);
  fail("the runtime ended");
}

[[noreturn]] void run_authority() {
  std::string error;
  app::HostServices& services = app::host_services();
  if (!services.start_private_dedicated_authority(error)) fail("start: " + error);
  g_await = services.await_authority_tick;
  g_complete = services.complete_authority_tick;
  services.await_authority_tick = timed_await;
  services.complete_authority_tick = timed_complete;
  g_drawn.open(g_data / "drawn.txt", std::ios::app);
  start_game(true);
}

// ---- a long journal, made faster than real time (by hand) ----------------------------------------

// The authority's time when it runs faster than real time: a sleep moves it to its deadline at
// once. It starts where the steady clock stands.
class JumpClock final : public tessim::Clock {
 public:
  std::uint64_t now_ns() override { return now_.load(); }
  void sleep_until_ns(std::uint64_t deadline) override {
    for (std::uint64_t now = now_.load(); now < deadline && !now_.compare_exchange_weak(now, deadline);) {
    }
  }
  bool wait_until(const std::function<bool(std::int64_t)>& try_wait, std::uint64_t deadline) override {
    for (;;) {
      if (try_wait(1000)) return true;
      if (now_ns() >= deadline) return false;
    }
  }

 private:
  std::atomic<std::uint64_t> now_{tessim::steady_clock().now_ns()};
};

std::uint32_t g_fast_ticks = 0;  // the journal head at which the fast authority ends

// Every seat's script for the tick about to be released, straight into the tick store, then the
// tick wait; the process ends once the journal holds g_fast_ticks ticks.
void fast_await(uint8_t* rdram) {
  {
    velk::AuthorityState& s = velk::authority_state();
    std::lock_guard guard(s.lock);
    const std::uint32_t head = s.store->journal_head();
    if (head >= g_fast_ticks) {
      s.store->shutdown();
      say("DEDICATED_GAME journal of " + std::to_string(head) + " ticks made");
      std::_Exit(0);
    }
    for (std::uint32_t l = 0; l < 4; ++l) s.store->submit_input(l, head, computer_input(head, static_cast<int>(l)));
  }
  g_await(rdram);
}

// An authority of four seats that plays its seats' scripts as fast as it can, without clients.
[[noreturn]] void run_fast_authority() {
  std::string error;
  app::HostServices& services = app::host_services();
  if (!services.start_private_dedicated_authority(error)) fail("start: " + error);
  g_fast_ticks = static_cast<std::uint32_t>(std::strtoul(std::getenv("VELK_DEDICATED_REAL_GAME_TICKS"), nullptr, 10));
  static JumpClock clock;
  velk::set_authority_clock(&clock);
  {
    velk::AuthorityState& s = velk::authority_state();
    std::lock_guard guard(s.lock);
    for (std::uint32_t l = 0; l < 4; ++l) s.store->set_seat_active(l, true);
  }
  g_await = services.await_authority_tick;
  services.await_authority_tick = fast_await;
  start_game(true);
}

// The client joins as "--dedicated-join" does: through the lobby service with the resume
// credential its file holds (none the first time), keeping the one the service gives back.
[[noreturn]] void run_client() {
  const char* lobby = std::getenv(kLobbyVariable);
  const char* resume_file = std::getenv("VELK_DEDICATED_RESUME_FILE");
  if (lobby == nullptr || resume_file == nullptr) fail("no lobby or resume file");
  app::LobbyReply reply;
  try {
    reply = app::host_services().join_lobby(lobby, app::read_resume_credential(resume_file));
    app::write_resume_credential(resume_file, reply.resume_token);
  } catch (const std::exception& e) {
    fail(std::string("lobby: ") + e.what());
  }
  std::string error;
  if (!app::host_services().join_dedicated_authority(reply, error)) fail("join: " + error);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) fail("SDL");
  app::startup_state().sdl_active = true;
  app::set_keyboard_mouse(&matchhost::kKeyboard);
  app::build_scancode_map();
  // A client whose speed is measured plays as the program does, without writing its ticks down.
  if (std::getenv("VELK_DEDICATED_REAL_GAME_UNNOTED") == nullptr) {
    g_played.open(g_data / "played.txt", std::ios::app);
    g_check_desync = app::host_services().check_client_desync;
    app::host_services().check_client_desync = noted_frame_end;
  }
  start_game(false);
}

TEST(DedicatedRealGameProcess, DISABLED_Side) {
  const char* role = std::getenv(kRoleVariable);
  if (role == nullptr) GTEST_SKIP();
  const char* lifetime = std::getenv("VELK_DEDICATED_REAL_GAME_LIFETIME");
  onlinetest::limit_child_lifetime(std::chrono::seconds(lifetime != nullptr ? std::atoi(lifetime) : 150),
                                   "DEDICATED_GAME child lifetime ended\n");
  const char* data = std::getenv(kDataVariable);
  if (data == nullptr) fail("no data folder");
  g_data = data;
  say("DEDICATED_GAME side pid=" + std::to_string(::getpid()));
  {
    // The side's own settings, as the program's start reads them (the defaults without the file).
    std::lock_guard lock(app::settings_mutex());
    app::live_settings() = app::load_settings(g_data / "settings.ini");
  }
  if (std::string(role) == "authority") run_authority();
  if (std::string(role) == "fast-authority") run_fast_authority();
  run_client();
}

// ---- the test's own seat --------------------------------------------------------------------------

// The fourth seat, played by the test through the relay: its pad goes out ahead of the authority's
// journal head (learnt from the canonical frames it receives), with a control frame every 250 ms
// that reports it up to date, so that it never needs the journal.
class ComputerSeat {
 public:
  // Relay seat `seat` (1..4) of the session.
  explicit ComputerSeat(std::uint16_t port, std::uint64_t session = kSession, int seat = 4)
      : seat_(seat - 1), client_(port, session, seat_token(seat)) {}
  ~ComputerSeat() { stop(); }
  bool start() {
    if (!client_.bind()) return false;
    thread_ = std::thread([this] { run(); });
    return true;
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint32_t head() const { return head_; }

 private:
  void run() {
    auto next_control = std::chrono::steady_clock::now();
    while (!stop_) {
      client_.drain();
      for (const authoritytest::Received& r : client_.received) {
        if (r.header.type == velk::kFrameTypeReport && r.header.word_a > head_) head_ = r.header.word_a;
      }
      client_.received.clear();
      std::vector<velk::SeatInput> inputs;
      for (std::uint32_t t = head_; t < head_ + 8; ++t) inputs.push_back(computer_input(t, seat_));
      client_.send_inputs(head_, inputs);
      if (std::chrono::steady_clock::now() >= next_control) {
        client_.send_control(head_ + 1);
        next_control += std::chrono::milliseconds(250);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  int seat_;
  authoritytest::SeatClient client_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint32_t> head_{0};
  std::thread thread_;
};

// ---- the run ----------------------------------------------------------------------------------------

struct Played {
  std::uint32_t tick = 0;
  std::string authority, local, own;
  int draw = 0;
  float shake = 0;
};

std::vector<Played> played_of(const std::filesystem::path& file) {
  std::vector<Played> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    Played p;
    if (fields >> p.tick >> p.authority >> p.local >> p.own >> p.draw >> p.shake) out.push_back(p);
  }
  return out;
}

// The draw-distance word at the end of each tick the authorities of `sides` completed.
std::map<std::uint32_t, int> drawn_of(const std::vector<std::filesystem::path>& sides) {
  std::map<std::uint32_t, int> out;
  for (const std::filesystem::path& side : sides) {
    std::ifstream in(side / "drawn.txt");
    std::uint32_t tick = 0;
    int draw = 0;
    while (in >> tick >> draw) out[tick] = draw;
  }
  return out;
}

// The ticks a client played with another draw-distance word than the authority's (of the ticks
// an authority logged, at least `least` of them), as "tick:client/authority" lines; and the ticks
// in which the first view's camera shook.
struct ClientWords {
  std::string other_draw;
  std::size_t compared = 0, shaken = 0;
};
ClientWords words_of(const std::vector<Played>& ticks, const std::map<std::uint32_t, int>& drawn) {
  ClientWords out;
  for (const Played& p : ticks) {
    out.shaken += p.shake > 0.0f;
    const auto at = drawn.find(p.tick);
    if (at == drawn.end()) continue;
    ++out.compared;
    if (p.draw != at->second && out.other_draw.size() < 400) {
      out.other_draw += std::to_string(p.tick) + ":" + std::to_string(p.draw) + "/" + std::to_string(at->second) + " ";
    }
  }
  return out;
}

std::vector<velk::TickRecord> journal_of(const std::filesystem::path& file) {
  const std::vector<unsigned char> bytes = testsupport::read_file(file);
  std::vector<velk::TickRecord> out;
  for (std::size_t at = velk::kJournalHeaderSize; at + velk::kTickRecordSize <= bytes.size(); at += velk::kTickRecordSize) {
    const std::optional<velk::TickRecord> r = velk::decode_tick_record(bytes.data() + at, velk::kTickRecordSize);
    if (!r) break;
    out.push_back(*r);
  }
  return out;
}

std::string hex16(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

// The number after `key` in the line of `text` that begins at `line`.
double value_after(const std::string& text, std::size_t line, const std::string& key) {
  const std::size_t at = text.find(key, line);
  return at == std::string::npos || at > text.find('\n', line) ? -1 : std::stod(text.substr(at + key.size()));
}

struct Side {
  std::string name;
  onlinetest::Child child;
  std::filesystem::path data;
  std::string text() const { return testsupport::read_text(child.output); }
};

// A side's own settings.ini.
struct OwnSettings {
  bool extended_visibility = false;
  float screen_shake = 1.0f;
  bool turret = false;
};

// A side re-run from this program in its own data folder inside `dir` (with its settings.ini), its
// output in `dir`.
Side spawn_side(const std::filesystem::path& dir, const std::string& role, const std::string& name,
                std::vector<std::string> variables, const OwnSettings& own = {}) {
  Side side{name, {}, dir / name};
  std::filesystem::create_directories(side.data);
  app::Settings settings = app::default_settings();
  settings.extended_visibility = own.extended_visibility;
  settings.screen_shake = own.screen_shake;
  settings.independent_turret = own.turret;
  app::save_settings(settings, side.data / "settings.ini");
  variables.push_back(std::string(kRoleVariable) + "=" + role);
  variables.push_back(std::string(kDataVariable) + "=" + side.data.string());
  variables.push_back("VELK_DATA_DIR=" + side.data.string());
  variables.push_back("TMPDIR=" + dir.string());
  variables.push_back("GTEST_FILTER=DedicatedRealGameProcess.DISABLED_Side");
  variables.push_back("GTEST_ALSO_RUN_DISABLED_TESTS=1");
  side.child.output = dir / (name + ".txt");
  side.child.pid = onlinetest::spawn_child(
      {"/proc/self/exe", {"online_real_game_dedicated"}, {"VELK_", "GTEST_"}, variables, side.child.output, {}, {}});
  EXPECT_GT(side.child.pid, 0) << name;
  return side;
}

std::filesystem::path journal_path(const std::filesystem::path& state, std::uint64_t session) {
  char name[64];
  std::snprintf(name, sizeof name, "authority-%016llx.journal", static_cast<unsigned long long>(session));
  return state / name;
}

std::string input_text(const velk::SeatInput& i) {
  return std::to_string(i.buttons) + "," + std::to_string(i.stick_x) + "," + std::to_string(i.stick_y);
}

// The ticks a client played, from its first on: consecutive, each from `from` on with the journal
// record's digest (the authority's and its own) and its own seat's input. The number that differ.
std::size_t ticks_unlike_the_journal(const std::vector<Played>& ticks, const std::vector<velk::TickRecord>& journal,
                                     std::size_t seat, std::size_t from = 0) {
  std::size_t differing = 0;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    if (ticks[i].tick == i && i < from) continue;
    if (ticks[i].tick != i || ticks[i].tick >= journal.size()) return ticks.size() - i + differing;
    const std::string journaled = hex16(journal[ticks[i].tick].state_digest);
    differing += ticks[i].authority != journaled || ticks[i].local != journaled ||
                 ticks[i].own != input_text(journal[ticks[i].tick].inputs[seat]);
  }
  return differing;
}

TEST(OnlineRealGameDedicated, ThreeClientsAndATestSeatFollowTheAuthorityThroughItsRestartAndARejoin) {
  std::uint64_t seed = std::random_device{}();
  if (const char* fixed = std::getenv("VELK_DEDICATED_REAL_GAME_SEED")) seed = std::strtoull(fixed, nullptr, 10);
  std::printf("VELK_DEDICATED_REAL_GAME_SEED=%llu\n", static_cast<unsigned long long>(seed));
  SCOPED_TRACE("VELK_DEDICATED_REAL_GAME_SEED=" + std::to_string(seed));
  const std::uint32_t kill_tick = 90 + static_cast<std::uint32_t>(seed % 360);
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::seconds(85);

  relaytest::TestRelay relay;
  ASSERT_TRUE(relay.ok());
  add_session_tokens(relay, kSession, 4);
  // The lobby service seats the three players in turn, then the third again when it comes back.
  httptest::TestHttpServer lobby;
  ASSERT_TRUE(lobby.ok());
  for (int seat : {1, 2, 3, 3}) {
    nlohmann::json joined = lobbytest::joined_answer();
    joined["session_id"] = hex16(kSession);
    joined["seat"] = seat;
    joined["relay"] = {{"address", "127.0.0.1"}, {"udp_port", relay.port()}};
    joined["join_token"] = seat_token(seat);
    joined["resume_token"] = resume_token(seat);
    lobby.script(httptest::Reply::json(200, joined.dump()));
  }

  testsupport::TempDir dir;
  const std::vector<std::string> authority_variables = {
      "VELK_DEDICATED_SESSION=" + std::to_string(kSession), "VELK_DEDICATED_RELAY_HOST=127.0.0.1",
      "VELK_DEDICATED_RELAY_PORT=" + std::to_string(relay.port()), "VELK_DEDICATED_TOKEN=" + kHostToken,
      "VELK_DEDICATED_STATE_DIR=" + (dir.path() / "state").string()};
  const auto spawn = [&](const std::string& role, const std::string& name, std::vector<std::string> variables,
                         const OwnSettings& own = {}) {
    return spawn_side(dir.path(), role, name, std::move(variables), own);
  };
  // The players' own settings differ from the authority's (its defaults): the first has extended
  // visibility and no screen shake, the second the independent turret.
  const OwnSettings own_settings[] = {{.extended_visibility = true, .screen_shake = 0.0f}, {.turret = true}, {}};
  const auto client_variables = [&](const std::string& resume_owner) {
    return std::vector<std::string>{std::string(kLobbyVariable) + "=" + kLobbyId, "VELK_MASTER_URL=" + lobby.url(),
                                    "no_proxy=*",
                                    "VELK_DEDICATED_RESUME_FILE=" + (dir.path() / resume_owner / "resume.txt").string()};
  };

  std::vector<Side> authorities;
  authorities.push_back(spawn("authority", "authority", authority_variables));
  std::vector<Side> clients;
  for (int c = 0; c < 3; ++c) {
    const std::string name = "client" + std::to_string(c + 1);
    clients.push_back(spawn("client", name, client_variables(name), own_settings[c]));
    EXPECT_TRUE(lobby.wait_for_requests(static_cast<std::size_t>(c + 1))) << clients.back().text();
  }
  ComputerSeat computer(relay.port());
  ASSERT_TRUE(computer.start());

  const auto last_played = [](const Side& side) {
    const std::vector<Played> p = played_of(side.data / "played.txt");
    return p.empty() ? -1 : static_cast<std::int64_t>(p.back().tick);
  };
  // The kill at the random tick and the restart; once the restarted authority has recovered and
  // run 60 ticks more, the third client's end; 3.5 s later (its seat timed out after 2) its player's
  // return; then on until every client has played kTicks ticks and the one who came back has
  // played 90 ticks live, after it caught up on the journal.
  bool killed = false, first_running = false, dropped = false, rejoined = false;
  std::uint32_t killed_at = 0, dropped_at = 0;
  std::int64_t played_before_kill = -1, caught_up = -1;
  auto dropped_time = std::chrono::steady_clock::now();
  std::string ended;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::uint32_t head = computer.head();
    if (!killed && head >= kill_tick) {
      first_running = onlinetest::kill_child(authorities[0].child);
      killed_at = head;
      for (const Side& c : clients) played_before_kill = std::max(played_before_kill, last_played(c));
      // The operator turned extended visibility on between the two starts.
      authorities.push_back(
          spawn("authority", "authority-restarted", authority_variables, {.extended_visibility = true}));
      killed = true;
    }
    if (killed && !dropped && head >= killed_at + 60 &&
        authorities[1].text().find("VELK_AUTHORITY recovered") != std::string::npos) {
      onlinetest::kill_child(clients[2].child);
      dropped = true;
      dropped_at = head;
      dropped_time = std::chrono::steady_clock::now();
    }
    if (dropped && !rejoined && std::chrono::steady_clock::now() - dropped_time > std::chrono::milliseconds(3500)) {
      clients.push_back(spawn("client", "client3-again", client_variables("client3")));
      rejoined = true;
    }
    if (rejoined && caught_up < 0 && last_played(clients[3]) + 5 >= static_cast<std::int64_t>(head)) {
      caught_up = last_played(clients[3]);
    }
    if (caught_up >= 0 && last_played(clients[3]) >= std::max<std::int64_t>(kTicks, caught_up + 90) &&
        last_played(clients[0]) >= kTicks && last_played(clients[1]) >= kTicks) {
      break;
    }
    for (const Side& s : authorities) {
      if (s.child.pid > 0 && onlinetest::child_ended(s.child)) ended = s.name;
    }
    for (const Side& s : clients) {
      if (s.child.pid > 0 && onlinetest::child_ended(s.child)) ended = s.name;
    }
    if (!ended.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  computer.stop();
  std::map<std::string, bool> running_at_end;
  for (std::vector<Side>* group : {&authorities, &clients}) {
    for (Side& s : *group) running_at_end[s.name] = onlinetest::kill_child(s.child);
  }
  std::map<std::string, std::string> text;
  for (const std::vector<Side>* group : {&authorities, &clients}) {
    for (const Side& s : *group) text[s.name] = s.text();
  }
  const auto all_text = [&] {
    std::string out;
    for (const auto& [name, t] : text) out += "---- " + name + "\n" + t.substr(0, 6000) + "\n";
    return out;
  };
  ASSERT_TRUE(ended.empty()) << ended << " ended by itself\n" << all_text();
  ASSERT_TRUE(rejoined) << "the match did not get that far in 85 s\n" << all_text();
  std::printf("kill at tick %u (first authority still running: %d), third client ended at tick %u, back live at tick "
              "%lld; %.1f s\n",
              killed_at, first_running ? 1 : 0, dropped_at, static_cast<long long>(caught_up), seconds);

  // The first authority set up the native match of four, started once all four seats were in and
  // was running when it was killed; the second recovered from the files of the first.
  const std::string& first = text["authority"];
  const std::string& second = text["authority-restarted"];
  EXPECT_TRUE(first_running) << first;
  EXPECT_NE(first.find("VELK_AUTHORITY configured native 4-player match\n"), std::string::npos) << first;
  EXPECT_NE(first.find("VELK_AUTHORITY all 4 seats ready\n"), std::string::npos) << first;
  std::smatch recovered;
  const std::regex recovered_line("VELK_AUTHORITY recovered from tick=0 journal_head=([0-9]+)\n");
  ASSERT_TRUE(std::regex_search(second, recovered, recovered_line)) << second;
  const std::uint32_t recovered_head = std::stoul(recovered[1]);
  EXPECT_GE(recovered_head, killed_at) << "every tick published was journaled first";
  EXPECT_GT(static_cast<std::int64_t>(recovered_head), played_before_kill);
  EXPECT_NE(second.find("VELK_AUTHORITY all 4 seats ready\n"), std::string::npos) << second;
  EXPECT_EQ(second.find("diverged"), std::string::npos) << second;
  // It played the journal's extended visibility, not its settings file's.
  EXPECT_NE(second.find(" records a 4-player match with extended visibility off, where this start's own give 4 "
                        "players and extended visibility on: the match goes on as recorded\n"),
            std::string::npos)
      << second;
  // The third client's seat timed out while its player was away, and came back.
  EXPECT_TRUE(std::regex_search(second, std::regex("VELK_AUTHORITY tick=[0-9]+ digest=[0-9a-f]+ connected=0b\n"))) << second;

  // The journal: every tick, in order.
  char journal_name[64];
  std::snprintf(journal_name, sizeof journal_name, "authority-%016llx.journal", static_cast<unsigned long long>(kSession));
  const std::vector<velk::TickRecord> journal = journal_of(dir.path() / "state" / journal_name);
  ASSERT_GT(journal.size(), kTicks);
  for (std::size_t t = 0; t < journal.size(); ++t) ASSERT_EQ(journal[t].tick, t);
  // Every seat's pad reached the journal: the clients' (sent by their input callbacks) and the
  // test's seat's, which is its script wherever it was in time. The third seat's pad is that of
  // its player until the client ends; its seat then plays no input (after its time-out, with
  // nothing of its own delivered) until the player is back and has caught up, and its pad
  // again from then on.
  std::array<std::size_t, 4> pressed{}, scripted{};
  std::size_t away = 0, back = 0;
  for (const velk::TickRecord& r : journal) {
    for (std::size_t l = 0; l < 4; ++l) pressed[l] += r.inputs[l].buttons != 0 && (l != 2 || r.tick < dropped_at);
    if ((r.connected_mask & 8) != 0) scripted[3] += r.inputs[3] == computer_input(r.tick);
    away += r.tick > dropped_at && (r.connected_mask & 4) == 0 && r.inputs[2] == velk::SeatInput{};
    back += r.tick > dropped_at && (r.connected_mask & 4) != 0 && r.inputs[2].buttons != 0;
  }
  for (std::size_t l : {0, 1, 3}) EXPECT_GT(pressed[l], journal.size() / 4) << "seat " << l;
  EXPECT_GT(pressed[2], dropped_at / 4);
  EXPECT_GT(scripted[3], journal.size() / 2);
  EXPECT_GT(away, 30u);
  EXPECT_GT(back, 10u);

  // Every client played every tick from 0 with the authority's inputs and digests: its own seat's
  // input and its own state's digest were the journal record's, before the kill (the first
  // authority's ticks, which the second replayed), after it and, for the player who came back,
  // from the first state on through the journal (the second authority's replay of the first
  // one's ticks) to the head.
  const auto input_text = [](const velk::SeatInput& i) {
    return std::to_string(i.buttons) + "," + std::to_string(i.stick_x) + "," + std::to_string(i.stick_y);
  };
  for (const Side* c : {&clients[0], &clients[1], &clients[2], &clients[3]}) {
    SCOPED_TRACE(c->name);
    const std::size_t seat = c == &clients[3] ? 2 : static_cast<std::size_t>(c - &clients[0]);
    const std::string& out = text[c->name];
    const std::vector<Played> ticks = played_of(c->data / "played.txt");
    ASSERT_FALSE(ticks.empty()) << out;
    EXPECT_EQ(out.find("VELK_CLIENT DESYNC"), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("VELK_CLIENT (confirmed|applied) snapshot tick=0\n"))) << out;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      ASSERT_EQ(ticks[i].tick, i) << "consecutive ticks from the first";
      ASSERT_LT(ticks[i].tick, journal.size());
      const std::string journaled = hex16(journal[ticks[i].tick].state_digest);
      differing += ticks[i].authority != journaled || ticks[i].local != journaled ||
                   ticks[i].own != input_text(journal[ticks[i].tick].inputs[seat]);
    }
    EXPECT_EQ(differing, 0u);
    if (c != &clients[2]) {
      EXPECT_GE(ticks.size(), kTicks);
      EXPECT_TRUE(running_at_end[c->name]) << out;
    }
  }
  // Every client played with the authority's extended visibility (off), whatever its own: its
  // draw-distance word was the authority's at the end of every tick both logged; and every game
  // kept the cameras' whole shake, whatever its own screen shake: the first view's amplitude was
  // the first client's at every tick both played (the digests above hold the cameras), and it shook
  // for a good part of a whole match. The player who left early may have left before its camera
  // shook for long.
  const std::map<std::uint32_t, int> drawn = drawn_of({authorities[0].data, authorities[1].data});
  std::map<std::uint32_t, float> first_shake;
  for (const Played& p : played_of(clients[0].data / "played.txt")) first_shake[p.tick] = p.shake;
  for (const Side* c : {&clients[0], &clients[1], &clients[2], &clients[3]}) {
    SCOPED_TRACE(c->name);
    const std::vector<Played> ticks = played_of(c->data / "played.txt");
    const ClientWords words = words_of(ticks, drawn);
    EXPECT_GE(words.compared + 2, ticks.size()) << "(an authority killed may not have logged its last tick)";
    EXPECT_EQ(words.other_draw, "");
    std::string other_shake;
    for (const Played& p : ticks) {
      const auto at = first_shake.find(p.tick);
      if (at != first_shake.end() && at->second != p.shake && other_shake.size() < 400) {
        other_shake += std::to_string(p.tick) + ":" + std::to_string(p.shake) + "/" + std::to_string(at->second) + " ";
      }
    }
    EXPECT_EQ(other_shake, "") << "tick:own/first client's shake";
    if (c != &clients[2]) {
      EXPECT_GT(words.shaken, 30u) << "the cameras shook";
    }
    EXPECT_EQ(text[c->name].find("VELK_CLIENT authority plays with extended visibility"), std::string::npos);
  }

  // The first three bound seats 1 to 3; the one who came back took seat 3 again with the resume
  // credential the service had given it, started from the authority's first state (its own first
  // state, so confirmed, not applied) and caught up on the journal.
  for (int c = 0; c < 3; ++c) {
    EXPECT_NE(text[clients[c].name].find("VELK_CLIENT bound authoritative seat=" + std::to_string(c) + "\n"),
              std::string::npos);
  }
  const std::string& again = text["client3-again"];
  EXPECT_NE(again.find("VELK_CLIENT bound authoritative seat=2\n"), std::string::npos) << again;
  EXPECT_NE(again.find("VELK_CLIENT confirmed snapshot tick=0\n"), std::string::npos) << again;
  EXPECT_NE(again.find("VELK_CLIENT journal replay active next="), std::string::npos) << again;
  const std::vector<httptest::Request> requests = lobby.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const httptest::Request& r : requests) EXPECT_EQ(r.method + " " + r.target, "POST /lobbies/" + kLobbyId + "/join");
  EXPECT_EQ(requests[2].body.find("resume_token"), std::string::npos);
  EXPECT_NE(requests[3].body.find("\"resume_token\":\"" + resume_token(3) + "\""), std::string::npos) << requests[3].body;

  for (const auto& [name, t] : text) {
    EXPECT_EQ(t.find(kHostToken), std::string::npos) << name;
    for (int seat = 1; seat <= 4; ++seat) EXPECT_EQ(t.find(seat_token(seat)), std::string::npos) << name;
  }
  // On both authorities the game's other threads went on beside the ticks: the scheduler took
  // about two retraces a tick.
  for (const std::string* out : {&first, &second}) {
    const std::size_t at = out->rfind("DEDICATED_GAME tick_cost");
    ASSERT_NE(at, std::string::npos) << *out;
    std::printf("%s\n", out->substr(at, out->find('\n', at) - at).c_str());
    EXPECT_GT(value_after(*out, at, "retraces="), value_after(*out, at, "ticks="));
  }
}

// ---- matches of fewer seats ----------------------------------------------------------------------

// Waits (bounded) for a child that is to end by itself.
bool wait_for_child_end(const onlinetest::Child& child, std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    if (onlinetest::child_ended(child)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A match of `players` seats on a relay and a lobby service of its own: a private authority with a
// state folder, a client for each seat but the last, which the test plays.
struct SmallMatch {
  SmallMatch(std::uint32_t players, const std::filesystem::path& dir, const OwnSettings& authority_own = {})
      : players(players), session(kSession + 0x100 * players), dir(dir / ("seats" + std::to_string(players))),
        authority_own(authority_own) {}

  bool start() {
    if (!relay.ok() || !lobby.ok()) return false;
    add_session_tokens(relay, session, players);
    for (std::uint32_t seat = 1; seat < players; ++seat) {
      nlohmann::json joined = lobbytest::joined_answer();
      joined["session_id"] = hex16(session);
      joined["seat"] = seat;
      joined["relay"] = {{"address", "127.0.0.1"}, {"udp_port", relay.port()}};
      joined["join_token"] = seat_token(static_cast<int>(seat));
      joined["resume_token"] = resume_token(static_cast<int>(seat));
      lobby.script(httptest::Reply::json(200, joined.dump()));
    }
    authorities.push_back(spawn_side(dir, "authority", "authority", authority_variables(), authority_own));
    for (std::uint32_t seat = 1; seat < players; ++seat) {
      const std::string name = "client" + std::to_string(seat);
      clients.push_back(spawn_side(dir, "client", name,
                                   {std::string(kLobbyVariable) + "=" + kLobbyId, "VELK_MASTER_URL=" + lobby.url(),
                                    "no_proxy=*", "VELK_DEDICATED_RESUME_FILE=" + (dir / name / "resume.txt").string()}));
      if (!lobby.wait_for_requests(seat)) return false;
    }
    computer = std::make_unique<ComputerSeat>(relay.port(), session, static_cast<int>(players));
    return computer->start();
  }
  std::vector<std::string> authority_variables() const {
    return {"VELK_DEDICATED_SESSION=" + std::to_string(session), "VELK_DEDICATED_RELAY_HOST=127.0.0.1",
            "VELK_DEDICATED_RELAY_PORT=" + std::to_string(relay.port()), "VELK_DEDICATED_TOKEN=" + kHostToken,
            "VELK_DEDICATED_STATE_DIR=" + (dir / "state").string(),
            "VELK_DEDICATED_PLAYERS=" + std::to_string(players)};
  }
  std::int64_t fewest_played() const {
    std::int64_t fewest = std::numeric_limits<std::int64_t>::max();
    for (const Side& c : clients) {
      const std::vector<Played> p = played_of(c.data / "played.txt");
      fewest = std::min<std::int64_t>(fewest, p.empty() ? -1 : static_cast<std::int64_t>(p.back().tick));
    }
    return fewest;
  }
  // The side of this match that ended by itself, if any.
  std::string ended() const {
    for (const std::vector<Side>* group : {&authorities, &clients}) {
      for (const Side& side : *group) {
        if (side.child.pid > 0 && onlinetest::child_ended(side.child)) return side.name;
      }
    }
    return "";
  }

  std::uint32_t players;
  std::uint64_t session;
  std::filesystem::path dir;
  OwnSettings authority_own;  // the authority's settings.ini; the clients have the defaults
  relaytest::TestRelay relay;
  httptest::TestHttpServer lobby;
  std::vector<Side> authorities, clients;
  std::unique_ptr<ComputerSeat> computer;
};

// Authorities of two and three seats, at once: every client sets up the match of its authority's
// player count and settings (learnt from the authority's first state: the two-seat authority has
// extended visibility, its client does not), and the match plays 600 ticks with every client
// following the journal. Then the three-seat authority's journal has its first
// records made unreadable (their digests and inputs overwritten) and the authority is killed: its
// restart cannot replay the match from its first tick and ends with a line saying so, instead of
// going on from a checkpoint, which a game does not continue from as it would have.
TEST(OnlineRealGameDedicated, TwoAndThreeSeatAuthoritiesPlayAndAJournalThatCannotReplayEndsTheRestart) {
  constexpr std::int64_t kPlayed = 600;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(85);
  testsupport::TempDir dir;
  SmallMatch two(2, dir.path(), {.extended_visibility = true}), three(3, dir.path());
  ASSERT_TRUE(two.start());
  ASSERT_TRUE(three.start());
  std::string ended;
  while (std::chrono::steady_clock::now() < deadline && ended.empty() &&
         std::min(two.fewest_played(), three.fewest_played()) < kPlayed) {
    ended = two.ended() + three.ended();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::int64_t played_two = two.fewest_played(), played_three = three.fewest_played();

  // The first four records of the three-seat journal: tick numbers kept, the rest overwritten.
  const std::filesystem::path journal = journal_path(three.dir / "state", three.session);
  {
    std::fstream file(journal, std::ios::in | std::ios::out | std::ios::binary);
    for (std::size_t r = 0; r < 4; ++r) {
      file.seekp(static_cast<std::streamoff>(velk::kJournalHeaderSize + velk::kTickRecordSize * r + 4));
      const std::string garbage(24, '\xA5');
      file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
  }
  const bool first_running = onlinetest::kill_child(three.authorities[0].child);
  three.authorities.push_back(spawn_side(three.dir, "authority", "authority-restarted", three.authority_variables()));
  const bool restart_ended = wait_for_child_end(three.authorities[1].child, deadline);
  two.computer->stop();
  three.computer->stop();

  std::map<std::string, std::string> text;
  std::map<std::string, bool> running_at_end;
  for (SmallMatch* m : {&two, &three}) {
    for (std::vector<Side>* group : {&m->authorities, &m->clients}) {
      for (Side& side : *group) {
        const std::string name = std::to_string(m->players) + "/" + side.name;
        running_at_end[name] = onlinetest::kill_child(side.child);
        text[name] = side.text();
      }
    }
  }
  const auto all_text = [&] {
    std::string out;
    for (const auto& [name, t] : text) out += "---- " + name + "\n" + t.substr(0, 5000) + "\n";
    return out;
  };
  ASSERT_TRUE(ended.empty()) << ended << " ended by itself\n" << all_text();
  ASSERT_GE(played_two, kPlayed) << all_text();
  ASSERT_GE(played_three, kPlayed) << all_text();

  for (SmallMatch* m : {&two, &three}) {
    SCOPED_TRACE(std::to_string(m->players) + " seats");
    const std::string players = std::to_string(m->players);
    const std::string& authority = text[players + "/authority"];
    EXPECT_TRUE(m->players == 3 ? first_running : running_at_end[players + "/authority"]) << authority;
    EXPECT_NE(authority.find("VELK_AUTHORITY configured native " + players + "-player match\n"), std::string::npos)
        << authority;
    EXPECT_NE(authority.find("VELK_AUTHORITY all " + players + " seats ready\n"), std::string::npos) << authority;
    const std::vector<velk::TickRecord> records =
        journal_of(journal_path(m->dir / "state", m->session));
    ASSERT_GE(records.size(), static_cast<std::size_t>(kPlayed));
    // The test's seat played its script wherever it came in time; the journal's seats beyond the
    // match's are empty.
    std::size_t scripted = 0;
    for (const velk::TickRecord& r : records) {
      if (m->players == 3 && r.tick < 4) continue;  // overwritten
      const std::size_t last = m->players - 1;
      scripted += (r.connected_mask & (1u << last)) != 0 && r.inputs[last] == computer_input(r.tick, static_cast<int>(last));
      for (std::size_t l = m->players; l < 4; ++l) EXPECT_EQ(r.inputs[l], velk::SeatInput{}) << r.tick;
    }
    EXPECT_GT(scripted, records.size() / 2);
    for (std::size_t c = 0; c < m->clients.size(); ++c) {
      const Side& client = m->clients[c];
      SCOPED_TRACE(client.name);
      const std::string& out = text[players + "/" + client.name];
      EXPECT_NE(out.find("VELK_CLIENT authority plays a " + players + "-player match\n"), std::string::npos) << out;
      EXPECT_NE(out.find("VELK_AUTHORITY configured native " + players + "-player match\n"), std::string::npos) << out;
      EXPECT_EQ(out.find("VELK_CLIENT DESYNC"), std::string::npos) << out;
      EXPECT_EQ(out.find("ignored nonportable"), std::string::npos) << out;
      EXPECT_TRUE(running_at_end[players + "/" + client.name]) << out;
      const std::vector<Played> ticks = played_of(client.data / "played.txt");
      EXPECT_GE(ticks.size(), static_cast<std::size_t>(kPlayed));
      // (The three-seat journal's first records were overwritten after the clients played them.)
      EXPECT_EQ(ticks_unlike_the_journal(ticks, records, c, m->players == 3 ? 4 : 0), 0u);
      // The client played with its authority's extended visibility.
      const bool extended = m->authority_own.extended_visibility;
      EXPECT_EQ(out.find("VELK_CLIENT authority plays with extended visibility\n") != std::string::npos, extended) << out;
      const ClientWords words = words_of(ticks, drawn_of({m->authorities[0].data}));
      EXPECT_GT(words.compared, static_cast<std::size_t>(kPlayed / 2));
      EXPECT_EQ(words.other_draw, "");
      EXPECT_EQ(ticks.back().draw == 32767, extended) << ticks.back().draw;
    }
  }
  // The restarted three-seat authority could not replay the journal's first tick: it ended by
  // itself with its line and never played.
  const std::string& restarted = text["3/authority-restarted"];
  EXPECT_TRUE(restart_ended) << restarted;
  const std::size_t diverged =
      restarted.find("VELK_AUTHORITY persistent replay diverged at tick=0\nVELK_AUTHORITY the journal " +
                     journal.string() + " does not replay (its record of tick 0 holds digest ");
  ASSERT_NE(diverged, std::string::npos) << restarted;
  EXPECT_NE(restarted.find("): the match cannot be resumed\n", diverged), std::string::npos) << restarted;
  EXPECT_EQ(restarted.find("VELK_AUTHORITY recovered"), std::string::npos) << restarted;
}

// ---- catch-up on a long match (measured by hand) ------------------------------------------------------

// The first line of `side`'s output that holds `what`, waited for (bounded); the time it took
// from `since`, in seconds, or -1.
double seconds_until(const Side& side, const std::string& what, std::chrono::steady_clock::time_point since,
                     std::chrono::seconds limit) {
  while (std::chrono::steady_clock::now() - since < limit) {
    if (side.text().find(what) != std::string::npos) {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    }
    if (onlinetest::child_ended(side.child)) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// A 30-minute match (VELK_DEDICATED_REAL_GAME_TICKS, 54,000 ticks by default) journaled by an
// authority that runs faster than real time; then the catch-up of an authority restarted on it
// (its replay from the first tick) and of a client that joins it and plays the whole journal from
// the first tick to the authority's head, over a link of VELK_DEDICATED_REAL_GAME_LINK_MS each way
// (the relay holds every datagram it forwards that long; none when unset). Run it as two cores would: `taskset -c 0,1
// tests_game_match --gtest_also_run_disabled_tests --gtest_filter='*CatchUpOfAThirtyMinuteMatch'`.
TEST(OnlineRealGameDedicated, DISABLED_CatchUpOfAThirtyMinuteMatch) {
  const char* given = std::getenv("VELK_DEDICATED_REAL_GAME_TICKS");
  const std::string ticks = given != nullptr ? given : "54000";
  testsupport::TempDir dir;
  relaytest::TestRelay relay;
  ASSERT_TRUE(relay.ok());
  add_session_tokens(relay, kSession, 4);
  httptest::TestHttpServer lobby;
  ASSERT_TRUE(lobby.ok());
  nlohmann::json joined = lobbytest::joined_answer();
  joined["session_id"] = hex16(kSession);
  joined["seat"] = 1;
  joined["relay"] = {{"address", "127.0.0.1"}, {"udp_port", relay.port()}};
  joined["join_token"] = seat_token(1);
  joined["resume_token"] = resume_token(1);
  lobby.script(httptest::Reply::json(200, joined.dump()));
  const std::vector<std::string> authority_variables = {
      "VELK_DEDICATED_SESSION=" + std::to_string(kSession), "VELK_DEDICATED_RELAY_HOST=127.0.0.1",
      "VELK_DEDICATED_RELAY_PORT=" + std::to_string(relay.port()), "VELK_DEDICATED_TOKEN=" + kHostToken,
      "VELK_DEDICATED_STATE_DIR=" + (dir.path() / "state").string(), "VELK_DEDICATED_REAL_GAME_TICKS=" + ticks,
      "VELK_DEDICATED_REAL_GAME_LIFETIME=1200"};

  auto began = std::chrono::steady_clock::now();
  Side fast = spawn_side(dir.path(), "fast-authority", "fast-authority", authority_variables);
  const double made = seconds_until(fast, "DEDICATED_GAME journal of", began, std::chrono::seconds(1100));
  ASSERT_GT(made, 0) << fast.text();
  ASSERT_TRUE(wait_for_child_end(fast.child, std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  std::printf("journal of %s ticks made in %.2f s\n", ticks.c_str(), made);
  if (const char* link = std::getenv("VELK_DEDICATED_REAL_GAME_LINK_MS")) {
    relay.set_delay(std::chrono::milliseconds(std::strtoul(link, nullptr, 10)));
    std::printf("link of %s ms each way\n", link);
  }

  began = std::chrono::steady_clock::now();
  std::vector<Side> sides;
  sides.push_back(spawn_side(dir.path(), "authority", "authority", authority_variables));
  const double recovered = seconds_until(sides[0], "VELK_AUTHORITY recovered", began, std::chrono::seconds(600));
  std::printf("restarted authority: recovered %.2f s after its start\n", recovered);
  EXPECT_GT(recovered, 0) << sides[0].text();
  std::vector<std::unique_ptr<ComputerSeat>> seats;
  for (int seat = 2; seat <= 4; ++seat) {
    seats.push_back(std::make_unique<ComputerSeat>(relay.port(), kSession, seat));
    ASSERT_TRUE(seats.back()->start());
  }
  began = std::chrono::steady_clock::now();
  sides.push_back(spawn_side(dir.path(), "client", "client1",
                             {std::string(kLobbyVariable) + "=" + kLobbyId, "VELK_MASTER_URL=" + lobby.url(), "no_proxy=*",
                              "VELK_DEDICATED_RESUME_FILE=" + (dir.path() / "client1" / "resume.txt").string(),
                              "VELK_DEDICATED_REAL_GAME_LIFETIME=1200", "VELK_DEDICATED_REAL_GAME_UNNOTED=1"}));
  const double set_up = seconds_until(sides[1], "VELK_CLIENT authority plays", began, std::chrono::seconds(120));
  const double caught_up = seconds_until(sides[1], "VELK_CLIENT caught up", began, std::chrono::seconds(600));
  std::printf("client: set up %.2f s, caught up %.2f s after its start\n", set_up, caught_up);
  for (auto& seat : seats) seat->stop();
  for (Side& side : sides) onlinetest::kill_child(side.child);
  const std::string client = sides[1].text();
  EXPECT_GT(caught_up, 0) << client.substr(0, 5000);
  EXPECT_EQ(client.find("VELK_CLIENT DESYNC"), std::string::npos) << client.substr(0, 5000);
  const std::size_t at = client.rfind("VELK_CLIENT caught up");
  if (at != std::string::npos) std::printf("%s\n", client.substr(at, client.find('\n', at) - at).c_str());
  const std::string& authority = sides[0].text();
  const std::size_t cost = authority.rfind("DEDICATED_GAME tick_cost");
  if (cost != std::string::npos) std::printf("%s\n", authority.substr(cost, authority.find('\n', cost) - cost).c_str());
}

}  // namespace dedicated_real_game_test
}  // namespace
