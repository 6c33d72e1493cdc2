/*
 * Keeps GPU images in step with framebuffers the game holds in emulated memory, and makes tile
 * copies of them that draws can sample as textures. uploadRAM turns memory changes into write
 * operations carrying a pooled texture's id. performOperationList then runs a list in two passes:
 * the first sizes the tile copies and grows the render targets, the second records GPU work and
 * relies on those sizes and flags. In the second pass memory writes go straight to their targets,
 * while copies and reinterpretations are queued and recorded in two batches, draws before
 * dispatches. TileCopy entries, keyed by id, carry the state from one pass to the other.
 */
#include "renderer/frame/framebuffer_manager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "renderer/rhi/render_utilities.h"
#include "renderer/display/rdram_view.h"
#include "renderer/display/texture_cache.h"
#include "renderer/display/workload.h"
#include "renderer/rhi/render_report.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace {

// Push constants of a tile copy draw, in target pixels: uvScroll is the region's top left corner
// and uvScale its size after clipping to the target. The size also serves as the viewport and
// scissor of the draw.
struct TextureCopyCB {
    float uvScroll[2];
    float uvScale[2];
};

// Push constants of the reinterpretation program. They are handed over as raw bytes, so field
// order and sizes have to match what the shader declares.
struct FbReinterpretCB {
    uint32_t resolution[2];
    float sampleScale;
    uint32_t srcSiz;
    uint32_t srcFmt;
    uint32_t dstSiz;
    uint32_t dstFmt;
    uint32_t tlutFormat;
    uint32_t ditherPattern;
    uint32_t ditherRandomSeed;
    uint32_t ditherOffset[2];
    uint32_t usesHDR;
};
// Thirteen 4-byte fields make 52 bytes, so this fails the build if a field is added or padding
// slips in without the shader side being considered.
static_assert(sizeof(FbReinterpretCB) == 52);

// A tile copy drawn from its framebuffer's render target.
struct CopyDraw {
    // Plain pointers: the tile copy owns the texture and framebuffer, and the render target owns
    // the set. They have to outlive the recording loop at the end of performOperations.
    RenderTexture *copy;
    RenderFramebuffer *framebuffer;
    RenderDescriptorSet *set;
    TextureCopyCB constants;
};

// A reinterpretation of one tile copy into another.
struct ReinterpretDispatch {
    // The textures belong to their tile copies and the set to reinterpretSets; nothing here is
    // owned.
    RenderTexture *source;
    RenderTexture *destination;
    RenderDescriptorSet *set;
    FbReinterpretCB constants;
};

// What one performOperations call queues; per thread, so that two managers may record at once.
thread_local std::vector<CopyDraw> queuedDraws;
// The queues keep their contents and capacity after a call, which is why performOperations clears
// them before it starts.
thread_local std::vector<ReinterpretDispatch> queuedDispatches;
thread_local std::vector<RenderTarget *> copySources;

constexpr uint32_t kMaxPixels = RenderTarget::MaxScaledPixels;

uint32_t clampPixels(float value) { return uint32_t(std::clamp<long>(lroundf(value), 1, kMaxPixels)); }
// The same rounding for a position, where 0 is a valid result.
uint32_t clampPosition(float value) { return uint32_t(std::clamp<long>(lroundf(value), 0, kMaxPixels)); }

// Adds a transition unless the texture already has one in the list.
void addBarrier(std::vector<RenderTextureBarrier> &barriers, RenderTexture *texture, RenderTextureLayout layout) {
    // The first layout asked for a texture wins and later requests are dropped, so the order of
    // the calls matters. It also lets several draws from one target share a single transition.
    for (const RenderTextureBarrier &barrier : barriers) {
        if (barrier.texture == texture) {
            return;
        }
    }
    barriers.push_back({texture, layout});
}

} // namespace

FramebufferManager::FramebufferManager() = default;
FramebufferManager::~FramebufferManager() = default;

// Finds the pixel state by start address and creates an empty one on first use, so a lookup here
// can add an entry.
FramebufferPixels &FramebufferManager::pixels(const Framebuffer &framebuffer) {
    return framebufferPixels[framebuffer.addressStart];
}

