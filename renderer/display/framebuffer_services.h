#pragma once
// What the display-list side asks of the framebuffer manager while it records a frame: set-up of
// the framebuffers a pair drew into, RDRAM hashing and capture, the tile copies a TMEM range came
// from. The manager itself (with its GPU side) implements this; FramebufferRecords is the CPU-only
// form a State uses until one is connected (tools and tests record whole frames with it).
#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "renderer/display/display_records.h"
#include "renderer/display/fixed_rect.h"

namespace Vexel {

class RDRAMCapture;
class RDRAMView;
class TexturePool;

// One image in RDRAM as the display-list side tracks it.
struct Framebuffer {
  uint32_t addressStart = 0;
  uint32_t addressEnd = 0;
  uint8_t siz = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t heightThisFrame = 0;
  uint32_t rowsLoaded = 0;
  FixedRect modifiedRect;
  uint8_t format = 0;  // image format; 5 for a depth image
  int32_t modifiedKind = 0;
  uint64_t drawOrder = 0;
  int32_t changedBytes = 0;
  uint32_t hashLength = 0;
  uint64_t ramHash = 0;
  std::array<int32_t, 4> ditherPatternCounts{};
  bool widthChanged = false;
  bool sizChanged = false;
  bool overlapped = false;
  bool presented = false;
  bool usedAsDepth = false;

  uint32_t imageRowBytes(uint32_t w) const { return (w << siz) >> 1; }
  bool overlaps(uint32_t start, uint32_t end) const { return addressStart < end && start < addressEnd; }
  void clearChangeFlags() { widthChanged = sizChanged = overlapped = false; }
  void addDitherPatternCounts(const std::array<uint32_t, 4>& counts) {
    for (size_t i = 0; i < 4; ++i) ditherPatternCounts[i] += static_cast<int32_t>(counts[i]);
  }
};

// The framebuffer tile copy that a TMEM area holds, as found for a draw call's tile.
struct FramebufferMatch {
  bool found = false;
  uint64_t tileCopyId = 0;
  uint32_t width = 0;  // 0 = no tile copy
  uint32_t height = 0;
  uint32_t lineWidth = 0;
  uint8_t siz = 0;
  uint8_t fmt = 0;
  bool reinterpret = false;
  bool drawnThisFrame = false;
};

// TMEM words [tmemStart, tmemEnd) loaded from a framebuffer, with the tile copy made of them.
struct TMEMRange {
  uint32_t tmemStart = 0;
  uint32_t tmemEnd = 0;  // exclusive
  uint32_t framebufferAddress = 0;
  TileRegion region{};  // all zero until a region is assigned
  uint64_t tileCopyId = 0;  // 0 = none
  bool drawnThisFrame = false;  // the loaded bytes overlap what the frame drew into the image
};

class FramebufferManagerInterface {
 public:
  virtual ~FramebufferManagerInterface() = default;

  // The record of the image at `address`, created when new; references stay valid while the
  // manager lives.
  virtual Framebuffer& setupFramebuffer(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) = 0;
  virtual uint64_t incrementCounter() = 0;
  // Marks every other framebuffer overlapping [start, end).
  virtual void markOverlapping(Framebuffer& framebuffer, uint32_t start, uint32_t end) = 0;
  virtual FramebufferMatch findMatchingFramebuffer(uint32_t tmemAddress, uint32_t lineWidth, uint8_t siz,
                                                   uint8_t fmt) = 0;
  // Captures the drawn bytes of every framebuffer under `id`.
  virtual void captureRAM(RDRAMCapture& capture, const RDRAMView& rdram, uint32_t id) = 0;
  // Addresses of the framebuffers whose RDRAM bytes changed (new hashes kept when storeNewHash).
  virtual void checkRAMHashes(const RDRAMView& rdram, std::vector<uint32_t>& changed, bool storeNewHash) = 0;
  // Converts the changed framebuffers into write-changes operations, or lists them for discarding.
  virtual void uploadRAM(const std::vector<uint32_t>& changed, TexturePool& texturePool, const RDRAMView& rdram,
                         bool discardLarge, std::vector<FramebufferOperation>& operations,
                         std::vector<uint32_t>& discardAddresses) = 0;
  virtual void discard(const std::vector<uint32_t>& addresses) = 0;

