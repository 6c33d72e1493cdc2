// TMEM loads: recording at command time and the byte-exact copies that replay them.
//
// RDRAM byte a is the console's byte at address a; the host copy keeps 32-bit words in host order,
// so it lies at host offset a XOR 3. Bytes outside the checked view read as 0. Row and entry
// counts are signed 64-bit values: a load with lrt < ult copies and checks nothing.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <xxhash.h>

#include "renderer/display/framebuffer_services.h"
#include "renderer/display/rdp.h"
#include "renderer/display/state.h"
#include "renderer/display/texture_cache.h"
#include "renderer/display/workload.h"

namespace Vexel {

namespace {

// Takes a 64-bit address because the callers add row and texel offsets to a 32-bit base: a sum
// past 4 GiB reads as 0 instead of wrapping to low memory. Console bytes 0, 1, 2, 3 come from host
// offsets 3, 2, 1, 0.
uint8_t readByte(const State& state, uint64_t address) {
  if (address > UINT32_MAX) return 0;
  const uint8_t* p = state.rdramPointer(static_cast<uint32_t>(address) ^ 3u, 1);
  return p != nullptr ? *p : 0;
}

// 32-bit texels are spread over both halves of TMEM, so each half is addressed with 11 bits and
// one 64-bit source word advances the write position by 4 bytes, not 8.
bool isSplit(const TileDescriptor& t) { return t.siz == 3 && t.fmt == 0; }

// Size 0 is 4 bits a texel and each step doubles that, so the shift down by one turns half-bytes
// into bytes: width 320 at size 2 gives 1280 >> 1 = 640.
uint64_t rowBytesOf(const TextureImage& image) { return (uint64_t{image.width} << image.size) >> 1; }

// Copies one 64-bit RDRAM word at `src` into TMEM at `d` (already masked), split or not.
void copyWord(const State& state, uint8_t* tmem, uint32_t d, uint32_t swap, uint64_t src, bool split) {
  if (!split) {
    // The swap is 0 or 4. As d is a multiple of 8 here, XOR 4 exchanges the two 32-bit halves of
    // the word without leaving its 8 bytes.
    for (uint32_t j = 0; j < 8; ++j) tmem[((d + j) ^ swap) & 0xfff] = readByte(state, src + j);
    return;
  }
  // A word holds two 4-byte texels. The first two bytes of each go to the lower half and the last
  // two to the same offset in the upper half, which the OR with 0x800 reaches.
  static const uint32_t low[4] = {0, 1, 4, 5};
  static const uint32_t high[4] = {2, 3, 6, 7};
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t index = ((d + j) ^ swap) & 0x7ff;
    tmem[index] = readByte(state, src + low[j]);
    tmem[index | 0x800] = readByte(state, src + high[j]);
  }
}

// Saturates, since a plain cast would turn an address past 32 bits into a low one and match
// unrelated memory.
uint32_t clampAddress(uint64_t address) { return static_cast<uint32_t>(std::min<uint64_t>(address, UINT32_MAX)); }

// Without an emulator configuration GPU copies count as off; both framebuffer paths below then
// give up early.
bool copyWithGPU(const State& state) {
  return state.external.emulatorConfiguration != nullptr && state.external.emulatorConfiguration->copyWithGPU != 0;
}

bool developerMode(const State& state) {
  return state.external.userConfiguration != nullptr && state.external.userConfiguration->developerMode;
}

// The message carries the number of loads recorded so far, which is the index the current load is
// about to get. It therefore has to run before record().
void warn(State& state, const char* text) {
  Workload& w = state.workload();
  WorkloadMessage message;
  message.kind = MessageLoadOperation;
  message.text = text;
  message.values[0] = static_cast<uint32_t>(w.loadOperations.size());
  w.messages.push_back(std::move(message));
}

// The types used by the callers are 0 for loadTile, 1 for loadBlock and 2 for loadTLUT. For a
// block, the lrt argument carries dxt.
void record(State& state, uint32_t type, const TileDescriptor& tile, const TextureImage& image, uint8_t index,
            uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
  state.workload().loadOperations.push_back({type, tile, image, index, uls, ult, lrs, lrt});
  state.markChanged(AttributeTexture);
}

}  // namespace

