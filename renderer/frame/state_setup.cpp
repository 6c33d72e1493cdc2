// The State's connection to the shared renderer objects and its GPU side.
#include <memory>

#include "renderer/rhi/render_utilities.h"
#include "renderer/frame/state_gpu.h"
#include "renderer/frame/workload_queue.h"
#include "renderer/shaders/shader_library.h"
#include "renderer/tools/debugger.h"
#include "renderer/tools/texture_manager.h"

namespace Vexel {

namespace {

// The configured sample count on this device: one sample without programmable sample positions.
RenderMultisampling stateMultisampling(const StateExternal &external) {
    const uint32_t count =
        external.userConfiguration != nullptr ? external.userConfiguration->msaaSampleCount() : 1;
    const bool locations =
        external.worker != nullptr && external.worker->device()->getCapabilities().sampleLocations;
    return RenderMultisampling(count, locations);
}

} // namespace

void State::setup(const StateExternal &shared) {
    external = shared;
    // The tools' texture requests, unless the State was given a texture manager of its own.
    if (textureManager == nullptr) textureManager = std::make_unique<tools::TextureManager>();
    // The debugger's windows likewise, unless the shared objects bring their own.
    if (external.debuggerTools == nullptr) {
        if (ownDebuggerTools == nullptr) ownDebuggerTools = std::make_unique<tools::DebuggerWindow>();
        external.debuggerTools = ownDebuggerTools.get();
    }
    if (external.workloadQueue != nullptr) setWorkload(&external.workloadQueue->workloads[external.workloadQueue->writeIndex]);
    const RenderMultisampling multisampling = stateMultisampling(external);
    sampleCountLog2 = sampleCountLog2For(multisampling.sampleCount, sampleCountLog2);
    if (external.worker == nullptr || external.shaderLibrary == nullptr) {
        return;
    }
    if (gpu == nullptr) {
        auto members = std::make_unique<StateGPUMembers>();
        setFramebufferManager(&members->framebufferManager);
        gpu = std::move(members);
    }
    StateGPUMembers &members = *stateGPU(*this);
    RenderDevice *device = external.worker->device();
    members.descriptorSets = std::make_unique<RendererDescriptorSets>(device);
    members.framebufferRenderer = std::make_unique<FramebufferRenderer>(external.worker, *external.shaderLibrary);
    members.framebufferCache = std::make_unique<RenderFramebufferCache>(device);
    members.renderTargetManager.setMultisampling(multisampling);
    members.renderTargetManager.setUsesHDR(external.shaderLibrary->usesHDR);
}

void State::updateMultisampling() {
    const RenderMultisampling multisampling = stateMultisampling(external);
    sampleCountLog2 = sampleCountLog2For(multisampling.sampleCount, sampleCountLog2);
    StateGPUMembers *members = stateGPU(*this);
    if (members == nullptr) {
        return;
    }
    // The cached framebuffers reference the targets' textures: they go first.
    if (members->framebufferCache != nullptr) {
        members->framebufferCache->reset();
    }
    members->renderTargetManager.overrides.clear();
    members->renderTargetManager.destroyAll();
    members->renderTargetManager.setMultisampling(multisampling);
    members->depthDummyTarget.reset();
    if (members->framebufferRenderer != nullptr) {
        members->framebufferRenderer->releaseDummyTargets();
    }
}

} // namespace Vexel
