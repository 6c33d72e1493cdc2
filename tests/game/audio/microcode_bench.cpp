// The audio microcode's time per audio frame: one 736-sample frame's command list for the
// synthesizer's most voices (42), run through the runtime's task runner and n_aspMain. Each of the
// frame's four 184-sample sub-frames clears the mix buffers, has every voice load its codebook and
// ADPCM data, decode, resample at pitch 0x6000 and mix under three SETVOLs, runs two effect
// sections (delay-line load, mix, store, return) and ends with INTERLEAVE and the output's
// SAVEBUFF. The reference is the frame's real-time length, 736 / 22050 s: the counter
// "frame_share" is the run time's share of it (the table shows it with an "s"), printed again as a
// percentage after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "tests/game/audio/ucode_lists.h"

namespace {

using namespace ucodetest;

constexpr uint32_t kData = 0x80200000u;
constexpr uint32_t kTask = 0x80210000u;
constexpr uint32_t kList = 0x80220000u;
constexpr uint32_t kVoices = 0x80300000u;  // 0x1000 bytes a voice
constexpr uint32_t kDelayLines = 0x80400000u;
constexpr uint32_t kOutput = 0x80500000u;

constexpr int kVoiceCount = 42;
constexpr int kSubframes = 4;
constexpr uint32_t kPitch = 0x6000;
constexpr uint32_t kInputSamples = 184 * kPitch / 0x8000;  // 138 a sub-frame
constexpr uint32_t kFrameLength = 736;
constexpr double kFrameSeconds = kFrameLength / 22050.0;

// A voice's records: codebook, states, and its ADPCM wave.
constexpr uint32_t kBookAt = 0x000, kAdpcmStateAt = 0x100, kResampleStateAt = 0x140, kEnvStateAt = 0x180;
constexpr uint32_t kWaveAt = 0x200;
constexpr uint32_t kBookBytes = 4 * 32;  // order 2, four predictors
constexpr uint32_t kFramesPerSubframe = (2 * kInputSamples + 31) / 32;

struct Bench {
  testsupport::ConsoleMemory mem;
  std::vector<Cmd> list;

  Bench() {
    tessim::set_rsp_callbacks({&audio_microcode});
    std::mt19937 rng(736);
    std::vector<uint8_t> data = data_segment();
    // A smooth four-tap table (entry i for phase i/64): taps that sum to about 0x7FFF.
    for (uint32_t i = 0; i < 64; i++) {
      const int f = static_cast<int>(i) * 512;
      const int taps[4] = {-(f / 16), 0x7FFF - f - f / 16, f, f / 8};
      for (uint32_t k = 0; k < 4; k++) set_u16(data, 0x0B0 + 8 * i + 2 * k, static_cast<uint16_t>(taps[k]));
    }
    mem.write_bytes(kData, data);
    for (int v = 0; v < kVoiceCount; v++) {
      const uint32_t voice = kVoices + 0x1000 * static_cast<uint32_t>(v);
      for (uint32_t k = 0; k < kBookBytes / 2; k++) {
        mem.write_u16(voice + kBookAt + 2 * k, static_cast<uint16_t>(static_cast<int>(rng() % 4096) - 2048));
      }
      // Frames with scales up to 11 and the four predictors.
      std::vector<uint8_t> wave(9 * kFramesPerSubframe * kSubframes + 16);
      for (size_t i = 0; i < wave.size(); i++) {
        wave[i] = static_cast<uint8_t>(i % 9 == 0 ? (rng() % 12) << 4 | rng() % 4 : rng());
      }
      mem.write_bytes(voice + kWaveAt, wave);
    }
    build_list();
    write_task(mem, kTask, kData, kList, list, static_cast<uint32_t>(8 * list.size()));
  }
  ~Bench() { tessim::set_rsp_callbacks({}); }

  void build_list() {
    for (int sub = 0; sub < kSubframes; sub++) {
      list.push_back(clearbuff(0x9D0, 736));
      list.push_back(clearbuff(0xCB0, 736));
      for (int v = 0; v < kVoiceCount; v++) {
        const uint32_t voice = kVoices + 0x1000 * static_cast<uint32_t>(v);
        const uint32_t wave = voice + kWaveAt + 9 * kFramesPerSubframe * static_cast<uint32_t>(sub);
        const uint32_t align = wave & 7;
        list.push_back(loadadpcm(kBookBytes, voice + kBookAt));
        list.push_back(loadbuff(0x4F0, (9 * kFramesPerSubframe + align + 7) & ~7u, wave - align));
        list.push_back(adpcm(0, 2 * kInputSamples, align, 0x660, voice + kAdpcmStateAt));
        list.push_back(resample(0, kPitch, 0x680, 0, voice + kResampleStateAt));
        const uint16_t volume = static_cast<uint16_t>(0x1000 + 0x100 * v);
        list.push_back(setvol(0, volume, 0x00100000));
        list.push_back(setvol(6, static_cast<uint16_t>(volume / 2), 0x60001000));
        list.push_back(setvol(4, static_cast<uint16_t>(volume / 2), 0xFFF00000));
        list.push_back(envmixer(1, volume, voice + kEnvStateAt));
      }
      for (uint32_t side = 0; side < 2; side++) {
        const uint32_t delay = kDelayLines + 0x1000 * side;
        list.push_back(loadbuff(0x4F0, 368, delay));
        list.push_back(mixer(0x7FFF, 0xCB0 + 0x170 * side, 0x4F0));
        list.push_back(savebuff(0x4F0, 368, delay + 0x800));
        list.push_back(mixer(0x5000, 0x4F0, 0x9D0 + 0x170 * side));
      }
      list.push_back(interleave());
      list.push_back(savebuff(0x4F0, 736, kOutput + 736 * static_cast<uint32_t>(sub)));
    }
  }
};

void BM_audioFrame(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    if (!run_task(b.mem, kTask)) {
      state.SkipWithError("the audio task failed");
      break;
    }
    benchmark::DoNotOptimize(b.mem.read_u32(kOutput));
  }
  state.counters["commands"] = static_cast<double>(b.list.size());
  state.counters["frame_share"] =
      benchmark::Counter(kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_audioFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The usual table, then the share of the frame's length as a percentage.
class ShareReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const auto it = r.counters.find("frame_share");
      if (it != r.counters.end()) {
        std::printf("%s: %.2f %% of one core for a %u-sample frame of %.1f ms (goal: under 2 %%)\n",
                    r.benchmark_name().c_str(), 100 * it->second.value, kFrameLength, 1000 * kFrameSeconds);
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ShareReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
