// Render parameters and the raster pipelines' rules on the CPU: the shader key's hash and text,
// the multisampling record, the builder lists, the pipeline description made from settings,
// the ubershader variant of a draw call, submission de-duplication, and the specialisable
// modules' word streams (loop-free, only the opcodes the specialiser supports, the five words as
// plain specialization constants).
#include <gtest/gtest.h>

#include <xxhash.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "renderer/rhi/render_report.h"
#include "renderer/shaders/shader_library.h"
#include "tests/renderer/support/null_device.h"

#include "renderer/shaders/raster_shader_compiler.h"
#include "renderer/shaders/raster_modules.h"
#include "renderer/shaders/raster_ubershader.h"
#include "renderer/shaders/render_params.h"
#include "renderer/shaders/shader_blob.h"

namespace {
namespace raster_params_test {

using namespace Vexel;

// The arguments follow the member order of RenderParams, ccL and ccH first, while toHLSL() prints
// omL and omH first. So description(5, 6, 3, 4, ...) is expected to read "omL = 3U;rp.omH =
// 4U;rp.ccL = 5U;rp.ccH = 6U".
ShaderDescription description(uint32_t ccL, uint32_t ccH, uint32_t omL, uint32_t omH, uint32_t flags) {
    return ShaderDescription(RenderParams{ccL, ccH, omL, omH, flags});
}

TEST(RasterParams, DescriptionTextAndHash) {
    EXPECT_EQ(ShaderDescription().toHLSL(),
              "RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = 0U;rp.ccH = 0U;rp.flags = 0;");
    // The top bit of flags is set on purpose: 0x80000001 must come out as 2147483649, which a
    // signed conversion would turn into a negative number. Unlike the four other words, flags is
    // printed without the U suffix.
    EXPECT_EQ(description(5, 6, 3, 4, 0x80000001u).toHLSL(),
              "RenderParams rp;rp.omL = 3U;rp.omH = 4U;rp.ccL = 5U;rp.ccH = 6U;rp.flags = 2147483649;");
    EXPECT_EQ(description(0xFFFFFFFFu, 0, 0, 0, 0xFFFFFFFFu).toHLSL(),
              "RenderParams rp;rp.omL = 0U;rp.omH = 0U;rp.ccL = 4294967295U;rp.ccH = 0U;rp.flags = 4294967295;");

    // The hash covers the five words in the order ccL, ccH, omL, omH, flags.
    const ShaderDescription key = description(0x11, 0x22, 0x33, 0x44, 0x55);
    // The words are laid out by hand, so the comparison also fails if the key's fields are
    // reordered or padding gets into the hashed bytes. The hash runs over 5 * 4 = 20 bytes.
    const uint32_t words[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(key.hash(), XXH3_64bits(words, sizeof(words)));
    // Flipping any single bit of flags has to give another hash, for example 0x55 ^ 1 = 0x54 for
    // bit 0. The hash identifies a shader, so an ignored bit would make two different descriptions
    // share one.
    for (uint32_t bit = 0; bit < 32; ++bit) {
        EXPECT_NE(description(0x11, 0x22, 0x33, 0x44, 0x55 ^ (1u << bit)).hash(), key.hash()) << bit;
    }
}

TEST(RasterParams, MultisamplingRecord) {
    struct Case {
        uint32_t count;
        bool supported;
        uint32_t expectedCount;
        bool enabled;
        // Expected x and y of the leading sample locations; entries past the end of this list are
        // expected to be {0, 0}.
        std::vector<std::pair<int, int>> positions;
    };
    // An unsupported device falls back to one sample with locations off, whatever count was asked
    // for. One sample keeps locations off even when supported. A count of 3 has no location
    // pattern: it is kept and enabled, but its locations stay zero.
    const Case cases[] = {
        {8, false, 1, false, {}},
        {4, false, 1, false, {}},
        {1, true, 1, false, {}},
        {2, true, 2, true, {{2, 2}, {6, 6}}},
        {4, true, 4, true, {{3, 1}, {7, 3}, {1, 5}, {5, 7}}},
        {8, true, 8, true, {{4, 2}, {3, 5}, {6, 4}, {2, 1}, {1, 6}, {0, 3}, {5, 7}, {7, 0}}},
        {3, true, 3, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.supported ? " supported" : " unsupported"));
        const RenderMultisampling record(c.count, c.supported);
        EXPECT_EQ(record.sampleCount, c.expectedCount);
        EXPECT_EQ(record.sampleLocationsEnabled, c.enabled);
        // All 16 entries are compared, not just the first sampleCount, so values left over behind
        // the pattern are caught too.
        for (size_t i = 0; i < 16; ++i) {
            const std::pair<int, int> expected = i < c.positions.size() ? c.positions[i] : std::pair<int, int>{0, 0};
            EXPECT_EQ(record.sampleLocations[i].x, expected.first) << i;
            EXPECT_EQ(record.sampleLocations[i].y, expected.second) << i;
        }
    }
}

TEST(RasterParams, BuilderListsSpreadTheVariantsRoundRobin) {
    using Lists = std::vector<std::vector<uint32_t>>;
    // Variant v goes to list v % threads. With 3 threads, variants 0, 3 and 6 share the first
    // list, and the last list is one shorter because 8 does not divide evenly.
    EXPECT_EQ(rasterBuilderLists(1), (Lists{{0, 1, 2, 3, 4, 5, 6, 7}}));
    EXPECT_EQ(rasterBuilderLists(3), (Lists{{0, 3, 6}, {1, 4, 7}, {2, 5}}));
    // There are no more lists than variants: 9 threads give 8 lists of one variant each rather
    // than an empty ninth.
    EXPECT_EQ(rasterBuilderLists(9), (Lists{{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}}));
    // Zero threads is treated as one, so the variants still have a list to be built from.
    EXPECT_EQ(rasterBuilderLists(0), rasterBuilderLists(1));
}

TEST(RasterParams, PipelineDescriptionFromSettings) {
    // Default settings give the baseline: no depth use, no blending, no culling, and depth
    // clipping on. A D32_FLOAT depth target format is set even though depth is disabled.
    RasterPipelineSettings plain;
    RenderGraphicsPipelineDesc desc = rasterPipelineDesc(plain);
    EXPECT_EQ(desc.depthFunction, RenderComparisonFunction::ALWAYS);
    EXPECT_FALSE(desc.depthEnabled);
    EXPECT_FALSE(desc.depthWriteEnabled);
    EXPECT_TRUE(desc.depthClipEnabled);
    EXPECT_EQ(desc.depthTargetFormat, RenderFormat::D32_FLOAT);
    EXPECT_EQ(desc.cullMode, RenderCullMode::NONE);
    EXPECT_EQ(desc.primitiveTopology, RenderPrimitiveTopology::TRIANGLE_LIST);
    EXPECT_EQ(desc.renderTargetCount, 1u);
    EXPECT_EQ(desc.renderTargetFormat[0], RenderFormat::R8G8B8A8_UNORM);
    EXPECT_FALSE(desc.renderTargetBlend[0].blendEnabled);
    EXPECT_EQ(desc.renderTargetBlend[0].renderTargetWriteMask, 0xF);
    EXPECT_EQ(desc.geometryShader, nullptr);
    // Without constants the description holds a null pointer and a zero count.
    EXPECT_EQ(desc.specConstants, nullptr);
    EXPECT_EQ(desc.specConstantsCount, 0u);
    ASSERT_EQ(desc.inputSlotsCount, 3u);
    ASSERT_EQ(desc.inputElementsCount, 3u);
    // Each attribute has its own vertex buffer slot, so the strides are simply the sizes of the
    // formats below, 4, 2 and 4 floats of 4 bytes, and each element starts at offset 0 of its
    // slot.
    const uint32_t strides[] = {16, 8, 16};
    const char *names[] = {"POSITION", "TEXCOORD", "COLOR"};
    const RenderFormat formats[] = {RenderFormat::R32G32B32A32_FLOAT, RenderFormat::R32G32_FLOAT,
                                    RenderFormat::R32G32B32A32_FLOAT};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(desc.inputSlots[i].index, i);
        EXPECT_EQ(desc.inputSlots[i].stride, strides[i]);
        EXPECT_EQ(desc.inputSlots[i].classification, RenderInputSlotClassification::PER_VERTEX_DATA);
        EXPECT_STREQ(desc.inputElements[i].semanticName, names[i]);
        EXPECT_EQ(desc.inputElements[i].location, i);
        EXPECT_EQ(desc.inputElements[i].slotIndex, i);
        EXPECT_EQ(desc.inputElements[i].format, formats[i]);
        EXPECT_EQ(desc.inputElements[i].alignedByteOffset, 0u);
    }

