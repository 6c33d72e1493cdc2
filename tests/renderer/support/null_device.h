/*
 * Gives inert bodies to the calls of the render device interface, so that a derived test device
 * overrides just the few it needs. The creating calls ignore their arguments and hand back an
 * empty unique_ptr, the build-info and binding-table calls leave their output argument as it came,
 * and the queries answer from the two public members or from constants. The device keeps no record
 * of calls, so their order does not matter.
 */
#pragma once
// A device that creates nothing: every creating call answers null, the capabilities and the
// description are the defaults. Test devices derive from it and implement what their code calls.
#include <memory>

#include "renderer/rhi/render_interface.h"

namespace rendertest {

class NullRenderDevice : public Vexel::RenderDevice {
public:
    using Desc = Vexel::RenderDescriptorSetDesc;
    // Null is the sole sign that nothing was made: the creating calls here neither throw nor
    // report, so a test whose code uses the result without a check has to override the call.
    std::unique_ptr<Vexel::RenderDescriptorSet> createDescriptorSet(const Desc &) override { return nullptr; }
    std::unique_ptr<Vexel::RenderShader> createShader(const void *, uint64_t, const char *,
                                                      Vexel::RenderShaderFormat) override {
        return nullptr;
    }
    std::unique_ptr<Vexel::RenderSampler> createSampler(const Vexel::RenderSamplerDesc &) override { return nullptr; }
    std::unique_ptr<Vexel::RenderPipeline> createComputePipeline(const Vexel::RenderComputePipelineDesc &) override {
        return nullptr;
    }
    std::unique_ptr<Vexel::RenderPipeline> createGraphicsPipeline(const Vexel::RenderGraphicsPipelineDesc &) override {
        return nullptr;
    }
    std::unique_ptr<Vexel::RenderPipeline> createRaytracingPipeline(const Vexel::RenderRaytracingPipelineDesc &,
                                                                    const Vexel::RenderPipeline *) override {
        return nullptr;
    }
    std::unique_ptr<Vexel::RenderCommandQueue> createCommandQueue(Vexel::RenderCommandListType) override {
        return nullptr;
    }
    std::unique_ptr<Vexel::RenderBuffer> createBuffer(const Vexel::RenderBufferDesc &) override { return nullptr; }
    std::unique_ptr<Vexel::RenderTexture> createTexture(const Vexel::RenderTextureDesc &) override { return nullptr; }
    std::unique_ptr<Vexel::RenderAccelerationStructure> createAccelerationStructure(
        const Vexel::RenderAccelerationStructureDesc &) override {
        return nullptr;
    }
    std::unique_ptr<Vexel::RenderPool> createPool(const Vexel::RenderPoolDesc &) override { return nullptr; }
    std::unique_ptr<Vexel::RenderPipelineLayout> createPipelineLayout(const Vexel::RenderPipelineLayoutDesc &) override {
        return nullptr;
    }
    std::unique_ptr<Vexel::RenderCommandFence> createCommandFence() override { return nullptr; }
    std::unique_ptr<Vexel::RenderCommandSemaphore> createCommandSemaphore() override { return nullptr; }
    std::unique_ptr<Vexel::RenderFramebuffer> createFramebuffer(const Vexel::RenderFramebufferDesc &) override {
        return nullptr;
    }
    // The info struct comes by reference and stays as the caller made it, so fields read from it
    // afterwards hold the caller's own earlier values.
    void setBottomLevelASBuildInfo(Vexel::RenderBottomLevelASBuildInfo &, const Vexel::RenderBottomLevelASMesh *,
                                   uint32_t, bool, bool) override {}
    void setTopLevelASBuildInfo(Vexel::RenderTopLevelASBuildInfo &, const Vexel::RenderTopLevelASInstance *, uint32_t,
                                bool, bool) override {}
    void setShaderBindingTableInfo(Vexel::RenderShaderBindingTableInfo &, const Vexel::RenderShaderBindingGroups &,
                                   const Vexel::RenderPipeline *, Vexel::RenderDescriptorSet **, uint32_t) override {}
    // The reference points at the member, so it lives as long as the device and shows later
    // changes to that member.
    const Vexel::RenderDeviceCapabilities &getCapabilities() const override { return capabilities; }
    const Vexel::RenderDeviceDescription &getDescription() const override { return description; }
    Vexel::RenderSampleCounts getSampleCountsSupported(Vexel::RenderFormat) const override {
        return Vexel::RenderSampleCounts(1);
    }
    bool queryReservedA() const override { return false; }
    bool queryReservedB() const override { return false; }
    // True although nothing can be created: code that checks validity first goes on to the
    // creating calls and meets their null there.
    bool isValid() const override { return true; }

    // Public and not const, so a test can set one capability without overriding getCapabilities.
    Vexel::RenderDeviceCapabilities capabilities;
    Vexel::RenderDeviceDescription description;
};

}  // namespace rendertest