// The end is exclusive, so an empty or reversed range is ignored.
void RDP::checkImageRead(uint64_t start, uint64_t end) {
  if (end <= start) return;
  // The State owns the comparison with the drawn areas of the current pair, and ends the pair.
  state->checkLoadOverlap(static_cast<uint32_t>(std::min<uint64_t>(start, UINT32_MAX)),
                          static_cast<uint32_t>(std::min<uint64_t>(end, UINT32_MAX)));
}

// Links the TMEM words a load fills to the framebuffer its source lies in. When a tile region can
// be worked out as well, the ranges collected in tileCopyUsers get that region and a shared copy
// id, and one tile copy operation is queued for them.
void RDP::checkFramebufferLoad(uint32_t tmemWord, uint32_t tmemWords, uint32_t tmemMask, uint64_t start, uint64_t end,
                               uint32_t lineTexels, uint32_t rows, bool split, bool tileLoad) {
  FramebufferManagerInterface& manager = state->framebufferManager();
  const uint32_t first = clampAddress(start), last = clampAddress(end);
  Framebuffer* framebuffer = manager.findMostRecent(first, last);
  if (framebuffer == nullptr || !copyWithGPU(*state)) return;
  TileRegion region{};
  const bool regionFound =
      tileLoad && manager.computeTileRegion(*framebuffer, first, last, lineTexels, rows, region);
  // The image's extent comes from its current width and height, and the half-open comparison uses
  // the unclamped load addresses; a load starting exactly at imageEnd does not overlap.
  const uint64_t imageEnd = uint64_t{framebuffer->addressStart} +
                            uint64_t{framebuffer->imageRowBytes(framebuffer->width)} * framebuffer->height;
  const bool overlaps = framebuffer->addressStart < end && imageEnd > start;
  // Emptied first, so that the loop below labels just the ranges collected for this load. Without
  // a region no collector is passed.
  tileCopyUsers.clear();
  // 512 words of 8 bytes are the whole 4,096-byte TMEM; a longer load wraps onto words it has
  // already covered.
  manager.addTMEMRange(framebuffer->addressStart, tmemWord, std::min<uint32_t>(tmemWords, 512), tmemMask, split,
                       overlaps, regionFound ? &tileCopyUsers : nullptr);
  if (!regionFound) return;
  const uint64_t id = manager.findTileCopyId(region.right - region.left, region.bottom - region.top);
  for (TMEMRange* range : tileCopyUsers) {
    range->region = region;
    range->tileCopyId = id;
  }
  // The list holds bare pointers to ranges, so they are dropped as soon as they are labelled.
  tileCopyUsers.clear();
  state->pendingOperations.push_back(manager.makeTileCopyOperation(id, region));
}

// Tells whether a tile load with these coordinates would find a region in a framebuffer. It adds
// no TMEM range and queues no copy, but it does run checkImageRead, so asking can end the current
// pair. Line and siz come from the tile as it stands, the coordinates from the arguments.
bool RDP::lookupFramebufferTexture(uint8_t t, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
  if (lrs < uls || !copyWithGPU(*state)) return false;
  const TileDescriptor& tile = tiles[t & 7];
  const uint64_t rowBytes = rowBytesOf(textureImage);
  const int64_t rows = int64_t{lrt / 4} - int64_t{ult / 4} + 1;
  if (rows <= 0) return false;
  // Tile coordinates are in quarter texels, hence the divisions by 4 before scaling to bytes.
  const uint64_t src =
      uint64_t{textureImage.address} + uint64_t{ult / 4u} * rowBytes + ((uint64_t{uls / 4u} << textureImage.size) >> 1);
  // One past the last byte read: the full rows before the last, then the last row in whole 64-bit
  // words. With siz 2, uls 0 and lrs 124, 31 >> 2 = 7, so the last row takes 7 * 8 + 8 = 64 bytes.
  const uint64_t end = src + static_cast<uint64_t>(rows - 1) * rowBytes +
                       static_cast<uint64_t>((int64_t{lrs / 4} - int64_t{uls / 4}) >> (4 - (tile.siz & 3))) * 8 + 8;
  checkImageRead(src, end);
  FramebufferManagerInterface& manager = state->framebufferManager();
  Framebuffer* framebuffer = manager.findMostRecent(clampAddress(src), clampAddress(end));
  if (framebuffer == nullptr) return false;
  const uint32_t lineTexels = (uint32_t{tile.line} << (4 + (isSplit(tile) ? 1 : 0))) >> (tile.siz & 3);
  TileRegion region{};
  return manager.computeTileRegion(*framebuffer, clampAddress(src), clampAddress(end), lineTexels,
                                   static_cast<uint32_t>(rows), region);
}

