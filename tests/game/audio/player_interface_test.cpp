// The music player's entry points: the command ring, steering by handle with its clamps, stops
// and fades, bank and cue-block registration, the retrigger, songs started at a marker, and the
// sound front end's start-up on the real player.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "game/audio/audio_manager.h"
#include "game/audio/contract.h"
#include "game/audio/reverb.h"
#include "game/boot/boot.h"
#include "game/console_call.h"
#include "game/devices/devices.h"
#include "game/graphics/graphics.h"
#include "tests/game/audio/player_fixture.h"

namespace playertest {
namespace {
namespace player_interface_test {

// Tests here write channel, ring and block state straight into guest memory or through the
// helpers, call one player service with run(), and then read the same memory back. Queued effects
// show after tick(), so the order of post, check, tick and check matters in most bodies. The
// channel numbers come from the test itself, which lets an expectation name the exact channel that
// must change and a neighbour that must not.
class PlayerInterface : public PlayerTest {
 protected:
  // The player's heap gets 64 KiB of scratch memory before the test body runs, so a service that
  // allocates from it finds it ready. Voice calls are recorded from the start, and a test that
  // wants a shorter span drops the earlier ones with forget_calls().
  void SetUp() override {
    PlayerTest::SetUp();
    record_voice_calls();
    const uint32_t region = scratch(0x10000);
    run(audio::kMusicHeapInit, {region, 0x10000});
  }
  // Signed, because some words hold -1 as a mark: a channel's release countdown reads -1 when no
  // release is running.
  int32_t s32(uint32_t a) const { return static_cast<int32_t>(mem.read_u32(a)); }
  // A command is two words: the type in the top byte of the first and the argument in the second.
  // The result is the player's answer, 1 for a queued command and 0 for one refused by a full
  // ring.
  uint32_t post(uint8_t type, uint32_t argument) {
    const uint32_t c = scratch(8);
    words(c, {uint32_t{type} << 24, argument});
    return run(audio::kPostPlayerCommand, {c});
  }
  // Cue channels n.. with one handle, each playing a long note.
  uint32_t handle_on(std::initializer_list<int> channels, uint32_t handle) {
    // The handle is written after the channel is set up, and directly, so channels that are not
    // neighbours can share one handle without a start that would pick the channels itself.
    for (int n : channels) {
      const uint32_t c = set_cue_channel(n, note(1, 100) + end());
      mem.write_u32(c + ch::kHandle, handle);
    }
    return handle;
  }
};

// ---- the command ring ---------------------------------------------------------------------------

TEST_F(PlayerInterface, TheRingHoldsOneCommandLessThanItsClampedCapacity) {
  // A request below 64 is raised to 64 (10 gives 64), one above 1024 is cut to 1024 (5000 gives
  // 1024), and 100 lies between and stays. Each initialisation also puts both indexes back to 0.
  for (auto [asked, capacity] : {std::pair{10u, 64}, std::pair{5000u, 1024}, std::pair{100u, 100}}) {
    run(audio::kInitPlayerCommandRing, {asked});
    EXPECT_EQ(s32(player::kRingCapacity), capacity) << asked;
    EXPECT_EQ(s32(player::kRingRead), 0);
    EXPECT_EQ(s32(player::kRingWrite), 0);
  }
  run(audio::kInitPlayerCommandRing, {64});
  // One slot stays free because equal read and write indexes mean an empty ring. A 64th command in
  // 64 slots would wrap the write index to 0, where the read index still stands, and the full ring
  // would look empty.
  for (int i = 0; i < 63; ++i) ASSERT_EQ(post(0, 1000 + static_cast<uint32_t>(i)), 1u) << i;
  EXPECT_EQ(post(0, 2000), 0u) << "the 64th is refused";
  // The last accepted command is i = 62, in slot 62 at 8 bytes a slot, with its argument 4 bytes
  // in: 1000 + 62 = 1062.
  EXPECT_EQ(mem.read_u32(mem.read_u32(player::kRingBase) + 8 * 62 + 4), 1062u);
  // One tick empties the whole queue, so the read index catches up with the write index at 63
  // instead of advancing by one.
  tick();
  EXPECT_EQ(s32(player::kRingRead), 63);
  // This command goes into slot 63, the last one. The write index would become 64, the capacity,
  // and returns to 0.
  EXPECT_EQ(post(0, 2001), 1u) << "the drained ring wraps";
  EXPECT_EQ(s32(player::kRingWrite), 0);
  // The command's 8 bytes reach the ring through the player's byte mover.
  gametest::Recorder& move = fake(audio::kMoveBytes);
  // The slot address is worked out before the post, because the post moves the write index on.
  const uint32_t c = scratch(8), slot = mem.read_u32(player::kRingBase) + 8 * mem.read_u32(player::kRingWrite);
  EXPECT_EQ(run(audio::kPostPlayerCommand, {c}), 1u);
  // The mover's arguments are destination, source and length in bytes. The count is asserted
  // first, since last() needs a recorded call.
  ASSERT_EQ(move.count(), 1u);
  EXPECT_EQ(move.last().a[0], slot);
  EXPECT_EQ(move.last().a[1], c);
  EXPECT_EQ(move.last().a[2], 8u);
}

TEST_F(PlayerInterface, TheTickRunsTheQueueOldestFirst) {
  gametest::Recorder& reverb = fake(audio::kSelectReverbPreset);
  const uint32_t h = handle_on({4, 9, 30}, 77);
  // The closure queues the commands and `paused` is the state expected once the tick has run them.
  // With both orders of pause and resume in the table, the later command must win, which fails if
  // the queue runs newest first.
  struct Case {
    const char* name;
    std::function<void()> queue;
    bool paused;
  };
  const Case cases[] = {
      {"pause", [&] { run(audio::kMusicPlayerPauseHandle, {h}); }, true},
      {"pause then resume",
       [&] {
         run(audio::kMusicPlayerPauseHandle, {h});
         run(audio::kMusicPlayerResumeHandle, {h});
       },
       false},
      {"resume then pause",
       [&] {
         run(audio::kMusicPlayerResumeHandle, {h});
         run(audio::kMusicPlayerPauseHandle, {h});
       },
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A case that ends paused would leave its flag behind, so the flags are cleared before the
    // next one queues anything.
    for (int n : {4, 9, 30}) mem.write_u32(channel(n) + ch::kFlags, 0);
    k.queue();
    EXPECT_EQ(mem.read_u32(channel(4) + ch::kFlags), 0u) << "nothing before the tick";
    tick();
    // The whole flags word is compared, so a command that set another bit besides the pause would
    // fail as well.
    for (int n : {4, 9, 30}) EXPECT_EQ(mem.read_u32(channel(n) + ch::kFlags), k.paused ? 1u : 0u) << n;
  }
  // The song's channels start together on the tick after the resume.
  const uint32_t s =
      place_song({.master = song_note(1, 10) + end(), .tracks = {song_note(2, 10) + end(), song_note(3, 10) + end()}});
  const uint32_t song = run(audio::kStartMusicSong, {s});
  run(audio::kMusicPlayerResumeHandle, {song});
  tick();
  int started = 0;
  // The song chooses its own channels, so they are found by handle over the whole array instead of
  // by number.
  for (int n = 0; n < kChannels; ++n) {
    const uint32_t c = channel(n);
    if (mem.read_u32(c + ch::kHandle) != song) continue;
    ++started;
    // 409 is what one tick adds to a clock at the normal tempo. A clock unit is 256, so this is
    // about 1.6 units; finding it on each channel of the song shows that they ran for the same
    // single tick.
    EXPECT_EQ(mem.read_u32(c + ch::kClock), 409u) << n;
    EXPECT_EQ(mem.read_u32(c + ch::kFlags) & ch::kPaused, 0u) << n;
  }
  // One channel for the master and one for each of the two tracks.
  EXPECT_EQ(started, 3);
  // Reverb changes too: the preset word at once, the switch on the tick.
  EXPECT_EQ(run(audio::kMusicPlayerSetReverb, {5}), 1u);
  EXPECT_EQ(s32(player::kReverbPreset), 5);
  // The wanted preset and the actual switch are separate: the word changes in the call, while the
  // effect is touched from the tick.
  EXPECT_EQ(reverb.count(), 0u);
  tick();
  EXPECT_EQ(reverb.count(), 1u);
  EXPECT_EQ(reverb.last().a[0], 5u);
  // Both control calls come before the next tick. The switch word follows each at once, yet the
  // tick adds just one selection to the count, and it carries preset 5, the one asked for earlier.
  run(audio::kMusicPlayerReverbControl, {1});
  EXPECT_EQ(s32(player::kReverbSwitch), 1);
  run(audio::kMusicPlayerReverbControl, {0});
  EXPECT_EQ(s32(player::kReverbSwitch), 0);
  tick();
  EXPECT_EQ(reverb.count(), 2u);
  EXPECT_EQ(reverb.last().a[0], 5u) << "back to the requested preset";
}

// ---- steering -----------------------------------------------------------------------------------

TEST_F(PlayerInterface, HandleSettingsAreClampedAndReachEveryChannelOfTheHandle) {
  // Channel 6 lies between the two channels of the handle and has a handle of its own, so a
  // setting that ran over a range of channels would show there.
  const uint32_t h = handle_on({5, 7}, 12);
  handle_on({6}, 13);
  // `field` is the offset within a channel, `width` its size in bytes, and `stored` the value
  // expected after the clamp. The cases run on the same channels one after another, so each starts
  // from what the previous ones left.
  struct Case {
    const char* name;
    const game::Service& service;
    uint32_t value;
    uint32_t field;
    int width;
    uint32_t stored;
  };
  // The tempo scale is clamped to 1..256 with 128 as normal speed: 64 gives (409 * 64) >> 7 = 204
  // per tick, and 300 counts as 256 and gives 818. The mix is clamped to 0..127. The last-sent mix
  // and pan become 0xFF, a value that the 0..127 mix range cannot hold, so the next comparison
  // finds a difference and the setting goes out again.
  const Case cases[] = {
      {"tempo 0", audio::kMusicPlayerSetHandleTempo, 0, ch::kTempoScale, 2, 1},
      {"tempo 300", audio::kMusicPlayerSetHandleTempo, 300, ch::kTempoScale, 2, 256},
      {"tempo 64", audio::kMusicPlayerSetHandleTempo, 64, ch::kTempo, 2, (409u * 64) >> 7},
      {"tempo 300's increment", audio::kMusicPlayerSetHandleTempo, 300, ch::kTempo, 2, (409u * 256) >> 7},
      {"mix -5", audio::kMusicPlayerSetHandleFxMix, static_cast<uint32_t>(-5), ch::kMixFloor, 1, 0},
      {"mix 200", audio::kMusicPlayerSetHandleFxMix, 200, ch::kMixFloor, 1, 127},
      {"mix sent again", audio::kMusicPlayerSetHandleFxMix, 20, ch::kLastMix, 1, 0xFF},
      {"level", audio::kMusicPlayerSetHandleLevel, 77, ch::kLevel, 2, 77},
      {"pan", audio::kMusicPlayerSetHandlePan, 99, ch::kPanFactor, 2, 99},
      {"pan sent again", audio::kMusicPlayerSetHandlePan, 99, ch::kLastPan, 1, 0xFF},
  };
  // One-byte fields need their own read, as a two-byte read would take in the neighbouring field.
  auto field = [&](int n, const Case& k) {
    const uint32_t a = channel(n) + k.field;
    return k.width == 1 ? mem.read_u8(a) : mem.read_u16(a);
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Channel 6 keeps its own values, which differ from field to field, so its value is read
    // before the call instead of being written into the table.
    const uint32_t untouched = field(6, k);
    // The result is the number of channels that had the handle, here 5 and 7.
    EXPECT_EQ(run(k.service, {h, k.value}), 2u);
    EXPECT_EQ(field(5, k), k.stored);
    EXPECT_EQ(field(7, k), k.stored);
    EXPECT_EQ(field(6, k), untouched) << "another handle";
    // Handle 0 matches nothing, the idle channels among them.
    const std::vector<uint8_t> before = mem.read_bytes(channel(0), ch::kSize * kChannels);
    // The value is one more than the one just sent, and the complete channel array is compared, so
    // a write to any channel, idle or playing, would be seen unless it stored the same bytes.
    EXPECT_EQ(run(k.service, {0, k.value + 1}), 0u);
    EXPECT_EQ(mem.read_bytes(channel(0), ch::kSize * kChannels), before);
  }
  // The pitch offset keeps the channel's fine tune.
  mem.write_f32(channel(5) + ch::kFineTune, 0.25f);
  // The offset is passed as the bits of a float. Channel 5 adds its own fine tune, 2.0 + 0.25 =
  // 2.25, while channel 7 has none and gets 2.0.
  run(audio::kMusicPlayerSetHandleFloat, {h, game::float_bits(2.0f)});
  EXPECT_EQ(mem.read_f32(channel(5) + ch::kPitchOffset), 2.25f);
  EXPECT_EQ(mem.read_f32(channel(7) + ch::kPitchOffset), 2.0f);
  EXPECT_EQ(run(audio::kMusicPlayerCountHandle, {h}), 2u);
  EXPECT_EQ(run(audio::kMusicPlayerCountHandle, {0}), 0u);
  // The queries answer from a channel that has the handle: its bank, and the info word and wave
  // map of its cue block. Zero is the answer when no channel matches, as the loop below checks
  // with handle 0.
  EXPECT_EQ(run(audio::kMusicPlayerHandleBank, {h}), bank);
  EXPECT_EQ(run(audio::kMusicPlayerHandleInfo, {h}), 0x1234u);
  EXPECT_EQ(run(audio::kMusicPlayerHandleWaveMap, {h}), mem.read_u32(cues + audio::cue_block::kWaveMap));
  for (const game::Service& s : {audio::kMusicPlayerHandleBank, audio::kMusicPlayerHandleInfo, audio::kMusicPlayerHandleWaveMap}) {
    EXPECT_EQ(run(s, {0}), 0u) << s.name;
  }
  run(audio::kSetHandleFlagBits, {0, 0, 1});
  EXPECT_EQ(mem.read_u32(channel(20) + ch::kFlags), 0u) << "flag bits of handle 0 reach no idle channel";
}

TEST_F(PlayerInterface, StopsReleaseOverTheirTicks) {
  struct Case {
    const char* name;
    int32_t ticks;
    uint32_t flags;
    int32_t releasing;  // the countdown already running, -1 none
    int stopped_after;  // ticks until the channel is idle
  };
  // A release of 30 ticks needs 31 to end: 30 that lower the volume and one more that frees the
  // channel. A paused channel does not fade and goes on the next tick. A channel with 4 ticks left
  // keeps that countdown and is idle after 4 + 1 = 5; the new 30 does not lengthen it.
  const Case cases[] = {
      {"at once", 0, 0, -1, 1},
      {"over 30 ticks", 30, 0, -1, 31},
      {"a paused channel", 30, ch::kPaused, -1, 1},
      {"one already releasing", 30, 0, 4, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The note is far longer than the 100 ticks the loop allows, so the channel can end only
    // through the stop. The envelope levels are all 127, which leaves the release as the one thing
    // that moves the volume.
    const uint32_t c = set_cue_channel(4, op(audio::kSeqEnvelope, {1, 127, 1, 127, 1, 127, 1}) + note(1, 0x7FFF));
    mem.write_u32(c + ch::kHandle, 55);
    // The note has to be sounding before the stop. The flags and the countdown are written after
    // this tick, so the tick itself neither skips the note nor uses up part of the release.
    tick();
    mem.write_u32(c + ch::kFlags, k.flags);
    // A release halfway through: 4 ticks left of 8.
    if (k.releasing >= 0) {
      mem.write_u32(c + ch::kReleaseLeft, static_cast<uint32_t>(k.releasing));
      mem.write_u32(c + ch::kReleaseLength, 8);
    }
    // The result counts the channels whose release this call started, so a channel already
    // releasing gives 0.
    EXPECT_EQ(run(audio::kMusicPlayerStopHandle, {55, static_cast<uint32_t>(k.ticks)}), k.releasing >= 0 ? 0u : 1u);
    // Calls from the note's start are dropped, leaving the voice calls that follow the stop for
    // the volume check.
    forget_calls();
    int ticks = 0;
    // A sequence pointer of 0 marks an idle channel. The limit of 100 turns a channel that would
    // not end into a failed expectation instead of a hanging test.
    while (mem.read_u32(c + ch::kSequence) != 0 && ticks < 100) {
      tick();
      ++ticks;
    }
    EXPECT_EQ(ticks, k.stopped_after);
    if (k.ticks == 30 && k.flags == 0 && k.releasing < 0) {
      // The volume falls by a thirtieth each tick.
      std::vector<std::string> volumes;
      for (const std::string& call : voice_calls(4)) {
        if (call.rfind("setVoiceVolume", 0) == 0) volumes.push_back(call);
      }
      // There are 30 volume calls for 31 ticks, because the tick that frees the channel sends no
      // volume.
      ASSERT_EQ(volumes.size(), 30u);
      // Full volume here is about 32004, so the first step is 29/30 of it, 30937, and the
      // thirtieth reaches 0. The second argument is one tick in microseconds, 1000000 / 60 =
      // 16666.
      EXPECT_EQ(volumes.front(), "setVoiceVolume(30937,16666)");
      EXPECT_EQ(volumes.back(), "setVoiceVolume(0,16666)");
    }
    // The next case uses channel 4 again and must not inherit a sounding voice.
    mem.write_u8(c + ch::kPlaying, 0);
  }
}

TEST_F(PlayerInterface, ChannelStopsTellCueChannelsByTheirBlock) {
  const uint32_t s = place_song({}, true);
  // `kinds` is a mask: bit 0 takes cue channels, bit 1 takes song channels, and 3 takes both.
  for (auto [kinds, cue_stopped, song_stopped] : {std::tuple{1u, true, false}, std::tuple{2u, false, true},
                                                 std::tuple{3u, true, true}}) {
    SCOPED_TRACE(kinds);
    // Both channels are set up anew in each round, which puts their countdowns back to -1.
    // Otherwise the 10 from the previous round would pass for a stop in this one.
    const uint32_t cue = set_cue_channel(4, note(1, 100) + end());
    const uint32_t song = set_cue_channel(5, note(1, 100) + end());
    // A channel without a cue block counts as a song channel. Both channels begin as cue channels,
    // and clearing this word and giving the second a song is what changes its kind.
    mem.write_u32(song + ch::kCueBlock, 0);
    mem.write_u32(song + ch::kSong, s);
    // The two expectations add up as 0 or 1 each: one active channel for kinds 1 and 2, two for
    // kinds 3.
    EXPECT_EQ(run(audio::kMusicPlayerCountActive, {kinds}), static_cast<uint32_t>(cue_stopped + song_stopped));
    run(audio::kMusicPlayerStopChannels, {kinds, 10});
    EXPECT_EQ(s32(cue + ch::kReleaseLeft), cue_stopped ? 10 : -1);
    EXPECT_EQ(s32(song + ch::kReleaseLeft), song_stopped ? 10 : -1);
  }
}

// ---- registration -------------------------------------------------------------------------------

class Registration : public PlayerInterface {
 protected:
  // A bank as it lies in game data: offsets; coarse-tune and fine-tune bytes per wave, the first
  // wave a codebook wave with a loop.
  uint32_t raw_bank(const std::vector<std::pair<uint8_t, int8_t>>& tunes) {
    const uint32_t w = static_cast<uint32_t>(tunes.size());
    const uint32_t b = scratch(0x400);
    // The header is the number of waves followed by three offsets from the bank's start: coarse
    // tunes, fine tunes and the list of wave tables.
    words(b + audio::bank::kWaves, {w, 0x100, 0x140, 0x180});
    for (uint32_t i = 0; i < w; ++i) {
      mem.write_u8(b + 0x100 + i, tunes[i].first);
      // A fine tune is a signed byte at the start of a four-byte slot. The slot is that wide
      // because relocation writes the finished tuning there as a float.
      words(b + 0x140 + 4 * i, {static_cast<uint32_t>(static_cast<uint8_t>(tunes[i].second)) << 24});
      words(b + 0x180 + 4 * i, {0x200 + 0x20 * i});
      // Sample data 0x1000 into the cartridge block, a loop and a codebook in the bank.
      words(b + 0x200 + 0x20 * i, {0x1000, 0x90, i == 0 ? 0u : 0x01000000u, i == 0 ? 0x300u : 0u, 0x340});
    }
    return b;
  }
};

TEST_F(Registration, ABankIsRelocatedOnceWithItsTunings) {
  // Fine tunes count in sixteenths of a semitone with this scale, which the expected tunings below
  // rely on.
  D(audio::player_data::kFineTuneScale, 16.0);
  const uint32_t b = raw_bank({{48, 0}, {50, 8}, {40, -8}});
  gametest::Recorder& done = fake(audio::kBankRelocated);
  // The fixture has a default bank already. Clearing it lets this load be the one that sets the
  // default.
  mem.write_u32(player::kDefaultBank, 0);
  run(audio::kMusicPlayerLoadBank, {b, 0xB0100000});
  EXPECT_EQ(done.count(), 1u);
  EXPECT_EQ(mem.read_u32(player::kDefaultBank), b) << "the first bank becomes the default";
  EXPECT_EQ(mem.read_u32(b + audio::bank::kRegistered), 0x80000000u);
  const uint32_t tunings = mem.read_u32(b + audio::bank::kTunings);
  EXPECT_EQ(tunings, b + 0x140);
  EXPECT_EQ(mem.read_u32(b + audio::bank::kCoarse), b + 0x100);
  // A tuning is the coarse tune less 48 plus the fine tune over 16: {50, 8} gives 2 + 0.5 = 2.5
  // and {40, -8} gives -8 - 0.5 = -8.5.
  const float expected[] = {0.0f, 2.5f, -8.5f};
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(mem.read_f32(tunings + 4 * i), expected[i]) << i;
  const uint32_t w0 = mem.read_u32(b + 0x180), w1 = mem.read_u32(b + 0x184);
  EXPECT_EQ(w0, b + 0x200);
  // The sample offset 0x1000 is added to the cartridge address given to the load, 0xB0100000,
  // while the loop and the codebook are added to the bank's own address.
  EXPECT_EQ(mem.read_u32(w0 + audio::wave_table::kBase), 0xB0101000u);
  EXPECT_EQ(mem.read_u32(w0 + audio::wave_table::kLoop), b + 0x300);
  EXPECT_EQ(mem.read_u32(w0 + audio::wave_table::kBook), b + 0x340);
  EXPECT_EQ(mem.read_u8(w0 + audio::wave_table::kRelocated), 1);
  // A loop offset of 0 means no loop and has to stay 0; adding the bank's address would turn it
  // into a pointer to the bank's header.
  EXPECT_EQ(mem.read_u32(w1 + audio::wave_table::kLoop), 0u) << "no loop";
  EXPECT_EQ(mem.read_u32(w1 + audio::wave_table::kBook), 0x340u) << "a raw wave has no codebook";

  const std::vector<uint8_t> once = mem.read_bytes(b, 0x400);
  const uint32_t other = raw_bank({{48, 0}});
  run(audio::kMusicPlayerLoadBank, {other, 0xB0200000});
  EXPECT_EQ(mem.read_u32(player::kDefaultBank), b) << "the default stays";
  // The cartridge address differs from the first load on purpose: a second relocation would move
  // the sample bases as well as add the bank's address twice.
  run(audio::kMusicPlayerLoadBank, {b, 0xB0300000});
  EXPECT_EQ(mem.read_bytes(b, 0x400), once) << "a second registration changes nothing";
  // Two calls for three loads, one for each bank that was really relocated.
  EXPECT_EQ(done.count(), 2u);
}

TEST_F(Registration, OnlyRegisteredBanksAreSelected) {
  const uint32_t raw = raw_bank({{48, 0}});
  mem.write_u32(player::kSelectedBank, bank);
  // A selection returns the bank in force afterwards. The raw bank lacks the registration mark, so
  // it and 0 both leave the earlier selection standing.
  EXPECT_EQ(run(audio::kMusicPlayerSelectBank, {raw}), bank);
  EXPECT_EQ(run(audio::kMusicPlayerSelectBank, {0}), bank);
  run(audio::kMusicPlayerSetDefault, {raw});
  EXPECT_EQ(mem.read_u32(player::kDefaultBank), bank);
  // place_bank() makes a bank the player accepts as registered, in contrast to the raw one above.
  const uint32_t other = place_bank({0.0f});
  EXPECT_EQ(run(audio::kMusicPlayerSelectBank, {other}), other);
  run(audio::kMusicPlayerSetDefault, {other});
  EXPECT_EQ(run(audio::kMusicPlayerGetDefault), other);
}

TEST_F(Registration, ACueBlockIsRelocatedOnceAndPlaysFromTheCurrentOrPendingBlock) {
  const uint32_t block = scratch(0x100);
  // The first word counts three cues. The wave map's offset is at 0x14, and from 0x18 on each cue
  // is a pair of sequence offset and default priority: (0x80, 4), (0, 5) and (0x90, 6). The middle
  // one has an offset of 0 to show how relocation treats it.
  words(block, {3, 0, 0x99, 0, 0x1234, 0x40, 0x80, 4, 0, 5, 0x90, 6});
  words(block + 0x40, {0});
  mem.write_bytes(block + 0x80, note(1, 4) + end());
  mem.write_bytes(block + 0x90, note(2, 4) + end());
  run(audio::kMusicPlayerStart, {block});
  EXPECT_EQ(mem.read_u32(player::kCurrentBlock), block);
  EXPECT_EQ(mem.read_u32(block + audio::cue_block::kRelocated), 1u);
  EXPECT_EQ(mem.read_u32(block + audio::cue_block::kBank), 0u);
  EXPECT_EQ(mem.read_u32(block + audio::cue_block::kWaveMap), block + 0x40);
  EXPECT_EQ(mem.read_u32(block + 0x18), block + 0x80);
  // 0 plus the block's address is the block itself, so an empty entry does not stay 0 as an absent
  // loop in a wave does.
  EXPECT_EQ(mem.read_u32(block + 0x20), block) << "all N entries, zero or not";
  EXPECT_EQ(mem.read_u32(block + 0x28), block + 0x90);
  const std::vector<uint8_t> once = mem.read_bytes(block, 0x30);
  // The second start finds the relocated mark set. Without it, each offset would have the block's
  // address added again.
  run(audio::kMusicPlayerStart, {block});
  EXPECT_EQ(mem.read_bytes(block, 0x30), once);

  // A cue of the current block, then one of a pending block (for one start only).
  const uint32_t h = run(audio::kMusicPlayerPlayCue, {2});
  EXPECT_NE(h, 0u);
  const uint32_t other = place_cues({{note(3, 4) + end(), 1}});
  run(audio::kMusicPlayerSetPending, {other});
  const uint32_t pending = run(audio::kMusicPlayerPlayCue, {0});
  // The wave map identifies the block a cue came from, since each block has its own.
  EXPECT_EQ(run(audio::kMusicPlayerHandleWaveMap, {pending}), mem.read_u32(other + audio::cue_block::kWaveMap));
  EXPECT_EQ(mem.read_u32(player::kPendingBlock), 0u);
  // The same cue number now comes from the current block again, because the start before it used
  // up the pending one.
  EXPECT_EQ(run(audio::kMusicPlayerHandleWaveMap, {run(audio::kMusicPlayerPlayCue, {0})}), block + 0x40);
  // Without any block nothing starts and the selection goes.
  words(player::kCurrentBlock, {0});
  // A bank is selected first, so that its removal by the failed start can be seen.
  mem.write_u32(player::kSelectedBank, bank);
  EXPECT_EQ(run(audio::kMusicPlayerPlayCue, {0}), 0u);
  EXPECT_EQ(mem.read_u32(player::kSelectedBank), 0u);
}

TEST_F(Registration, ARetriggerRestartsTheChannelPlayingTheSameCue) {
  // Both cues last 50 units. Five ticks cover 5 * 409 / 256, about 8 units, so the first is still
  // playing when it is started again.
  const uint32_t block = place_cues({{note(1, 50) + end(), 4}, {note(2, 50) + end(), 4}});
  run(audio::kMusicPlayerSetCurrent, {block});
  // The arguments are the cue, the level, the pan, and the retrigger switch, here off. The
  // separate list holds the priority, where 0xFFFFFFFF asks for the cue's own default.
  const uint32_t first = run(audio::kMusicPlayerPlayCueAt, {1, 128, 128, 0}, {0xFFFFFFFFu});
  // The first four channels have no voice and serve the song masters, so cues are placed from
  // channel 4 on.
  const int on = 4;
  EXPECT_EQ(mem.read_u32(channel(on) + ch::kHandle), first);
  for (int i = 0; i < 5; ++i) tick();
  const uint32_t again = run(audio::kMusicPlayerPlayCueAt, {1, 90, 70, 1}, {0xFFFFFFFFu});
  EXPECT_NE(again, first);
  EXPECT_EQ(mem.read_u32(channel(on) + ch::kHandle), again) << "the same channel, restarted";
  // A restart puts the clock back to 0, while the level comes from the new call. The handle is new
  // too, so the old one no longer reaches this channel.
  EXPECT_EQ(mem.read_u32(channel(on) + ch::kClock), 0u);
  EXPECT_EQ(mem.read_u16(channel(on) + ch::kLevel), 90);
  EXPECT_EQ(mem.read_u32(channel(on) + ch::kPriority), 4u) << "the cue's default priority";
  EXPECT_EQ(mem.read_u32(channel(on + 1) + ch::kSequence), 0u);
  // Without the retrigger, or for another cue, a new channel is taken.
  run(audio::kMusicPlayerPlayCueAt, {1, 128, 128, 0}, {0xFFFFFFFFu});
  // The retrigger is on, but cue 0 is not playing anywhere: channels 4 and 5 both hold cue 1. It
  // therefore takes channel 6, with the explicit priority 3 in place of the default 4.
  run(audio::kMusicPlayerPlayCueAt, {0, 128, 128, 1}, {3});
  EXPECT_EQ(mem.read_u16(channel(on + 1) + ch::kCue), 1);
  EXPECT_EQ(mem.read_u16(channel(on + 2) + ch::kCue), 0);
  EXPECT_EQ(mem.read_u32(channel(on + 2) + ch::kPriority), 3u);
}

// ---- songs from a marker ------------------------------------------------------------------------

TEST_F(PlayerInterface, ASongStartsAtAMarkerWithItsChannelsTogether) {
  // The song below writes the marker as a plain byte instead of through op(), so that byte has to
  // be the number that reaches the marker handler.
  ASSERT_EQ(cmd(audio::kSeqMarker), player::kMarker) << "the test table puts the marker handler at 0xAB";
  const Bytes marker5 = {player::kMarker, 5};
  // A marker is three bytes: the command, its number and a wait in units. The master also passes
  // marker 4 on the way, which must not end the search for 5.
  const uint32_t s = place_song(
      {.master = song_note(1, 2) + Bytes{player::kMarker, 4, 0} + song_note(2, 2) + marker5 + Bytes{1} + end(),
       .tracks = {op(audio::kSeqPan, {0x20}) + song_note(10, 4) + marker5 + Bytes{2} + song_note(20, 3) + end(),
                  song_note(30, 8) + song_note(31, 1) + marker5 + Bytes{1} + song_note(40, 1) + end()},
       .volume_tracks = {Bytes{0x81, 0, 0x40, 0x41}}});
  const uint32_t h = run(audio::kMusicPlayerPlaySongAt, {s, 5});
  EXPECT_TRUE(voice_calls(4).empty() && voice_calls(5).empty()) << "the fast-forward is silent";
  struct Expect {
    int channel;
    uint32_t clock, note_end;
  };
  // Each waits the marker's time after the notes before it: 4 - 2, 9 - 1 and 4 - 1 units.
  for (const Expect& e : {Expect{0, 3 * 256, 4 * 256}, Expect{4, 2 * 256, 4 * 256}, Expect{5, 8 * 256, 9 * 256}}) {
    const uint32_t c = channel(e.channel);
    EXPECT_EQ(mem.read_u32(c + ch::kHandle), h);
    EXPECT_EQ(mem.read_u32(c + ch::kClock), e.clock) << e.channel;
    EXPECT_EQ(mem.read_u32(c + ch::kNoteEnd), e.note_end) << e.channel;
    EXPECT_EQ(mem.read_u32(c + ch::kNoteStart), e.clock) << e.channel;
    EXPECT_NE(mem.read_u32(c + ch::kFlags) & ch::kPaused, 0u) << "waiting for the resume";
  }
  // The pan command's 0x20 is stored halved, as 0x10.
  EXPECT_EQ(mem.read_u8(channel(4) + ch::kPan), 0x10) << "commands before the marker ran";
  // The volume track caught up with the clock of 2 units: its first value holds for 2.
  EXPECT_EQ(mem.read_u8(channel(4) + ch::kVolume), 1);
  // The pointer has moved past two bytes, the value 0x81, whose low seven bits are 1, and the
  // count after it. The next value has not been taken yet.
  EXPECT_EQ(mem.read_u32(channel(4) + ch::kVolumeTrack), mem.read_u32(channel(4) + ch::kVolumeTrackStart) + 2);
  // The start queued a resume, and this tick runs it and moves the clocks by 409. Channel 5 goes
  // from 2048 to 2457 and passes its note end at 2304. Channel 4 goes from 512 to 921, short of
  // 1024, and passes it on the next tick at 1330.
  tick();  // the resume
  EXPECT_EQ(mem.read_f32(channel(5) + ch::kTargetPitch), 40.0f) << "its wait of 1 unit is over";
  EXPECT_EQ(mem.read_f32(channel(4) + ch::kTargetPitch), 0.0f);
  tick();
  EXPECT_EQ(mem.read_f32(channel(4) + ch::kTargetPitch), 20.0f);
}

TEST_F(PlayerInterface, ALoopingTrackWithoutTheMarkerEnds) {
  // The master has marker 5 at its very start, while the track loops over one note and holds no
  // marker. A search that followed the loop without a limit would not return.
  const uint32_t s = place_song({.master = Bytes{player::kMarker, 5, 0} + end(),
                                 .tracks = {op(audio::kSeqLoopStart, {255}) + song_note(1, 1) + op(audio::kSeqLoopEnd)}});
  testing::internal::CaptureStderr();
  const uint32_t h = run(audio::kMusicPlayerPlaySongAt, {s, 5});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no marker 5"), std::string::npos) << err;
  // The channel keeps the song's handle although its sequence is gone, so it ends as a started
  // channel, not as one that was left out.
  EXPECT_EQ(mem.read_u32(channel(4) + ch::kHandle), h);
  EXPECT_EQ(mem.read_u32(channel(4) + ch::kSequence), 0u) << "it ends as a channel without the marker";
  EXPECT_NE(mem.read_u32(channel(0) + ch::kSequence), 0u) << "the master found its marker";
}

// ---- the sound front end on the real player ------------------------------------------------------

class SoundStartUp : public synthtest::SynthTest {
 protected:
  void SetUp() override {
    SynthTest::SetUp();
    build();
    // The audio manager is replaced by a recorder, so the start-up runs through and the settings
    // handed to the manager can be read from the recorded call.
    manager = &fake(audio::kStartAudioManager);
    mem.write_u32(player::kTvType, 1);
    D(audio::player_data::kFineTuneScale, 16.0);
    // Range entries 0, 1 and 3: a cue bank, a cue block and a default bank at fresh cartridge
    // offsets, served by romDmaRead.
    const std::vector<uint8_t> cue_bank = bank_bytes(), default_bank = bank_bytes();
    std::vector<uint8_t> block(0x40, 0);
    // Writes a word with its high byte first, as the guest reads it.
    auto put = [&](uint32_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) block[at + static_cast<uint32_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    // A block with one cue: wave map at 0x28, sequence at 0x30 and default priority 5. The
    // sequence is note 1 for 4 units and then the end command.
    put(0x00, 1);
    put(0x14, 0x28);
    put(0x18, 0x30);
    put(0x1C, 5);
    block[0x30] = 1;
    block[0x31] = 4;
    block[0x32] = cmd(audio::kSeqEnd);
    cart = {{0x100000, cue_bank}, {0x200000, block}, {0x300000, default_bank}};
    // Each entry is a pair of cartridge offset and size. Entry 2 is left at zero.
    words(game::sound::kRomRangeTable, {0x100000, static_cast<uint32_t>(cue_bank.size()), 0x200000,
                                        static_cast<uint32_t>(block.size()), 0, 0, 0x300000,
                                        static_cast<uint32_t>(default_bank.size())});
    fake(game::gfx::kRomDmaRead, "romDmaRead").does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t offset = quorl::arg_u32(ctx, quorl::r_a0), dst = quorl::arg_u32(ctx, quorl::r_a1);
      for (const auto& [at, bytes] : cart) {
        if (at == offset) mem.write_bytes(dst, bytes);
      }
    });
    // Sequence bytes are dispatched through this table in guest memory, so each command's address
    // goes into the slot of its number.
    for (size_t i = 0; i < std::size(audio::kSequenceCommands); ++i) {
      mem.write_u32(player::kCommandTable + 4 * static_cast<uint32_t>(i), audio::kSequenceCommands[i].vram);
    }
  }
  // A bank of one ADPCM wave, as offsets.
  static std::vector<uint8_t> bank_bytes() {
    std::vector<uint8_t> b(0x80, 0);
    // The header words at 0x20: one wave, then the offsets of the coarse tunes, the fine tunes and
    // the wave list. Everything not written stays 0, which gives a wave with sample offset 0 and
    // no loop.
    const uint32_t w[] = {1, 0x40, 0x44, 0x48};
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < 4; ++i) b[0x20 + 4 * k + i] = static_cast<uint8_t>(w[k] >> (24 - 8 * i));
    }
    b[0x40] = 48;
    b[0x4B] = 0x50;  // the wave table at 0x50
    b[0x63] = 0x70;  // its codebook
    return b;
  }
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> cart;
  gametest::Recorder* manager = nullptr;
};

TEST_F(SoundStartUp, TheFrontEndConfiguresThePlayerAndPlaysACue) {
  run(game::callee::kSoundInit);
  // 46 channels are 4 without a voice for song masters and 42 with one, which is why the first
  // voice channel lies 4 records into the array.
  EXPECT_EQ(mem.read_u32(player::kChannelCount), 46u);
  EXPECT_EQ(mem.read_u32(player::kTickRate), 60u);
  EXPECT_EQ(mem.read_u32(player::kTickLength), 16666u);
  ASSERT_EQ(manager->count(), 1u);
  EXPECT_EQ(manager->last().a[1], 60u);
  EXPECT_EQ(manager->last().a[2], 2u) << "the player's reverb";
  // The voices and then the channels from the player's heap over the front end's region.
  const uint32_t voices = mem.read_u32(player::kVoices), channels = mem.read_u32(player::kChannels);
  EXPECT_GE(voices, game::sound::kHeap);
  EXPECT_GE(channels, voices + player::kVoiceSize * 42);
  EXPECT_LE(channels + ch::kSize * 46, game::sound::kHeap + game::sound::kHeapSize);
  EXPECT_EQ(mem.read_u32(player::kFirstVoiceChannel), channels + 4 * ch::kSize);
  EXPECT_EQ(mem.read_u32(player::kRingCapacity), 64u);
  EXPECT_EQ(mem.read_u32(player::kReverbPreset), 2u);
  EXPECT_EQ(mem.read_u32(player::kSeed), player::kSeedStart);
  EXPECT_EQ(mem.read_u32(player::kDefaultBank), game::sound::kDefaultBank);
  EXPECT_EQ(mem.read_u32(player::kCurrentBlock), game::sound::kCueBlock);
  // The player is the synthesizer's client and its handler is the player's tick, so the
  // synthesizer drives the player from here on.
  EXPECT_EQ(mem.read_u32(synth + synthtest::synth_state::kClients), player::kClient);
  EXPECT_EQ(mem.read_u32(player::kClient + audio::client::kHandler), audio::kMusicPlayerTick.vram);
  EXPECT_EQ(mem.read_u32(game::sound::kCueBank + audio::bank::kRegistered), 0x80000000u);
  EXPECT_EQ(mem.read_f32(game::sound::kCueBank + 0x44), 0.0f) << "coarse 48, fine 0";
  // The wave's sample offset is 0, so its relocated base is the bank's cartridge address itself.
  EXPECT_EQ(mem.read_u32(game::sound::kCueBank + 0x50), game::sound::kCueBankRom) << "samples in the cartridge";
  EXPECT_EQ(mem.read_u16(player::kEffectsVolume), game::sound::kEffectsLevel);
  EXPECT_EQ(mem.read_u16(player::kMusicVolume), game::sound::kMusicLevel);
  for (int n = 0; n < 42; ++n) {
    const uint32_t v = mem.read_u32(player::kVoices) + player::kVoiceSize * static_cast<uint32_t>(n);
    EXPECT_EQ(mem.read_u16(v + audio::synth_voice::kPriority), 20) << n;
    EXPECT_NE(mem.read_u32(v + audio::synth_voice::kPhysical), 0u) << n;
  }
  // The cue starts on the first voice channel because no other is in use, and gets handle 1, the
  // first one given out.
  EXPECT_EQ(run(game::callee::kPlaySoundCue, {0}), 1u);
  const uint32_t c = mem.read_u32(player::kFirstVoiceChannel);
  EXPECT_EQ(mem.read_u32(c + ch::kHandle), 1u);
  EXPECT_EQ(mem.read_u32(c + ch::kBank), game::sound::kCueBank) << "the cue bank, selected for the start";
  EXPECT_EQ(mem.read_u32(c + ch::kPriority), 5u);
}

}  // namespace player_interface_test
}  // namespace
}  // namespace playertest
