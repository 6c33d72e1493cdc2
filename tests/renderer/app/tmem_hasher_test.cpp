#include "renderer/display/tmem_hasher.h"

#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using Vexel::TileDescriptor;
using Vexel::TMEMHasher;

namespace {
namespace tmem_hasher_test {

using Bytes = std::vector<uint8_t>;

struct Texture {
    uint8_t fmt = 0;
    uint8_t siz = 2;
    uint16_t line = 0;    // 64-bit words
    uint16_t address = 0; // 64-bit words
    uint8_t palette = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t tlut = 0;

    // The other fields of the descriptor are zero.
    TileDescriptor tile() const {
        TileDescriptor t{};
        std::tie(t.fmt, t.siz, t.line, t.tmem, t.palette) = std::tie(fmt, siz, line, address, palette);
        return t;
    }
};

std::string describe(const Texture &t, uint32_t version) {
    return "fmt " + std::to_string(t.fmt) + " siz " + std::to_string(t.siz) + " line " + std::to_string(t.line) +
           " address " + std::to_string(t.address) + " palette " + std::to_string(t.palette) + " " +
           std::to_string(t.width) + "x" + std::to_string(t.height) + " tlut " + std::to_string(t.tlut) +
           " version " + std::to_string(version);
}

void appendTrailer(Bytes &bytes, const Texture &t) {
    const uint8_t trailer[12] = {uint8_t(t.width), uint8_t(t.width >> 8), uint8_t(t.height), uint8_t(t.height >> 8),
                                 uint8_t(t.tlut),  uint8_t(t.tlut >> 8),  uint8_t(t.tlut >> 16),
                                 uint8_t(t.tlut >> 24), uint8_t(t.line), uint8_t(t.line >> 8), t.siz, t.fmt};
    bytes.insert(bytes.end(), trailer, trailer + sizeof(trailer));
}

// The byte sequence the rules select, collected one byte at a time and hashed once.
class Reference {
public:
    Reference(const Bytes &tmem, const Texture &t, uint32_t version) : tmem_(tmem), t_(t), version_(version) {}

    uint64_t hash() {
        const bool rgba32 = t_.siz == 3 && t_.fmt == 0;
        const bool palettised = t_.tlut != 0;
        const bool halfTMEM = rgba32 || (version_ >= 3 && palettised);
        texelSize_ = halfTMEM ? 2048 : 4096;
        const uint32_t mask = texelSize_ - 1;
        const uint32_t effectiveSiz = rgba32 ? 2 : t_.siz;
        rowBytes_ = std::max(1u, (uint32_t(t_.width) << effectiveSiz) >> 1);
        stride_ = t_.line * 8u;
        start_ = (t_.address * 8u) & mask;
        marking_ = version_ >= 5 && palettised;

        texels(0);
        if (rgba32) {
            texels(2048);
        }
        if (palettised) {
            palette();
        }
        appendTrailer(bytes_, t_);
        return XXH3_64bits(bytes_.data(), bytes_.size());
    }

    const uint64_t *used() const { return used_; }

private:
    void texels(uint32_t half) {
        const bool rowMode = version_ >= 2 && stride_ > rowBytes_;
        if (rowMode) {
            for (uint32_t r = 0; r < t_.height; ++r) {
                uint32_t a = (start_ + r * stride_) & (texelSize_ - 1);
                uint32_t n = rowBytes_;
                if (a + n > texelSize_) {
                    texel(half, a, texelSize_ - a);
                    n = std::min(rowBytes_ - (texelSize_ - a), a);
                    a = 0;
                }
                if (r % 2 == 1 && version_ >= 4) {
                    if ((n & ~7u) != 0) {
                        texel(half, a, n & ~7u);
                        a += n & ~7u;
                    }
                    n &= 7;
                    if (n > 4) {
                        texel(half, a, n - 4);
                        texel(half, a | 4, 4);
                    } else if (n >= 1) {
                        texel(half, a | 4, n);
                    }
                } else {
                    texel(half, a, n);
                }
            }
        } else {
            const uint32_t total = stride_ * (uint32_t(t_.height) - 1) + rowBytes_;
            uint32_t a = start_;
            uint32_t n = total;
            if (uint64_t(start_) + total > texelSize_) {
                texel(half, start_, texelSize_ - start_);
                n = std::min(total - (texelSize_ - start_), start_);
                a = 0;
            }
            texel(half, a, n);
        }
    }