    RasterPipelineSettings all;
    // noDepthClip is the one setting here with inverted sense: true must turn depthClipEnabled
    // off.
    all.dualSourceBlending = all.culling = all.noDepthClip = all.depthTest = all.depthWrite = true;
    all.coverageAlphaAdd = all.usesHDR = true;
    all.specConstants = {{0, 7}, {4, 9}};
    all.multisampling = RenderMultisampling(4, true);
    desc = rasterPipelineDesc(all);
    EXPECT_EQ(desc.depthFunction, RenderComparisonFunction::LESS);
    EXPECT_TRUE(desc.depthEnabled);
    EXPECT_TRUE(desc.depthWriteEnabled);
    EXPECT_FALSE(desc.depthClipEnabled);
    EXPECT_EQ(desc.cullMode, RenderCullMode::FRONT);
    EXPECT_EQ(desc.renderTargetFormat[0], RenderFormat::R16G16B16A16_UNORM);
    const RenderBlendDesc &blend = desc.renderTargetBlend[0];
    EXPECT_TRUE(blend.blendEnabled);
    // Dual source blending takes its factor from the shader's second output: colour = src * a1 +
    // dst * (1 - a1). The alpha channel is separate, and ONE with ONE adds the new value to the
    // stored one, which is the effect of coverageAlphaAdd.
    EXPECT_EQ(blend.srcBlend, RenderBlend::SRC1_ALPHA);
    EXPECT_EQ(blend.dstBlend, RenderBlend::INV_SRC1_ALPHA);
    EXPECT_EQ(blend.blendOp, RenderBlendOperation::ADD);
    EXPECT_EQ(blend.srcBlendAlpha, RenderBlend::ONE);
    EXPECT_EQ(blend.dstBlendAlpha, RenderBlend::ONE);
    EXPECT_EQ(blend.blendOpAlpha, RenderBlendOperation::ADD);
    // The description points into the settings' own vector and copies nothing, so the settings
    // must outlive the description and their specConstants must not be resized while it is in use.
    EXPECT_EQ(desc.specConstants, all.specConstants.data());
    EXPECT_EQ(desc.specConstantsCount, 2u);
    EXPECT_EQ(desc.multisampling.sampleCount, 4u);
    EXPECT_TRUE(desc.multisampling.sampleLocationsEnabled);

