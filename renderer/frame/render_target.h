#pragma once

// Render targets: the GPU twins of the game's colour and depth images, at the output resolution
// and optionally multisampled, with the companions the frame pipeline needs around them (a
// resolved copy, a downsampled copy, a placeholder colour attachment for depth-only drawing,
// framebuffers and the descriptor sets of their copy passes). A RenderTargetManager owns the
// targets by key; a RenderFramebufferCache owns the framebuffers made from a colour and a depth
// target. None of them locks: their users order the phases in which they touch them.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "renderer/rhi/render_format.h"
#include "renderer/rhi/render_interface.h"
#include "renderer/rhi/render_utilities.h"
#include "renderer/shaders/descriptor_sets.h"

namespace Vexel {

class ShaderLibrary;
struct FixedRect;
struct PooledTexture;

// The identity of a target (16 bytes, hashed as they stand).
struct RenderTargetKey {
    uint32_t address = 0; // RDRAM address of the image
    uint32_t width = 0;   // native width in pixels (the image's row length)
    uint32_t siz = 0;     // pixel size code: 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint32_t usage = 0;   // 1 colour, 2 depth

    bool isEmpty() const { return width == 0 || usage == 0; }
    uint64_t hash() const; // XXH3-64 of the 16 bytes
};
static_assert(sizeof(RenderTargetKey) == 16);

// Scale from native to output pixels: x and y in the first two.
using RenderTargetScale = std::array<float, 4>;

class RenderTarget {
public:
    static constexpr uint32_t UsageColor = 1;
    static constexpr uint32_t UsageDepth = 2;
    static constexpr uint32_t MaxScaledPixels = 16384;

    RenderTarget(uint32_t address, uint32_t usage, const RenderMultisampling &multisampling, bool usesHDR);
    RenderTarget(const RenderTarget &) = delete;
    RenderTarget &operator=(const RenderTarget &) = delete;
    ~RenderTarget();

    // Replace every texture, view, framebuffer and descriptor set with new textures of that size.
    // False (reported with the target) when the device could not create them; the target is then
    // left empty.
    bool setupColor(RenderWorker *worker, uint32_t width, uint32_t height);
    bool setupDepth(RenderWorker *worker, uint32_t width, uint32_t height);
    // The placeholder colour attachment beside a depth texture, at the current size.
    bool setupDummy(RenderWorker *worker);
    // Grows the target to at least (width, height): false when it is already that large (nothing
    // changes) or when growing failed (the target is then empty). Growth replaces every texture:
    // the caller drops the target's cached framebuffers and redraws it.
    bool resize(RenderWorker *worker, uint32_t width, uint32_t height);

    // Clear the whole target to (0, 0, 0, 1), or the depth to 1.0.
    void clearColorTarget(RenderWorker *worker);
    void clearDepthTarget(RenderWorker *worker);
    // Draws the changed pixels of decoded RDRAM rows into the target.
    void copyFromChanges(RenderWorker *worker, const PooledTexture &changes, uint32_t width, uint32_t rowCount,
                         uint32_t rowStart, const ShaderLibrary &lib);
    // Reinterprets a depth source as colour or a colour source as depth; other pairs do nothing.
    void copyFromTarget(RenderWorker *worker, RenderTarget *source, uint32_t x, uint32_t y, uint32_t width,
                        uint32_t height, const ShaderLibrary &lib);
    // The same over the whole pixels a rectangle (10.2) touches.
    void copyFromTarget(RenderWorker *worker, RenderTarget *source, const FixedRect &rect, const ShaderLibrary &lib);
    // Copies a target of the same usage into this one.
    void copyFromSameFormat(RenderWorker *worker, RenderTarget *source, const ShaderLibrary &lib);
    // Brings the resolved texture up to date (multisampled targets only).
    void resolveTarget(RenderWorker *worker, const ShaderLibrary &lib);
    // Resolves, then box-filters the readable texture into the downsampled texture.
    void downsampleTarget(RenderWorker *worker, const ShaderLibrary &lib);
    void markResolvePending() { resolvePending = true; }

    RenderTexture *readableTexture() const { return resolvedTexture != nullptr ? resolvedTexture.get() : texture.get(); }
    RenderTextureView *readableTextureView() const {
        return resolvedTexture != nullptr ? resolvedTextureView.get() : textureView.get();
    }
    bool isEmpty() const { return texture == nullptr; }

    static RenderFormat colorBufferFormat(bool usesHDR) { return framebufferColorFormat(usesHDR); }
    static RenderFormat depthBufferFormat() { return framebufferDepthFormat(); }
    // A 2-D texture of one mip level, and the 2-D view of one level.
    static RenderTextureDesc textureDesc(uint32_t width, uint32_t height, const RenderMultisampling &multisampling,
                                         RenderFormat format, RenderTextureFlags flags, bool committed);
    static RenderTextureViewDesc viewDesc(RenderFormat format);

