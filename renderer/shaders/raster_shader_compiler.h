#pragma once

// The owner of the raster ubershader and the submission point for specialised raster shaders:
// each distinct ShaderDescription a frame uses is queued once (by its hash) until the cache is
// cleared. No compiler threads run yet, so nothing is ever compiled: getGPUShader answers null
// and every draw call is drawn with the ubershader.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "renderer/rhi/render_interface.h"
#include "renderer/shaders/raster_ubershader.h"
#include "renderer/shaders/render_params.h"

namespace Vexel {

class ShaderLibrary;

// One specialised shader: its description and its pipeline.
struct RasterShader {
    ShaderDescription description;
    RenderDevice *device = nullptr;
    std::unique_ptr<RenderPipeline> pipeline;
};

class RasterShaderCompiler {
public:
    // The application passes hardware threads / 2 (at least 1) compiler threads and hardware
    // threads - 2 (at least 1) ubershader builder threads.
    RasterShaderCompiler(uint32_t threadCount, uint32_t ubershaderThreadCount);
    RasterShaderCompiler(const RasterShaderCompiler &) = delete;
    RasterShaderCompiler &operator=(const RasterShaderCompiler &) = delete;
    ~RasterShaderCompiler();

    // Stores the device, format and multisampling and replaces the ubershader with a new one
    // (the old one waits for its builders first).
    void setup(RenderDevice *device, RenderShaderFormat shaderFormat, const ShaderLibrary &library,
               const RenderMultisampling &multisampling);
    // Queues the description unless its hash was submitted before (since the last clearCache).
    void submit(const ShaderDescription &description);
    // The compiled shader of the description; null while there is none.
    RasterShader *getGPUShader(const ShaderDescription &description);
    RasterUbershader *getUbershader() const { return ubershader.get(); }
    uint32_t specializedShaderCount();
    // Drops every queued request and returns once no compiler thread is busy.
    void clearQueue();
    // Destroys the compiled shaders and forgets every submitted hash.
    void clearCache();
    // The number of queued requests.
    uint32_t queuedCount();

    RenderDevice *device = nullptr;
    std::unique_ptr<RasterUbershader> ubershader;
    std::mutex submittedMutex;
    std::unordered_map<uint64_t, bool> submittedHashes;
    std::mutex queueMutex;
    std::deque<ShaderDescription> queue;
    int activeThreadCount = 0; // compiler threads not waiting
    std::mutex compiledMutex;
    std::unordered_map<uint64_t, std::unique_ptr<RasterShader>> compiledShaders;
    uint32_t threadCount = 0;
    uint32_t ubershaderThreadCount = 0;
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
    RenderMultisampling multisampling;
    bool usesHDR = false;
};

} // namespace Vexel
