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
