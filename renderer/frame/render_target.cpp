/*
 * Builds the GPU objects behind colour and depth targets and records into the worker's command
 * list the passes that clear, copy, resolve and downsample them. setupColor or setupDepth has to
 * come first, since the passes do nothing on a target without a texture; framebuffers and
 * descriptor sets are then made on first use and dropped together by releaseTextures. Clears,
 * copyFromChanges and copyFromTarget set resolvePending, which resolveNow acts on before
 * downsampleTarget reads the single-sample image. Each setup raises textureRevision, and the
 * framebuffer cache compares that count to notice that its framebuffers are out of date. The
 * scaling functions are plain arithmetic and touch no GPU state.
 */
#include "renderer/frame/render_target.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include <xxhash.h>

#include "renderer/shaders/fixed_rect.h"
#include "renderer/display/workload.h"
#include "renderer/rhi/render_report.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace {

// Push-constant blocks of the copy passes.
struct FbChangesDrawCommonCB {
    // Filled with the native width and row count of the changes image, not with the scaled size of
    // the viewport it is drawn into.
    uint32_t Resolution[2];
};
struct RenderTargetCopyCB {
    // 1 or 0, taken from the target being written, not from the source.
    uint32_t usesHDR;
};
struct TextureCopyCB {
    // drawCopy stores the destination rectangle here in whole pixels: x and y in the first pair,
    // width and height in the second.
    float uvScroll[2];
    float uvScale[2];
};
// Six 32-bit integers without padding. Push constants are handed over as a bare pointer, so the
// order and size of the fields have to agree with what the pipeline layout and shader expect.
struct BoxFilterCB {
    int32_t Resolution[2];
    int32_t ResolutionScale[2];
    int32_t Misalignment[2];
};

// Creation can fail in two ways, by a null pointer or by an object that reports itself invalid,
// and both count as failure.
bool valid(const RenderTexture *texture) { return texture != nullptr && texture->isValid(); }

// The colour has to stay equal to the one clearColorTarget uses: an optimized clear value, as in
// Direct3D 12, speeds up only clears with that same value.
RenderClearValue colorClear(RenderFormat format) {
    RenderClearValue value;
    value.format = format;
    value.color = {0.0f, 0.0f, 0.0f, 1.0f};
    return value;
}

RenderClearValue depthClear() {
    RenderClearValue value;
    // Fixed here, while setupDepth takes the texture's format from depthBufferFormat(); the two
    // have to agree, so change them together. The depth of 1.0 likewise matches clearDepthTarget.
    value.format = RenderFormat::D32_FLOAT;
    value.depth.depth = 1.0f;
    value.depth.stencil = 0;
    return value;
}

RenderMultisampling oneSample() { return RenderMultisampling(); }

uint32_t clampPixels(float value) {
    // Rounds before the conversion to unsigned, so a negative or tiny product becomes 1 instead of
    // wrapping or reaching zero: 0.2 gives 1, 2.5 gives 3 and 20000 gives 16384.
    const long rounded = lroundf(value);
    return uint32_t(std::clamp<long>(rounded, 1, RenderTarget::MaxScaledPixels));
}

const char *usageName(uint32_t usage) { return usage == RenderTarget::UsageDepth ? "depth" : "colour"; }

void bindFullScreen(RenderCommandList *list, float x, float y, float w, float h) {
    const RenderViewport viewport = {x, y, w, h, 0.0f, 1.0f};
    list->setViewports(&viewport, 1);
    // The viewport may start or end inside a pixel, so the scissor is widened outwards to whole
    // pixels. With x = 10.5 and w = 20 it spans 10 to 31, and the partly covered edge columns are
    // kept.
    const RenderRect scissor = {int32_t(std::floor(x)), int32_t(std::floor(y)), int32_t(std::ceil(x + w)),
                                int32_t(std::ceil(y + h))};
    list->setScissors(&scissor, 1);
}

} // namespace

RenderTextureDesc RenderTarget::textureDesc(uint32_t width, uint32_t height, const RenderMultisampling &multisampling,
                                            RenderFormat format, RenderTextureFlags flags, bool committed) {
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = width;
    desc.height = height;
    desc.depthOrArraySize = 1;
    desc.mipLevels = 1;
    desc.multisampling = multisampling;
    desc.format = format;
    desc.flags = flags;
    desc.committed = committed;
    return desc;
}

RenderTextureViewDesc RenderTarget::viewDesc(RenderFormat format) {
    RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    desc.mipLevels = 1;
    desc.mipSlice = 0;
    return desc;
}

// Hashes the raw bytes, which works because four 32-bit fields leave no padding whose undefined
// content could make equal keys differ.
uint64_t RenderTargetKey::hash() const { return XXH3_64bits(this, sizeof(*this)); }

// The 36 is two 16-byte target keys plus modifierKey. A new field needs this number raised along
// with the size assertion in the header, or keys differing only in that field would share a hash.
uint64_t RenderFramebufferKey::hash() const { return XXH3_64bits(this, 36); }