// Creates the entry when the id is unknown, and the new entry has no texture yet. The recording
// methods use find instead, so that they skip an unknown id and leave the map as it was.
TileCopy &FramebufferManager::tileCopy(uint64_t id) {
    TileCopy &copy = tileCopies[id];
    copy.id = id;
    return copy;
}

// ---- RDRAM changes ----

void FramebufferManager::uploadRAM(RenderWorker *worker, const std::vector<uint32_t> &changed, TexturePool &texturePool,
                                   const RDRAMView &rdram, bool discardLarge,
                                   std::vector<FramebufferOperation> &operations,
                                   std::vector<uint32_t> &discardAddresses, const ShaderLibrary *lib) {
    // Without a worker or shaders there is nothing to upload with, so the base class handles the
    // change list alone.
    if (worker == nullptr || lib == nullptr) {
        FramebufferRecords::uploadRAM(worker, changed, texturePool, rdram, discardLarge, operations, discardAddresses,
                                      lib);
        return;
    }
    operations.clear();
    discardAddresses.clear();
    for (uint32_t address : changed) {
        Framebuffer *fb = get(address);
        if (fb == nullptr || fb->width == 0 || fb->height == 0) {
            continue;
        }
        // Format 5, the one used for depth when a target is refilled, takes the pool's kind 1;
        // other formats take kind 0.
        PooledTexture *pooled = texturePool.get(worker, fb->format == 5 ? 1 : 0, fb->width, fb->height, lib->usesHDR);
        if (pooled == nullptr) {
            continue;
        }
        const uint32_t count =
            pixels(*fb).uploadRAMChanges(worker, *fb, *pooled, rdram, 0, fb->height, fb->format, false, *lib);
        // A pixel takes half a byte shifted left by siz, so 100 changed pixels at siz 2 give (100
        // << 2) >> 1 = 200 bytes. The sum is made in 64 bits and capped, because changedBytes adds
        // up over calls and would otherwise overflow its 32 bits.
        const int64_t bytes = int64_t(fb->changedBytes) + ((int64_t(count) << fb->siz) >> 1);
        fb->changedBytes = int32_t(std::min<int64_t>(bytes, INT32_MAX));
        // Once the accumulated changes reach a quarter of the hashed length, the address is
        // reported for discarding and gets no write operation. With a hashLength of 153600 that
        // happens from 38400 bytes on.
        if (discardLarge && int64_t(fb->changedBytes) >= int64_t(fb->hashLength / 4)) {
            discardAddresses.push_back(address);
        } else {
            // The operation carries the pooled texture's id, not a pointer. performOperations
            // looks it up in its workload pool, and skips the write if the id is not found there.
            FramebufferOperation operation;
            operation.type = FramebufferOperation::WriteChanges;
            operation.writeChanges.address = address;
            operation.writeChanges.pooledTextureId = pooled->id;
            operations.push_back(operation);
        }
    }
}

// Drops the pixel state together with the base class's record. Left behind, it would be picked up
// by the next framebuffer that starts at the same address.
void FramebufferManager::discard(const std::vector<uint32_t> &addresses) {
    for (uint32_t address : addresses) {
        framebufferPixels.erase(address);
    }
    FramebufferRecords::discard(addresses);
}

// ---- Preparation ----

