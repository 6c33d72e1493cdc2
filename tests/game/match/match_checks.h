#pragma once
// What the match run checks beside its screens and digests: the sound of its cues, the runtime's
// fault reports and the display side's walk of the game's lists.
//
// The sound: the cartridge holds a cue bank of one ADPCM square wave and a cue block whose every
// cue plays one short note of it and ends, so every cue the game starts (menu ticks, weapon shots,
// engines, pick-ups, ...) sounds through the player, the synthesizer and the audio microcode. The
// cue starts are watched (playSoundCue, playSoundCueWithLevels, playSoundAt: the real function,
// then its handle noted), and every audio buffer the game hands the audio interface is looked at
// on the audio thread: whether it is silent, and which noted cues still hold a channel. A cue must
// sound (a buffer with samples while it plays), and must end within kCueLife of output.
//
// The runtime's faults: everything the runtime reports goes to the error stream (stdout is joined
// to it), which the death test's matcher reads whole, also what a fatal report printed just before
// it ended the process; the host's error slots are recorded too and must stay unused.
//
// The display side: every graphics task's list is walked by the display interpreter over console
// memory as the renderer's display side does it, with the F3DEX2 family the game's lists are
// written for (the synthetic cartridge holds no microcode text to identify); every command must
// have a handler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/audio/microcode/aspmain.h"
#include "game/audio/player.h"
#include "game/audio/reverb.h"
#include "game/audio/synth.h"
#include "game/devices/devices.h"
#include "game/hooks.h"
#include "game/units/units.h"
#include "renderer/display/gbi.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/rsp.h"
#include "renderer/display/state.h"
#include "game/gameplay/clock.h"
#include "runtime/startup.h"
#include "tests/game/audio/player_fixture.h"
#include "tests/game/frontend/front_end_cartridge.h"
#include "tests/runtime/fake_renderer.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/cartridge.h"

