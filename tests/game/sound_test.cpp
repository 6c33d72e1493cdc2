// The sound front end with a recording stand-in for the music player (scripted handles and
// channel counts): the soundInit sequence and the player's configuration, cue tracking,
// positional loudness, the music loader's states, the range-length checks, and the audio-frame
// protocol with the real scheduler on the console threads.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "game/devices/devices.h"
#include "game/hooks.h"
#include "runtime/messages.h"
#include "runtime/sections.h"
#include "tests/game/devices_support.h"
#include "tests/runtime/scenario.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"

namespace {
namespace sound_test {

using namespace game::sound;
namespace player = game::player;
using devtest::call;

// Entry points of the sound front end by console address. devtest::call takes the register
// arguments as its first list and the stack words as its second; an optional last argument gives
// the stack pointer, which the two-thread scenario needs.
constexpr uint32_t kSoundInit = 0x80097560, kPlayCue = 0x800979F4, kPlayCueLevels = 0x80097A6C,
                   kFadeEffects = 0x80097B20, kFadeMusic = 0x80097B44, kFadeBoth = 0x80097B68,
                   kStopSound = 0x80097BA4, kLoadRange = 0x80097BC4, kSetMusic = 0x80097C1C,
                   kInitLoader = 0x80097C84, kOtherBuffer = 0x80097CB8, kLoadIntoBuffer = 0x80097CC8,
                   kLoadResource = 0x80097D14, kUpdateLoader = 0x80097DF8, kLoudness = 0x80097EE4,
                   kPlayAt = 0x80097FB4, kTrack = 0x8009813C, kClearTracked = 0x80098180,
                   kIsTracked = 0x80098190, kIsActive = 0x800981E0;
// Replaced by a recorder, so a load shows up as a "rom" log line with offset, destination and
// length; no bytes are copied into the destination block.
constexpr uint32_t kRomDmaRead = 0x8009ED00;

// Lower-case hex without prefix or leading zeros, which the expected log strings have to match:
// 100 prints as "64", 30 as "1e". Eight digits and the terminator fit easily in the buffer.
std::string hex(uint32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "%x", v);
  return t;
}

// The recording player.
struct Player {
  // One line per recorded call, in call order. take() hands over the lines and leaves the log
  // empty, so an expectation covers only the calls made since the previous take().
  std::vector<std::string> log;
  // Starts, positional starts and restarts all draw from this one queue. A 0 placed in the queue
  // scripts a refusal in the middle of a sequence.
  std::deque<uint32_t> handles;        // what the next starts give (then 0)
  // A handle that a test never mentions reads as 0 channels, because operator[] inserts a zero for
  // a missing key.
  std::map<uint32_t, uint32_t> counts;  // channels per handle
  std::vector<uint32_t> config;         // the record musicPlayerInit was given
  std::vector<std::string> take() { return std::exchange(log, {}); }
};
// The recorders are plain functions without state of their own, so they reach the current Player
// through this pointer. install_player has to set it before any recorder runs, and the Player has
// to outlive those calls.
Player* p = nullptr;

// Valid for n from 0 to 3, the four argument registers. Later arguments lie on the stack and are
// read with stack_word.
uint32_t a(quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }
void v0(quorl_context* ctx, uint32_t v) { quorl::set_gpr_s32(ctx, quorl::r_v0, v); }
// The calling convention reserves 16 bytes at sp for the four register arguments, so n = 0 reads
// the fifth argument at sp + 0x10.
uint32_t stack_word(uint8_t* rdram, quorl_context* ctx, uint32_t n) {
  return quorl::read_u32(rdram, quorl::sign_extend32(quorl::arg_u32(ctx, quorl::r_sp) + 0x10 + 4 * n));
}
// Takes one handle per start. An empty queue gives 0, the same value as a scripted refusal.
uint32_t next_handle() {
  if (p->handles.empty()) return 0;
  const uint32_t h = p->handles.front();
  p->handles.pop_front();
  return h;
}

// N is the number of argument registers shown after the name. With a0 = 77 and a1 = 4,
// record<2>("stopHandle", ctx) appends "stopHandle 4d 4".
template <int N>
void record(const char* name, quorl_context* ctx) {
  std::string line = name;
  for (int i = 0; i < N; i++) line += " " + hex(a(ctx, i));
  p->log.push_back(line);
}
// Defines a recorder that leaves the result register as it was, so it suits only routines whose
// result these tests do not depend on. The routines that return a handle or a count are written
// out below.
#define RECORDER(fn, name, n) \
  void fn(uint8_t*, quorl_context* ctx) { record<n>(name, ctx); }
RECORDER(heap_init, "heap", 3)
RECORDER(set_table, "table", 1)
RECORDER(load_bank, "loadBank", 2)
RECORDER(start_block, "start", 1)
RECORDER(set_default, "default", 1)
RECORDER(set_current, "current", 1)
RECORDER(select_bank, "select", 1)
RECORDER(set_pending, "pending", 1)
RECORDER(stop_channels, "stopChannels", 2)
RECORDER(stop_handle, "stopHandle", 2)
RECORDER(rom_read, "rom", 3)
void init_player(uint8_t* rdram, quorl_context* ctx) {
  // The line carries no argument, since a0 is only the address of the record; the words found
  // there go into config and are compared separately.
  record<0>("init", ctx);
  p->config.clear();
  // The 17 words are copied during the call itself, so the expectation does not depend on the
  // caller's memory staying unchanged afterwards.
  for (uint32_t i = 0; i < 17; i++) p->config.push_back(quorl::read_u32(rdram, quorl::sign_extend32(a(ctx, 0) + 4 * i)));
}
void play_cue(uint8_t*, quorl_context* ctx) {
  record<1>("play", ctx);
  v0(ctx, next_handle());
}
void play_cue_at(uint8_t* rdram, quorl_context* ctx) {
  record<4>("playAt", ctx);
  // The fifth argument is appended to the line just recorded, so the whole call stays a single log
  // entry.
  p->log.back() += " " + hex(stack_word(rdram, ctx, 0));
  v0(ctx, next_handle());
}
void restart(uint8_t*, quorl_context* ctx) {
  record<1>("restart", ctx);
  v0(ctx, next_handle());
}
// Logs nothing. The expectations of an empty log after an update rely on this, since the loader
// may ask for a channel count in such a frame without starting or stopping anything.
void count_handle(uint8_t*, quorl_context* ctx) { v0(ctx, p->counts[a(ctx, 0)]); }

// Points p at the given Player, then puts the recorders at the player's addresses after the
// general device functions. protocol_scenario later registers its own routine at player::kInit in
// the same way, so that call has to come after this one.
void install_player(Player& player) {
  p = &player;
  devtest::install_functions();
  add_loaded_function(game::sdk::kAudioHeapInit, heap_init);
  add_loaded_function(player::kSetTable, set_table);
  add_loaded_function(player::kInit, init_player);
  add_loaded_function(player::kLoadBank, load_bank);
  add_loaded_function(player::kStart, start_block);
  add_loaded_function(player::kSetDefault, set_default);
  add_loaded_function(player::kSetCurrent, set_current);
  add_loaded_function(player::kSelectBank, select_bank);
  add_loaded_function(player::kSetPending, set_pending);
  add_loaded_function(player::kPlayCue, play_cue);
  add_loaded_function(player::kPlayCueAt, play_cue_at);
  add_loaded_function(player::kStopChannels, stop_channels);
  add_loaded_function(player::kStopHandle, stop_handle);
  add_loaded_function(player::kCountHandle, count_handle);
  add_loaded_function(player::kRestart, restart);
  add_loaded_function(kRomDmaRead, rom_read);
}

using Log = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so the log, handles and counts start empty, and
// SetUp points the recorders at this fixture's own player.
class Sound : public testsupport::ConsoleMemoryTest {
 protected:
  void SetUp() override {
    install_player(player);
    // Range entries: offset 0x100000 + 0x1000 n, a length that fits every block.
    for (uint32_t n = 0; n < 12; n++) range(n, 0x100000 + 0x1000 * n, 0x200 + n);
  }
  // An entry takes eight bytes: the ROM offset, then the length.
  void range(uint32_t n, uint32_t offset, uint32_t length) {
    mem.write_u32(kRomRangeTable + 8 * n, offset);
    mem.write_u32(kRomRangeTable + 8 * n + 4, length);
  }
  // The line for a full read of entry n as SetUp wrote it: entry 7 gives offset 107000 and length
  // 207. It does not follow a later range() call, so a test that changes an entry and expects it
  // to be read spells the line out.
  std::string rom(uint32_t n, uint32_t dst) {
    return "rom " + hex(0x100000 + 0x1000 * n) + " " + hex(dst) + " " + hex(0x200 + n);
  }
  uint16_t loader_state() const { return mem.read_u16(kMusicLoader + kLoaderState); }
  Player player;
};

// The log fixes the order of the set-up as well as its calls: the entries a bank needs are read
// before loadBank is called on it. The second "default" call names the bank from entry 3, so that
// one remains the default.
TEST_F(Sound, InitSetsUpThePlayerBanksLoaderAndLevels) {
  // Fills the 256 bytes below 0x80300000 with a pattern, so a configuration word that the set-up
  // leaves unwritten on that stack would show up as 0xdeadbeef.
  for (uint32_t k = 0; k < 0x100; k += 4) mem.write_u32(0x80300000u - 0x100 + k, 0xDEADBEEFu);  // stack garbage
  call(rdram(), kSoundInit, {});
  EXPECT_EQ(player.take(), (Log{"heap 801b4560 801b45d8 3ebc0", "table 801147ec", "init", rom(0, kCueBank),
                                rom(1, kCueBlock), "loadBank 801fe598 b0593a28", "start 801f3198",
                                "default 801fe598", "current 801f3198", rom(3, kDefaultBank),
                                "loadBank 801f3d98 b0624008", "default 801f3d98"}));
  // The fifth and sixth words are the address and size already seen in the "heap" line, 801b45d8
  // and 3ebc0, so the heap and the player agree on the same block.
  EXPECT_EQ(player.config, (std::vector<uint32_t>{0, 42, 0, 20, 0x801b45d8, 0x3EBC0, 0, 0, 0, 64, 256, 22050,
                                                  4096, 2, 58, 2048, 0}));
  EXPECT_EQ(loader_state(), 0);
  // read_u16 would give 65535 for the stored -1, hence the signed view.
  EXPECT_EQ(static_cast<int16_t>(mem.read_u16(kMusicLoader + kLoaderIndex)), -1);
  EXPECT_EQ(mem.read_u32(kMusicLoader + kLoaderBuffers), kMusicBuffer0);
  EXPECT_EQ(mem.read_u32(kMusicLoader + kLoaderBuffers + 4), kMusicBuffer1);
  // The loader's level and the music volume start equal, both 0x313B, while the effects volume has
  // a value of its own.
  EXPECT_EQ(mem.read_u32(kMusicLoader + kLoaderLevel), 0x313Bu);
  EXPECT_EQ(mem.read_u16(player::kEffectsVolume), 0x502D);
  EXPECT_EQ(mem.read_u16(player::kMusicVolume), 0x313B);
  EXPECT_EQ(mem.read_u32(kTrackedCount), 0u);
}

TEST_F(Sound, RangeEntriesLongerThanTheirBlocksAreRefused) {
  // One byte more than the block holds: the message reports 16385 for a block of 16384.
  range(0, 0x100000, kCueBankSize + 1);
  range(3, 0x103000, kDefaultBankSize);  // exactly fits
  testing::internal::CaptureStderr();
  // The routine runs twice under one capture, so that a repeated message would be seen.
  call(rdram(), 0x8009790C, {});
  call(rdram(), 0x8009790C, {});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Sound data entry 0 is 16385 bytes"), std::string::npos) << err;
  // The second search starts one character after the first match, so it finds only a further copy
  // of the message. npos therefore means that the second refusal was silent.
  EXPECT_EQ(err.find("Sound data entry 0", err.find("Sound data entry 0") + 1), std::string::npos) << "once";
  Log log = player.take();
  // Entry 0 would have been read first, so finding entry 1 at the head of the log shows that its
  // read was dropped while the rest went on.
  EXPECT_EQ(log[0], rom(1, kCueBlock));  // nothing of entry 0 was read
  call(rdram(), 0x800979A0, {});
  // The length a800 is kDefaultBankSize itself: the limit is inclusive.
  EXPECT_EQ(player.take()[0], "rom 103000 801f3d98 a800");

  // A music request with an entry longer than a music buffer is refused whole.
  call(rdram(), kInitLoader, {kMusicLoader});
  range(7, 0x107000, kMusicBufferSize + 1);
  // The result is 2, as it is for an accepted request, so a caller cannot recognise the refusal by
  // it. The unchanged state 0 and the empty log show that nothing was read or faded.
  EXPECT_EQ(call(rdram(), kLoadResource, {7, 0xFFFFFFFFu}), 2u);
  EXPECT_EQ(loader_state(), 0);
  EXPECT_EQ(player.take(), Log{});

  // loadRomRangeEntry itself: up to the entry's length, not a byte more.
  EXPECT_EQ(call(rdram(), kLoadRange, {2, 0x80340000u, 0x202}), 0x202u);
  // Entry 2 is 0x200 + 2 = 0x202 bytes long. Asking for 0x203 returns 0 and issues no read, so the
  // log holds only the line of the request before it.
  EXPECT_EQ(call(rdram(), kLoadRange, {2, 0x80340000u, 0x203}), 0u);
  EXPECT_EQ(player.take(), Log{"rom 102000 80340000 202"});
}

TEST_F(Sound, CuesAreTrackedUntilTheNextAudioFrame) {
  // An initialised loader is idle, so the update later in this test goes through the whole frame
  // and does not return early as it does while an old track still has channels.
  call(rdram(), kInitLoader, {kMusicLoader});
  // Three starts in order: handle 7, a refusal, handle 9.
  player.handles = {7, 0, 9};
  EXPECT_EQ(call(rdram(), kPlayCue, {12}), 7u);
  EXPECT_EQ(player.take(), (Log{"select 801fe598", "pending 801f3198", "play c"}));
  EXPECT_EQ(call(rdram(), kPlayCue, {13}), 0u);  // refused: not tracked
  // A word of ones is written to the stack beforehand; the 5 that ends the recorded line shows
  // that the value passed on the stack reached the player.
  mem.write_u32(0x80300010u, 0xFFFFFFFFu);
  EXPECT_EQ(call(rdram(), kPlayCueLevels, {14, 100, 30, 1}, {5}), 9u);
  EXPECT_EQ(player.take().back(), "playAt e 64 1e 1 5");
  // Only handles 7 and 9 are tracked, while the request count below is 3: a refused start still
  // counts as a request.
  EXPECT_EQ(mem.read_u32(kTrackedCount), 2u);
  EXPECT_EQ(mem.read_u8(kCueRequests), 3);

  // Started but without channels yet: active while tracked.
  EXPECT_EQ(call(rdram(), kIsActive, {7}), 1u);
  EXPECT_EQ(call(rdram(), kIsTracked, {9}), 1u);
  EXPECT_EQ(call(rdram(), kIsTracked, {8}), 0u);
  // Handle 9 now has channels and handle 7 has none, which separates the two once the list is
  // cleared.
  player.counts[9] = 3;
  call(rdram(), kUpdateLoader, {});  // the audio frame clears the list and the request count
  EXPECT_EQ(mem.read_u32(kTrackedCount), 0u);
  EXPECT_EQ(mem.read_u8(kCueRequests), 0);
  EXPECT_EQ(call(rdram(), kIsActive, {7}), 0u);
  // For an untracked handle the result is the player's channel count itself, here 3, not just 1.
  EXPECT_EQ(call(rdram(), kIsActive, {9}), 3u);

  // 42 handles per audio frame; the 43rd is dropped.
  for (uint32_t h = 1; h <= 42; h++) EXPECT_EQ(call(rdram(), kTrack, {100 + h}), 1u);
  // The handles 101 to 142 filled the list. The 0 reports that 200 was not stored, and the entries
  // already there are kept.
  EXPECT_EQ(call(rdram(), kTrack, {200}), 0u);
  EXPECT_EQ(call(rdram(), kIsTracked, {142}), 1u);
  EXPECT_EQ(call(rdram(), kIsTracked, {200}), 0u);
  call(rdram(), kClearTracked, {});
  EXPECT_EQ(call(rdram(), kIsTracked, {142}), 0u);
}

// Effects are channel group 1 and music is group 2. Fading both makes two calls, music first. The
// durations appear in hex: 10 is a, 20 is 14 and 30 is 1e.
TEST_F(Sound, FadesAndStopsGoToTheirChannelGroups) {
  call(rdram(), kFadeEffects, {10});
  call(rdram(), kFadeMusic, {20});
  call(rdram(), kFadeBoth, {30});
  call(rdram(), kStopSound, {77, 4});
  EXPECT_EQ(player.take(), (Log{"stopChannels 1 a", "stopChannels 2 14", "stopChannels 2 1e",
                                "stopChannels 1 1e", "stopHandle 4d 4"}));
}

// The first argument is a bit mask, 1 for effects and 2 for music, so 3 writes both. Levels are
// held to 0 through 32767: -5 becomes 0 and 40000 becomes 32767.
TEST_F(Sound, BusVolumeHookClampsAndWritesTheSelectedBuses) {
  // The hook is called directly with a context, so its arguments are put into the registers by
  // hand.
  auto hook = [&](uint32_t buses, uint32_t level) {
    quorl_context ctx;
    quorl::init_context(&ctx);
    ctx.gpr[quorl::r_a0] = buses;
    // Sign extension makes -5 arrive as a negative 64-bit register; without it the register would
    // hold 4294967291.
    ctx.gpr[quorl::r_a1] = quorl::sign_extend32(level);
    game::set_bus_volume_hook(rdram(), &ctx);
  };
  // Two different starting values, so a write to a bus that was not selected cannot go unnoticed.
  mem.write_u16(player::kEffectsVolume, 0x1111);
  mem.write_u16(player::kMusicVolume, 0x2222);
  hook(1, 0x4000);
  EXPECT_EQ(mem.read_u16(player::kEffectsVolume), 0x4000);
  EXPECT_EQ(mem.read_u16(player::kMusicVolume), 0x2222);
  hook(2, static_cast<uint32_t>(-5));
  EXPECT_EQ(mem.read_u16(player::kMusicVolume), 0);
  hook(3, 40000);
  EXPECT_EQ(mem.read_u16(player::kEffectsVolume), 32767);
  EXPECT_EQ(mem.read_u16(player::kMusicVolume), 32767);
}

// ---- loudness ------------------------------------------------------------------------------------

uint32_t fbits(float f) {
  // Copies the bit pattern and does not convert the value: 1.0f becomes 0x3F800000. play_at needs
  // this because floats that follow an integer first argument travel in integer registers.
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Loudness is C / (C + K d²), with d² the squared distance from a view, and it counts only above a
// threshold T. The two routines have separate constants, kLoud* and kCue*; kCueF turns the second
// one's result into a playback level.
class Loudness : public Sound {
 protected:
  void SetUp() override {
    Sound::SetUp();
    write_f64(kLoudC, 1000.0);
    write_f64(kLoudK, 2.0);
    write_f64(kLoudT, 0.05);
    write_f64(kCueC, 500.0);
    write_f64(kCueK, 0.01);
    write_f64(kCueT, 0.25);
    mem.write_f32(kCueF, 127.0f);
  }
  void write_f64(uint32_t addr, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    mem.write_u64(addr, u);
  }
  // Writes only the position and the layer byte; whether a record is looked at depends on
  // kViewCount, which a test sets itself.
  void view(uint32_t i, float x, float y, uint8_t layer) {
    mem.write_f32(kViews + kViewSize * i, x);
    mem.write_f32(kViews + kViewSize * i + 4, y);
    mem.write_u8(kViews + kViewSize * i + kViewLayer, layer);
  }
  // Repeats the arithmetic step by step so that results can be compared exactly. The volatile
  // floats force single-precision rounding after each operation and prevent a fused multiply-add;
  // the quotient is formed in double and rounded once at the end.
  static float expected(float x, float y, float vx, float vy, double c, double k) {
    volatile float dx = x - vx, dy = y - vy;
    volatile float dx2 = dx * dx, dy2 = dy * dy;
    volatile float d = dx2 + dy2;
    return static_cast<float>(c / (c + k * static_cast<double>(d)));
  }
  // The two leading floats travel in f12 and f14, and the integer after them takes the third
  // argument register, a2.
  float loudness(float x, float y, uint32_t layer) {
    testsupport::Call c(mem, 0x80300000u);
    c.f12(x).f14(y).arg(2, layer).run(get_function(kLoudness));
    return c.f0();
  }
  // The signed result lets -1, heard by no view, be told apart from 0, refused by the player.
  int32_t play_at(uint32_t cue, float x, float y, float volume, uint32_t layer) {
    return static_cast<int32_t>(call(rdram(), kPlayAt, {cue, fbits(x), fbits(y), fbits(volume)}, {layer}));
  }
};

TEST_F(Loudness, TheNearestViewOfTheLayerDecides) {
  mem.write_u8(kViewCount, 3);
  view(0, 0.0f, 0.0f, 1);
  view(1, 30.0f, 40.0f, 2);
  view(2, 10.0f, 5.0f, 2);
  // View 2 is nearer, with d² = 6.25 + 5.0625 = 11.3125, though view 1 of the same layer comes
  // first in the table. The result is 1000 / 1022.625, about 0.978.
  EXPECT_EQ(loudness(12.5f, 7.25f, 2), expected(12.5f, 7.25f, 10.0f, 5.0f, 1000.0, 2.0));
  EXPECT_EQ(loudness(31.0f, 40.0f, 2), expected(31.0f, 40.0f, 30.0f, 40.0f, 1000.0, 2.0));
  EXPECT_EQ(loudness(3.0f, 4.0f, 1), expected(3.0f, 4.0f, 0.0f, 0.0f, 1000.0, 2.0));
  EXPECT_EQ(loudness(3.0f, 4.0f, 3), 0.0f);      // no view of that layer
  EXPECT_EQ(loudness(500.0f, 0.0f, 1), 0.0f);    // 1000 / (1000 + 2 * 250000) is below 0.05
  // The records stay in place, and view 0 would match in both layer and position, so the 0 comes
  // from the count alone.
  mem.write_u8(kViewCount, 0);
  EXPECT_EQ(loudness(0.0f, 0.0f, 1), 0.0f);
}

TEST_F(Loudness, PlaySoundAtHearsTheFirstViewThatIsLoudEnough) {
  call(rdram(), kInitLoader, {kMusicLoader});
  mem.write_u8(kViewCount, 2);
  view(0, 0.0f, 0.0f, 1);
  view(1, 100.0f, 0.0f, 1);

  // No view of the layer: -1 and nothing started.
  EXPECT_EQ(play_at(5, 0.0f, 0.0f, 1.0f, 4), -1);
  EXPECT_EQ(player.take(), Log{});
  // The request count moves only when a start is really attempted.
  EXPECT_EQ(mem.read_u8(kCueRequests), 0);

  // The first view already exceeds T2: the level comes from it, though the second is closer.
  player.handles = {21};
  // 500 / (500 + 0.01 · 8100) is about 0.861. The second view is only 10 away and would give about
  // 0.998, so the level tells which view was used.
  const float first = expected(90.0f, 0.0f, 0.0f, 0.0f, 500.0, 0.01);
  ASSERT_GT(first, 0.25f);
  EXPECT_EQ(play_at(5, 90.0f, 0.0f, 2.0f, 1), 21);
  // 2 · 0.861 · 127 is about 218.6 and truncates to 218. A volume above 1 can thus push the level
  // past 127, with no upper clamp.
  const int32_t level = static_cast<int16_t>(static_cast<int32_t>(2.0f * first * 127.0f));
  EXPECT_EQ(player.take(), (Log{"select 801fe598", "pending 801f3198",
                                "playAt 5 " + hex(static_cast<uint32_t>(level)) + " 80 0 ffffffff"}));
  // A positional start enters the tracked list just as kPlayCue does.
  EXPECT_EQ(call(rdram(), kIsTracked, {21}), 1u);

  // Too far from the first: the second view is visited and decides.
  const float second = expected(400.0f, 0.0f, 100.0f, 0.0f, 500.0, 0.01);
  // From the first view 500 / 2100 is about 0.238, below the threshold. From the second, 300 away,
  // 500 / 1400 is about 0.357, which gives level 45.
  ASSERT_LE(expected(400.0f, 0.0f, 0.0f, 0.0f, 500.0, 0.01), 0.25f);
  EXPECT_EQ(play_at(6, 400.0f, 0.0f, 1.0f, 1), 0);  // the player refused: 0, not -1
  EXPECT_EQ(player.take().back(),
            "playAt 6 " + hex(static_cast<uint32_t>(static_cast<int32_t>(second * 127.0f))) + " 80 0 ffffffff");

  // Heard by nobody loudly enough: -1.
  EXPECT_EQ(play_at(6, 5000.0f, 0.0f, 1.0f, 1), -1);

  // The level keeps the low 16 bits of the truncated product, as a signed value.
  mem.write_f32(kCueF, 70000.0f);
  play_at(7, 0.0f, 0.0f, 1.0f, 1);
  // At distance 0 the loudness is 1, so the product is 70000 = 0x11170. Its low 16 bits are
  // 0x1170, and the expected level is 4464.
  EXPECT_EQ(player.take().back(), "playAt 7 " + hex(static_cast<uint32_t>(int32_t{static_cast<int16_t>(70000)})) + " 80 0 ffffffff");
}

// ---- the music loader --------------------------------------------------------------------------------

TEST_F(Sound, MusicLoaderSwitchesTracksInTheOtherBuffer) {
  call(rdram(), kInitLoader, {kMusicLoader});
  // With nothing loaded yet the answer is 0, so the first track goes into buffer 0. From then on
  // loads alternate, and the buffer being played is not overwritten.
  EXPECT_EQ(call(rdram(), kOtherBuffer, {kMusicLoader}), 0u);
  // The three restarts of this test take these in order, and the stopHandle lines show which track
  // is being faded.
  player.handles = {0x51, 0x52, 0x53};

  // The first track loads into buffer 0; a second request before it started is dropped.
  EXPECT_EQ(call(rdram(), kLoadResource, {7, 0xFFFFFFFFu}), 2u);
  // Entry 8 returns 2 as well, but while a track waits in state 2 the request causes neither a
  // read nor a fade.
  EXPECT_EQ(call(rdram(), kLoadResource, {8, 30}), 2u);
  EXPECT_EQ(player.take(), Log{rom(7, kMusicBuffer0)});
  EXPECT_EQ(loader_state(), 2);
  call(rdram(), kUpdateLoader, {});
  EXPECT_EQ(player.take(), Log{"restart " + hex(kMusicBuffer0)});
  // State 1 means playing and state 2 means waiting to start. The handle from restart is kept, as
  // later fades and channel counts need it.
  EXPECT_EQ(loader_state(), 1);
  EXPECT_EQ(mem.read_u32(kMusicLoader + kLoaderHandle), 0x51u);

  // The next one loads into buffer 1 and fades the old one; it starts once the old has no channels.
  EXPECT_EQ(call(rdram(), kOtherBuffer, {kMusicLoader}), 1u);
  call(rdram(), kLoadResource, {9, 30});
  EXPECT_EQ(player.take(), (Log{rom(9, kMusicBuffer1), "stopHandle 51 1e"}));
  player.counts[0x51] = 2;
  // A marker: a complete audio frame clears this count, so finding the 4 again proves that the
  // update stopped while the old track was still sounding.
  mem.write_u8(kCueRequests, 4);
  call(rdram(), kUpdateLoader, {});
  EXPECT_EQ(player.take(), Log{});
  EXPECT_EQ(mem.read_u8(kCueRequests), 4);  // the frame returned early
  player.counts[0x51] = 0;
  call(rdram(), kUpdateLoader, {});
  EXPECT_EQ(player.take(), Log{"restart " + hex(kMusicBuffer1)});
  EXPECT_EQ(mem.read_u32(kMusicLoader + kLoaderHandle), 0x52u);

  // Music off while a track plays: it fades over 5 ticks; once stopped, entry 5 loads and waits.
  call(rdram(), kSetMusic, {0});
  EXPECT_EQ(player.take(), Log{"stopHandle 52 5"});
  EXPECT_EQ(loader_state(), 2);
  // The volume drops to 0 at once, while the track itself is only asked to fade.
  EXPECT_EQ(mem.read_u16(player::kMusicVolume), 0);
  // One remaining channel is enough to hold back the load of the next entry.
  player.counts[0x52] = 1;
  call(rdram(), kUpdateLoader, {});
  EXPECT_EQ(player.take(), Log{});
  player.counts[0x52] = 0;
  call(rdram(), kUpdateLoader, {});
  EXPECT_EQ(player.take(), Log{rom(kMusicOffEntry, kMusicBuffer0)});
  // With the level at 0 another update starts nothing, so the loaded entry stays in state 2 until
  // the level is raised.
  call(rdram(), kUpdateLoader, {});
  EXPECT_EQ(player.take(), Log{});
  EXPECT_EQ(loader_state(), 2);

  // A positive level: no fade (nothing plays), and the waiting track starts at the next frame.
  call(rdram(), kSetMusic, {0x2000});
  // Raising the level writes the volume only; the restart is left to the next update.
  EXPECT_EQ(player.take(), Log{});
  EXPECT_EQ(mem.read_u16(player::kMusicVolume), 0x2000);
  call(rdram(), kUpdateLoader, {});
  EXPECT_EQ(player.take(), Log{"restart " + hex(kMusicBuffer0)});
  EXPECT_EQ(loader_state(), 1);

  // The uncalled loader into a given buffer.
  call(rdram(), kLoadIntoBuffer, {4, 1});
  EXPECT_EQ(player.take(), Log{rom(4, kMusicBuffer1)});
}

// ---- the audio-frame protocol on the console threads -------------------------------------------------

constexpr uint32_t kMainRecord = 0x80380000u;
// Each thread needs a stack of its own, because the audio thread stays blocked inside a hook, with
// its frames alive, while the main thread makes further calls.
constexpr uint32_t kMainSp = 0x80370000u;
constexpr uint32_t kAudioRecord = 0x80390000u;
constexpr uint32_t kAudioSp = 0x80360000u;
// The audio thread rewrites only the first word for each frame; the scenario sets the other three
// once before the threads start.
constexpr uint32_t kAudioFrameRecord = 0x80350000u;  // {command list, length, microcode, data}

// Both threads and the task start append here, so the vector gives one common order of events.
std::vector<std::string> g_events;
uint32_t g_started = 0;

// The player's audio thread: hook 0 once, then per frame hook 1 and hook 2.
void audio_thread(uint8_t* rdram) {
  // The hook's address is read from the table at each call, so the table has to be filled before
  // this thread runs.
  auto hook = [&](int i, std::initializer_list<uint32_t> args) {
    call(rdram, quorl::read_u32(rdram, quorl::sign_extend32(kHookTable + 4 * i)), args, {}, kAudioSp);
  };
  hook(0, {});
  for (uint32_t frame = 1;; frame++) {
    // Blocks until the scheduler's tick, so the event after it marks the moment a frame may be
    // computed.
    hook(1, {});
    g_events.push_back("audio frame " + std::to_string(frame));
    // A different command-list address for each frame: the 80340001 in the start event identifies
    // the task of frame 1.
    quorl::write_u32(rdram, quorl::sign_extend32(kAudioFrameRecord), 0x80340000u + frame);
    // Publishes the task and returns only after its completion has been delivered, which is why
    // "audio done" follows the start event.
    hook(2, {kAudioFrameRecord});
    g_events.push_back("audio done " + std::to_string(frame));
  }
}
// Starts the audio thread from within the player's initialisation, so it already exists when
// soundInit returns to the main thread.
void init_with_thread(uint8_t* rdram, quorl_context* ctx) {
  init_player(rdram, ctx);
  auto& s = scenario::Scenario::current();
  s.spawn(kAudioRecord, 3, 20, audio_thread);
  s.start(kAudioRecord);
}
// Stands in for starting the signal processor: notes the task, then at once posts the completion
// message to the scheduler. The scheduler handles that message later, so the audio thread is not
// released from inside this call.
void sp_start(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t task = a(ctx, 0);
  g_started = task;
  const uint64_t t = quorl::sign_extend32(task);
  g_events.push_back("start type " + std::to_string(quorl::read_u32(rdram, t)) + " data " +
                     hex(quorl::read_u32(rdram, t + 0x30)));
  tessim::send_external_message(game::sched::kBlock, game::sched::kMsgSpDone, false, tessim::EventKind::SP);
}
void ignore(uint8_t*, quorl_context*) {}

void protocol_scenario() {
  auto& s = scenario::Scenario::make();
  // Static, because p keeps pointing at it while the scenario's threads run.
  static Player pl;
  install_player(pl);
  add_loaded_function(player::kInit, init_with_thread);
  add_loaded_function(game::os::kSpTaskStartGo, sp_start);
  for (uint32_t vram : {game::os::kViSetMode, game::os::kViSetSpecialFeatures, game::os::kViBlack,
                        game::os::kViSetEvent, 0x80098AFCu, game::frame::kGetFbSlot, game::frame::kSetFbSlot}) {
    add_loaded_function(vram, ignore);
  }
  // Registered after the loop so that it replaces ignore at this address; this routine has a
  // result, and ignore would leave the register with whatever it held.
  add_loaded_function(game::frame::kGetFbSlot, [](uint8_t*, quorl_context* ctx) { v0(ctx, 0); });
  s.mem.write_u64(kClockRate, 46'875'000);
  // The hook table in the game's data.
  s.mem.write_u32(kHookTable, 0x80097794);
  s.mem.write_u32(kHookTable + 4, 0x800977DC);
  s.mem.write_u32(kHookTable + 8, 0x80097844);
  // These three words come back in the task as its data size at 0x34, its microcode at 0x10 and
  // its microcode data at 0x18.
  s.mem.write_u32(kAudioFrameRecord + 4, 0x400);
  s.mem.write_u32(kAudioFrameRecord + 8, 0x800F8E80);
  s.mem.write_u32(kAudioFrameRecord + 12, 0x80125EC0);
  s.spawn(kMainRecord, 2, 10, [&s](uint8_t* rdram) {
    call(rdram, kSoundInit, {}, {}, kMainSp);
    scenario::check_eq(g_events, std::vector<std::string>{}, "the audio thread waits for a tick");
    call(rdram, 0x800A1150, {3, 30, 2, 1}, {2}, kMainSp);
    // Message 666 sent to the scheduler's queue plays the part of one video retrace.
    auto retrace = [&] { call(rdram, game::os::kSendMesg, {game::sched::kBlock, 666, 1}, {}, kMainSp); };

    retrace();
    scenario::check_eq(g_events, std::vector<std::string>{}, "no audio frame after one retrace");
    retrace();  // tick: the audio thread computes frame 1 and publishes its task
    scenario::check_eq(g_events, std::vector<std::string>{"audio frame 1"}, "frame 1 computed");
    // The published task only waits here; no start event has been logged yet, and the next retrace
    // starts it.
    scenario::check(s.mem.read_u32(kPendingAudioTask) != 0, "task published");
    retrace();  // the published task starts; its completion releases the audio thread
    retrace();  // the completion is delivered
    // Every second retrace is a tick. The fourth one therefore also lets the released audio thread
    // compute frame 2.
    scenario::check_eq(g_events, std::vector<std::string>{"audio frame 1", "start type 2 data 80340001",
                                                          "audio done 1", "audio frame 2"},
                       "tick, published, started, done");
    scenario::check_eq(s.mem.read_u32(kPendingAudioTask) != 0, true, "frame 2 published");
    // Still the task of frame 1, the only one started so far. Its command-list address was already
    // checked through the start event.
    const uint64_t t = quorl::sign_extend32(g_started);
    scenario::check_eq(quorl::read_u32(rdram, t + 0x08), 0x800F8DB0u, "boot microcode");
    scenario::check_eq(quorl::read_u32(rdram, t + 0x0C), 0xD0u, "boot microcode size");
    scenario::check_eq(quorl::read_u32(rdram, t + 0x10), 0x800F8E80u, "microcode");
    scenario::check_eq(quorl::read_u32(rdram, t + 0x14), 4096u, "microcode size");
    scenario::check_eq(quorl::read_u32(rdram, t + 0x18), 0x80125EC0u, "microcode data");
    scenario::check_eq(quorl::read_u32(rdram, t + 0x1C), 2048u, "microcode data size");
    scenario::check_eq(quorl::read_u32(rdram, t + 0x34), 0x400u, "data size");
    scenario::check(s.mem.read_u32(kLastTaskMicros) < 5'000'000u, "task duration in microseconds");
    // Ends the scenario from here, since the audio thread loops without end.
    s.finish();
  });
  s.start(kMainRecord);
  s.expect_log({});
}

TEST(SoundOnThreads, AudioFramesFollowTheSchedulersTicks) {
  // The threadsafe style runs the test binary again for the child process, so the scenario does
  // not start from a fork of a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SCENARIO(protocol_scenario);
}

}  // namespace sound_test
}  // namespace
