/*
 * Renders a list of primitives off screen and returns the colour and depth as CPU vectors. The
 * rectangle helpers make vertices; draw flattens all primitives into shared buffers, records the
 * clears, fills and draws in one command list, resolves a multisampled target and converts the
 * copied texels to floats. A Recorder owns the GPU objects of a single call, while the harness
 * keeps its textures and descriptor sets 1 and 2 between draws. Textures therefore have to be
 * bound before the draw that samples them.
 */
#include "tests/renderer/support/raster_harness.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "renderer/frame/render_target.h"
#include "renderer/rhi/render_format.h"
#include "renderer/shaders/raster_ubershader.h"
#include "renderer/shaders/shader_library.h"
#include "tests/renderer/support/lavapipe_fixture.h"

namespace rastertest {

using namespace Vexel;

namespace {

// Coordinates are taken as given, so the caller decides whether they mean pixels or clip space.
// The uv runs from (0, 0) at the first corner to (1, 1) at the opposite one.
std::vector<RasterVertex> rectangle(float x0, float y0, float x1, float y1, float z, const Color &color) {
    auto vertex = [&](float x, float y, float u, float v) {
        return RasterVertex{{x, y, z, 1.0f}, {u, v}, {color[0], color[1], color[2], color[3]}};
    };
    const RasterVertex a = vertex(x0, y0, 0, 0), b = vertex(x1, y0, 1, 0), c = vertex(x0, y1, 0, 1),
                       d = vertex(x1, y1, 1, 1);
    return {a, b, c, c, b, d};
}

// Owns the buffers, textures and framebuffers made for one call and hands out raw pointers to
// them. The pointers stay valid while the recorder lives, since growing a vector moves the
// unique_ptrs and not the objects. It must therefore outlive the GPU work that uses them.
class Recorder {
public:
    Recorder(RenderDevice *device) : device_(device) {}

    // Creates an upload buffer holding the values, zero-filled past their end. The size is the
    // larger of the data, minimumSize and one byte, so an empty vector still gives a usable
    // buffer: no values with a minimum of 256 give 256 zero bytes.
    template <typename T>
    RenderBuffer *buffer(const std::vector<T> &values, RenderBufferFlags flags, size_t minimumSize = 0) {
        RenderBufferDesc desc;
        desc.size = std::max(values.size() * sizeof(T), std::max<size_t>(minimumSize, 1));
        desc.heapType = RenderHeapType::UPLOAD;
        desc.flags = flags;
        std::unique_ptr<RenderBuffer> &buffer = buffers_.emplace_back(device_->createBuffer(desc));
        uint8_t *mapped = static_cast<uint8_t *>(buffer->map(0, nullptr));
        std::memset(mapped, 0, desc.size);
        if (!values.empty()) std::memcpy(mapped, values.data(), values.size() * sizeof(T));
        buffer->unmap(0, nullptr);
        return buffer.get();
    }

    RenderTexture *texture(uint32_t width, uint32_t height, RenderFormat format, RenderTextureFlags flags,
                           uint32_t samples) {
        return textures_.emplace_back(vulkantest::createTexture2D(device_, width, height, format, flags, samples)).get();
    }

    RenderBuffer *readback(size_t size) {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = RenderHeapType::READBACK;
        return buffers_.emplace_back(device_->createBuffer(desc)).get();
    }

