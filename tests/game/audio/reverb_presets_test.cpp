// The music player's reverb: the effect built once at the synthesizer's start with room for the
// list's presets and the start-up preset, the list's maxima, presets switched in place with their
// shared resampler and low-pass records, and the presets that are refused.
#include <gtest/gtest.h>

#include <string>

#include "game/console_call.h"
#include "tests/game/audio/synth_fixture.h"

namespace synthtest {
namespace {
namespace reverb_presets_test {

namespace effect = audio::effect;
namespace section = audio::section;
namespace reverb = audio::reverb;
namespace lowpass = audio::lowpass;
namespace resampler = audio::resampler;

// The pattern that heap memory holds until something stores to it. Tests look for it, or for its
// half 0xA5A5, to show where a write stopped.
constexpr uint32_t kGarbage = 0xA5A5A5A5;

// A preset of `count` sections over a line of `length` samples, every tap at 8.
ReverbPreset sized(uint32_t count, int32_t length) {
  // Input and output taps are equal, which is allowed as long as a section is not modulated. The
  // taps stay within any usable line, so a sized() preset is refused only for its length or its
  // number of sections.
  return {.length = length, .sections = std::vector<ReverbSection>(count, ReverbSection{.input = 8, .output = 8})};
}

int lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Each test writes presets into guest memory, lets the synthesizer start or calls a reverb service
// directly, and reads the effect's records back. The room for sections and line is fixed at the
// start, so a list changed afterwards is measured against the room of the first one.
class ReverbPresets : public SynthTest {
 protected:
  // The music player's start with this list (start-up preset: the first of the list unless given).
  void start_with(const std::vector<ReverbPreset>& presets, const ReverbPreset* start_up = nullptr) {
    // One test starts several times with different lists, so addresses from the earlier start have
    // to go.
    tables.clear();
    for (const ReverbPreset& p : presets) tables.push_back(write_preset(p));
    set_preset_list(tables);
    // Without a given start-up preset the list must not be empty, as its first entry is used. The
    // list and this preset are both in place before start(), which reads them to size the effect.
    write_preset(start_up != nullptr ? *start_up : presets.front(), reverb::kStartUpPreset);
    start();
    // line() and sections() work through this address, so they are usable only after a start.
    e = effect();
  }
  uint32_t line() const { return mem.read_u32(e + effect::kDelayBase); }
  uint32_t sections() const { return mem.read_u32(e + effect::kSections); }
  uint32_t heap_now() const { return mem.read_u32(heap_record + audio::heap::kCurrent); }
  // The effect record, its sections and its delay line as they stand, to show that nothing
  // changed.
  std::vector<uint8_t> snapshot() const {
    // The 0x800 bytes from the section array onward also take in the line, the resampler and the
    // low-pass for the small rooms used here: 2 sections and 700 samples come to 80 + 1408 + 160 =
    // 1648 bytes.
    std::vector<uint8_t> all = mem.read_bytes(e, effect::kSize);
    const std::vector<uint8_t> s = mem.read_bytes(reverb::kSections, 6 * 4);
    all.insert(all.end(), s.begin(), s.end());
    const std::vector<uint8_t> records = mem.read_bytes(mem.read_u32(reverb::kSections), 0x800);
    all.insert(all.end(), records.begin(), records.end());
    return all;
  }