bool FramebufferManager::ensureCopyTexture(RenderWorker *worker, TileCopy &copy, bool withFramebuffer, bool usesHDR) {
    // Textures are replaced when the copy has outgrown them in either direction, and kept when it
    // shrinks. The framebuffer goes first because it refers to the texture as its attachment.
    if (copy.texture != nullptr && (copy.textureWidth < copy.width || copy.textureHeight < copy.height)) {
        copy.framebuffer.reset();
        copy.texture.reset();
    }
    RenderDevice *device = worker->device();
    if (copy.texture == nullptr) {
        // Zeroed before the attempt, so that a failed creation does not leave the old size
        // standing beside a null texture.
        copy.textureWidth = 0;
        copy.textureHeight = 0;
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        // The rounded size is what textureWidth and textureHeight record, so a later copy that
        // still fits the rounding reuses the texture. The used area is therefore copy.width by
        // copy.height and may be smaller than the texture.
        desc.width = TexturePool::roundedSize(copy.width);
        desc.height = TexturePool::roundedSize(copy.height);
        desc.depthOrArraySize = 1;
        desc.mipLevels = 1;
        desc.format = RenderTarget::colorBufferFormat(usesHDR);
        // One texture can serve both ways of filling a copy: as a render target for the draw in
        // recordTileCopy's path, and as storage for the reinterpretation program.
        desc.flags = RenderTextureFlags::RENDER_TARGET | RenderTextureFlags::STORAGE |
                     RenderTextureFlags::UNORDERED_ACCESS;
        desc.committed = false;
        copy.texture = device->createTexture(desc);
        if (copy.texture == nullptr || !copy.texture->isValid()) {
            reportRenderMessagef("Tile copy %llu: its texture (%ux%u) could not be created.",
                                 static_cast<unsigned long long>(copy.id), desc.width, desc.height);
            copy.texture.reset();
            return false;
        }
        copy.texture->setName("Tile Copy #" + std::to_string(copy.id));
        copy.textureWidth = desc.width;
        copy.textureHeight = desc.height;
    }
    // Reinterpretation destinations are written by compute and ask for no framebuffer. If such a
    // texture is later used for a drawn copy, the framebuffer is added to it here.
    if (withFramebuffer && copy.framebuffer == nullptr) {
        const RenderTexture *attachment = copy.texture.get();
        RenderFramebufferDesc desc;
        desc.colorAttachments = &attachment;
        desc.colorAttachmentsCount = 1;
        copy.framebuffer = device->createFramebuffer(desc);
        if (copy.framebuffer == nullptr || !copy.framebuffer->isValid()) {
            reportRenderMessagef("Tile copy %llu: its framebuffer (%ux%u) could not be created.",
                                 static_cast<unsigned long long>(copy.id), copy.textureWidth, copy.textureHeight);
            copy.framebuffer.reset();
            return false;
        }
    }
    return true;
}

// Resizes a target to the framebuffer's scaled size and, when resize reports a change, notes it in
// both resizedTargets and the caller's flag. The flag is set but not cleared here, so the caller
// resets it first. recordTileCopy reads it to know that the target's contents have to be rebuilt.
void FramebufferManager::growTarget(RenderWorker *worker, RenderTarget &target, const Framebuffer &fb,
                                    const RenderTargetScale &scale, std::unordered_set<RenderTarget *> &resizedTargets,
                                    bool &resized) {
    uint32_t width = 0, height = 0;
    int32_t misalignment = 0;
    RenderTarget::computeScaledSize(fb.width, fb.height, scale, width, height, misalignment);
    if (target.resize(worker, width, height)) {
        target.resolutionScale = scale;
        resizedTargets.insert(&target);
        resized = true;
    }
}