    void texel(uint32_t half, uint32_t a, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            if (a + i >= texelSize_) {
                ADD_FAILURE() << "texel read at " << a + i << " beyond " << texelSize_;
                return;
            }
            const uint8_t b = tmem_.at((a + i) | half);
            bytes_.push_back(b);
            if (marking_) {
                if (t_.siz == 0) {
                    used_[0] |= uint64_t(1) << (b & 15);
                    used_[0] |= uint64_t(1) << (b >> 4);
                } else {
                    used_[b / 64] |= uint64_t(1) << (b % 64);
                }
            }
        }
    }

    void take(uint32_t a, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            bytes_.push_back(tmem_.at(a + i));
        }
    }

    void palette() {
        const uint32_t base = 2048 + (t_.siz == 0 ? t_.palette * 128u : 0u);
        if (version_ < 5) {
            take(base, t_.siz == 0 ? 128 : 2048);
        } else if (t_.siz == 0 && used_[0] == 0xFFFF) {
            take(base, 128);
        } else {
            for (uint32_t k = 0; k <= (t_.siz == 0 ? 0u : 3u); ++k) {
                if (used_[k] == ~uint64_t(0)) {
                    take(base + 512 * k, 512);
                    continue;
                }
                for (uint32_t e = 0; e < 64; ++e) {
                    if ((used_[k] >> e) & 1) {
                        take(base + (64 * k + e) * 8, 8);
                    }
                }
            }
        }
    }

    const Bytes &tmem_;
    Texture t_;
    uint32_t version_;
    uint32_t texelSize_ = 0, rowBytes_ = 0, stride_ = 0, start_ = 0;
    bool marking_ = false;
    uint64_t used_[4] = {};
    Bytes bytes_;
};

uint64_t hashOf(const Bytes &tmem, const Texture &t, uint32_t version) {
    return TMEMHasher::hash(tmem.data(), t.tile(), t.width, t.height, t.tlut, version);
}

uint64_t digestOf(Bytes bytes, const Texture &t) {
    appendTrailer(bytes, t);
    return XXH3_64bits(bytes.data(), bytes.size());
}

Bytes range(const Bytes &tmem, uint32_t address, uint32_t count) {
    return Bytes(tmem.begin() + address, tmem.begin() + address + count);
}

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes noisyTMEM(uint32_t seed) {
    Bytes tmem(TMEMHasher::TMEMBytes);
    uint32_t state = seed * 2654435761u + 7;
    for (uint8_t &b : tmem) {
        state = state * 1103515245u + 12345u;
        b = uint8_t(state >> 23);
    }
    return tmem;
}

// Texels drawn from a few values, so that a palettised texture uses only some entries; the
// palette half stays noisy.
Bytes sparseTMEM(std::vector<uint8_t> values) {
    Bytes tmem = noisyTMEM(99);
    for (uint32_t a = 0; a < 2048; ++a) {
        tmem[a] = values[(a * 7 + a / 13) % values.size()];
    }
    return tmem;
}