namespace matchchecks {

using namespace fecart;
namespace audio = game::audio;
namespace sound = game::sound;
using playertest::Bytes;
using playertest::put_word;

// ---- the cue bank and the cue block -------------------------------------------------------------

// Cartridge offsets of sound range entries 0 (the cue bank), 1 (the cue block) and 3 (the default
// bank), and of the wave's samples (at the cue bank's sample address).
constexpr uint32_t kCueBankAt = 0x5C0000, kCueBlockAt = 0x5C1000, kDefaultBankAt = 0x5C2000;
constexpr uint32_t kSamplesAt = (sound::kCueBankRom & 0x1FFFFFFF) - 0x10000000;
constexpr uint32_t kCueCount = 128;   // every cue number the game's code names is below it
constexpr uint32_t kOutputRate = 22050;
constexpr uint32_t kUnitTypes = 15;  // the unit types' pitch words, up to the weapon table
// The longest a cue may hold a channel: its note lasts a fraction of a second.
constexpr uint64_t kCueLife = 2 * kOutputRate;

// Every cue: an envelope at peak 127 with a release of 1, one note for 24 units, the end. With
// g_held_note (a faulty bank) the note is held for ever.
inline bool g_held_note = false;
inline Bytes cue_block_bytes() {
  using namespace playertest;
  const uint32_t wave_map = audio::cue_block::kCues + audio::cue_block::kCueSize * kCueCount;
  const uint32_t sequence_at = wave_map + 8;
  Bytes b(sequence_at, 0);
  put_word(b, audio::cue_block::kCount, kCueCount);
  put_word(b, audio::cue_block::kWaveMap, wave_map);  // sound 0 -> wave 0
  for (uint32_t c = 0; c < kCueCount; ++c) {
    put_word(b, audio::cue_block::kCues + audio::cue_block::kCueSize * c, sequence_at);
    put_word(b, audio::cue_block::kCues + audio::cue_block::kCueSize * c + 4, 5);
  }
  const uint32_t units = g_held_note ? audio::player::kHold : 24;
  const Bytes sequence = envelope({1, 127, 1, 127, 1, 127, 1}) + note(0, units) + end();
  b.insert(b.end(), sequence.begin(), sequence.end());
  return b;
}

// The sound data of the match: the banks and the cue block in the cartridge with the range table
// that names them, and the game data the player, the synthesizer and the microcode read (the
// sequence commands' handlers, their constants, the equal-power pan table, the microcode's mix
// weight and resampler taps, a start-up reverb preset without sections).
inline void put_sound_bank(GameData& d, testsupport::CartridgeBuilder& cart) {
  const Bytes bank = playertest::square_wave_bank(), block = cue_block_bytes();
  BOOT_CHECK(block.size() <= sound::kCueBlockSize && bank.size() <= sound::kCueBankSize);
  cart.put(kCueBankAt, bank).put(kCueBlockAt, block).put(kDefaultBankAt, bank).put(kSamplesAt, playertest::square_wave());
  const uint32_t bank_bytes = static_cast<uint32_t>(bank.size()), block_bytes = static_cast<uint32_t>(block.size());
  const uint32_t ranges[] = {kCueBankAt, bank_bytes, kCueBlockAt, block_bytes, 0, 0, kDefaultBankAt, bank_bytes};
  for (uint32_t i = 0; i < std::size(ranges); ++i) d.u32(sound::kRomRangeTable + 4 * i, ranges[i]);

  const uint32_t data = audio::manager::kMicrocodeData;
  d.u16(data + audio::rsp::asp::kMixWeight, 0x7FFF);
  for (uint32_t entry = 0; entry < 64; ++entry) d.u16(data + audio::rsp::asp::kResampleTable + 8 * entry + 4, 0x7FFF);
  for (uint32_t i = 0; i < audio::kEqualPowerLength; ++i) {
    d.u16(audio::kEqualPower + 2 * i, static_cast<uint16_t>(synthtest::equal_power(static_cast<int>(i))));
  }
  d.words(audio::reverb::kStartUpPreset, {0, 1000});
  d.words(audio::reverb::kPresetCount, {0, 0});
  for (size_t i = 0; i < std::size(audio::kSequenceCommands); ++i) {
    d.u32(audio::player::kCommandTable + 4 * static_cast<uint32_t>(i), audio::kSequenceCommands[i].vram);
  }
  auto put_double = [&](uint32_t vram, double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    d.words(vram, {static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits)});
  };
  for (const synthtest::DataDouble& v : synthtest::synth_doubles()) put_double(v.vram, v.value);
  for (const synthtest::DataDouble& v : playertest::player_doubles()) put_double(v.vram, v.value);
  put_double(audio::player_data::kFineTuneScale, 16.0);
  // The loudness of a point heard from a view, C / (C + K d) for the squared distance d, heard
  // above T; a positional cue's level is its volume times the loudness times F.
  for (auto [c, k, t] : {std::array{sound::kLoudC, sound::kLoudK, sound::kLoudT},
                         std::array{sound::kCueC, sound::kCueK, sound::kCueT}}) {
    put_double(c, 250000.0);
    put_double(k, 1.0);
    put_double(t, 0.01);
  }
  d.u32(sound::kCueF, std::bit_cast<uint32_t>(32767.0f));
  // The engine and boost sounds of a pad-driven unit: the engine's pitch is (q + offset) / divisor
  // times its type's pitch for the unit's share q of its top speed, the boost sounds above the
  // threshold at (q - offset) x 2 x its level. (Zeros would give every engine a NaN pitch.)
  namespace ud = game::units::unit_data;
  d.u32(ud::kPitchOffset, std::bit_cast<uint32_t>(1.0f));
  d.u32(ud::kPitchDivisor, std::bit_cast<uint32_t>(2.0f));
  put_double(ud::kBoostThreshold, 0.9);
  d.u32(ud::kBoostOffset, std::bit_cast<uint32_t>(0.5f));
  d.u32(ud::kBoostLevel, std::bit_cast<uint32_t>(100.0f));
  for (uint32_t type = 0; type < kUnitTypes; ++type) d.u32(ud::kTypePitches + 4 * type, std::bit_cast<uint32_t>(1.0f));
}

