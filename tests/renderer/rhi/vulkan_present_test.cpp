/*
 * Checks presenting to a window through the Vulkan backend, first as plain arithmetic and then on
 * a real surface. The rules test feeds fixed numbers to the functions that choose image count,
 * present id and extent, and needs neither window nor device. The fixture tests build window,
 * interface, device and queue in that order and get their swap chains from the queue. A swap chain
 * starts empty and gains its images through resize(); a frame then runs wait, acquire, draw,
 * submit and present. Report lines gathered on the way are compared with expected_ during
 * teardown.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_vulkan.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "renderer/rhi/render_report.h"
#include "tests/renderer/rhi/vulkan_test_support.h"
#include "renderer/rhi/vulkan/vulkan_commands.h"
#include "renderer/rhi/vulkan/vulkan_interface.h"
#include "renderer/rhi/vulkan/vulkan_resources.h"

namespace {
namespace vulkan_present_test {

using namespace Vexel;
using vulkantest::ReportedLines;

TEST(VulkanSwapChainRules, TextureCountPresentIdAndExtent) {
    struct Count {
        uint32_t requested, minimum, maximum, expected;
    };
    // In these cases a maximum of 0 gives the surface minimum, so asking for 4 with a minimum of 2
    // yields 2. With a non-zero maximum the request is clamped: 4 in [2, 8] stays 4 and 9 becomes
    // 8.
    const Count counts[] = {{2, 3, 0, 3}, {2, 2, 0, 2}, {4, 2, 0, 2}, {4, 2, 8, 4}, {9, 2, 8, 8}};
    for (const Count &c : counts) {
        EXPECT_EQ(vulkanSwapChainTextureCount(c.requested, c.minimum, c.maximum), c.expected)
            << c.requested << " in [" << c.minimum << ", " << c.maximum << "]";
    }
    // With the flag set, the id to wait for is the one before the given id, so 5 gives 4. Ids 0
    // and 1 have no earlier present, and 0 is returned for them.
    EXPECT_EQ(vulkanPresentIdToWait(true, 0), 0u);
    EXPECT_EQ(vulkanPresentIdToWait(true, 1), 0u);
    EXPECT_EQ(vulkanPresentIdToWait(true, 5), 4u);
    EXPECT_EQ(vulkanPresentIdToWait(false, 5), 0u);

    VkSurfaceCapabilitiesKHR caps = {};
    caps.currentExtent = {320, 240};
    caps.minImageExtent = {1, 1};
    caps.maxImageExtent = {4096, 4096};
    EXPECT_EQ(vulkanSwapChainExtent(caps, 400, 300).width, 320u); // the surface decides
    // In Vulkan a current extent of UINT32_MAX leaves the size to the swap chain, so the requested
    // 400x100 counts and is clamped per axis: 400 drops to 350, while 100 lies within 1 to 200.
    caps.currentExtent = {UINT32_MAX, UINT32_MAX};
    caps.maxImageExtent = {350, 200};
    const VkExtent2D clamped = vulkanSwapChainExtent(caps, 400, 100);
    EXPECT_EQ(clamped.width, 350u);
    EXPECT_EQ(clamped.height, 100u);
}

// A 320x240 SDL window on the display server with a lavapipe device; skipped without a display.
class VulkanPresent : public testing::Test {
protected:
    // GTEST_SKIP and the ASSERT macros leave SetUp at once, yet TearDown still runs, so it has to
    // cope with members that were not filled.
    void SetUp() override {
        vulkantest::pinLavapipe(true);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            GTEST_SKIP() << "no display server: " << SDL_GetError();
        }
        window_ = SDL_CreateWindow("Vexel present test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 240,
                                   SDL_WINDOW_VULKAN);
        if (window_ == nullptr) {
            GTEST_SKIP() << "no Vulkan window: " << SDL_GetError();
        }
        lines_.install();
        renderInterface_ = createVulkanInterface();
        ASSERT_NE(renderInterface_, nullptr);
        device_ = renderInterface_->createDevice();
        ASSERT_NE(device_, nullptr);
        queue_ = device_->createCommandQueue(RenderCommandListType::DIRECT);
        ASSERT_TRUE(queue_->isValid());
    }

    void TearDown() override {
        // Queue, device and interface go in this order while the window and SDL still exist. Left
        // to the member destructors, they would outlive both.
        queue_.reset();
        device_.reset();
        renderInterface_.reset();
        // Without a window SetUp stopped before installing the line capture, so there is nothing
        // to compare. Taking the lines after the device is gone includes what its destruction
        // reports.
        if (window_ != nullptr) {
            EXPECT_EQ(lines_.take(), expected_);
            SDL_DestroyWindow(window_);
        }
        SDL_Quit();
    }

    std::unique_ptr<RenderInterface> renderInterface_;
    std::unique_ptr<RenderDevice> device_;
    std::unique_ptr<RenderCommandQueue> queue_;
    SDL_Window *window_ = nullptr;
    ReportedLines lines_;
    std::vector<std::string> expected_;
};

TEST_F(VulkanPresent, FramesVsyncResizeAndZeroSize) {
    auto swapChain = queue_->createSwapChain(window_, 2, RenderFormat::B8G8R8A8_UNORM);
    ASSERT_TRUE(swapChain->isValid());
    auto *vulkan = static_cast<VulkanSwapChain *>(swapChain.get());
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWidth(), 320u);
    EXPECT_EQ(swapChain->getHeight(), 240u);
    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(static_cast<VulkanDevice *>(device_.get())->vk, vulkan->vk, &imageCount, nullptr);
    // Two textures were requested, so three or more means that the surface minimum raised the
    // count, as in the {2, 3, 0, 3} case above.
    EXPECT_GE(swapChain->getTextureCount(), 3u);
    EXPECT_EQ(swapChain->getTextureCount(), imageCount);
    EXPECT_EQ(swapChain->getRefreshRate(), 0u);

    auto list = queue_->createCommandList(RenderCommandListType::DIRECT);
    auto fence = device_->createCommandFence();
    auto acquired = device_->createCommandSemaphore();
    auto drawn = device_->createCommandSemaphore();
    // A failed ASSERT in here returns from the lambda but not from the test. The list, fence and
    // semaphores are shared by successive frames, which works because a frame ends by waiting for
    // its fence.
    const auto frame = [&](float red) {
        swapChain->wait();
        uint32_t index = 0;
        ASSERT_TRUE(swapChain->acquireTexture(acquired.get(), &index));
        RenderTexture *texture = swapChain->getTexture(index);
        ASSERT_NE(texture, nullptr);
        const RenderTexture *attachments[] = {texture};
        RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        auto framebuffer = device_->createFramebuffer(desc);
        list->begin();
        const RenderTextureBarrier toColor = {texture, RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &toColor, 1);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, {red, 0.5f, 0.25f, 1}, nullptr, 0);
        const RenderTextureBarrier toPresent = {texture, RenderTextureLayout::PRESENT};
        list->barriers(RenderBarrierStages::NONE, nullptr, 0, &toPresent, 1);
        list->end();
        const RenderCommandList *lists[] = {list.get()};
        // `acquired` holds the drawing back until the image is available, and `drawn` holds the
        // present back until the drawing is done.
        RenderCommandSemaphore *waits[] = {acquired.get()};
        RenderCommandSemaphore *signals[] = {drawn.get()};
        queue_->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
        EXPECT_TRUE(swapChain->present(index, signals, 1));
        // The framebuffer is local to the lambda, so the GPU must be done with it before it goes
        // out of scope. The fence covers the submission, not the present.
        queue_->waitForCommandFence(fence.get());
    };
    for (int i = 0; i < 4; ++i) {
        frame(i * 0.25f);
    }

    // Vertical sync off takes effect through a resize (IMMEDIATE is offered here).
    ASSERT_TRUE(vulkan->immediatePresentModeSupported);
    swapChain->setVsyncEnabled(false);
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isVsyncEnabled());
    frame(1.0f);
    swapChain->setVsyncEnabled(true);
    ASSERT_TRUE(swapChain->resize());
    EXPECT_TRUE(swapChain->isVsyncEnabled());

    // A resized window.
    SDL_SetWindowSize(window_, 200, 160);
    SDL_PumpEvents();
    uint32_t w = 0, h = 0;
    vulkan->clientSize(window_, w, h);
    // The window system may not have applied the new size yet, or may have refused it; the checks
    // then have nothing to test and are passed over.
    if (w == 200 && h == 160) {
        EXPECT_TRUE(swapChain->needsResize());
        ASSERT_TRUE(swapChain->resize());
        EXPECT_EQ(swapChain->getWidth(), 200u);
        EXPECT_EQ(swapChain->getTexture(0)->isValid(), true);
        EXPECT_EQ(static_cast<VulkanTexture *>(swapChain->getTexture(0))->desc.width, 200u);
        frame(0.5f);
    }

    // A minimised window, through the size seam: the old swap chain stays.
    const VkSwapchainKHR old = vulkan->vk;
    vulkan->clientSize = [](RenderWindow, uint32_t &width, uint32_t &height) { width = height = 0; };
    EXPECT_FALSE(swapChain->resize());
    EXPECT_TRUE(swapChain->isEmpty());
    // A zero size must not count as a pending resize, although the swap chain reports itself
    // empty.
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(vulkan->vk, old);
    // The last present may still wait on `drawn`: nothing may be destroyed before it is done.
    vkDeviceWaitIdle(static_cast<VulkanDevice *>(device_.get())->vk);
}

TEST_F(VulkanPresent, RefusedFormatAndFailedCreation) {
    auto refused = queue_->createSwapChain(window_, 2, RenderFormat::R8G8B8A8_UNORM);
    EXPECT_FALSE(refused->isValid());
    refused.reset();

    auto swapChain = queue_->createSwapChain(window_, 2, RenderFormat::B8G8R8A8_UNORM);
    auto *vulkan = static_cast<VulkanSwapChain *>(swapChain.get());
    ASSERT_TRUE(swapChain->resize());
    vulkan->createSwapchain = [](VkDevice, const VkSwapchainCreateInfoKHR *, const VkAllocationCallbacks *,
                                 VkSwapchainKHR *) { return VK_ERROR_INITIALIZATION_FAILED; };
    swapChain->setVsyncEnabled(false);
    EXPECT_FALSE(swapChain->resize());
    // Unlike the zero-size case, a failed creation leaves no textures behind, and needsResize()
    // stays true so that a caller can try again.
    EXPECT_EQ(swapChain->getTexture(0), nullptr);
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    // TearDown compares these in order: the first comes from the refused format, the second from
    // the stubbed creation. VK_ERROR_INITIALIZATION_FAILED is -3, which prints as 0xFFFFFFFD in 32
    // bits.
    expected_ = {"No compatible surface formats were found.", "vkCreateSwapchainKHR failed with error code 0xFFFFFFFD."};
}

}  // namespace vulkan_present_test
} // namespace
