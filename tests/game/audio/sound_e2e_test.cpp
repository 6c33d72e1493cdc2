// The game's sound from a cue to the host's audio file: a synthetic game boots through
// start_runtime; its main thread creates the game scheduler, runs soundInit over a synthetic
// cartridge (a bank with one looping ADPCM square wave and a cue block), plays a cue, halves the
// effects bus through the bus-volume hook and plays it again. The sound takes the whole road: the
// player's tick in audio thread 3, the game's audio hooks, the scheduler's SP task through the
// host's microcode lookup (n_aspMain), the runtime's audio interface and the host's SDL output on
// SDL's disk driver.
//
// Console time follows a ManualClock stepped one retrace at a time, each step once the game has
// done the previous one's work, and only while the device queue holds less than two device
// buffers; the disk device is slowed, so the queue never runs dry once the sound has begun and
// never grows into the backlog rules. The file is then exact
// enough to measure notes, sides, pitch and level.
//
// A second scenario holds the run token in the audio thread's frame for many retraces, as a busy
// machine can, and checks that the scheduler and the audio thread go on afterwards.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "app/audio_output.h"
#include "app/host_callbacks.h"
#include "app/host_services.h"
#include "game/audio/audio_manager.h"
#include "game/audio/player.h"
#include "game/audio/reverb.h"
#include "game/audio/synth.h"
#include "game/audio/microcode/aspmain.h"
#include "game/boot/boot.h"
#include "game/devices/devices.h"
#include "game/functions.h"
#include "game/hooks.h"
#include "game/system/romread.h"
#include "runtime/clock.h"
#include "runtime/messages.h"
#include "runtime/startup.h"
#include "runtime/threads.h"
#include "tests/game/audio/player_fixture.h"
#include "tests/game/audio/ucode_lists.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/cartridge.h"
#include "tests/support/manual_clock.h"
#include "tests/support/runtime_game.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/temp_dir.h"