  // Loads from framebuffers. The defaults know no framebuffer and make no tile copies.
  // The most recently drawn framebuffer overlapping RDRAM [start, end), or null.
  virtual Framebuffer* findMostRecent(uint32_t start, uint32_t end) {
    (void)start, (void)end;
    return nullptr;
  }
  // Forgets what TMEM words [tmemAddress & tmemMask, + length) held (wrapping at the mask).
  virtual void discardTMEMRange(uint32_t tmemAddress, uint32_t length, uint32_t tmemMask) {
    (void)tmemAddress, (void)length, (void)tmemMask;
  }
  // Records TMEM words loaded from the framebuffer at `framebufferAddress` (a second range 256
  // words higher with bothHalves); the new entries are listed in newEntries when given.
  virtual void addTMEMRange(uint32_t framebufferAddress, uint32_t tmemAddress, uint32_t length, uint32_t tmemMask,
                            bool bothHalves, bool drawnThisFrame, std::vector<TMEMRange*>* newEntries) {
    (void)framebufferAddress, (void)tmemAddress, (void)length, (void)tmemMask, (void)bothHalves,
        (void)drawnThisFrame;
    if (newEntries != nullptr) newEntries->clear();
  }
  // The part of the framebuffer a load of RDRAM [start, end) covers; false when there is none.
  virtual bool computeTileRegion(const Framebuffer& framebuffer, uint32_t start, uint32_t end, uint32_t lineWidth,
                                 uint32_t rowCount, TileRegion& region) {
    (void)framebuffer, (void)start, (void)end, (void)lineWidth, (void)rowCount, (void)region;
    return false;
  }
  // The id of a tile copy of this size for the current frame.
  virtual uint64_t findTileCopyId(uint32_t width, uint32_t height) {
    (void)width, (void)height;
    return 0;
  }
  // The operation that creates tile copy `id` from the region.
  virtual FramebufferOperation makeTileCopyOperation(uint64_t id, const TileRegion& region) {
    FramebufferOperation operation;
    operation.type = FramebufferOperation::CreateTileCopy;
    operation.tileCopy.address = region.address;
    operation.tileCopy.id = id;
    operation.tileCopy.region = region;
    return operation;
  }
};

// The CPU-only records: set-up, counters and overlap marks; no RDRAM hashing, no tile copies.
class FramebufferRecords : public FramebufferManagerInterface {
 public:
  Framebuffer& setupFramebuffer(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) override;
  uint64_t incrementCounter() override { return ++drawCounter; }
  void markOverlapping(Framebuffer& framebuffer, uint32_t start, uint32_t end) override;
  FramebufferMatch findMatchingFramebuffer(uint32_t, uint32_t, uint8_t, uint8_t) override { return {}; }
  void captureRAM(RDRAMCapture&, const RDRAMView&, uint32_t) override {}
  void checkRAMHashes(const RDRAMView&, std::vector<uint32_t>& changed, bool) override { changed.clear(); }
  void uploadRAM(const std::vector<uint32_t>&, TexturePool&, const RDRAMView&, bool,
                 std::vector<FramebufferOperation>& operations, std::vector<uint32_t>&) override {
    operations.clear();
  }
  void discard(const std::vector<uint32_t>& addresses) override;

  Framebuffer* get(uint32_t address) {
    auto it = framebuffers.find(address);
    return it != framebuffers.end() ? &it->second : nullptr;
  }

  std::unordered_map<uint32_t, Framebuffer> framebuffers;
  uint64_t drawCounter = 0;
};

}  // namespace Vexel
