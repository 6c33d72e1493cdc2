// The sound front end over the music player: the audio heap and the player's configuration, the
// bank and cue blocks from the cartridge, cues (plain, with levels, or heard from the split-screen
// views), the cues tracked during the current audio frame, fades, the double-buffered music
// loader, the music level, and the three audio-frame hooks through which the player's audio
// thread meets the game scheduler: wait for its tick, publish the frame's task, wait until done.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "game/devices/console_call.h"
#include "game/devices/devices.h"
#include "game/hooks.h"
#include "runtime/float_convert.h"

namespace game {

using namespace devices;
using namespace sound;

namespace {

// Sound requests from the game turn into calls on the music player. A cue passes through
// prepare_cue, a play call and finish_cue, which puts its handle on the tracked list. Music goes
// through the record at kMusicLoader: loadRomResource fills the buffer that is not playing and
// sets state 2, and updateMusicLoader, run from the audio thread, starts it once the old track has
// ended. For the task of each audio frame, audioFrameTick wakes audioHookWaitFrame,
// audioHookRunTask publishes the task and blocks, and audioTaskDone releases it. soundInit must
// come before the cues and the music.
constexpr uint32_t kRomDmaReadVram = 0x8009ED00;
constexpr uint32_t kLoadRomRangeEntryVram = 0x80097BC4;
constexpr uint32_t kLoadCueBanksVram = 0x8009790C;
constexpr uint32_t kLoadDefaultBankVram = 0x800979A0;
constexpr uint32_t kInitMusicLoaderVram = 0x80097C84;
constexpr uint32_t kSetMusicSettingVram = 0x80097C1C;
constexpr uint32_t kTrackSoundHandleVram = 0x8009813C;
constexpr uint32_t kUpdateMusicLoaderVram = 0x80097DF8;

// A table entry is 8 bytes: the cartridge offset, then the length.
uint32_t range_offset(const uint8_t* rdram, uint32_t n) { return rd32(rdram, kRomRangeTable + 8 * n); }
uint32_t range_length(const uint8_t* rdram, uint32_t n) { return rd32(rdram, kRomRangeTable + 8 * n + 4); }

// Whether range entry n fits the block it is loaded into. Cartridge data is trusted only this
// far: an entry longer than its block is refused (and reported once per entry).
bool fits(const uint8_t* rdram, uint32_t n, uint32_t capacity) {
  static std::atomic<uint32_t> reported{0};
  const uint32_t length = range_length(rdram, n);
  if (length <= capacity) return true;
  // Entries 32 apart share a bit, so once entry 3 has been reported, entry 35 stays silent.
  // fetch_or returns the earlier mask, so of two threads arriving together just one prints.
  const uint32_t bit = 1u << (n & 31);
  if ((reported.fetch_or(bit) & bit) == 0) {
    std::fprintf(stderr, "Sound data entry %u is %u bytes, more than its %u-byte block; it is not loaded\n",
                 n, length, capacity);
  }
  return false;
}

void rom_read(uint8_t* rdram, quorl_context* ctx, uint32_t offset, uint32_t dst, uint32_t length) {
  call(rdram, ctx, kRomDmaReadVram, {offset, dst, length});
}
// romDmaRead of the whole range entry n into a music buffer.
void load_music(uint8_t* rdram, quorl_context* ctx, uint32_t n, uint32_t buffer) {
  if (!fits(rdram, n, kMusicBufferSize)) return;
  rom_read(rdram, ctx, range_offset(rdram, n), buffer, range_length(rdram, n));
}

uint32_t loader_buffer(const uint8_t* rdram, int32_t index) {
  return rd32(rdram, kMusicLoader + kLoaderBuffers + 4 * static_cast<uint32_t>(index & 1));
}
// The index is read as signed: the initial 0xFFFF is -1 and gives 0, after which 0 gives 1 and 1
// gives 0.
int32_t other_index(const uint8_t* rdram) { return (rds16(rdram, kMusicLoader + kLoaderIndex) + 1) & 1; }

void bus_volume(uint8_t* rdram, quorl_context* ctx, uint32_t buses, uint32_t level) {
  // The hook is called directly, with its arguments placed in the registers by hand. This
  // overwrites a0 and a1, so a caller has to read its own arguments first.
  ctx->gpr[quorl::r_a0] = quorl::sign_extend32(buses);
  ctx->gpr[quorl::r_a1] = quorl::sign_extend32(level);
  set_bus_volume_hook(rdram, ctx);
}

// The common steps of every cue: counted, taken from the cue block with the cue bank, tracked.
uint32_t finish_cue(uint8_t* rdram, quorl_context* ctx, uint32_t handle) {
  // A handle of 0 is passed back but not put on the list.
  if (handle != 0) call(rdram, ctx, kTrackSoundHandleVram, {handle});
  return handle;
}
void prepare_cue(uint8_t* rdram, quorl_context* ctx) {
  // A byte counter, so it wraps from 255 to 0; updateMusicLoader sets it back to 0.
  wr8(rdram, kCueRequests, static_cast<uint8_t>(rd8(rdram, kCueRequests) + 1));
  // Bank and cue block are named again for every cue, because loadDefaultBank makes a different
  // bank the default.
  call(rdram, ctx, player::kSelectBank, {kCueBank});
  call(rdram, ctx, player::kSetPending, {kCueBlock});
}

float bits_to_float(uint32_t bits) {
  // Floats that arrive in integer registers are copied bit by bit; a cast would convert the number
  // instead.
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The loudness of a point heard from one view: C / (C + K * d), d the squared distance.
float view_loudness(const uint8_t* rdram, uint32_t view, float x, float y, double c, double k) {
  const float dx = x - rdf(rdram, view + 0);
  const float dy = y - rdf(rdram, view + 4);
  const float d = dx * dx + dy * dy;
  // At the view itself d is 0 and the result is 1; it falls to one half where K * d equals C. With
  // C = 100, K = 1 and a point 6 and 8 away, d is 36 + 64 = 100 and the loudness 0.5.
  return static_cast<float>(c / (c + k * static_cast<double>(d)));
}

uint64_t read_time(uint8_t* rdram, quorl_context* ctx) {
  call(rdram, ctx, os::kGetTime);
  // A 64-bit result comes back in two registers, the high word in v0 and the low word in v1.
  return (static_cast<uint64_t>(static_cast<uint32_t>(ctx->gpr[quorl::r_v0])) << 32) |
         static_cast<uint32_t>(ctx->gpr[quorl::r_v1]);
}

}  // namespace

void soundInit(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x60);
  // The heap record must be set up before the player starts, as the configuration below hands the
  // player the same heap.
  call(rdram, ctx, sdk::kAudioHeapInit, {kHeapRecord, kHeap, kHeapSize});
  call(rdram, ctx, player::kSetTable, {kHookTable});
  const uint32_t config = frame.local(0x18);
  const uint32_t words[17] = {0, 42, 0, 20, kHeap, kHeapSize, 0, 0, 0, 64, 256, 22050, 4096, 2, 58, 2048, 0};
  for (uint32_t i = 0; i < 17; i++) wr32(rdram, config + 4 * i, words[i]);
  call(rdram, ctx, player::kInit, {config});
  call(rdram, ctx, kLoadCueBanksVram);
  call(rdram, ctx, kLoadDefaultBankVram);
  // The loader record has to be initialised before setMusicSetting, which reads the handle in it
  // to decide whether a track must be stopped.
  call(rdram, ctx, kInitMusicLoaderVram, {kMusicLoader});
  bus_volume(rdram, ctx, kBusEffects, kEffectsLevel);
  call(rdram, ctx, kSetMusicSettingVram, {kMusicLevel});
  wr32(rdram, kTrackedCount, 0);
}

void audioFrameTick(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x20);
  // The send blocks if the tick queue, which holds 8 messages, is full.
  call(rdram, ctx, os::kSendMesg, {kTickQueue, 0, os::kMesgBlock});
  const uint64_t now = read_time(rdram, ctx);
  wr32(rdram, kTickTime, static_cast<uint32_t>(now >> 32));
  wr32(rdram, kTickTime + 4, static_cast<uint32_t>(now));
  // If the audio thread has published nothing yet this is 0, and schedulerRetrace starts no task
  // and calls again on the next retrace.
  set_v0(ctx, rd32(rdram, kPendingAudioTask));
}

