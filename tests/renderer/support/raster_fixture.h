#pragma once
// The raster programs on lavapipe (validation on): one shader library and one raster shader
// compiler with its single-sampled ubershader per test program, a 4-sample ubershader built the
// first time a test asks for it, and a raster harness per test. Any reported line a test does
// not name fails it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "renderer/shaders/raster_shader_compiler.h"
#include "renderer/shaders/raster_ubershader.h"
#include "renderer/shaders/shader_library.h"
#include "tests/renderer/support/lavapipe_fixture.h"
#include "tests/renderer/support/raster_harness.h"

namespace rastertest {

// One step of an 8-bit channel.
constexpr float Unit = 1.0f / 255.0f;

// A colour read back, channel by channel within `tolerance`.
inline void expectColor(const Color &actual, const Color &expected, float tolerance, const std::string &what) {
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(actual[k], expected[k], tolerance) << what << ", channel " << k;
    }
}

class RasterTest : public vulkantest::LavapipeTest {
protected:
    // Two compiler and two builder threads: the test machine's cores are shared.
    static constexpr uint32_t CompilerThreads = 2;
    static constexpr uint32_t BuilderThreads = 2;

    static void SetUpTestSuite() {
        vulkantest::LavapipeTest::SetUpTestSuite();
        if (device_ == nullptr) return;
        vulkantest::ReportedLines lines;
        lines.install();
        library_ = new Vexel::ShaderLibrary(false, false);
        const bool libraryReady = library_->setupCommonShaders(renderInterface_, device_);
        compiler_ = new Vexel::RasterShaderCompiler(CompilerThreads, BuilderThreads);
        compiler_->setup(device_, Vexel::RenderShaderFormat::SPIRV, *library_, Vexel::RenderMultisampling());
        ubershader_ = compiler_->getUbershader();
        ubershader_->waitForPipelines();
        setupMessages_ = new std::vector<std::string>(lines.take());
        ready_ = libraryReady && setupMessages_->empty();
    }
    static void TearDownTestSuite() {
        delete multisampled_;
        delete compiler_;
        delete library_;
        delete setupMessages_;
        multisampled_ = nullptr;
        compiler_ = nullptr;
        ubershader_ = nullptr;
        library_ = nullptr;
        setupMessages_ = nullptr;
        vulkantest::LavapipeTest::TearDownTestSuite();
    }
    void SetUp() override {
        vulkantest::LavapipeTest::SetUp();
        ASSERT_TRUE(ready_) << (setupMessages_->empty() ? "set-up failed" : setupMessages_->front());
        harness_ = std::make_unique<RasterHarness>(worker(), *ubershader_, *library_);
    }
    void TearDown() override {
        harness_.reset();
        vulkantest::LavapipeTest::TearDown();
    }

    // The 4-sample ubershader (device sample locations aside), built once.
    static Vexel::RasterUbershader &multisampled() {
        if (multisampled_ == nullptr) {
            Vexel::RenderMultisampling four;
            four.sampleCount = 4;
            multisampled_ = new Vexel::RasterUbershader(device_, Vexel::RenderShaderFormat::SPIRV, four, *library_,
                                                        BuilderThreads);
            multisampled_->waitForPipelines();
        }
        return *multisampled_;
    }

    RasterHarness &harness() { return *harness_; }
    Vexel::RasterShaderCompiler &compiler() { return *compiler_; }
    Vexel::RasterUbershader &ubershader() { return *ubershader_; }
    Vexel::ShaderLibrary &library() { return *library_; }

    static Vexel::ShaderLibrary *library_;
    static Vexel::RasterShaderCompiler *compiler_;
    static Vexel::RasterUbershader *ubershader_;  // the compiler's
    static Vexel::RasterUbershader *multisampled_;
    static std::vector<std::string> *setupMessages_;
    static bool ready_;
    std::unique_ptr<RasterHarness> harness_;
};

inline Vexel::ShaderLibrary *RasterTest::library_ = nullptr;
inline Vexel::RasterShaderCompiler *RasterTest::compiler_ = nullptr;
inline Vexel::RasterUbershader *RasterTest::ubershader_ = nullptr;
inline Vexel::RasterUbershader *RasterTest::multisampled_ = nullptr;
inline std::vector<std::string> *RasterTest::setupMessages_ = nullptr;
inline bool RasterTest::ready_ = false;

}  // namespace rastertest