    // Depth write alone enables depth with an always-passing test; coverage addition alone keeps
    // the colour replaced.
    RasterPipelineSettings writeOnly;
    writeOnly.depthWrite = writeOnly.coverageAlphaAdd = true;
    desc = rasterPipelineDesc(writeOnly);
    EXPECT_TRUE(desc.depthEnabled);
    EXPECT_EQ(desc.depthFunction, RenderComparisonFunction::ALWAYS);
    // Blending has to be on for the alpha addition alone, so the colour factors become ONE and
    // ZERO, which gives src * 1 + dst * 0 and leaves the colour as a plain replacement.
    EXPECT_TRUE(desc.renderTargetBlend[0].blendEnabled);
    EXPECT_EQ(desc.renderTargetBlend[0].srcBlend, RenderBlend::ONE);
    EXPECT_EQ(desc.renderTargetBlend[0].dstBlend, RenderBlend::ZERO);
    EXPECT_EQ(desc.renderTargetBlend[0].dstBlendAlpha, RenderBlend::ONE);
}

TEST(RasterParams, UbershaderVariantOfADrawCall) {
    // The first three constants are bits of omL, the next two are values of a two-bit field of
    // omH. decal sets both bits of its field.
    constexpr uint32_t zCompare = 1u << 4, zUpdate = 1u << 5, decal = 3u << 10;
    constexpr uint32_t copy = 2u << 20, twoCycles = 1u << 20;
    struct Case {
        uint32_t omL, omH, variant;
    };
    // The expected index is a sum: 1 for the depth test, 2 for the depth write, 4 for adding
    // coverage to alpha. The last row has all three, 1 + 2 + 4 = 7. The two bits from bit 8 of omL
    // add the 4 for the values 1 and 3, but not for 0 and 2.
    const Case cases[] = {
        {0, 0, 0},
        {zCompare, 0, 1},
        {zUpdate, twoCycles, 2},
        {zCompare | zUpdate, 0, 3},
        {zCompare | zUpdate | decal, 0, 2},    // decal tests in the shader
        {zCompare | zUpdate | (1u << 8), copy, 4}, // copy mode neither tests nor writes
        {1u << 8, 0, 4},                       // wrap
        {3u << 8, 0, 4},                       // save
        {2u << 8, 0, 0},                       // zap
        {zCompare | zUpdate | (3u << 8), 0, 7},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rasterVariantIndex(RenderParams{0, 0, c.omL, c.omH, 0}), c.variant) << std::hex << c.omL;
    }
}

