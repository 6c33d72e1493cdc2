#pragma once

// The identity of a texture: a 64-bit XXH3 digest of the bytes a tile reads from the rasteriser's
// 4 KiB texture memory, then a few of the tile's parameters. Display lists key every texture by
// the newest version; texture packs made under an older version are matched by hashing the same
// texture memory again under theirs, so every version keeps its exact byte selection.

#include <cstdint>

#include "renderer/shaders/display_records.h"

namespace Vexel {

struct TMEMHasher {
    static constexpr uint32_t TMEMBytes = 4096;
    static constexpr uint32_t CurrentHashVersion = 5;

    // tmem: the 4,096 bytes of texture memory. tlut non-zero: the texture is palettised.
    // version 1 to 5 (below 1 hashes as 1, above 5 as 5):
    //   1 one range from the tile's address over all rows, wrapping once; the whole palette;
    //   2 rows one by one when the line stride leaves gaps between them;
    //   3 palettised texels only from the lower half;
    //   4 the partial last word of odd rows from the swapped half of its 64-bit word;
    //   5 only the palette entries the texels use.
    // Every read stays inside the 4,096 bytes, whatever the tile holds.
    static uint64_t hash(const uint8_t *tmem, const TileDescriptor &tile, uint16_t width, uint16_t height,
                         uint32_t tlut, uint32_t version);
};

} // namespace Vexel