void audioTaskDone(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x20);
  call(rdram, ctx, os::kSendMesg, {kDoneQueue, 0, os::kMesgBlock});
  wr32(rdram, kPendingAudioTask, 0);
  const uint64_t tick = (static_cast<uint64_t>(rd32(rdram, kTickTime)) << 32) | rd32(rdram, kTickTime + 4);
  const uint64_t elapsed = read_time(rdram, ctx) - tick;
  const uint64_t rate = (static_cast<uint64_t>(rd32(rdram, kClockRate)) << 32) | rd32(rdram, kClockRate + 4);
  // The rate is the game's copy of the console clock rate; without one there is no duration.
  const uint64_t micros = rate != 0 ? elapsed * 1000000u / rate : 0;
  wr32(rdram, kLastTaskMicros, static_cast<uint32_t>(micros));
}

void audioHookInit(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x18);
  // Both queues must exist before the scheduler sends its first tick or done message.
  call(rdram, ctx, os::kCreateMesgQueue, {kTickQueue, kTickBuffer, 8});
  call(rdram, ctx, os::kCreateMesgQueue, {kDoneQueue, kDoneBuffer, 8});
}

void audioHookWaitFrame(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x28);
  const uint32_t message = frame.local(0x18);
  const uint32_t extra = frame.local(0x1C);
  call(rdram, ctx, os::kRecvMesg, {kTickQueue, message, os::kMesgBlock});
  wr32(rdram, extra, 0);
  do {
    call(rdram, ctx, os::kRecvMesg, {kTickQueue, extra, os::kMesgNoBlock});
  } while (rd32(rdram, extra) != 0);
  // The music loader works on the audio thread, after the tick has arrived, and rests once a
  // pre-reset has begun.
  if (rd32(rdram, sched::kPreResetCounter) == 0) call(rdram, ctx, kUpdateMusicLoaderVram);
}