  std::vector<uint32_t> tables;
  uint32_t e = 0;
};

TEST_F(ReverbPresets, StartCarvesRoomForTheListAndTheStartUpPreset) {
  struct Case {
    const char* name;
    std::vector<ReverbPreset> list;
    ReverbPreset start_up;
    uint32_t room_sections, room_length;
  };
  // Sections and length are maximised separately, over the list and the start-up preset together:
  // {2, 600} and {1, 900} make room for 2 sections and 900 samples, although no single preset
  // needs both.
  const Case cases[] = {
      {"the list's largest", {sized(2, 600), sized(1, 900)}, sized(2, 600), 2, 900},
      {"a start-up preset beyond the list", {sized(2, 600)}, sized(3, 1000), 3, 1000},
      {"an unusable preset takes no room", {sized(2, 600), sized(9, 65536)}, sized(2, 600), 2, 600},
      {"a line of one frame piece at least", {sized(0, 184)}, sized(1, 184), 1, 184},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new synthesizer and heap for each case, because the addresses below are counted from the
    // start of the region.
    SetUp();
    start_with(k.list, &k.start_up);
    // After the buses (80 + 176 + 32 bytes): the effect, its sections and line, the resampler and
    // its state, the low-pass and its state, then the voices.
    const uint32_t fx = kRegion + 0x120, array = fx + 48;
    // Sections take 40 bytes and samples 2, each block rounded up to 16: 3 sections are 120 bytes
    // and become 128, and 900 samples are 1800 bytes and become 1808. The steps after the line are
    // 64 and 32 bytes for the resampler and its state, then 48 and 16 for the low-pass and its
    // state.
    const uint32_t line_block = array + (40 * k.room_sections + 15) / 16 * 16;
    const uint32_t rs = line_block + (2 * k.room_length + 15) / 16 * 16;
    const uint32_t blocks[] = {array, line_block, rs, rs + 64, rs + 96, rs + 144};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(mem.read_u32(reverb::kSections + 4 * i), blocks[i]) << i;
    EXPECT_EQ(mem.read_u32(aux() + audio::aux_bus::kEffectSlots), fx);
    EXPECT_EQ(effect(), fx);
    EXPECT_EQ(mem.read_u32(fx + effect::kParamHandler), 0x8010E3B8u);
    EXPECT_EQ(voice(0), rs + 160) << "the voices follow";

    // The start-up preset applied in full: its line cleared, nothing past it.
    const uint32_t length = static_cast<uint32_t>(k.start_up.length);
    EXPECT_EQ(mem.read_u8(fx + effect::kSectionCount), k.start_up.sections.size());
    EXPECT_EQ(mem.read_u32(fx + effect::kLength), length);
    EXPECT_EQ(mem.read_u32(fx + effect::kSections), array);
    EXPECT_EQ(line(), line_block);
    EXPECT_EQ(mem.read_u32(fx + effect::kWritePosition), line_block);
    EXPECT_EQ(mem.read_bytes(line_block, 2 * length), std::vector<uint8_t>(2 * length, 0));
    // This covers the part of the line the start-up preset does not use and the first 32 bytes of
    // the resampler's record, which stays unwritten because no section here is modulated.
    for (uint32_t a = line_block + 2 * length; a < rs + 32; a += 2) {
      ASSERT_EQ(mem.read_u16(a), 0xA5A5) << "+" << a - line_block;
    }
    // The last section shows that the whole array was filled. This needs at least one section in
    // the start-up preset, since the index is the count less one.
    const uint32_t last = array + 40 * (static_cast<uint32_t>(k.start_up.sections.size()) - 1);
    EXPECT_EQ(mem.read_u32(last + section::kOutputTap), 8u);
    EXPECT_EQ(mem.read_u32(last + section::kResampler), 0u);
  }
}

TEST_F(ReverbPresets, MaximaCoverTheUsablePresetsOfTheList) {
  struct Case {
    const char* name;
    std::vector<ReverbPreset> list;
    uint32_t sections, length;
  };
  ReverbPreset far_tap = sized(5, 800);
  // One sample beyond the line's 800, which makes the whole preset unusable, its five sections
  // included.
  far_tap.sections[4].output = 801;
  // The unusable ones fail on different grounds: a line above 65535, one below 184, a tap past the
  // end and a negative length. If any of them counted, the result would exceed 1 section or 400
  // samples. A preset without sections is usable and still counts for its length.
  const Case cases[] = {
      {"an empty list", {}, 0, 0},
      {"the largest of each", {sized(2, 500), sized(4, 300), sized(1, 900)}, 4, 900},
      {"unusable presets do not count", {sized(1, 400), sized(9, 65536), sized(7, 100), far_tap, sized(3, -5)}, 1, 400},
      {"the longest line there is", {sized(0, 65535)}, 0, 65535},
  };
  for (const Case& k : cases) {
    std::vector<uint32_t> list;
    for (const ReverbPreset& p : k.list) list.push_back(write_preset(p));
    set_preset_list(list);
    // Both maxima are computed from the list alone, so no start is needed before them.
    EXPECT_EQ(run(audio::kMaxReverbSections), k.sections) << k.name;
    EXPECT_EQ(run(audio::kMaxReverbLength), k.length) << k.name;
  }
}

TEST_F(ReverbPresets, SelectSwitchesInPlaceAndRefusesNumbersOutOfRange) {
  start_with(
      {sized(1, 400), sized(2, 700), {.length = 500, .sections = {{.input = 40, .output = 480, .gain = 0x1234}}}});
  const uint32_t used = heap_now();
  // The line is filled with a value that is not 0, so the cleared part can be told from the rest.
  // The write position and the source are moved away as well, to show that the switch puts them
  // back.
  for (uint32_t a = line(); a < line() + 2 * 700; a += 2) mem.write_u16(a, 0x1234);
  mem.write_u32(e + effect::kWritePosition, line() + 368);
  mem.write_u32(e + audio::filter::kSource, 0);

  const std::vector<uint8_t> before = snapshot();
  // The list has presets 0 to 2, so 3 is the first number past its end. The last two are negative
  // when read as signed and would pass a check against the upper bound alone. The result 1 means
  // refused, 0 applied.
  for (uint32_t n : {3u, 4u, 0xFFFFFFFFu, 0x80000000u}) {
    EXPECT_EQ(run(audio::kSelectReverbPreset, {n}), 1u) << static_cast<int32_t>(n);
    EXPECT_EQ(snapshot(), before) << static_cast<int32_t>(n);
  }

  EXPECT_EQ(run(audio::kSelectReverbPreset, {2}), 0u);
  EXPECT_EQ(mem.read_u8(e + effect::kSectionCount), 1);
  EXPECT_EQ(mem.read_u32(e + effect::kLength), 500u);
  EXPECT_EQ(mem.read_u32(e + effect::kWritePosition), line());
  // 500 samples of 2 bytes are 1000 bytes, and the earlier value still stands right behind them
  // although the line's room is 700 samples.
  EXPECT_EQ(mem.read_bytes(line(), 1000), std::vector<uint8_t>(1000, 0));
  EXPECT_EQ(mem.read_u16(line() + 1000), 0x1234) << "only the preset's length is cleared";
  EXPECT_EQ(mem.read_u32(sections() + section::kInputTap), 40u);
  EXPECT_EQ(mem.read_u32(sections() + section::kOutputTap), 480u);
  EXPECT_EQ(mem.read_u16(sections() + section::kGain), 0x1234);
  EXPECT_EQ(mem.read_u32(e + audio::filter::kSource), aux()) << "the bus is the effect's source again";
  EXPECT_EQ(heap_now(), used) << "nothing is allocated";
}

TEST_F(ReverbPresets, SectionsShareOneResamplerAndOneLowPass) {
  const ReverbPreset preset = {
      .length = 1000,
      .sections = {{.input = 16, .output = 400, .feedback = 0x1111, .feed_forward = 0x2222, .gain = 0x3333, .rate = 500,
                    .depth = 40},
                   {.input = 8, .output = 200, .cut_off = 8000},
                   {.input = 100, .output = 900, .rate = 250, .depth = 30, .cut_off = 16384},
                   {.input = 0, .output = 100, .feedback = -2, .feed_forward = 3, .gain = 4}}};
  start_with({preset});
  const uint32_t rs = mem.read_u32(reverb::kResampler), lp = mem.read_u32(reverb::kLowPass);
  // Section records follow one another at 40 bytes each.
  const uint32_t d[4] = {sections(), sections() + 40, sections() + 80, sections() + 120};
  struct Word {
    uint32_t at, width, expected;
  };
  const auto f = [](double v) { return game::float_bits(static_cast<float>(v)); };
  // A rate is in thousandths of a hertz: 500 gives 0.5 * 2 / kRate for each sample. The depth is
  // in thousandths of the distance between the taps: 40 over 400 - 16 = 384 samples gives 15.36,
  // and 30 over 900 - 100 = 800 gives 24. Sections with a rate point at the one resampler and
  // those with a cut-off at the one low-pass, so the 16384 set last replaces the 8000. The
  // feedback of -2 reads back as 0xFFFE.
  const Word fields[] = {
      {d[0] + section::kFeedback, 2, 0x1111},
      {d[0] + section::kFeedForward, 2, 0x2222},
      {d[0] + section::kGain, 2, 0x3333},
      {d[0] + section::kModIncrement, 4, f(0.5 * 2.0 / kRate)},
      {d[0] + section::kModDepth, 4, f(40.0 / 1000.0 * 384.0)},
      {d[0] + section::kModValue, 4, f(1.0)},
      {d[0] + section::kModDelta, 4, 0},
      {d[0] + section::kResampler, 4, rs},
      {d[0] + section::kLowPass, 4, 0},
      {d[1] + section::kResampler, 4, 0},
      {d[1] + section::kLowPass, 4, lp},
      {d[2] + section::kModIncrement, 4, f(0.25 * 2.0 / kRate)},
      {d[2] + section::kModDepth, 4, f(30.0 / 1000.0 * 800.0)},
      {d[2] + section::kResampler, 4, rs},
      {d[2] + section::kLowPass, 4, lp},
      {d[3] + section::kFeedback, 2, 0xFFFE},
      {d[3] + section::kFeedForward, 2, 3},
      {d[3] + section::kGain, 2, 4},
      {d[3] + section::kResampler, 4, 0},
      {d[3] + section::kLowPass, 4, 0},
      {rs + resampler::kState, 4, mem.read_u32(reverb::kResamplerState)},
      {rs + resampler::kFraction, 4, 0},
      {rs + resampler::kFirst, 4, 1},
      // The low-pass takes the last section's cut-off.
      {lp + lowpass::kState, 4, mem.read_u32(reverb::kLowPassState)},
      {lp + lowpass::kCutOff, 2, 16384},
      {lp + lowpass::kGain, 2, 8192},
      {lp + lowpass::kCoefficients + 16, 2, 8192},
      {lp + lowpass::kFirst, 4, 1},
  };
  for (const Word& k : fields) {
    const uint32_t got = k.width == 2 ? mem.read_u16(k.at) : mem.read_u32(k.at);
    // The offset in the message counts from the first section, and the resampler and low-pass
    // records lie after the line, so their failures show larger offsets.
    EXPECT_EQ(got, k.expected) << "at +0x" << std::hex << (k.at - sections());
  }
}

TEST_F(ReverbPresets, PresetsThatDoNotFitAreRefusedWithOneLine) {
  ReverbPreset far_tap = sized(1, 600);
  far_tap.sections[0].input = 601;
  ReverbPreset chorus_ahead = sized(2, 600);
  // The modulation depth is scaled by the distance between the taps, and equal taps leave none.
  chorus_ahead.sections[1] = {.input = 300, .output = 300, .rate = 500, .depth = 10};
  struct Case {
    const char* name;
    ReverbPreset bad;
    const char* says;
  };
  const Case cases[] = {
      {"longer than the room", sized(1, 601), "its delay line of 601 samples does not fit the room for 600"},
      {"more sections than the room", sized(3, 500), "its 3 sections do not fit the room for 2"},
      {"a line of 65536 samples", sized(1, 65536), "its delay line of 65536 samples is not between 184 and 65535"},
      {"a line shorter than a frame piece", sized(0, 183), "its delay line of 183 samples is not between 184"},
      {"a tap beyond the line", far_tap, "section 0 taps the line 601 samples back, beyond its length of 600"},
      {"a chorus between equal taps", chorus_ahead,
       "section 1 is modulated but its output tap 300 is not beyond its input tap 300"},
  };
  // This start fixes the room at 2 sections and 600 samples. The lists written in the loop come
  // later and do not enlarge it, so a preset valid in itself, such as 601 samples, can still be
  // too large.
  start_with({sized(2, 600)});
  const uint32_t good = tables[0];
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t bad = write_preset(k.bad);
    set_preset_list({good, bad});
    // The snapshot is taken after the bad preset is written and before the selection, so any
    // difference comes from the selection. A refusal has to be decided before the first store to
    // the effect.
    const std::vector<uint8_t> before = snapshot();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(audio::kSelectReverbPreset, {1}), 1u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(lines(err), 1) << err;
    char head[64];
    std::snprintf(head, sizeof head, "Reverb preset 0x%08X not applied: ", bad);
    // rfind() with position 0 matches only at the beginning of the text, so the line must open
    // with the preset's address.
    EXPECT_EQ(err.rfind(head, 0), 0u) << err;
    EXPECT_NE(err.find(k.says), std::string::npos) << err;
  }
  // A count beyond the list's end.
  set_preset_list({good, good}, 3);
  // The count says 3, but the list holds two entries. Number 2 passes the range check and is then
  // refused at the list's end, without a preset being read.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(audio::kSelectReverbPreset, {2}), 1u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Reverb preset 2 not applied: the list ends after 2 presets\n");
  EXPECT_EQ(run(audio::kSelectReverbPreset, {1}), 0u) << "a preset that fits still applies";
}

TEST_F(ReverbPresets, AnUnusableStartUpPresetLeavesASilentLine) {
  const ReverbPreset too_long = sized(2, 70000);
  testing::internal::CaptureStderr();
  // The list is empty and the start-up preset is unusable, so neither asks for any room, and the
  // line falls back to the smallest length, 184 samples or 368 bytes.
  start_with({}, &too_long);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines(err), 1) << err;
  EXPECT_NE(err.find("its delay line of 70000 samples is not between 184 and 65535"), std::string::npos) << err;
  // With no sections the effect adds no echo, yet it still has a valid line and write position for
  // each pull to work on.
  EXPECT_EQ(mem.read_u8(e + effect::kSectionCount), 0);
  EXPECT_EQ(mem.read_u32(e + effect::kLength), 184u);
  EXPECT_EQ(mem.read_u32(e + effect::kWritePosition), line());
  EXPECT_EQ(mem.read_bytes(line(), 368), std::vector<uint8_t>(368, 0));
  EXPECT_EQ(mem.read_u32(line() + 368), kGarbage) << "the line is one frame piece";

  // Frame after frame the pull stores only into that line.
  for (int frame = 0; frame < 4; ++frame) {
    const uint32_t end = run(audio::kPullAuxBusWithEffect, {0, list});
    for (const Command& c : read_list(list, end)) {
      // These two commands move samples between the audio processor and main memory, so they are
      // the ones whose addresses matter here.
      if (c.op() != acmd::kSaveBuff && c.op() != acmd::kLoadBuff) continue;
      // The second word holds a physical address, and the top bit turns it into the form line()
      // returns. The byte count is the 12 bits above the low 12 of the first word.
      const uint32_t at = 0x80000000u | c.w1, bytes = (c.w0 >> 12) & 0xFFF;
      EXPECT_GE(at, line()) << "frame " << frame << ' ' << c;
      // The end is checked as well as the start: a transfer that began inside the line could still
      // run past its 368 bytes.
      EXPECT_LE(at + bytes, line() + 368) << "frame " << frame << ' ' << c;
    }
  }
}

}  // namespace reverb_presets_test
}  // namespace
}  // namespace synthtest