// ---- the cues the game starts and the sound they make -------------------------------------------

// Console memory, as the runtime hands it to the renderer it makes.
inline std::atomic<uint8_t*> g_console{nullptr};
// The game flow's mode of the match (its set-up, introduction, gameplay and results), and the
// handle of a positional cue too faint to be heard (none started).
constexpr uint32_t kMatchMode = 1, kNotHeard = 0xFFFFFFFF;

struct CueStart {
  uint32_t cue = 0, handle = 0;
  bool in_match = false;       // started in the match's game mode
  uint32_t state = 0;          // the game flow's state then
  uint64_t started = 0;        // output position (stereo frames) at the start
  uint64_t ended = 0;          // where it held no channel any more; 0 while it does
  bool sounded = false;        // a buffer with samples came while it held a channel
};

struct Sound {
  std::vector<CueStart> cues;
  uint64_t frames = 0;             // stereo frames handed to the audio interface
  uint64_t loud_buffers = 0, buffers = 0;
  uint64_t first_loud = 0;         // output position of the first buffer with samples (+1), 0 none
  bool quiet_after_loud = false;   // a silent buffer followed one with samples
  size_t open = 0;                 // cues[open..] may still hold a channel
};
inline std::mutex g_sound_mutex;
inline Sound g_sound;  // guarded by g_sound_mutex

// The handle of one cue start; no channel free or a positional cue too faint to hear gives none.
inline void note_cue(uint32_t cue, uint32_t handle, bool in_match, uint32_t state) {
  if (handle == 0 || handle == kNotHeard) return;
  std::lock_guard lock(g_sound_mutex);
  g_sound.cues.push_back(
      {.cue = cue, .handle = handle, .in_match = in_match, .state = state, .started = g_sound.frames});
}
template <uint32_t kVram>
void start_cue(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cue = static_cast<uint32_t>(ctx->gpr[quorl::r_a0]);
  g_real.at(kVram)(rdram, ctx);
  note_cue(cue, static_cast<uint32_t>(ctx->gpr[quorl::r_v0]), rd(rdram, game::flow::kCurrentMode) == kMatchMode,
           rd(rdram, game::flow::kCurrentState));
}
constexpr uint32_t kPlaySoundCue = 0x800979F4, kPlaySoundCueWithLevels = 0x80097A6C, kPlaySoundAt = 0x80097FB4;
inline void watch_sound(std::map<uint32_t, quorl_func*>& watch) {
  watch[kPlaySoundCue] = start_cue<kPlaySoundCue>;
  watch[kPlaySoundCueWithLevels] = start_cue<kPlaySoundCueWithLevels>;
  watch[kPlaySoundAt] = start_cue<kPlaySoundAt>;
}

// Whether a cue channel of the player still runs the sequence of `handle`.
inline bool holds_channel(const uint8_t* rdram, uint32_t handle) {
  namespace ch = audio::channel;
  const int32_t count = static_cast<int32_t>(rd(rdram, audio::player::kChannelCount));
  const uint32_t channels = rd(rdram, audio::player::kChannels);
  for (int32_t n = audio::player::kControlChannels; n < count && n < 64; ++n) {
    const uint32_t c = channels + ch::kSize * static_cast<uint32_t>(n);
    if (rd(rdram, c + ch::kHandle) != handle || rd(rdram, c + ch::kCueBlock) == 0) continue;
    if (rd(rdram, c + ch::kSequence) != 0) return true;
  }
  return false;
}