void audioHookRunTask(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t record = arg(ctx, 0);
  DeviceFrame frame(rdram, ctx, 0x60);
  // The header lives in this function's own frame. It stays valid while the task runs because the
  // function does not return before audioTaskDone sends its message.
  const uint32_t task = frame.local(0x18);  // 64-byte task header
  const uint32_t message = frame.local(0x58);
  // Type 2 marks an audio task. Words 12 and 13, the command list and its size, come from the
  // start of the player's record, while the microcode and its data come from offsets 8 and 0xC.
  const uint32_t header[16] = {
      2, 0, kBootUcode, kBootUcodeSize, rd32(rdram, record + 8), kUcodeSize, rd32(rdram, record + 0xC),
      kUcodeDataSize, 0, 0, 0, 0, rd32(rdram, record + 0), rd32(rdram, record + 4), 0, 0};
  for (uint32_t i = 0; i < 16; i++) wr32(rdram, task + 4 * i, header[i]);
  // After a pre-reset the task is not published, so the scheduler has nothing to start and the
  // thread goes into the wait below.
  if (rd32(rdram, sched::kPreResetCounter) == 0) wr32(rdram, kPendingAudioTask, task);
  call(rdram, ctx, os::kRecvMesg, {kDoneQueue, message, os::kMesgBlock});
}

void loadCueBanks(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x18);
  // The entry's full length is passed, which satisfies the length check in loadRomRangeEntry;
  // whether the block is large enough is decided here by fits.
  if (fits(rdram, 0, kCueBankSize)) call(rdram, ctx, kLoadRomRangeEntryVram, {0, kCueBank, range_length(rdram, 0)});
  if (fits(rdram, 1, kCueBlockSize)) call(rdram, ctx, kLoadRomRangeEntryVram, {1, kCueBlock, range_length(rdram, 1)});
  call(rdram, ctx, player::kLoadBank, {kCueBank, kCueBankRom});
  call(rdram, ctx, player::kStart, {kCueBlock});
  call(rdram, ctx, player::kSetDefault, {kCueBank});
  call(rdram, ctx, player::kSetCurrent, {kCueBlock});
}

void loadDefaultBank(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x18);
  if (fits(rdram, 3, kDefaultBankSize)) {
    call(rdram, ctx, kLoadRomRangeEntryVram, {3, kDefaultBank, range_length(rdram, 3)});
  }
  call(rdram, ctx, player::kLoadBank, {kDefaultBank, kDefaultBankRom});
  // soundInit runs this after loadCueBanks, so this is the last default bank it sets.
  call(rdram, ctx, player::kSetDefault, {kDefaultBank});
}