namespace {
namespace sound_e2e_test {

namespace audio = game::audio;
namespace player = game::audio::player;
namespace sound = game::sound;
using playertest::Bytes;
using playertest::put_word;

constexpr uint32_t kRate = 22050;
constexpr double kTick = kRate / 60.0;     // samples of one player tick
constexpr size_t kDeviceBuffer = 1024;     // frames of one SDL device buffer
constexpr uint32_t kMainThreadFunc = 0x80071100;
constexpr uint32_t kMainRecord = 0x80380000, kMainStackTop = 0x80378000, kCallerStack = 0x80377000;
constexpr uint32_t kBootStack = 0x80201000;
constexpr uint32_t kMainQueueBuffer = 0x8021C080;
// Cartridge offsets of range entries 0, 1 and 3, and of the wave's samples (relative to the cue
// bank's sample address).
constexpr uint32_t kCueBankAt = 0x400000, kCueBlockAt = 0x401000, kDefaultBankAt = 0x402000;
constexpr uint32_t kSamplesAt = (sound::kCueBankRom & 0x1FFFFFFF) - 0x10000000;

uint32_t rd32(uint8_t* rdram, uint32_t a) { return quorl::read_u32(rdram, quorl::sign_extend32(a)); }
void wr32(uint8_t* rdram, uint32_t a, uint32_t v) { quorl::write_u32(rdram, quorl::sign_extend32(a), v); }
void wr16(uint8_t* rdram, uint32_t a, uint16_t v) { quorl::write_u16(rdram, quorl::sign_extend32(a), v); }

// The cue: an envelope at peak 127 with a release of 1, pan 0 and note 0 for 48 units, a rest of
// 48, pan 127 and note 12 for 48, the end.
Bytes cue_sequence() {
  using namespace playertest;
  return envelope({1, 127, 1, 127, 1, 127, 1}) + op(audio::kSeqPan, {0x00}) + note(0, 48) +
         note(player::kRest, 48) + op(audio::kSeqPan, {0xFF}) + note(12, 48) + end();
}

Bytes cue_block_bytes() {
  Bytes b(0x30, 0);
  put_word(b, audio::cue_block::kCount, 1);
  put_word(b, audio::cue_block::kWaveMap, 0x28);  // sound 0 -> wave 0
  put_word(b, audio::cue_block::kCues, 0x30);
  put_word(b, audio::cue_block::kCues + 4, 5);
  const Bytes sequence = cue_sequence();
  b.insert(b.end(), sequence.begin(), sequence.end());
  return b;
}

testsupport::CartridgeBuilder cartridge() {
  testsupport::CartridgeBuilder cart = gametest::boot_cartridge();
  const Bytes bank = playertest::square_wave_bank();
  cart.put(kCueBankAt, bank).put(kCueBlockAt, cue_block_bytes()).put(kDefaultBankAt, bank);
  cart.put(kSamplesAt, playertest::square_wave());
  return cart;
}

// After the code copy: the game data the sound path reads.
void on_init(uint8_t* rdram, quorl_context*) {
  wr32(rdram, player::kTvType, 1);
  const uint32_t ranges[] = {kCueBankAt, static_cast<uint32_t>(playertest::square_wave_bank().size()), kCueBlockAt,
                             static_cast<uint32_t>(cue_block_bytes().size()), 0, 0, kDefaultBankAt,
                             static_cast<uint32_t>(playertest::square_wave_bank().size())};
  for (uint32_t i = 0; i < std::size(ranges); ++i) wr32(rdram, sound::kRomRangeTable + 4 * i, ranges[i]);
  const uint32_t hooks[] = {0x80097794, 0x800977DC, 0x80097844};  // audioHookInit, WaitFrame, RunTask
  for (uint32_t i = 0; i < 3; ++i) wr32(rdram, sound::kHookTable + 4 * i, hooks[i]);

  // The microcode's data segment: the jump table, the mix weight and a resampler table that takes
  // one tap whole; the player's tables inside it.
  const uint32_t data = audio::manager::kMicrocodeData;
  for (uint32_t a = 0; a < audio::manager::kMicrocodeDataSize; a += 4) wr32(rdram, data + a, 0);
  const std::vector<uint8_t> segment = ucodetest::data_segment();
  for (uint32_t a = 0; a < 0x20; a += 2) {
    wr16(rdram, data + a, static_cast<uint16_t>(segment[a] << 8 | segment[a + 1]));
  }
  wr16(rdram, data + audio::rsp::asp::kMixWeight, 0x7FFF);
  for (uint32_t entry = 0; entry < 64; ++entry) wr16(rdram, data + audio::rsp::asp::kResampleTable + 8 * entry + 4, 0x7FFF);
  for (uint32_t i = 0; i < audio::kEqualPowerLength; ++i) {
    wr16(rdram, audio::kEqualPower + 2 * i, static_cast<uint16_t>(synthtest::equal_power(static_cast<int>(i))));
  }
  wr32(rdram, audio::reverb::kStartUpPreset, 0);  // no sections
  wr32(rdram, audio::reverb::kStartUpPreset + 4, 1000);
  wr32(rdram, audio::reverb::kPresetCount, 0);
  wr32(rdram, audio::reverb::kPresetList, 0);
  for (size_t i = 0; i < std::size(audio::kSequenceCommands); ++i) {
    wr32(rdram, player::kCommandTable + 4 * static_cast<uint32_t>(i), audio::kSequenceCommands[i].vram);
  }
  for (const synthtest::DataDouble& d : synthtest::synth_doubles()) quorl::write_f64(rdram, quorl::sign_extend32(d.vram), d.value);
  for (const synthtest::DataDouble& d : playertest::player_doubles()) quorl::write_f64(rdram, quorl::sign_extend32(d.vram), d.value);
  quorl::write_f64(rdram, quorl::sign_extend32(audio::player_data::kFineTuneScale), 16.0);
}

// ---- the scenario on the game's threads ---------------------------------------------------------

std::atomic<uint32_t> g_handles[2] = {};
std::atomic<bool> g_sound_over{false};
// How far the main thread has come.
enum Step : int { kNotBooted, kBooted, kSoundReady, kScheduled, kPlaying };
std::atomic<int> g_step{kNotBooted};
std::atomic<uint8_t*> g_rdram{nullptr};

uint32_t call(uint8_t* rdram, uint32_t vram, std::initializer_list<uint32_t> regs, std::initializer_list<uint32_t> stack = {}) {
  return static_cast<uint32_t>(testsupport::boot_call(rdram, vram, regs, kCallerStack, stack));
}

uint32_t retraces(uint8_t* rdram) { return rd32(rdram, game::sched::kBlock + game::sched::kRetraceCount); }

// Until the cue channels are quiet and half a second more has passed.
void wait_for_the_end(uint8_t* rdram) {
  while (call(rdram, audio::kMusicPlayerCountActive.vram, {1}) != 0) tessim::yield_game_thread(rdram);
  const uint32_t from = retraces(rdram);
  while (retraces(rdram) - from < 30) tessim::yield_game_thread(rdram);
}

void main_thread(uint8_t* rdram, quorl_context*) {
  g_rdram = rdram;
  g_step = kBooted;
  // As gameInit: the sound first, then the scheduler (two retraces an audio frame).
  call(rdram, game::os::kCreateMesgQueue, {romread::kMainMessageQueue, kMainQueueBuffer, 8});
  call(rdram, game::callee::kSoundInit, {});
  g_step = kSoundReady;
  call(rdram, game::callee::kCreateScheduler, {3, 30, 2, 1}, {2});
  g_step = kScheduled;
  // The cue starts once the output holds a device buffer, so that the notes never wait for it.
  while (app::queued_audio_frames() < kDeviceBuffer) tessim::yield_game_thread(rdram);
  g_step = kPlaying;
  g_handles[0] = call(rdram, game::callee::kPlaySoundCue, {0});
  wait_for_the_end(rdram);

  quorl_context ctx;
  quorl::init_context(&ctx);
  ctx.gpr[quorl::r_a0] = sound::kBusEffects;
  ctx.gpr[quorl::r_a1] = quorl::read_u16(rdram, quorl::sign_extend32(player::kEffectsVolume)) / 2;
  ctx.gpr[quorl::r_sp] = quorl::sign_extend32(kCallerStack);
  game::set_bus_volume_hook(rdram, &ctx);
  g_handles[1] = call(rdram, game::callee::kPlaySoundCue, {0});
  wait_for_the_end(rdram);
  g_sound_over = true;
  for (;;) tessim::yield_game_thread(rdram);
}

void boot_stub(uint8_t* rdram, quorl_context*) {
  testsupport::boot_call(rdram, game::os::kCreateThread, {kMainRecord, 2, kMainThreadFunc, 0}, kBootStack,
                         {kMainStackTop, 10});
  testsupport::boot_call(rdram, game::os::kStartThread, {kMainRecord}, kBootStack);
}

void update_slot(void*) {
  static bool started = false;
  if (!std::exchange(started, true)) quorl::request_game_start(gametest::kBootGameId, "");
}

// ---- pacing ---------------------------------------------------------------------------------------

testsupport::ManualClock g_clock;
std::mutex g_vi_mutex;
std::condition_variable g_vi_cv;
uint64_t g_vi_count = 0;

void count_retrace() {
  {
    std::lock_guard lock(g_vi_mutex);
    ++g_vi_count;
  }
  g_vi_cv.notify_all();
}

constexpr auto kBound = std::chrono::seconds(60);

// Stereo frames the game has handed to the output.
std::atomic<uint64_t> g_frames_sent{0};

void count_and_queue(const int16_t* samples, size_t count) {
  app::host_services().queue_audio_samples(samples, count);
  g_frames_sent += count / 2;
}

namespace burst {
extern std::atomic<int> g_phase;
}

// Ends the scenario with the state the sound path was left in.
void fail(const char* what) {
  std::fprintf(stderr, "%s (main thread at step %d, %zu frames queued)\n", what, g_step.load(),
               app::queued_audio_frames());
  if (uint8_t* rdram = g_rdram; rdram != nullptr) {
    namespace sc = game::sched;
    namespace mq = tessim::message_queue;
    std::fprintf(stderr,
                 "scheduler: %u retraces, audio task %08X; pending audio task %08X; tick queue: %u messages, "
                 "sender waiting %08X; waiting for a tick %08X, for its task %08X; %llu audio tasks run; "
                 "burst phase %d\n",
                 rd32(rdram, sc::kBlock + sc::kRetraceCount), rd32(rdram, sc::kBlock + sc::kAudioTask),
                 rd32(rdram, sound::kPendingAudioTask), rd32(rdram, sound::kTickQueue + mq::kCount),
                 rd32(rdram, sound::kTickQueue + mq::kSenders), rd32(rdram, sound::kTickQueue + mq::kReceivers),
                 rd32(rdram, sound::kDoneQueue + mq::kReceivers),
                 static_cast<unsigned long long>(app::boot_counters().rsp_requests.load()), burst::g_phase.load());
  }
  testsupport::end_boot_scenario(4);
}

// Waits for the device queue to fall under two device buffers; the queue tells no one, so this
// looks again every millisecond, for at most kBound.
void wait_for_room() {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (app::queued_audio_frames() >= 2 * kDeviceBuffer) {
    if (std::chrono::steady_clock::now() > deadline) fail("the audio device stopped taking samples");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Polls `done` (nothing announces it) for at most kBound.
template <typename Done>
void poll(Done done, const char* what) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) fail(what);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

uint32_t receiver(uint8_t* rdram, uint32_t queue) { return rd32(rdram, queue + tessim::message_queue::kReceivers); }

namespace burst {
// How far the scenario of retraces that come while the audio thread holds the run token has come;
// kOff in the other one.
enum Phase : int { kOff, kArmed, kHeld, kFirstBurstPosted, kFirstBurstDelivered, kSecondBurstPosted, kReleased };
std::atomic<int> g_phase{kOff};
}  // namespace burst

// Moves console time to retrace r (the first whole millisecond at or after r / 60 s, where the VI
// Thread's millisecond sleep ends) and waits until the game has done its work for it: the VI
// Thread has run it, the scheduler has taken it and waits again, and the audio thread waits again,
// for its tick or for its task to be run (or is held in its frame by the other scenario). The
// scheduler ticks the audio thread on every retrace until the frame's task is published, so
// retraces that came faster than the game works would pile ticks up until the scheduler blocks on
// the full tick queue.
void step_retrace(uint64_t r) {
  const int step = g_step;
  uint8_t* rdram = g_rdram;
  const uint32_t scheduled = step >= kScheduled ? retraces(rdram) : 0;
  {
    std::unique_lock lock(g_vi_mutex);
    const uint64_t seen = g_vi_count;
    g_clock.set_ns((r * 1'000'000'000 / 60 + 999'999) / 1'000'000 * 1'000'000);
    if (!g_vi_cv.wait_for(lock, kBound, [&] { return g_vi_count > seen; })) fail("the VI Thread missed a retrace");
  }
  if (step >= kScheduled) {
    // Taken and done with: the scheduler waits on its queue again, so the retrace's tick was sent.
    // Once the other scenario's audio thread holds the token inside its frame (it can take it
    // before the scheduler has run this retrace), nothing else runs: the retrace waits with the
    // burst that follows.
    poll(
        [&] {
          return (retraces(rdram) != scheduled && receiver(rdram, game::sched::kBlock) == game::sched::kThread) ||
                 burst::g_phase == burst::kHeld;
        },
        "the scheduler missed a retrace");
  }
  if (step >= kSoundReady) {
    const uint32_t thread = audio::manager::kThread;
    poll(
        [&] {
          return receiver(rdram, sound::kTickQueue) == thread || receiver(rdram, sound::kDoneQueue) == thread ||
                 burst::g_phase == burst::kHeld;
        },
        "the audio thread stopped");
  }
}

// ---- the file -------------------------------------------------------------------------------------

struct Stretch {
  size_t begin = 0, end = 0;  // frames
  size_t length() const { return end - begin; }
};

struct Channels {
  std::vector<int16_t> left, right;
};

Channels read_samples(const std::filesystem::path& file) {
  const std::vector<unsigned char> bytes = testsupport::read_file(file);
  Channels c;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    c.left.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    c.right.push_back(static_cast<int16_t>(bytes[i + 2] | bytes[i + 3] << 8));
  }
  return c;
}

bool audible(int16_t s) { return s > 2 || s < -2; }

// The stretches where either side is audible, split where both are silent for 64 frames or more.
std::vector<Stretch> stretches(const Channels& c) {
  std::vector<Stretch> out;
  size_t quiet = 0;
  for (size_t i = 0; i < c.left.size(); ++i) {
    if (audible(c.left[i]) || audible(c.right[i])) {
      if (out.empty() || quiet >= 64) out.push_back({i, i + 1});
      out.back().end = i + 1;
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return out;
}

// The steady part of a note: without its first and last two ticks.
Stretch steady(const Stretch& s) {
  const size_t margin = static_cast<size_t>(2 * kTick);
  return {s.begin + margin, s.end - margin};
}

double rms(const std::vector<int16_t>& side, const Stretch& s) {
  double sum = 0;
  for (size_t i = s.begin; i < s.end; ++i) sum += static_cast<double>(side[i]) * side[i];
  return std::sqrt(sum / static_cast<double>(s.length()));
}

double crossings_per_second(const std::vector<int16_t>& side, const Stretch& s) {
  int crossings = 0, last = 0;
  for (size_t i = s.begin; i < s.end; ++i) {
    const int sign = side[i] > 0 ? 1 : side[i] < 0 ? -1 : 0;
    if (sign != 0 && last != 0 && sign != last) ++crossings;
    if (sign != 0) last = sign;
  }
  return crossings * static_cast<double>(kRate) / static_cast<double>(s.length());
}

bool silent(const std::vector<int16_t>& side, const Stretch& s) {
  for (size_t i = s.begin; i < s.end; ++i) {
    if (audible(side[i])) return false;
  }
  return true;
}

void check_file(const std::filesystem::path& file) {
  const Channels c = read_samples(file);
  const std::vector<Stretch> found = stretches(c);
  std::fprintf(stderr, "%zu frames written\n", c.left.size());
  for (const Stretch& s : found) {
    std::fprintf(stderr, "sound at %zu..%zu (%.2f ticks), RMS %.0f / %.0f, crossings %.0f / %.0f per s\n", s.begin,
                 s.end, s.length() / kTick, rms(c.left, steady(s)), rms(c.right, steady(s)),
                 crossings_per_second(c.left, steady(s)), crossings_per_second(c.right, steady(s)));
  }
  // Two playings of two notes, and silence before, between and after them (half a second at least).
  BOOT_CHECK(found.size() == 4);
  BOOT_CHECK(c.left.size() - found[3].end > kRate / 2);
  for (size_t n = 0; n < 4; ++n) {
    const Stretch& s = found[n];
    const bool low = n % 2 == 0;  // note 0 on the left, note 12 on the right
    const std::vector<int16_t>& heard = low ? c.left : c.right;
    const std::vector<int16_t>& other = low ? c.right : c.left;
    // Its 0.5 s and, for the first note, the release and the volume ramp; the sequence's end
    // stops the second at once. Voices start and stop on the synthesizer's 184-sample pieces.
    BOOT_CHECK(s.length() >= 30 * kTick - 184 && s.length() <= 33 * kTick);
    BOOT_CHECK(silent(other, s));
    BOOT_CHECK(rms(heard, steady(s)) > 1000);
    const double want = low ? 1378 : 2756;
    BOOT_CHECK(std::abs(crossings_per_second(heard, steady(s)) - want) <= 0.02 * want);
  }
  // The playings last alike, note by note within one 184-sample piece, and from the first note's
  // start to the second's end within a piece at either end: a dropped or repeated buffer of 736
  // frames would show.
  auto close = [](size_t a, size_t b, size_t within) { return (a > b ? a - b : b - a) <= within; };
  BOOT_CHECK(close(found[0].length(), found[2].length(), 184));
  BOOT_CHECK(close(found[1].length(), found[3].length(), 184));
  BOOT_CHECK(close(found[1].end - found[0].begin, found[3].end - found[2].begin, 2 * 184));
  // Half the bus volume, squared by the synthesizer: a quarter of the level.
  for (size_t n = 0; n < 2; ++n) {
    const std::vector<int16_t>& heard = n == 0 ? c.left : c.right;
    const double ratio = rms(heard, steady(found[n + 2])) / rms(heard, steady(found[n]));
    std::fprintf(stderr, "note %zu: second playing at %.3f of the first\n", n, ratio);
    BOOT_CHECK(ratio >= 0.225 && ratio <= 0.275);
  }
}

// Steps console time while the device has room, until the sound is over and a second more has
// been played; then closes the device (its thread writes what it took) and checks the file.
void pace_and_check(const std::filesystem::path& file) {
  uint64_t r = 1, start = 0, over_at = 0;
  // The start-up is bounded in real time (a starved main thread may see many retraces go by), the
  // sound by a minute of console time from its start.
  constexpr uint64_t kLongest = 60 * 60;
  const auto start_up_deadline = std::chrono::steady_clock::now() + kBound;
  for (;; ++r) {
    if (start == 0 && g_step == kPlaying) start = r;
    if (start == 0 && std::chrono::steady_clock::now() > start_up_deadline) fail("the sound never started");
    if (start != 0 && r - start > kLongest) fail("the sound did not end within a minute of console time");
    wait_for_room();
    step_retrace(r);
    // A second of what the game sends after the sound, counted where it reaches the output:
    // the game's threads may lag the retraces on a busy machine.
    if (g_sound_over && over_at == 0) over_at = g_frames_sent;
    if (over_at != 0 && g_frames_sent - over_at >= kRate) break;
  }
  // The device writes what it holds before it closes.
  poll([] { return app::queued_audio_frames() == 0; }, "the audio device stopped taking samples");
  app::close_audio_device();
  BOOT_CHECK(g_handles[0] == 1);
  BOOT_CHECK(g_handles[1] == 2);
  check_file(file);
  testsupport::end_boot_scenario(0);
}

// Puts console time on the scenario's clock and registers the cartridge the boot stub starts.
void register_cartridge() {
  tessim::set_clock(&g_clock);
  GameEntry entry;
  entry.game_id = gametest::kBootGameId;
  entry.entry_address = quorl::sign_extend32(game::kGameEntryPoint);
  entry.entry_function = boot_stub;
  entry.on_init_callback = on_init;
  BOOT_CHECK(testsupport::register_boot_image(entry, cartridge().bytes()));
}

void sound_scenario() {
  testsupport::TempDir dir;
  testsupport::use_boot_folder(dir.path());
  const std::filesystem::path file = dir.path() / "sound.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  // ms per device buffer: under a quarter of real speed, so the two buffers the pacing keeps
  // queued last 400 ms, longer than a busy machine keeps the game's threads waiting.
  setenv("SDL_DISKAUDIODELAY", "200", 1);
  BOOT_CHECK(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0);
  register_cartridge();
  testsupport::SyntheticGame synthetic;
  // Neither the controller thread nor the frame code is started: the scheduler's retrace notice
  // and rumble stop do nothing, and it finds no framebuffer in any slot and no frame task.
  gametest::add_game_tables(synthetic, {{game::kGameEntryPoint, boot_stub},
                                        {kMainThreadFunc, main_thread},
                                        {0x80098AFC, gametest::answer_zero},
                                        {0x80098BF8, gametest::answer_zero},
                                        {game::frame::kGetFbSlot, gametest::answer_zero},
                                        {game::frame::kSetFbSlot, gametest::answer_zero},
                                        {game::frame::kTakeFrameTask, gametest::answer_zero}});
  synthetic.register_sections();

  const app::HostServices& host = app::host_services();
  BOOT_CHECK(host.audio_microcode != nullptr);
  quorl::RuntimeConfig config = testsupport::boot_config();
  config.rsp.get_rsp_microcode = app::lookup_rsp_microcode;
  config.renderer.create_render_context = app::create_headless_renderer;
  config.audio.set_frequency = host.open_audio_device;
  config.audio.queue_samples = count_and_queue;
  config.audio.queued_frames = host.queued_audio_frames;
  config.events.vi = count_retrace;
  config.gfx.update_gfx = update_slot;
  std::thread pacer(pace_and_check, file);
  pacer.detach();
  quorl::start_runtime(config);
  fail("the runtime ended before the check");
}

// ---- retraces that come while the audio thread holds the run token -------------------------------

// A console thread can keep the run token for many retraces (its native thread waits for a core of
// a busy machine, a level load decompresses, an online frame waits for its peer), and the retraces
// that come meanwhile wait to be delivered. Had they all been delivered together, the scheduler
// would take them one after the other, ticking the audio thread on each while its frame's task is
// not yet published: eight fill the tick queue, the next blocks the scheduler, and once the audio
// thread waits for its task nothing runs the scheduler again (the game's main thread would wait
// for its frame for ever). Here the audio thread holds the token inside its frame, where the
// frame's sample DMA would deliver what came, twice: for twelve retraces, then for three more.
// Afterwards every retrace is taken and the audio frames go on.
namespace burst {

constexpr int kFirstBurst = 12, kSecondBurst = 3;
std::mutex g_mutex;
std::condition_variable g_cv;
quorl_func* g_choose_frame_samples = nullptr;  // the real one

void set_phase(int phase) {
  {
    std::lock_guard lock(g_mutex);
    g_phase = phase;
  }
  g_cv.notify_all();
}

void await_phase(int phase, const char* what) {
  std::unique_lock lock(g_mutex);
  if (!g_cv.wait_for(lock, kBound, [&] { return g_phase >= phase; })) fail(what);
}

// A send of the audio thread, as its frame's sample DMA makes them: the external messages are
// delivered first and a thread above it runs.
constexpr uint32_t kScratchQueue = 0x80381000, kScratchBuffer = 0x80381020;
void send_from_the_frame(uint8_t* rdram) {
  tessim::send_message(rdram, kScratchQueue, 0, 0);
  tessim::receive_message(rdram, kScratchQueue, 0, 0);
}

void holding_choose_frame_samples(uint8_t* rdram, quorl_context* ctx) {
  int armed = kArmed;
  if (g_phase.compare_exchange_strong(armed, kHeld)) {
    tessim::create_message_queue(rdram, kScratchQueue, kScratchBuffer, 1);
    g_cv.notify_all();
    await_phase(kFirstBurstPosted, "the first burst was not posted");
    send_from_the_frame(rdram);
    set_phase(kFirstBurstDelivered);
    await_phase(kSecondBurstPosted, "the second burst was not posted");
    send_from_the_frame(rdram);
    set_phase(kReleased);
  }
  g_choose_frame_samples(rdram, ctx);
}

void main_thread(uint8_t* rdram, quorl_context*) {
  g_rdram = rdram;
  call(rdram, game::os::kCreateMesgQueue, {romread::kMainMessageQueue, kMainQueueBuffer, 8});
  call(rdram, game::callee::kSoundInit, {});
  // From here each retrace waits for the audio thread to wait again: the scheduler ticks it from
  // its first retrace, before this thread gets back to say it is scheduled.
  g_step = kSoundReady;
  call(rdram, game::callee::kCreateScheduler, {3, 30, 2, 1}, {2});
  g_step = kScheduled;
  for (;;) tessim::yield_game_thread(rdram);
}

// Moves console time to retrace r and waits only for the VI Thread to have run it.
void post_retrace(uint64_t r) {
  std::unique_lock lock(g_vi_mutex);
  const uint64_t seen = g_vi_count;
  g_clock.set_ns((r * 1'000'000'000 / 60 + 999'999) / 1'000'000 * 1'000'000);
  if (!g_vi_cv.wait_for(lock, kBound, [&] { return g_vi_count > seen; })) fail("the VI Thread missed a retrace");
}

uint64_t audio_tasks() { return app::boot_counters().rsp_requests.load(); }

void pace() {
  uint64_t r = 1;
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (g_step < kScheduled || audio_tasks() < 4) {
    if (std::chrono::steady_clock::now() > deadline) fail("the audio thread never ran its tasks");
    step_retrace(r++);
  }
  set_phase(kArmed);
  while (g_phase != kHeld) {
    if (std::chrono::steady_clock::now() > deadline) fail("the audio thread never began another frame");
    step_retrace(r++);
  }
  for (int i = 0; i < kFirstBurst; ++i) post_retrace(r++);
  set_phase(kFirstBurstPosted);
  await_phase(kFirstBurstDelivered, "the first burst was not delivered");
  for (int i = 0; i < kSecondBurst; ++i) post_retrace(r++);
  set_phase(kSecondBurstPosted);
  await_phase(kReleased, "the audio thread kept the token");
  // Every retrace from here is taken and the audio thread waits again after it, for a second at
  // least and until twenty more audio tasks have run (one every two retraces while the task thread
  // keeps up, later on a busy machine).
  const uint64_t tasks = audio_tasks(), released = r;
  while (r - released < 60 || audio_tasks() - tasks < 20) {
    if (r - released > 60 * 60) fail("the audio tasks stopped");
    step_retrace(r++);
  }
  testsupport::end_boot_scenario(0);
}

void scenario() {
  testsupport::TempDir dir;
  testsupport::use_boot_folder(dir.path());
  register_cartridge();
  testsupport::SyntheticGame synthetic;
  const gametest::RuntimeTables tables =
      gametest::add_game_tables(synthetic, {{game::kGameEntryPoint, boot_stub},
                                            {kMainThreadFunc, main_thread},
                                            {audio::kChooseFrameSamples.vram, holding_choose_frame_samples},
                                            {0x80098AFC, gametest::answer_zero},
                                            {0x80098BF8, gametest::answer_zero},
                                            {game::frame::kGetFbSlot, gametest::answer_zero},
                                            {game::frame::kSetFbSlot, gametest::answer_zero},
                                            {game::frame::kTakeFrameTask, gametest::answer_zero}});
  g_choose_frame_samples = tables.real.at(audio::kChooseFrameSamples.vram);
  synthetic.register_sections();

  quorl::RuntimeConfig config = testsupport::boot_config();
  config.rsp.get_rsp_microcode = app::lookup_rsp_microcode;
  config.renderer.create_render_context = app::create_headless_renderer;
  config.events.vi = count_retrace;
  config.gfx.update_gfx = update_slot;
  std::thread pacer(pace);
  pacer.detach();
  quorl::start_runtime(config);
  fail("the runtime ended before the check");
}

}  // namespace burst

TEST(SoundEndToEnd, RetracesThatCameWhileTheAudioThreadHeldTheTokenNeverBlockTheScheduler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(burst::scenario(), ::testing::ExitedWithCode(0), "");
}

TEST(SoundEndToEnd, ACuePlaysThroughThePlayerTheMicrocodeAndTheSdlOutput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(sound_scenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace sound_e2e_test
}  // namespace
