#include "app/native_hooks.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/host_services.h"
#include "app/input_callbacks.h"
#include "app/live_settings.h"
#include "game/boot/boot.h"
#include "game/devices/devices.h"
#include "game/gameplay/clock.h"
#include "game/graphics/graphics.h"
#include "game/hooks.h"
#include "game/units/contract.h"
#include "game/units/players.h"
#include "online/gameplay_state.h"
#include "online/state_digest.h"
#include "runtime/controllers.h"
#include "runtime/float_convert.h"
#include "runtime/messages.h"
#include "runtime/sections.h"
#include "runtime/threads.h"

namespace app {

namespace {

// One frame of synchronized play: 1/30 s of the console's 46.875 MHz counter.
constexpr uint64_t kTicksPerFrame = 1562500;
constexpr int32_t kFullLevel = 32767;
constexpr uint32_t kUnitPortByte = 0x95;  // of the unit record in s2

uint64_t at(uint32_t address) { return quorl::sign_extend32(address); }
uint32_t rd32(const uint8_t* rdram, uint32_t a) { return quorl::read_u32(rdram, at(a)); }
void wr32(uint8_t* rdram, uint32_t a, uint32_t v) { quorl::write_u32(rdram, at(a), v); }

template <typename T>
T read_setting(T Settings::*field) {
  std::lock_guard lock(settings_mutex());
  return live_settings().*field;
}

bool dedicated_play() {
  const HostServices& s = host_services();
  return s.dedicated_authority_active() || s.dedicated_client_active();
}

// ---- bus volumes ---------------------------------------------------------------------------

std::atomic<int32_t> g_requested_effects{kFullLevel};
std::atomic<int32_t> g_requested_music{kFullLevel};

uint16_t scaled_level(int32_t level, float volume) {
  return static_cast<uint16_t>(std::clamp(quorl::trunc_w_s(static_cast<float>(level) * volume), 0, kFullLevel));
}

void apply_bus_volumes(uint8_t* rdram) {
  quorl::write_u16(rdram, at(game::player::kEffectsVolume), scaled_level(g_requested_effects, effects_volume_setting()));
  quorl::write_u16(rdram, at(game::player::kMusicVolume), scaled_level(g_requested_music, music_volume_setting()));
}

void set_bus_volume(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t buses = quorl::arg_u32(ctx, quorl::r_a0);
  const int32_t level = std::clamp(static_cast<int32_t>(quorl::arg_u32(ctx, quorl::r_a1)), 0, kFullLevel);
  if (buses & game::sound::kBusEffects) g_requested_effects = level;
  if (buses & game::sound::kBusMusic) g_requested_music = level;
  apply_bus_volumes(rdram);
}

void reapply_volumes(uint8_t* rdram, quorl_context*) { apply_bus_volumes(rdram); }

// ---- settings and input ----------------------------------------------------------------------

void extended_visibility_cull(uint8_t*, quorl_context* ctx) {
  if (extended_visibility_setting()) quorl::set_gpr_s32(ctx, quorl::r_v0, 0);
}
void extended_visibility_distance(uint8_t*, quorl_context* ctx) {
  if (extended_visibility_setting()) quorl::set_fpr_f32(ctx, 4, 32767.0f);
}
void extended_visibility_range(uint8_t* rdram, quorl_context*) {
  if (extended_visibility_setting()) wr32(rdram, game::kDrawDistance, 32767);
}
// ---- the screen shake ---------------------------------------------------------------------------

// In synchronized play (lockstep and dedicated) the game keeps the console's full camera shake on
// every machine: the camera's eye and view matrix are part of the state every machine compares
// (and takes from the host's epoch or the authority's snapshot) and the views all cull with. Each
// player's own screen shake then applies only to the view matrix its views are drawn with: the
// shake hook notes each camera's eye before its shake (at the first of the three axes), and around
// the frame's draw each view shaken in this frame is drawn from the eye with the shake scaled by
// the player's setting; the game's own view matrix is back before the frame clock (whose barrier
// digests and captures the state) and before the frame's end (where the dedicated authority and
// client digest it). The dedicated authority's picture is seen by no one: it keeps the whole
// shake and draws it as it is. Offline the setting scales the shake the game keeps. Game thread
// only, as all hooks.
constexpr uint32_t kPlayerTable = game::units::player_record::kTable;
constexpr uint32_t kPlayerBytes = game::units::player_record::kBytes;
constexpr uint32_t kMaxViews = 4;
constexpr uint32_t kViewMatrixWords = 16;

struct ShakenCamera {
  bool noted = false;
  uint32_t frame = 0;       // frameCounter when the shake was drawn
  uint32_t eye_before[3] = {};
};
std::array<ShakenCamera, kMaxViews> g_shaken;
struct DrawnView {
  bool replaced = false;
  uint32_t game_view_matrix[kViewMatrixWords] = {};
};
std::array<DrawnView, kMaxViews> g_drawn;

bool own_shake_at_draw() {
  const HostServices& s = host_services();
  return s.synchronized_boot_active() || s.dedicated_client_active();
}

// The view (player) whose CameraBlock is at `camera`, or none.
std::optional<uint32_t> view_of_camera(uint32_t camera) {
  const uint32_t first = kPlayerTable + game::units::player_record::kCamera;
  if (camera < first || (camera - first) % kPlayerBytes != 0 || (camera - first) / kPlayerBytes >= kMaxViews) {
    return std::nullopt;
  }
  return (camera - first) / kPlayerBytes;
}

void scale_screen_shake(uint8_t* rdram, quorl_context* ctx) {
  if (!synchronized_play()) {
    quorl::set_fpr_f32(ctx, 12, quorl::fpr_f32(ctx, 12) * screen_shake_setting());
    return;
  }
  if (!own_shake_at_draw()) return;
  const uint32_t camera = quorl::arg_u32(ctx, quorl::r_a0);
  const std::optional<uint32_t> view = view_of_camera(camera);
  if (!view || quorl::arg_u32(ctx, quorl::r_a1) != 0) return;
  ShakenCamera& shaken = g_shaken[*view];
  shaken.noted = true;
  shaken.frame = rd32(rdram, game::kFrameCounter);
  for (uint32_t k = 0; k < 3; ++k) shaken.eye_before[k] = rd32(rdram, camera + game::units::camera_block::kEye + 4 * k);
}

void begin_frame_draw(uint8_t* rdram, quorl_context* ctx) {
  if (!own_shake_at_draw()) return;
  const float scale = screen_shake_setting();
  if (scale == 1.0f) return;
  const uint32_t frame = rd32(rdram, game::kFrameCounter);
  const uint32_t views = std::min<uint32_t>(quorl::read_u8(rdram, at(game::state::kViews)), kMaxViews);
  for (uint32_t v = 0; v < views; ++v) {
    const ShakenCamera& shaken = g_shaken[v];
    if (!shaken.noted || shaken.frame != frame) continue;
    const uint32_t camera = kPlayerTable + kPlayerBytes * v + game::units::player_record::kCamera;
    const uint32_t eye = camera + game::units::camera_block::kEye;
    const uint32_t matrix = camera + game::units::camera_block::kViewMatrix;
    DrawnView& drawn = g_drawn[v];
    for (uint32_t k = 0; k < kViewMatrixWords; ++k) drawn.game_view_matrix[k] = rd32(rdram, matrix + 4 * k);
    uint32_t game_eye[3];
    for (uint32_t k = 0; k < 3; ++k) {
      game_eye[k] = rd32(rdram, eye + 4 * k);
      const float before = std::bit_cast<float>(shaken.eye_before[k]);
      const float shaken_eye = std::bit_cast<float>(game_eye[k]);
      quorl::write_f32(rdram, at(eye + 4 * k), before + (shaken_eye - before) * scale);
    }
    game::units::build_camera_view(rdram, ctx, camera);
    for (uint32_t k = 0; k < 3; ++k) wr32(rdram, eye + 4 * k, game_eye[k]);
    drawn.replaced = true;
  }
}

void end_frame_draw(uint8_t* rdram, quorl_context*) {
  for (uint32_t v = 0; v < kMaxViews; ++v) {
    DrawnView& drawn = g_drawn[v];
    if (!drawn.replaced) continue;
    const uint32_t matrix = kPlayerTable + kPlayerBytes * v + game::units::player_record::kCamera +
                            game::units::camera_block::kViewMatrix;
    for (uint32_t k = 0; k < kViewMatrixWords; ++k) wr32(rdram, matrix + 4 * k, drawn.game_view_matrix[k]);
    drawn.replaced = false;
  }
}

// The unit's port when the independent turret applies to it.
std::optional<int> turret_port(const uint8_t* rdram, const quorl_context* ctx) {
  if (!independent_turret_setting()) return std::nullopt;
  const int port = quorl::read_u8(rdram, at(quorl::arg_u32(ctx, quorl::r_s0 + 2) + kUnitPortByte));
  if (port >= 4) return std::nullopt;
  return port;
}
void turret_input_active(uint8_t* rdram, quorl_context* ctx) {
  const std::optional<int> port = turret_port(rdram, ctx);
  if (port && turret_axis_active(*port)) quorl::set_gpr_s32(ctx, quorl::r_v1, 0);
}
void turret_turn_positive(uint8_t* rdram, quorl_context* ctx) {
  const std::optional<int> port = turret_port(rdram, ctx);
  if (port && turret_axis(*port) > 0.0f) quorl::set_gpr_s32(ctx, quorl::r_v0, 1);
}
void turret_turn_negative(uint8_t* rdram, quorl_context* ctx) {
  const std::optional<int> port = turret_port(rdram, ctx);
  if (port && turret_axis(*port) < 0.0f) quorl::set_gpr_s32(ctx, quorl::r_v0, 1);
}

// ---- the replay probe --------------------------------------------------------------------------

std::atomic<int> g_probe_switch{-1};  // -1: not read yet

bool replay_probe_enabled() {
  int on = g_probe_switch.load();
  if (on < 0) {
    on = replay_probe_switch(std::getenv("VELK_REPLAY_EQUIVALENCE_PROBE")) ? 1 : 0;
    g_probe_switch.store(on);
  }
  return on == 1;
}

struct ReplayProbe {
  std::vector<uint8_t> snapshot;  // console memory at the frame's start
  quorl_context start{}, real_end{}, replay_end{};
  bool taken = false, replaying = false, captured = false, done = false;
};
thread_local std::unique_ptr<ReplayProbe> t_probe;

bool replaying() { return t_probe != nullptr && t_probe->replaying; }

uint8_t* memory_start(uint8_t* rdram) { return quorl::host_ptr(rdram, at(0x80000000)); }

void probe_frame_start(uint8_t* rdram, const quorl_context* ctx) {
  if (replaying() || (t_probe != nullptr && t_probe->done)) return;
  if (!replay_probe_enabled() || !host_services().synchronized_boot_active()) return;
  if (!velk::RdramView{rdram, velk::kRdramSize}.in_gameplay()) return;
  if (t_probe == nullptr) t_probe = std::make_unique<ReplayProbe>();
  ReplayProbe& p = *t_probe;
  p.snapshot.resize(velk::kRdramSize);
  std::memcpy(p.snapshot.data(), memory_start(rdram), velk::kRdramSize);
  p.start = *ctx;
  p.taken = true;
}

void report_probe(const std::vector<uint8_t>& expected, const uint8_t* actual, bool context_equal) {
  size_t differences = 0, first = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] != actual[i] && differences++ == 0) first = i;
  }
  if (differences == 0 && context_equal) {
    std::fprintf(stderr, "VELK_REPLAY_PROBE PASS hash=%016llx bytes=%zu\n",
                 static_cast<unsigned long long>(velk::state_digest64(actual, expected.size())), expected.size());
    std::fflush(stderr);
    return;
  }
  std::fprintf(stderr,
               "VELK_REPLAY_PROBE FAIL rdram_differences=%zu first=0x%06zx expected_hash=%016llx "
               "actual_hash=%016llx context_equal=%d\n",
               differences, first,
               static_cast<unsigned long long>(velk::state_digest64(expected.data(), expected.size())),
               static_cast<unsigned long long>(velk::state_digest64(actual, expected.size())),
               context_equal ? 1 : 0);
  std::fflush(stderr);
  if (!context_equal) {
    std::fputs("VELK_REPLAY_PROBE FAIL cpu_context_differs=1\n", stderr);
    std::fflush(stderr);
  }
}