TEST(TMEMHasher, MatchesTheReferenceOverVersionsSizesPalettesAndModes) {
    const uint32_t CI = 2, IA = 3, I = 4;
    const std::vector<Texture> textures = {
        // fmt, siz, line, address, palette, width, height, tlut
        {0, 2, 8, 0, 0, 32, 32, 0},             // 16-bit block
        {0, 2, 8, 384, 0, 32, 32, 0},           // 16-bit block wrapping at the end
        {0, 2, 16, 128, 0, 64, 40, 0},          // block longer than texel memory: rest cut at the start
        {I, 1, 16, 0, 0, 64, 32, 0},            // 8-bit rows with gaps
        {I, 1, 32, 499, 0, 160, 9, 0},          // rows wrapping one by one
        {0, 2, 1024, 16, 0, 2048, 3, 0},        // rows as long as texel memory
        {I, 0, 1, 5, 0, 13, 9, 0},              // 4-bit rows of 6 bytes: odd rows split 2 + 4
        {I, 0, 1, 0, 0, 3, 6, 0},               // rows of 1 byte
        {I, 1, 4, 0, 0, 21, 7, 0},              // odd rows of 16 + 5 bytes
        {I, 1, 4, 0, 0, 0, 7, 0},               // width 0: one byte per row
        {I, 1, 4, 0, 0, 8, 0, 0},               // height 0 in row mode
        {I, 1, 1, 0, 0, 8, 0, 0},               // height 0 in block mode
        {I, 1, 16, 16, 0, 32, 0, 0},            // height 0 with row gaps: version 1's block passes 2^32
        {0, 3, 8, 0, 0, 32, 16, 0},             // rgba32 block, both halves
        {0, 3, 32, 250, 0, 32, 12, 0},          // rgba32 rows wrapping in each half
        {IA, 3, 16, 0, 0, 16, 8, 0},            // 32-bit but not rgba32
        {CI, 0, 2, 0, 3, 32, 32, 0x8000},       // 4-bit palettised, palette 3
        {CI, 0, 4, 60, 15, 24, 20, 0x8000},     // 4-bit palettised rows, odd split
        {CI, 1, 4, 0, 0, 32, 32, 0xC000},       // 8-bit palettised block
        {CI, 1, 8, 100, 0, 40, 30, 0xC000},     // 8-bit palettised rows wrapping in the lower half
        {0, 2, 8, 0, 0, 32, 16, 0x8000},        // 16-bit with a palette mode
        {0, 3, 8, 0, 0, 16, 8, 0x8000},         // rgba32 with a palette mode
        {0, 2, 72, 0, 0, 256, 64, 0},           // more rows than one gathering buffer holds
    };
    const std::vector<Bytes> memories = {
        noisyTMEM(1),
        sparseTMEM({0x00, 0x05, 0x50, 0x55}), // 4-bit entries 0 and 5; 8-bit entries 0, 5, 80, 85
        sparseTMEM({0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                    0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
                    0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
                    0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                    0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xC3}), // all 16 nibbles; 8-bit entries 0..63 in full
    };
    for (const Texture &texture : textures) {
        for (uint32_t version = 1; version <= 5; ++version) {
            for (size_t m = 0; m < memories.size(); ++m) {
                SCOPED_TRACE(describe(texture, version) + " memory " + std::to_string(m));
                Reference reference(memories[m], texture, version);
                EXPECT_EQ(hashOf(memories[m], texture, version), reference.hash());
            }
        }
    }
}

TEST(TMEMHasher, RowsAndBlocksWrapOnceAndNeverPassTheStart) {
    const Bytes tmem = noisyTMEM(2);
    // A 160-byte row starting 104 bytes before the end: those 104 bytes, then 56 from address 0.
    const Texture row{4, 1, 32, (4096 - 104) / 8, 0, 160, 1, 0};
    EXPECT_EQ(hashOf(tmem, row, 5), digestOf(range(tmem, 4096 - 104, 104) + range(tmem, 0, 56), row));

    // A block of 5,120 bytes from address 1,024: the part after the wrap stops at 1,024.
    const Texture block{0, 2, 16, 128, 0, 64, 40, 0};
    EXPECT_EQ(hashOf(tmem, block, 5), digestOf(range(tmem, 1024, 3072) + range(tmem, 0, 1024), block));

    // A row as long as texel memory starting at 128 reads each byte once, the start's last.
    const Texture whole{0, 2, 1024, 16, 0, 2048, 1, 0};
    EXPECT_EQ(hashOf(tmem, whole, 5), digestOf(range(tmem, 128, 3968) + range(tmem, 0, 128), whole));

    // At height 0 version 1's block over rows with gaps is 2^32 - 96 bytes long, and its end lies
    // past 2^32 from address 128: it still wraps once.
    const Texture flat{4, 1, 16, 16, 0, 32, 0, 0};
    EXPECT_EQ(hashOf(tmem, flat, 1), digestOf(range(tmem, 128, 3968) + range(tmem, 0, 128), flat));
}

