#pragma once

// The framebuffer manager with its GPU side: the CPU records of the display-list side, plus each
// framebuffer's pixel storage, the conversion of framebuffers the CPU changed in RDRAM into
// write-changes operations, and the preparation and recording of the three operation types
// (write changes, tile copies, reinterpretations of tile copies). One instance belongs to the
// display-list State, one to the workload and present threads; each is used by one thread at a
// time and records on that thread's worker.

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "renderer/display/framebuffer_services.h"
#include "renderer/frame/framebuffer_storage.h"
#include "renderer/frame/render_target.h"

namespace Vexel {

class TextureCache;

class FramebufferManager : public FramebufferRecords {
public:
    FramebufferManager();
    ~FramebufferManager() override;
    FramebufferManager(const FramebufferManager &) = delete;
    FramebufferManager &operator=(const FramebufferManager &) = delete;

    // The GPU side of a framebuffer record, made on first use; it goes with the record.
    FramebufferPixels &pixels(const Framebuffer &framebuffer);

    // Converts each changed framebuffer from RDRAM into a pooled texture pair, comparing with its
    // previous conversion; the CPU changes found are added to changedBytes. With discardLarge a
    // framebuffer whose changes reach a quarter of its hashed bytes is listed for discarding,
    // otherwise a write-changes operation naming the pooled texture is appended. Without a worker
    // or a shader library nothing is converted.
    void uploadRAM(RenderWorker *worker, const std::vector<uint32_t> &changed, TexturePool &texturePool,
                   const RDRAMView &rdram, bool discardLarge, std::vector<FramebufferOperation> &operations,
                   std::vector<uint32_t> &discardAddresses, const ShaderLibrary *lib) override;
    void discard(const std::vector<uint32_t> &addresses) override;

    // Prepares the tile copies and reinterpretations of the list, in list order: sizes, textures,
    // render-target growth. Targets that grew are added to resizedTargets (their cached
    // framebuffers must be dropped).
    void performTileOperations(RenderWorker *worker, const std::vector<FramebufferOperation> &operations,
                               const RenderTargetScale &scale, RenderTargetManager &targetManager,
                               std::unordered_set<RenderTarget *> &resizedTargets);
    // A whole list: the reinterpretation sets start over, the list is prepared and recorded.
    void performOperationList(RenderWorker *worker, TexturePool &workloadPool, const RDRAMCapture &capture,
                              const ShaderLibrary &lib, TextureCache *textureCache,
                              const std::vector<FramebufferOperation> &operations, RenderTargetManager &targetManager,
                              const RenderTargetScale &scale, uint32_t captureId, uint64_t submissionFrame,
                              std::unordered_set<RenderTarget *> &resizedTargets);
    // Records prepared operations: write changes into their targets, draws of tile copies (one
    // pipeline bind for all), reinterpretations (one compute pipeline for all). workloadPool holds
    // the textures that write-changes operations name; capture the frame's RDRAM bytes.
    void performOperations(RenderWorker *worker, TexturePool &workloadPool, const RDRAMCapture &capture,
                           const ShaderLibrary &lib, TextureCache *textureCache,
                           const std::vector<FramebufferOperation> &operations, RenderTargetManager &targetManager,
                           const RenderTargetScale &scale, uint32_t captureId, uint64_t submissionFrame);

    void prepareTileCopy(RenderWorker *worker, const FramebufferOperation &operation, const RenderTargetScale &scale,
                         RenderTargetManager &targetManager, std::unordered_set<RenderTarget *> &resizedTargets);
    void prepareReinterpretTile(RenderWorker *worker, const FramebufferOperation &operation,
                                RenderTargetManager &targetManager);

    // Destroyed before the records: the reinterpretation sets, the placeholder palette, the
    // pixel storage.
    std::map<uint32_t, FramebufferPixels> framebufferPixels;
    std::unique_ptr<RenderTexture> reinterpretDummyTLUT;
    std::vector<std::unique_ptr<FramebufferReinterpretDescriptorSet>> reinterpretSets;

private:
    TileCopy &tileCopy(uint64_t id);
    bool ensureCopyTexture(RenderWorker *worker, TileCopy &copy, bool withFramebuffer, bool usesHDR);
    void growTarget(RenderWorker *worker, RenderTarget &target, const Framebuffer &fb, const RenderTargetScale &scale,
                    std::unordered_set<RenderTarget *> &resizedTargets, bool &resized);
    void refillTarget(RenderWorker *worker, RenderTarget &target, const Framebuffer &fb, uint32_t kind, uint32_t fmt,
                      const RDRAMCapture &capture, uint32_t captureId, const ShaderLibrary &lib);
    void recordTileCopy(RenderWorker *worker, const FramebufferOperation &operation, const RDRAMCapture &capture,
                        const ShaderLibrary &lib, RenderTargetManager &targetManager, uint32_t captureId);
    void recordReinterpretTile(RenderWorker *worker, const FramebufferOperation &operation, const ShaderLibrary &lib,
                               TextureCache *textureCache, uint64_t submissionFrame);
    RenderTexture *dummyPalette(RenderWorker *worker);
};

} // namespace Vexel
