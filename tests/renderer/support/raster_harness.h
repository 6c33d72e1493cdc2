#pragma once
// Draws primitives through the raster pipelines on a device and reads the targets back: a colour
// target pre-filled with a memory colour and a depth target pre-filled with a depth, optional
// per-primitive fills of both, then each primitive with its own RenderParams, RDPParams, tiles
// and highlight colour (primitive i is draw call i: render index and instance index i), with the
// ubershader variant of its words or a pipeline of the caller's. A decal primitive reads the
// depth target through a read-only depth state; any other primitive writes it.
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "renderer/rhi/render_utilities.h"
#include "renderer/shaders/display_records.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/raster_records.h"

namespace Vexel {
class RasterUbershader;
class ShaderLibrary;
}  // namespace Vexel

namespace rastertest {

using Color = std::array<float, 4>;

struct RasterVertex {
    float position[4];
    float uv[2];
    float color[4];
};

// Two triangles over [x0, x1) x [y0, y1) of native pixels at depth z (w = 1), one colour: the
// vertices of a triangle draw call. Each vertex lands on the pixel centre after the half-pixel
// offset, so the pixels x0 .. x1 - 1 are covered.
std::vector<RasterVertex> pixelRectangle(float x0, float y0, float x1, float y1, float z, const Color &color);
// The same rectangle in clip space of a width x height framebuffer, for a draw call with the
// rect flag.
std::vector<RasterVertex> clipRectangle(float x0, float y0, float x1, float y1, float z, const Color &color,
                                        uint32_t width, uint32_t height);

struct RasterPrimitive {
    Vexel::RenderParams params{};
    Vexel::RDPParams rdp{};
    std::vector<RasterVertex> vertices;  // a triangle list
    std::vector<Vexel::RDPTile> tiles;   // with their GPU records, one each
    std::vector<Vexel::GPUTile> gpuTiles;
    uint32_t highlightColor = 0;
    const Vexel::RenderPipeline *pipeline = nullptr;  // null: the ubershader variant of params
    // Drawn again over the primitive, in order, with its render index (the post-blend passes).
    std::vector<const Vexel::RenderPipeline *> overdraws;
    // Cleared into the targets (native pixels) before any primitive is drawn.
    struct Fill {
        Vexel::RenderRect rect;
        Color memory;
        float depth;
    };
    std::optional<Fill> fill;
};

struct RasterFrame {
    uint32_t width = 8;  // native pixels
    uint32_t height = 8;
    float resolutionScale = 1.0f;  // target pixels per native pixel
    uint32_t sampleCount = 1;      // that of the pipelines drawn with
    Color memory{0, 0, 0, 0};
    float depth = 1.0f;
    Vexel::FrameParams frameParams{0, 0, 1.0f};
};

struct RasterImage {
    uint32_t width = 0;  // target pixels
    uint32_t height = 0;
    std::vector<Color> color;  // resolved when multisampled
    std::vector<float> depth;  // empty when multisampled

    const Color &pixel(uint32_t x, uint32_t y) const { return color[size_t(y) * width + x]; }
    float depthAt(uint32_t x, uint32_t y) const { return depth[size_t(y) * width + x]; }
};

// A texture of the description holding the bytes (its levels one after the other), left in the
// shader-read layout.
std::unique_ptr<Vexel::RenderTexture> uploadTexture(Vexel::RenderWorker *worker, const Vexel::RenderTextureDesc &desc,
                                                    std::span<const uint8_t> bytes);
// An RGBA8 texture of the texels: its levels one after the other, each row by row, every level
// half the one before (at least 1 x 1).
std::unique_ptr<Vexel::RenderTexture> uploadRGBA8(Vexel::RenderWorker *worker, uint32_t width, uint32_t height,
                                                  std::span<const Color> texels, uint32_t mipLevels = 1);

class RasterHarness {
public:
    RasterHarness(Vexel::RenderWorker *worker, const Vexel::RasterUbershader &ubershader,
                  const Vexel::ShaderLibrary &library);
    ~RasterHarness();

    RasterImage draw(const RasterFrame &frame, std::span<const RasterPrimitive> primitives);

    // An RGBA8 texture (as uploadRGBA8 makes it) at `index` of set 1.
    void bindTexture(uint32_t index, uint32_t width, uint32_t height, std::span<const Color> texels,
                     uint32_t mipLevels = 1);
    // A texture-memory image at `index` of set 2.
    void bindTMEM(uint32_t index, std::span<const uint8_t, 4096> bytes);

    // Sets 1 and 2 of every draw; tests bind their textures into them. Every index of set 2
    // that a test does not bind holds zeroed texture memory.
    Vexel::RasterTexturesDescriptorSet textures;
    Vexel::RasterTexturesDescriptorSet tmem;
    // The wall time of the last draw's primitives on the device: from executing their command
    // list to its fence.
    std::chrono::nanoseconds lastExecution{};

private:
    std::vector<std::unique_ptr<Vexel::RenderTexture>> textures_;
    Vexel::RenderWorker *worker_;
    Vexel::RenderDevice *device_;
    const Vexel::RasterUbershader &ubershader_;
    const Vexel::ShaderLibrary &library_;
};

}  // namespace rastertest
