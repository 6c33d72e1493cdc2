// The hasher on three common tiles against one XXH3 pass over all 4,096 bytes of texture memory;
// each tile should take no longer than that pass.
#include <benchmark/benchmark.h>

#include <xxhash.h>

#include <array>
#include <cstdint>
#include <tuple>

#include "renderer/display/tmem_hasher.h"

namespace {

using Vexel::TileDescriptor;
using Vexel::TMEMHasher;

const std::array<uint8_t, TMEMHasher::TMEMBytes> &memory() {
    static const std::array<uint8_t, TMEMHasher::TMEMBytes> tmem = [] {
        std::array<uint8_t, TMEMHasher::TMEMBytes> bytes{};
        uint32_t state = 12345;
        for (uint8_t &b : bytes) {
            state = state * 1103515245u + 12345u;
            b = uint8_t(state >> 23);
        }
        return bytes;
    }();
    return tmem;
}

// At texture memory address 0, palette 0.
TileDescriptor tile(uint8_t fmt, uint8_t siz, uint16_t line) {
    TileDescriptor t{};
    std::tie(t.fmt, t.siz, t.line) = std::tie(fmt, siz, line);
    return t;
}

void hashTile(benchmark::State &state, const TileDescriptor &t, uint16_t width, uint16_t height, uint32_t tlut) {
    const uint8_t *tmem = memory().data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(TMEMHasher::hash(tmem, t, width, height, tlut, TMEMHasher::CurrentHashVersion));
    }
}

void WholeTMEM(benchmark::State &state) {
    const uint8_t *tmem = memory().data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(XXH3_64bits(tmem, TMEMHasher::TMEMBytes));
    }
}

// RGBA16 32x32, rows back to back: one block.
void Block16Bit32x32(benchmark::State &state) { hashTile(state, tile(0, 2, 8), 32, 32, 0); }
// I8 64x32 in rows of 64 bytes, 128 bytes apart.
void Rows8Bit64x32(benchmark::State &state) { hashTile(state, tile(4, 1, 16), 64, 32, 0); }
// CI4 32x32 with its palette entries.
void Palettised4Bit32x32(benchmark::State &state) { hashTile(state, tile(2, 0, 2), 32, 32, 0x8000); }

} // namespace

BENCHMARK(WholeTMEM);
BENCHMARK(Block16Bit32x32);
BENCHMARK(Rows8Bit64x32);
BENCHMARK(Palettised4Bit32x32);

BENCHMARK_MAIN();