void probe_frame_end(uint8_t* rdram, quorl_context* ctx) {
  if (t_probe == nullptr) return;
  ReplayProbe& p = *t_probe;
  if (p.replaying) {
    p.replay_end = *ctx;
    p.captured = true;
    return;
  }
  if (!p.taken || p.done) return;
  uint8_t* memory = memory_start(rdram);
  const std::vector<uint8_t> after_real(memory, memory + velk::kRdramSize);
  p.real_end = *ctx;
  std::memcpy(memory, p.snapshot.data(), velk::kRdramSize);
  *ctx = p.start;
  p.replaying = true;
  p.captured = false;
  struct EndReplay {
    ReplayProbe& p;
    ~EndReplay() { p.replaying = false; }
  } end_replay{p};
  get_function(game::kGameFrame)(rdram, ctx);
  p.replaying = false;

  const bool context_equal = !p.captured || std::memcmp(&p.real_end, &p.replay_end, sizeof(quorl_context)) == 0;
  report_probe(after_real, memory, context_equal);
  *ctx = p.real_end;
  p.done = true;
  p.taken = false;
  std::vector<uint8_t>().swap(p.snapshot);
}

// ---- gameplay frames, the frame clock and the seed ------------------------------------------------

void begin_game_frame(uint8_t* rdram, quorl_context* ctx) {
  const HostServices& s = host_services();
  s.await_authority_tick(rdram);
  s.apply_live_snapshot(rdram);
  probe_frame_start(rdram, ctx);
}