void playSoundCue(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cue = arg(ctx, 0);
  DeviceFrame frame(rdram, ctx, 0x20);
  prepare_cue(rdram, ctx);
  set_v0(ctx, finish_cue(rdram, ctx, call(rdram, ctx, player::kPlayCue, {cue})));
}

void playSoundCueWithLevels(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cue = arg(ctx, 0), level = arg(ctx, 1), pan = arg(ctx, 2), fourth = arg(ctx, 3);
  // The fifth argument is taken from the caller's stack before this function opens its frame.
  const uint32_t fifth = rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10);
  DeviceFrame frame(rdram, ctx, 0x28);
  prepare_cue(rdram, ctx);
  const uint32_t handle = call(rdram, ctx, player::kPlayCueAt, {cue, level, pan, fourth}, {fifth});
  set_v0(ctx, finish_cue(rdram, ctx, handle));
}

void fadeOutEffects(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t ticks = arg(ctx, 0);
  DeviceFrame frame(rdram, ctx, 0x18);
  // The first argument chooses what is stopped, 1 for the effects and 2 for the music; ticks is
  // passed on unchanged.
  call(rdram, ctx, player::kStopChannels, {1, ticks});
}

void fadeOutMusic(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t ticks = arg(ctx, 0);
  DeviceFrame frame(rdram, ctx, 0x18);
  call(rdram, ctx, player::kStopChannels, {2, ticks});
}

void fadeOutEffectsAndMusic(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t ticks = arg(ctx, 0);
  DeviceFrame frame(rdram, ctx, 0x18);
  call(rdram, ctx, player::kStopChannels, {2, ticks});
  call(rdram, ctx, player::kStopChannels, {1, ticks});
}

void stopSound(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t handle = arg(ctx, 0), ticks = arg(ctx, 1);
  DeviceFrame frame(rdram, ctx, 0x18);
  call(rdram, ctx, player::kStopHandle, {handle, ticks});
}

void loadRomRangeEntry(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t n = arg(ctx, 0), dst = arg(ctx, 1), length = arg(ctx, 2);
  DeviceFrame frame(rdram, ctx, 0x18);
  // A request longer than the entry is refused with 0, so a read cannot run on into the data after
  // it. A shorter one reads the start of the entry. The size of dst is not known here and is up to
  // the caller.
  if (length > range_length(rdram, n)) {
    set_v0(ctx, 0);
    return;
  }
  rom_read(rdram, ctx, range_offset(rdram, n), dst, length);
  set_v0(ctx, length);
}

void setMusicSetting(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t level = arg(ctx, 0);
  DeviceFrame frame(rdram, ctx, 0x18);
  const uint32_t handle = rd32(rdram, kMusicLoader + kLoaderHandle);
  // Turning the music off stops the track and sets state 2. When the handle has ended,
  // updateMusicLoader loads kMusicOffEntry into the other buffer and stays in state 2, so raising
  // the level later starts that entry.
  if (level == 0 && handle != 0) {
    call(rdram, ctx, player::kStopHandle, {handle, 5});
    wr16(rdram, kMusicLoader + kLoaderState, 2);
  }
  wr32(rdram, kMusicLoader + kLoaderLevel, level);
  bus_volume(rdram, ctx, kBusMusic, level);
}

void initMusicLoader(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t m = arg(ctx, 0);
  wr16(rdram, m + kLoaderState, 0);
  // 0xFFFF reads as -1, which makes buffer 0 the next one, the same buffer that loadRomResource
  // fills in state 0.
  wr16(rdram, m + kLoaderIndex, 0xFFFF);
  wr32(rdram, m + kLoaderHandle, 0);
  wr32(rdram, m + kLoaderBuffers, kMusicBuffer0);
  wr32(rdram, m + kLoaderBuffers + 4, kMusicBuffer1);
  wr32(rdram, m + kLoaderLevel, kMusicLevel);
}

void otherMusicBuffer(uint8_t* rdram, quorl_context* ctx) {
  // Returns the index of the buffer, 0 or 1, not its address.
  set_v0(ctx, static_cast<uint32_t>((rds16(rdram, arg(ctx, 0) + kLoaderIndex) + 1) & 1));
}

