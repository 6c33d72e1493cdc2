#include "renderer/display/tmem_hasher.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace Vexel {

namespace {

constexpr uint32_t HalfTMEMBytes = TMEMHasher::TMEMBytes / 2;
constexpr uint32_t PaletteBase = HalfTMEMBytes;

// The bytes of one digest. They are gathered and hashed in one pass, which gives the digest the
// streaming form would; only a sequence longer than the buffer goes through a streaming state.
class DigestInput {
public:
    uint8_t *begin() { return buffer_; }
    uint8_t *end() { return buffer_ + Capacity; }

    // Hashes what is gathered up to the cursor, then the bytes that did not fit; returns where
    // gathering goes on.
    [[gnu::noinline]] uint8_t *spill(uint8_t *cursor, const uint8_t *bytes, uint32_t count) {
        if (!streaming_) {
            XXH3_64bits_reset(&state_);
            streaming_ = true;
        }
        XXH3_64bits_update(&state_, buffer_, size_t(cursor - buffer_));
        if (count >= Capacity) {
            XXH3_64bits_update(&state_, bytes, count);
            return buffer_;
        }
        std::memcpy(buffer_, bytes, count);
        return buffer_ + count;
    }

    uint64_t digest(const uint8_t *cursor) {
        const size_t size = size_t(cursor - buffer_);
        if (!streaming_) {
            return XXH3_64bits(buffer_, size);
        }
        XXH3_64bits_update(&state_, buffer_, size);
        return XXH3_64bits_digest(&state_);
    }

private:
    static constexpr uint32_t Capacity = 8192;

    uint8_t buffer_[Capacity];
    bool streaming_ = false;
    XXH3_state_t state_;
};

// The write position in a DigestInput. Kept by value in the hashing loops, so that it stays in a
// register while bytes are copied.
class Gather {
public:
    explicit Gather(DigestInput &input) : input_(input), cursor_(input.begin()), end_(input.end()) {}

    [[gnu::always_inline]] void add(const uint8_t *bytes, uint32_t count) {
        if (count > uint32_t(end_ - cursor_)) [[unlikely]] {
            cursor_ = input_.spill(cursor_, bytes, count);
            return;
        }
        copy(cursor_, bytes, count);
        cursor_ += count;
    }

    uint64_t digest() { return input_.digest(cursor_); }

private:
    // Most ranges are a few dozen bytes: copied inline, in 16-byte pieces with an overlapping
    // last one, they cost less than a call.
    [[gnu::always_inline]] static void copy(uint8_t *destination, const uint8_t *source, uint32_t count) {
        if (count >= 16) {
            if (count > 256) {
                std::memcpy(destination, source, count);
                return;
            }
            uint32_t i = 0;
            for (; i + 64 <= count; i += 64) {
                std::memcpy(destination + i, source + i, 64);
            }
            for (; i + 16 <= count; i += 16) {
                std::memcpy(destination + i, source + i, 16);
            }
            if (i < count) {
                std::memcpy(destination + count - 16, source + count - 16, 16);
            }
        } else if (count >= 8) {
            std::memcpy(destination, source, 8);
            std::memcpy(destination + count - 8, source + count - 8, 8);
        } else if (count >= 4) {
            std::memcpy(destination, source, 4);
            std::memcpy(destination + count - 4, source + count - 4, 4);
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                destination[i] = source[i];
            }
        }
    }

    DigestInput &input_;
    uint8_t *cursor_;
    uint8_t *end_;
};

// For each byte value, the two 4-bit palette entries it holds.
constexpr std::array<uint16_t, 256> NibbleEntries = [] {
    std::array<uint16_t, 256> table{};
    for (uint32_t b = 0; b < 256; ++b) {
        table[b] = uint16_t((1u << (b & 15)) | (1u << (b >> 4)));
    }
    return table;
}();

// The palette entries the texel bytes use: 256 bits, or 16 in the first word for 4-bit texels.
class PaletteUse {
public:
    // Left unset until a palettised texture needs it.
    PaletteUse() {}

