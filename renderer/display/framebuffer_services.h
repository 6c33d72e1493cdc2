#pragma once
// The framebuffer records of the display-list side: one record per image address in RDRAM, RDRAM
// change detection by hashes, the TMEM words loaded from each image, the regions those loads cover
// and the tile copies made of them, and the framebuffer operations that ask the GPU for the work.
// FramebufferRecords is the whole CPU side; the frame pipeline's FramebufferManager extends it
// with the GPU operations (tools and tests record whole frames with the CPU side alone).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "renderer/shaders/display_records.h"
#include "renderer/shaders/fixed_rect.h"
#include "renderer/display/workload.h"

namespace Vexel {

class RDRAMCapture;
class RDRAMView;
class RenderFramebuffer;
class RenderTexture;
class RenderWorker;
class ShaderLibrary;

// One image in RDRAM as the display-list side tracks it.
struct Framebuffer {
  static constexpr int32_t ModifiedNone = 0;
  static constexpr int32_t ModifiedColor = 1;
  static constexpr int32_t ModifiedDepth = 2;

  uint32_t addressStart = 0;
  uint32_t addressEnd = 0;
  uint8_t siz = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t heightThisFrame = 0;  // 0 = not drawn this frame
  uint32_t rowsLoaded = 0;       // rows the render target already holds from RDRAM
  FixedRect modifiedRect;        // drawn on the GPU, not yet written into the other kind
  uint8_t format = 0;            // image format; 5 for a depth image
  int32_t modifiedKind = ModifiedNone;
  uint64_t drawOrder = 0;
  int32_t changedBytes = 0;  // CPU changes found in RDRAM since the GPU last drew over them
  uint32_t hashLength = 0;   // RDRAM bytes hashed and captured
  uint64_t ramHash = 0;
  std::array<int32_t, 4> ditherPatternCounts{};
  bool widthChanged = false;
  bool sizChanged = false;
  bool overlapped = false;
  bool presented = false;
  bool usedAsDepth = false;

  uint32_t imageRowBytes(uint32_t w) const { return (w << siz) >> 1; }
  bool overlaps(uint32_t start, uint32_t end) const { return addressStart < end && start < addressEnd; }
  bool isModifiedByOther(int32_t kind) const { return modifiedKind != ModifiedNone && modifiedKind != kind; }
  void clearModifiedRegion() {
    modifiedKind = ModifiedNone;
    modifiedRect.reset();
  }
  void clearChangeFlags() { widthChanged = sizChanged = overlapped = false; }
  void addDitherPatternCounts(const std::array<uint32_t, 4>& counts) {
    for (size_t i = 0; i < 4; ++i) ditherPatternCounts[i] += static_cast<int32_t>(counts[i]);
  }
  // The pattern drawn most often, the lowest on ties.
  uint32_t dominantDitherPattern() const {
    uint32_t best = 0;
    for (uint32_t i = 1; i < 4; ++i) {
      if (ditherPatternCounts[i] > ditherPatternCounts[best]) best = i;
    }
    return best;
  }
};

// The framebuffer tile copy that a TMEM area holds, as found for a draw call's tile.
struct FramebufferMatch {
  uint64_t tileCopyId = 0;
  uint32_t width = 0;  // 0 = no tile copy
  uint32_t height = 0;
  uint32_t lineWidth = 0;
  uint8_t siz = 0;
  uint8_t fmt = 0;
  bool reinterpret = false;
  // The TMEM area holds bytes of an image drawn this frame (with or without a tile copy).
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

// A GPU copy of a framebuffer region (or a reinterpretation of one) that draw calls sample. The
// CPU side hands out the ids and sizes; the GPU side fills in the rest and makes the texture.
struct TileCopy {
  TileCopy();
  ~TileCopy();
  TileCopy(TileCopy&&) noexcept;
  TileCopy& operator=(TileCopy&&) noexcept;

