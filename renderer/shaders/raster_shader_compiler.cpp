#include "renderer/shaders/raster_shader_compiler.h"

#include "renderer/shaders/shader_library.h"

namespace Vexel {

RasterShaderCompiler::RasterShaderCompiler(uint32_t threadCount, uint32_t ubershaderThreadCount)
    : threadCount(threadCount), ubershaderThreadCount(ubershaderThreadCount) {}

RasterShaderCompiler::~RasterShaderCompiler() {
    compiledShaders.clear();
    submittedHashes.clear();
    queue.clear();
    ubershader.reset();
}

void RasterShaderCompiler::setup(RenderDevice *device, RenderShaderFormat shaderFormat, const ShaderLibrary &library,
                                 const RenderMultisampling &multisampling) {
    this->device = device;
    this->shaderFormat = shaderFormat;
    this->multisampling = multisampling;
    ubershader = std::make_unique<RasterUbershader>(device, shaderFormat, multisampling, library, ubershaderThreadCount);
    usesHDR = library.usesHDR;
}

void RasterShaderCompiler::submit(const ShaderDescription &description) {
    const uint64_t hash = description.hash();
    {
        std::lock_guard lock(submittedMutex);
        bool &submitted = submittedHashes[hash];
        if (submitted) return;
        submitted = true;
    }
    {
        std::lock_guard lock(queueMutex);
        queue.push_back(description);
    }
}

RasterShader *RasterShaderCompiler::getGPUShader(const ShaderDescription &description) {
    const uint64_t hash = description.hash();
    std::lock_guard lock(compiledMutex);
    auto found = compiledShaders.find(hash);
    return found != compiledShaders.end() ? found->second.get() : nullptr;
}

uint32_t RasterShaderCompiler::specializedShaderCount() {
    std::lock_guard lock(compiledMutex);
    return uint32_t(compiledShaders.size());
}

void RasterShaderCompiler::clearQueue() {
    std::lock_guard lock(queueMutex);
    queue.clear();
}

void RasterShaderCompiler::clearCache() {
    {
        std::lock_guard lock(compiledMutex);
        compiledShaders.clear();
    }
    std::lock_guard lock(submittedMutex);
    submittedHashes.clear();
}

uint32_t RasterShaderCompiler::queuedCount() {
    std::lock_guard lock(queueMutex);
    return uint32_t(queue.size());
}

} // namespace Vexel