    // Resolution arithmetic of the workload thread. Pixel counts are lroundf'ed and limited to
    // 1..16384.
    static void computeScaledSize(uint32_t width, uint32_t height, const RenderTargetScale &scale,
                                  uint32_t &scaledWidth, uint32_t &scaledHeight, int32_t &misalignmentX);
    // Adjusts scale x so that the scaled width is even.
    static RenderTargetScale alignScaleToEvenWidth(uint32_t width, RenderTargetScale scale);
    // The downsampled texture's size (each side divided by the multiplier, at least 1) and the
    // box filter's group counts over it.
    static void downsampledSize(uint32_t width, uint32_t height, uint32_t multiplier, uint32_t &outWidth,
                                uint32_t &outHeight);
    static void downsampleGroups(uint32_t width, uint32_t height, uint32_t multiplier, uint32_t &groupsX,
                                 uint32_t &groupsY);

    std::unique_ptr<RenderTexture> texture;
    std::unique_ptr<RenderTexture> resolvedTexture;
    std::unique_ptr<RenderTextureView> textureView;
    std::unique_ptr<RenderTextureView> resolvedTextureView;
    std::unique_ptr<RenderTexture> downsampledTexture;
    uint32_t downsampledMultiplier = 0; // what downsampledTexture was made for; 0 none
    std::unique_ptr<RenderTexture> dummyTexture;
    std::unique_ptr<RenderFramebuffer> framebuffer;         // colour: {texture}; depth: {dummy, depth = texture}
    std::unique_ptr<RenderFramebuffer> resolvedFramebuffer; // {resolvedTexture}
    RenderMultisampling multisampling;
    RenderFormat format = RenderFormat::UNKNOWN;
    std::unique_ptr<RenderTargetCopyDescriptorSet> copySourceSet;
    std::unique_ptr<RenderTargetCopyDescriptorSet> tileCopySourceSet;
    std::unique_ptr<RenderTargetCopyDescriptorSet> resolveSourceSet;
    std::unique_ptr<TextureCopyDescriptorSet> downsampleSet;
    std::unique_ptr<FramebufferStorageTextureDescriptorSet> readbackSet;
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t textureRevision = 0; // counts the textures made
    uint32_t usage = 0;
    RenderTargetScale resolutionScale = {1.0f, 1.0f, 0.0f, 0.0f};
    uint32_t downsampleMultiplier = 1;
    int32_t misalignmentX = 0;
    uint32_t downsampleMisalignmentX = 0;
    bool resolvePending = false;
    bool usesHDR = false;

private:
    void releaseTextures();
    bool ensureFramebuffer(RenderWorker *worker);
    void drawCopy(RenderWorker *worker, RenderDescriptorSet *set, bool multisampledSource, uint32_t x, uint32_t y,
                  uint32_t w, uint32_t h, const ShaderLibrary &lib);
    void resolveNow(RenderWorker *worker, const ShaderLibrary &lib);
};

class RenderTargetManager {
public:
    RenderTargetManager() = default;
    RenderTargetManager(const RenderTargetManager &) = delete;
    RenderTargetManager &operator=(const RenderTargetManager &) = delete;

    // The override of the key unless ignoreOverrides, else the owned target, created empty on the
    // first request with the manager's multisampling and HDR choice.
    RenderTarget &get(const RenderTargetKey &key, bool ignoreOverrides = false);
    void setOverride(const RenderTargetKey &key, RenderTarget *target);
    void removeOverride(const RenderTargetKey &key);
    void setMultisampling(const RenderMultisampling &multisampling) { this->multisampling = multisampling; }
    void setUsesHDR(bool usesHDR) { this->usesHDR = usesHDR; }
    void destroyAll() { targets.clear(); }

    // Both maps are keyed by the key's hash alone.
    std::unordered_map<uint64_t, std::unique_ptr<RenderTarget>> targets;
    std::unordered_map<uint64_t, RenderTarget *> overrides;
    RenderMultisampling multisampling;
    bool usesHDR = false;
};

struct RenderFramebufferKey {
    RenderTargetKey colorTargetKey;
    RenderTargetKey depthTargetKey; // all zero when there is none
    uint32_t modifierKey = 0;       // chosen by the caller

    uint64_t hash() const; // XXH3-64 of the 36 bytes
};
static_assert(sizeof(RenderFramebufferKey) == 36);

class RenderFramebufferCache {
public:
    struct Entry {
        RenderFramebufferKey key;
        RenderTarget *colorTarget = nullptr;
        RenderTarget *depthTarget = nullptr;
        std::unique_ptr<RenderFramebuffer> framebuffer;
        std::unique_ptr<RenderFramebuffer> readOnlyDepthFramebuffer; // with a depth target only
        uint64_t colorTargetRevision = 0;
        uint64_t depthTargetRevision = 0;
    };

    explicit RenderFramebufferCache(RenderDevice *device) : device(device) {}

    // The entry of the key, made on first use; rebuilt when either target's textures were
    // replaced since. Null (reported) when a framebuffer could not be made.
    const Entry *get(const RenderFramebufferKey &key, RenderTarget *colorTarget, RenderTarget *depthTarget);
    // Erases the entries made from that target.
    void removeTarget(const RenderTarget *target);
    void reset() { entries.clear(); }

    RenderDevice *device;
    std::unordered_map<uint64_t, Entry> entries;

private:
    bool build(Entry &entry);
};

} // namespace Vexel