// RenderTarget

RenderTarget::RenderTarget(uint32_t address, uint32_t usage, const RenderMultisampling &multisampling, bool usesHDR)
    : multisampling(multisampling), address(address), usage(usage), usesHDR(usesHDR) {}

RenderTarget::~RenderTarget() { releaseTextures(); }

// Goes from dependents to what they refer to: descriptor sets and framebuffers first, then views,
// then textures. Since the sets and framebuffers are made only while their pointer is null,
// clearing them here is also what makes them bind the new textures after a setup; a new lazily
// made member has to be added to this list.
void RenderTarget::releaseTextures() {
    readbackSet.reset();
    downsampleSet.reset();
    resolveSourceSet.reset();
    tileCopySourceSet.reset();
    copySourceSet.reset();
    resolvedFramebuffer.reset();
    framebuffer.reset();
    dummyTexture.reset();
    downsampledTexture.reset();
    resolvedTextureView.reset();
    textureView.reset();
    resolvedTexture.reset();
    texture.reset();
}

// Creates the texture, its view and, from two samples upwards, a single-sample twin for readers.
// Any failed step clears ok, skips the later ones and ends in the shared cleanup, so no half-built
// target remains. The new textures are not cleared here.
bool RenderTarget::setupColor(RenderWorker *worker, uint32_t newWidth, uint32_t newHeight) {
    releaseTextures();
    width = newWidth;
    height = newHeight;
    downsampledMultiplier = 0;
    format = colorBufferFormat(usesHDR);
    RenderDevice *device = worker->device();
    const RenderClearValue clear = colorClear(format);
    RenderTextureDesc desc = textureDesc(width, height, multisampling, format, RenderTextureFlags::RENDER_TARGET, true);
    // The descriptor keeps a pointer to the local clear value, so that value has to outlive both
    // createTexture calls made with this descriptor.
    desc.optimizedClearValue = &clear;
    texture = device->createTexture(desc);
    bool ok = valid(texture.get());
    if (ok) {
        textureView = texture->createTextureView(viewDesc(format));
        ok = textureView != nullptr && textureView->isValid();
        texture->setName("Render Target Color #" + std::to_string(address));
    }
    // Raised even when creation failed, because the old textures are gone either way and cached
    // framebuffers must no longer match.
    textureRevision++;
    if (ok && multisampling.sampleCount >= 2) {
        // The rest of the descriptor is reused, so the resolved texture has the same size, format
        // and clear value; a resolve needs matching formats.
        desc.multisampling = oneSample();
        resolvedTexture = device->createTexture(desc);
        ok = valid(resolvedTexture.get());
        if (ok) {
            resolvedTextureView = resolvedTexture->createTextureView(viewDesc(format));
            ok = resolvedTextureView != nullptr && resolvedTextureView->isValid();
            resolvedTexture->setName("Render Target Color Resolved #" + std::to_string(address));
        }
    }
    if (!ok) {
        reportRenderMessagef("Render target %u (colour, %ux%u, %u samples) could not be set up.", address, width,
                             height, multisampling.sampleCount);
        releaseTextures();
    }
    return ok;
}

// Follows setupColor but makes no resolved twin, whatever the sample count. As a result resolveNow
// returns at once for depth targets and readableTexture yields the depth texture itself.
bool RenderTarget::setupDepth(RenderWorker *worker, uint32_t newWidth, uint32_t newHeight) {
    releaseTextures();
    width = newWidth;
    height = newHeight;
    downsampledMultiplier = 0;
    format = depthBufferFormat();
    const RenderClearValue clear = depthClear();
    RenderTextureDesc desc = textureDesc(width, height, multisampling, format, RenderTextureFlags::DEPTH_TARGET, true);
    desc.optimizedClearValue = &clear;
    texture = worker->device()->createTexture(desc);
    bool ok = valid(texture.get());
    if (ok) {
        textureView = texture->createTextureView(viewDesc(format));
        ok = textureView != nullptr && textureView->isValid();
        texture->setName("Render Target Depth #" + std::to_string(address));
    }
    textureRevision++;
    if (!ok) {
        reportRenderMessagef("Render target %u (depth, %ux%u, %u samples) could not be set up.", address, width,
                             height, multisampling.sampleCount);
        releaseTextures();
    }
    return ok;
}

// Takes the size and sample count of the depth texture because both are attached to one
// framebuffer. The early return cannot keep an outdated size: setupDepth releases the placeholder
// before it changes width and height.
bool RenderTarget::setupDummy(RenderWorker *worker) {
    if (dummyTexture != nullptr) {
        return true;
    }
    dummyTexture = worker->device()->createTexture(textureDesc(width, height, multisampling, colorBufferFormat(usesHDR),
                                                               RenderTextureFlags::RENDER_TARGET, true));
    if (!valid(dummyTexture.get())) {
        reportRenderMessagef("Render target %u: its placeholder colour texture (%ux%u) could not be created.", address,
                             width, height);
        dummyTexture.reset();
        return false;
    }
    dummyTexture->setName("Render Target Dummy");
    return true;
}