// Hashes the RDRAM a tile load would read, gaps between rows included, then the load's parameters.
// The digest is stored even when the answer is false because no pack has it; the two early returns
// leave `hash` untouched.
bool RDP::lookupTextureHash(uint8_t t, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t size,
                            uint8_t format, uint16_t loadKind, uint16_t palette, uint64_t* hash) {
  if (uls > lrs) return false;
  const TileDescriptor& tile = tiles[t & 7];
  const uint64_t rowBytes = rowBytesOf(textureImage);
  const uint64_t src =
      uint64_t{textureImage.address} + uint64_t{ult / 4u} * rowBytes + ((uint64_t{uls / 4u} << textureImage.size) >> 1);
  // Signed, because lrt below ult can make it negative; then no texel bytes are hashed and the
  // digest covers the parameters alone.
  const int64_t length = (int64_t{lrt / 4} - int64_t{ult / 4}) * static_cast<int64_t>(rowBytes) +
                         (((int64_t{lrs / 4} - int64_t{uls / 4}) >> (4 - (tile.siz & 3))) + 1) * 8;
  XXH3_state_t* xxh = XXH3_createState();
  if (xxh == nullptr) return false;
  XXH3_64bits_reset(xxh);
  // Bytes outside the view hash as zeros.
  uint64_t remaining = length > 0 ? static_cast<uint64_t>(length) : 0;
  uint64_t address = src;
  static const uint8_t zeros[4096] = {};
  while (remaining > 0) {
    const uint64_t chunk = std::min<uint64_t>(remaining, sizeof zeros);
    // The whole chunk is asked for at once. If part of it lies outside the view, the bytes are
    // gathered one by one, so that the part inside still counts.
    const uint8_t* p = address + chunk <= UINT32_MAX
                           ? state->rdramPointer(static_cast<uint32_t>(address), static_cast<uint32_t>(chunk))
                           : nullptr;
    if (p != nullptr) {
      XXH3_64bits_update(xxh, p, chunk);
    } else {
      uint8_t bytes[sizeof zeros];
      for (uint64_t i = 0; i < chunk; ++i) {
        const uint64_t a = address + i;
        // Read in host layout, without readByte's XOR 3, as the direct branch does; otherwise the
        // digest would change with the branch taken.
        const uint8_t* b = a <= UINT32_MAX ? state->rdramPointer(static_cast<uint32_t>(a), 1) : nullptr;
        bytes[i] = b != nullptr ? *b : 0;
      }
      XXH3_64bits_update(xxh, bytes, chunk);
    }
    address += chunk;
    remaining -= chunk;
  }
  // Written byte by byte, low byte first, so the digest does not depend on host byte order or
  // padding. Equal texels loaded with another size, format or palette get another digest.
  const uint8_t tail[6] = {size, format, static_cast<uint8_t>(loadKind), static_cast<uint8_t>(loadKind >> 8),
                           static_cast<uint8_t>(palette), static_cast<uint8_t>(palette >> 8)};
  XXH3_64bits_update(xxh, tail, sizeof tail);
  const uint64_t digest = XXH3_64bits_digest(xxh);
  XXH3_freeState(xxh);
  if (hash != nullptr) *hash = digest;
  return state->external.textureCache != nullptr && state->external.textureCache->hasHash(digest);
}