TEST(RasterParams, SubmissionQueuesEachDescriptionOnce) {
    RasterShaderCompiler compiler(0, 1);  // no compiler threads: the queue keeps what is submitted
    const ShaderDescription a = description(1, 2, 3, 4, 5);
    // Only flags differs from the first description, which is enough to make it a separate
    // request.
    const ShaderDescription b = description(1, 2, 3, 4, 5 | RenderFlags::smoothShade);
    compiler.submit(a);
    compiler.submit(a);
    EXPECT_EQ(compiler.queuedCount(), 1u);
    compiler.submit(b);
    EXPECT_EQ(compiler.queuedCount(), 2u);
    // Asking for a shader that is not built yet returns null instead of waiting for it. With no
    // thread to take the queue, that is the state for good.
    EXPECT_EQ(compiler.getGPUShader(a), nullptr);
    EXPECT_EQ(compiler.specializedShaderCount(), 0u);

    // Clearing the queue drops the waiting requests but not the record of what was submitted, so a
    // description dropped here is not taken again. Clearing the cache erases that record as well,
    // and the same description can then be queued once more.
    compiler.clearQueue();
    EXPECT_EQ(compiler.queuedCount(), 0u);
    compiler.submit(a);  // still submitted: not queued again
    EXPECT_EQ(compiler.queuedCount(), 0u);
    compiler.clearCache();
    compiler.submit(a);
    EXPECT_EQ(compiler.queuedCount(), 1u);
    EXPECT_EQ(compiler.specializedShaderCount(), 0u);
}

// A device whose graphics pipelines fail where the test says; the shaders and layouts it
// creates are valid.
class PipelineDevice : public rendertest::NullRenderDevice {
public:
    // One type serves as both shader and layout; its single isValid() overrides the function of
    // both bases.
    struct Valid : RenderShader, RenderPipelineLayout {
        bool isValid() const override { return true; }
    };
    struct Pipeline : RenderPipeline {
        RenderPipelineProgram getProgram(const std::string &) const override { return {}; }
        bool isValid() const override { return true; }
    };
    // Decides from the description alone whether a pipeline fails. It is called on the
    // ubershader's builder threads, possibly several at once, so set it before the ubershader is
    // made and keep it free of changing state.
    std::function<bool(const RenderGraphicsPipelineDesc &)> fails = [](const RenderGraphicsPipelineDesc &) {
        return false;
    };
    // Atomic because several builder threads create pipelines at the same time.
    std::atomic<int> pipelinesAsked{0};