// A dedicated client behind the authority (back after a drop, replaying the journal from the
// first tick) runs the ticks it already holds at once, as the authority's own loop runs its
// frames: the gameplay frame and the bookkeeping before it, without the frame's finish, which
// only draws (the game's own loop would wait there for the picture's next free buffer, at the
// speed of the screen, and never catch up). So many ticks ahead must be there. While the client
// fetches the journal as fast as it plays it, one frame's end runs at most kCatchUpTicks of them
// (a few tenths of a second) before the frame finishes and draws: the picture follows the
// catch-up a few times a second.
constexpr uint32_t kCatchUpLead = 3;
constexpr uint32_t kCatchUpTicks = 600;
thread_local bool t_catching_up = false;

void catch_up(uint8_t* rdram, quorl_context* ctx) {
  bool (*const lagging)(uint32_t) = host_services().dedicated_client_lagging;
  if (t_catching_up || lagging == nullptr) return;
  t_catching_up = true;
  for (uint32_t n = 0; n < kCatchUpTicks && lagging(kCatchUpLead); ++n) {
    game::advance_game_flow(rdram);
    game::start_frame_cursors(rdram);
    get_function(game::kGameFrame)(rdram, ctx);
  }
  t_catching_up = false;
}

void end_game_frame(uint8_t* rdram, quorl_context* ctx) {
  const HostServices& s = host_services();
  s.complete_authority_tick(rdram);
  s.check_client_desync(rdram);
  probe_frame_end(rdram, ctx);
  catch_up(rdram, ctx);
}

