// The GPU side of the texture pool (its bookkeeping lives with the frame record): textures and
// descriptor sets of new pairs.
#include <memory>

#include "renderer/rhi/render_utilities.h"
#include "renderer/display/workload.h"
#include "renderer/frame/render_target.h"
#include "renderer/rhi/render_report.h"

namespace Vexel {

// Looks for a free entry of this kind and size first, and only on a miss inserts a new one and
// builds its two textures and two descriptor sets. Kind 0 is colour, any other value depth. A null
// return means creation failed and the entry has been removed again, so callers must check the
// result.
PooledTexture *TexturePool::get(RenderWorker *worker, uint32_t kind, uint32_t width, uint32_t height, bool usesHDR) {
    if (PooledTexture *free = takeFree(kind, width, height)) {
        return free;
    }
    PooledTexture &entry = insert(kind, width, height);
    RenderDevice *device = worker->device();
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = entry.width;
    desc.height = entry.height;
    desc.depthOrArraySize = 1;
    desc.mipLevels = 1;
    desc.format = kind == 0 ? RenderTarget::colorBufferFormat(usesHDR) : RenderFormat::R32_FLOAT;
    desc.flags = RenderTextureFlags::STORAGE | RenderTextureFlags::UNORDERED_ACCESS;
    desc.committed = false;
    entry.texture = device->createTexture(desc);
    // The mask reuses the descriptor with only the format changed, so its size and flags match the
    // main texture's.
    desc.format = RenderFormat::R8_UINT;
    entry.maskTexture = device->createTexture(desc);
    bool ok = entry.texture != nullptr && entry.texture->isValid() && entry.maskTexture != nullptr &&
              entry.maskTexture->isValid();
    // The sets are made only once both textures are valid, since they are filled with those
    // textures below.
    if (ok) {
        entry.drawChangesSet = std::make_unique<FramebufferDrawChangesDescriptorSet>(device);
        entry.compareOutputSet = std::make_unique<FramebufferCompareOutputDescriptorSet>(device);
        ok = entry.drawChangesSet->get() != nullptr && entry.compareOutputSet->get() != nullptr;
    }
    if (!ok) {
        // Reported before the erase, because entry refers into the pool and its size can't be read
        // afterwards.
        reportRenderMessagef("Texture pool could not create a %s pair of %ux%u.", kind == 0 ? "colour" : "depth",
                             entry.width, entry.height);
        entries.erase(entry.id);
        return nullptr;
    }
    // The one texture goes into both the colour and the depth binding, whatever the kind, so no
    // binding is left unset. The sets are filled only here: a reused entry returned earlier keeps
    // its bindings.
    RenderDescriptorSet *draw = entry.drawChangesSet->get();
    draw->setTexture(entry.drawChangesSet->gColor, entry.texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    draw->setTexture(entry.drawChangesSet->gDepth, entry.texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    draw->setTexture(entry.drawChangesSet->gBoolean, entry.maskTexture.get(), RenderTextureLayout::SHADER_READ,
                     nullptr);
    // This set names the same two textures in the GENERAL layout, where the draw set expects
    // SHADER_READ. They therefore need a layout transition between being written through this set
    // and read through the other.
    RenderDescriptorSet *compare = entry.compareOutputSet->get();
    compare->setTexture(entry.compareOutputSet->gOutputChangeColor, entry.texture.get(), RenderTextureLayout::GENERAL,
                        nullptr);
    compare->setTexture(entry.compareOutputSet->gOutputChangeDepth, entry.texture.get(), RenderTextureLayout::GENERAL,
                        nullptr);
    compare->setTexture(entry.compareOutputSet->gOutputChangeBoolean, entry.maskTexture.get(),
                        RenderTextureLayout::GENERAL, nullptr);
    return &entry;
}

} // namespace Vexel