bool RenderTarget::resize(RenderWorker *worker, uint32_t newWidth, uint32_t newHeight) {
    if (width >= newWidth && height >= newHeight) {
        return false;
    }
    // Each side keeps its larger value, so growing one side does not shrink the other: a 640x480
    // target asked for 320x960 becomes 640x960.
    const uint32_t w = std::max(width, newWidth), h = std::max(height, newHeight);
    return usage == UsageDepth ? setupDepth(worker, w, h) : setupColor(worker, w, h);
}

// Makes the target's own framebuffer once per set of textures. The drawing methods call it before
// they build their barriers, because for a depth target it also creates dummyTexture, whose
// pointer those barriers need.
bool RenderTarget::ensureFramebuffer(RenderWorker *worker) {
    if (framebuffer != nullptr) {
        return true;
    }
    if (texture == nullptr) {
        return false;
    }
    RenderFramebufferDesc desc;
    const RenderTexture *colorAttachment = nullptr;
    if (usage == UsageDepth) {
        if (!setupDummy(worker)) {
            return false;
        }
        colorAttachment = dummyTexture.get();
        desc.depthAttachment = texture.get();
    } else {
        colorAttachment = texture.get();
    }
    desc.colorAttachments = &colorAttachment;
    desc.colorAttachmentsCount = 1;
    framebuffer = worker->device()->createFramebuffer(desc);
    if (framebuffer == nullptr || !framebuffer->isValid()) {
        reportRenderMessagef("Render target %u (%s, %ux%u): its framebuffer could not be created.", address,
                             usageName(usage), width, height);
        // Dropping the invalid object keeps the null test at the top meaningful, so the next call
        // tries again instead of using it.
        framebuffer.reset();
        return false;
    }
    return true;
}

void RenderTarget::clearColorTarget(RenderWorker *worker) {
    if (!ensureFramebuffer(worker)) {
        return;
    }
    RenderCommandList *list = worker->commandList();
    const RenderTextureBarrier barrier = {texture.get(), RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &barrier, 1);
    list->setFramebuffer(framebuffer.get());
    list->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
    // The clear reached only the main texture, so a resolved twin still holds the old picture
    // until resolveNow runs.
    resolvePending = true;
}

void RenderTarget::clearDepthTarget(RenderWorker *worker) {
    if (!ensureFramebuffer(worker)) {
        return;
    }
    RenderCommandList *list = worker->commandList();
    // The placeholder is part of the depth framebuffer, so it has to be in a writable layout as
    // well, although only depth is cleared.
    const RenderTextureBarrier barriers[] = {{texture.get(), RenderTextureLayout::DEPTH_WRITE},
                                             {dummyTexture.get(), RenderTextureLayout::COLOR_WRITE}};
    list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, 2);
    list->setFramebuffer(framebuffer.get());
    list->clearDepth(true, 1.0f, nullptr, 0);
    resolvePending = true;
}

// Chooses the pipeline by usage, then draws the changes image through its mask into a viewport
// scaled from native rows to target pixels. It leaves the target untouched if a pipeline, the
// descriptor set or the framebuffer is lacking.
void RenderTarget::copyFromChanges(RenderWorker *worker, const PooledTexture &changes, uint32_t changesWidth,
                                   uint32_t rowCount, uint32_t rowStart, const ShaderLibrary &lib) {
    const RenderPipeline *pipeline;
    const RenderPipelineLayout *layout;
    RenderTextureLayout targetLayout;
    // A pipeline is built for one attachment format, so the format stored at setup has to equal
    // the current choice. usesHDR is public, and changing it after setupColor makes the two
    // differ, which ends in the return below.
    if (usage == UsageColor && format == colorBufferFormat(usesHDR)) {
        pipeline = lib.framebufferDrawChangesColorPipeline.get();
        layout = lib.framebufferDrawChangesColorLayout.get();
        targetLayout = RenderTextureLayout::COLOR_WRITE;
    } else if (usage == UsageDepth && format == depthBufferFormat()) {
        pipeline = lib.framebufferDrawChangesDepthPipeline.get();
        layout = lib.framebufferDrawChangesDepthLayout.get();
        targetLayout = RenderTextureLayout::DEPTH_WRITE;
    } else {
        return;
    }
    if (pipeline == nullptr || layout == nullptr || changes.drawChangesSet == nullptr ||
        changes.drawChangesSet->get() == nullptr || !ensureFramebuffer(worker)) {
        return;
    }
    RenderCommandList *list = worker->commandList();
    // The placeholder comes last so that a colour target, which has none, can leave out the null
    // entry by passing a count of 3.
    RenderTextureBarrier barriers[4] = {{texture.get(), targetLayout},
                                        {changes.texture.get(), RenderTextureLayout::SHADER_READ},
                                        {changes.maskTexture.get(), RenderTextureLayout::SHADER_READ},
                                        {dummyTexture.get(), RenderTextureLayout::COLOR_WRITE}};
    list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, usage == UsageDepth ? 4 : 3);
    list->setFramebuffer(framebuffer.get());
    const float sx = resolutionScale[0], sy = resolutionScale[1];
    const float w = float(changesWidth), rows = float(rowCount), start = float(rowStart);
    // Both axes use the smaller scale, so the picture keeps its proportions and the space left on
    // the other axis is split evenly. With w = 320, sx = 4 and sy = 3 the scaled width is 1280 but
    // the picture is 960 wide, so x starts at (1280 - 960) / 2 = 160.
    if (sx > sy) {
        bindFullScreen(list, (w * sx - w * sy) / 2.0f, start * sy, w * sy, rows * sy);
    } else {
        // Equal scales come here too and give no extra offset. With sx = 2, sy = 3 and 240 rows
        // from row 0, the picture is 480 high within 720, so y starts at 120.
        bindFullScreen(list, 0.0f, start * sy + (rows * sy - rows * sx) / 2.0f, w * sx, rows * sx);
    }
    list->setPipeline(pipeline);
    list->setGraphicsPipelineLayout(layout);
    const FbChangesDrawCommonCB constants = {{changesWidth, rowCount}};
    list->setGraphicsPushConstants(0, &constants);
    list->setGraphicsDescriptorSet(changes.drawChangesSet->get(), 0);
    list->drawInstanced(3, 1, 0, 0);
    resolvePending = true;
}