    std::unique_ptr<RenderShader> createShader(const void *, uint64_t, const char *, RenderShaderFormat) override {
        return std::make_unique<Valid>();
    }
    std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc &) override {
        return std::make_unique<Valid>();
    }
    std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) override {
        // Counted before the failure check, so refused pipelines are part of the total as well.
        ++pipelinesAsked;
        if (fails(desc)) return nullptr;
        return std::make_unique<Pipeline>();
    }
};

// Collects the reported lines while alive.
class Messages {
public:
    Messages() {
        // The sink captures this object and can be called from builder threads, hence the lock.
        // Declare the object before the ubershader, so that it is destroyed after it and also
        // collects lines from the teardown.
        setRenderMessageSink([this](const std::string &line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    // Removes the sink before the mutex and the lines are destroyed, since it still points at
    // them. An empty sink is installed, not the previous one.
    ~Messages() { setRenderMessageSink({}); }
    // The order of lines from different threads is not fixed, so a multiset is returned: it
    // ignores the order but still shows a line reported twice.
    std::multiset<std::string> lines() {
        std::lock_guard lock(mutex_);
        return {lines_.begin(), lines_.end()};
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Works the variant back out of a finished description, the reverse of what the settings test
// checks. LESS means the depth test is on, and ONE as the alpha destination factor means coverage
// is added. Variant 5, for example, has LESS, no depth write and ONE, 1 + 4. Asking for the dual
// source factor keeps pipelines that blend in another way from being taken for a variant.
bool isVariant(const RenderGraphicsPipelineDesc &desc, uint32_t variant) {
    const bool depthTest = desc.depthFunction == RenderComparisonFunction::LESS;
    const bool coverageAlphaAdd = desc.renderTargetBlend[0].dstBlendAlpha == RenderBlend::ONE;
    const bool dualSource = desc.renderTargetBlend[0].srcBlend == RenderBlend::SRC1_ALPHA;
    return dualSource && rasterVariantIndex(depthTest, desc.depthWriteEnabled, coverageAlphaAdd) == variant;
}

TEST(RasterParams, AFailedVariantIsReportedAndLeftNull) {
    const ShaderLibrary library(false, false);
    for (uint32_t failing : {0u, 5u}) {
        // One thread builds everything, three share the variants, and nine exceed the eight
        // variants, so only eight threads are started.
        for (uint32_t threads : {1u, 3u, 9u}) {
            SCOPED_TRACE("variant " + std::to_string(failing) + ", " + std::to_string(threads) + " threads");
            PipelineDevice device;
            device.fails = [failing](const RenderGraphicsPipelineDesc &desc) { return isVariant(desc, failing); };
            Messages messages;
            RasterUbershader ubershader(&device, RenderShaderFormat::SPIRV, RenderMultisampling(), library, threads);
            EXPECT_EQ(ubershader.pipelineThreads.size(), std::min(threads, 8u));
            // A builder left waiting for variant 0 would never be joined.
            std::future<void> joined = std::async(std::launch::async, [&] { ubershader.waitForPipelines(); });
            // The future of std::async blocks in its destructor until the call returns. A failed
            // assertion would therefore hang here as well, so the process is ended instead.
            if (joined.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                std::fprintf(stderr, "The ubershader's builders did not finish within 30 seconds.\n");
                std::abort();
            }
            // Waiting again after the builders have finished must return normally.
            ubershader.waitForPipelines();
            for (uint32_t v = 0; v < RasterUbershader::VariantCount; ++v) {
                // Just the failing variant is null; the ones built before and after it, on the
                // same thread or another, must exist.
                EXPECT_EQ(ubershader.pipelines[v] == nullptr, v == failing) << v;
            }
            EXPECT_NE(ubershader.postBlendAddPipeline, nullptr);
            EXPECT_NE(ubershader.postBlendSubtractOnlyPipeline, nullptr);
            // Eight variants and three further pipelines. The failed one is included, so the total
            // also shows that it is not attempted a second time.
            EXPECT_EQ(device.pipelinesAsked, 11);
            EXPECT_EQ(messages.lines(), std::multiset<std::string>{"Raster ubershader: pipeline variant " +
                                                                   std::to_string(failing) +
                                                                   " could not be created."});
        }
    }
}

TEST(RasterParams, OnlySpirvShadersAreEmbedded) {
    const ShaderLibrary library(false, false);
    PipelineDevice device;
    Messages messages;
    RasterUbershader ubershader(&device, RenderShaderFormat::DXIL, RenderMultisampling(), library, 2);
    // The wait has to return even though there is nothing to build for this format.
    ubershader.waitForPipelines();
    // A lookup yields null here, so callers must be ready for an ubershader without pipelines.
    EXPECT_EQ(ubershader.getPipeline(false, false, false), nullptr);
    EXPECT_EQ(ubershader.postBlendAddPipeline, nullptr);
    EXPECT_EQ(device.pipelinesAsked, 0);
    EXPECT_EQ(messages.lines(), std::multiset<std::string>{
                                    "Raster ubershader: no raster shaders for shader format 1; only SPIR-V is embedded."});
}

// The word stream of a module.
struct Instruction {
    // The opcode is the low half of the first word. words points at that first word inside the
    // blob, so words[1] is the first operand, and count includes the first word. Nothing is
    // copied, so the blob must outlive the instruction.
    uint32_t opcode;
    const uint32_t *words;
    uint32_t count;
};

std::vector<Instruction> instructions(const ShaderBlob &blob) {
    std::vector<Instruction> out;
    const uint32_t *words = reinterpret_cast<const uint32_t *>(blob.spirv);
    const size_t total = blob.spirvSize / 4;
    // The five header words of a SPIR-V module are skipped. Each instruction then starts with a
    // word holding its length in the high 16 bits and its opcode in the low 16: 0x00040032 is
    // opcode 50 with 4 words.
    for (size_t at = 5; at < total;) {
        const uint32_t count = words[at] >> 16;
        // A zero length would keep the loop on the same word forever, and a length past the end
        // would make callers read outside the blob. Either one fails the test, and the
        // instructions read so far are returned.
        if (count == 0 || at + count > total) {
            ADD_FAILURE() << blob.name << ": malformed instruction at word " << at;
            break;
        }
        out.push_back({words[at] & 0xFFFFu, words + at, count});
        at += count;
    }
    return out;
}

bool supportedBySpecializer(uint32_t op) {
    // Both ends of each range are included and the gaps are refused. Opcodes 48, 49, 51 and 52,
    // the other kinds of specialization constant, fall into a gap, so only the plain form, 50,
    // passes.
    const std::pair<uint32_t, uint32_t> ranges[] = {
        {1, 1},     {3, 3},     {5, 6},     {10, 12},   {14, 17},   {19, 30},   {32, 33},   {41, 44},
        {46, 46},   {50, 50},   {54, 57},   {59, 59},   {61, 62},   {65, 65},   {71, 72},   {79, 84},
        {86, 100},  {103, 103}, {106, 106}, {109, 112}, {124, 124}, {126, 152}, {154, 155}, {164, 191},
        {194, 205}, {207, 209}, {245, 255}, {400, 400}};
    for (const auto &[first, last] : ranges) {
        if (op >= first && op <= last) return true;
    }
    return false;
}

TEST(RasterParams, SpecializableModulesAreLoopFreeWithSupportedOpcodesAndPlainConstants) {
    struct Module {
        const ShaderBlob &blob;
        // The SpecId numbers the module must declare, no more and no fewer. The vertex shaders use
        // three of the five words, the pixel shaders all five.
        std::set<uint32_t> specIds;
    };
    const std::set<uint32_t> vertexIds = {0, 1, 4}, pixelIds = {0, 1, 2, 3, 4};
    const Module modules[] = {{shaders::RasterVS, vertexIds},   {shaders::RasterFlatVS, vertexIds},
                              {shaders::RasterPS, pixelIds},    {shaders::RasterMSPS, pixelIds},
                              {shaders::RasterFlatPS, pixelIds}, {shaders::RasterFlatMSPS, pixelIds}};
    for (const Module &module : modules) {
        SCOPED_TRACE(module.blob.name);
        const std::vector<Instruction> list = instructions(module.blob);
        // Filled while walking the stream in order, which the checks below depend on: labels holds
        // just the blocks met so far. Ids are unique within a module, so one set serves all its
        // functions.
        std::set<uint32_t> labels, intTypes, specConstants;
        std::set<uint32_t> specIds;
        std::vector<uint32_t> decoratedIds;
        for (const Instruction &in : list) {
            EXPECT_TRUE(supportedBySpecializer(in.opcode)) << "opcode " << in.opcode;
            // Opcode 246 lies inside the supported range 245 to 255, so the check above lets it
            // through and loops need this one.
            EXPECT_NE(in.opcode, 246u) << "OpLoopMerge";
            switch (in.opcode) {
            case 21:  // OpTypeInt result width signedness
                // SPIR-V declares a type before its use, so the set already holds the type when a
                // constant refers to it.
                if (in.words[2] == 32) intTypes.insert(in.words[1]);
                break;
            case 50:  // OpSpecConstant type result value
                EXPECT_TRUE(intTypes.count(in.words[1])) << "a specialization constant that is no 32-bit integer";
                EXPECT_EQ(in.count, 4u);
                specConstants.insert(in.words[2]);
                break;
            case 71:  // OpDecorate target SpecId(1) id
                if (in.words[2] == 1) {
                    specIds.insert(in.words[3]);
                    // Decorations come before the constants they refer to, so the target ids are
                    // only collected here and compared after the walk.
                    decoratedIds.push_back(in.words[1]);
                }
                break;
            case 248:  // OpLabel
                // The label is recorded before the block's closing branch is reached, so a block
                // that branches to itself also counts as a back edge.
                labels.insert(in.words[1]);
                break;
            case 249:  // OpBranch: a branch to a label already seen is a back edge
                EXPECT_FALSE(labels.count(in.words[1])) << "back edge";
                break;
            // Word 1 is the condition; words 2 and 3 are the labels for true and false, and
            // neither may lead backwards.
            case 250:
                EXPECT_FALSE(labels.count(in.words[2]) || labels.count(in.words[3])) << "back edge";
                break;
            case 251:  // OpSwitch selector default (literal label)...
                // Word 1 is the selector. With one-word literals the labels sit at every second
                // word from 2: a switch of 7 words has its default at 2 and case labels at 4 and
                // 6.
                for (uint32_t w = 2; w < in.count; w += 2) {  // the default, then every case label
                    EXPECT_FALSE(labels.count(in.words[w])) << "back edge";
                }
                break;
            default: break;
            }
        }
        EXPECT_EQ(specIds, module.specIds);
        // Each SpecId must sit on one of the constants collected above.
        for (uint32_t id : decoratedIds) EXPECT_TRUE(specConstants.count(id)) << "SpecId on " << id;
        // Equal counts also rule out a specialization constant without a SpecId, which could not
        // be set from outside.
        EXPECT_EQ(specConstants.size(), module.specIds.size());
    }
}

}  // namespace raster_params_test
}  // namespace