TEST(TMEMHasher, PalettesHashOnlyTheEntriesTheTexelsUse) {
    const Texture ci4{2, 0, 2, 0, 3, 32, 32, 0x8000};
    const uint32_t base = 2048 + 3 * 128;

    // All 16 entries used: version 5 hashes the same whole palette as version 4.
    const Bytes full = sparseTMEM({0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE});
    EXPECT_EQ(hashOf(full, ci4, 5), hashOf(full, ci4, 4));
    EXPECT_EQ(hashOf(full, ci4, 5), digestOf(range(full, 0, 512) + range(full, base, 128), ci4));

    // Entries 0 and 5: their 8 bytes each.
    const Bytes sparse = sparseTMEM({0x00, 0x05, 0x50, 0x55});
    EXPECT_EQ(hashOf(sparse, ci4, 5),
              digestOf(range(sparse, 0, 512) + range(sparse, base, 8) + range(sparse, base + 40, 8), ci4));
    EXPECT_NE(hashOf(sparse, ci4, 5), hashOf(sparse, ci4, 4));

    // A palette number above the rasteriser's four bits reads as its low four bits.
    Texture wide = ci4;
    wide.palette = 0x13;
    EXPECT_EQ(hashOf(full, wide, 4), hashOf(full, ci4, 4));
}

TEST(TMEMHasher, EmptyRowsAndTileParametersShowInTheDigest) {
    const Bytes tmem = noisyTMEM(3);
    // Width 0 counts one byte per row (an odd row's from the swapped half); height 0 in row mode
    // hashes no texel bytes.
    const Texture narrow{4, 1, 2, 0, 0, 0, 3, 0};
    EXPECT_EQ(hashOf(tmem, narrow, 5), digestOf(range(tmem, 0, 1) + range(tmem, 20, 1) + range(tmem, 32, 1), narrow));
    const Texture flat{4, 1, 2, 0, 0, 8, 0, 0};
    EXPECT_EQ(hashOf(tmem, flat, 5), digestOf({}, flat));

    // Equal texel bytes, one tile parameter changed.
    const Bytes zeros(TMEMHasher::TMEMBytes, 0);
    const Texture base{0, 2, 4, 0, 0, 16, 8, 0};
    Texture withTlut = base, withLine = base, withSiz = base, withFmt = base;
    withTlut.tlut = 0x8000;
    withLine.line = 5;
    withSiz.siz = 1;
    withFmt.fmt = 3;
    const uint64_t digest = hashOf(zeros, base, 5);
    for (const Texture &other : {withTlut, withLine, withSiz, withFmt}) {
        SCOPED_TRACE(describe(other, 5));
        EXPECT_NE(hashOf(zeros, other, 5), digest);
    }
}

TEST(TMEMHasher, ExtremeTilesReadOnlyTexelMemory) {
    // Texture memory in an allocation of exactly its size, so that the sanitizer build sees any
    // read past it.
    const std::unique_ptr<uint8_t[]> tmem(new uint8_t[TMEMHasher::TMEMBytes]());
    const std::vector<Texture> textures = {
        {0, 3, 0xFFFF, 0xFFFF, 0xFF, 0xFFFF, 300, 0xFFFFFFFF},
        {2, 0, 0xFFFF, 0xFFFF, 0xFF, 0xFFFF, 300, 1},
        {2, 1, 0, 0x1FF, 0, 0xFFFF, 0xFFFF, 1},
        {0, 2, 1, 0x1FF, 0, 0xFFFF, 0, 0},
        {4, 1, 0xFFFF, 0x1FF, 0, 7, 0xFFFF, 0},
        {0, 2, 0xFFFF, 0x1FF, 0, 0xFFFF, 0x0FFF, 0},
    };
    for (const Texture &texture : textures) {
        for (uint32_t version = 1; version <= 5; ++version) {
            SCOPED_TRACE(describe(texture, version));
            TMEMHasher::hash(tmem.get(), texture.tile(), texture.width, texture.height, texture.tlut, version);
        }
    }
}

}  // namespace tmem_hasher_test
} // namespace