// Works out a tile copy's scaled rectangle, makes its texture and grows the targets it will read
// from. It draws nothing; recordTileCopy does that in the second pass from the values stored here.
void FramebufferManager::prepareTileCopy(RenderWorker *worker, const FramebufferOperation &operation,
                                         const RenderTargetScale &scale, RenderTargetManager &targetManager,
                                         std::unordered_set<RenderTarget *> &resizedTargets) {
    TileCopy &copy = tileCopy(operation.tileCopy.id);
    const Framebuffer *fb = get(operation.tileCopy.address);
    if (fb == nullptr) {
        // The entry stays in the map but is marked, so that recordTileCopy and any
        // reinterpretation reading from it skip it.
        copy.invalid = true;
        return;
    }
    const TileRegion &region = operation.tileCopy.region;
    const float sx = scale[0], sy = scale[1];
    // Size and position are scaled and rounded separately. A region from 10 to 42 at scale 2.5
    // gives a width of 32 * 2.5 = 80 and a left edge of 25.
    copy.width = clampPixels(float(region.right - region.left) * sx);
    copy.height = clampPixels(float(region.bottom - region.top) * sy);
    copy.left = clampPosition(float(region.left) * sx);
    copy.top = clampPosition(float(region.top) * sy);
    copy.sourceAddress = operation.tileCopy.address;
    // A plain copy gets these fixed values; prepareReinterpretTile stores the operation's fixULS,
    // offset and step in the same fields.
    copy.reinterpretFlag = 1;
    copy.reinterpretValueA = 0;
    copy.reinterpretValueB = ~uint64_t{0};
    // The copy's place in its target goes along as the dither origin, and reinterpretations made
    // from this copy inherit it.
    copy.ditherOffset = {copy.left, copy.top};
    copy.ditherPattern = region.ditherPattern;
    // The entry outlives one list, so flags from an earlier run have to be cleared, or
    // recordTileCopy would clear and refill a target that was not resized.
    copy.colourTargetResized = false;
    copy.depthTargetResized = false;
    copy.invalid = !ensureCopyTexture(worker, copy, true, targetManager.usesHDR);

    RenderTarget &color = targetManager.get({fb->addressStart, fb->width, fb->siz, RenderTarget::UsageColor});
    growTarget(worker, color, *fb, scale, resizedTargets, copy.colourTargetResized);
    // The depth target shares address, width and siz with the colour target and differs in usage
    // alone. It is touched just for framebuffers that have served as depth.
    if (fb->usedAsDepth) {
        RenderTarget &depth = targetManager.get({fb->addressStart, fb->width, fb->siz, RenderTarget::UsageDepth});
        growTarget(worker, depth, *fb, scale, resizedTargets, copy.depthTargetResized);
    }
}

// Sizes the destination of a reinterpretation from its source copy, so the source has to be
// prepared earlier in the same list or still be held from before.
void FramebufferManager::prepareReinterpretTile(RenderWorker *worker, const FramebufferOperation &operation,
                                                RenderTargetManager &targetManager) {
    const FramebufferOperation::ReinterpretTileData &r = operation.reinterpretTile;
    TileCopy &source = tileCopy(r.sourceId);
    // The lookup may just have created an empty entry for an unknown source. Marking it invalid
    // makes recordReinterpretTile skip the operation.
    if (source.texture == nullptr) {
        source.invalid = true;
        return;
    }
    // The same bytes are read as pixels of another size, so the width changes and the height does
    // not. A 64 pixel wide source going from siz 1 to siz 2 has shift 1 and becomes 64 >> 1 = 32
    // wide; the other way, 32 becomes 64. The 64-bit width keeps the left shift from overflowing
    // before the clamp.
    const int32_t shift = int32_t(r.destinationSiz) - int32_t(r.sourceSiz);
    uint64_t width = source.width;
    if (shift > 0) {
        width >>= shift;
    } else if (shift < 0) {
        width <<= -shift;
    }
    const uint32_t ditherPattern = source.ditherPattern;
    const std::array<uint32_t, 2> ditherOffset = source.ditherOffset;
    const uint32_t sourceHeight = source.height;
    // `source` may move when the destination is inserted.
    TileCopy &destination = tileCopy(r.destinationId);
    destination.reinterpretFlag = r.fixULS;
    destination.reinterpretValueA = r.offset;
    destination.reinterpretValueB = r.step;
    destination.width = uint32_t(std::clamp<uint64_t>(width, 1, kMaxPixels));
    destination.height = std::clamp<uint32_t>(sourceHeight, 1, kMaxPixels);
    // Two to the power of shift, the number of source pixels per destination pixel: 2 when siz
    // grows by one, 0.5 when it shrinks by one.
    destination.sampleScale = std::ldexp(1.0f, shift);
    destination.ditherOffset = ditherOffset;
    destination.ditherPattern = ditherPattern;
    destination.invalid = !ensureCopyTexture(worker, destination, false, targetManager.usesHDR);
}

void FramebufferManager::performTileOperations(RenderWorker *worker, const std::vector<FramebufferOperation> &operations,
                                               const RenderTargetScale &scale, RenderTargetManager &targetManager,
                                               std::unordered_set<RenderTarget *> &resizedTargets) {
    // List order matters: a reinterpretation reads the width, height and dither values that an
    // earlier copy operation has just stored. Write operations need no preparation and are passed
    // over.
    for (const FramebufferOperation &operation : operations) {
        if (operation.type == FramebufferOperation::CreateTileCopy) {
            prepareTileCopy(worker, operation, scale, targetManager, resizedTargets);
        } else if (operation.type == FramebufferOperation::ReinterpretTile) {
            prepareReinterpretTile(worker, operation, targetManager);
        }
    }
}