  uint64_t id = 0;
  std::unique_ptr<RenderTexture> texture;
  uint32_t textureWidth = 0;  // allocated size, multiples of 32
  uint32_t textureHeight = 0;
  uint32_t sourceAddress = 0;
  uint32_t left = 0;  // position of the region in the render target (output pixels)
  uint32_t top = 0;
  uint32_t width = 0;  // size of the copy (output pixels)
  uint32_t height = 0;
  uint64_t lastUsedFrame = 0;
  uint8_t reinterpretFlag = 1;  // the reinterpretation's fixULS byte; 1 for tile copies
  uint8_t reinterpretExtraFlag = 1;
  uint64_t reinterpretValueA = 0;  // offset in texels
  uint64_t reinterpretValueB = ~uint64_t{0};  // step
  std::array<uint32_t, 2> ditherOffset{};
  uint32_t ditherPattern = 0;
  float sampleScale = 1.0f;
  bool colourTargetResized = false;
  bool depthTargetResized = false;
  bool invalid = false;
  std::unique_ptr<RenderFramebuffer> framebuffer;
};

class FramebufferManagerInterface {
 public:
  virtual ~FramebufferManagerInterface() = default;

  virtual Framebuffer* get(uint32_t address) = 0;
  // The record of the image at `address`, created when new; references stay valid while the
  // manager lives and the record is not discarded.
  virtual Framebuffer& setupFramebuffer(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) = 0;
  virtual uint64_t incrementCounter() = 0;
  // Marks every other framebuffer overlapping [start, end).
  virtual void markOverlapping(Framebuffer& framebuffer, uint32_t start, uint32_t end) = 0;
  // The most recently drawn framebuffer overlapping RDRAM [start, end), or null.
  virtual Framebuffer* findMostRecent(uint32_t start, uint32_t end) = 0;
  virtual void resetCounter() = 0;
  // Every framebuffer counts as not drawn this frame, with no dither counts.
  virtual void resetFrameState() = 0;
  // Frees the pooled textures and starts the next frame of tile copies.
  virtual void resetTexturePool() = 0;
  virtual void clearTileCopies() = 0;

  // Hashes the drawn bytes of every framebuffer drawn this frame.
  virtual void hashFramebufferRAM(const RDRAMView& rdram) = 0;
  // Addresses of the framebuffers whose RDRAM bytes changed (new hashes kept when storeNewHash).
  virtual void checkRAMHashes(const RDRAMView& rdram, std::vector<uint32_t>& changed, bool storeNewHash) = 0;
  // Captures the drawn bytes of every framebuffer under `id`.
  virtual void captureRAM(RDRAMCapture& capture, const RDRAMView& rdram, uint32_t id) = 0;
  // Converts the changed framebuffers into write-changes operations, or lists them for
  // discarding; GPU work recorded on the worker's command list (the CPU side makes none).
  virtual void uploadRAM(RenderWorker* worker, const std::vector<uint32_t>& changed, TexturePool& texturePool,
                         const RDRAMView& rdram, bool discardLarge, std::vector<FramebufferOperation>& operations,
                         std::vector<uint32_t>& discardAddresses, const ShaderLibrary* lib) = 0;
  virtual void discard(const std::vector<uint32_t>& addresses) = 0;

  // Records TMEM words loaded from the framebuffer at `framebufferAddress` (a second range 256
  // words higher with bothHalves); the new entries are listed in newEntries when given.
  virtual void addTMEMRange(uint32_t framebufferAddress, uint32_t tmemAddress, uint32_t length, uint32_t tmemMask,
                            bool bothHalves, bool drawnThisFrame, std::vector<TMEMRange*>* newEntries) = 0;
  // Forgets what TMEM words [tmemAddress & tmemMask, + length) held (wrapping at the mask).
  virtual void discardTMEMRange(uint32_t tmemAddress, uint32_t length, uint32_t tmemMask) = 0;
  // The part of the framebuffer a load of RDRAM [start, end) covers; false when there is none.
  virtual bool computeTileRegion(const Framebuffer& framebuffer, uint32_t start, uint32_t end, uint32_t lineWidth,
                                 uint32_t rowCount, TileRegion& region) = 0;
  // The id of a tile copy of this size for the current frame.
  virtual uint64_t findTileCopyId(uint32_t width, uint32_t height) = 0;
  virtual FramebufferMatch findMatchingFramebuffer(uint32_t tmemAddress, uint32_t lineWidth, uint8_t siz,
                                                   uint8_t fmt) = 0;
  // The operation that creates tile copy `id` from the region.
  virtual FramebufferOperation makeTileCopyOperation(uint64_t id, const TileRegion& region) = 0;
  // The operation that makes tile copy `dstId` from tile copy `srcId` read as another pixel size
  // or format (offset and step in texels; palette hash 0 = none).
  virtual FramebufferOperation makeReinterpretTileOperation(uint64_t srcId, uint8_t srcSiz, uint8_t srcFmt,
                                                            uint64_t dstId, uint8_t dstSiz, uint8_t dstFmt,
                                                            uint8_t fixULS, uint8_t flag, uint64_t offset,
                                                            uint64_t step, uint64_t tlutHash, uint32_t tlutType) = 0;
  // The tile copies by id, for the debugger; null when the manager keeps none.
  virtual const std::map<uint64_t, TileCopy>* tileCopyMap() const { return nullptr; }
};

// XXH3-64 of the framebuffer's hashed RDRAM bytes (those inside the view).
uint64_t framebufferRAMHash(const RDRAMView& rdram, const Framebuffer& framebuffer);

// The CPU side of the framebuffer manager. Framebuffers are walked in ascending address and tile
// copies in ascending id, which fixes the tie-breaks of findMostRecent and findTileCopyId.
class FramebufferRecords : public FramebufferManagerInterface {
 public:
  Framebuffer* get(uint32_t address) override;
  Framebuffer& setupFramebuffer(uint32_t address, uint8_t siz, uint32_t width, uint32_t height) override;
  uint64_t incrementCounter() override { return ++drawCounter; }
  void markOverlapping(Framebuffer& framebuffer, uint32_t start, uint32_t end) override;
  Framebuffer* findMostRecent(uint32_t start, uint32_t end) override;
  void resetCounter() override { reinterpretSetsUsed = 0; }
  void resetFrameState() override;
  void resetTexturePool() override;
  void clearTileCopies() override { tileCopies.clear(); }
  const std::map<uint64_t, TileCopy>* tileCopyMap() const override { return &tileCopies; }