    void clear(bool nibbles) {
        nibbles_ = nibbles;
        nibbleWord_ = 0;
        seen_.fill(0);
        folded_ = true;
    }

    void mark(const uint8_t *bytes, uint32_t count) {
        if (nibbles_) {
            markNibbles(bytes, count);
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                seen_[bytes[i]] = 1;
            }
            folded_ = false;
        }
    }

    uint64_t word(uint32_t k) {
        if (nibbles_) {
            return k == 0 ? nibbleWord_ : 0;
        }
        if (!folded_) {
            fold();
        }
        return words_[k];
    }

private:
    void markNibbles(const uint8_t *bytes, uint32_t count) {
        constexpr uint32_t Chunk = 64;
        uint32_t i = 0;
        // Once all 16 entries are marked nothing can change.
        while (i < count && nibbleWord_ != 0xFFFF) {
            const uint32_t end = std::min(count, i + Chunk);
            uint32_t a = 0, b = 0;
            for (; i + 2 <= end; i += 2) {
                a |= NibbleEntries[bytes[i]];
                b |= NibbleEntries[bytes[i + 1]];
            }
            if (i < end) {
                a |= NibbleEntries[bytes[i++]];
            }
            nibbleWord_ |= a | b;
        }
    }

    void fold() {
        for (uint32_t k = 0; k < 4; ++k) {
            uint64_t word = 0;
            for (uint32_t e = 0; e < 64; ++e) {
                word |= uint64_t(seen_[64 * k + e]) << e;
            }
            words_[k] = word;
        }
        folded_ = true;
    }

    bool nibbles_;
    uint64_t nibbleWord_;
    std::array<uint8_t, 256> seen_;
    std::array<uint64_t, 4> words_;
    bool folded_;
};

struct Texels {
    const uint8_t *memory; // the half (or whole) of texture memory being read
    Gather &input;
    PaletteUse *palette; // null when the texels do not mark palette entries

    [[gnu::always_inline]] void hash(uint32_t address, uint32_t count) const {
        if (count == 0) {
            return;
        }
        input.add(memory + address, count);
        if (palette != nullptr) {
            palette->mark(memory + address, count);
        }
    }
};

struct Layout {
    uint32_t texelSize;
    uint32_t start;
    uint32_t rowBytes;
    uint32_t stride;
    uint32_t height;
    uint32_t version;
};

// One row at a time, for tiles whose line stride leaves gaps between rows.
[[gnu::always_inline]] inline void hashRows(const Texels &texels, const Layout layout) {
    const uint32_t texelSize = layout.texelSize;
    const uint32_t mask = texelSize - 1;
    const uint32_t rowBytes = layout.rowBytes;
    const bool swapOddRows = layout.version >= 4;
    uint32_t rowStart = layout.start;
    // The usual tile: no row wraps and none has a partial word to swap, so each row is one range.
    if (layout.height != 0 && (!swapOddRows || rowBytes % 8 == 0 || layout.height == 1) &&
        uint64_t(rowStart) + uint64_t(layout.height - 1) * layout.stride + rowBytes <= texelSize) {
        for (uint32_t r = 0; r < layout.height; ++r, rowStart += layout.stride) {
            texels.hash(rowStart, rowBytes);
        }
        return;
    }
    for (uint32_t r = 0; r < layout.height; ++r, rowStart += layout.stride) {
        uint32_t a = rowStart & mask;
        uint32_t n = rowBytes;
        if (a + n > texelSize) {
            texels.hash(a, texelSize - a);
            n = std::min(rowBytes - (texelSize - a), a);
            a = 0;
        }
        if ((r & 1) != 0 && swapOddRows) {
            // Odd rows lie with the halves of every 64-bit word swapped.
            const uint32_t whole = n & ~7u;
            if (whole != 0) {
                texels.hash(a, whole);
                a += whole;
            }
            n &= 7;
            if (n > 4) {
                texels.hash(a, n - 4);
                texels.hash(a | 4, 4);
            } else if (n > 0) {
                texels.hash(a | 4, n);
            }
        } else {
            texels.hash(a, n);
        }
    }
}