    RenderFramebuffer *framebuffer(RenderTexture *color, RenderTexture *depth, bool readOnlyDepth) {
        const RenderTexture *colors[] = {color};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        desc.depthAttachment = depth;
        desc.depthAttachmentReadOnly = readOnlyDepth;
        return framebuffers_.emplace_back(device_->createFramebuffer(desc)).get();
    }

private:
    RenderDevice *device_;
    std::vector<std::unique_ptr<RenderBuffer>> buffers_;
    std::vector<std::unique_ptr<RenderTexture>> textures_;
    // Declared last and so destroyed first, before the textures the framebuffers were made from.
    std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers_;
};

// Bits 10 and 11 of omL both have to be set: 0xC00 is a decal, 0x400 or 0x800 alone is not.
bool isDecal(const RenderParams &params) { return ((params.omL >> 10) & 3u) == 3u; }

// Texture memory as the texture cache keeps it: one row of 4,096 unsigned bytes.
RenderTextureDesc tmemDesc() {
    return RenderTarget::textureDesc(4096, 1, RenderMultisampling(), RenderFormat::R8_UINT, RenderTextureFlags::NONE,
                                     false);
}

}  // namespace

// Copies the levels through one staging buffer. The bytes must cover every level of desc with no
// padding between rows or levels, because the size is not checked here.
std::unique_ptr<RenderTexture> uploadTexture(RenderWorker *worker, const RenderTextureDesc &desc,
                                             std::span<const uint8_t> bytes) {
    RenderDevice *device = worker->device();
    std::unique_ptr<RenderTexture> texture = device->createTexture(desc);
    // Declared before the execution, so that destruction in reverse order ends the execution
    // before the staging buffer is freed.
    Recorder recorder(device);
    RenderBuffer *staging = recorder.buffer(std::vector<uint8_t>(bytes.begin(), bytes.end()), RenderBufferFlags::NONE);
    RenderWorkerExecution execution(worker);
    RenderCommandList *list = execution.commandList();
    const RenderTextureBarrier toCopy = {texture.get(), RenderTextureLayout::COPY_DEST};
    list->barriers(RenderBarrierStages::COPY, nullptr, 0, &toCopy, 1);
    const uint32_t texelSize = RenderFormatSize(desc.format);
    // Advances by the packed size of each level: a 4 x 4 texture of four-byte texels with three
    // levels has them at bytes 0, 64 and 80.
    uint32_t offset = 0;
    for (uint32_t level = 0; level < desc.mipLevels; ++level) {
        const uint32_t width = std::max(desc.width >> level, 1u), height = std::max(desc.height >> level, 1u);
        RenderTextureCopyLocation src;
        src.buffer = staging;
        src.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        src.placedFootprint.format = desc.format;
        src.placedFootprint.width = width;
        src.placedFootprint.height = height;
        src.placedFootprint.depth = 1;
        src.placedFootprint.rowWidth = width;
        src.placedFootprint.offset = offset;
        RenderTextureCopyLocation dst;
        dst.texture = texture.get();
        dst.type = RenderTextureCopyType::SUBRESOURCE;
        dst.subresource.index = level;
        list->copyTextureRegion(dst, src, 0, 0, 0, nullptr);
        offset += width * height * texelSize;
    }
    const RenderTextureBarrier toRead = {texture.get(), RenderTextureLayout::SHADER_READ};
    list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &toRead, 1);
    return texture;
}

std::unique_ptr<RenderTexture> uploadRGBA8(RenderWorker *worker, uint32_t width, uint32_t height,
                                           std::span<const Color> texels, uint32_t mipLevels) {
    RenderTextureDesc desc = RenderTarget::textureDesc(width, height, RenderMultisampling(),
                                                       RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE, false);
    desc.mipLevels = uint16_t(mipLevels);
    std::vector<uint8_t> bytes;
    for (const Color &texel : texels) {
        // Clamping comes before the conversion so that a value outside 0 to 1 cannot wrap round in
        // a byte; 0.5 becomes 127.5 and rounds to 128.
        for (float channel : texel) bytes.push_back(uint8_t(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255.0f)));
    }
    return uploadTexture(worker, desc, bytes);
}

std::vector<RasterVertex> pixelRectangle(float x0, float y0, float x1, float y1, float z, const Color &color) {
    return rectangle(x0, y0, x1, y1, z, color);
}

std::vector<RasterVertex> clipRectangle(float x0, float y0, float x1, float y1, float z, const Color &color,
                                        uint32_t width, uint32_t height) {
    auto clipX = [&](float x) { return x / float(width) * 2.0f - 1.0f; };
    // Pixel rows run down and clip y runs up, hence the flip: y = 0 gives 1 and y = height gives
    // -1.
    auto clipY = [&](float y) { return 1.0f - y / float(height) * 2.0f; };
    return rectangle(clipX(x0), clipY(y0), clipX(x1), clipY(y1), z, color);
}

