/*
 * Builds specialised raster pipelines on background threads, so that looking one up does not wait
 * for a compile. submit records a description's hash and queues it; threadBody takes it,
 * buildShader makes two shaders by the SPIR-V or DXIL path and then the pipeline, and the result
 * goes into the map that getGPUShader reads. Separate mutexes guard the submitted hashes, the
 * queue with its thread count, and the compiled shaders, and no method here holds two at once.
 * setup has to come before the first submit: a build without a device or ubershader yields
 * nothing, yet its hash stays submitted.
 */
#include "renderer/shaders/raster_shader_compiler.h"

#include <exception>
#include <string>
#include <system_error>

#include "renderer/rhi/render_utilities.h"
#include "renderer/rhi/render_report.h"
#include "renderer/shaders/raster_modules.h"
#include "renderer/shaders/raster_shader_text.h"
#include "renderer/shaders/shader_blob.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace {

constexpr uint32_t CycleCopy = 2;

// The cycle type sits in bits 20 and 21 of omH: 0x00200000 gives 2, copy mode.
uint32_t cycleType(const RenderParams &params) { return (params.omH >> 20) & 3u; }

const char CompilationErrorPrefix[] = "Shader compilation error: ";

// The rfind at position 0 is a starts-with test, so a message that already carries the prefix is
// passed on unchanged; "unknown error" becomes "Shader compilation error: unknown error".
void reportBuildFailure(const char *what) {
    const std::string message = what;
    if (message.rfind(CompilationErrorPrefix, 0) == 0) {
        reportRenderMessage(message);
    } else {
        reportRenderMessage(CompilationErrorPrefix + message);
    }
}

} // namespace

// Each cycle pairs input p with weight a and input m with weight b. Selecting Memory counts as a
// read only if the paired weight is not Zero, except where blending is not forced and p alone
// decides.
bool rasterBlenderReadsMemory(const RenderParams &params) {
    const uint32_t omL = params.omL;
    auto field = [omL](uint32_t shift) { return (omL >> shift) & 3u; };
    constexpr uint32_t Memory = 1, Zero = 3;
    const uint32_t p0 = field(30), a0 = field(26), m0 = field(22), b0 = field(18);
    const uint32_t p1 = field(28), a1 = field(24), m1 = field(20), b1 = field(16);
    const bool forceBlend = (omL & (1u << 14)) != 0;
    const bool cycle0 = (p0 == Memory && a0 != Zero) || (m0 == Memory && b0 != Zero);
    switch (cycleType(params)) {
    // With p0 = 1, a0 = 3 and m0 = 0, forced blending gives false because the weight is zero;
    // without the force bit the same fields give true.
    case 0: return forceBlend ? cycle0 : p0 == Memory;
    case 1:
        if (forceBlend) return (p1 == Memory && a1 != Zero) || (m1 == Memory && b1 != Zero) || cycle0;
        // Only the second cycle is reduced to its p input here; the first still goes by its
        // weights, forced or not.
        return p1 == Memory || cycle0;
    default: return false;
    }
}

RasterPipelineSettings rasterShaderPipelineSettings(const ShaderDescription &description,
                                                    const RenderMultisampling &multisampling) {
    RasterPipelineSettings settings;
    settings.noDepthClip = (description.flags & RenderFlags::noN) != 0;
    settings.coverageAlphaAdd = (description.omL & (1u << 8)) != 0;
    settings.usesHDR = (description.flags & RenderFlags::usesHDR) != 0;
    settings.multisampling = multisampling;
    // In copy mode the settings in this block keep their defaults. Fill mode does enter it, but
    // gets no dual-source blending because rasterBlenderReadsMemory returns false for it.
    if (cycleType(description) != CycleCopy) {
        // Decal means bits 10 and 11 are both set. It turns off the depth test but leaves depth
        // write to its own bit.
        const bool decal = ((description.omL >> 10) & 3u) == 3u;
        settings.culling = (description.flags & RenderFlags::culling) != 0;
        settings.depthTest = (description.omL & (1u << 4)) != 0 && !decal;
        settings.depthWrite = (description.omL & (1u << 5)) != 0;
        settings.dualSourceBlending = rasterBlenderReadsMemory(description);
    }
    return settings;
}

