/*
 * Checks that the descriptor set classes declare the ranges their shaders bind and hand out
 * matching descriptor indices. Most classes are driven from one table of cases, used twice: with a
 * null device, where just the layout is compared, and on lavapipe, where the set and a pipeline
 * layout are really created. The raster sampler and texture sets get tests of their own, because
 * their layout depends on raytracing, on the bound count and on the capacity derived from device
 * limits. The pipeline layout builder is checked for keeping its ranges and sampler pointers
 * intact across several added sets. The lavapipe tests share one device and one sampler library
 * per suite, and they record the error lines they provoke on purpose.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "renderer/rhi/render_interface.h"
#include "renderer/shaders/descriptor_sets.h"
#include "renderer/shaders/shader_library.h"
#include "tests/renderer/rhi/vulkan_test_support.h"
#include "tests/renderer/support/lavapipe_fixture.h"

namespace {
namespace descriptor_sets_test {

using namespace Vexel;
using vulkantest::ReportedLines;

// "binding:kind" per range, "xN" for a count above 1, ranges separated by spaces.
std::string describe(const DescriptorSetBase &set) {
    // Ranges come out in the order the class added them, so a reordering fails the comparison just
    // as a wrong binding does. The kind is the numeric value of the enum, which ties the expected
    // strings to the enum's numbering. A texture range at binding 0 with 40 descriptors gives
    // "0:4x40".
    std::string out;
    for (const RenderDescriptorRange &range : set.descriptorRanges) {
        if (!out.empty()) {
            out += ' ';
        }
        out += std::to_string(range.binding) + ":" + std::to_string(uint32_t(range.type));
        if (range.count != 1) {
            out += "x" + std::to_string(range.count);
        }
    }
    return out;
}

// The first index of every range, as the running total of the counts before it.
std::vector<uint32_t> runningIndices(const DescriptorSetBase &set) {
    // An index counts descriptors, not bindings. A set whose single range sits at binding 1 still
    // has index 0, and a range that follows one of count 40 would start at 40.
    std::vector<uint32_t> out;
    uint32_t next = 0;
    for (const RenderDescriptorRange &range : set.descriptorRanges) {
        out.push_back(next);
        next += range.count;
    }
    return out;
}

// One row of the table. The make function receives a library and a device that may be null, and
// returns the set through a base pointer, so DescriptorSetBase needs a virtual destructor for the
// cleanup to be correct.
struct SetCase {
    const char *name;
    std::function<std::unique_ptr<DescriptorSetBase>(const ShaderLibrary &, RenderDevice *)> make;
    const char *ranges;
    // The class's index fields in the order its ranges are added.
    std::function<std::vector<uint32_t>(const DescriptorSetBase &)> indices;
};

// The cast is unchecked, so S must be the very class that the same row's make function builds. A
// row copied for a new class has to change both places.
template <typename S>
const S &as(const DescriptorSetBase &set) {
    return static_cast<const S &>(set);
}

// Kinds: 1 constant buffer, 2 formatted buffer, 3 read-write formatted buffer, 4 texture,
// 5 read-write texture, 6 sampler, 7 structured, 8 read-write structured, 9 byte-address,
// 10 read-write byte-address, 11 acceleration structure.
const std::vector<SetCase> &setCases() {
    // Built on the first call and shared by the tests that loop over it. The lambdas capture
    // nothing, so the rows stay valid for any library and device passed later. A new descriptor
    // set class gets both the layout check and the lavapipe creation check by adding one row here.
    static const std::vector<SetCase> cases = {
        {"TextureResample", [](auto &l, auto *d) { return std::make_unique<TextureResampleDescriptorSet>(l, d); },
         "1:4 2:5 3:6",
         [](auto &s) { auto &t = as<TextureResampleDescriptorSet>(s); return std::vector<uint32_t>{t.gInput, t.gOutput, t.gSampler}; }},
        {"FramebufferClearChanges", [](auto &, auto *d) { return std::make_unique<FramebufferClearChangesDescriptorSet>(d); },
         "0:8", [](auto &s) { return std::vector<uint32_t>{as<FramebufferClearChangesDescriptorSet>(s).gOutputCount}; }},
        {"FramebufferDrawChanges", [](auto &, auto *d) { return std::make_unique<FramebufferDrawChangesDescriptorSet>(d); },
         "1:4 2:4 3:4",
         [](auto &s) { auto &t = as<FramebufferDrawChangesDescriptorSet>(s); return std::vector<uint32_t>{t.gColor, t.gDepth, t.gBoolean}; }},
        {"FramebufferCompare", [](auto &, auto *d) { return std::make_unique<FramebufferCompareDescriptorSet>(d); },
         "1:2 2:2 3:8",
         [](auto &s) { auto &t = as<FramebufferCompareDescriptorSet>(s); return std::vector<uint32_t>{t.gNewInput, t.gCurInput, t.gOutputCount}; }},
        {"FramebufferCompareOutput", [](auto &, auto *d) { return std::make_unique<FramebufferCompareOutputDescriptorSet>(d); },
         "0:5 1:5 2:5",
         [](auto &s) { auto &t = as<FramebufferCompareOutputDescriptorSet>(s); return std::vector<uint32_t>{t.gOutputChangeColor, t.gOutputChangeDepth, t.gOutputChangeBoolean}; }},
        {"RasterConstants", [](auto &, auto *d) { return std::make_unique<RasterConstantsDescriptorSet>(d); },
         "0:1 1:4 2:4",
         [](auto &s) { auto &t = as<RasterConstantsDescriptorSet>(s); return std::vector<uint32_t>{t.FbParams, t.gBackgroundColor, t.gBackgroundDepth}; }},
        {"FramebufferStorageBuffer", [](auto &, auto *d) { return std::make_unique<FramebufferStorageBufferDescriptorSet>(d); },
         "1:3", [](auto &s) { return std::vector<uint32_t>{as<FramebufferStorageBufferDescriptorSet>(s).gOutput}; }},
        {"FramebufferStorageTexture", [](auto &, auto *d) { return std::make_unique<FramebufferStorageTextureDescriptorSet>(d); },
         "0:4", [](auto &s) { return std::vector<uint32_t>{as<FramebufferStorageTextureDescriptorSet>(s).gInput}; }},
        {"HistogramAverage", [](auto &, auto *d) { return std::make_unique<HistogramAverageDescriptorSet>(d); },
         "1:9 2:5",
         [](auto &s) { auto &t = as<HistogramAverageDescriptorSet>(s); return std::vector<uint32_t>{t.LuminanceHistogram, t.LuminanceOutput}; }},
        {"HistogramClear", [](auto &, auto *d) { return std::make_unique<HistogramClearDescriptorSet>(d); },
         "0:10", [](auto &s) { return std::vector<uint32_t>{as<HistogramClearDescriptorSet>(s).LuminanceHistogram}; }},
        {"HistogramSet", [](auto &, auto *d) { return std::make_unique<HistogramSetDescriptorSet>(d); },
         "1:5", [](auto &s) { return std::vector<uint32_t>{as<HistogramSetDescriptorSet>(s).LuminanceOutput}; }},
        {"LuminanceHistogram", [](auto &, auto *d) { return std::make_unique<LuminanceHistogramDescriptorSet>(d); },
         "1:4 2:10",
         [](auto &s) { auto &t = as<LuminanceHistogramDescriptorSet>(s); return std::vector<uint32_t>{t.HDRTexture, t.LuminanceHistogram}; }},
        {"RaytracingPostProcess", [](auto &l, auto *d) { return std::make_unique<RaytracingPostProcessDescriptorSet>(l, d); },
         "0:1 1:4 2:4 3:4 4:6",
         [](auto &s) { auto &t = as<RaytracingPostProcessDescriptorSet>(s); return std::vector<uint32_t>{t.RtParams, t.gInput, t.gFlow, t.gLumaAvg, t.gSampler}; }},
        {"RSPModify", [](auto &, auto *d) { return std::make_unique<RSPModifyDescriptorSet>(d); },
         "1:2 2:8",
         [](auto &s) { auto &t = as<RSPModifyDescriptorSet>(s); return std::vector<uint32_t>{t.srcModifyPos, t.screenPos}; }},
        {"RSPProcess", [](auto &, auto *d) { return std::make_unique<RSPProcessDescriptorSet>(d); },
         "1:2 2:2 3:2 4:2 5:2 6:2 7:2 8:2 9:2 10:2 11:2 12:7 13:7 14:7 15:7 16:7 17:7 18:8 19:8 20:8",
         [](auto &s) {
             // Twenty ranges of one descriptor each, at bindings 1 to 20, so each field must equal
             // its binding minus one: srcPos at binding 1 is 0 and dstCol at binding 20 is 19.
             auto &t = as<RSPProcessDescriptorSet>(s);
             return std::vector<uint32_t>{t.srcPos, t.srcVel, t.srcTc, t.srcCol, t.srcNorm, t.srcViewProjIndices,
                                          t.srcWorldIndices, t.srcFogIndices, t.srcLightIndices, t.srcLightCounts,
                                          t.srcLookAtIndices, t.rspViewportVector, t.rspFogVector, t.rspLightVector,
                                          t.rspLookAtVector, t.viewProjTransforms, t.worldTransforms, t.dstPos,
                                          t.dstTc, t.dstCol};
         }},
        {"RSPSmoothNormal", [](auto &, auto *d) { return std::make_unique<RSPSmoothNormalDescriptorSet>(d); },
         "1:7 2:7 3:7 4:8",
         [](auto &s) { auto &t = as<RSPSmoothNormalDescriptorSet>(s); return std::vector<uint32_t>{t.srcWorldPos, t.srcCol, t.srcFaceIndices, t.dstWorldNorm}; }},
        {"RSPVertexTestZ", [](auto &, auto *d) { return std::make_unique<RSPVertexTestZDescriptorSet>(d); },
         "1:7 2:7 3:8",
         [](auto &s) { auto &t = as<RSPVertexTestZDescriptorSet>(s); return std::vector<uint32_t>{t.screenPos, t.srcFaceIndices, t.dstFaceIndices}; }},
        {"RSPWorld", [](auto &, auto *d) { return std::make_unique<RSPWorldDescriptorSet>(d); },
         "1:2 2:2 3:2 4:2 5:7 6:7 7:7 8:8 9:8 10:8",
         [](auto &s) {
             auto &t = as<RSPWorldDescriptorSet>(s);
             // The list must follow the order of the ranges string, because the two are compared
             // position by position through the running totals. Here that means 0 to 9 for
             // bindings 1 to 10.
             return std::vector<uint32_t>{t.srcPos, t.srcVel, t.srcNorm, t.srcIndices, t.worldMats, t.invTWorldMats,
                                          t.prevWorldMats, t.dstPos, t.dstNorm, t.dstVel};
         }},
        {"RaytracingCompose", [](auto &l, auto *d) { return std::make_unique<RaytracingComposeDescriptorSet>(l, d); },
         "0:6 1:4 2:4 3:4 4:4 5:4 6:4 7:4",
         [](auto &s) {
             auto &t = as<RaytracingComposeDescriptorSet>(s);
             // This set starts at binding 0 with its sampler, so index and binding coincide, from
             // gSampler at 0 to gTransparent at 7.
             return std::vector<uint32_t>{t.gSampler, t.texture1, t.gDiffuse, t.gDirectLight, t.gIndirectLight,
                                          t.gReflection, t.gRefraction, t.gTransparent};
         }},
        {"FramebufferReinterpret", [](auto &, auto *d) { return std::make_unique<FramebufferReinterpretDescriptorSet>(d); },
         "1:4 2:4 3:5",
         [](auto &s) { auto &t = as<FramebufferReinterpretDescriptorSet>(s); return std::vector<uint32_t>{t.gInputColor, t.gInputTLUT, t.gOutput}; }},
        {"RenderTargetCopy", [](auto &, auto *d) { return std::make_unique<RenderTargetCopyDescriptorSet>(d); },
         "1:4", [](auto &s) { return std::vector<uint32_t>{as<RenderTargetCopyDescriptorSet>(s).gInput}; }},
        {"VideoInterface",
         [](auto &l, auto *d) { return std::make_unique<VideoInterfaceDescriptorSet>(l.linearSamplers[9].get(), d); },
         "1:4 2:6",
         [](auto &s) { auto &t = as<VideoInterfaceDescriptorSet>(s); return std::vector<uint32_t>{t.gInput, t.gSampler}; }},
        {"TextureCopy", [](auto &, auto *d) { return std::make_unique<TextureCopyDescriptorSet>(d); },
         "1:4 2:5",
         [](auto &s) { auto &t = as<TextureCopyDescriptorSet>(s); return std::vector<uint32_t>{t.gInput, t.gOutput}; }},
    };
    return cases;
}

// Builds the expected string for the raster sampler set, which is too long for a table row and
// differs by one range with raytracing. The bindings are the same in both forms; without
// raytracing, 26 is left as a gap.
std::string rasterSamplersRanges(bool raytracing) {
    std::string out = "1:1 2:7 3:7 4:7 5:7 6:7";
    // Eighteen samplers at bindings 7 to 24, nine linear followed by nine nearest ones.
    for (int b = 7; b <= 24; ++b) out += " " + std::to_string(b) + ":6";
    out += " 25:1";
    // The acceleration structure is the single optional range. It sits in the middle, so leaving
    // it out moves the index of each later range down by one while the bindings stay put.
    if (raytracing) out += " 26:11";
    for (int b = 27; b <= 35; ++b) out += " " + std::to_string(b) + ":9";
    for (int b = 36; b <= 40; ++b) out += " " + std::to_string(b) + ":7";
    for (int b = 41; b <= 44; ++b) out += " " + std::to_string(b) + ":3";
    for (int b = 45; b <= 66; ++b) out += " " + std::to_string(b) + ":5";
    // The total is 1 + 5 + 18 + 1 + 9 + 5 + 4 + 22 + 1 = 66 ranges, or 67 with the acceleration
    // structure.
    return out + " 67:4";
}

TEST(DescriptorSetLayouts, EveryClassHasItsRangesAndIndices) {
    const ShaderLibrary library(false, false);
    for (const SetCase &c : setCases()) {
        SCOPED_TRACE(c.name);
        // With a null device the constructor still fills the ranges and indices but creates no
        // back end set, which is why get() is expected to be null below.
        const std::unique_ptr<DescriptorSetBase> set = c.make(library, nullptr);
        EXPECT_EQ(describe(*set), c.ranges);
        // Compares whole vectors, so an index field missing from a row's list fails as well as one
        // with a wrong value.
        EXPECT_EQ(c.indices(*set), runningIndices(*set));
        EXPECT_EQ(set->get(), nullptr);
        EXPECT_FALSE(set->open);
        // The description must point into this object's own vector. Adding a range after the
        // description was filled in could reallocate the vector and leave the pointer dangling.
        EXPECT_EQ(set->descriptorSetDesc.descriptorRanges, set->descriptorRanges.data());
        EXPECT_EQ(set->descriptorSetDesc.descriptorRangesCount, set->descriptorRanges.size());
        EXPECT_FALSE(set->descriptorSetDesc.lastRangeIsBoundless);
    }
    // Also covers default construction, without a device argument, and pins the first and last
    // index as plain numbers, independent of the running total helper.
    const RSPProcessDescriptorSet process;
    EXPECT_EQ(process.srcPos, 0u);
    EXPECT_EQ(process.dstCol, 19u);
}

TEST(DescriptorSetLayouts, ImmutableSamplersPointAtTheLibrarysSamplers) {
    // Sampler objects are only compared by address here.
    ShaderLibrary library(false, false);
    std::vector<const RenderSampler *> linear, nearest;
    for (int i = 0; i < ShaderLibrary::SamplerCount; ++i) {
        // The two address ranges do not overlap for fewer than 256 samplers, so a mix-up of the
        // linear and nearest arrays shows up as a different address. Slot 8 is 0x1080 in one and
        // 0x2080 in the other. These addresses must not be dereferenced.
        linear.push_back(reinterpret_cast<const RenderSampler *>(0x1000 + 16 * i));
        nearest.push_back(reinterpret_cast<const RenderSampler *>(0x2000 + 16 * i));
    }
    // Looks up by binding, not by index, and returns the first pointer of the range's immutable
    // sampler array. Null stands both for a range without immutable samplers and for a binding the
    // set does not have.
    auto samplerOf = [](const DescriptorSetBase &set, uint32_t binding) -> const RenderSampler * {
        for (const RenderDescriptorRange &range : set.descriptorRanges) {
            if (range.binding == binding) return range.immutableSampler != nullptr ? range.immutableSampler[0] : nullptr;
        }
        return nullptr;
    };
    // The sets only read the pointers; the library must not free these fake ones.
    for (int i = 0; i < ShaderLibrary::SamplerCount; ++i) {
        // From here until the release loop the library owns addresses that are not real objects.
        // The checks in between use EXPECT rather than ASSERT, since an early return would let the
        // library's destructor delete them.
        library.linearSamplers[i].reset(const_cast<RenderSampler *>(linear[i]));
        library.nearestSamplers[i].reset(const_cast<RenderSampler *>(nearest[i]));
    }
    {
        // The inner block ends the lifetime of the three sets before the library gives up its
        // pointers.
        const TextureResampleDescriptorSet resample(library);
        const RaytracingComposeDescriptorSet compose(library);
        const RasterSamplersDescriptorSet raster(library, false);
        EXPECT_EQ(samplerOf(resample, 3), nearest[8]);
        EXPECT_EQ(samplerOf(compose, 0), linear[8]);
        for (uint32_t i = 0; i < 9; ++i) {
            // For i = 8 this compares binding 15 with linear slot 8 and, on the next line, binding
            // 24 with nearest slot 8, the ends of the two groups of nine.
            EXPECT_EQ(samplerOf(raster, 7 + i), linear[i]);
            EXPECT_EQ(samplerOf(raster, 16 + i), nearest[i]);
        }
        // Binding 25 is the constant buffer right after the samplers, so a sampler found here
        // would mean that the group runs one binding too far.
        EXPECT_EQ(samplerOf(raster, 25), nullptr);
    }
    // release() drops ownership without deleting, so the library is destroyed with empty slots.
    for (int i = 0; i < ShaderLibrary::SamplerCount; ++i) {
        (void)library.linearSamplers[i].release();
        (void)library.nearestSamplers[i].release();
    }
}

TEST(DescriptorSetLayouts, RasterSamplersWithAndWithoutRaytracing) {
    const ShaderLibrary library(false, false);
    // Both forms are built from the same library, so the flag is the only difference between them.
    const RasterSamplersDescriptorSet with(library, true), without(library, false);
    EXPECT_EQ(with.descriptorRanges.size(), 67u);
    EXPECT_EQ(without.descriptorRanges.size(), 66u);
    EXPECT_EQ(describe(with), rasterSamplersRanges(true));
    EXPECT_EQ(describe(without), rasterSamplersRanges(false));
    // Bindings start at 1 without a gap when raytracing is on, so the index is the binding minus
    // one: 25 gives 24, 26 gives 25 and 67 gives 66.
    EXPECT_EQ(with.RtParams, 24u);
    EXPECT_EQ(with.gTLAS, 25u);
    EXPECT_EQ(with.byteAddressBuffers[0], 26u);
    // The field stays at zero when the range is absent. Zero is also the index of the first range,
    // so gTLAS alone cannot tell whether the set has an acceleration structure.
    EXPECT_EQ(without.gTLAS, 0u);
    EXPECT_EQ(without.byteAddressBuffers[0], with.byteAddressBuffers[0] - 1);
    EXPECT_EQ(with.texture67, 66u);
    EXPECT_EQ(without.texture67, 65u);
    EXPECT_EQ(with.gShadingPosition, with.rwTexture45 + 1);
    EXPECT_EQ(with.gFilteredIndirectLight, with.texture67 - 1);
}

TEST(DescriptorSetLayouts, RasterTexturesEndBoundless) {
    // A capacity of 0 selects the descriptor indexing form, with a declared count of 8192 and a
    // boundless size equal to the bound count. Any other capacity is a fixed array whose declared
    // count and boundless size are both the capacity, whatever the bound count.
    struct Case {
        uint32_t boundCount, capacity;
        uint32_t rangeCount, boundlessSize;
        bool valid;
    };
    const Case cases[] = {
        {0, 0, 8192, 0, true},      // descriptor indexing: the bound count is what is in use
        {500, 0, 8192, 500, true},
        {5, 40, 40, 40, true},      // a fixed array is in use whole
        {40, 40, 40, 40, true},
        {41, 40, 40, 40, false},    // past the capacity
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.boundCount) + " of " + std::to_string(c.capacity));
        // A fresh recorder per case, installed before the constructor runs because the constructor
        // itself reports the error. Taking the lines straight afterwards keeps one case's message
        // out of the next.
        ReportedLines lines;
        lines.install();
        const RasterTexturesDescriptorSet set(nullptr, c.boundCount, c.capacity);
        const std::vector<std::string> reported = lines.take();
        // The range is expected even for the invalid case: 41 of 40 still describes as "0:4x40",
        // and only the valid flag and the reported line differ.
        EXPECT_EQ(describe(set), "0:4x" + std::to_string(c.rangeCount));
        EXPECT_TRUE(set.descriptorSetDesc.lastRangeIsBoundless);
        EXPECT_EQ(set.descriptorSetDesc.boundlessRangeSize, c.boundlessSize);
        EXPECT_EQ(set.gTextures, 0u);
        EXPECT_EQ(set.valid, c.valid);
        if (c.valid) {
            EXPECT_TRUE(reported.empty());
        } else {
            // The numbers are written out because the table has a single invalid row. A second one
            // would need its text built from the case.
            EXPECT_EQ(reported, std::vector<std::string>{"Raster texture set cannot bind 41 textures: its capacity is 40."});
        }
    }
}

TEST(DescriptorSetLayouts, RasterTexturesCapacityFromTheLimits) {
    struct Case {
        const char *name;
        bool indexing, raytracing;
        uint32_t perStage, perSet, resources;
        uint32_t capacity;
    };
    // Besides the two arrays, sets 0 and 3 hold 3 sampled images and 51 resources (52 with the
    // acceleration structure), and the colour attachment counts as one more resource.
    const Case cases[] = {
        {"indexing", true, false, 16, 16, 16, 8192},
        {"sampled images per stage", false, false, 103, 1000, 1000, 50},
        {"sampled images per set", false, false, 1000, 64, 1000, 30},
        {"resources", false, false, 1000, 1000, 128, 38},
        {"resources with raytracing", false, true, 1000, 1000, 128, 37},
        {"large limits", false, false, 1u << 20, 1u << 20, 1u << 20, 8192},
        {"no room", false, false, 2, 2, 2, 1},
    };
    // What is left of each limit is halved between the two arrays, rounding down, and the smallest
    // result wins. 103 images per stage give (103 - 3) / 2 = 50, and 64 per set give 30. 128
    // resources give (128 - 51 - 1) / 2 = 38, or 37 with raytracing. The other limits of 1000
    // would allow at least 474, so they do not interfere. The result is held between 1 and 8192,
    // and with descriptor indexing the limits are not consulted.
    for (const Case &c : cases) {
        // Starts from default capabilities each time, so no case inherits a limit from the one
        // before.
        RenderDeviceCapabilities capabilities;
        capabilities.descriptorIndexing = c.indexing;
        capabilities.raytracing = c.raytracing;
        capabilities.bindingLimits.sampledImagesPerStage = c.perStage;
        capabilities.bindingLimits.sampledImagesPerSet = c.perSet;
        capabilities.bindingLimits.resourcesPerStage = c.resources;
        EXPECT_EQ(rasterTexturesCapacity(capabilities), c.capacity) << c.name;
    }
}

TEST(PipelineLayoutBuilderTest, SetsKeepTheirRangesAfterTheSharedVectorGrew) {
    const ShaderLibrary library(false, false);
    // The three sets bring 20, 66 and 2 ranges, which makes the builder's storage grow after the
    // first set was added. Pointers taken too early would then refer to freed memory.
    const RSPProcessDescriptorSet process;
    const RasterSamplersDescriptorSet raster(library, false);
    const TextureCopyDescriptorSet copy;
    PipelineLayoutBuilder builder;
    // The first argument ends up as isLocal and the second as allowInputLayout, which are checked
    // below with opposite values so that a swap is noticed.
    builder.begin(false, true);
    EXPECT_EQ(builder.addPushConstant(0, 0, 16, RenderShaderStageFlags::COMPUTE), 0u);
    // The last argument is the byte offset, placing these 8 bytes right after the 16 of the first
    // range. The returned positions count push constants and descriptor sets separately, so the
    // first set gets 0 again.
    EXPECT_EQ(builder.addPushConstant(1, 0, 8, RenderShaderStageFlags::PIXEL, 16), 1u);
    EXPECT_EQ(builder.addDescriptorSet(process), 0u);
    EXPECT_EQ(builder.addDescriptorSet(raster), 1u);
    EXPECT_EQ(builder.addDescriptorSet(copy), 2u);
    // The description is read only after end(), when no further range can move the storage it
    // points to.
    builder.end();
    const RenderPipelineLayoutDesc &desc = builder.pipelineLayoutDesc;
    ASSERT_EQ(desc.descriptorSetDescsCount, 3u);
    EXPECT_TRUE(desc.allowInputLayout);
    EXPECT_FALSE(desc.isLocal);
    ASSERT_EQ(desc.pushConstantRangesCount, 2u);
    EXPECT_EQ(desc.pushConstantRanges[1].offset, 16u);
    EXPECT_EQ(desc.pushConstantRanges[1].size, 8u);
    const DescriptorSetBase *sets[] = {&process, &raster, &copy};
    for (uint32_t s = 0; s < 3; ++s) {
        const RenderDescriptorSetDesc &setDesc = desc.descriptorSetDescs[s];
        // A fatal check, because the inner loop indexes both range arrays with the builder's
        // count.
        ASSERT_EQ(setDesc.descriptorRangesCount, sets[s]->descriptorRanges.size());
        for (uint32_t r = 0; r < setDesc.descriptorRangesCount; ++r) {
            EXPECT_EQ(setDesc.descriptorRanges[r].binding, sets[s]->descriptorRanges[r].binding);
            EXPECT_EQ(setDesc.descriptorRanges[r].type, sets[s]->descriptorRanges[r].type);
            // Just the raster set has immutable samplers here. The comparison is between array
            // addresses, not between the samplers they hold.
            if (sets[s]->descriptorRanges[r].immutableSampler != nullptr) {
                // The builder holds its own copy of the pointer array.
                EXPECT_NE(setDesc.descriptorRanges[r].immutableSampler, sets[s]->descriptorRanges[r].immutableSampler);
            }
        }
    }
    // Nine linear and nine nearest samplers from the raster set; the other two sets have no
    // sampler range and add nothing.
    EXPECT_EQ(builder.samplerPointers.size(), 18u);
}

// Creation on lavapipe with the validation layer on: every set, and the raster layout with its
// texture arrays at the device's capacity.
class DescriptorSetsOnLavapipe : public vulkantest::LavapipeDeviceTest {
protected:
    static void SetUpTestSuite() {
        createDevice(true);
        // Without a device there is nothing to create samplers from, so library_ stays null.
        if (device_ == nullptr) {
            return;
        }
        // Messages raised during suite setup belong to no single test, so they are collected here
        // and handed to the fixture.
        ReportedLines lines;
        lines.install();
        library_ = new ShaderLibrary(false, false);
        // Fills each slot, since the sets draw on different ones; VideoInterface, for instance,
        // takes linear slot 9.
        for (int i = 0; i < ShaderLibrary::SamplerCount; ++i) {
            RenderSamplerDesc desc;
            desc.minFilter = desc.magFilter = RenderFilter::LINEAR;
            desc.mipmapMode = RenderMipmapMode::LINEAR;
            desc.addressU = desc.addressV = desc.addressW = RenderTextureAddressMode::CLAMP;
            desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
            desc.shaderVisibility = RenderShaderVisibility::ALL;
            library_->linearSamplers[i] = device_->createSampler(desc);
            // The description is reused, so the nearest samplers differ from the linear ones in
            // the two filters only and keep the linear mipmap mode.
            desc.minFilter = desc.magFilter = RenderFilter::NEAREST;
            library_->nearestSamplers[i] = device_->createSampler(desc);
        }
        addSetupLines(lines.take());
    }
    static void TearDownTestSuite() {
        // The samplers came from the device, so the library has to go before the base class tears
        // the device down. This function hides the base version, which is why that one is called
        // explicitly. Deleting a null library is harmless.
        delete library_;
        library_ = nullptr;
        LavapipeDeviceTest::TearDownTestSuite();
    }

    static inline ShaderLibrary *library_ = nullptr;
};

TEST_F(DescriptorSetsOnLavapipe, EverySetIsCreated) {
    for (const SetCase &c : setCases()) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<DescriptorSetBase> set = c.make(*library_, device_);
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE(set->get(), nullptr);
        EXPECT_TRUE(set->get()->isValid());
        // Each set also makes a pipeline layout of its own.
        PipelineLayoutBuilder builder;
        builder.begin();
        builder.addPushConstant(0, 0, 16, RenderShaderStageFlags::COMPUTE);
        builder.addDescriptorSet(*set);
        builder.end();
        EXPECT_NE(builder.create(device_), nullptr);
    }
    // Tries the raytracing form only where the device supports it. On a device without it the list
    // holds false twice and the plain form is created two times.
    for (bool raytracing : {false, device_->getCapabilities().raytracing}) {
        const RasterSamplersDescriptorSet raster(*library_, raytracing, device_);
        EXPECT_NE(raster.get(), nullptr);
    }
}

TEST_F(DescriptorSetsOnLavapipe, RasterLayoutAtTheDeviceCapacity) {
    const RenderDeviceCapabilities &capabilities = device_->getCapabilities();
    const uint32_t capacity = rasterTexturesCapacity(*device_);
    // With descriptor indexing the capacity would be the fixed 8192, and the limit arithmetic
    // below would not apply.
    ASSERT_FALSE(capabilities.descriptorIndexing) << "lavapipe is expected without descriptor indexing";
    EXPECT_GE(capacity, 16u);
    // Staying below the maximum shows that a device limit decided the capacity. The tightness
    // check further down relies on that, since a capacity cut off at the maximum could leave room
    // to spare.
    EXPECT_LT(capacity, RasterTexturesMaxCount);

    // The four sets' sums stay within the limits record.
    const RasterSamplersDescriptorSet samplersLayout(*library_, capabilities.raytracing);
    const RasterTexturesDescriptorSet texturesLayout(nullptr, 0, capacity);
    const RasterConstantsDescriptorSet constantsLayout;
    uint32_t sampled = 0, resources = 1; // the colour attachment
    // The texture layout is listed twice because the pipeline binds two texture arrays with the
    // same layout. The sums become 3 + 2 × capacity sampled images and 52 + 2 × capacity
    // resources, or 53 with the acceleration structure.
    for (const DescriptorSetBase *set : std::initializer_list<const DescriptorSetBase *>{
             &samplersLayout, &texturesLayout, &texturesLayout, &constantsLayout}) {
        for (const RenderDescriptorRange &range : set->descriptorRanges) {
            sampled += range.type == RenderDescriptorRangeType::TEXTURE ? range.count : 0;
            // Samplers are left out of the resource sum. With a limit of 128 and no raytracing, a
            // capacity of 38 gives 52 + 76 = 128, an exact fit, and one more texture per array
            // would give 130.
            resources += range.type != RenderDescriptorRangeType::SAMPLER ? range.count : 0;
        }
    }
    const RenderDeviceBindingLimits &limits = capabilities.bindingLimits;
    EXPECT_LE(sampled, limits.sampledImagesPerStage);
    EXPECT_LE(sampled, limits.sampledImagesPerSet);
    EXPECT_LE(resources, limits.resourcesPerStage);
    // One more texture in each array would break a limit.
    EXPECT_TRUE(sampled + 2 > limits.sampledImagesPerStage || sampled + 2 > limits.sampledImagesPerSet ||
                resources + 2 > limits.resourcesPerStage);

    PipelineLayoutBuilder builder;
    builder.begin();
    builder.addPushConstant(0, 0, 16, RenderShaderStageFlags::VERTEX | RenderShaderStageFlags::PIXEL);
    // The order of the calls fixes the set numbers: samplers are set 0, the two texture arrays
    // sets 1 and 2, and the constants set 3.
    builder.addDescriptorSet(samplersLayout);
    builder.addDescriptorSet(texturesLayout);
    builder.addDescriptorSet(texturesLayout);
    builder.addDescriptorSet(constantsLayout);
    builder.end();
    // Creating twice from one builder shows that create() leaves the description usable and
    // returns a separate object each time.
    const std::unique_ptr<RenderPipelineLayout> first = builder.create(device_);
    const std::unique_ptr<RenderPipelineLayout> second = builder.create(device_);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());

    // Sets with any bound count up to the capacity are created; one more fails with both numbers.
    for (uint32_t boundCount : {0u, 1u, capacity}) {
        // No capacity is passed, so the constructor works it out from the device. The boundless
        // size is then the full capacity even for a bound count of 0.
        const RasterTexturesDescriptorSet set(device_, boundCount);
        EXPECT_TRUE(set.valid);
        EXPECT_EQ(set.descriptorSetDesc.boundlessRangeSize, capacity);
        EXPECT_NE(set.get(), nullptr);
    }
    // A write past the fixed array is refused by the back end with its message.
    RenderTextureDesc textureDesc;
    textureDesc.dimension = RenderTextureDimension::TEXTURE_2D;
    textureDesc.width = textureDesc.height = 4;
    textureDesc.depthOrArraySize = 1;
    textureDesc.mipLevels = 1;
    textureDesc.format = RenderFormat::R8G8B8A8_UNORM;
    const std::unique_ptr<RenderTexture> texture = device_->createTexture(textureDesc);
    // Declared after the texture, so the set is destroyed before the texture it refers to.
    const RasterTexturesDescriptorSet full(device_, capacity);
    // The last slot that exists, which must be accepted silently. The next call goes one past it,
    // and as gTextures is 0 the reported index equals the capacity.
    full.get()->setTexture(full.gTextures + capacity - 1, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    full.get()->setTexture(full.gTextures + capacity, texture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    expected_.push_back("Descriptor index " + std::to_string(capacity) + " is outside the set.");

    const RasterTexturesDescriptorSet tooMany(device_, capacity + 1);
    // The failure is signalled by the flag and a null set, not by an exception, so a caller has to
    // check before using get().
    EXPECT_FALSE(tooMany.valid);
    EXPECT_EQ(tooMany.get(), nullptr);
    expected_.push_back("Raster texture set cannot bind " + std::to_string(capacity + 1) +
                        " textures: its capacity is " + std::to_string(capacity) + ".");
}

}  // namespace descriptor_sets_test
} // namespace