// Draws the source through a shader that turns depth into colour or the reverse. It samples
// source->texture directly, not its resolved twin, so a multisampled source needs the MS pipeline
// and no resolve beforehand.
void RenderTarget::copyFromTarget(RenderWorker *worker, RenderTarget *source, uint32_t x, uint32_t y,
                                  uint32_t copyWidth, uint32_t copyHeight, const ShaderLibrary &lib) {
    if (source == nullptr || source->isEmpty() || isEmpty()) {
        return;
    }
    const bool multisampledSource = source->multisampling.sampleCount >= 2;
    const RenderPipeline *pipeline;
    const RenderPipelineLayout *layout;
    RenderTextureLayout targetLayout;
    if (usage == UsageColor && source->usage == UsageDepth) {
        pipeline = multisampledSource ? lib.renderTargetCopyDepthToColorMSPipeline.get()
                                      : lib.renderTargetCopyDepthToColorPipeline.get();
        layout = multisampledSource ? lib.renderTargetCopyDepthToColorMSLayout.get()
                                    : lib.renderTargetCopyDepthToColorLayout.get();
        targetLayout = RenderTextureLayout::COLOR_WRITE;
    } else if (usage == UsageDepth && source->usage == UsageColor) {
        pipeline = multisampledSource ? lib.renderTargetCopyColorToDepthMSPipeline.get()
                                      : lib.renderTargetCopyColorToDepthPipeline.get();
        layout = multisampledSource ? lib.renderTargetCopyColorToDepthMSLayout.get()
                                    : lib.renderTargetCopyColorToDepthLayout.get();
        targetLayout = RenderTextureLayout::DEPTH_WRITE;
    } else {
        return;
    }
    if (pipeline == nullptr || layout == nullptr || !ensureFramebuffer(worker)) {
        return;
    }
    RenderDevice *device = worker->device();
    // The set belongs to the source and serves each later copy from it. It stays valid because
    // releaseTextures drops it together with the texture and view it names.
    if (source->copySourceSet == nullptr) {
        source->copySourceSet = std::make_unique<RenderTargetCopyDescriptorSet>(device);
        if (source->copySourceSet->get() == nullptr) {
            source->copySourceSet.reset();
            return;
        }
        source->copySourceSet->get()->setTexture(source->copySourceSet->gInput, source->texture.get(),
                                                 RenderTextureLayout::SHADER_READ, source->textureView.get());
    }
    RenderCommandList *list = worker->commandList();
    // dummyTexture is read only after ensureFramebuffer has run, since that call creates it for a
    // depth target; a colour target leaves the last entry out through the count.
    const RenderTextureBarrier barriers[3] = {{texture.get(), targetLayout},
                                              {source->texture.get(), RenderTextureLayout::SHADER_READ},
                                              {dummyTexture.get(), RenderTextureLayout::COLOR_WRITE}};
    list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, usage == UsageDepth ? 3 : 2);
    list->setFramebuffer(framebuffer.get());
    // The rectangle is taken in this target's own pixels. Unlike copyFromChanges, nothing here
    // applies resolutionScale, so callers pass scaled coordinates.
    const RenderViewport viewport = {float(x), float(y), float(copyWidth), float(copyHeight), 0.0f, 1.0f};
    list->setViewports(&viewport, 1);
    const RenderRect scissor = {int32_t(x), int32_t(y), int32_t(x + copyWidth), int32_t(y + copyHeight)};
    list->setScissors(&scissor, 1);
    list->setPipeline(pipeline);
    list->setGraphicsPipelineLayout(layout);
    list->setGraphicsDescriptorSet(source->copySourceSet->get(), 0);
    const RenderTargetCopyCB constants = {usesHDR ? 1u : 0u};
    list->setGraphicsPushConstants(0, &constants);
    list->drawInstanced(3, 1, 0, 0);
    resolvePending = true;
}