  // RDRAM is read through the view: the part of an image past its end is neither hashed nor
  // captured.
  void hashFramebufferRAM(const RDRAMView& rdram) override;
  void checkRAMHashes(const RDRAMView& rdram, std::vector<uint32_t>& changed, bool storeNewHash) override;
  void captureRAM(RDRAMCapture& capture, const RDRAMView& rdram, uint32_t id) override;
  // Without a GPU nothing is converted: no operations, no discards.
  void uploadRAM(RenderWorker* worker, const std::vector<uint32_t>& changed, TexturePool& texturePool,
                 const RDRAMView& rdram, bool discardLarge, std::vector<FramebufferOperation>& operations,
                 std::vector<uint32_t>& discardAddresses, const ShaderLibrary* lib) override;
  void discard(const std::vector<uint32_t>& addresses) override;

  // A range running past the end of TMEM is stored whole (it then only matches addresses up to
  // its end), while discardTMEMRange wraps at the mask.
  void addTMEMRange(uint32_t framebufferAddress, uint32_t tmemAddress, uint32_t length, uint32_t tmemMask,
                    bool bothHalves, bool drawnThisFrame, std::vector<TMEMRange*>* newEntries) override;
  void discardTMEMRange(uint32_t tmemAddress, uint32_t length, uint32_t tmemMask) override;
  bool computeTileRegion(const Framebuffer& framebuffer, uint32_t start, uint32_t end, uint32_t lineWidth,
                         uint32_t rowCount, TileRegion& region) override;
  uint64_t findTileCopyId(uint32_t width, uint32_t height) override;
  FramebufferMatch findMatchingFramebuffer(uint32_t tmemAddress, uint32_t lineWidth, uint8_t siz,
                                           uint8_t fmt) override;
  FramebufferOperation makeTileCopyOperation(uint64_t id, const TileRegion& region) override;
  FramebufferOperation makeReinterpretTileOperation(uint64_t srcId, uint8_t srcSiz, uint8_t srcFmt, uint64_t dstId,
                                                    uint8_t dstSiz, uint8_t dstFmt, uint8_t fixULS, uint8_t flag,
                                                    uint64_t offset, uint64_t step, uint64_t tlutHash,
                                                    uint32_t tlutType) override;

  // Members are destroyed in reverse order: the texture pool, the TMEM list, the tile copies and
  // the framebuffers.
  std::map<uint32_t, Framebuffer> framebuffers;
  std::map<uint64_t, TileCopy> tileCopies;
  std::vector<TMEMRange> tmemRanges;
  TexturePool texturePool;
  uint64_t frameCounter = 0;
  uint64_t drawCounter = 0;
  uint32_t reinterpretSetsUsed = 0;

 private:
  void discardTMEMPart(uint32_t start, uint32_t end);
};

}  // namespace Vexel