// What begin_frame_clock noted for the rest of the same frameTimer call.
struct FrameClock {
  uint8_t* rdram = nullptr;
  uint32_t frame = 0;
};
thread_local FrameClock t_frame_clock;

bool clock_stopped(const uint8_t* rdram) {
  const int32_t state = static_cast<int32_t>(rd32(rdram, game::kCurrentState));
  return state == 5 || state == 6 || state == 7;
}

void begin_frame_clock(uint8_t* rdram, quorl_context*) {
  if (replaying() || !synchronized_play()) return;
  if (host_services().synchronized_boot_active()) host_services().online_frame_barrier();
  t_frame_clock = {rdram, rd32(rdram, game::kFrameCounter)};
}

// osGetTime's result as the game reads it: v0 the high word, v1 the low word.
void return_time(quorl_context* ctx, uint64_t t) {
  ctx->gpr[quorl::r_v0] = t >> 32;
  ctx->gpr[quorl::r_v1] = static_cast<uint32_t>(t);
}

void set_deterministic_time(uint8_t* rdram, quorl_context* ctx) {
  if (synchronized_play()) return_time(ctx, uint64_t{rd32(rdram, game::kFrameCounter)} * kTicksPerFrame);
}

// The window clock steps one frame each time: its own last time plus a frame, as both peers hold
// the same last time in console memory.
void window_clock_time(uint8_t* rdram, quorl_context* ctx) {
  if (synchronized_play()) return_time(ctx, quorl::read_u64(rdram, at(game::kWindowClockTime)) + kTicksPerFrame);
}

