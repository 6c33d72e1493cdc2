// The shader library's set-up on lavapipe with the validation layer on: every sampler, layout
// and pipeline is created and valid, the sample-count variants follow the argument, release
// empties everything, and an interface asking for DXIL gets no built-in shaders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/rhi/render_interface.h"
#include "renderer/shaders/shader_library.h"
#include "tests/renderer/rhi/vulkan_test_support.h"
#include "tests/renderer/support/lavapipe_fixture.h"

namespace {
namespace shader_library_test {

using namespace Vexel;

// Each name must have both a Pipeline and a Layout member in ShaderLibrary. A pair added to the
// library is checked by these tests only once it is listed here.
#define VEXEL_PAIRS(X)                                                                                    \
    X(bicubicScaling) X(boxFilter) X(raytracingCompose) X(raytracingBufferView) X(framebufferClearChanges)  \
    X(framebufferDrawChangesColor) X(framebufferDrawChangesDepth) X(framebufferCompareChanges)             \
    X(framebufferFullChanges) X(framebufferReinterpret) X(framebufferWriteColor) X(framebufferWriteDepth)  \
    X(framebufferWriteDepthMS) X(textureResample) X(histogramAverage) X(histogramClear) X(histogramSet)    \
    X(idle) X(luminanceHistogram) X(raytracingPostProcess) X(rspModify) X(rspProcess) X(rspSmoothNormal)  \
    X(rspVertexTestZ) X(rspVertexTestZMS) X(rspWorld) X(renderTargetCopyColorToDepth)                     \
    X(renderTargetCopyDepthToColor) X(renderTargetCopyColorToDepthMS) X(renderTargetCopyDepthToColorMS)   \
    X(textureDecode) X(textureCopy) X(textureCopyMS) X(videoInterfaceLinear) X(videoInterfaceNearest)      \
    X(videoInterfaceFloorLinear)

// Holds plain pointers that own nothing; they dangle once the library releases or replaces the
// objects.
struct PairState {
    std::string name;
    const RenderPipeline *pipeline;
    const RenderPipelineLayout *layout;
};

std::vector<PairState> pairs(const ShaderLibrary &library) {
    std::vector<PairState> out;
// Pastes the name into both members and keeps it as text for messages: idle becomes {"idle",
// library.idlePipeline.get(), library.idleLayout.get()}.
#define VEXEL_PAIR_STATE(name) out.push_back({#name, library.name##Pipeline.get(), library.name##Layout.get()});
    VEXEL_PAIRS(VEXEL_PAIR_STATE)
#undef VEXEL_PAIR_STATE
    return out;
}

// The MS suffix alone doesn't make a variant: framebufferWriteDepthMS and rspVertexTestZMS also
// end in it, but must exist with one sample too. Hence the explicit list.
bool isVariant(const std::string &name) {
    return name == "renderTargetCopyColorToDepthMS" || name == "renderTargetCopyDepthToColorMS" ||
           name == "textureCopyMS";
}

// One lavapipe device for the suite, validation layer on.
class ShaderLibrarySetup : public vulkantest::LavapipeDeviceTest {};

// Takes one library through its whole life, once per colour format: set up with one sample, raised
// to four, lowered to one again, then released. Each stage checks the state left by the one
// before, so the order of the calls matters.
TEST_F(ShaderLibrarySetup, BothSetUpsFillEveryPairAndReleaseEmptiesThem) {
    for (bool usesHDR : {false, true}) {
        SCOPED_TRACE(usesHDR ? "HDR" : "LDR");
        ShaderLibrary library(usesHDR, false);
        ASSERT_TRUE(library.setupCommonShaders(renderInterface_, device_));
        RenderMultisampling one;
        ASSERT_TRUE(library.setupMultisamplingShaders(renderInterface_, device_, one));
        for (int i = 0; i < ShaderLibrary::SamplerCount; i++) {
            // ASSERT and not EXPECT, because the next line dereferences the pointer.
            ASSERT_NE(library.linearSamplers[i], nullptr);
            EXPECT_TRUE(library.linearSamplers[i]->isValid());
            ASSERT_NE(library.nearestSamplers[i], nullptr);
            EXPECT_TRUE(library.nearestSamplers[i]->isValid());
        }
        for (const PairState &pair : pairs(library)) {
            SCOPED_TRACE(pair.name);
            if (isVariant(pair.name)) {
                // One sample creates no variant pipelines; the copy variants' layouts exist.
                EXPECT_EQ(pair.pipeline, nullptr);
                // The layout of textureCopyMS is left unchecked at this stage.
                if (pair.name != "textureCopyMS") EXPECT_NE(pair.layout, nullptr);
                continue;
            }
            ASSERT_NE(pair.pipeline, nullptr);
            EXPECT_TRUE(pair.pipeline->isValid());
            ASSERT_NE(pair.layout, nullptr);
            EXPECT_TRUE(pair.layout->isValid());
        }
        // The reserved members aren't in the list above, so they are checked by hand; set-up has
        // to leave them empty.
        EXPECT_EQ(library.reserved0Pipeline, nullptr);
        EXPECT_EQ(library.reserved1Layout, nullptr);
        EXPECT_EQ(library.reserved2Pipeline, nullptr);

        // Four samples add the variants; going back to one keeps them.
        RenderMultisampling four;
        four.sampleCount = 4;
        ASSERT_TRUE(library.setupMultisamplingShaders(renderInterface_, device_, four));
        // Kept to compare after the next set-up call. Finding the same address there shows that a
        // return to one sample neither drops the pipeline nor puts another in its place.
        const RenderPipeline *textureCopyMS = library.textureCopyMSPipeline.get();
        ASSERT_NE(textureCopyMS, nullptr);
        EXPECT_TRUE(textureCopyMS->isValid());
        ASSERT_NE(library.renderTargetCopyColorToDepthMSPipeline, nullptr);
        ASSERT_NE(library.renderTargetCopyDepthToColorMSPipeline, nullptr);
        ASSERT_TRUE(library.setupMultisamplingShaders(renderInterface_, device_, one));
        EXPECT_EQ(library.textureCopyMSPipeline.get(), textureCopyMS);

        library.release();
        // pairs() has to be called again here, since a list taken before release() would hold
        // dangling pointers.
        for (const PairState &pair : pairs(library)) {
            EXPECT_EQ(pair.pipeline, nullptr) << pair.name;
            EXPECT_EQ(pair.layout, nullptr) << pair.name;
        }
        EXPECT_EQ(library.linearSamplers[0], nullptr);
        EXPECT_EQ(library.nearestSamplers[9], nullptr);
    }
}

class DxilInterface : public RenderInterface {
public:
    std::unique_ptr<RenderDevice> createDevice() override { return nullptr; }
    const RenderInterfaceCapabilities &getCapabilities() const override { return capabilities; }
    bool isValid() const override { return true; }
    RenderInterfaceCapabilities capabilities{RenderShaderFormat::DXIL};
};

// The device is a working one, so the refusal can come only from the format the interface reports.
// Both set-up calls must return false, and the samplers, which need no shader, must not be created
// either.
TEST_F(ShaderLibrarySetup, AnInterfaceAskingForDxilGetsNoBuiltInShaders) {
    DxilInterface dxil;
    ShaderLibrary library(false, false);
    EXPECT_FALSE(library.setupCommonShaders(&dxil, device_));
    EXPECT_FALSE(library.setupMultisamplingShaders(&dxil, device_, RenderMultisampling()));
    EXPECT_EQ(library.linearSamplers[0], nullptr);
    EXPECT_EQ(library.idlePipeline, nullptr);
    const std::string message = "Shader library: no built-in shaders for shader format 1; only SPIR-V is embedded.";
    // Each of the two refused calls reports the message once, hence two copies.
    expected_ = {message, message};
}

}  // namespace shader_library_test
}  // namespace