// The tile keeps the new coordinates even when the load is then rejected. Unlike loadTile, uls,
// ult and lrs are whole texels here.
void RDP::loadBlock(uint8_t t, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt) {
  TileDescriptor& tile = tiles[t & 7];
  tile.uls = uls;
  tile.ult = ult;
  tile.lrs = lrs;
  // A block has no lower edge: the field carries dxt, which runLoadBlock reads back from it.
  tile.lrt = dxt;
  if (uls > lrs || lrs >= 2048) return;
  if (developerMode(*state) && textureImage.size != tile.siz) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Load Operation #%u: RDP::loadBlock called with texture image siz %u and tile descriptor #%u with "
                  "siz %u. Pixel size mismatch might not work correctly.",
                  static_cast<unsigned>(state->workload().loadOperations.size()), unsigned{textureImage.size},
                  unsigned{t & 7u}, unsigned{tile.siz});
    warn(*state, text);
  }
  // With checkOnly set, TMEM is left alone and just the framebuffer checks run. They come before
  // record() because they may end the current pair.
  runLoadBlock(tile, textureImage, true);
  record(*state, 1, tile, textureImage, t & 7, uls, ult, lrs, dxt);
}

void RDP::loadTile(uint8_t t, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
  TileDescriptor& tile = tiles[t & 7];
  tile.uls = uls;
  tile.ult = ult;
  tile.lrs = lrs;
  tile.lrt = lrt;
  // Only the horizontal order is tested. A tile with lrt below ult is still recorded, and
  // runLoadTile then does nothing for it.
  if (uls > lrs) return;
  if (developerMode(*state) && textureImage.size != tile.siz) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "Load Operation #%u: RDP::loadTile called with texture image siz %u and tile descriptor #%u with "
                  "siz %u. Pixel size mismatch might not work correctly.",
                  static_cast<unsigned>(state->workload().loadOperations.size()), unsigned{textureImage.size},
                  unsigned{t & 7u}, unsigned{tile.siz});
    warn(*state, text);
  }
  runLoadTile(tile, textureImage, true);
  record(*state, 0, tile, textureImage, t & 7, uls, ult, lrs, lrt);
}

void RDP::loadTLUT(uint8_t t, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
  TileDescriptor& tile = tiles[t & 7];
  tile.uls = uls;
  tile.ult = ult;
  tile.lrs = lrs;
  tile.lrt = lrt;
  if (developerMode(*state)) {
    // Taken once, as both warnings may be raised for the same load and must name the same index.
    const unsigned count = static_cast<unsigned>(state->workload().loadOperations.size());
    char text[256];
    if (textureImage.size != 2) {
      std::snprintf(text, sizeof text,
                    "Load Operation #%u: RDP::loadTLUT called with incorrect texture image siz %u. Loading TLUTs that "
                    "don't use 16-bit formats might not work correctly.",
                    count, unsigned{textureImage.size});
      warn(*state, text);
    }
    if (tile.siz != 0) {
      std::snprintf(text, sizeof text,
                    "Load Operation #%u: RDP::loadTLUT called with incorrect tile descriptor #%u with siz %u. Loading "
                    "TLUTs that don't use 4-bit formats as their tile size might not work correctly.",
                    count, unsigned{t & 7u}, unsigned{tile.siz});
      warn(*state, text);
    }
  }
  runLoadTLUT(tile, textureImage, true);
  record(*state, 2, tile, textureImage, t & 7, uls, ult, lrs, lrt);
}

