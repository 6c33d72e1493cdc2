#pragma once

// The owner of the raster ubershader and the maker of specialised raster shaders: each distinct
// ShaderDescription a frame submits is queued once (by its hash) until the cache is cleared, and
// the "Vexel Shader" threads (idle priority) build for it a vertex and pixel shader with its
// five words folded in and a pipeline with its depth, cull, clip, coverage and blend settings.
// Until a description's shader is compiled its draw calls are drawn with the ubershader.
//
// On Vulkan a specialised shader is the specialisable raster modules run through the SPIR-V
// specialiser. On Direct3D 12 it is the description's HLSL text (RasterShaderText) compiled into
// two DXIL libraries and linked with the prebuilt raster libraries by the DXIL compiler (the DXC
// glue). A description whose specialisation, compile, link or pipeline fails, or whose build
// throws (reported as "Shader compilation error: ..."), gets no shader: its hash stays
// submitted, so its draws keep the ubershader until clearCache. Without a working DXIL compiler
// or without the raster libraries (this build embeds none, and off Windows the glue has no
// compiler) every Direct3D 12 description stays on the ubershader, which is said once.
//
// setup, clearQueue and clearCache belong to the application's thread; setup must not run while
// a compile is in progress (the application clears the queue first).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include "renderer/rhi/render_interface.h"
#include "renderer/shaders/raster_ubershader.h"
#include "renderer/shaders/render_params.h"
#include "renderer/shaders/shader_compiler_dxc.h"
#include "renderer/shaders/spirv_specializer.h"

namespace Vexel {

class ShaderLibrary;

// One specialised shader: its description and its pipeline (its shaders are released once the
// pipeline exists).
struct RasterShader {
    ShaderDescription description;
    RenderDevice *device = nullptr;
    std::unique_ptr<RenderPipeline> pipeline;
};

// Does the blender read the framebuffer colour (so a specialised pipeline blends by the pixel's
// second output)? Never in fill or copy mode.
bool rasterBlenderReadsMemory(const RenderParams &params);

// The pipeline settings of a specialised shader for the description (device, layout and shaders
// left empty): no depth clip under noN, coverage-alpha addition for the wrap and save coverage
// destinations, and outside copy mode the description's culling, depth test (not in decal
// mode), depth write and dual-source blending by the blender rule.
RasterPipelineSettings rasterShaderPipelineSettings(const ShaderDescription &description,
                                                    const RenderMultisampling &multisampling);

// The specialiser slots of the specialisable raster modules.
enum RasterModuleSlot : uint32_t {
    RasterVertexSmoothSlot = 0,
    RasterVertexFlatSlot = 1,
    RasterPixelSmoothSlot = 2,
    RasterPixelSmoothMultisampledSlot = 3,
    RasterPixelFlatSlot = 8,
    RasterPixelFlatMultisampledSlot = 9,
};

// The prebuilt DXIL raster libraries that a Direct3D 12 specialised shader links with: the
// vertex library and the pixel library for single-sampled and for multisampled targets.
struct RasterDxilLibraries {
    std::span<const uint8_t> vertex;
    std::span<const uint8_t> pixel;
    std::span<const uint8_t> pixelMultisampled;
};

class RasterShaderCompiler {
public:
    static constexpr uint32_t SpecializerSlotCount = 10;

    // The application passes hardware threads / 2 (at least 1) compiler threads and hardware
    // threads - 2 (at least 1) ubershader builder threads. A thread that cannot be started
    // throws std::system_error (after the started ones are stopped).
    RasterShaderCompiler(uint32_t threadCount, uint32_t ubershaderThreadCount);
    RasterShaderCompiler(const RasterShaderCompiler &) = delete;
    RasterShaderCompiler &operator=(const RasterShaderCompiler &) = delete;
    // Stops and joins the compiler threads (a compile in progress is finished first).
    ~RasterShaderCompiler();

    // Stores the device, format and multisampling, replaces the ubershader with a new one (the
    // old one waits for its builders first) and, for SPIR-V, parses the specialisable modules
    // into their slots; a module that cannot be parsed is reported, and the descriptions that
    // need it stay on the ubershader.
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

    // The vertex and pixel slots of a description.
    static RasterModuleSlot vertexSlot(const ShaderDescription &description);
    static RasterModuleSlot pixelSlot(const ShaderDescription &description, const RenderMultisampling &multisampling);

    // A compiler thread's own specialization constants and output words, reused.
    struct BuildBuffers {
        SpecConstant constants[5];
        std::vector<uint32_t> vertexWords;
        std::vector<uint32_t> pixelWords;
    };
    // Builds the description's shader on the calling thread; null when it cannot be made.
    std::unique_ptr<RasterShader> buildShader(const ShaderDescription &description, BuildBuffers &buffers);
    // The two shaders of a description: specialised SPIR-V modules, or compiled and linked DXIL.
    bool specializeSpirvShaders(const ShaderDescription &description, BuildBuffers &buffers,
                                std::unique_ptr<RenderShader> &vertexShader,
                                std::unique_ptr<RenderShader> &pixelShader);
    bool compileDxilShaders(const ShaderDescription &description, std::unique_ptr<RenderShader> &vertexShader,
                            std::unique_ptr<RenderShader> &pixelShader);

    struct CompilerThread {
        RasterShaderCompiler *owner = nullptr;
        std::thread thread;
        std::atomic<bool> running{false};
    };

    RenderDevice *device = nullptr;
    std::unique_ptr<RasterUbershader> ubershader;
    SpirvSpecializer specializers[SpecializerSlotCount];
    std::mutex submittedMutex;
    std::unordered_map<uint64_t, bool> submittedHashes;
    std::mutex queueMutex;
    std::condition_variable queueCondition;
    std::condition_variable idleCondition; // a compiler thread started waiting
    std::deque<ShaderDescription> queue;
    int activeThreadCount = 0; // compiler threads not waiting
    std::mutex compiledMutex;
    std::unordered_map<uint64_t, std::unique_ptr<RasterShader>> compiledShaders;
    std::vector<std::unique_ptr<CompilerThread>> threads;
    uint32_t threadCount = 0;
    uint32_t ubershaderThreadCount = 0;
    RenderShaderFormat shaderFormat = RenderShaderFormat::UNKNOWN;
    std::unique_ptr<ShaderCompilerDxc> dxc;
    // The compiler of Direct3D 12 shaders (the glue of `dxc`) and the libraries it links with;
    // replaced only before the first submit.
    std::unique_ptr<DxilCompiler> dxilCompiler;
    RasterDxilLibraries dxilLibraries;
    std::atomic<bool> dxilUnavailableReported{false};
    RenderMultisampling multisampling;
    bool usesHDR = false;
    // Called by a compiler thread before each build; a test seam (it may throw).
    std::function<void(const ShaderDescription &)> beforeBuild;

private:
    void threadBody(CompilerThread *thread);
    void stopThreads();
};

} // namespace Vexel
