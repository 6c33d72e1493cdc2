#pragma once
// The VI output draw on lavapipe: a picture uploaded as a texture, drawn by the VIRenderer into an
// offscreen target of the swap chain's format that held a marker colour, and read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/frame/vi_renderer.h"
#include "tests/renderer/shaders/builtin_fixture.h"

namespace vitest {

using namespace Vexel;

// The draw reads only the output size of its swap chain.
class OutputSize : public RenderSwapChain {
public:
    OutputSize(uint32_t width, uint32_t height) : width_(width), height_(height) {}
    bool present(uint32_t, RenderCommandSemaphore **, uint32_t) override { return false; }
    void wait() override {}
    bool resize() override { return false; }
    bool needsResize() const override { return false; }
    void setVsyncEnabled(bool) override {}
    bool isVsyncEnabled() const override { return false; }
    uint32_t getWidth() const override { return width_; }
    uint32_t getHeight() const override { return height_; }
    RenderTexture *getTexture(uint32_t) override { return nullptr; }
    uint32_t getTextureCount() const override { return 0; }
    bool acquireTexture(RenderCommandSemaphore *, uint32_t *) override { return false; }
    RenderWindow getWindow() const override { return {}; }
    bool isEmpty() const override { return width_ == 0 || height_ == 0; }
    uint32_t getRefreshRate() const override { return 0; }
    bool isValid() const override { return true; }

private:
    uint32_t width_, height_;
};

struct Rgb {
    uint8_t r, g, b;
};

inline constexpr Rgb Marker = {10, 20, 30}; // what the target held before the draw

// A 16-bit picture `width` columns wide whose vertical range spans vv half-lines: vv / 2 rows,
// plus 2 and rounded to a multiple of 4.
inline VIRegisters pictureRegisters(uint32_t width, uint32_t vv, bool gamma = false) {
    VIRegisters r;
    r.status = 2 | (gamma ? VIRegisters::GammaBit : 0);
    r.origin = 0x100000;
    r.width = width;
    r.h_start = (108 << 16) | 748;
    r.v_start = (37 << 16) | (37 + vv);
    r.x_scale = 0x200;
    r.y_scale = 0x400;
    return r;
}

class VIOutputTest : public shadertest::BuiltinShaderTest {
protected:
    std::unique_ptr<RenderTexture> picture(const std::vector<Rgb> &texels, uint32_t width, uint32_t height) {
        std::vector<uint8_t> rgba;
        for (const Rgb &t : texels) rgba.insert(rgba.end(), {t.r, t.g, t.b, 255});
        return uploadTexture(rgba.data(), width, height, RenderFormat::R8G8B8A8_UNORM);
    }

    // Clears an output-sized target to the marker, draws the picture into it and reads it back.
    std::vector<Rgb> draw(VIRenderer &renderer, const RenderTexture *texture, uint32_t textureWidth,
                          uint32_t textureHeight, const VIRegisters &registers, uint32_t filtering,
                          uint32_t outputWidth, uint32_t outputHeight) {
        const OutputSize swapChain(outputWidth, outputHeight);
        std::unique_ptr<RenderTexture> screen = target(outputWidth, outputHeight, RenderFormat::B8G8R8A8_UNORM, false);
        const RenderTexture *colors[] = {screen.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = colors;
        desc.colorAttachmentsCount = 1;
        std::unique_ptr<RenderFramebuffer> framebuffer = device()->createFramebuffer(desc);
        {
            RenderWorkerExecution execution(worker());
            RenderCommandList *list = execution.commandList();
            list->setFramebuffer(framebuffer.get());
            list->clearColor(0, {Marker.r / 255.0f, Marker.g / 255.0f, Marker.b / 255.0f, 1.0f}, nullptr, 0);
            VIRenderParams params;
            params.device = device();
            params.commandList = list;
            params.texture = texture;
            params.swapChain = &swapChain;
            params.shaderLibrary = &library();
            params.colorFormat = RenderFormat::R8G8B8A8_UNORM;
            params.textureWidth = textureWidth;
            params.textureHeight = textureHeight;
            params.filtering = filtering;
            params.registers = &registers;
            renderer.render(params);
            list->setFramebuffer(nullptr);
        }
        const std::vector<uint8_t> bgra =
            readTexture<uint8_t>(screen.get(), outputWidth, outputHeight, RenderFormat::B8G8R8A8_UNORM, 4);
        std::vector<Rgb> pixels;
        for (size_t i = 0; i < bgra.size(); i += 4) {
            EXPECT_EQ(bgra[i + 3], 255);
            pixels.push_back({bgra[i + 2], bgra[i + 1], bgra[i]});
        }
        return pixels;
    }
};

}  // namespace vitest