void FramebufferManager::performOperationList(RenderWorker *worker, TexturePool &workloadPool,
                                              const RDRAMCapture &capture, const ShaderLibrary &lib,
                                              TextureCache *textureCache,
                                              const std::vector<FramebufferOperation> &operations,
                                              RenderTargetManager &targetManager, const RenderTargetScale &scale,
                                              uint32_t captureId, uint64_t submissionFrame,
                                              std::unordered_set<RenderTarget *> &resizedTargets) {
    // Starts handing out the reinterpretation sets from the first one again, so those made for
    // earlier lists are rewritten instead of new ones being created. performOperations does not
    // reset this count itself.
    reinterpretSetsUsed = 0;
    // Preparation covers the whole list before anything is recorded, because recording takes
    // textures, sizes and resize flags as already settled.
    performTileOperations(worker, operations, scale, targetManager, resizedTargets);
    performOperations(worker, workloadPool, capture, lib, textureCache, operations, targetManager, scale, captureId,
                      submissionFrame);
}

// ---- Recording ----

void FramebufferManager::refillTarget(RenderWorker *worker, RenderTarget &target, const Framebuffer &fb, uint32_t kind,
                                      uint32_t fmt, const RDRAMCapture &capture, uint32_t captureId,
                                      const ShaderLibrary &lib) {
    // Rebuilds a resized target from the captured memory. It is cleared first, so that areas the
    // capture does not fill hold a defined value, and it simply stays cleared when no texture
    // comes back. The changes come from the manager's own texturePool, not from the workload's
    // pool.
    if (kind == RenderTarget::UsageDepth) {
        target.clearDepthTarget(worker);
    } else {
        target.clearColorTarget(worker);
    }
    PooledTexture *changes =
        pixels(fb).copyRAMToTexture(worker, capture, texturePool, kind, fmt, captureId, fb, 0, fb.height, lib);
    if (changes != nullptr) {
        target.copyFromChanges(worker, *changes, fb.width, fb.height, 0, lib);
    }
}

