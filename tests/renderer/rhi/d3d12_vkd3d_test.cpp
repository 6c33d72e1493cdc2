// The Direct3D 12 back end over vkd3d on lavapipe: device, heaps, layouts, resources, recording,
// submission and a draw. vkd3d takes shader model 5 bytecode, which the test assembles.
#include "renderer/app/block_decode.h"
#include "renderer/app/texture_images.h"
#include "renderer/rhi/d3d12/d3d12_interface.h"
#include "renderer/rhi/text_conversion.h"
#include "tests/renderer/rhi/d3d12_dxbc.h"
#include "tests/renderer/rhi/d3d12_test_support.h"
#include "tests/renderer/rhi/vulkan_test_support.h"
#include "tests/renderer/app/image_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstring>
#include <thread>

using namespace Vexel;
using vulkantest::ReportedLines;

namespace {
namespace d3d12_vkd3d_test {

// Gives every TEST_F below its own interface, device, direct queue, command list and fence, so no
// slot, memory block or fence value carries over from one test to the next. A test records into
// `list`, ends it, calls submitAndWait and then maps its read-back buffer. Messages are captured
// from before the interface exists until after it is gone, and TearDown compares them with
// expectedLines, so a message the test did not announce fails it.
class D3D12Vkd3d : public ::testing::Test {
protected:
    // The environment has to be set before the first Vulkan instance is made, since the Vulkan
    // loader looks up its drivers at that point. Doing it once per suite, ahead of the first
    // SetUp, is early enough.
    static void SetUpTestSuite() { d3d12test::pinLavapipe(); }

    // The capture is installed first so that messages from creating the interface and device are
    // seen too. A failed ASSERT here skips the test body, but GoogleTest still runs TearDown,
    // which copes because resetting an empty pointer does nothing.
    void SetUp() override {
        lines.install();
        renderInterface = d3d12test::createTestInterface(&layer);
        ASSERT_NE(renderInterface, nullptr);
        auto created = renderInterface->createDevice();
        ASSERT_NE(created, nullptr);
        // Ownership moves from the pointer to the general device type into one to D3D12Device,
        // because the tests read its heap allocators and memory allocator directly. The cast has
        // no run-time check: it relies on the interface having come from createTestInterface.
        device.reset(static_cast<D3D12Device *>(created.release()));
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        ASSERT_TRUE(queue->isValid());
        list = queue->createCommandList(RenderCommandListType::DIRECT);
        ASSERT_TRUE(list->isValid());
        fence = device->createCommandFence();
        ASSERT_TRUE(fence->isValid());
    }

    // Objects go in the reverse order of their creation, so what the device made is released
    // before the device, and the device before its interface. The messages are taken last so that
    // anything reported during destruction is compared as well.
    void TearDown() override {
        fence.reset();
        list.reset();
        queue.reset();
        device.reset();
        renderInterface.reset();
        EXPECT_EQ(lines.take(), expectedLines);
    }

    // Runs the recorded list and blocks the CPU until the GPU has finished with it. The list must
    // have been ended before. Until this returns, a read-back buffer may not hold its data yet,
    // and the resources the list uses have to stay alive.
    void submitAndWait() {
        const RenderCommandList *lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
    }

    // Uses EXPECT because a fatal ASSERT can stand only in a function returning void. A failure is
    // therefore recorded while the invalid buffer is still handed back, and the calling test goes
    // on with it. The thread test at the end also calls this from several threads at once.
    std::unique_ptr<RenderBuffer> buffer(uint64_t size, RenderHeapType heap,
                                         RenderBufferFlags flags = RenderBufferFlags::NONE) {
        RenderBufferDesc desc;
        desc.size = size;
        desc.heapType = heap;
        desc.flags = flags;
        auto made = device->createBuffer(desc);
        EXPECT_TRUE(made->isValid());
        return made;
    }

    // Covers the common case of a single-sampled 2D texture with one level and one layer. The test
    // that needs four samples fills in its own description. As with buffer(), a failed creation is
    // recorded and the texture returned all the same.
    std::unique_ptr<RenderTexture> texture(uint32_t width, uint32_t height, RenderFormat format,
                                           RenderTextureFlags flags) {
        RenderTextureDesc desc;
        desc.dimension = RenderTextureDimension::TEXTURE_2D;
        desc.width = width;
        desc.height = height;
        desc.depthOrArraySize = 1;
        desc.mipLevels = 1;
        desc.format = format;
        desc.flags = flags;
        auto made = device->createTexture(desc);
        EXPECT_TRUE(made->isValid());
        return made;
    }