// activeThreadCount starts at the full thread count, as if all were busy, and each thread takes
// itself off when it first waits. A clearQueue right after construction therefore waits until
// every thread has reached its wait.
RasterShaderCompiler::RasterShaderCompiler(uint32_t threadCount, uint32_t ubershaderThreadCount)
    : activeThreadCount(int(threadCount)), threadCount(threadCount), ubershaderThreadCount(ubershaderThreadCount),
      dxc(std::make_unique<ShaderCompilerDxc>()), dxilCompiler(std::make_unique<DxcDxilCompiler>(*dxc)) {
    try {
        for (uint32_t i = 0; i < threadCount; ++i) {
            auto thread = std::make_unique<CompilerThread>();
            thread->owner = this;
            // Running before it starts, so that a stop never comes before the thread sets it.
            thread->running = true;
            thread->thread = std::thread(&RasterShaderCompiler::threadBody, this, thread.get());
            threads.push_back(std::move(thread));
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, and destroying a joinable std::thread
        // terminates the process, so the threads already started must be joined here.
        stopThreads();
        throw;
    }
}

// The threads go first because they use everything released after them. dxilCompiler is built on
// dxc and so is dropped before it, and the compiled pipelines go before the ubershader whose
// layout they were created with.
RasterShaderCompiler::~RasterShaderCompiler() {
    stopThreads();
    dxilCompiler.reset();
    dxc.reset();
    compiledShaders.clear();
    submittedHashes.clear();
    queue.clear();
    for (SpirvSpecializer &specializer : specializers) specializer = SpirvSpecializer();
    ubershader.reset();
}

// The flag is cleared under queueMutex so that it cannot change between a thread's test of its
// wait condition and its going to sleep, which would lose the wake-up and hang the join.
// notify_all is needed because notify_one might wake a different thread.
void RasterShaderCompiler::stopThreads() {
    for (std::unique_ptr<CompilerThread> &thread : threads) {
        {
            std::lock_guard lock(queueMutex);
            thread->running = false;
        }
        queueCondition.notify_all();
        thread->thread.join();
    }
    threads.clear();
}

// Must not overlap a build, since builds read these members without a lock. Compiled shaders and
// submitted hashes are left as they are; clearCache drops them.
void RasterShaderCompiler::setup(RenderDevice *device, RenderShaderFormat shaderFormat, const ShaderLibrary &library,
                                 const RenderMultisampling &multisampling) {
    this->device = device;
    this->shaderFormat = shaderFormat;
    this->multisampling = multisampling;
    ubershader = std::make_unique<RasterUbershader>(device, shaderFormat, multisampling, library, ubershaderThreadCount);
    usesHDR = library.usesHDR;
    for (SpirvSpecializer &specializer : specializers) specializer = SpirvSpecializer();
    // Only the SPIR-V path uses the slots. They are emptied before this return, so a change to
    // another format leaves no old modules behind.
    if (shaderFormat != RenderShaderFormat::SPIRV) return;
    const struct {
        RasterModuleSlot slot;
        const ShaderBlob &blob;
    } modules[] = {
        {RasterVertexSmoothSlot, shaders::RasterVS},   {RasterVertexFlatSlot, shaders::RasterFlatVS},
        {RasterPixelSmoothSlot, shaders::RasterPS},    {RasterPixelSmoothMultisampledSlot, shaders::RasterMSPS},
        {RasterPixelFlatSlot, shaders::RasterFlatPS},  {RasterPixelFlatMultisampledSlot, shaders::RasterFlatMSPS},
    };
    for (const auto &module : modules) {
        if (!specializers[module.slot].parse(reinterpret_cast<const uint32_t *>(module.blob.spirv),
                                             module.blob.spirvSize)) {
            reportRenderMessagef("Raster shader compiler: the module of slot %u (%s) could not be parsed; its draw "
                                 "calls stay on the ubershader.",
                                 uint32_t(module.slot), module.blob.name);
        }
    }
}

// The hash is marked in the same locked step that tests it, so of two threads submitting one
// description only one queues it.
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
    queueCondition.notify_all();
}

// The map keeps ownership. The shader does not move when other shaders are added, but clearCache
// destroys it, so a pointer must not be kept across that call. Null does not tell a pending build
// from a failed one.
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

// A build in progress stores its shader before its thread counts as idle, so calling this before
// clearCache leaves no late result behind. The hashes of dropped requests stay submitted, so
// submit ignores those descriptions until clearCache. Calling this from a compiler thread would
// wait for itself forever.
void RasterShaderCompiler::clearQueue() {
    std::unique_lock lock(queueMutex);
    queue.clear();
    idleCondition.wait(lock, [this] { return activeThreadCount <= 0; });
}

void RasterShaderCompiler::clearCache() {
    {
        std::lock_guard lock(compiledMutex);
        compiledShaders.clear();
    }
    std::lock_guard lock(submittedMutex);
    submittedHashes.clear();
}

// A request leaves the queue when a thread takes it, so 0 does not mean that all builds are done.
uint32_t RasterShaderCompiler::queuedCount() {
    std::lock_guard lock(queueMutex);
    return uint32_t(queue.size());
}