void RDP::runLoadBlock(const TileDescriptor& t, const TextureImage& image, bool checkOnly) {
  const bool split = isSplit(t);
  const uint32_t addressMask = split ? 0x7ff : 0xfff;
  uint64_t src = uint64_t{image.address} + uint64_t{t.ult} * rowBytesOf(image) + ((uint64_t{t.uls} << image.size) >> 1);
  // A 64-bit word holds 16, 8, 4 or 2 texels for siz 0 to 3. With siz 2, uls 0 and lrs 1023, 1023
  // >> 2 = 255, so 256 words are copied.
  const int64_t words = ((int64_t{t.lrs} - int64_t{t.uls}) >> (4 - (t.siz & 3))) + 1;
  if (words <= 0) return;
  if (checkOnly) {
    const uint64_t end = src + 8 * static_cast<uint64_t>(words);
    const uint32_t wordMask = split ? 255 : 511;
    const uint32_t tmemWords = static_cast<uint32_t>(split ? words / 2 : words);
    checkImageRead(src, end);
    // Comes before checkFramebufferLoad, which adds a range for the same words; the other way
    // round, the discard would reach the new range.
    state->framebufferManager().discardTMEMRange(t.tmem, tmemWords, wordMask);
    // A block has no row length or row count to give, so both are passed as 0.
    checkFramebufferLoad(t.tmem, tmemWords, wordMask, src, end, 0, 0, split, true);
    return;
  }
  uint32_t d = (uint32_t{t.tmem} * 8) & addressMask;
  uint32_t swap = 0;
  uint32_t acc = 0;
  for (int64_t i = 0; i < words; ++i) {
    copyWord(*state, tmem.data(), d, swap, src, split);
    acc += t.lrt;  // dxt
    // dxt is the share of a row each word makes up, in 1/2048. At dxt 256 the sum reaches 2048
    // after 8 words, and from the ninth on the word halves are swapped, as odd rows are stored. A
    // dxt of 0 never swaps, and one above 2048 can cross several rows in one step, hence the loop.
    while (acc >= 2048) {
      d += uint32_t{t.line} * 8;
      acc -= 2048;
      swap ^= 4;
    }
    // The mask also brings back whatever the row skips above added, so copyWord gets an address
    // inside TMEM or its half.
    d = (d + (split ? 4 : 8)) & addressMask;
    src += 8;
  }
}

void RDP::runLoadTile(const TileDescriptor& t, const TextureImage& image, bool checkOnly) {
  const bool split = isSplit(t);
  const uint32_t addressMask = split ? 0x7ff : 0xfff;
  const uint64_t rowBytes = rowBytesOf(image);
  uint64_t src = uint64_t{image.address} + uint64_t{t.ult / 4u} * rowBytes + ((uint64_t{t.uls / 4u} << image.size) >> 1);
  const int64_t rows = int64_t{t.lrt / 4} - int64_t{t.ult / 4} + 1;
  const int64_t words = ((int64_t{t.lrs / 4} - int64_t{t.uls / 4}) >> (4 - (t.siz & 3))) + 1;
  if (rows <= 0 || words <= 0) return;
  const uint32_t stride = uint32_t{t.line} * 8;
  if (checkOnly) {
    const uint64_t end = src + static_cast<uint64_t>(rows - 1) * rowBytes + static_cast<uint64_t>(words) * 8;
    const uint32_t wordMask = split ? 255 : 511;
    const uint64_t tmemWords =
        (static_cast<uint64_t>(rows - 1) * stride + (static_cast<uint64_t>(words) << (split ? 2 : 3))) >> 3;
    const uint32_t lineTexels = (uint32_t{t.line} << (4 + (split ? 1 : 0))) >> (t.siz & 3);
    checkImageRead(src, end);
    state->framebufferManager().discardTMEMRange(t.tmem, static_cast<uint32_t>(tmemWords), wordMask);
    checkFramebufferLoad(t.tmem, static_cast<uint32_t>(tmemWords), wordMask, src, end, lineTexels,
                         static_cast<uint32_t>(rows), split, true);
    return;
  }
  uint32_t rowStart = (uint32_t{t.tmem} * 8) & addressMask;
  uint32_t swap = 0;
  for (int64_t row = 0; row < rows; ++row) {
    uint32_t d = rowStart;
    uint64_t s = src;
    for (int64_t i = 0; i < words; ++i) {
      copyWord(*state, tmem.data(), d, swap, s, split);
      d = (d + (split ? 4 : 8)) & addressMask;
      s += 8;
    }
    // Each row starts one stride after the last one's start, not where its words ended, so a line
    // longer than the row leaves a gap and a shorter one overwrites.
    rowStart = (rowStart + stride) & addressMask;
    src += rowBytes;
    // Every second row has its word halves swapped; TMEMHasher relies on this layout for the
    // partial last word of odd rows from version 4 on.
    swap ^= 4;
  }
}