void loadRomRangeIntoMusicBuffer(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t n = arg(ctx, 0), k = arg(ctx, 1);
  DeviceFrame frame(rdram, ctx, 0x18);
  // k indexes the two buffer pointers directly and must be 0 or 1.
  load_music(rdram, ctx, n, rd32(rdram, kMusicLoader + kLoaderBuffers + 4 * k));
}

void loadRomResource(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t n = arg(ctx, 0);
  const int32_t fade = static_cast<int32_t>(arg(ctx, 1));
  DeviceFrame frame(rdram, ctx, 0x18);
  const uint16_t state = rd16(rdram, kMusicLoader + kLoaderState);
  // In state 2 the request is dropped anyway, so its size is not checked. State 0 means that no
  // track has been started and state 1 that one is playing.
  if (state != 2 && !fits(rdram, n, kMusicBufferSize)) {
    set_v0(ctx, 2);  // refused as a whole: the playing track goes on
    return;
  }
  switch (state) {
    case 0:
      load_music(rdram, ctx, n, loader_buffer(rdram, 0));
      wr16(rdram, kMusicLoader + kLoaderState, 2);
      break;
    case 1:
      // The playing track reads from the current buffer, so the new one goes into the other.
      load_music(rdram, ctx, n, loader_buffer(rdram, other_index(rdram)));
      // A fade of -1 lets the old track play to its end; the new one then waits for that.
      if (fade != -1) {
        call(rdram, ctx, player::kStopHandle,
             {rd32(rdram, kMusicLoader + kLoaderHandle), static_cast<uint32_t>(fade)});
      }
      // The state changes only after the data is loaded, because updateMusicLoader takes state 2
      // as the sign that a track may be started.
      wr16(rdram, kMusicLoader + kLoaderState, 2);
      break;
    default:
      break;  // a track already waits: this request is dropped
  }
  set_v0(ctx, 2);
}

void updateMusicLoader(uint8_t* rdram, quorl_context* ctx) {
  DeviceFrame frame(rdram, ctx, 0x18);
  // The tracked list covers one audio frame. After that, isSoundHandleActive relies on the
  // player's own count.
  wr32(rdram, kTrackedCount, 0);
  if (rd16(rdram, kMusicLoader + kLoaderState) == 2) {
    const uint32_t handle = rd32(rdram, kMusicLoader + kLoaderHandle);
    const int32_t level = rds32(rdram, kMusicLoader + kLoaderLevel);
    if (handle != 0) {
      if (call(rdram, ctx, player::kCountHandle, {handle}) != 0) return;  // the old track still plays
      wr32(rdram, kMusicLoader + kLoaderHandle, 0);
      // The handle has just been set to 0, so the next pass skips this block and the entry is
      // loaded once, not on every frame.
      if (level == 0) load_music(rdram, ctx, kMusicOffEntry, loader_buffer(rdram, other_index(rdram)));
    }
    if (level > 0) {
      // The index has not changed since the load, so this picks the buffer that was filled. If
      // buffer 0 was playing, the index becomes 1, buffer 1 is started and the state goes back to
      // 1.
      const int32_t index = other_index(rdram);
      wr16(rdram, kMusicLoader + kLoaderIndex, static_cast<uint16_t>(index));
      wr32(rdram, kMusicLoader + kLoaderHandle, call(rdram, ctx, player::kRestart, {loader_buffer(rdram, index)}));
      wr16(rdram, kMusicLoader + kLoaderState, 1);
    }
  }
  wr8(rdram, kCueRequests, 0);
}

void soundLoudnessAt(uint8_t* rdram, quorl_context* ctx) {
  const float x = quorl::fpr_f32(ctx, 12);
  const float y = quorl::fpr_f32(ctx, 14);
  // The two floats arrive in f12 and f14 but still take up the first two argument positions, so
  // the layer is the third argument.
  const uint8_t layer = static_cast<uint8_t>(arg(ctx, 2));
  const double c = rdd(rdram, kLoudC), k = rdd(rdram, kLoudK), t = rdd(rdram, kLoudT);
  float best = 0.0f;
  const uint32_t views = rd8(rdram, kViewCount);
  for (uint32_t v = 0; v < views; v++) {
    const uint32_t view = kViews + kViewSize * v;
    if (rd8(rdram, view + kViewLayer) != layer) continue;
    const float l = view_loudness(rdram, view, x, y, c, k);
    if (l > best) best = l;
  }
  // The result is the loudest view on the layer, not a sum, and anything not above the threshold
  // becomes 0. With a threshold of 0.1, loudness 0.05 and 0.4 give 0.4, while 0.05 alone gives 0,
  // as does having no view on the layer.
  quorl::set_fpr_f32(ctx, 0, static_cast<double>(best) > t ? best : 0.0f);
}