RasterModuleSlot RasterShaderCompiler::vertexSlot(const ShaderDescription &description) {
    return (description.flags & RenderFlags::smoothShade) != 0 ? RasterVertexSmoothSlot : RasterVertexFlatSlot;
}

// A sample count of 1 selects the single-sample module, 2 or more the multisampled one.
RasterModuleSlot RasterShaderCompiler::pixelSlot(const ShaderDescription &description,
                                                 const RenderMultisampling &multisampling) {
    const bool multisampled = multisampling.sampleCount >= 2;
    if ((description.flags & RenderFlags::smoothShade) != 0) {
        return multisampled ? RasterPixelSmoothMultisampledSlot : RasterPixelSmoothSlot;
    }
    return multisampled ? RasterPixelFlatMultisampledSlot : RasterPixelFlatSlot;
}

// Builds run with no lock held, so submit and getGPUShader stay usable meanwhile. The buffers live
// as long as the thread, which lets their storage be reused from one build to the next.
void RasterShaderCompiler::threadBody(CompilerThread *thread) {
    setCurrentThreadName("Vexel Shader");
    setCurrentThreadPriority(0);
    BuildBuffers buffers;
    while (thread->running) {
        ShaderDescription description;
        bool taken = false;
        {
            std::unique_lock lock(queueMutex);
            // With two threads the count falls from 2 to 0 as both come to wait, rises to 1 while
            // one builds, and wakes clearQueue when it is 0 again.
            if (--activeThreadCount <= 0) idleCondition.notify_all();
            queueCondition.wait(lock, [&] { return !thread->running || !queue.empty(); });
            // Counting up and taking the request happen under one lock, so clearQueue cannot see
            // an idle count while a request is already taken. A stopped thread takes nothing, even
            // from a filled queue.
            ++activeThreadCount;
            if (thread->running && !queue.empty()) {
                description = queue.front();
                queue.pop_front();
                taken = true;
            }
        }
        if (!taken) continue;
        std::unique_ptr<RasterShader> shader;
        // An exception that left the thread function would terminate the process; caught here, it
        // costs only this description its shader.
        try {
            shader = buildShader(description, buffers);
        } catch (const std::exception &error) {
            reportBuildFailure(error.what());
        } catch (...) {
            reportBuildFailure("unknown error");
        }
        if (shader == nullptr) continue;
        std::lock_guard lock(compiledMutex);
        compiledShaders[description.hash()] = std::move(shader);
    }
}

// The shaders are locals that must outlive createRasterPipeline, because the settings hold plain
// pointers to them. Any failure returns null before a RasterShader exists, so a shader that is
// returned has a pipeline.
std::unique_ptr<RasterShader> RasterShaderCompiler::buildShader(const ShaderDescription &description,
                                                                BuildBuffers &buffers) {
    if (beforeBuild) beforeBuild(description);
    if (device == nullptr || ubershader == nullptr || ubershader->pipelineLayout == nullptr) return nullptr;
    std::unique_ptr<RenderShader> vertexShader;
    std::unique_ptr<RenderShader> pixelShader;
    switch (shaderFormat) {
    case RenderShaderFormat::SPIRV:
        if (!specializeSpirvShaders(description, buffers, vertexShader, pixelShader)) return nullptr;
        break;
    case RenderShaderFormat::DXIL:
        if (!compileDxilShaders(description, vertexShader, pixelShader)) return nullptr;
        break;
    default: return nullptr;
    }
    if (vertexShader == nullptr || !vertexShader->isValid() || pixelShader == nullptr || !pixelShader->isValid()) {
        return nullptr;
    }
    RasterPipelineSettings settings = rasterShaderPipelineSettings(description, multisampling);
    settings.device = device;
    settings.pipelineLayout = ubershader->pipelineLayout.get();
    settings.vertexShader = vertexShader.get();
    settings.pixelShader = pixelShader.get();
    std::unique_ptr<RenderPipeline> pipeline = createRasterPipeline(settings);
    if (pipeline == nullptr) return nullptr;
    auto shader = std::make_unique<RasterShader>();
    shader->description = description;
    shader->device = device;
    shader->pipeline = std::move(pipeline);
    return shader;
}

