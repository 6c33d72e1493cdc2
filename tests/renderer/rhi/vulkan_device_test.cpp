/*
 * Checks how the Vulkan back end chooses a device, queue families, extensions, HDR preference and
 * sample counts, and that a real interface and its devices report matching facts. The choice tests
 * hand plain Vulkan values to free functions and need no driver, while the last test builds an
 * interface and two devices on Mesa's software driver. All share one fixture: SetUp installs a
 * message sink, the code under test reports lines into it, and TearDown removes it and compares
 * the lines with those the test announced. A test that provokes reports must therefore call
 * expectLines before its body ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "renderer/rhi/render_report.h"
#include "renderer/rhi/vulkan/vulkan_device_choice.h"
#include "renderer/rhi/vulkan/vulkan_interface.h"

namespace {
namespace vulkan_device_test {

using namespace Vexel;

// Collects every reported line; a test names the lines it expects, and any other line fails it
// (validation messages included).
class VulkanTest : public testing::Test {
protected:
    // The sink captures this, so it must not stay installed longer than the fixture lives. The
    // lock lets lines arrive from several threads without corrupting the vector.
    void SetUp() override {
        setRenderMessageSink([this](const std::string &line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }

    // The sink is replaced by an empty one before the comparison, so later reports no longer reach
    // this fixture. The vectors must match exactly: same lines, same order, same number of
    // repeats. With no expectLines call the expected list is empty and one reported line is enough
    // to fail the test.
    void TearDown() override {
        setRenderMessageSink({});
        EXPECT_EQ(lines_, expected_);
    }

    // Replaces the whole list instead of adding to it, so a test passes all its lines in one call.
    // The call may come after the lines were reported, because nothing is compared before
    // TearDown.
    void expectLines(std::vector<std::string> lines) { expected_ = std::move(lines); }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> expected_;
};

using VulkanDeviceChoice = VulkanTest;

// The cases pin the ranking and the tie rule. Discrete beats integrated and CPU, virtual beats
// CPU, and CPU beats OTHER, wherever they stand in the list. Among equals the earlier one wins:
// CPU, discrete, discrete gives index 1, not 2.
TEST_F(VulkanDeviceChoice, TheFirstDeviceOfTheBestTypeIsTaken) {
    struct Case {
        std::vector<VkPhysicalDeviceType> types;
        int chosen; // -1: none
    };
    const Case cases[] = {
        {{VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU}, 1},
        {{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU}, 0},
        {{VK_PHYSICAL_DEVICE_TYPE_CPU, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU}, 1},
        {{VK_PHYSICAL_DEVICE_TYPE_CPU, VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU}, 1},
        {{VK_PHYSICAL_DEVICE_TYPE_OTHER, VK_PHYSICAL_DEVICE_TYPE_CPU}, 1}, // lavapipe alone is a CPU device
        {{VK_PHYSICAL_DEVICE_TYPE_CPU}, 0},
    };
    for (const Case &c : cases) {
        const std::optional<uint32_t> chosen = chooseVulkanPhysicalDevice(c.types);
        // The assert ends the test on an empty optional, which keeps the dereference on the next
        // line valid.
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(int(*chosen), c.chosen);
    }
}

// Each of the three calls reports one line, and the expected list follows the call order. A type
// of OTHER and a value outside the enum both count as unsuitable devices, while an empty list has
// its own message because there was nothing to judge.
TEST_F(VulkanDeviceChoice, NoUsableDeviceIsReported) {
    EXPECT_FALSE(chooseVulkanPhysicalDevice({VK_PHYSICAL_DEVICE_TYPE_OTHER}).has_value());
    EXPECT_FALSE(chooseVulkanPhysicalDevice({VkPhysicalDeviceType(77)}).has_value());
    EXPECT_FALSE(chooseVulkanPhysicalDevice({}).has_value());
    expectLines({"Unable to find a device with the required features.",
                 "Unable to find a device with the required features.",
                 "Unable to find devices that support Vulkan."});
}

// Each command-list type takes the family that has the bits it needs and the fewest others. On
// equal bits the larger queue count decides, and after that the lower index.
TEST_F(VulkanDeviceChoice, QueueFamiliesPreferTheNarrowestMatch) {
    constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT,
                           S = VK_QUEUE_SPARSE_BINDING_BIT;
    struct Case {
        const char *name;
        std::vector<VkQueueFamilyProperties> families; // {flags, queue count}
        uint32_t direct, compute, copy;
        // One entry per family, in the order of the families; 0 means that no command-list type
        // uses that family, so no queue is requested from it.
        std::vector<uint32_t> queueCounts;
    };
    auto family = [](VkQueueFlags flags, uint32_t count) {
        VkQueueFamilyProperties properties = {};
        properties.queueFlags = flags;
        properties.queueCount = count;
        return properties;
    };
    // In the dedicated case direct takes family 0, the one with graphics, compute takes 1 (C | T)
    // and copy takes 2 (T alone, narrower than T | S). Family 0 offers 16 queues but is cut to 4,
    // and family 3 is unused, which gives {4, 2, 1, 0}. In the last case no family can compute,
    // and compute shares index 0 with direct.
    const Case cases[] = {
        {"sparse family loses to the exact one", {family(G | C | T | S, 4), family(G | C | T, 1)}, 1, 1, 1, {0, 1}},
        {"one family serves every type", {family(G | C | T, 1)}, 0, 0, 0, {1}},
        {"at most four queues", {family(G | C | T, 16)}, 0, 0, 0, {4}},
        {"dedicated compute and copy families",
         {family(G | C | T | S, 16), family(C | T, 2), family(T, 1), family(T | S, 2)}, 0, 1, 2, {4, 2, 1, 0}},
        {"equal bits: more queues wins, then the first", {family(C | T, 1), family(G | C | T, 1), family(C | T, 3),
                                                          family(C | T, 3)}, 1, 2, 2, {0, 1, 3, 0}},
        {"no family with compute", {family(G | T, 2), family(T, 1)}, 0, 0, 1, {2, 1}},
    };
    for (const Case &c : cases) {
        const VulkanQueuePlan plan = planVulkanQueues(c.families);
        // The arrays in the plan are indexed by slot, not by the enum value, so each lookup goes
        // through vulkanQueueTypeSlot.
        EXPECT_EQ(plan.familyIndices[vulkanQueueTypeSlot(RenderCommandListType::DIRECT)], c.direct) << c.name;
        EXPECT_EQ(plan.familyIndices[vulkanQueueTypeSlot(RenderCommandListType::COMPUTE)], c.compute) << c.name;
        EXPECT_EQ(plan.familyIndices[vulkanQueueTypeSlot(RenderCommandListType::COPY)], c.copy) << c.name;
        EXPECT_EQ(plan.queueCounts, c.queueCounts) << c.name;
    }
}

bool contains(const std::vector<std::string> &list, const std::string &name) {
    for (const std::string &entry : list) {
        if (entry == name) {
            return true;
        }
    }
    return false;
}

TEST_F(VulkanDeviceChoice, ExtensionsSwitchOnTheirFeatures) {
    // The first two names are the required ones. VK_KHR_maintenance1 stands for an extension the
    // device offers but the plan does not ask for, so it must not turn up in creationExtensions.
    const std::vector<std::string> base = {"VK_KHR_swapchain", "VK_EXT_scalar_block_layout", "VK_KHR_maintenance1"};
    // Works on a copy, so base stays the same for each plan built below.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> list = base;
        list.insert(list.end(), more.begin(), more.end());
        return list;
    };

    // Present wait without present id: nothing queried, but the extension is still enabled.
    VulkanDeviceExtensionPlan plan = planVulkanDeviceExtensions(with({"VK_KHR_present_wait"}), VK_API_VERSION_1_1);
    EXPECT_TRUE(plan.classification.missing.empty());
    EXPECT_FALSE(plan.queryPresentFeatures);
    EXPECT_TRUE(contains(plan.creationExtensions, "VK_KHR_present_wait"));
    EXPECT_FALSE(contains(plan.creationExtensions, "VK_KHR_maintenance1")); // in neither list
    EXPECT_FALSE(plan.queryDescriptorIndexing);

    plan = planVulkanDeviceExtensions(with({"VK_KHR_present_id", "VK_KHR_present_wait", "VK_EXT_descriptor_indexing",
                                            "VK_GOOGLE_display_timing", "VK_EXT_load_store_op_none"}),
                                      VK_API_VERSION_1_1);
    EXPECT_TRUE(plan.queryPresentFeatures);
    EXPECT_TRUE(plan.queryDescriptorIndexing);
    EXPECT_TRUE(plan.displayTiming);
    EXPECT_TRUE(plan.loadStoreOpNone);
    EXPECT_FALSE(plan.rayTracing);
    // Two required names plus the five passed in. The device listed eight, but VK_KHR_maintenance1
    // is left out.
    EXPECT_EQ(plan.creationExtensions.size(), 2u + 5u);
    // Comparing as a set checks that the two required names fill the first two places without
    // fixing their order between themselves.
    EXPECT_EQ(VulkanExtensionSet(plan.creationExtensions.begin(), plan.creationExtensions.begin() + 2),
              vulkanRequiredDeviceExtensions()); // required names come first

    // Descriptor indexing is core from 1.2; the ray-tracing switch is its pipeline extension alone.
    plan = planVulkanDeviceExtensions(with({"VK_KHR_acceleration_structure", "VK_KHR_deferred_host_operations"}),
                                      VK_API_VERSION_1_2);
    // The list holds no descriptor indexing extension here, so the true result comes from the API
    // version alone.
    EXPECT_TRUE(plan.queryDescriptorIndexing);
    EXPECT_FALSE(plan.rayTracing);
    EXPECT_TRUE(contains(plan.creationExtensions, "VK_KHR_acceleration_structure"));
    plan = planVulkanDeviceExtensions(with({"VK_KHR_ray_tracing_pipeline", "VK_EXT_sample_locations",
                                            "VK_EXT_index_type_uint8"}),
                                      VK_API_VERSION_1_3);
    EXPECT_TRUE(plan.rayTracing);
    EXPECT_TRUE(plan.sampleLocations);
    EXPECT_TRUE(plan.indexTypeUint8);

    // The scalar block layout extension is left out of this list on purpose, and the plan has to
    // name it, and nothing else, as missing.
    plan = planVulkanDeviceExtensions({"VK_KHR_swapchain", "VK_EXT_descriptor_indexing"}, VK_API_VERSION_1_2);
    EXPECT_EQ(plan.classification.missing, VulkanExtensionSet{"VK_EXT_scalar_block_layout"});
}

// The limit is exclusive: 0x20000000 bytes is exactly 512 MiB and is not enough, one byte more is.
// The second case also shows that the largest device-local heap counts, not the sum, since
// 0x10000000 and 0x20000001 give 0x20000001. Without a device-local heap the result is 0.
TEST_F(VulkanDeviceChoice, PreferHDRNeedsMoreThan512MiBOfDeviceLocalMemory) {
    struct Case {
        std::vector<VkMemoryHeap> heaps;
        uint64_t dedicated;
        bool preferHDR;
    };
    const VkMemoryHeapFlags local = VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
    const Case cases[] = {
        {{{0x20000000, local}, {0x100000000, 0}}, 0x20000000, false}, // host memory does not count
        {{{0x10000000, local}, {0x20000001, local}}, 0x20000001, true},
        {{{0x40000000, 0}}, 0, false},
    };
    for (const Case &c : cases) {
        // Vulkan's struct has a fixed array of heaps, of which the first memoryHeapCount entries
        // are valid, so the count is set together with the copied heaps.
        VkPhysicalDeviceMemoryProperties properties = {};
        properties.memoryHeapCount = uint32_t(c.heaps.size());
        for (size_t i = 0; i < c.heaps.size(); ++i) {
            properties.memoryHeaps[i] = c.heaps[i];
        }
        const uint64_t dedicated = vulkanDedicatedVideoMemory(properties);
        EXPECT_EQ(dedicated, c.dedicated);
        EXPECT_EQ(vulkanPrefersHDR(dedicated), c.preferHDR);
    }
}

// Vulkan's sample bits equal the counts they stand for, so 1 | 2 is 0x3 and 1 | 4 | 8 is 0xD. The
// two limits differ here to show which one was read; R32_FLOAT has one 32-bit channel like
// D32_FLOAT but still follows the color limit.
TEST_F(VulkanDeviceChoice, DepthFormatsUseTheDepthSampleCounts) {
    VkPhysicalDeviceLimits limits = {};
    limits.framebufferColorSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT | VK_SAMPLE_COUNT_8_BIT;
    limits.framebufferDepthSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_2_BIT;
    EXPECT_EQ(uint32_t(vulkanSampleCounts(limits, RenderFormat::D16_UNORM)), 0x3u);
    EXPECT_EQ(uint32_t(vulkanSampleCounts(limits, RenderFormat::D32_FLOAT)), 0x3u);
    EXPECT_EQ(uint32_t(vulkanSampleCounts(limits, RenderFormat::R8G8B8A8_UNORM)), 0xDu);
    EXPECT_EQ(uint32_t(vulkanSampleCounts(limits, RenderFormat::R32_FLOAT)), 0xDu);
}

using VulkanLoader = VulkanTest;

TEST_F(VulkanLoader, AMissingLoaderGivesNoInterface) {
    // The setter returns the function it replaces. That one is put back right after the call,
    // before the expectations, so later tests get the loader they had.
    const VulkanLoaderFunction previous =
        setVulkanLoaderFunction([]() -> VkResult { return VK_ERROR_INITIALIZATION_FAILED; });
    const std::unique_ptr<RenderInterface> renderInterface = createVulkanInterface();
    setVulkanLoaderFunction(previous);
    EXPECT_EQ(renderInterface, nullptr);
    // VK_ERROR_INITIALIZATION_FAILED is -3, which prints as 0xFFFFFFFD when read as an unsigned
    // 32-bit value.
    expectLines({"volkInitialize failed with error code 0xFFFFFFFD."});
}

// The real loader, pinned to Mesa's software driver, with the validation layer on.
class Lavapipe : public VulkanTest {
protected:
    // Runs once before the first test of the suite, because the variables must be set before an
    // interface is created. The final 1 overwrites values from the caller's environment, and the
    // driver path is given under both names that Vulkan loaders read. The settings then last for
    // the rest of the process.
    static void SetUpTestSuite() {
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
        setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
        setenv("VELK_VULKAN_VALIDATION", "1", 1);
    }
};

// Two devices live side by side on one interface and go through the same checks, so state shared
// between them by mistake would show up. Validation messages land in the collected lines as well,
// and since none are expected, one is enough to fail the test.
TEST_F(Lavapipe, InterfaceAndDevicesReportWhatTheDeviceHas) {
    std::unique_ptr<RenderInterface> renderInterface = createVulkanInterface();
    ASSERT_NE(renderInterface, nullptr);
    EXPECT_TRUE(renderInterface->isValid());
    EXPECT_EQ(uint32_t(renderInterface->getCapabilities().shaderFormat), 2u);

    std::unique_ptr<RenderDevice> first = renderInterface->createDevice();
    std::unique_ptr<RenderDevice> second = renderInterface->createDevice();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    for (RenderDevice *device : {first.get(), second.get()}) {
        EXPECT_TRUE(device->isValid());
        const RenderDeviceDescription &description = device->getDescription();
        EXPECT_NE(description.name.find("llvmpipe"), std::string::npos) << description.name;
        EXPECT_EQ(description.vendorId, 0x10005u);
        EXPECT_GT(description.dedicatedVideoMemory, 0u);

        const RenderDeviceCapabilities &caps = device->getCapabilities();
        EXPECT_FALSE(caps.raytracing);
        EXPECT_FALSE(caps.raytracingStateUpdate);
        EXPECT_FALSE(caps.sampleLocations);
        EXPECT_FALSE(caps.descriptorIndexing);
        EXPECT_TRUE(caps.scalarBlockLayout);
        EXPECT_FALSE(caps.presentWait);
        EXPECT_FALSE(caps.displayTiming);
        EXPECT_EQ(caps.maxTextureSize, 16384u);
        EXPECT_EQ(caps.preferHDR, description.dedicatedVideoMemory > 0x20000000u);
        EXPECT_EQ(caps.bindingLimits.sampledImagesPerStage, 128u);
        EXPECT_EQ(caps.bindingLimits.sampledImagesPerSet, 256u);
        EXPECT_EQ(caps.bindingLimits.samplersPerStage, 32u);
        EXPECT_EQ(caps.bindingLimits.resourcesPerStage, 128u);
        EXPECT_EQ(caps.bindingLimits.pushConstantBytes, 128u);

        // 0x5 is 1 | 4: this driver offers one and four samples for both color and depth.
        EXPECT_EQ(uint32_t(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM)), 0x5u);
        EXPECT_EQ(uint32_t(device->getSampleCountsSupported(RenderFormat::D16_UNORM)), 0x5u);
        EXPECT_FALSE(device->queryReservedA());
        EXPECT_FALSE(device->queryReservedB());

        // Every queue asked for was fetched, and each command-list type has a used family.
        const auto *vulkanDevice = static_cast<const VulkanDevice *>(device);
        EXPECT_NE(vulkanDevice->allocator, nullptr);
        EXPECT_TRUE(vulkanDevice->indexTypeUint8Supported); // lavapipe has UINT8 index buffers
        EXPECT_FALSE(vulkanDevice->loadStoreOpNoneSupported);
        for (RenderCommandListType type :
             {RenderCommandListType::DIRECT, RenderCommandListType::COMPUTE, RenderCommandListType::COPY}) {
            const uint32_t family = vulkanDevice->queueFamilyIndex(type);
            // An assert, because the family is used as an index on the next line.
            ASSERT_LT(family, vulkanDevice->queues.size());
            EXPECT_FALSE(vulkanDevice->queues[family].empty());
        }
        // The outer vector is indexed by family. A family that no type uses may hold an empty
        // inner vector, so this loop checks the upper bound and the handles but not that queues
        // exist.
        for (const std::vector<VulkanQueue> &familyQueues : vulkanDevice->queues) {
            EXPECT_LE(familyQueues.size(), VulkanMaxQueuesPerFamily);
            for (const VulkanQueue &queue : familyQueues) {
                EXPECT_NE(queue.vk, VK_NULL_HANDLE);
            }
        }
    }
    // Devices go before the interface that made them, the order Vulkan demands for a device and
    // its instance. Resetting here, ahead of TearDown, means that lines reported during
    // destruction are still collected.
    second.reset();
    first.reset();
    renderInterface.reset();
}

}  // namespace vulkan_device_test
} // namespace