void playSoundAt(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cue = arg(ctx, 0);
  // The first argument is an integer, so the floats after it are passed in integer registers as
  // raw bits.
  const float x = bits_to_float(arg(ctx, 1));
  const float y = bits_to_float(arg(ctx, 2));
  const float volume = bits_to_float(arg(ctx, 3));
  const uint8_t layer = static_cast<uint8_t>(rd32(rdram, static_cast<uint32_t>(ctx->gpr[quorl::r_sp]) + 0x10));
  DeviceFrame frame(rdram, ctx, 0x28);
  const double c = rdd(rdram, kCueC), k = rdd(rdram, kCueK), t = rdd(rdram, kCueT);
  float best = 0.0f;
  bool heard = false;
  const uint32_t views = rd8(rdram, kViewCount);
  for (uint32_t v = 0; v < views && !heard; v++) {
    const uint32_t view = kViews + kViewSize * v;
    if (rd8(rdram, view + kViewLayer) == layer) {
      const float l = view_loudness(rdram, view, x, y, c, k);
      if (l > best) best = l;
    }
    // The loop ends at the first view above the threshold, so best is that view's loudness and not
    // the maximum as in soundLoudnessAt. With a threshold of 0.1, views at 0.2 and 0.9 give 0.2.
    heard = static_cast<double>(best) > t;
  }
  if (!heard) {
    // An unheard cue returns before prepare_cue, so it is neither counted nor sent to the player.
    set_v0(ctx, 0xFFFFFFFFu);
    return;
  }
  const float scaled = volume * best * rdf(rdram, kCueF);
  // The fraction is cut off and the value narrowed to 16 bits: volume 101, loudness 0.5 and a
  // factor of 1 give 50.
  const int16_t level = static_cast<int16_t>(quorl::trunc_w_s(scaled));
  prepare_cue(rdram, ctx);
  const uint32_t handle =
      call(rdram, ctx, player::kPlayCueAt, {cue, static_cast<uint32_t>(int32_t{level}), 128, 0}, {0xFFFFFFFFu});
  set_v0(ctx, finish_cue(rdram, ctx, handle));
}

void trackSoundHandle(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t handle = arg(ctx, 0);
  const int32_t count = rds32(rdram, kTrackedCount);
  // A full list returns 0 and leaves the handle out; the sound itself is not affected. The test
  // for a negative count keeps the index inside the array.
  if (count < static_cast<int32_t>(kTrackedCapacity) && count >= 0) {
    wr32(rdram, kTracked + 4 * static_cast<uint32_t>(count), handle);
    wr32(rdram, kTrackedCount, static_cast<uint32_t>(count + 1));
    set_v0(ctx, 1);
  } else {
    set_v0(ctx, 0);
  }
}

void clearTrackedSoundHandles(uint8_t* rdram, quorl_context* ctx) {
  (void)ctx;
  wr32(rdram, kTrackedCount, 0);
}

namespace {
bool tracked(const uint8_t* rdram, uint32_t handle) {
  const int32_t count = rds32(rdram, kTrackedCount);
  // The capacity limits the loop as well, so a count that is too large cannot lead the search past
  // the array.
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(kTrackedCapacity); i++) {
    if (rd32(rdram, kTracked + 4 * static_cast<uint32_t>(i)) == handle) return true;
  }
  return false;
}
}  // namespace

void isSoundHandleTracked(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, tracked(rdram, arg(ctx, 0)) ? 1 : 0); }

void isSoundHandleActive(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t handle = arg(ctx, 0);
  // A cue started in this audio frame counts as active without asking the player. Otherwise the
  // player's count is returned as it is, so callers should test for nonzero rather than for 1.
  if (tracked(rdram, handle)) {
    set_v0(ctx, 1);
    return;
  }
  DeviceFrame frame(rdram, ctx, 0x18);
  set_v0(ctx, call(rdram, ctx, player::kCountHandle, {handle}));
}

}  // namespace game
