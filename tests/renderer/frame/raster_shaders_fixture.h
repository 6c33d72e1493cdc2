#pragma once
// Lavapipe tests that draw with the raster pipelines: the shader library and the raster shader
// compiler with its ubershader, made once per test program, and a renderer rig per test.
#include <gtest/gtest.h>

#include <memory>

#include "tests/renderer/support/lavapipe_fixture.h"
#include "tests/renderer/support/renderer_rig.h"

namespace frametest {

using namespace Vexel;
using vulkantest::LavapipeTest;

class RasterShadersTest : public LavapipeTest {
protected:
    static void SetUpTestSuite() {
        LavapipeTest::SetUpTestSuite();
        if (device_ == nullptr) return;
        vulkantest::ReportedLines lines;
        lines.install();
        shaders_ = new rendertest::RendererShaders;
        ready_ = shaders_->setup(renderInterface_, device_, compilerThreads_) && lines.take().empty();
    }
    static void TearDownTestSuite() {
        delete shaders_;
        shaders_ = nullptr;
        LavapipeTest::TearDownTestSuite();
    }
    void SetUp() override {
        LavapipeTest::SetUp();
        ASSERT_TRUE(ready_);
    }

    static inline rendertest::RendererShaders *shaders_ = nullptr;
    static inline bool ready_ = false;
    // A test program that reads the compiler's queue sets 0 before the suite starts.
    static inline uint32_t compilerThreads_ = 1;
};

// The same with a renderer rig made afresh for each test.
class RendererRigTest : public RasterShadersTest {
protected:
    void SetUp() override {
        RasterShadersTest::SetUp();
        if (HasFatalFailure()) return;
        rig = std::make_unique<rendertest::RendererRig>(device(), *shaders_);
    }
    void TearDown() override {
        rig.reset();
        LavapipeTest::TearDown();
    }

    std::unique_ptr<rendertest::RendererRig> rig;
};

} // namespace frametest