// False if either module was not parsed or fails to specialise. Whether the created shaders are
// valid is left for buildShader to check.
bool RasterShaderCompiler::specializeSpirvShaders(const ShaderDescription &description, BuildBuffers &buffers,
                                                  std::unique_ptr<RenderShader> &vertexShader,
                                                  std::unique_ptr<RenderShader> &pixelShader) {
    const SpirvSpecializer &vertexModule = specializers[vertexSlot(description)];
    const SpirvSpecializer &pixelModule = specializers[pixelSlot(description, multisampling)];
    if (!vertexModule.isParsed() || !pixelModule.isParsed()) return false;
    // The position in this array is the specialization constant id, 0 for omL up to 4 for flags,
    // so the order has to match the ids in the modules.
    const uint32_t values[5] = {description.omL, description.omH, description.ccL, description.ccH, description.flags};
    for (uint32_t i = 0; i < 5; ++i) {
        buffers.constants[i].specId = i;
        buffers.constants[i].values.assign(1, values[i]);
    }
    if (!SpirvSpecializer::specialize(vertexModule, buffers.constants, 5, buffers.vertexWords, true) ||
        !SpirvSpecializer::specialize(pixelModule, buffers.constants, 5, buffers.pixelWords, true)) {
        return false;
    }
    // createShader takes a size in bytes, hence four per 32-bit word.
    vertexShader = device->createShader(buffers.vertexWords.data(), buffers.vertexWords.size() * 4, "VSMain",
                                        RenderShaderFormat::SPIRV);
    pixelShader = device->createShader(buffers.pixelWords.data(), buffers.pixelWords.size() * 4, "PSMain",
                                       RenderShaderFormat::SPIRV);
    return true;
}

bool RasterShaderCompiler::compileDxilShaders(const ShaderDescription &description,
                                              std::unique_ptr<RenderShader> &vertexShader,
                                              std::unique_ptr<RenderShader> &pixelShader) {
    const std::span<const uint8_t> pixelLibraryBytes =
        multisampling.sampleCount >= 2 ? dxilLibraries.pixelMultisampled : dxilLibraries.pixel;
    if (dxilCompiler == nullptr || !dxilCompiler->available() || dxilLibraries.vertex.empty() ||
        pixelLibraryBytes.empty()) {
        // exchange returns the former value, so only the first thread to get here reports, and
        // later failures of this kind stay silent.
        if (!dxilUnavailableReported.exchange(true)) {
            reportRenderMessage("Raster shader compiler: no DXIL shader compiler or no DXIL raster libraries; "
                                "Direct3D 12 draw calls stay on the ubershader.");
        }
        return false;
    }
    const RasterShaderText text = RasterShaderText::generate(description);
    // Every blob is released when this returns, the shaders made from the linked ones or not.
    const std::unique_ptr<DxilCompiler::Blob> vertexLibrary =
        dxilCompiler->wrap(dxilLibraries.vertex.data(), dxilLibraries.vertex.size());
    const std::unique_ptr<DxilCompiler::Blob> pixelLibrary =
        dxilCompiler->wrap(pixelLibraryBytes.data(), pixelLibraryBytes.size());
    if (vertexLibrary == nullptr || pixelLibrary == nullptr) return false;
    // The generated text is compiled to a library, not a finished stage, so that its entry point
    // can be linked with the prebuilt raster code below.
    const std::unique_ptr<DxilCompiler::Blob> vertexEntry =
        dxilCompiler->compile(text.vertexText, L"VSMain", L"lib_6_3");
    const std::unique_ptr<DxilCompiler::Blob> pixelEntry =
        dxilCompiler->compile(text.pixelText, L"PSMain", L"lib_6_3");
    if (vertexEntry == nullptr || pixelEntry == nullptr) return false;
    // Libraries and names are matched by index, and the count of 2 passed to link must equal the
    // length of both arrays.
    const DxilCompiler::Blob *vertexLibraries[] = {vertexEntry.get(), vertexLibrary.get()};
    const wchar_t *vertexNames[] = {L"RasterVSEntry", L"RasterVSLibrary"};
    const std::unique_ptr<DxilCompiler::Blob> vertexLinked =
        dxilCompiler->link(L"VSMain", L"vs_6_3", vertexLibraries, vertexNames, 2);
    const DxilCompiler::Blob *pixelLibraries[] = {pixelEntry.get(), pixelLibrary.get()};
    const wchar_t *pixelNames[] = {L"RasterPSEntry", L"RasterPSLibrary"};
    const std::unique_ptr<DxilCompiler::Blob> pixelLinked =
        dxilCompiler->link(L"PSMain", L"ps_6_3", pixelLibraries, pixelNames, 2);
    if (vertexLinked == nullptr || pixelLinked == nullptr) return false;
    vertexShader = device->createShader(vertexLinked->data(), vertexLinked->size(), "VSMain", RenderShaderFormat::DXIL);
    pixelShader = device->createShader(pixelLinked->data(), pixelLinked->size(), "PSMain", RenderShaderFormat::DXIL);
    return true;
}

} // namespace Vexel
