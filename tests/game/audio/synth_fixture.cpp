/*
 * Builds a synthesizer in emulated console memory and drives it through the game's own routines,
 * so tests can inspect the records and command lists it leaves. SetUp lays down game data, heap,
 * config and the two fake DMA routines; build or start must then run before voices, updates or
 * pulls are used. Updates are posted to a voice's queue, and a pull turns the pending work into
 * command words that are read back as host vectors. The synth, config and list addresses set in
 * SetUp are shared by the later helpers.
 */
#include "tests/game/audio/synth_fixture.h"

#include <iomanip>

#include "game/console_call.h"

namespace synthtest {

// The width applies to one insertion only, so it is set again for the second word, while the zero
// fill stays on the stream afterwards. Words 0x1 and 0xAB print as 00000001/000000ab.
std::ostream& operator<<(std::ostream& out, const Command& c) {
  return out << std::hex << std::setfill('0') << std::setw(8) << c.w0 << '/' << std::setw(8) << c.w1 << std::dec;
}

std::vector<uint32_t> ops(const std::vector<Command>& list) {
  std::vector<uint32_t> out;
  for (const Command& c : list) out.push_back(c.op());
  return out;
}

std::vector<DataDouble> synth_doubles() {
  return {
      {audio::kEnvelopeOne, 1.0},
      {audio::kEnvelopeBlock, 8.0},
      {audio::kEnvelopeFraction, 65536.0},
      {audio::kEnvelopeUnsignedSplit, 2147483648.0},
      {audio::kRatioLimit, 1.99996},
      {audio::kMicrosDivisor, 1e6},
      {audio::kMicrosRounding, 0.5},
      {audio::kAlignedMicrosDivisor, 1e6},
      {audio::kAlignedMicrosRounding, 0.5},
      {audio::reverb::kDepthDivisor, 1000.0},
      {audio::reverb::kUnsignedSplit, 4294967296.0},
      {audio::synth_effect::kChorusRatioBase, 1.0},
  };
}

// Elsewhere the table is a straight line: index 1 gives 32767 - 258 = 32509 and index 126 gives
// 259. Index 127 would come out as 1, so the end is forced to 0. Indices 32 and 95 mirror each
// other (127 - 32 = 95), which gives the two sides of pan 32 distinct round values.
int16_t equal_power(int index) {
  if (index == 32) return 0x6000;
  if (index == 95) return 0x2000;
  if (index >= 127) return 0;
  return static_cast<int16_t>(0x7FFF - 258 * index);
}

void SynthTest::SetUp() {
  for (const DataDouble& d : synth_doubles()) D(d.vram, d.value);
  for (int i = 0; i < 128; ++i) mem.write_u16(audio::kEqualPower + 2 * i, static_cast<uint16_t>(equal_power(i)));

  // The region is filled before the heap is initialised over it, so code that relies on fresh heap
  // memory being zero shows up in a test.
  for (uint32_t o = 0; o < kRegionSize; o += 4) mem.write_u32(kRegion + o, 0xA5A5A5A5);
  heap_record = scratch(audio::heap::kSize);
  run(audio::kAudioHeapInit, {heap_record, kRegion, kRegionSize});
  config = scratch(audio::synth_config::kSize);
  words(config, {kVoices, kVoices, kUpdates, 0, kFactory, heap_record, kRate, 0, 0});
  synth = scratch(synth_state::kSize);
  // A different pattern from the heap's marks fields of the state record that were not written.
  for (uint32_t o = 0; o < synth_state::kSize; o += 4) mem.write_u32(synth + o, 0xEEEEEEEE);
  list = scratch(0x2000);

  // The factory leaves a state word and hands out the routine; the routine serves the data where
  // it lies, as the audio manager does for directly addressed samples.
  factory = &fake(kFactory, "dmaNew").returns(kDmaRoutine).does([](uint8_t* rdram, quorl_context* ctx) {
    game::wr32(rdram, quorl::arg_u32(ctx, quorl::r_a0), kDmaState);
  });
  // Masking drops the top three address bits, turning 0x80300010 into the physical address
  // 0x00300010. No data is copied.
  dma = &fake(kDmaRoutine, "dma").does([](uint8_t*, quorl_context* ctx) {
    game::set_v0(ctx, quorl::arg_u32(ctx, quorl::r_a0) & 0x1FFFFFFF);
  });
}

// The global must point at the state record before the build routine runs, since only the config
// is passed to it.
void SynthTest::build(uint8_t effect_type) {
  mem.write_u8(config + audio::synth_config::kEffectType, effect_type);
  mem.write_u32(audio::kSynth, synth);
  run(audio::kBuildSynthesizer, {config});
}

uint32_t SynthTest::voice(int i) const {
  return mem.read_u32(mem.read_u32(aux() + audio::aux_bus::kSources) + 4 * static_cast<uint32_t>(i));
}

Wave SynthTest::place_wave(const WaveSpec& spec) {
  Wave w;
  // Each ADPCM frame takes 9 bytes. A negative extra shortens only the length stored in the table,
  // not the allocation: 40 frames with extra -4 reserve room for 360 bytes but record 356.
  const uint32_t bytes = 9 * spec.frames + static_cast<uint32_t>(std::max(spec.extra, 0));
  // The 16 spare bytes cover the 8-byte lead and a misalign of up to 8.
  w.data = scratch(bytes + 16) + 8 + spec.misalign;
  w.book = scratch(8 + 16 * spec.order * spec.predictors);
  words(w.book, {spec.order, spec.predictors});
  if (spec.loop) {
    w.loop = scratch(12 + 32);
    words(w.loop, {spec.loop_start, spec.loop_end, static_cast<uint32_t>(spec.loop_count)});
    // The loop state counts up from 0x40 to 0x5F, so a misplaced or partial copy can be
    // recognised.
    for (uint32_t i = 0; i < 32; ++i) mem.write_u8(w.loop + audio::wave_loop::kState + i, static_cast<uint8_t>(0x40 + i));
  }
  w.table = scratch(0x14);
  words(w.table, {w.data, static_cast<uint32_t>(static_cast<int32_t>(9 * spec.frames) + spec.extra), 0, w.loop, w.book});
  mem.write_u8(w.table + audio::wave_table::kType, spec.type);
  return w;
}

uint32_t SynthTest::post(uint32_t v, int32_t time, int16_t type, uint32_t data, uint32_t more) {
  const uint32_t u = run(audio::kTakeSynthUpdate);
  EXPECT_NE(u, 0u) << "no update left";
  mem.write_u32(u + audio::update::kDelta, static_cast<uint32_t>(time));
  mem.write_u16(u + audio::update::kType, static_cast<uint16_t>(type));
  mem.write_u32(u + audio::update::kData, data);
  mem.write_u32(u + audio::update::kMore, more);
  run(audio::kHandleEnvelopeMessage, {v, static_cast<uint32_t>(request::kAddUpdate), u});
  return u;
}

// The start fields are filled in after post has queued the update, so they must be in place before
// anything processes the queue.
uint32_t SynthTest::post_start(uint32_t v, int32_t time, uint32_t wave, const StartSpec& spec) {
  const uint32_t u = post(v, time, request::kStartWithAll, game::float_bits(spec.pitch));
  mem.write_u16(u + audio::update::kUnityPitch, static_cast<uint16_t>(spec.unity));
  mem.write_u16(u + audio::update::kVolume, static_cast<uint16_t>(spec.volume));
  mem.write_u8(u + audio::update::kPan, spec.pan);
  mem.write_u8(u + audio::update::kFxMix, spec.mix);
  mem.write_u32(u + audio::update::kRamp, static_cast<uint32_t>(spec.attack));
  mem.write_u32(u + audio::update::kWaveTable, wave);
  return u;
}

uint32_t SynthTest::started_voice(uint32_t wave, const StartSpec& spec) {
  const uint32_t v = voice(0);
  post_start(v, 0, wave, spec);
  return v;
}

// The table is two header words plus eight words per section, so two sections need 18 words, or 72
// bytes. A caller passing its own address must have that much room there.
uint32_t SynthTest::write_preset(const ReverbPreset& preset, uint32_t at) {
  const uint32_t words_needed = 2 + 8 * static_cast<uint32_t>(preset.sections.size());
  if (at == 0) at = scratch(4 * words_needed);
  words(at, {static_cast<uint32_t>(preset.sections.size()), static_cast<uint32_t>(preset.length)});
  uint32_t w = at + 8;
  for (const ReverbSection& s : preset.sections) {
    words(w, {s.input, s.output, static_cast<uint32_t>(s.feedback), static_cast<uint32_t>(s.feed_forward),
              static_cast<uint32_t>(s.gain), static_cast<uint32_t>(s.rate), static_cast<uint32_t>(s.depth),
              static_cast<uint32_t>(s.cut_off)});
    w += 32;
  }
  return at;
}

// An explicit count, including 0, may disagree with the number of tables; the list still ends in a
// zero word after the last one.
void SynthTest::set_preset_list(const std::vector<uint32_t>& tables, int32_t count) {
  mem.write_u32(audio::reverb::kPresetCount, static_cast<uint32_t>(count < 0 ? static_cast<int32_t>(tables.size()) : count));
  for (size_t i = 0; i < tables.size(); ++i) mem.write_u32(audio::reverb::kPresetList + 4 * static_cast<uint32_t>(i), tables[i]);
  mem.write_u32(audio::reverb::kPresetList + 4 * static_cast<uint32_t>(tables.size()), 0);
}

void SynthTest::start() {
  words(audio::kSynthGlobals, {0, 0});
  run(audio::kStartSynthesizer, {synth, config});
}

uint32_t SynthTest::claim(uint32_t synth_voice, int16_t priority, uint8_t unity) {
  const uint32_t c = scratch(8);
  mem.write_u16(c + audio::voice_config::kPriority, static_cast<uint16_t>(priority));
  mem.write_u8(c + audio::voice_config::kUnityPitch, unity);
  return run(audio::kClaimVoice, {synth_voice, c});
}

uint32_t SynthTest::register_client(uint32_t handler) {
  const uint32_t c = scratch(audio::client::kSize);
  mem.write_u32(c + audio::client::kHandler, handler);
  run(audio::kRegisterSynthClient, {c});
  return c;
}

// The walk stops at 257 entries, one more than the pool holds, so a list linked into a loop ends
// and shows as an impossible size.
std::vector<uint32_t> SynthTest::queued(uint32_t pv) const {
  std::vector<uint32_t> out;
  for (uint32_t u = mem.read_u32(pv + pvoice::kQueueHead); u != 0 && out.size() <= kUpdates;
       u = mem.read_u32(u + audio::update::kNext)) {
    out.push_back(u);
  }
  return out;
}

std::vector<Command> SynthTest::read_list(uint32_t from, uint32_t to) const {
  std::vector<Command> out;
  for (uint32_t a = from; a < to; a += 8) out.push_back({mem.read_u32(a), mem.read_u32(a + 4)});
  return out;
}

// Each pull writes from the start of the same buffer, so the earlier commands survive only in the
// returned vector.
std::vector<Command> SynthTest::pull(int32_t time) {
  const uint32_t end = run(audio::kPullVoicesToAuxBus, {static_cast<uint32_t>(time), list});
  EXPECT_EQ((end - list) % 8, 0u);
  return read_list(list, end);
}

int SynthTest::free_updates() const {
  int n = 0;
  for (uint32_t u = mem.read_u32(synth + synth_state::kFreeUpdates); u != 0 && n <= kUpdates;
       u = mem.read_u32(u + audio::update::kNext)) {
    ++n;
  }
  return n;
}

}  // namespace synthtest