// Shared by resolveNow and copyFromSameFormat for the shader path. It records no barriers, so the
// caller has to put the source and the output into the right layouts first.
void RenderTarget::drawCopy(RenderWorker *worker, RenderDescriptorSet *set, bool multisampledSource, uint32_t x,
                            uint32_t y, uint32_t w, uint32_t h, const ShaderLibrary &lib) {
    // The averaging copy exists only for sample counts above 1; a single-sample source is copied
    // with the plain texture copy (same set and push constants).
    const bool averaging = multisampledSource && lib.textureCopyMSPipeline != nullptr;
    const RenderPipeline *pipeline = averaging ? lib.textureCopyMSPipeline.get() : lib.textureCopyPipeline.get();
    const RenderPipelineLayout *layout = averaging ? lib.textureCopyMSLayout.get() : lib.textureCopyLayout.get();
    if (pipeline == nullptr || layout == nullptr) {
        return;
    }
    RenderDevice *device = worker->device();
    RenderFramebuffer *output = framebuffer.get();
    // A target with a resolved texture receives the copy there, through a framebuffer made on
    // first use; without one the copy goes to the target's own framebuffer. This is how resolveNow
    // writes the twin while reading the main texture.
    if (resolvedTexture != nullptr) {
        if (resolvedFramebuffer == nullptr) {
            const RenderTexture *attachment = resolvedTexture.get();
            RenderFramebufferDesc desc;
            desc.colorAttachments = &attachment;
            desc.colorAttachmentsCount = 1;
            resolvedFramebuffer = device->createFramebuffer(desc);
            if (resolvedFramebuffer == nullptr || !resolvedFramebuffer->isValid()) {
                reportRenderMessagef("Render target %u: its resolved framebuffer could not be created.", address);
                // Cleared so that the next copy tries to create it again.
                resolvedFramebuffer.reset();
                return;
            }
        }
        output = resolvedFramebuffer.get();
    } else if (!ensureFramebuffer(worker)) {
        return;
    } else {
        output = framebuffer.get();
    }
    RenderCommandList *list = worker->commandList();
    list->setFramebuffer(output);
    list->setPipeline(pipeline);
    list->setGraphicsPipelineLayout(layout);
    const RenderViewport viewport = {float(x), float(y), float(w), float(h), 0.0f, 1.0f};
    list->setViewports(&viewport, 1);
    const RenderRect scissor = {int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)};
    list->setScissors(&scissor, 1);
    list->setGraphicsDescriptorSet(set, 0);
    const TextureCopyCB constants = {{float(x), float(y)}, {float(w), float(h)}};
    list->setGraphicsPushConstants(0, &constants);
    list->drawInstanced(3, 1, 0, 0);
}

// The resolve source set ("gInput" = texture), made on first use; null when it cannot be made.
static RenderDescriptorSet *resolveSourceOf(RenderTarget &target, RenderDevice *device) {
    if (target.resolveSourceSet == nullptr) {
        auto set = std::make_unique<RenderTargetCopyDescriptorSet>(device);
        // The set is stored in the target only once it is allocated and filled, so after a failure
        // the pointer stays null and the next call starts afresh.
        if (set->get() == nullptr) {
            return nullptr;
        }
        set->get()->setTexture(set->gInput, target.texture.get(), RenderTextureLayout::SHADER_READ,
                               target.textureView.get());
        target.resolveSourceSet = std::move(set);
    }
    return target.resolveSourceSet->get();
}

void RenderTarget::copyFromTarget(RenderWorker *worker, RenderTarget *source, const FixedRect &rect,
                                  const ShaderLibrary &lib) {
    // Negative edges move to 0, and right and bottom may not fall below left and top. Otherwise a
    // rectangle from -3 to -1 would give right - left = -1, a huge unsigned width; here it becomes
    // 0 to 0 with width 0.
    const int32_t left = std::max(0, rect.left(false)), top = std::max(0, rect.top(false));
    const int32_t right = std::max(left, rect.right(true)), bottom = std::max(top, rect.bottom(true));
    copyFromTarget(worker, source, uint32_t(left), uint32_t(top), uint32_t(right - left), uint32_t(bottom - top), lib);
}