RasterHarness::RasterHarness(RenderWorker *worker, const RasterUbershader &ubershader, const ShaderLibrary &library)
    : textures(worker->device(), 0),
      tmem(worker->device(), 0),
      worker_(worker),
      device_(worker->device()),
      ubershader_(ubershader),
      library_(library) {
    // tmem.fill points the slots at one shared image, and bindTMEM later replaces single slots.
    const std::array<uint8_t, 4096> zeroed{};
    tmem.fill(textures_.emplace_back(uploadTexture(worker_, tmemDesc(), zeroed)).get());
}

RasterHarness::~RasterHarness() = default;

void RasterHarness::bindTexture(uint32_t index, uint32_t width, uint32_t height, std::span<const Color> texels,
                                uint32_t mipLevels) {
    // Textures are added here and not removed, so rebinding an index leaves the earlier texture
    // alive until the harness is destroyed.
    std::unique_ptr<RenderTexture> &texture =
        textures_.emplace_back(uploadRGBA8(worker_, width, height, texels, mipLevels));
    textures.get()->setTexture(textures.gTextures + index, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
}

void RasterHarness::bindTMEM(uint32_t index, std::span<const uint8_t, 4096> bytes) {
    std::unique_ptr<RenderTexture> &texture = textures_.emplace_back(uploadTexture(worker_, tmemDesc(), bytes));
    tmem.get()->setTexture(tmem.gTextures + index, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
}

// Each submission is finished before the next stage begins. The GPU objects made here belong to
// the local recorder and go when the call returns.
RasterImage RasterHarness::draw(const RasterFrame &frame, std::span<const RasterPrimitive> primitives) {
    Recorder recorder(device_);
    // The product is cut to a whole number, so 5 native pixels at scale 1.5 give 7 target pixels.
    const uint32_t width = uint32_t(float(frame.width) * frame.resolutionScale);
    const uint32_t height = uint32_t(float(frame.height) * frame.resolutionScale);
    const uint32_t samples = frame.sampleCount;
    const RenderFormat colorFormat = RenderTarget::colorBufferFormat(library_.usesHDR);
    const RenderFormat depthFormat = RenderTarget::depthBufferFormat();
    RenderTexture *color = recorder.texture(width, height, colorFormat, RenderTextureFlags::RENDER_TARGET, samples);
    RenderTexture *depth = recorder.texture(width, height, depthFormat, RenderTextureFlags::DEPTH_TARGET, samples);
    // Bound as the background depth for primitives that write depth, because the real depth target
    // is then in its write layout and cannot be described as DEPTH_READ.
    RenderTexture *dummyDepth = recorder.texture(4, 4, depthFormat, RenderTextureFlags::DEPTH_TARGET, samples);
    RenderFramebuffer *writable = recorder.framebuffer(color, depth, false);
    RenderFramebuffer *readOnly = recorder.framebuffer(color, depth, true);

    // The per-draw records: draw call i is primitive i.
    std::vector<float> positions, uvs, colors;
    std::vector<RenderParams> params;
    std::vector<RDPParams> rdp;
    std::vector<RenderIndices> indices;
    std::vector<RDPTile> tiles;
    std::vector<GPUTile> gpuTiles;
    std::vector<uint32_t> firstVertex;
    for (uint32_t i = 0; i < primitives.size(); ++i) {
        const RasterPrimitive &primitive = primitives[i];
        // Four floats per position turn the float count into a vertex index. Two rectangles of six
        // vertices give 0, 6 and, with the closing entry after the loop, 12, so a vertex count is
        // the difference of two neighbours.
        firstVertex.push_back(uint32_t(positions.size() / 4));
        for (const RasterVertex &v : primitive.vertices) {
            positions.insert(positions.end(), v.position, v.position + 4);
            uvs.insert(uvs.end(), v.uv, v.uv + 2);
            colors.insert(colors.end(), v.color, v.color + 4);
        }
        params.push_back(primitive.params);
        rdp.push_back(primitive.rdp);
        // Taken before this primitive's tiles are appended, so tiles.size() is the index of its
        // first one: primitives with 2 and 1 tiles start at 0 and 2. The GPU records share that
        // start, so gpuTiles needs one entry per tile or later primitives read the wrong ones.
        indices.push_back({i, 0, uint32_t(tiles.size()), uint32_t(primitive.tiles.size()), primitive.highlightColor});
        tiles.insert(tiles.end(), primitive.tiles.begin(), primitive.tiles.end());
        gpuTiles.insert(gpuTiles.end(), primitive.gpuTiles.begin(), primitive.gpuTiles.end());
    }
    firstVertex.push_back(uint32_t(positions.size() / 4));
    const RenderBufferFlags vertexFlags = RenderBufferFlags::VERTEX;
    const RenderBufferFlags storage = RenderBufferFlags::STORAGE;
    RenderBuffer *positionBuffer = recorder.buffer(positions, vertexFlags);
    RenderBuffer *uvBuffer = recorder.buffer(uvs, vertexFlags);
    RenderBuffer *colorBuffer = recorder.buffer(colors, vertexFlags);
    const FramebufferParams fbParams = {{float(frame.width), float(frame.height)},
                                        {frame.resolutionScale, frame.resolutionScale},
                                        0.0f};
    // Padded to 256 bytes because the descriptor below covers 256 whatever the size of the struct.
    RenderBuffer *fbBuffer = recorder.buffer(std::vector<FramebufferParams>{fbParams}, RenderBufferFlags::CONSTANT, 256);
    RenderBuffer *frameBuffer =
        recorder.buffer(std::vector<FrameParams>{frame.frameParams}, RenderBufferFlags::CONSTANT, 256);
    RenderBuffer *rtBuffer = recorder.buffer(std::vector<uint8_t>(), RenderBufferFlags::CONSTANT, 256);
    RenderBuffer *paramsBuffer = recorder.buffer(params, storage);
    RenderBuffer *rdpBuffer = recorder.buffer(rdp, storage);
    RenderBuffer *indicesBuffer = recorder.buffer(indices, storage);
    // One record is the minimum: primitives without tiles leave the vector empty, while the
    // structured view still spans one stride.
    RenderBuffer *tilesBuffer = recorder.buffer(tiles, storage, sizeof(RDPTile));
    RenderBuffer *gpuTilesBuffer = recorder.buffer(gpuTiles, storage, sizeof(GPUTile));

    RasterSamplersDescriptorSet samplers(library_, device_->getCapabilities().raytracing, device_);
    RenderDescriptorSet *set0 = samplers.get();
    auto structured = [&](uint32_t index, RenderBuffer *buffer, size_t count, uint32_t stride) {
        const RenderBufferStructuredView view = {stride, 0};
        set0->setBuffer(index, buffer, std::max<size_t>(count, 1) * stride, &view, nullptr);
    };
    set0->setBuffer(samplers.FrParams, frameBuffer, 256, nullptr, nullptr);
    set0->setBuffer(samplers.RtParams, rtBuffer, 256, nullptr, nullptr);
    structured(samplers.instanceRDPParams, rdpBuffer, rdp.size(), sizeof(RDPParams));
    structured(samplers.RDPTiles, tilesBuffer, tiles.size(), sizeof(RDPTile));
    structured(samplers.GPUTiles, gpuTilesBuffer, gpuTiles.size(), sizeof(GPUTile));
    structured(samplers.instanceRenderIndices, indicesBuffer, indices.size(), sizeof(RenderIndices));
    structured(samplers.DynamicRenderParams, paramsBuffer, params.size(), sizeof(RenderParams));
    // Set 3 in two forms that differ only in the background depth, since the choice can change
    // from one primitive to the next.
    RasterConstantsDescriptorSet withDepth(device_), withoutDepth(device_);
    for (RasterConstantsDescriptorSet *set : {&withDepth, &withoutDepth}) {
        set->get()->setBuffer(set->FbParams, fbBuffer, 256, nullptr, nullptr);
    }
    withDepth.get()->setTexture(withDepth.gBackgroundDepth, depth, RenderTextureLayout::DEPTH_READ, nullptr);
    withoutDepth.get()->setTexture(withoutDepth.gBackgroundDepth, dummyDepth, RenderTextureLayout::DEPTH_READ, nullptr);

    const uint32_t positionsSize = uint32_t(std::max<size_t>(positions.size() * 4, 1));
    const RenderVertexBufferView vertexViews[] = {{positionBuffer, positionsSize},
                                                  {uvBuffer, uint32_t(std::max<size_t>(uvs.size() * 4, 1))},
                                                  {colorBuffer, uint32_t(std::max<size_t>(colors.size() * 4, 1))}};
    RenderViewport viewport;
    viewport.width = float(width);
    viewport.height = float(height);
    const RenderRect scissor = {0, 0, int32_t(width), int32_t(height)};
    const RenderRect whole = scissor;
    const float scale = frame.resolutionScale;

    RenderTexture *resolved = color;
    {
        // Begin, end, execute and wait are spelled out here instead of using
        // RenderWorkerExecution, which lets the clock bracket the execution without the recording.
        RenderCommandList *list = worker_->commandList();
        list->begin();
        const RenderTextureBarrier toWrite[] = {{color, RenderTextureLayout::COLOR_WRITE},
                                                {depth, RenderTextureLayout::DEPTH_WRITE},
                                                {dummyDepth, RenderTextureLayout::DEPTH_READ}};
        list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, toWrite, 3);
        list->setFramebuffer(writable);
        list->clearColor(0, {frame.memory[0], frame.memory[1], frame.memory[2], frame.memory[3]}, &whole, 1);
        list->clearDepth(true, frame.depth, &whole, 1);
        // All fills are made before the first draw, so a fill belonging to a later primitive
        // cannot erase what an earlier one drew. Where fills overlap, the later one stays.
        for (const RasterPrimitive &primitive : primitives) {
            if (!primitive.fill) continue;
            const RasterPrimitive::Fill &fill = *primitive.fill;
            // Native edges are scaled and cut to whole target pixels: 2 to 6 at scale 2 becomes 4
            // to 12.
            const RenderRect rect = {int32_t(float(fill.rect.left) * scale), int32_t(float(fill.rect.top) * scale),
                                     int32_t(float(fill.rect.right) * scale), int32_t(float(fill.rect.bottom) * scale)};
            list->clearColor(0, {fill.memory[0], fill.memory[1], fill.memory[2], fill.memory[3]}, &rect, 1);
            list->clearDepth(true, fill.depth, &rect, 1);
        }
        bool depthReadOnly = false;
        for (uint32_t i = 0; i < primitives.size(); ++i) {
            const RasterPrimitive &primitive = primitives[i];
            const RenderPipeline *pipeline =
                primitive.pipeline != nullptr ? primitive.pipeline : ubershader_.getPipeline(primitive.params);
            // Runs when the use of depth changes, and i == 0 forces the first setup, which the
            // initial false would otherwise skip for a primitive that is not a decal. For plain,
            // decal, decal, plain it runs at 0, 1 and 3. The barrier and the framebuffer must
            // change together, or the attachment and the image layout would disagree.
            if (i == 0 || isDecal(primitive.params) != depthReadOnly) {
                depthReadOnly = isDecal(primitive.params);
                const RenderTextureBarrier toDepth = {
                    depth, depthReadOnly ? RenderTextureLayout::DEPTH_READ : RenderTextureLayout::DEPTH_WRITE};
                list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &toDepth, 1);
                list->setFramebuffer(depthReadOnly ? readOnly : writable);
                list->setViewports(&viewport, 1);
                list->setScissors(&scissor, 1);
            }
            list->setGraphicsPipelineLayout(ubershader_.pipelineLayout.get());
            list->setGraphicsDescriptorSet(set0, 0);
            list->setGraphicsDescriptorSet(textures.get(), 1);
            list->setGraphicsDescriptorSet(tmem.get(), 2);
            // Follows the same flag as the barrier: the real depth is bound for sampling only
            // while it is in DEPTH_READ.
            list->setGraphicsDescriptorSet(depthReadOnly ? withDepth.get() : withoutDepth.get(), 3);
            // Clip space is 2 wide, so 1 / width is half a target pixel: 0.125 at 8 pixels, where
            // a whole one is 0.25. The y part is negative because clip y runs up.
            const RasterParams push = {i, {1.0f / viewport.width, -1.0f / viewport.height}};
            list->setGraphicsPushConstants(0, &push);
            list->setVertexBuffers(0, vertexViews, 3, rasterInputSlots);
            // The overdraws repeat the same vertices under the same sets and push constants, so
            // each of them has to accept the ubershader's pipeline layout.
            std::vector<const RenderPipeline *> drawn = {pipeline};
            drawn.insert(drawn.end(), primitive.overdraws.begin(), primitive.overdraws.end());
            for (const RenderPipeline *each : drawn) {
                list->setPipeline(each);
                list->drawInstanced(firstVertex[i + 1] - firstVertex[i], 1, firstVertex[i], 0);
            }
        }
        list->setFramebuffer(nullptr);
        list->end();
        // Read after recording has finished, so the span covers the submission and the wait, not
        // the CPU time of building the list.
        const Timestamp::TimePoint start = Timestamp::now();
        worker_->execute();
        worker_->wait();
        lastExecution = Timestamp::now() - start;
    }
    if (samples > 1) {
        // In a submission of its own: lavapipe faults resolving in the one that drew.
        RenderWorkerExecution execution(worker_);
        RenderCommandList *list = execution.commandList();
        resolved = recorder.texture(width, height, colorFormat, RenderTextureFlags::NONE, 1);
        const RenderTextureBarrier toResolve[] = {{color, RenderTextureLayout::RESOLVE_SOURCE},
                                                  {resolved, RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(RenderBarrierStages::COPY, nullptr, 0, toResolve, 2);
        list->resolveTexture(resolved, color);
    }

    RasterImage image;
    image.width = width;
    image.height = height;
    // Eight bytes means 16-bit channels; otherwise the unpacking below reads four channels of 8
    // bits.
    const size_t texelSize = RenderFormatSize(colorFormat);
    RenderBuffer *colorReadback = recorder.readback(size_t(width) * height * texelSize);
    RenderBuffer *depthReadback = recorder.readback(size_t(width) * height * 4);
    {
        // Goes out of scope before the buffers are mapped; the reads below count on the copies
        // having finished by then.
        RenderWorkerExecution execution(worker_);
        vulkantest::copyTextureOut(execution.commandList(), resolved, colorFormat, width, height, colorReadback);
        if (samples == 1) vulkantest::copyTextureOut(execution.commandList(), depth, depthFormat, width, height, depthReadback);
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(colorReadback->map(0, nullptr));
    image.color.resize(size_t(width) * height);
    for (size_t p = 0; p < image.color.size(); ++p) {
        for (int k = 0; k < 4; ++k) {
            if (texelSize == 8) {
                uint16_t value;
                // Channel k of texel p starts at p * 8 + k * 2, so blue of texel 1 is at byte 12.
                // The memcpy reads it without assuming alignment.
                std::memcpy(&value, bytes + p * 8 + k * 2, 2);
                image.color[p][k] = float(value) / 65535.0f;
            } else {
                image.color[p][k] = float(bytes[p * 4 + k]) / 255.0f;
            }
        }
    }
    colorReadback->unmap(0, nullptr);
    if (samples == 1) {
        image.depth.resize(size_t(width) * height);
        // Rows are expected tightly packed, and each four-byte depth is taken over as a float
        // without conversion.
        std::memcpy(image.depth.data(), depthReadback->map(0, nullptr), image.depth.size() * 4);
        depthReadback->unmap(0, nullptr);
    }
    return image;
}

}  // namespace rastertest