// The audio interface's buffer, on the audio thread (which holds the game's run token, so the
// player's records are still).
inline void look_at_buffer(const int16_t* samples, size_t count) {
  const uint8_t* rdram = g_console.load();
  bool loud = false;
  for (size_t i = 0; i < count && !loud; ++i) loud = samples[i] != 0;
  std::lock_guard lock(g_sound_mutex);
  Sound& s = g_sound;
  ++s.buffers;
  if (loud) {
    ++s.loud_buffers;
    if (s.first_loud == 0) s.first_loud = s.frames + 1;
  } else if (s.loud_buffers > 0) {
    s.quiet_after_loud = true;
  }
  if (rdram != nullptr) {
    for (size_t i = s.open; i < s.cues.size(); ++i) {
      CueStart& c = s.cues[i];
      if (c.ended != 0) continue;
      if (holds_channel(rdram, c.handle)) {
        c.sounded |= loud;
      } else {
        c.ended = s.frames + 1;
      }
    }
    while (s.open < s.cues.size() && s.cues[s.open].ended != 0) ++s.open;
  }
  s.frames += count / 2;
}

// The audio interface observed (its queue length stays the runtime's constant, so the game's
// audio frames keep their lengths in every run).
inline void observe_audio(quorl::RuntimeConfig& config) { config.audio.queue_samples = look_at_buffer; }

// Every cue the game started sounded and ended, within kCueLife of output (those started in the
// last kCueLife before the run ended may still play); cues sounded in the match itself; the output
// was silent until the first cue and fell silent again.
inline void the_cues_started_and_stopped() {
  std::lock_guard lock(g_sound_mutex);
  const Sound& s = g_sound;
  size_t in_match = 0, sounded = 0, match_sounded = 0, late = 0;
  uint64_t longest = 0;
  std::vector<std::pair<uint32_t, uint32_t>> heard;  // the match's cue numbers and flow states
  for (const CueStart& c : s.cues) {
    const bool may_play = c.started + kCueLife > s.frames;
    if (c.ended == 0 && !may_play) {
      std::fprintf(stderr, "cue %u (handle %u) started at output frame %llu never stopped\n", c.cue, c.handle,
                   static_cast<unsigned long long>(c.started));
      ++late;
    }
    if (c.ended != 0) {
      longest = std::max(longest, c.ended - 1 - c.started);
      if (c.ended - 1 - c.started > kCueLife) ++late;
    }
    sounded += c.sounded ? 1 : 0;
    if (c.in_match) {
      ++in_match;
      match_sounded += c.sounded ? 1 : 0;
      const std::pair cue_state{c.cue, c.state};
      if (std::find(heard.begin(), heard.end(), cue_state) == heard.end()) heard.push_back(cue_state);
    }
  }
  std::sort(heard.begin(), heard.end());
  std::fprintf(stderr,
               "sound: %zu cues started (%zu in the match, %zu heard), the longest held a channel for %llu frames; "
               "%llu of %llu audio buffers with samples; the match's cues (in flow state):",
               s.cues.size(), in_match, sounded, static_cast<unsigned long long>(longest),
               static_cast<unsigned long long>(s.loud_buffers), static_cast<unsigned long long>(s.buffers));
  for (auto [cue, state] : heard) std::fprintf(stderr, " %u (%u)", cue, state);
  std::fprintf(stderr, "\n");
  BOOT_CHECK(late == 0);
  BOOT_CHECK(in_match > 0);
  BOOT_CHECK(s.loud_buffers > 0 && s.quiet_after_loud);
  BOOT_CHECK(!s.cues.empty() && s.first_loud > s.cues.front().started);
  BOOT_CHECK(match_sounded > 0);
}

// ---- the runtime's fault reports ----------------------------------------------------------------

// The runtime's (and the display side's) reports of a fault: a fatal report, a call of a game
// address no table holds, a switch out of its table, a break, a task nobody runs, a list family
// the display side cannot find, a host error report, sound data refused.
inline constexpr const char* kFaultReports[] = {
    "Exiting with exit status",   "is not built yet",          "Failed to find function", "Switch-case out of bounds",
    "Encountered break",          "Unhandled status register", "No registered RSP ucode", "Failed to execute task",
    "exited unexpectedly",        "Unable to find a matching GBI", "Unable to find a GBI",  "Runtime error",
    "An error has been encountered", "Sound data entry",       "[WARN] PI DMA"};