void RenderTarget::copyFromSameFormat(RenderWorker *worker, RenderTarget *source, const ShaderLibrary &lib) {
    if (source == nullptr || source->isEmpty() || isEmpty() || source->usage != usage) {
        return;
    }
    RenderCommandList *list = worker->commandList();
    // Only the area both textures have is copied: a 1280x720 source and a 960x960 target share
    // 960x720.
    const uint32_t w = std::min(source->width, width), h = std::min(source->height, height);
    if (lib.usesHardwareResolve) {
        const RenderTextureBarrier barriers[2] = {{source->texture.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                  {texture.get(), RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(RenderBarrierStages::COPY, nullptr, 0, barriers, 2);
        const RenderRect region = {0, 0, int32_t(w), int32_t(h)};
        list->resolveTextureRegion(texture.get(), 0, 0, source->texture.get(), &region);
    } else {
        const RenderTextureBarrier barriers[2] = {{source->texture.get(), RenderTextureLayout::SHADER_READ},
                                                  {texture.get(), RenderTextureLayout::COLOR_WRITE}};
        list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, 2);
        if (RenderDescriptorSet *set = resolveSourceOf(*source, worker->device())) {
            drawCopy(worker, set, source->multisampling.sampleCount >= 2, 0, 0, w, h, lib);
        }
    }
    // The pixels now follow the source's scaling, so the values describing it are taken over too;
    // downsampleTarget and copyFromChanges read them from this target.
    resolutionScale = source->resolutionScale;
    downsampleMultiplier = source->downsampleMultiplier;
    misalignmentX = source->misalignmentX;
    downsampleMisalignmentX = source->downsampleMisalignmentX;
}

// Brings the single-sample twin up to date if something was drawn since the last resolve. Targets
// without a twin return at once, so callers need not check the sample count.
void RenderTarget::resolveNow(RenderWorker *worker, const ShaderLibrary &lib) {
    if (!resolvePending || resolvedTexture == nullptr) {
        return;
    }
    RenderCommandList *list = worker->commandList();
    if (lib.usesHardwareResolve) {
        const RenderTextureBarrier barriers[2] = {{texture.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                  {resolvedTexture.get(), RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(RenderBarrierStages::COPY, nullptr, 0, barriers, 2);
        list->resolveTexture(resolvedTexture.get(), texture.get());
    } else {
        const RenderTextureBarrier barriers[2] = {{texture.get(), RenderTextureLayout::SHADER_READ},
                                                  {resolvedTexture.get(), RenderTextureLayout::COLOR_WRITE}};
        list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, 2);
        RenderDescriptorSet *set = resolveSourceOf(*this, worker->device());
        if (set == nullptr) {
            // Leaves resolvePending set, so a later call attempts the resolve again.
            return;
        }
        // Passing true is right without a test, because a resolved texture is made only for two or
        // more samples.
        drawCopy(worker, set, true, 0, 0, width, height, lib);
    }
    resolvePending = false;
}

void RenderTarget::resolveTarget(RenderWorker *worker, const ShaderLibrary &lib) { resolveNow(worker, lib); }

void RenderTarget::downsampledSize(uint32_t w, uint32_t h, uint32_t multiplier, uint32_t &outWidth,
                                   uint32_t &outHeight) {
    // A multiplier of 0 counts as 1, which avoids dividing by zero. The division rounds down and
    // the result is held at 1 or more: 1281 / 2 gives 640, and 3 / 4 gives 1 rather than an empty
    // texture.
    const uint32_t m = std::max(multiplier, 1u);
    outWidth = std::max(w / m, 1u);
    outHeight = std::max(h / m, 1u);
}

void RenderTarget::downsampleGroups(uint32_t w, uint32_t h, uint32_t multiplier, uint32_t &groupsX,
                                    uint32_t &groupsY) {
    uint32_t dw, dh;
    downsampledSize(w, h, multiplier, dw, dh);
    // Rounds up to whole groups of 8x8 pixels so the last partial group is still dispatched. A
    // 1280x720 target with multiplier 2 gives 640x360, hence 80 by 45 groups; a width of 641 would
    // need 81.
    groupsX = (dw + 7) / 8;
    groupsY = (dh + 7) / 8;
}

void RenderTarget::downsampleTarget(RenderWorker *worker, const ShaderLibrary &lib) {
    if (isEmpty() || lib.boxFilterPipeline == nullptr || lib.boxFilterLayout == nullptr) {
        return;
    }
    // Has to come before the filter pass, which reads the resolved twin where there is one and
    // would otherwise average an outdated picture.
    resolveNow(worker, lib);
    const uint32_t m = std::max(downsampleMultiplier, 1u);
    // The texture's size depends on the multiplier it was made for, so a new multiplier discards
    // it. A value of 0 means none exists, and since m is at least 1 it cannot match by accident.
    if (m != downsampledMultiplier) {
        downsampledTexture.reset();
        downsampledMultiplier = 0;
    }
    RenderDevice *device = worker->device();
    if (downsampledTexture == nullptr) {
        uint32_t dw, dh;
        downsampledSize(width, height, m, dw, dh);
        // The compute shader writes this texture, hence the storage and unordered-access flags in
        // place of the render-target flag, and a single sample.
        downsampledTexture = device->createTexture(textureDesc(
            dw, dh, oneSample(), colorBufferFormat(usesHDR),
            RenderTextureFlags::STORAGE | RenderTextureFlags::UNORDERED_ACCESS, false));
        if (!valid(downsampledTexture.get())) {
            reportRenderMessagef("Render target %u: its downsampled texture (%ux%u) could not be created.", address, dw,
                                 dh);
            downsampledTexture.reset();
            return;
        }
        downsampledTexture->setName("Render Target Downsampled");
        downsampledMultiplier = m;
    }
    if (downsampleSet == nullptr) {
        auto set = std::make_unique<TextureCopyDescriptorSet>(device);
        if (set->get() == nullptr) {
            return;
        }
        downsampleSet = std::move(set);
    }
    RenderDescriptorSet *set = downsampleSet->get();
    // Written on each call because the set outlives the downsampled texture: a changed multiplier
    // replaces the texture but keeps the set, which would otherwise still name the old one.
    set->setTexture(downsampleSet->gInput, readableTexture(), RenderTextureLayout::SHADER_READ, readableTextureView());
    set->setTexture(downsampleSet->gOutput, downsampledTexture.get(), RenderTextureLayout::GENERAL, nullptr);
    RenderCommandList *list = worker->commandList();
    // resolveNow may have just left the readable texture in a write or resolve layout, so it is
    // moved to SHADER_READ before the filter samples it.
    const RenderTextureBarrier barriers[2] = {{readableTexture(), RenderTextureLayout::SHADER_READ},
                                              {downsampledTexture.get(), RenderTextureLayout::GENERAL}};
    list->barriers(RenderBarrierStages::COMPUTE, nullptr, 0, barriers, 2);
    list->setPipeline(lib.boxFilterPipeline.get());
    list->setComputePipelineLayout(lib.boxFilterLayout.get());
    // The resolution is that of the full-size input, not of the output. Misalignment is horizontal
    // only and comes from downsampleMisalignmentX, not from misalignmentX.
    const BoxFilterCB constants = {{int32_t(width), int32_t(height)},
                                   {int32_t(m), int32_t(m)},
                                   {int32_t(downsampleMisalignmentX), 0}};
    list->setComputePushConstants(0, &constants);
    list->setComputeDescriptorSet(set, 0);
    uint32_t groupsX, groupsY;
    downsampleGroups(width, height, m, groupsX, groupsY);
    list->dispatch(groupsX, groupsY, 1);
}

// Scales both sides, then works out how many pixels bring half the extra width up to a multiple of
// the vertical scale. For 320x240 at scales 4 and 3 the size is 1280x720; uniform scaling by 3
// would give a width of 960, so d = 320 and half of it is 160.
void RenderTarget::computeScaledSize(uint32_t w, uint32_t h, const RenderTargetScale &scale, uint32_t &scaledWidth,
                                     uint32_t &scaledHeight, int32_t &outMisalignmentX) {
    scaledWidth = clampPixels(scale[0] * float(w));
    scaledHeight = clampPixels(scale[1] * float(h));
    const int32_t d = std::abs(int32_t(scaledWidth) - int32_t(clampPixels(scale[1] * float(w))));
    // The vertical scale as a whole number, at least 1 so that the remainders below never divide
    // by zero.
    const int32_t k = std::max<int32_t>(int32_t(lroundf(scale[1])), 1);
    // Continuing with k = 3: 160 % 3 = 1, so the result is 3 - 1 = 2, and 160 + 2 = 162 is a
    // multiple of 3. The outer remainder turns a full k into 0 when half the extra width already
    // divides evenly.
    outMisalignmentX = (k - (d / 2) % k) % k;
}

RenderTargetScale RenderTarget::alignScaleToEvenWidth(uint32_t w, RenderTargetScale scale) {
    if (w == 0) {
        return scale; // no width to align
    }
    // Uses the same rounding and limits as computeScaledSize, so the width made even here is the
    // width computed there later. Adding 1 cannot pass the limit, since 16384 is itself even.
    uint32_t n = clampPixels(scale[0] * float(w));
    if (n % 2 != 0) {
        n++;
    }
    // Recomputed even when n was already even, so the scale then stands for a whole number of
    // pixels. A width of 321 at scale 3 gives 963, raised to 964, and the scale becomes 964 / 321,
    // about 3.003.
    scale[0] = float(n) / float(w);
    return scale;
}

// RenderTargetManager

RenderTarget &RenderTargetManager::get(const RenderTargetKey &key, bool ignoreOverrides) {
    const uint64_t hash = key.hash();
    if (!ignoreOverrides) {
        // An override wins even when an owned target exists for the key; that owned target stays
        // in the map and is returned again once the override is removed.
        auto found = overrides.find(hash);
        if (found != overrides.end()) {
            return *found->second;
        }
    }
    std::unique_ptr<RenderTarget> &target = targets[hash];
    if (target == nullptr) {
        // The current multisampling and HDR choice are copied in at this moment, so later setter
        // calls affect only targets created afterwards. The target has no textures until it is set
        // up. Being held by pointer, it keeps its address while the map grows.
        target = std::make_unique<RenderTarget>(key.address, key.usage, multisampling, usesHDR);
    }
    return *target;
}

void RenderTargetManager::setOverride(const RenderTargetKey &key, RenderTarget *target) {
    // Stores a plain pointer without taking ownership: the caller has to keep the target alive
    // until the override is removed or replaced.
    overrides[key.hash()] = target;
}

void RenderTargetManager::removeOverride(const RenderTargetKey &key) { overrides.erase(key.hash()); }

// RenderFramebufferCache

bool RenderFramebufferCache::build(Entry &entry) {
    entry.framebuffer.reset();
    entry.readOnlyDepthFramebuffer.reset();
    const RenderTexture *colorAttachment = entry.colorTarget != nullptr ? entry.colorTarget->texture.get() : nullptr;
    const RenderTexture *depthAttachment = entry.depthTarget != nullptr ? entry.depthTarget->texture.get() : nullptr;
    // A null target is allowed and just omits that attachment, but a target that is present
    // without a texture counts as a failure.
    bool ok = (entry.colorTarget == nullptr || colorAttachment != nullptr) &&
              (entry.depthTarget == nullptr || depthAttachment != nullptr);
    if (ok) {
        RenderFramebufferDesc desc;
        desc.colorAttachments = colorAttachment != nullptr ? &colorAttachment : nullptr;
        desc.colorAttachmentsCount = colorAttachment != nullptr ? 1 : 0;
        desc.depthAttachment = depthAttachment;
        entry.framebuffer = device->createFramebuffer(desc);
        ok = entry.framebuffer != nullptr && entry.framebuffer->isValid();
        if (ok && depthAttachment != nullptr) {
            // The same attachments are used again with depth marked read-only, for passes that
            // test against depth without writing it.
            desc.depthAttachmentReadOnly = true;
            entry.readOnlyDepthFramebuffer = device->createFramebuffer(desc);
            ok = entry.readOnlyDepthFramebuffer != nullptr && entry.readOnlyDepthFramebuffer->isValid();
        }
    }
    if (!ok) {
        reportRenderMessagef("Framebuffer of colour target %u and depth target %u could not be created.",
                             entry.colorTarget != nullptr ? entry.colorTarget->address : 0,
                             entry.depthTarget != nullptr ? entry.depthTarget->address : 0);
        return false;
    }
    // Recorded only after success; these are the counts get compares on the next lookup, with 0
    // standing for an absent target.
    entry.colorTargetRevision = entry.colorTarget != nullptr ? entry.colorTarget->textureRevision : 0;
    entry.depthTargetRevision = entry.depthTarget != nullptr ? entry.depthTarget->textureRevision : 0;
    return true;
}

// Looks the entry up by hash and trusts it only if both target pointers and both revisions still
// match. The returned pointer survives later insertions, as unordered_map does not move its
// elements, but not the erasing of that entry. A rebuild replaces the framebuffers inside it, so
// fetch them anew rather than keeping them.
const RenderFramebufferCache::Entry *RenderFramebufferCache::get(const RenderFramebufferKey &key,
                                                                 RenderTarget *colorTarget,
                                                                 RenderTarget *depthTarget) {
    const uint64_t hash = key.hash();
    auto found = entries.find(hash);
    if (found != entries.end()) {
        Entry &entry = found->second;
        const uint64_t colorRevision = colorTarget != nullptr ? colorTarget->textureRevision : 0;
        const uint64_t depthRevision = depthTarget != nullptr ? depthTarget->textureRevision : 0;
        if (entry.colorTarget == colorTarget && entry.depthTarget == depthTarget &&
            entry.colorTargetRevision == colorRevision && entry.depthTargetRevision == depthRevision) {
            return &entry;
        }
        // A target's textures were replaced since: the framebuffers would bind destroyed textures.
        entry.colorTarget = colorTarget;
        entry.depthTarget = depthTarget;
        if (!build(entry)) {
            entries.erase(found);
            return nullptr;
        }
        return &entry;
    }
    // Inserts an empty entry for build to fill. It is erased again on failure, so the next request
    // starts over instead of finding an entry without framebuffers.
    Entry &entry = entries[hash];
    entry.key = key;
    entry.colorTarget = colorTarget;
    entry.depthTarget = depthTarget;
    if (!build(entry)) {
        entries.erase(hash);
        return nullptr;
    }
    return &entry;
}

// Call this before a target is destroyed. Entries recognise a target by its address and revision
// count, and a new target placed at the same address with an equal count would be taken for the
// old one.
void RenderFramebufferCache::removeTarget(const RenderTarget *target) {
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.colorTarget == target || it->second.depthTarget == target) {
            // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
            // steps forward itself only when nothing was removed.
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace Vexel