void advance_frame_clock(uint8_t* rdram, quorl_context*) {
  const uint32_t f = t_frame_clock.frame;
  const bool replay = replaying();
  if (!replay && (!synchronized_play() || rdram != t_frame_clock.rdram)) return;
  quorl::write_f32(rdram, at(game::kFrameTimeScale), 1.0f);
  wr32(rdram, game::kFrameCounter, clock_stopped(rdram) ? f : f + 1);
  if (replay) return;
  const uint64_t t = uint64_t{f} * kTicksPerFrame;
  for (uint32_t a : {game::kGameTimeAccumulator, game::kPreviousFrameTime, game::kClockBase}) {
    quorl::write_u64(rdram, at(a), t);
  }
}

void deterministic_seed(uint8_t*, quorl_context* ctx) {
  const HostServices& s = host_services();
  if (s.synchronized_boot_active()) ctx->gpr[quorl::r_a0] = s.agreed_boot_seed();
}

// ---- waits -------------------------------------------------------------------------------------

// The wait for the pad read the last frame asked for. Offline and in lockstep the controller
// thread makes it on the next retrace and the frame waits. In dedicated play every machine must
// give a frame the inputs of its own tick, and an authority replaying its journal or a client
// catching up on it runs frames faster than retraces come: there the frame makes the read itself,
// once per frame, as the controller thread does (the previous pads take the current ones, then the
// current ones the tick's inputs). A read the controller thread made between two frames, while no
// tick's inputs were given, only copied the current pads into the previous ones, as this does again.
// The other console threads (the scheduler, the audio and controller threads) still get their
// turn here, as they did while the frame waited: what has come for them is delivered and a thread
// above this one runs (the authority's loop gives them no other).
void await_pad_read(uint8_t* rdram, quorl_context* ctx) {
  if (!dedicated_play()) {
    game::offline_yield_while_busy_word_hook(rdram, ctx);
    return;
  }
  namespace pads = game::pads;
  for (uint32_t k = 0; k < 24; k += 4) wr32(rdram, pads::kPadsPrevious + k, rd32(rdram, pads::kPadsCurrent + k));
  tessim::read_controllers_now(rdram, pads::kPadsCurrent);
  wr32(rdram, pads::kPollRequest, 0);
  tessim::deliver_pending_external_messages(rdram);
  tessim::preempt_if_higher_ready(rdram);
}

void await_frame_record(uint8_t* rdram, quorl_context*) {
  const uint32_t g = rd32(rdram, game::gfx::kFrameGfxWord);
  while (rd32(rdram, g + game::gfx::frame_gfx::kPendingTask) != 0 && !dedicated_play()) tessim::yield_game_thread(rdram);
  game::start_frame_cursors(rdram);
}

}  // namespace