void RDP::runLoadTLUT(const TileDescriptor& t, const TextureImage& image, bool checkOnly) {
  const bool split = isSplit(t);
  const uint64_t rowBytes = rowBytesOf(image);
  uint64_t src = uint64_t{image.address} + uint64_t{t.ult / 4u} * rowBytes + ((uint64_t{t.uls / 4u} << image.size) >> 1);
  const int64_t rows = int64_t{t.lrt / 4} - int64_t{t.ult / 4} + 1;
  const int64_t entries = int64_t{t.lrs / 4} - int64_t{t.uls / 4} + 1;
  if (rows <= 0 || entries <= 0) return;
  const uint32_t addressMask = split ? 0x7ff : 0xfff;
  const uint32_t stride = uint32_t{t.line} * 32;
  if (checkOnly) {
    const uint64_t end = src + static_cast<uint64_t>(rows - 1) * rowBytes + static_cast<uint64_t>(entries) * 8;
    const uint32_t wordMask = split ? 255 : 511;
    const uint64_t tmemWords =
        (static_cast<uint64_t>(rows - 1) * stride + static_cast<uint64_t>(split ? entries : entries << 1)) >> 3;
    checkImageRead(src, end);
    state->framebufferManager().discardTMEMRange(t.tmem, static_cast<uint32_t>(tmemWords), wordMask);
    checkFramebufferLoad(t.tmem, static_cast<uint32_t>(tmemWords), wordMask, src, end, 0, 0, split, false);
    return;
  }
  uint32_t rowStart = (uint32_t{t.tmem} * 8) & addressMask;
  uint32_t swap = 0;
  for (int64_t row = 0; row < rows; ++row) {
    uint32_t d = rowStart;
    for (int64_t k = 0; k < entries; ++k) {
      // Entries are 16 bits with the high byte at the lower console address.
      const uint8_t hi = readByte(*state, src + 2 * static_cast<uint64_t>(k));
      const uint8_t lo = readByte(*state, src + 2 * static_cast<uint64_t>(k) + 1);
      if (!split) {
        // Each entry is written four times to fill a 64-bit word. With tmem 256, entry 5 fills
        // bytes 2,088 to 2,095, the 8-byte spacing hashPalette expects. The swap changes nothing
        // here, since both halves of the word hold the same bytes.
        for (uint32_t j = 0; j < 8; j += 2) {
          tmem[((d + j) ^ swap) & 0xfff] = hi;
          tmem[((d + j + 1) ^ swap) & 0xfff] = lo;
        }
        d = (d + 8) & 0xfff;
      } else {
        // A split tile puts two copies in each half. Here the swap does matter: on odd rows,
        // neighbouring entries change places within their 64-bit word.
        for (uint32_t j = 0; j < 4; j += 2) {
          const uint32_t a = ((d + j) ^ swap) & 0x7ff;
          const uint32_t b = ((d + j + 1) ^ swap) & 0x7ff;
          tmem[a] = hi;
          tmem[b] = lo;
          tmem[a | 0x800] = hi;
          tmem[b | 0x800] = lo;
        }
        d = (d + 4) & 0x7ff;
      }
    }
    rowStart = (rowStart + stride) & addressMask;
    src += rowBytes;
    swap ^= 4;
  }
}

}  // namespace Vexel