// Brings the colour target up to date, then queues the draw that copies the region out of it. The
// order is refill, depth transfer, resolve, queue; the draw itself is recorded later by
// performOperations.
void FramebufferManager::recordTileCopy(RenderWorker *worker, const FramebufferOperation &operation,
                                        const RDRAMCapture &capture, const ShaderLibrary &lib,
                                        RenderTargetManager &targetManager, uint32_t captureId) {
    auto found = tileCopies.find(operation.tileCopy.id);
    if (found == tileCopies.end()) {
        return;
    }
    TileCopy &copy = found->second;
    Framebuffer *fb = get(copy.sourceAddress);
    if (copy.invalid || copy.texture == nullptr || copy.framebuffer == nullptr || fb == nullptr) {
        return;
    }
    RenderTarget &color = targetManager.get({fb->addressStart, fb->width, fb->siz, RenderTarget::UsageColor});
    if (color.isEmpty()) {
        return;
    }
    // The refill clears the target, so it has to come before the depth transfer below, whose
    // pixels it would otherwise wipe out.
    if (copy.colourTargetResized) {
        refillTarget(worker, color, *fb, RenderTarget::UsageColor, fb->format, capture, captureId, lib);
    }
    // The latest contents were written as depth, while the copy samples the colour target. The
    // modified rectangle is therefore carried over from the depth target first, and the region is
    // then cleared because colour now holds it too.
    if (fb->modifiedKind == Framebuffer::ModifiedDepth) {
        RenderTarget &depth = targetManager.get({fb->addressStart, fb->width, fb->siz, RenderTarget::UsageDepth});
        if (copy.depthTargetResized) {
            refillTarget(worker, depth, *fb, RenderTarget::UsageDepth, 5, capture, captureId, lib);
        }
        color.copyFromTarget(worker, &depth, fb->modifiedRect, lib);
        fb->clearModifiedRegion();
    }
    // The copy samples the target's readable texture, so the resolve has to be recorded after the
    // last write above.
    color.resolveTarget(worker, lib);
    // The set is kept on the target and shared by further copies from it. It is stored only after
    // its creation succeeded, so a failure is tried again by the next copy.
    if (color.tileCopySourceSet == nullptr) {
        auto set = std::make_unique<RenderTargetCopyDescriptorSet>(worker->device());
        if (set->get() == nullptr) {
            reportRenderMessagef("Render target %u: its tile-copy source set could not be created.", color.address);
            return;
        }
        set->get()->setTexture(set->gInput, color.readableTexture(), RenderTextureLayout::SHADER_READ,
                               color.readableTextureView());
        color.tileCopySourceSet = std::move(set);
    }
    // The part of the region inside the target. With a target 640 wide, left 600 and a copy width
    // of 80, it is min(640, 680) - 600 = 40. Both sides are turned into floats before subtracting,
    // so a region starting past the edge gives a negative number and not a huge unsigned one.
    const float scaleX = float(std::min(color.width, copy.left + copy.width)) - float(copy.left);
    const float scaleY = float(std::min(color.height, copy.top + copy.height)) - float(copy.top);
    if (scaleX <= 0.0f || scaleY <= 0.0f) {
        return; // the region lies outside the target
    }
    if (std::find(copySources.begin(), copySources.end(), &color) == copySources.end()) {
        copySources.push_back(&color);
    }
    queuedDraws.push_back({copy.texture.get(), copy.framebuffer.get(), color.tileCopySourceSet->get(),
                           {{float(copy.left), float(copy.top)}, {scaleX, scaleY}}});
}

RenderTexture *FramebufferManager::dummyPalette(RenderWorker *worker) {
    if (reinterpretDummyTLUT == nullptr) {
        // A 2-D texture: the program reads the palette through a 2-D binding.
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = 4;
        desc.height = 1;
        desc.depthOrArraySize = 1;
        desc.mipLevels = 1;
        desc.format = RenderFormat::R8_UINT;
        std::unique_ptr<RenderTexture> texture = worker->device()->createTexture(desc);
        if (texture == nullptr || !texture->isValid()) {
            reportRenderMessage("The placeholder palette of reinterpretations (4x1) could not be created.");
            return nullptr;
        }
        texture->setName("Reinterpret Dummy TLUT");
        const RenderTextureBarrier barrier = {texture.get(), RenderTextureLayout::SHADER_READ};
        worker->commandList()->barriers(RenderBarrierStages::COMPUTE, nullptr, 0, &barrier, 1);
        reinterpretDummyTLUT = std::move(texture);
    }
    return reinterpretDummyTLUT.get();
}