float effects_volume_setting() { return read_setting(&Settings::effects_volume); }
float music_volume_setting() { return read_setting(&Settings::music_volume); }
float screen_shake_setting() { return read_setting(&Settings::screen_shake); }
bool extended_visibility_setting() {
  const HostServices& s = host_services();
  if (s.synchronized_boot_active()) return s.session_settings().extended_visibility;
  if (s.dedicated_client_active()) return s.dedicated_match_settings().value_or(SessionSettings{}).extended_visibility;
  // Offline, and on the dedicated authority, which carries its own to its clients.
  return read_setting(&Settings::extended_visibility);
}
bool independent_turret_setting() {
  if (dedicated_play()) return false;
  return lockstep_turrets() || read_setting(&Settings::independent_turret);
}

bool lockstep_turrets() { return host_services().online_local_seat() >= 0; }

bool turret_axis_active(int port) {
  if (port < 0 || port > 3 || dedicated_play()) return false;
  if (lockstep_turrets()) return port < 2 && online_turrets[static_cast<size_t>(port)].load() != 0;
  if (port == 0 && mouse_turret_captured.load()) return true;
  return turret_axes[static_cast<size_t>(port)].load() != 0.0f;
}

float turret_axis(int port) {
  if (port < 0 || port > 3 || dedicated_play()) return 0.0f;
  if (lockstep_turrets()) {
    if (port >= 2) return 0.0f;
    const uint16_t bits = online_turrets[static_cast<size_t>(port)].load();
    return bits == turret_bits::right ? 1.0f : bits == turret_bits::left ? -1.0f : 0.0f;
  }
  return turret_axes[static_cast<size_t>(port)].load();
}

bool synchronized_play() { return host_services().synchronized_boot_active() || dedicated_play(); }

bool replay_probe_switch(const char* value) {
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

void install_native_hooks() {
  // The services record puts the online features' own slots in when it is first used; the host's
  // bodies go in after them.
  host_services();
  // The yielding waits.
  game::yield_while_busy_word_hook = await_pad_read;
  game::yield_until_ready_hook = game::offline_yield_until_ready_hook;
  game::await_frame_record_hook = await_frame_record;
  game::pick_free_buffer_hook = game::offline_pick_free_buffer_hook;
  // Audio bus volumes.
  game::set_bus_volume_hook = set_bus_volume;
  game::reapply_volumes_hook = reapply_volumes;
  // Settings, input and the frame-time helpers (the last ones read no host state).
  game::extended_visibility_cull_hook = extended_visibility_cull;
  game::extended_visibility_range_hook = extended_visibility_range;
  game::extended_visibility_distance_hook = extended_visibility_distance;
  game::raise_small_limit_hook = game::offline_raise_small_limit_hook;
  game::scale_screen_shake_hook = scale_screen_shake;
  game::begin_frame_draw_hook = begin_frame_draw;
  game::end_frame_draw_hook = end_frame_draw;
  game::turret_input_active_hook = turret_input_active;
  game::turret_turn_positive_hook = turret_turn_positive;
  game::turret_turn_negative_hook = turret_turn_negative;
  game::frame_accumulator_hook = game::offline_frame_accumulator_hook;
  game::force_flag_when_positive_hook = game::offline_force_flag_when_positive_hook;
  game::accumulate_whole_frames_hook = game::offline_accumulate_whole_frames_hook;
  game::frame_fraction_hook = game::offline_frame_fraction_hook;
  // Synchronized play.
  game::begin_game_frame_hook = begin_game_frame;
  game::end_game_frame_hook = end_game_frame;
  game::begin_frame_clock_hook = begin_frame_clock;
  game::set_deterministic_time_hook = set_deterministic_time;
  game::advance_frame_clock_hook = advance_frame_clock;
  game::window_clock_time_hook = window_clock_time;
  game::deterministic_seed_hook = deterministic_seed;
}

void reset_native_hooks() {
  g_requested_effects = kFullLevel;
  g_requested_music = kFullLevel;
  g_probe_switch = -1;
  t_frame_clock = {};
  t_probe.reset();
  g_shaken = {};
  g_drawn = {};
}

}  // namespace app
