/*
 * Remembers the images a game renders into RDRAM and notices when texture loads read them back, so
 * that a copy of the rendered image can stand in for the bytes in memory. Framebuffers are keyed
 * by start address; a load that hits one becomes a TMEM range carrying a tile region and a copy
 * id, and a later tile lookup searches those ranges for a usable copy. Hashes of the RDRAM behind
 * each framebuffer reveal writes made since the last hash. The operations built at the end only
 * describe work and run nothing themselves. Frame state and the frame counter have to be reset
 * between frames, because height growth and copy reuse depend on them.
 */
#include "renderer/display/framebuffer_services.h"

#include <xxhash.h>

#include <algorithm>

#include "renderer/display/rdram_view.h"
#include "renderer/rhi/render_interface.h"

namespace Vexel {

namespace {

// The bytes of RDRAM [address, address + length) that lie inside the view, as the emulated RDRAM
// stores them; `inside` is their count.
const uint8_t* bytesInside(const RDRAMView& rdram, uint32_t address, uint32_t length, uint32_t& inside) {
  // An address past the end of the view gives null with a count of 0, and a range that straddles
  // the end is cut short. The subtraction cannot wrap because the address has already been checked
  // against the size.
  inside = 0;
  if (address >= rdram.size()) return nullptr;
  inside = static_cast<uint32_t>(std::min<uint64_t>(length, rdram.size() - address));
  return rdram.pointer(address, inside);
}

bool isEmptyRegion(const TileRegion& region) { return region.bottom <= region.top || region.right <= region.left; }

}  // namespace

// A framebuffer that lies wholly outside the view, or has a hashLength of 0, gets the hash of
// empty input, which is the same value each time.
uint64_t framebufferRAMHash(const RDRAMView& rdram, const Framebuffer& fb) {
  uint32_t inside = 0;
  const uint8_t* bytes = bytesInside(rdram, fb.addressStart, fb.hashLength, inside);
  return XXH3_64bits(bytes, inside);
}

TileCopy::TileCopy() = default;
// The framebuffer is released before the texture explicitly, so the order does not depend on how
// the members are declared.
TileCopy::~TileCopy() {
  framebuffer.reset();
  texture.reset();
}
TileCopy::TileCopy(TileCopy&&) noexcept = default;
TileCopy& TileCopy::operator=(TileCopy&&) noexcept = default;

Framebuffer* FramebufferRecords::get(uint32_t address) {
  auto it = framebuffers.find(address);
  return it != framebuffers.end() ? &it->second : nullptr;
}

// Creates the record on first use. While width and siz stay the same, the height only grows within
// a frame: setups of 200, 240 and 100 rows leave 240. A changed shape takes the new height as
// given and forgets the loaded rows.
Framebuffer& FramebufferRecords::setupFramebuffer(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) {
  Framebuffer& fb = framebuffers[address];
  // Both flags compare with the previous setup, so they must be computed before width and siz are
  // overwritten below.
  fb.widthChanged = width != fb.width;
  fb.sizChanged = siz != fb.siz;
  uint32_t h = height;
  if (!fb.widthChanged && !fb.sizChanged) {
    h = std::max(fb.heightThisFrame, height);
  } else {
    fb.rowsLoaded = 0;
  }
  fb.heightThisFrame = h;
  fb.height = h;
  fb.siz = siz;
  fb.width = width;
  fb.addressStart = address;
  fb.addressEnd = address + h * fb.imageRowBytes(width);
  return fb;
}

// Only sets the flag on the other framebuffers; it is never cleared here.
void FramebufferRecords::markOverlapping(Framebuffer& framebuffer, uint32_t start, uint32_t end) {
  for (auto& [address, other] : framebuffers) {
    if (&other != &framebuffer && other.overlaps(start, end)) other.overlapped = true;
  }
}

Framebuffer* FramebufferRecords::findMostRecent(uint32_t start, uint32_t end) {
  Framebuffer* found = nullptr;
  for (auto& [address, fb] : framebuffers) {
    // On equal drawOrder the framebuffer visited later wins.
    if (fb.overlaps(start, end) && (found == nullptr || fb.drawOrder >= found->drawOrder)) found = &fb;
  }
  return found;
}

void FramebufferRecords::resetFrameState() {
  for (auto& [address, fb] : framebuffers) {
    // With 0 here, the next setup of the same shape takes its own height instead of growing the
    // old one, and hashFramebufferRAM skips the framebuffer until that setup. The plain height
    // keeps its value, so tile regions can still be computed.
    fb.heightThisFrame = 0;
    fb.ditherPatternCounts = {};
  }
}

void FramebufferRecords::resetTexturePool() {
  texturePool.resetUsage();
  // Advancing the counter is what frees the tile copies of the previous frame for reuse in
  // findTileCopyId.
  frameCounter++;
}

void FramebufferRecords::hashFramebufferRAM(const RDRAMView& rdram) {
  for (auto& [address, fb] : framebuffers) {
    if (fb.heightThisFrame != 0 && fb.hashLength != 0) fb.ramHash = framebufferRAMHash(rdram, fb);
  }
}

// Replaces the contents of the list with the addresses whose RDRAM no longer matches the stored
// hash. Without storeNewHash the old hash stays, so the same change is reported again by the next
// call.
void FramebufferRecords::checkRAMHashes(const RDRAMView& rdram, std::vector<uint32_t>& changed, bool storeNewHash) {
  changed.clear();
  for (auto& [address, fb] : framebuffers) {
    const uint64_t hash = framebufferRAMHash(rdram, fb);
    if (hash == fb.ramHash) continue;
    changed.push_back(address);
    if (storeNewHash) fb.ramHash = hash;
  }
}

void FramebufferRecords::captureRAM(RDRAMCapture& capture, const RDRAMView& rdram, uint32_t id) {
  for (auto& [address, fb] : framebuffers) {
    uint32_t inside = 0;
    const uint8_t* bytes = bytesInside(rdram, fb.addressStart, fb.hashLength, inside);
    capture.add(id, fb.addressStart, bytes, inside);
  }
}

void FramebufferRecords::uploadRAM(RenderWorker*, const std::vector<uint32_t>&, TexturePool&, const RDRAMView&, bool,
                                   std::vector<FramebufferOperation>& operations,
                                   std::vector<uint32_t>& discardAddresses, const ShaderLibrary*) {
  operations.clear();
  discardAddresses.clear();
}

void FramebufferRecords::discard(const std::vector<uint32_t>& addresses) {
  // Addresses without a record are ignored. TMEM ranges that name an erased framebuffer stay in
  // the list.
  for (uint32_t address : addresses) framebuffers.erase(address);
}

// ---- TMEM ranges ----

void FramebufferRecords::addTMEMRange(uint32_t framebufferAddress, uint32_t tmemAddress, uint32_t length,
                                      uint32_t tmemMask, bool bothHalves, bool drawnThisFrame,
                                      std::vector<TMEMRange*>* newEntries) {
  // Existing entries over the same words are not removed, and the lookup goes through the list
  // from the oldest entry, so a load that replaces TMEM contents needs discardTMEMRange first. The
  // new entries get no region or copy id here; the caller can fill them through the returned
  // pointers, which hold only until the list next changes.
  if (newEntries != nullptr) newEntries->clear();
  const size_t first = tmemRanges.size();
  const uint32_t start = tmemAddress & tmemMask;
  for (uint32_t half = 0; half < (bothHalves ? 2u : 1u); ++half) {
    TMEMRange range;
    range.tmemStart = start + 256 * half;
    range.tmemEnd = range.tmemStart + length;
    range.framebufferAddress = framebufferAddress;
    range.drawnThisFrame = drawnThisFrame;
    tmemRanges.push_back(range);
  }
  // Listed once all are in: a growing list moves its entries.
  if (newEntries != nullptr) {
    for (size_t i = first; i < tmemRanges.size(); ++i) newEntries->push_back(&tmemRanges[i]);
  }
}

// Discards a span that may wrap around the end of TMEM. With a mask of 511, address 500 and length
// 40, it clears [500, 512) and then [0, 28). The sums are 64-bit so that they cannot overflow.
void FramebufferRecords::discardTMEMRange(uint32_t tmemAddress, uint32_t length, uint32_t tmemMask) {
  const uint64_t size = uint64_t{tmemMask} + 1;
  const uint32_t initialStart = tmemAddress & tmemMask;
  uint64_t start = initialStart, end = start + length;
  if (end > size) {
    discardTMEMPart(static_cast<uint32_t>(start), static_cast<uint32_t>(size));
    // A length beyond the whole of TMEM stops where the first part began, so no word is handled
    // twice.
    end = std::min<uint64_t>(end - size, initialStart);
    start = 0;
  }
  discardTMEMPart(static_cast<uint32_t>(start), static_cast<uint32_t>(end));
}

// Cuts [start, end) out of each range: covered ranges go, partly covered ones are trimmed, and one
// that reaches past both sides is split, so [0, 100) minus [40, 60) leaves [0, 40) and [60, 100).
// What remains loses its region, since that described the whole load; the lookup then passes over
// it for a copy but still reads its drawnThisFrame.
void FramebufferRecords::discardTMEMPart(uint32_t start, uint32_t end) {
  const size_t count = tmemRanges.size();  // entries split off below need no visit
  for (size_t i = 0; i < count; ++i) {
    TMEMRange& range = tmemRanges[i];
    if (range.tmemStart >= end || start >= range.tmemEnd) continue;
    if (range.tmemStart >= start && range.tmemEnd <= end) {
      range.tmemEnd = range.tmemStart;  // removed below
    } else if (range.tmemStart >= start) {
      range.tmemStart = end;
      range.region = TileRegion{};
    } else if (range.tmemEnd <= end) {
      range.tmemEnd = start;
      range.region = TileRegion{};
    } else {
      TMEMRange rest = range;
      rest.tmemStart = end;
      rest.region = TileRegion{};
      range.tmemEnd = start;
      range.region = TileRegion{};
      tmemRanges.push_back(rest);  // `range` is not used after this
    }
  }
  // Erasing waits until the loop is done, because removing entries earlier would shift the indexes
  // it walks.
  std::erase_if(tmemRanges, [](const TMEMRange& range) { return range.tmemStart == range.tmemEnd; });
}

// ---- Tile regions and copies ----

bool FramebufferRecords::computeTileRegion(const Framebuffer& fb, uint32_t start, uint32_t end, uint32_t lineWidth,
                                           uint32_t rowCount, TileRegion& region) {
  // Turns the byte span [start, end) into a texel rectangle of the image. `region` is written only
  // on success, so a false return leaves it untouched.
  const uint32_t rowBytes = fb.imageRowBytes(fb.width);
  // Bytes per texel: siz 1, 2 and 3 give 1, 2 and 4, while siz 0 gives 0 and is refused.
  const uint32_t bpp = (1u << fb.siz) >> 1;
  if (bpp == 0 || rowBytes == 0) return false;
  uint64_t first = start;
  if (first < fb.addressStart) {
    // Raised by whole rows to the first row start at or after the image's.
    const uint64_t rows = (uint64_t{fb.addressStart} - first + rowBytes - 1) / rowBytes;
    // Whole rows keep the column of the load: with an image at 4096, rows of 640 bytes and a start
    // of 3000, two rows are added and the result is 4280, 184 bytes into the first row.
    first += rows * rowBytes;
  }
  const uint64_t limit = std::min(fb.addressEnd, end);
  if (first >= fb.addressEnd || first >= limit) return false;
  const uint64_t offset = first - fb.addressStart;
  if (offset % bpp != 0) return false;
  const uint64_t limited = limit - fb.addressStart;
  // A partly covered last row counts: 1000 bytes at 640 a row reach 2 rows.
  const uint64_t limitRows = limited / rowBytes + (limited % rowBytes != 0 ? 1 : 0);
  const uint64_t top = offset / rowBytes;
  const uint64_t column = offset % rowBytes;
  const uint64_t left = column / bpp;
  uint64_t right = lineWidth != 0 ? left + lineWidth : left + (rowBytes - column) / bpp;
  uint64_t bottom;
  if (rowCount != 0) {
    bottom = top + rowCount;
  } else {
    // Without a row count, only full rows of the span count, but at least one: 3000 bytes at 640 a
    // row give 4.
    const uint64_t rows = std::max<uint64_t>(1, (end > first ? end - first : 0) / rowBytes);
    if (rows > 1 && column != 0) return false;  // a multi-row load that starts inside a row
    bottom = top + rows;
  }
  right = std::min<uint64_t>(right, fb.width);
  bottom = std::min({bottom, uint64_t{fb.height}, limitRows});
  if (bottom <= top || right <= left) return false;
  region.address = fb.addressStart;
  region.siz = fb.siz;
  region.fmt = fb.format;
  region.left = static_cast<uint32_t>(left);
  region.top = static_cast<uint32_t>(top);
  region.right = static_cast<uint32_t>(right);
  region.bottom = static_cast<uint32_t>(bottom);
  // Keeps the requested line width even where the right edge was clipped to the image, since the
  // lookup compares this value with the tile's line.
  region.lineWidth = lineWidth != 0 ? lineWidth : static_cast<uint32_t>(right - left);
  region.ditherPattern = fb.dominantDitherPattern();
  return true;
}

// Takes over a copy that was not used this frame and has the same rounded texture size, or else
// adds a new one. Stamping it with the current frame keeps a second request in the same frame from
// getting the same copy.
uint64_t FramebufferRecords::findTileCopyId(uint32_t width, uint32_t height) {
  const uint32_t textureWidth = TexturePool::roundedSize(width), textureHeight = TexturePool::roundedSize(height);
  uint64_t largest = 0;
  for (auto& [id, copy] : tileCopies) {
    largest = std::max(largest, id);
    if (copy.lastUsedFrame != frameCounter && copy.textureWidth == textureWidth &&
        copy.textureHeight == textureHeight) {
      copy.width = width;
      copy.height = height;
      copy.lastUsedFrame = frameCounter;
      return id;
    }
  }
  // Reached only after every copy was visited, so the id is above all those in use; the first is
  // 1.
  const uint64_t id = largest + 1;
  TileCopy& copy = tileCopies[id];
  copy.id = id;
  copy.width = width;
  copy.height = height;
  copy.lastUsedFrame = frameCounter;
  return id;
}

FramebufferMatch FramebufferRecords::findMatchingFramebuffer(uint32_t tmemAddress, uint32_t lineWidth, uint8_t siz,
                                                             uint8_t fmt) {
  FramebufferMatch result;
  const bool rgba32 = siz == 3 && fmt == 0;
  // A 32-bit RGBA tile is looked up by its position in the lower 256 words, where the first half
  // of its texels lies.
  const uint32_t address = rgba32 ? (tmemAddress & 0xff) : tmemAddress;
  for (const TMEMRange& range : tmemRanges) {
    if (address < range.tmemStart || address >= range.tmemEnd) continue;
    // Set by any covering range reached before the decision, even one that has no region or does
    // not match.
    if (range.drawnThisFrame) result.drawnThisFrame = true;
    const TileRegion& region = range.region;
    if (isEmptyRegion(region)) continue;

    uint32_t u = region.lineWidth, w = region.right - region.left;
    const uint32_t v = region.siz;
    bool reinterpret;
    if (v == 1) {
      reinterpret = true;
    } else if (v == 2 && siz == 2) {
      // Formats 0 and 5 are interchangeable at 16 bits and need no reinterpretation.
      const bool depthAsColor = (region.fmt == 0 && fmt == 5) || (region.fmt == 5 && fmt == 0);
      reinterpret = !(region.fmt == fmt || depthAsColor);
    } else {
      reinterpret = region.fmt != fmt;
    }
    bool matches = true;
    if (lineWidth != u || siz != v) {
      // A different texel size fits only if the line holds the same number of bytes. A copy 80
      // texels wide at siz 2, read at siz 1 with a line of 160, matches because 80 << 1 is 160,
      // and its widths are doubled. Equal widths with different sizes never match.
      if (u < lineWidth) {
        matches = v > siz && (uint64_t{u} << (v - siz)) == lineWidth;
        if (matches) {
          u <<= (v - siz);
          w <<= (v - siz);
        }
      } else if (u > lineWidth) {
        matches = siz > v && (uint64_t{lineWidth} << (siz - v)) == u;
        if (matches) {
          u >>= (siz - v);
          w >>= (siz - v);
        }
      } else {
        matches = false;
      }
      reinterpret = true;
    }
    if (matches && rgba32) {
      // The other half of a 32-bit texel lies 256 words higher, loaded with the same copy.
      matches = std::any_of(tmemRanges.begin(), tmemRanges.end(), [&](const TMEMRange& other) {
        return &other != &range && other.tileCopyId == range.tileCopyId &&
               other.tmemStart == range.tmemStart + 256 && other.tmemEnd == range.tmemEnd + 256;
      });
    }
    // The first entry with a region decides; without a match the TMEM holds no tile copy.
    if (!matches) break;
    // The widths are counted in texels of the requested size, while siz and fmt remain those of
    // the copy, so the caller knows what to convert from.
    result.tileCopyId = range.tileCopyId;
    result.width = w;
    result.height = region.bottom - region.top;
    result.lineWidth = u;
    result.siz = static_cast<uint8_t>(v);
    result.fmt = region.fmt;
    result.reinterpret = reinterpret;
    break;
  }
  return result;
}

FramebufferOperation FramebufferRecords::makeTileCopyOperation(uint64_t id, const TileRegion& region) {
  FramebufferOperation operation;
  operation.type = FramebufferOperation::CreateTileCopy;
  operation.tileCopy.address = region.address;
  operation.tileCopy.id = id;
  operation.tileCopy.region = region;
  return operation;
}

FramebufferOperation FramebufferRecords::makeReinterpretTileOperation(uint64_t srcId, uint8_t srcSiz, uint8_t srcFmt,
                                                                      uint64_t dstId, uint8_t dstSiz, uint8_t dstFmt,
                                                                      uint8_t fixULS, uint8_t flag, uint64_t offset,
                                                                      uint64_t step, uint64_t tlutHash,
                                                                      uint32_t tlutType) {
  FramebufferOperation operation;
  operation.type = FramebufferOperation::ReinterpretTile;
  FramebufferOperation::ReinterpretTileData& r = operation.reinterpretTile;
  r.sourceId = srcId;
  r.sourceSiz = srcSiz;
  r.sourceFormat = srcFmt;
  r.destinationId = dstId;
  r.destinationSiz = dstSiz;
  r.destinationFormat = dstFmt;
  r.fixULS = fixULS;
  r.flag = flag;
  r.offset = offset;
  r.step = step;
  r.paletteHash = tlutHash;
  r.tlutMode = tlutType;
  return operation;
}

}  // namespace Vexel