// Fills a descriptor set and the constants for one reinterpretation and queues it. The operation
// is skipped when either copy is unknown, invalid or without a texture.
void FramebufferManager::recordReinterpretTile(RenderWorker *worker, const FramebufferOperation &operation,
                                               const ShaderLibrary &lib, TextureCache *textureCache,
                                               uint64_t submissionFrame) {
    const FramebufferOperation::ReinterpretTileData &r = operation.reinterpretTile;
    auto source = tileCopies.find(r.sourceId);
    auto destination = tileCopies.find(r.destinationId);
    if (source == tileCopies.end() || source->second.invalid || source->second.texture == nullptr ||
        destination == tileCopies.end() || destination->second.invalid || destination->second.texture == nullptr) {
        return;
    }
    RenderTexture *palette = nullptr;
    uint32_t index = 0;
    // A palette hash of 0 means no palette. Otherwise the texture cache is asked for it by hash,
    // and the lookup is given the submission frame.
    if (r.paletteHash != 0 && textureCache != nullptr && textureCache->useTextureIndex(r.paletteHash, submissionFrame, index)) {
        palette = textureCache->getTexture(index);
    }
    if (palette == nullptr) {
        palette = dummyPalette(worker);
        if (palette == nullptr) {
            return;
        }
    }
    // The list of sets grows on demand. It holds pointers, so resizing it leaves the sets
    // themselves in place and the ones already queued stay valid.
    if (reinterpretSets.size() <= reinterpretSetsUsed) {
        reinterpretSets.resize(reinterpretSetsUsed + 1);
    }
    std::unique_ptr<FramebufferReinterpretDescriptorSet> &set = reinterpretSets[reinterpretSetsUsed];
    if (set == nullptr) {
        set = std::make_unique<FramebufferReinterpretDescriptorSet>(worker->device());
        if (set->get() == nullptr) {
            reportRenderMessage("A reinterpretation descriptor set could not be created.");
            set.reset();
            return;
        }
    }
    // Counted only once the set exists, so a slot whose creation failed is offered to the next
    // reinterpretation.
    reinterpretSetsUsed++;
    TileCopy &to = destination->second;
    RenderDescriptorSet *descriptors = set->get();
    descriptors->setTexture(set->gInputColor, source->second.texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    descriptors->setTexture(set->gOutput, to.texture.get(), RenderTextureLayout::GENERAL, nullptr);
    descriptors->setTexture(set->gInputTLUT, palette, RenderTextureLayout::SHADER_READ, nullptr);
    FbReinterpretCB constants = {};
    constants.resolution[0] = to.width;
    constants.resolution[1] = to.height;
    constants.sampleScale = to.sampleScale;
    constants.srcSiz = r.sourceSiz;
    constants.srcFmt = r.sourceFormat;
    constants.dstSiz = r.destinationSiz;
    constants.dstFmt = r.destinationFormat;
    // Zero is reserved for no palette, so the modes move up by one: mode 0 is sent as 1.
    constants.tlutFormat = r.paletteHash != 0 ? r.tlutMode + 1 : 0;
    constants.ditherPattern = to.ditherPattern;
    // The seed mixes the draw counter with the destination's id, so two reinterpretations recorded
    // at the same counter value get different seeds as long as the low 32 bits of their ids
    // differ.
    constants.ditherRandomSeed = uint32_t(drawCounter + uint32_t(r.destinationId));
    constants.ditherOffset[0] = to.ditherOffset[0];
    constants.ditherOffset[1] = to.ditherOffset[1];
    constants.usesHDR = lib.usesHDR ? 1 : 0;
    queuedDispatches.push_back({source->second.texture.get(), to.texture.get(), descriptors, constants});
}

// Walks the list once, then records what it queued. Batching lets the copies share one set of
// transitions before and after, and likewise the reinterpretations.
void FramebufferManager::performOperations(RenderWorker *worker, TexturePool &workloadPool, const RDRAMCapture &capture,
                                           const ShaderLibrary &lib, TextureCache *textureCache,
                                           const std::vector<FramebufferOperation> &operations,
                                           RenderTargetManager &targetManager, const RenderTargetScale &scale,
                                           uint32_t captureId, uint64_t submissionFrame) {
    (void)scale;
    queuedDraws.clear();
    queuedDispatches.clear();
    copySources.clear();
    for (const FramebufferOperation &operation : operations) {
        switch (operation.type) {
        case FramebufferOperation::WriteChanges: {
            const Framebuffer *fb = get(operation.writeChanges.address);
            if (fb == nullptr || fb->modifiedKind == Framebuffer::ModifiedNone) {
                break;
            }
            // modifiedKind doubles as the usage in the target key, so its colour and depth values
            // have to stay equal to the RenderTarget usage constants.
            RenderTarget &target =
                targetManager.get({fb->addressStart, fb->width, fb->siz, uint32_t(fb->modifiedKind)});
            const PooledTexture *changes = workloadPool.find(operation.writeChanges.pooledTextureId);
            if (!target.isEmpty() && changes != nullptr) {
                target.copyFromChanges(worker, *changes, fb->width, fb->height, 0, lib);
            }
            break;
        }
        case FramebufferOperation::CreateTileCopy:
            recordTileCopy(worker, operation, capture, lib, targetManager, captureId);
            break;
        case FramebufferOperation::ReinterpretTile:
            recordReinterpretTile(worker, operation, lib, textureCache, submissionFrame);
            break;
        default: break;
        }
    }

    RenderCommandList *list = worker->commandList();
    // Draws come before dispatches because a reinterpretation may read a copy drawn in this same
    // call. Copies become writable and their source targets readable in one batch of transitions.
    if (!queuedDraws.empty() && lib.textureCopyPipeline != nullptr && lib.textureCopyLayout != nullptr) {
        std::vector<RenderTextureBarrier> barriers;
        for (const CopyDraw &draw : queuedDraws) addBarrier(barriers, draw.copy, RenderTextureLayout::COLOR_WRITE);
        for (RenderTarget *source : copySources) {
            addBarrier(barriers, source->readableTexture(), RenderTextureLayout::SHADER_READ);
        }
        list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        list->setPipeline(lib.textureCopyPipeline.get());
        list->setGraphicsPipelineLayout(lib.textureCopyLayout.get());
        // Consecutive copies from one target share its set, so it is bound again only when the set
        // changes.
        const RenderDescriptorSet *boundSet = nullptr;
        for (const CopyDraw &draw : queuedDraws) {
            list->setFramebuffer(draw.framebuffer);
            // The viewport starts at 0, 0, so the region lands in the top left corner of the
            // copy's texture whatever its place in the target was.
            const RenderViewport viewport = {0.0f, 0.0f, draw.constants.uvScale[0], draw.constants.uvScale[1],
                                             0.0f, 1.0f};
            list->setViewports(&viewport, 1);
            const RenderRect scissor = {0, 0, int32_t(lroundf(draw.constants.uvScale[0])),
                                        int32_t(lroundf(draw.constants.uvScale[1]))};
            list->setScissors(&scissor, 1);
            if (draw.set != boundSet) {
                list->setGraphicsDescriptorSet(draw.set, 0);
                boundSet = draw.set;
            }
            list->setGraphicsPushConstants(0, &draw.constants);
            list->drawInstanced(3, 1, 0, 0);
        }
        barriers.clear();
        // Back to a readable layout for both graphics and compute, since draws may sample the
        // copies and the dispatches below may read them.
        for (const CopyDraw &draw : queuedDraws) addBarrier(barriers, draw.copy, RenderTextureLayout::SHADER_READ);
        list->barriers(RenderBarrierStages::GRAPHICS_AND_COMPUTE, nullptr, 0, barriers.data(),
                       uint32_t(barriers.size()));
    }
    if (!queuedDispatches.empty() && lib.framebufferReinterpretPipeline != nullptr &&
        lib.framebufferReinterpretLayout != nullptr) {
        std::vector<RenderTextureBarrier> barriers;
        for (const ReinterpretDispatch &d : queuedDispatches) {
            addBarrier(barriers, d.destination, RenderTextureLayout::GENERAL);
        }
        for (const ReinterpretDispatch &d : queuedDispatches) {
            addBarrier(barriers, d.source, RenderTextureLayout::SHADER_READ);
        }
        list->barriers(RenderBarrierStages::COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        list->setPipeline(lib.framebufferReinterpretPipeline.get());
        list->setComputePipelineLayout(lib.framebufferReinterpretLayout.get());
        for (const ReinterpretDispatch &d : queuedDispatches) {
            list->setComputeDescriptorSet(d.set, 0);
            list->setComputePushConstants(0, &d.constants);
            // Groups cover 8 by 8 pixels and the count is rounded up, so that a partial group at
            // the edge still runs: a width of 33 gives (33 + 7) / 8 = 5 groups.
            list->dispatch((d.constants.resolution[0] + 7) / 8, (d.constants.resolution[1] + 7) / 8, 1);
        }
        barriers.clear();
        // The destinations were left in the layout for writing; from here on draws and later
        // dispatches can sample them.
        for (const ReinterpretDispatch &d : queuedDispatches) {
            addBarrier(barriers, d.destination, RenderTextureLayout::SHADER_READ);
        }
        list->barriers(RenderBarrierStages::GRAPHICS_AND_COMPUTE, nullptr, 0, barriers.data(),
                       uint32_t(barriers.size()));
    }
}

} // namespace Vexel