    ReportedLines lines;
    // The messages the test provokes on purpose, in the order they are reported, since the two
    // vectors are compared element by element. Left empty, it demands silence. A line may be
    // pushed after the call that causes it, as the comparison waits for TearDown.
    std::vector<std::string> expectedLines;
    // Not owned: the layer lives inside renderInterface, so this pointer is good only until
    // TearDown resets that.
    d3d12test::TestLayer *layer = nullptr;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<D3D12Device> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
};

// Stands outside the fixture because it needs an interface without the test layer as well as one
// with it. Each half works in a scope of its own, so that the device and interface are destroyed
// before the messages are compared.
TEST(D3D12Vkd3dAdapters, LavapipeOnlyWithTheSoftwareOption) {
    d3d12test::pinLavapipe();
    ReportedLines lines;
    lines.install();
    {
        // With the default adapter layer nothing has switched allowSoftware on. Making the
        // interface and asking for its shader format still work; refusing the adapter shows up at
        // createDevice, as a null device and one message.
        auto renderInterface = createD3D12Interface();
        ASSERT_NE(renderInterface, nullptr);
        EXPECT_EQ(renderInterface->getCapabilities().shaderFormat, RenderShaderFormat::DXIL);
        EXPECT_EQ(renderInterface->createDevice(), nullptr);
    }
    EXPECT_EQ(lines.take(), std::vector<std::string>{"Unable to create a D3D12 device with the required features."});

    lines.install();
    {
        d3d12test::TestLayer *layer = nullptr;
        auto renderInterface = d3d12test::createTestInterface(&layer);
        ASSERT_NE(renderInterface, nullptr);
        auto device = renderInterface->createDevice();
        ASSERT_NE(device, nullptr);
        const RenderDeviceDescription &description = device->getDescription();
        EXPECT_NE(description.name.find("llvmpipe"), std::string::npos) << description.name;
        // The description is held against the first candidate of the same layer rather than fixed
        // numbers, so the test does not depend on the memory or driver version of the machine it
        // runs on.
        EXPECT_EQ(description.dedicatedVideoMemory, layer->adapters()[0].dedicatedVideoMemory);
        EXPECT_EQ(description.vendorId, layer->adapters()[0].vendorId);
        EXPECT_EQ(description.driverVersion, layer->driverVersion(0));
        const RenderDeviceCapabilities &caps = device->getCapabilities();
        EXPECT_FALSE(caps.raytracing);
        EXPECT_FALSE(caps.sampleLocations);
        EXPECT_FALSE(caps.descriptorIndexing); // vkd3d on lavapipe refuses unbounded ranges
        EXPECT_EQ(caps.maxTextureSize, 16384u);
        EXPECT_EQ(caps.preferHDR, d3d12PreferHDR(description.dedicatedVideoMemory));
        EXPECT_EQ(caps.bindingLimits.sampledImagesPerStage, 65536u);
        EXPECT_EQ(caps.bindingLimits.samplersPerStage, 1024u);
        EXPECT_EQ(caps.bindingLimits.pushConstantBytes, 256u);
        EXPECT_EQ(uint32_t(device->getSampleCountsSupported(RenderFormat::R8G8B8A8_UNORM)), 0x5u);
        // Without raytracing its device operations report so and leave everything empty.
        RenderRaytracingPipelineDesc raytracingDesc;
        auto raytracing = device->createRaytracingPipeline(raytracingDesc, nullptr);
        EXPECT_FALSE(raytracing->isValid());
        // An invalid pipeline may still be asked for a program. It answers 0xFFFFFFFF and reports
        // nothing, since the two lines expected below are accounted for by creating the pipeline
        // and by the bottom-level build info.
        EXPECT_EQ(raytracing->getProgram("main").programIndex, 0xFFFFFFFFu);
        RenderBottomLevelASBuildInfo bottom;
        device->setBottomLevelASBuildInfo(bottom, nullptr, 0, false, false);
        EXPECT_EQ(bottom.accelerationStructureSize, 0u);
        // Taken here so that these two messages do not reach the check after the scope, which
        // wants no messages at all from the calls that follow or from the destruction of the
        // device.
        EXPECT_EQ(lines.take(), std::vector<std::string>(2, "Raytracing is not supported by this device."));
        lines.install();
        EXPECT_FALSE(device->queryReservedA());
        EXPECT_FALSE(device->queryReservedB());
    }
    EXPECT_TRUE(lines.take().empty());
}

// The adapter name is UTF-16 and the device description holds it as narrow text, so createDevice
// has to convert it. The test pins down that a failed conversion reaches the caller as an
// exception and is not turned into a null device. It cannot use the fixture, whose SetUp has
// already created a device by the time a test could rename the adapter.
TEST(D3D12Vkd3dAdapters, ALoneSurrogateInTheNameEscapesCreateDevice) {
    d3d12test::pinLavapipe();
    d3d12test::TestLayer *layer = nullptr;
    auto renderInterface = d3d12test::createTestInterface(&layer);
    ASSERT_NE(renderInterface, nullptr);
    // 0xD800 is a high surrogate and needs a low surrogate after it, but here a plain 'p' follows.
    // That letter also ends the hex escape, as it is not a hex digit. The rename changes the test
    // layer's own copy of the candidates; createDevice(index) still goes to the inner layer by
    // index.
    layer->adapters_[0].name = u"llvm\xD800pipe";
    try {
        renderInterface->createDevice();
        FAIL() << "no exception";
    } catch (const win32::Utf8ConversionException &e) {
        EXPECT_STREQ(e.what(), "Invalid UTF-16 sequence found in input string.");
        EXPECT_EQ(e.direction(), win32::Utf8ConversionException::FROM_UTF16);
    }
}

// Checks the heaps as a new device leaves them, before any set or target has taken a slot. The two
// heaps that shaders read through are shader visible; the colour and depth target heaps are used
// through CPU handles and are not.
TEST_F(D3D12Vkd3d, FourDescriptorHeaps) {
    struct Heap { D3D12DescriptorHeapAllocator *heap; uint32_t size; bool shaderVisible; } heaps[] = {
        {device->viewHeapAllocator.get(), 65536, true},
        {device->samplerHeapAllocator.get(), 1024, true},
        {device->colorTargetHeapAllocator.get(), 16384, false},
        {device->depthTargetHeapAllocator.get(), 16384, false},
    };
    for (const auto &h : heaps) {
        EXPECT_EQ(h.heap->capacity(), h.size);
        EXPECT_EQ(h.heap->freeCount(), h.size);
        EXPECT_EQ(h.heap->shaderVisible(), h.shaderVisible);
        if (h.shaderVisible) {
            EXPECT_NE(h.heap->getGPUHandleAt(0).ptr, 0u);
            // Slot 3 must lie three increments after slot 0. The increment is asked of the device
            // for the heap's type, because Direct3D 12 leaves the descriptor size to the driver.
            EXPECT_EQ(h.heap->getGPUHandleAt(3).ptr - h.heap->getGPUHandleAt(0).ptr,
                      3ull * device->d3d->GetDescriptorHandleIncrementSize(h.heap->type()));
        }
        // A request that cannot fit even in an empty heap comes back as D3D12NoSlot, without a
        // message: the fixture expects none for this test.
        EXPECT_EQ(h.heap->allocate(h.size + 1), D3D12NoSlot);
    }
}

// Checks how root parameters are numbered: push constant ranges first, then for each set a view
// table and a sampler table, where the set needs them. Bind calls find their table through these
// indices, so a shift in the numbering would bind a set to the wrong parameter.
TEST_F(D3D12Vkd3d, RootSignaturesFromLayoutRecords) {
    RenderSamplerDesc samplerDesc;
    samplerDesc.minFilter = samplerDesc.magFilter = RenderFilter::LINEAR;
    // An immutable sampler becomes a static sampler of the root signature, and Direct3D 12 offers
    // those just three border colours: transparent black, opaque black and opaque white.
    samplerDesc.borderColor = RenderBorderColor::OPAQUE_WHITE;
    samplerDesc.shaderVisibility = RenderShaderVisibility::PIXEL;
    auto sampler = device->createSampler(samplerDesc);
    const RenderSampler *immutable[] = {sampler.get()};

    RenderPushConstantRange constants[2];
    constants[0].size = 16;
    constants[1].binding = 1;
    // Root constants are counted in 32-bit values and 6 bytes is not a whole number of them. The
    // layout must come out valid all the same, and the range must still be kept as one of two.
    constants[1].size = 6;
    RenderDescriptorRange textureAndSampler[2];
    textureAndSampler[0].type = RenderDescriptorRangeType::TEXTURE;
    textureAndSampler[0].count = 1;
    textureAndSampler[1].type = RenderDescriptorRangeType::SAMPLER;
    textureAndSampler[1].count = 1;
    RenderDescriptorRange fixedSampler[1];
    fixedSampler[0].type = RenderDescriptorRangeType::SAMPLER;
    fixedSampler[0].count = 1;
    fixedSampler[0].immutableSampler = immutable;
    RenderDescriptorRange boundless[2];
    boundless[0].type = RenderDescriptorRangeType::CONSTANT_BUFFER;
    boundless[0].count = 1;
    boundless[1].type = RenderDescriptorRangeType::TEXTURE;
    boundless[1].count = 1;
    boundless[1].binding = 1;

    RenderDescriptorSetDesc sets[3];
    sets[0].descriptorRanges = textureAndSampler;
    sets[0].descriptorRangesCount = 2;
    sets[1].descriptorRanges = fixedSampler;
    sets[1].descriptorRangesCount = 1;
    sets[2].descriptorRanges = boundless;
    sets[2].descriptorRangesCount = 2;
    // The last range is sized by boundlessRangeSize, 128, in place of its count of 1. The adapter
    // test shows that descriptorIndexing is off on this device, so the layout has to be valid
    // without it.
    sets[2].lastRangeIsBoundless = true;
    sets[2].boundlessRangeSize = 128;

    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = constants;
    desc.pushConstantRangesCount = 2;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 3;
    desc.allowInputLayout = true;
    auto made = device->createPipelineLayout(desc);
    ASSERT_TRUE(made->isValid());
    const auto &layout = static_cast<const D3D12PipelineLayout &>(*made);
    // Worked through: the two constant ranges take parameters 0 and 1. Set 0 has a view table at 2
    // and a sampler table at 3. Set 1 holds an immutable sampler alone and takes no parameter, so
    // both its entries show the next free index, 4. Set 2 puts its view table at 4 and has no
    // samplers, so its sampler entry is the next index, 5. An entry by itself therefore does not
    // prove that the set has such a table.
    EXPECT_EQ(layout.setViewRootIndices, (std::vector<uint32_t>{2, 4, 4}));
    EXPECT_EQ(layout.setSamplerRootIndices, (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_EQ(layout.rootCount, 5u);
    EXPECT_EQ(layout.pushConstantRanges.size(), 2u);

    // A set of immutable samplers only takes no slots either.
    auto fixedSet = device->createDescriptorSet(sets[1]);
    auto &fixed = static_cast<D3D12DescriptorSet &>(*fixedSet);
    EXPECT_EQ(fixed.views.count + fixed.samplers.count, 0u);
    fixed.setSampler(0, sampler.get()); // nothing to write, nothing to report
    EXPECT_EQ(fixed.samplers.dirtyCount, 0u);
    EXPECT_EQ(device->viewHeapAllocator->freeCount(), 65536u);
}

// Sends a pattern through all the kinds of buffer memory: upload heap, default heap, a pool's
// default heap, read-back heap. A wrong offset or a missing copy at any stage would show in the
// words read back at the end.
TEST_F(D3D12Vkd3d, BuffersThroughUploadDefaultAndReadback) {
    constexpr uint32_t kSize = 4096;
    auto upload = buffer(kSize, RenderHeapType::UPLOAD);
    auto middle = buffer(kSize, RenderHeapType::DEFAULT);
    auto readback = buffer(kSize, RenderHeapType::READBACK);
    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::DEFAULT;
    poolDesc.minBlockCount = 1;
    poolDesc.allowOnlyBuffers = true;
    auto pool = device->createPool(poolDesc);
    ASSERT_TRUE(pool->isValid());
    RenderBufferDesc pooledDesc;
    pooledDesc.size = kSize;
    pooledDesc.heapType = RenderHeapType::DEFAULT;
    auto pooled = pool->createBuffer(pooledDesc);
    ASSERT_TRUE(pooled->isValid());
    RenderBufferDesc committedDesc = pooledDesc;
    committedDesc.committed = true;
    auto committed = device->createBuffer(committedDesc);
    ASSERT_TRUE(committed->isValid());
    // A null allocation marks a buffer that owns its memory as a committed resource. The four
    // buffers checked next are placed in a block, whether it belongs to the device's allocator or
    // to the pool, and so have one.
    EXPECT_EQ(static_cast<D3D12Buffer &>(*committed).allocation, nullptr);
    for (const auto *placed : {middle.get(), upload.get(), readback.get(), pooled.get()})
        EXPECT_NE(static_cast<const D3D12Buffer *>(placed)->allocation, nullptr);
    EXPECT_EQ(device->allocator->blockCount(D3D12_HEAP_TYPE_UPLOAD, D3D12ResourceKind::BUFFER), 1u);
    // Direct3D 12 fixes these states: a buffer on an upload heap stays in GENERIC_READ and one on
    // a read-back heap in COPY_DEST. That is why the recording below has barriers for the two
    // default-heap buffers alone.
    EXPECT_EQ(static_cast<D3D12Buffer &>(*upload).resourceStates, D3D12_RESOURCE_STATE_GENERIC_READ);
    EXPECT_EQ(static_cast<D3D12Buffer &>(*readback).resourceStates, D3D12_RESOURCE_STATE_COPY_DEST);

    auto *bytes = static_cast<uint32_t *>(upload->map(0, nullptr));
    ASSERT_NE(bytes, nullptr);
    // The product wraps modulo 2^32, which is well defined for unsigned values. As the factor is
    // odd, all 1024 words differ, so a copy shifted by even one word cannot go unnoticed.
    for (uint32_t i = 0; i < kSize / 4; i++) bytes[i] = i * 2654435761u;
    upload->unmap(0, nullptr);

    list->begin();
    const RenderBufferBarrier toCopyDest[] = {{middle.get(), RenderBufferAccessBits::WRITE}};
    list->barriers(RenderBarrierStages::COPY, toCopyDest, 1, nullptr, 0);
    list->copyBufferRegion(middle.get(), upload.get(), kSize);
    // Both changes are needed before the next copy: the middle buffer turns from its destination
    // into its source, while the pooled buffer becomes the new destination.
    const RenderBufferBarrier middleToSource[] = {{middle.get(), RenderBufferAccessBits::READ},
                                                  {pooled.get(), RenderBufferAccessBits::WRITE}};
    list->barriers(RenderBarrierStages::COPY, middleToSource, 2, nullptr, 0);
    list->copyBuffer(pooled.get(), middle.get());
    const RenderBufferBarrier pooledToSource[] = {{pooled.get(), RenderBufferAccessBits::READ}};
    list->barriers(RenderBarrierStages::COPY, pooledToSource, 1, nullptr, 0);
    // The copy lands 16 bytes into the read-back buffer, so it is 16 bytes shorter to stay inside
    // it. The last four words of the pattern are left out.
    list->copyBufferRegion(RenderBufferReference(readback.get(), 16), RenderBufferReference(pooled.get()), kSize - 16);
    list->end();
    submitAndWait();

    const RenderRange range = {0, kSize};
    const auto *result = static_cast<const uint32_t *>(readback->map(0, &range));
    ASSERT_NE(result, nullptr);
    // Sixteen bytes are four words, so result[4] holds word 0 of the pattern and result[1023]
    // holds word 1019. The first four words were not written by the copy and are not looked at.
    for (uint32_t i = 4; i < kSize / 4; i++) ASSERT_EQ(result[i], (i - 4) * 2654435761u) << i;
    readback->unmap(0, nullptr);
}

// Follows the target slots from creation to release. The inner scope destroys the view, the
// framebuffer and the textures, after which both target heaps must be completely free again.
TEST_F(D3D12Vkd3d, TargetsHoldTheirViewSlotsUntilDestroyed) {
    {
        auto color = texture(16, 16, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
        auto depth = texture(16, 16, RenderFormat::D32_FLOAT, RenderTextureFlags::DEPTH_TARGET);
        auto both = texture(16, 16, RenderFormat::R8G8B8A8_UNORM,
                            RenderTextureFlags::RENDER_TARGET | RenderTextureFlags::DEPTH_TARGET);
        auto plain = texture(16, 16, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
        EXPECT_EQ(static_cast<D3D12Texture &>(*color).targetEntryCount, 1u);
        EXPECT_EQ(static_cast<D3D12Texture &>(*depth).targetEntryCount, 2u);
        EXPECT_TRUE(static_cast<D3D12Texture &>(*depth).targetHeapDepth);
        EXPECT_EQ(static_cast<D3D12Texture &>(*plain).targetEntryCount, 0u);
        // The two colour slots belong to `color` and `both`. The latter asks for both kinds of
        // target, but with a colour format it gets a colour view and takes nothing from the depth
        // heap. There the two slots missing are the pair that `depth` holds.
        EXPECT_EQ(device->colorTargetHeapAllocator->freeCount(), 16384u - 2);
        EXPECT_EQ(device->depthTargetHeapAllocator->freeCount(), 16384u - 2);
        // The three targets share one block while the plain texture sits in another. Blocks are
        // kept per kind of resource, so a target and an ordinary texture do not end up in the same
        // one.
        EXPECT_EQ(device->allocator->blockCount(D3D12_HEAP_TYPE_DEFAULT, D3D12ResourceKind::TARGET), 1u);
        EXPECT_EQ(device->allocator->blockCount(D3D12_HEAP_TYPE_DEFAULT, D3D12ResourceKind::TEXTURE), 1u);

        // The framebuffer uses the read-only depth view when asked.
        const RenderTexture *colors[] = {color.get()};
        RenderFramebufferDesc fbDesc;
        fbDesc.colorAttachments = colors;
        fbDesc.colorAttachmentsCount = 1;
        fbDesc.depthAttachment = depth.get();
        fbDesc.depthAttachmentReadOnly = true;
        auto framebuffer = device->createFramebuffer(fbDesc);
        const auto &fb = static_cast<const D3D12Framebuffer &>(*framebuffer);
        EXPECT_EQ(fb.getWidth(), 16u);
        // A depth texture's two entries are neighbours: the writable view at targetHeapIndex and
        // the read-only one right after it. Changing that order would give read-only framebuffers
        // a writable view.
        EXPECT_EQ(fb.depthHandle.ptr,
                  device->depthTargetHeapAllocator->cpuHandleOfSlot(static_cast<D3D12Texture &>(*depth).targetHeapIndex + 1).ptr);

        // A depth view samples as R32_FLOAT.
        RenderTextureViewDesc viewDesc;
        viewDesc.format = RenderFormat::D32_FLOAT;
        viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D;
        auto view = depth->createTextureView(viewDesc);
        // A shader resource view cannot have a depth format, so D32_FLOAT is turned into the
        // colour format of the same layout.
        EXPECT_EQ(static_cast<const D3D12TextureView &>(*view).format, DXGI_FORMAT_R32_FLOAT);
        // This is the Direct3D 12 default mapping, which passes the four components through in
        // order: 0, 1 << 3, 2 << 6 and 3 << 9, plus the marker bit 1 << 12, add up to 0x1688.
        EXPECT_EQ(static_cast<const D3D12TextureView &>(*view).shader4ComponentMapping, 0x1688u);
    }
    EXPECT_EQ(device->colorTargetHeapAllocator->freeCount(), 16384u);
    EXPECT_EQ(device->depthTargetHeapAllocator->freeCount(), 16384u);
}

// Clears the whole target red and then one rectangle blue, and checks every pixel. This shows both
// that the rectangle is honoured and that the second clear leaves the rest alone. The pitch of 256
// bytes is exactly one row of 64 four-byte texels, and also the row alignment Direct3D 12 demands
// of buffer footprints.
TEST_F(D3D12Vkd3d, ClearWholeThenOneRectangleAndReadBack) {
    constexpr uint32_t kWidth = 64, kHeight = 48, kPitch = 256;
    auto target = texture(kWidth, kHeight, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
    auto readback = buffer(uint64_t(kPitch) * kHeight, RenderHeapType::READBACK);
    const RenderTexture *colors[] = {target.get()};
    RenderFramebufferDesc fbDesc;
    fbDesc.colorAttachments = colors;
    fbDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(fbDesc);
    const RenderRect rect = {8, 4, 24, 20};

    list->begin();
    const RenderTextureBarrier toTarget[] = {{target.get(), RenderTextureLayout::COLOR_WRITE}};
    list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, toTarget, 1);
    list->setFramebuffer(framebuffer.get());
    // A null rectangle list with count 0 means the whole target. The order of the two clears
    // matters: the other way round, the red would cover the blue rectangle.
    list->clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
    list->clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f}, &rect, 1);
    // The target is unbound before the barrier takes it out of the render target state, so nothing
    // recorded later can draw to it as a copy source.
    list->setFramebuffer(nullptr);
    const RenderTextureBarrier toSource[] = {{target.get(), RenderTextureLayout::COPY_SOURCE}};
    list->barriers(RenderBarrierStages::COPY, nullptr, 0, toSource, 1);
    RenderTextureCopyLocation dst;
    dst.buffer = readback.get();
    dst.type = RenderTextureCopyType::PLACED_FOOTPRINT;
    dst.placedFootprint.format = RenderFormat::R8G8B8A8_UNORM;
    dst.placedFootprint.width = kWidth;
    dst.placedFootprint.height = kHeight;
    dst.placedFootprint.depth = 1;
    // rowWidth is given in texels, not bytes: 256 / 4 = 64.
    dst.placedFootprint.rowWidth = kPitch / 4;
    dst.placedFootprint.offset = 0;
    RenderTextureCopyLocation src;
    src.texture = target.get();
    src.type = RenderTextureCopyType::SUBRESOURCE;
    src.subresource.index = 0;
    list->copyTextureRegion(dst, src, 0, 0, 0, nullptr);
    list->end();
    submitAndWait();

    const auto *pixels = static_cast<const uint8_t *>(readback->map(0, nullptr));
    ASSERT_NE(pixels, nullptr);
    for (uint32_t y = 0; y < kHeight; y++) {
        for (uint32_t x = 0; x < kWidth; x++) {
            // Left and top belong to the rectangle, right and bottom do not: x from 8 to 23 and y
            // from 4 to 19, 16 by 16 pixels. The casts keep the comparison signed, as the
            // rectangle's edges are.
            const bool inside = int32_t(x) >= rect.left && int32_t(x) < rect.right && int32_t(y) >= rect.top &&
                                int32_t(y) < rect.bottom;
            uint32_t pixel;
            std::memcpy(&pixel, pixels + y * kPitch + x * 4, 4);
            // Red is the lowest byte of a little-endian R8G8B8A8 texel, so opaque red reads as
            // 0xFF0000FF and opaque blue as 0xFFFF0000.
            ASSERT_EQ(pixel, inside ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
        }
    }
    readback->unmap(0, nullptr);
}

TEST_F(D3D12Vkd3d, FencesAndSemaphores) {
    // No lists: the fence is still signalled, and each submission waits for its own value.
    for (int i = 0; i < 3; i++) {
        queue->executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
        queue->waitForCommandFence(fence.get());
    }
    // fenceValue is the value the next submission will signal, so it runs one ahead: after three
    // submissions the GPU has completed 3 and the counter stands at 4.
    EXPECT_EQ(static_cast<D3D12CommandFence &>(*fence).fenceValue, 4u);
    EXPECT_EQ(static_cast<D3D12CommandFence &>(*fence).fence->GetCompletedValue(), 3u);

    auto semaphore = device->createCommandSemaphore();
    ASSERT_TRUE(semaphore->isValid());
    RenderCommandSemaphore *semaphores[] = {semaphore.get()};
    // Two submissions signal the same semaphore with no wait between them. Each moves its counter
    // on by one, to 2. They pass no fence, so nothing here tells the CPU when they are done.
    queue->executeCommandLists(nullptr, 0, nullptr, 0, semaphores, 1, nullptr);
    queue->executeCommandLists(nullptr, 0, nullptr, 0, semaphores, 1, nullptr);
    EXPECT_EQ(static_cast<D3D12CommandSemaphore &>(*semaphore).semaphoreValue, 2u);
    // A second queue waits for value 2 before its fence signals.
    auto other = device->createCommandQueue(RenderCommandListType::COMPUTE);
    ASSERT_TRUE(other->isValid());
    // The compute queue waits on the GPU for the semaphore's latest value and then signals the
    // same fence that the direct queue used before. Its completion therefore shows that the wait
    // across queues was released.
    other->executeCommandLists(nullptr, 0, semaphores, 1, nullptr, 0, fence.get());
    other->waitForCommandFence(fence.get());
    // vkd3d updates a fence's completed value from its own worker thread, so the value the CPU
    // reads may lag the GPU by a moment: wait for it, within a bound.
    auto &semaphoreFence = *static_cast<D3D12CommandSemaphore &>(*semaphore).fence;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (semaphoreFence.GetCompletedValue() < 2u && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(semaphoreFence.GetCompletedValue(), 2u);
}

// Follows a set through its life: slots reserved on creation, writes gathered as a dirty range,
// that range copied when the set is bound, and the slots given back on destruction.
TEST_F(D3D12Vkd3d, DescriptorSetsWriteBindAndReturnTheirSlots) {
    // 256 bytes because Direct3D 12 wants the size of a constant buffer view to be a multiple of
    // 256.
    auto constantBuffer = buffer(256, RenderHeapType::UPLOAD, RenderBufferFlags::CONSTANT);
    auto image = texture(4, 4, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    RenderSamplerDesc samplerDesc;
    auto sampler = device->createSampler(samplerDesc);
    RenderDescriptorRange ranges[3];
    ranges[0].type = RenderDescriptorRangeType::CONSTANT_BUFFER;
    ranges[0].count = 1;
    ranges[1].type = RenderDescriptorRangeType::SAMPLER;
    ranges[1].count = 2;
    ranges[2].type = RenderDescriptorRangeType::TEXTURE;
    ranges[2].count = 1;
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 3;
    setDesc.lastRangeIsBoundless = true;
    setDesc.boundlessRangeSize = 8;
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    auto layout = device->createPipelineLayout(layoutDesc);
    ASSERT_TRUE(layout->isValid());
    {
        auto made = device->createDescriptorSet(setDesc);
        auto &set = static_cast<D3D12DescriptorSet &>(*made);
        // The views are the constant buffer plus the eight slots of the boundless range, 1 + 8 =
        // 9, not the count of 1 written in that range. The samplers come from a heap of their own
        // and are counted apart.
        EXPECT_EQ(set.views.count, 9u);
        EXPECT_EQ(set.samplers.count, 2u);
        EXPECT_EQ(device->viewHeapAllocator->freeCount(), 65536u - 9);
        EXPECT_EQ(device->samplerHeapAllocator->freeCount(), 1024u - 2);

        set.setBuffer(0, constantBuffer.get(), 0, nullptr, nullptr);
        // Descriptor indices run through the ranges in order: 0 is the constant buffer, 1 and 2
        // are the samplers, 3 to 10 the textures. Index 2 is thus the second sampler, one slot
        // after the set's sampler base.
        set.setSampler(2, sampler.get());
        set.setTexture(3 + 5, image.get(), RenderTextureLayout::SHADER_READ, nullptr); // element 5 of the boundless range
        EXPECT_EQ(set.views.dirtyStart, set.views.base);
        // The dirty slots are kept as one span from the first to the last write. The constant
        // buffer is view slot 0 and texture element 5 is slot 1 + 5 = 6, so the span is 7 slots
        // long, including the five between them that were not written.
        EXPECT_EQ(set.views.dirtyCount, 7u);
        EXPECT_EQ(set.samplers.dirtyStart, set.samplers.base + 1);
        EXPECT_EQ(set.samplers.dirtyCount, 1u);
        // Past the reserved slots nothing is written.
        set.setTexture(3 + 8, image.get(), RenderTextureLayout::SHADER_READ, nullptr);
        // Index 3 + 8 = 11 is one past the last texture, 10. The call reports this and leaves the
        // dirty span as it was.
        expectedLines.push_back("Descriptor index 11 is outside the set.");
        EXPECT_EQ(set.views.dirtyCount, 7u);

        // Binding copies the dirty slots once.
        list->begin();
        list->setGraphicsPipelineLayout(layout.get());
        list->setGraphicsDescriptorSet(&set, 0);
        EXPECT_EQ(set.views.dirtyCount, 0u);
        EXPECT_EQ(set.samplers.dirtyCount, 0u);
        // Binding again with no writes in between is allowed and finds nothing left to copy.
        list->setGraphicsDescriptorSet(&set, 0);
        EXPECT_TRUE(static_cast<D3D12CommandList &>(*list).descriptorHeapsSet);
        list->end();
        // The flag says that the list has been given its descriptor heaps. A Direct3D 12 list
        // starts each recording without any, so the flag must not outlive end(), or the next
        // recording would leave the heaps unset.
        EXPECT_FALSE(static_cast<D3D12CommandList &>(*list).descriptorHeapsSet);
        // The list refers to the set's slots, so it has to finish before the scope destroys the
        // set and returns them.
        submitAndWait();
    }
    EXPECT_EQ(device->viewHeapAllocator->freeCount(), 65536u);
    EXPECT_EQ(device->samplerHeapAllocator->freeCount(), 1024u);
    // A single free range means that the returned slots were joined with their neighbours.
    // Counting free slots alone would not reveal a heap that had broken into pieces.
    EXPECT_EQ(device->viewHeapAllocator->freeRanges().size(), 1u);
}

// Each resource remembers its last state, and a barrier call turns the wanted access into the
// Direct3D 12 barrier that is still needed. The test reads the barriers of the latest call after
// every step.
TEST_F(D3D12Vkd3d, BarriersFollowTheRememberedStates) {
    auto image = texture(4, 4, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    auto storage = buffer(256, RenderHeapType::DEFAULT, RenderBufferFlags::UNORDERED_ACCESS);
    auto vertices = buffer(256, RenderHeapType::DEFAULT, RenderBufferFlags::VERTEX);
    // Held by reference, so after each barriers() call it shows what that call produced. It
    // becomes empty when the call had nothing to do.
    const auto &recorded = D3D12CommandList::lastRecordedBarriers();
    list->begin();
    const RenderTextureBarrier toRead[] = {{image.get(), RenderTextureLayout::SHADER_READ}};
    list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, toRead, 1);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].Type, D3D12_RESOURCE_BARRIER_TYPE_TRANSITION);
    EXPECT_EQ(recorded[0].Transition.StateAfter, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    // The image is already in the state asked for, and repeated reads need no ordering between
    // them, so no barrier results.
    list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, toRead, 1);
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(static_cast<D3D12Texture &>(*image).layout, RenderTextureLayout::SHADER_READ);

    const RenderBufferBarrier write[] = {{storage.get(), RenderBufferAccessBits::WRITE},
                                         {vertices.get(), RenderBufferAccessBits::READ}};
    list->barriers(RenderBarrierStages::COMPUTE, write, 1, nullptr, 0);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].Transition.StateAfter, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    // The state stays the same here too, but a second write must wait for the first, so a UAV
    // barrier takes the place of a transition.
    list->barriers(RenderBarrierStages::COMPUTE, write, 1, nullptr, 0);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].Type, D3D12_RESOURCE_BARRIER_TYPE_UAV);
    // write + 1 passes the second element alone, the vertex buffer. For a read, the state follows
    // from the flags the buffer was created with, here VERTEX.
    list->barriers(RenderBarrierStages::GRAPHICS, write + 1, 1, nullptr, 0);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].Transition.StateAfter, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER);
    list->end();
    submitAndWait();
}

