// The Direct3D 12 swap chain over vkd3d on an SDL window (lavapipe); skipped without a display.
#include "renderer/rhi/d3d12/d3d12_interface.h"
#include "tests/renderer/rhi/d3d12_test_support.h"
#include "tests/renderer/rhi/vulkan_test_support.h"

#include <gtest/gtest.h>

#include <SDL.h>

using namespace Vexel;

namespace {
namespace d3d12_present_test {

// Gives each test a window, an interface, a device and a direct queue. Reported lines are
// collected from before the interface is created until after it is gone, and TearDown compares
// them with what the test expects.
class D3D12Present : public ::testing::Test {
protected:
    void SetUp() override {
        d3d12test::pinLavapipe();
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display server: " << SDL_GetError();
        window = SDL_CreateWindow("Vexel D3D12 present test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320,
                                  240, SDL_WINDOW_VULKAN);
        // A skip here ends SetUp, but TearDown still runs; the null window tells it that no lines
        // were collected.
        if (window == nullptr) GTEST_SKIP() << "no Vulkan window: " << SDL_GetError();
        lines.install();
        renderInterface = d3d12test::createTestInterface(&layer);
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice();
        ASSERT_NE(device, nullptr);
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        ASSERT_TRUE(queue->isValid());
    }

    void TearDown() override {
        // Users go before what they were made from, and the window last of all, since the swap
        // chain's surface belongs to it. The lines are taken after the releases, so a message
        // reported during destruction fails the test too.
        queue.reset();
        device.reset();
        renderInterface.reset();
        if (window != nullptr) {
            EXPECT_EQ(lines.take(), expected);
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }

    SDL_Window *window = nullptr;
    vulkantest::ReportedLines lines;
    // Empty unless a test sets it, so by default any reported line is a failure.
    std::vector<std::string> expected;
    d3d12test::TestLayer *layer = nullptr;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
};

// Takes one swap chain through its life: vsync on, off and on again, a new window size, a window
// of size zero and the way back. Frames drawn after the changes show that it can still present.
TEST_F(D3D12Present, FramesWithAndWithoutVsyncResizeAndZeroSize) {
    auto swapChain = queue->createSwapChain(window, 2, RenderFormat::B8G8R8A8_UNORM);
    ASSERT_TRUE(swapChain->isValid());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWidth(), 320u);
    EXPECT_EQ(swapChain->getHeight(), 240u);
    EXPECT_GE(swapChain->getTextureCount(), 2u);
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    EXPECT_EQ(swapChain->getRefreshRate(), 0u);
    EXPECT_EQ(swapChain->getWindow(), window);
    for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
        auto *texture = static_cast<D3D12Texture *>(swapChain->getTexture(i));
        EXPECT_TRUE(texture->isValid());
        EXPECT_EQ(texture->layout, RenderTextureLayout::PRESENT);
        EXPECT_EQ(texture->targetEntryCount, 1u);
    }

    auto list = queue->createCommandList(RenderCommandListType::DIRECT);
    auto fence = device->createCommandFence();
    // Draws and presents one cleared frame. The ASSERTs return from this lambda alone, so the test
    // goes on after one fails.
    const auto frame = [&](float red) {
        swapChain->wait();
        uint32_t index = 0;
        ASSERT_TRUE(swapChain->acquireTexture(nullptr, &index));
        ASSERT_LT(index, swapChain->getTextureCount());
        RenderTexture *texture = swapChain->getTexture(index);
        const RenderTexture *attachments[] = {texture};
        RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        auto framebuffer = device->createFramebuffer(desc);
        EXPECT_EQ(framebuffer->getWidth(), swapChain->getWidth());
        list->begin();
        // The texture is in the PRESENT layout between frames; it must become a colour target for
        // the clear and go back before it is presented.
        const RenderTextureBarrier toColor = {texture, RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &toColor, 1);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, {red, 0.5f, 0.25f, 1.0f}, nullptr, 0);
        const RenderTextureBarrier toPresent = {texture, RenderTextureLayout::PRESENT};
        list->barriers(RenderBarrierStages::NONE, nullptr, 0, &toPresent, 1);
        list->end();
        const RenderCommandList *lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        EXPECT_TRUE(swapChain->present(index, nullptr, 0));
        // The framebuffer dies with this call and the next frame records into the same list, so
        // the GPU must have finished with both.
        queue->waitForCommandFence(fence.get());
    };
    for (int i = 0; i < 3; i++) frame(i * 0.3f);
    swapChain->setVsyncEnabled(false);
    EXPECT_FALSE(swapChain->isVsyncEnabled());
    for (int i = 0; i < 3; i++) frame(1.0f - i * 0.3f);
    swapChain->setVsyncEnabled(true);
    frame(0.5f);

    SDL_SetWindowSize(window, 200, 160);
    SDL_PumpEvents();
    uint32_t w = 0, h = 0;
    layer->windowSize(window, &w, &h);
    // A window manager may refuse or delay the new size, so the checks run only if the window
    // really has it.
    if (w == 200 && h == 160) {
        EXPECT_TRUE(swapChain->needsResize());
        ASSERT_TRUE(swapChain->resize());
        EXPECT_FALSE(swapChain->needsResize());
        EXPECT_EQ(swapChain->getWidth(), 200u);
        EXPECT_EQ(static_cast<D3D12Texture *>(swapChain->getTexture(0))->desc.width, 200u);
        frame(0.75f);
    }

    // A minimised window, through the size seam.
    layer->windowSizeOverride = [](uint32_t *width, uint32_t *height) { *width = *height = 0; };
    EXPECT_TRUE(swapChain->needsResize());
    // With no area there is nothing to create: resize reports failure and the swap chain counts as
    // empty until a later resize succeeds.
    EXPECT_FALSE(swapChain->resize());
    EXPECT_TRUE(swapChain->isEmpty());
    layer->windowSizeOverride = nullptr;
    // The window is back: the swap chain comes back with it.
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    frame(0.1f);
}

// Creation still returns an object, not null. Its methods must answer without a swap chain behind
// them: present and resize give false, and getTexture gives null.
TEST_F(D3D12Present, AFormatTheSurfaceRefusesLeavesNoSwapChain) {
    auto swapChain = queue->createSwapChain(window, 2, RenderFormat::R32G32B32A32_FLOAT);
    EXPECT_FALSE(swapChain->isValid());
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_FALSE(swapChain->resize());
    EXPECT_FALSE(swapChain->present(0, nullptr, 0));
    EXPECT_EQ(swapChain->getTexture(0), nullptr);
    // TearDown compares this with the reported lines. The code is E_INVALIDARG, and the exact
    // match also shows that the failed resize and present report nothing more.
    expected = {"CreateSwapChainForHwnd failed with error code 0x80070057."};
}

}  // namespace d3d12_present_test
} // namespace