class NoFaultReport : public ::testing::MatcherInterface<const std::string&> {
 public:
  bool MatchAndExplain(const std::string& err, ::testing::MatchResultListener* listener) const override {
    for (const char* report : kFaultReports) {
      if (const size_t at = err.find(report); at != std::string::npos) {
        const size_t begin = err.rfind('\n', at), end = err.find('\n', at);
        *listener << "the run reported: " << err.substr(begin == std::string::npos ? 0 : begin + 1, end - begin - 1);
        return false;
      }
    }
    return true;
  }
  void DescribeTo(std::ostream* os) const override { *os << "holds no fault report of the runtime"; }
  void DescribeNegationTo(std::ostream* os) const override { *os << "holds a fault report of the runtime"; }
};
// The death test's matcher of a run's error stream.
inline ::testing::Matcher<const std::string&> no_fault_report() { return ::testing::MakeMatcher(new NoFaultReport); }

// The host's error slots: whatever reaches them is a fault of the run.
inline std::vector<std::string> g_host_errors;  // guarded by g_mutex
inline void host_error(const std::string& text) {
  std::lock_guard lock(g_mutex);
  g_host_errors.push_back(text);
}

// In the run's process, before the runtime starts: the console reports the runtime prints on
// stdout go to the error stream too (line by line, so a report printed just before a fatal end
// is there), where the matcher reads them.
inline void join_output_streams() {
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

// ---- the display side ----------------------------------------------------------------------------

// The display interpreter over console memory on the graphics thread, as the renderer's display side
// runs a graphics task: its list walked with the F3DEX2 family; without a GPU side each task's
// records are handed over afterwards, as a flush would.
struct DisplaySide {
  explicit DisplaySide(uint8_t* rdram) : state(rdram, &mi, nullptr) {
    interpreter.state = &state;
    state.external.interpreter = &interpreter;
    Vexel::GBI& gbi = interpreter.gbiManager.familyTable(Vexel::FamilyF3DEX2, 0, 0);
    interpreter.currentGBI = &gbi;
    state.rsp->setGBI(gbi);
    interpreter.commandObserver = observe;
    interpreter.commandObserverContext = this;
  }
  static void observe(void* context, uint32_t address, const uint32_t* command, uint32_t, const char* name) {
    auto* side = static_cast<DisplaySide*>(context);
    ++side->commands;
    const bool unhandled = name == nullptr || side->interpreter.currentGBI->handlers[command[0] >> 24] == nullptr;
    if (unhandled && side->unhandled++ == 0) {
      side->first_unhandled = command[0];
      side->first_unhandled_at = address;
      side->first_unhandled_task = side->tasks + 1;
      // The commands walked before it, oldest first: where the walk came from.
      for (size_t i = 0; i < kTrail; ++i) side->trail_before.push_back(side->trail[(side->next + i) % kTrail]);
    }
    side->trail[side->next] = {address, command[0], command[1]};
    side->next = (side->next + 1) % kTrail;
  }
  void run(const void* task) {
    constexpr uint32_t kMask = 0x3ffffff;
    uint32_t words[16];
    std::memcpy(words, task, sizeof words);
    state.rsp->reset();
    const uint32_t list = words[12] & kMask;
    const uint32_t* commands = state.rdramView().words(list, 8);
    if (commands != nullptr) interpreter.processDisplayLists(list, commands);
    state.takeNextWorkload(nullptr);
    state.workload().begin(++tasks);
  }
  struct Walked {
    uint32_t address = 0, w0 = 0, w1 = 0;
  };
  static constexpr size_t kTrail = 12;
  uint32_t mi = 0;
  uint64_t tasks = 0, commands = 0, unhandled = 0, first_unhandled_task = 0;
  uint32_t first_unhandled = 0, first_unhandled_at = 0;
  Walked trail[kTrail];
  size_t next = 0;
  std::vector<Walked> trail_before;
  Vexel::Interpreter interpreter;
  Vexel::State state;
};
inline std::atomic<DisplaySide*> g_display{nullptr};

// The game's ready wait before a set-up (which then clears and reuses memory), watched: whether it
// let a set-up go on while a graphics task's lists were being walked.
inline std::atomic<bool> g_in_ready_wait{false}, g_walking{false};
inline std::atomic<int> g_ready_passes{0}, g_passes_while_walking{0};
inline void watched_ready_wait(uint8_t* rdram, quorl_context* ctx) {
  g_in_ready_wait = true;
  game::offline_yield_until_ready_hook(rdram, ctx);
  if (g_walking) ++g_passes_while_walking;
  ++g_ready_passes;
  g_in_ready_wait = false;
}

inline void interpret_task(const void* task) {
  DisplaySide* side = g_display.load();  // made and used on the graphics thread only
  if (side == nullptr) g_display = side = new DisplaySide(g_console.load());
  g_walking = true;
  // A set-up waiting for this task gets up to 150 ms to go on before the walk (the SP's end was
  // told before it): it must not.
  if (g_in_ready_wait) {
    const int passes = g_ready_passes;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (g_ready_passes == passes && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  }
  side->run(task);
  g_walking = false;
}

// Every graphics task was walked (after the run, the graphics thread has ended), its commands all
// had a handler.
inline void the_display_lists_were_walked() {
  const DisplaySide* side = g_display.load();
  BOOT_CHECK(side != nullptr);
  std::fprintf(stderr, "display side: %llu tasks, %llu commands walked, %llu without a handler (first 0x%08X at 0x%08X)\n",
               static_cast<unsigned long long>(side->tasks), static_cast<unsigned long long>(side->commands),
               static_cast<unsigned long long>(side->unhandled), side->first_unhandled, side->first_unhandled_at);
  if (side->unhandled != 0) {
    std::fprintf(stderr, "  in task %llu, after:", static_cast<unsigned long long>(side->first_unhandled_task));
    for (const DisplaySide::Walked& w : side->trail_before) std::fprintf(stderr, " %08X:%08X.%08X", w.address, w.w0, w.w1);
    std::fprintf(stderr, "\n");
  }
  BOOT_CHECK(side->tasks == fake::tasks_run());
  BOOT_CHECK(side->commands > side->tasks);
  BOOT_CHECK(side->unhandled == 0);
  std::fprintf(stderr, "ready waits: %d passed, %d while lists were walked\n", g_ready_passes.load(),
               g_passes_while_walking.load());
  BOOT_CHECK(g_ready_passes > 0 && g_passes_while_walking == 0);
}

using MakeContext = std::unique_ptr<tessim::renderer::RendererContext> (*)(uint8_t*, tessim::renderer::WindowHandle, bool);
inline MakeContext g_make_context = nullptr;
inline std::unique_ptr<tessim::renderer::RendererContext> note_console(uint8_t* rdram,
                                                                       tessim::renderer::WindowHandle window, bool flag) {
  g_console = rdram;
  return g_make_context(rdram, window, flag);
}

// The configuration of a checked run: the audio interface observed, the host's error slots
// recorded, the graphics tasks interpreted (console memory noted as the renderer is made).
inline void checked(quorl::RuntimeConfig& config) {
  g_make_context = config.renderer.create_render_context;
  config.renderer.create_render_context = note_console;
  observe_audio(config);
  config.errors.show_error = host_error;
  config.errors.show_fatal_error = host_error;
  fake::renderer().on_task = interpret_task;
  game::yield_until_ready_hook = watched_ready_wait;
}

// After the run.
inline void the_run_was_clean() {
  {
    std::lock_guard lock(g_mutex);
    for (const std::string& e : g_host_errors) std::fprintf(stderr, "host error report: %s\n", e.c_str());
    BOOT_CHECK(g_host_errors.empty());
  }
  the_cues_started_and_stopped();
  the_display_lists_were_walked();
}

}  // namespace matchchecks