TEST_F(D3D12Vkd3d, DrawsAStripWithPushConstantsAndAConstantBufferView) {
    using namespace dxbc;
    // Position from the vertex buffer, w = 1.
    const std::vector<uint32_t> vertexTokens = {
        0x00010050, 0,
        op(kDclInput, 3), masked(kInput, 0x3), 0,
        op(kDclOutputSiv, 4), masked(kOutput, 0xF), 0, 1,
        op(kMov, 5), masked(kOutput, 0x3), 0, swizzled(kInput, kXYXX), 0,
        op(kMov, 8), masked(kOutput, 0xC), 0, 0x00004002, 0, 0, 0, 0x3F800000,
        op(kRet, 1)};
    // The colour is the push constants (b0) plus the constant-buffer view of the set (b1).
    const std::vector<uint32_t> pixelTokens = {
        0x00000050, 0,
        op(kDclConstantBuffer, 4), swizzled(kConstantBuffer, kXYZW, 2), 0, 1,
        op(kDclConstantBuffer, 4), swizzled(kConstantBuffer, kXYZW, 2), 1, 1,
        op(kDclOutput, 3), masked(kOutput, 0xF), 0,
        op(kAdd, 9), masked(kOutput, 0xF), 0, swizzled(kConstantBuffer, kXYZW, 2), 0, 0,
        swizzled(kConstantBuffer, kXYZW, 2), 1, 0,
        op(kRet, 1)};
    // The second token of a shader holds its length in tokens, counting the version token and
    // itself. It is left 0 in the lists above and filled in here, on a copy, so the listings can
    // change without anyone recounting them.
    auto withLength = [](std::vector<uint32_t> tokens) {
        tokens[1] = uint32_t(tokens.size());
        return tokens;
    };
    const auto vertexCode = container({{"POSITION", 0, 0, 0x3, 0x3}}, {{"SV_Position", 1, 0, 0xF, 0x0}},
                                      withLength(vertexTokens));
    const auto pixelCode = container({}, {{"SV_Target", 64, 0, 0xF, 0x0}}, withLength(pixelTokens));
    // The code is shader model 5 but is passed under the DXIL tag, the format the interface names
    // as its own. vkd3d reads the bytecode from the container.
    auto vertexShader = device->createShader(vertexCode.data(), vertexCode.size(), "main", RenderShaderFormat::DXIL);
    auto pixelShader = device->createShader(pixelCode.data(), pixelCode.size(), "main", RenderShaderFormat::DXIL);

    RenderPushConstantRange constants;
    constants.binding = 0;
    constants.size = 16;
    RenderDescriptorRange cbvRange;
    cbvRange.type = RenderDescriptorRangeType::CONSTANT_BUFFER;
    cbvRange.count = 1;
    // Binding 1 keeps the constant buffer view apart from the push constants at binding 0,
    // matching the registers b0 and b1 in the pixel shader.
    cbvRange.binding = 1;
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &cbvRange;
    setDesc.descriptorRangesCount = 1;
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.pushConstantRanges = &constants;
    layoutDesc.pushConstantRangesCount = 1;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    layoutDesc.allowInputLayout = true;
    auto layout = device->createPipelineLayout(layoutDesc);
    ASSERT_TRUE(layout->isValid());

    // The stride of 8 bytes is two floats, which agrees with the R32G32_FLOAT element below and
    // the pairs in the strip.
    const RenderInputSlot slot = {0, 8, RenderInputSlotClassification::PER_VERTEX_DATA};
    RenderInputElement element;
    element.semanticName = "POSITION";
    element.format = RenderFormat::R32G32_FLOAT;
    RenderGraphicsPipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.vertexShader = vertexShader.get();
    pipelineDesc.pixelShader = pixelShader.get();
    pipelineDesc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_STRIP;
    // Without culling, the winding of the strip's triangles has no bearing on the result.
    pipelineDesc.cullMode = RenderCullMode::NONE;
    pipelineDesc.renderTargetFormat[0] = RenderFormat::R8G8B8A8_UNORM;
    pipelineDesc.renderTargetCount = 1;
    pipelineDesc.inputSlots = &slot;
    pipelineDesc.inputSlotsCount = 1;
    pipelineDesc.inputElements = &element;
    pipelineDesc.inputElementsCount = 1;
    pipelineDesc.depthClipEnabled = true;
    auto pipeline = device->createGraphicsPipeline(pipelineDesc);
    ASSERT_TRUE(pipeline->isValid());
    EXPECT_EQ(static_cast<const D3D12GraphicsPipeline &>(*pipeline).topology, D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);

    // The left half of the target.
    const float strip[] = {-1.0f, -1.0f, -1.0f, 1.0f, 0.0f, -1.0f, 0.0f, 1.0f};
    // The strip spans x from -1 to 0 and the full height in clip space. On a target 64 pixels wide
    // that covers columns 0 to 31.
    auto vertices = buffer(sizeof(strip), RenderHeapType::UPLOAD, RenderBufferFlags::VERTEX);
    std::memcpy(vertices->map(0, nullptr), strip, sizeof(strip));
    vertices->unmap(0, nullptr);
    const float cbvColor[4] = {0.6f, 0.4f, 0.0f, 1.0f};
    auto constantBuffer = buffer(256, RenderHeapType::UPLOAD, RenderBufferFlags::CONSTANT);
    std::memcpy(constantBuffer->map(0, nullptr), cbvColor, sizeof(cbvColor));
    constantBuffer->unmap(0, nullptr);
    auto set = device->createDescriptorSet(setDesc);
    set->setBuffer(0, constantBuffer.get(), 0, nullptr, nullptr);

    constexpr uint32_t kWidth = 64, kHeight = 48, kPitch = 256;
    auto target = texture(kWidth, kHeight, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
    auto readback = buffer(uint64_t(kPitch) * kHeight, RenderHeapType::READBACK);
    const RenderTexture *colors[] = {target.get()};
    RenderFramebufferDesc fbDesc;
    fbDesc.colorAttachments = colors;
    fbDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(fbDesc);

    // Chosen so that neither source gives the result by itself: red is 0.2 pushed plus 0.6 from
    // the buffer, 0.8 in all, or 204 of 255. Green is 0.4, or 102, and the alpha of 1 comes from
    // the buffer.
    const float pushed[4] = {0.2f, 0.0f, 0.0f, 0.0f};
    list->begin();
    const RenderTextureBarrier toTarget[] = {{target.get(), RenderTextureLayout::COLOR_WRITE}};
    const RenderBufferBarrier reads[] = {{vertices.get(), RenderBufferAccessBits::READ},
                                         {constantBuffer.get(), RenderBufferAccessBits::READ}};
    list->barriers(RenderBarrierStages::GRAPHICS, reads, 2, toTarget, 1);
    list->setFramebuffer(framebuffer.get());
    list->clearColor(0, {0.0f, 0.0f, 0.0f, 0.0f}, nullptr, 0);
    // The layout comes before the push constants and the set because setting a different root
    // signature in Direct3D 12 drops the root arguments bound so far.
    list->setGraphicsPipelineLayout(layout.get());
    list->setPipeline(pipeline.get());
    list->setGraphicsPushConstants(0, pushed);
    list->setGraphicsDescriptorSet(set.get(), 0);
    const RenderViewport viewport = {0, 0, float(kWidth), float(kHeight), 0, 1};
    list->setViewports(&viewport, 1);
    const RenderRect scissor = {0, 0, int32_t(kWidth), int32_t(kHeight)};
    // Direct3D 12 has the scissor test on at all times, and a list starts with empty scissor
    // rectangles, so the draw would leave no pixels without this.
    list->setScissors(&scissor, 1);
    RenderVertexBufferView view;
    view.buffer = vertices.get();
    view.size = sizeof(strip);
    list->setVertexBuffers(0, &view, 1, &slot);
    list->drawInstanced(4, 1, 0, 0);
    // Direct3D 12 pipelines fix just the class of primitive; strip or list is state of the command
    // list. setPipeline or the draw has to carry the pipeline's topology over, and this shows that
    // it happened.
    EXPECT_EQ(static_cast<D3D12CommandList &>(*list).activeTopology, D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    list->setFramebuffer(nullptr);
    const RenderTextureBarrier toSource[] = {{target.get(), RenderTextureLayout::COPY_SOURCE}};
    list->barriers(RenderBarrierStages::COPY, nullptr, 0, toSource, 1);
    RenderTextureCopyLocation dst;
    dst.buffer = readback.get();
    dst.type = RenderTextureCopyType::PLACED_FOOTPRINT;
    dst.placedFootprint.format = RenderFormat::R8G8B8A8_UNORM;
    dst.placedFootprint.width = kWidth;
    dst.placedFootprint.height = kHeight;
    dst.placedFootprint.depth = 1;
    dst.placedFootprint.rowWidth = kPitch / 4;
    RenderTextureCopyLocation src;
    src.texture = target.get();
    src.type = RenderTextureCopyType::SUBRESOURCE;
    list->copyTextureRegion(dst, src, 0, 0, 0, nullptr);
    list->end();
    submitAndWait();

    const auto *pixels = static_cast<const uint8_t *>(readback->map(0, nullptr));
    ASSERT_NE(pixels, nullptr);
    for (uint32_t y = 0; y < kHeight; y++) {
        for (uint32_t x = 0; x < kWidth; x++) {
            const uint8_t *p = pixels + y * kPitch + x * 4;
            // The right half keeps the clear colour, all zero including alpha, so a draw that
            // spills over the middle shows up in three components. The tolerance of 1 allows for
            // rounding when the sum is stored in 8 bits.
            const uint8_t expected[4] = {uint8_t(x < kWidth / 2 ? 204 : 0), uint8_t(x < kWidth / 2 ? 102 : 0), 0,
                                         uint8_t(x < kWidth / 2 ? 255 : 0)};
            for (int c = 0; c < 4; c++) ASSERT_NEAR(p[c], expected[c], 1) << x << "," << y << " component " << c;
        }
    }
    readback->unmap(0, nullptr);
}

TEST_F(D3D12Vkd3d, PlacedMemoryBlocksAndPoolLimits) {
    constexpr uint64_t kMiB = 1ull << 20;
    {
        std::vector<std::unique_ptr<RenderBuffer>> small;
        // Eight requests of 1 MiB must share one block rather than open one each.
        for (int i = 0; i < 8; i++) small.push_back(buffer(kMiB, RenderHeapType::DEFAULT));
        EXPECT_EQ(device->allocator->blockCount(D3D12_HEAP_TYPE_DEFAULT, D3D12ResourceKind::BUFFER), 1u);
        // Above half a block: memory of its own.
        auto large = buffer(40 * kMiB, RenderHeapType::DEFAULT);
        EXPECT_EQ(static_cast<D3D12Buffer &>(*large).allocation, nullptr);
    }
    // The last block of a kind stays for the next resource.
    EXPECT_EQ(device->allocator->blockCount(D3D12_HEAP_TYPE_DEFAULT, D3D12ResourceKind::BUFFER), 1u);

    RenderPoolDesc poolDesc;
    poolDesc.heapType = RenderHeapType::DEFAULT;
    // One block is all this pool may have. Two buffers of 30 MiB fit into it; a third would bring
    // the total to 90 MiB, and with no second block allowed it must fail.
    poolDesc.maxBlockCount = 1;
    poolDesc.allowOnlyBuffers = true;
    auto pool = device->createPool(poolDesc);
    ASSERT_TRUE(pool->isValid());
    RenderBufferDesc desc;
    desc.size = 30 * kMiB;
    desc.heapType = RenderHeapType::DEFAULT;
    auto first = pool->createBuffer(desc);
    auto second = pool->createBuffer(desc);
    auto third = pool->createBuffer(desc);
    EXPECT_TRUE(first->isValid());
    EXPECT_TRUE(second->isValid());
    // Failure gives an object that says it is invalid, not a null pointer. The code in the
    // expected message, 0x8007000E, is E_OUTOFMEMORY.
    EXPECT_FALSE(third->isValid());
    expectedLines.push_back("CreateResource failed with error code 0x8007000E.");
    // Releasing the second buffer gives its 30 MiB back to the pool's block, so the same request
    // now succeeds without a new block.
    second.reset();
    auto again = pool->createBuffer(desc);
    EXPECT_TRUE(again->isValid());
}

TEST_F(D3D12Vkd3d, UploadsATextureRegionAndResolvesAMultisampledTarget) {
    constexpr uint32_t kWidth = 16, kHeight = 8, kPitch = 256;
    auto upload = buffer(uint64_t(kPitch) * kHeight, RenderHeapType::UPLOAD);
    auto *texels = static_cast<uint32_t *>(upload->map(0, nullptr));
    // Every texel carries its own position, x in red and y in green, so a region copied from the
    // wrong place is recognised. Rows lie 256 / 4 = 64 words apart though just 16 are used, as the
    // pitch must be a multiple of 256 bytes.
    for (uint32_t y = 0; y < kHeight; y++)
        for (uint32_t x = 0; x < kWidth; x++) texels[y * (kPitch / 4) + x] = 0xFF000000u | y << 8 | x;
    upload->unmap(0, nullptr);
    auto image = texture(kWidth, kHeight, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    auto resolved = texture(kWidth, kHeight, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::NONE);
    RenderTextureDesc msDesc;
    msDesc.dimension = RenderTextureDimension::TEXTURE_2D;
    msDesc.width = kWidth;
    msDesc.height = kHeight;
    msDesc.depthOrArraySize = 1;
    msDesc.mipLevels = 1;
    msDesc.multisampling.sampleCount = 4;
    msDesc.format = RenderFormat::R8G8B8A8_UNORM;
    msDesc.flags = RenderTextureFlags::RENDER_TARGET;
    auto multisampled = device->createTexture(msDesc);
    ASSERT_TRUE(multisampled->isValid());
    // Room for two images, one after the other: the cropped copy first, the resolved target from
    // byte 256 * 8 = 2048 on.
    auto readback = buffer(uint64_t(kPitch) * kHeight * 2, RenderHeapType::READBACK);

    auto footprint = [&](const RenderBuffer *buffer, uint64_t offset) {
        RenderTextureCopyLocation location;
        location.buffer = buffer;
        location.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        location.placedFootprint.format = RenderFormat::R8G8B8A8_UNORM;
        location.placedFootprint.width = kWidth;
        location.placedFootprint.height = kHeight;
        location.placedFootprint.depth = 1;
        location.placedFootprint.rowWidth = kPitch / 4;
        location.placedFootprint.offset = offset;
        return location;
    };
    auto subresource = [](const RenderTexture *texture) {
        RenderTextureCopyLocation location;
        location.texture = texture;
        location.type = RenderTextureCopyType::SUBRESOURCE;
        location.subresource.index = 0;
        return location;
    };
    const RenderTexture *colors[] = {multisampled.get()};
    RenderFramebufferDesc fbDesc;
    fbDesc.colorAttachments = colors;
    fbDesc.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(fbDesc);

    list->begin();
    const RenderTextureBarrier first[] = {{image.get(), RenderTextureLayout::COPY_DEST},
                                          {multisampled.get(), RenderTextureLayout::COLOR_WRITE}};
    // Both stages are named because the call prepares a copy into one texture and rendering into
    // the other.
    list->barriers(RenderBarrierStages::COPY | RenderBarrierStages::GRAPHICS, nullptr, 0, first, 2);
    list->copyTextureRegion(subresource(image.get()), footprint(upload.get(), 0), 0, 0, 0, nullptr);
    list->setFramebuffer(framebuffer.get());
    list->clearColor(0, {0.0f, 1.0f, 0.0f, 1.0f}, nullptr, 0);
    list->setFramebuffer(nullptr);
    const RenderTextureBarrier second[] = {{image.get(), RenderTextureLayout::COPY_SOURCE},
                                           {multisampled.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                           {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
    list->barriers(RenderBarrierStages::COPY, nullptr, 0, second, 3);
    list->resolveTexture(resolved.get(), multisampled.get());
    // The resolve has left this texture as its destination, so it needs a further transition
    // before it can be copied out.
    const RenderTextureBarrier third[] = {{resolved.get(), RenderTextureLayout::COPY_SOURCE}};
    list->barriers(RenderBarrierStages::COPY, nullptr, 0, third, 1);
    // The lower-right quarter of the uploaded image lands at the origin of the first footprint.
    const RenderBox box = {kWidth / 2, kHeight / 2, 0, kWidth, kHeight, 1};
    list->copyTextureRegion(footprint(readback.get(), 0), subresource(image.get()), 0, 0, 0, &box);
    list->copyTextureRegion(footprint(readback.get(), uint64_t(kPitch) * kHeight), subresource(resolved.get()), 0, 0,
                            0, nullptr);
    list->end();
    submitAndWait();

    const auto *result = static_cast<const uint32_t *>(readback->map(0, nullptr));
    ASSERT_NE(result, nullptr);
    // The box starts at (8, 4), so read-back texel (0, 0) must hold image texel (8, 4), which is
    // 0xFF000408. Only the 8 by 4 texels the copy wrote are compared.
    for (uint32_t y = 0; y < kHeight / 2; y++)
        for (uint32_t x = 0; x < kWidth / 2; x++)
            ASSERT_EQ(result[y * (kPitch / 4) + x], 0xFF000000u | (y + kHeight / 2) << 8 | (x + kWidth / 2)) << x << "," << y;
    // The second image starts 64 * 8 = 512 words in, the same place as the byte offset 2048 used
    // for its copy.
    const uint32_t *second_ = result + (kPitch / 4) * kHeight;
    for (uint32_t y = 0; y < kHeight; y++)
        for (uint32_t x = 0; x < kWidth; x++) ASSERT_EQ(second_[y * (kPitch / 4) + x], 0xFF00FF00u) << x << "," << y;
    readback->unmap(0, nullptr);
}

// vkd3d takes block-compressed textures of whole blocks alone: a 9 x 9 BC2 chain is uploaded
// decoded at its own size, and every texel of every level reads back as the file's level decoded
// (in a texture padded to 12 x 12, level 1 would be 6 texels wide where the file has 4).
TEST_F(D3D12Vkd3d, AnUnevenBlockChainReadsBackWholeAtEveryLevel) {
    // The decoded upload is what this test is about, so it stops if the device takes uneven block
    // textures directly.
    ASSERT_FALSE(device->getCapabilities().unalignedBlockTextures);
    // The four levels are 9, 4, 2 and 1 texels wide. In blocks of 4 by 4 texels that is 3 by 3
    // blocks for the first and one block for each of the others.
    constexpr uint32_t Side = 9, Mips = 4;
    const imagefiles::Bytes file = imagefiles::build(
        imagefiles::ddsDX10(74, Side, Side, Mips, imagefiles::pattern(imagefiles::ddsChainBytes(Side, Side, Mips, 16, 4), 3)));
    // The levels start at byte 148 of the file: 4 bytes of magic, 124 of header and 20 of the DX10
    // extension.
    const std::vector<imagefiles::Bytes> levels =
        imagefiles::ddsLevels(file, 148, imagefiles::ddsMipBytes(Side, Side, Mips, 16, 4));
    std::unique_ptr<RenderBuffer> upload;
    std::string reason;
    list->begin();
    // This records copies into the open list, and they run only at submission. `upload` is
    // declared outside so that the memory they read from lives until submitAndWait has returned.
    const std::unique_ptr<CachedTexture> record = loadTextureFromBytes(device.get(), list.get(), file, upload, &reason);
    ASSERT_NE(record, nullptr) << reason;
    ASSERT_EQ(record->format, RenderFormat::R8G8B8A8_UNORM);
    constexpr uint64_t Pitch = 256; // of every level's rows in the read-back buffer
    // Every level gets space for nine rows, more than the smaller ones need, so that level i
    // simply starts at row 9 * i.
    auto readback = buffer(Pitch * Side * Mips, RenderHeapType::READBACK);
    const RenderTextureBarrier toSource = {record->texture.get(), RenderTextureLayout::COPY_SOURCE};
    list->barriers(RenderBarrierStages::COPY, nullptr, 0, &toSource, 1);
    for (uint32_t i = 0; i < Mips; i++) {
        RenderTextureCopyLocation destination;
        destination.buffer = readback.get();
        destination.type = RenderTextureCopyType::PLACED_FOOTPRINT;
        destination.placedFootprint.format = RenderFormat::R8G8B8A8_UNORM;
        destination.placedFootprint.width = std::max(Side >> i, 1u);
        destination.placedFootprint.height = std::max(Side >> i, 1u);
        destination.placedFootprint.depth = 1;
        destination.placedFootprint.rowWidth = Pitch / 4;
        destination.placedFootprint.offset = Pitch * Side * i;
        RenderTextureCopyLocation source;
        source.texture = record->texture.get();
        source.type = RenderTextureCopyType::SUBRESOURCE;
        source.subresource.index = i;
        list->copyTextureRegion(destination, source, 0, 0, 0, nullptr);
    }
    list->end();
    submitAndWait();
    const auto *texels = static_cast<const uint8_t *>(readback->map(0, nullptr));
    ASSERT_NE(texels, nullptr);
    for (uint32_t i = 0; i < Mips; i++) {
        const uint32_t side = std::max(Side >> i, 1u);
        std::vector<uint8_t> expected(Pitch * side);
        // The source pitch is a row of blocks, rounded up, at 16 bytes a block: (9 + 3) / 4 = 3
        // blocks or 48 bytes for the first level, and 16 bytes for the other three.
        decodeBlockLevel(RenderFormat::BC2_UNORM, levels[i].data(), (side + 3) / 4 * 16, side, side, expected.data(), Pitch);
        for (uint32_t y = 0; y < side; y++) {
            // Compares side * 4 bytes of a row and leaves out the padding up to the pitch, which
            // the copy does not define. EXPECT lets the run continue, so every wrong row is listed
            // with its level.
            EXPECT_EQ(std::vector<uint8_t>(texels + Pitch * (Side * i + y), texels + Pitch * (Side * i + y) + side * 4),
                      std::vector<uint8_t>(expected.begin() + Pitch * y, expected.begin() + Pitch * y + side * 4))
                << "mip " << i << " row " << y;
        }
    }
    readback->unmap(0, nullptr);
}

TEST_F(D3D12Vkd3d, DispatchWritesARawUnorderedAccessBuffer) {
    using namespace dxbc;
    // u0[4 * id] = id for the eight threads of one group.
    std::vector<uint32_t> tokens = {
        0x00050050, 0,
        op(kDclUavRaw, 3), kUav << 12 | 1u << 20, 0,
        op(kDclInput, 2), masked(kThreadId, 0x1, 0),
        op(kDclTemps, 2), 1,
        op(kDclThreadGroup, 4), 8, 1, 1,
        op(kIshl, 6), masked(kTemp, 0x1), 0, selected(kThreadId, 0, 0), 0x00004001, 2,
        op(kStoreRaw, 6), masked(kUav, 0x1), 0, selected(kTemp, 0), 0, selected(kThreadId, 0, 0),
        op(kRet, 1)};
    // As in the drawing test, the length token was left 0 and is filled in once the list is
    // complete.
    tokens[1] = uint32_t(tokens.size());
    const auto code = container({}, {}, tokens);
    auto shader = device->createShader(code.data(), code.size(), "main", RenderShaderFormat::DXIL);

    RenderDescriptorRange range;
    // The shader declares u0 as a raw buffer, so the range has to be the byte-address kind; the
    // view written into the set must match that declaration.
    range.type = RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER;
    range.count = 1;
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = &range;
    setDesc.descriptorRangesCount = 1;
    RenderPipelineLayoutDesc layoutDesc;
    layoutDesc.descriptorSetDescs = &setDesc;
    layoutDesc.descriptorSetDescsCount = 1;
    auto layout = device->createPipelineLayout(layoutDesc);
    ASSERT_TRUE(layout->isValid());
    RenderComputePipelineDesc pipelineDesc;
    pipelineDesc.pipelineLayout = layout.get();
    pipelineDesc.computeShader = shader.get();
    auto pipeline = device->createComputePipeline(pipelineDesc);
    ASSERT_TRUE(pipeline->isValid());
    // A compute pipeline has a single program, so a name that does not match its entry point
    // "main" still gives index 0.
    EXPECT_EQ(pipeline->getProgram("anything").programIndex, 0u);

    // 32 bytes are eight threads times one 4-byte word; the shader shifts the thread number left
    // by 2 to get its byte address.
    auto storage = buffer(32, RenderHeapType::DEFAULT, RenderBufferFlags::UNORDERED_ACCESS);
    auto readback = buffer(32, RenderHeapType::READBACK);
    auto set = device->createDescriptorSet(setDesc);
    set->setBuffer(0, storage.get(), 0, nullptr, nullptr);

    list->begin();
    const RenderBufferBarrier toWrite[] = {{storage.get(), RenderBufferAccessBits::WRITE}};
    list->barriers(RenderBarrierStages::COMPUTE, toWrite, 1, nullptr, 0);
    list->setComputePipelineLayout(layout.get());
    list->setPipeline(pipeline.get());
    list->setComputeDescriptorSet(set.get(), 0);
    list->dispatch(1, 1, 1);
    const RenderBufferBarrier toRead[] = {{storage.get(), RenderBufferAccessBits::READ}};
    // Besides changing the state for the copy, this barrier makes the copy wait for the shader's
    // writes. Without it the read-back could see old contents.
    list->barriers(RenderBarrierStages::COPY, toRead, 1, nullptr, 0);
    list->copyBuffer(readback.get(), storage.get());
    list->end();
    submitAndWait();

    const auto *values = static_cast<const uint32_t *>(readback->map(0, nullptr));
    ASSERT_NE(values, nullptr);
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(values[i], i);
    readback->unmap(0, nullptr);
}

// Creates and destroys sets, targets and buffers on one device from four threads at once, which
// exercises the shared slot heaps and memory allocator. Nothing is submitted to the GPU; the
// evidence is that the free counts are exact when all threads are done.
TEST_F(D3D12Vkd3d, SetsTargetsAndBuffersFromFourThreads) {
    RenderDescriptorRange ranges[2];
    ranges[0].type = RenderDescriptorRangeType::TEXTURE;
    ranges[0].count = 3;
    ranges[1].type = RenderDescriptorRangeType::SAMPLER;
    ranges[1].count = 2;
    RenderDescriptorSetDesc setDesc;
    setDesc.descriptorRanges = ranges;
    setDesc.descriptorRangesCount = 2;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&] {
            // Each pass frees what it took at its closing brace, newest first, while the other
            // threads take slots in between. The free ranges are therefore split and joined in an
            // order that differs from run to run.
            for (int i = 0; i < 50; i++) {
                auto set = device->createDescriptorSet(setDesc);
                auto target = texture(8, 8, RenderFormat::R8G8B8A8_UNORM, RenderTextureFlags::RENDER_TARGET);
                // Odd passes use the upload heap and even ones the default heap, so blocks of two
                // heap types are in use at the same time.
                auto data = buffer(1024, i % 2 ? RenderHeapType::UPLOAD : RenderHeapType::DEFAULT);
                auto sets = device->createDescriptorSet(setDesc);
            }
        });
    }
    // The threads work on this function's locals by reference, so they must end before it goes on.
    // It also makes the counts below final.
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(device->viewHeapAllocator->freeCount(), 65536u);
    EXPECT_EQ(device->samplerHeapAllocator->freeCount(), 1024u);
    EXPECT_EQ(device->colorTargetHeapAllocator->freeCount(), 16384u);
    // After 400 sets have come and gone, the view heap must be one unbroken range again, not
    // merely have the right number of free slots.
    EXPECT_EQ(device->viewHeapAllocator->freeRanges().size(), 1u);
    // Any further blocks opened while the threads overlapped must have been released, leaving the
    // one that is kept for the next buffer.
    EXPECT_EQ(device->allocator->blockCount(D3D12_HEAP_TYPE_DEFAULT, D3D12ResourceKind::BUFFER), 1u);
}

}  // namespace d3d12_vkd3d_test
} // namespace