// One range over all rows. The row count wraps at height 0 as the packs' hashes were made; the
// range is still cut at the end of texel memory (compared without overflow) and its wrapped rest
// never passes the tile's start.
[[gnu::always_inline]] inline void hashBlock(const Texels &texels, const Layout &layout) {
    const uint32_t total = layout.stride * (layout.height - 1) + layout.rowBytes;
    uint32_t a = layout.start;
    uint32_t n = total;
    if (uint64_t(layout.start) + total > layout.texelSize) {
        texels.hash(layout.start, layout.texelSize - layout.start);
        n = std::min(total - (layout.texelSize - layout.start), layout.start);
        a = 0;
    }
    texels.hash(a, n);
}

void hashPalette(const uint8_t *tmem, Gather &input, PaletteUse *use, uint32_t siz, uint32_t palette,
                 uint32_t version) {
    const uint32_t base = PaletteBase + (siz == 0 ? palette * 128 : 0);
    if (version < 5 || (siz == 0 && use->word(0) == 0xFFFF)) {
        input.add(tmem + base, siz == 0 ? 128 : 2048);
        return;
    }
    // Entries are 8 bytes apart; a run of used entries is one range of the same bytes.
    const uint32_t words = siz == 0 ? 1 : 4;
    for (uint32_t k = 0; k < words; ++k) {
        uint64_t word = use->word(k);
        while (word != 0) {
            const uint32_t first = uint32_t(std::countr_zero(word));
            const uint32_t run = uint32_t(std::countr_one(word >> first));
            input.add(tmem + base + (64 * k + first) * 8, run * 8);
            word = first + run >= 64 ? 0 : word & ~(((uint64_t(1) << run) - 1) << first);
        }
    }
}

} // namespace

uint64_t TMEMHasher::hash(const uint8_t *tmem, const TileDescriptor &tile, uint16_t width, uint16_t height,
                          uint32_t tlut, uint32_t version) {
    // The rasteriser's size field is two bits and its palette four.
    const uint32_t siz = tile.siz & 3u;
    const uint32_t fmt = tile.fmt;
    const bool rgba32 = siz == 3 && fmt == 0;
    const bool palettised = tlut != 0;
    const bool halfTMEM = rgba32 || (version >= 3 && palettised);
    const uint32_t texelSize = halfTMEM ? HalfTMEMBytes : TMEMBytes;
    const uint32_t effectiveSiz = rgba32 ? 2 : siz;

    Layout layout{};
    layout.texelSize = texelSize;
    layout.rowBytes = std::max(1u, (uint32_t(width) << effectiveSiz) >> 1);
    layout.stride = uint32_t(tile.line) * 8;
    layout.start = (uint32_t(tile.tmem) * 8) & (texelSize - 1);
    layout.height = height;
    layout.version = version;
    const bool rowMode = version >= 2 && layout.stride > layout.rowBytes;

    DigestInput digestInput;
    Gather input(digestInput);
    PaletteUse use;
    if (palettised) {
        use.clear(siz == 0);
    }
    PaletteUse *marking = palettised && version >= 5 ? &use : nullptr;
    // rgba32 reads the same rows again from the upper half.
    for (uint32_t half = 0; half < (rgba32 ? 2u : 1u); ++half) {
        const Texels texels{tmem + half * HalfTMEMBytes, input, marking};
        if (rowMode) {
            hashRows(texels, layout);
        } else {
            hashBlock(texels, layout);
        }
    }
    if (palettised) {
        hashPalette(tmem, input, &use, siz, tile.palette & 15u, version);
    }

    // Then the parameters, little-endian: width, height, palette mode, line, size, format.
    const uint8_t trailer[12] = {
        uint8_t(width), uint8_t(width >> 8), uint8_t(height),    uint8_t(height >> 8),
        uint8_t(tlut),  uint8_t(tlut >> 8),  uint8_t(tlut >> 16), uint8_t(tlut >> 24),
        uint8_t(tile.line), uint8_t(tile.line >> 8), tile.siz, tile.fmt,
    };
    input.add(trailer, sizeof(trailer));
    return input.digest();
}

} // namespace Vexel
