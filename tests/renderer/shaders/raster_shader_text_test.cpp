// Specialised raster shaders on the CPU: the HLSL text of a description, the DXC glue's argument
// lists and result check, the blender rule and the pipeline settings of a description.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "renderer/shaders/raster_shader_compiler.h"
#include "renderer/shaders/raster_shader_text.h"
#include "renderer/shaders/render_params.h"
#include "renderer/shaders/shader_compiler_dxc.h"
#include "tests/renderer/support/raster_words.h"

namespace {
namespace raster_shader_text_test {

using namespace Vexel;
using namespace rasterwords;

// The search resumes one character past the last hit, so overlapping matches count separately:
// "aa" in "aaa" gives 2. The callers below expect exactly 0 or 1, which also catches a declaration
// written twice.
size_t occurrences(const std::string &text, const std::string &piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Each generated text is peeled from the front: the prefix common to both stages is compared and
// cut off, then the rest is checked at its start, at the declarations that depend on shading, and
// at its end. A change to the generator's wording or spacing in any of these places has to be
// repeated here.
TEST(RasterShaderText, TextsOfSmoothAndFlatDescriptions) {
    // The extra top bit puts the flags beyond the range of a signed 32-bit integer, so the check
    // of the printed flags at the end of the loop also runs with a very large value.
    const ShaderDescription smooth(RenderParams{0x11, 0x22, 0x33, 0x44, RenderFlags::smoothShade | 0x80000000u});
    const ShaderDescription flat(RenderParams{0x11, 0x22, 0x33, 0x44, 0});
    const std::string header = rasterShaderTextHeader;
    EXPECT_NE(header.find("typedef uint RenderFlags;"), std::string::npos);
    EXPECT_NE(header.find("struct RenderParams {"), std::string::npos);
    EXPECT_NE(header.find("select_uint"), std::string::npos);
    EXPECT_NE(header.find("select_int"), std::string::npos);

    for (const ShaderDescription &d : {smooth, flat}) {
        const bool isSmooth = (d.flags & RenderFlags::smoothShade) != 0;
        SCOPED_TRACE(isSmooth ? "smooth" : "flat");
        const RasterShaderText text = RasterShaderText::generate(d);
        // toHLSL() already ends its last assignment with a semicolon, so the one added here makes
        // two in a row. The last check of the loop spells that out as ";; return rp; }".
        const std::string prefix = header + "RenderParams getRenderParams() {" + d.toHLSL() + "; return rp; }";
        // These two must be ASSERTs: the substr() calls below cut by the prefix length, which
        // throws on a shorter text and yields a meaningless remainder on a different one.
        ASSERT_EQ(text.vertexText.compare(0, prefix.size(), prefix), 0);
        ASSERT_EQ(text.pixelText.compare(0, prefix.size(), prefix), 0);
        const std::string vertex = text.vertexText.substr(prefix.size());
        const std::string pixel = text.pixelText.substr(prefix.size());
        // With a start position of 0, rfind() can match only at index 0, so the comparison with 0u
        // is a test for "starts with".
        EXPECT_EQ(vertex.rfind("void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, "
                               "out float4, out float4);[shader(\"vertex\")]void VSMain(",
                               0),
                  0u);
        // The flat colour is an output of VSMain only in the flat text. The smooth text declares
        // it as a local at the top of the body instead, so that the call to RasterVS, checked
        // next, can pass the same eight arguments in both cases.
        EXPECT_EQ(occurrences(vertex, "out float4 oFlatColor : COLOR1) {"), isSmooth ? 0u : 1u);
        EXPECT_EQ(occurrences(vertex, "oSmoothColor : COLOR0) { float4 oFlatColor;"), isSmooth ? 1u : 0u);
        EXPECT_TRUE(vertex.ends_with(
            "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}"));

        EXPECT_EQ(pixel.rfind("bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out "
                              "float4);[shader(\"pixel\")]void PSMain(",
                              0),
                  0u);
        // The pixel side mirrors this: flat shading takes the flat colour as an uninterpolated
        // input, while smooth shading fills a local of that name from the interpolated colour.
        EXPECT_EQ(occurrences(pixel, ", nointerpolation in float4 vertexFlatColor : COLOR1"), isSmooth ? 0u : 1u);
        EXPECT_EQ(occurrences(pixel, "out float4 pixelAlpha : SV_TARGET1) {float4 vertexFlatColor = vertexSmoothColor;"),
                  isSmooth ? 1u : 0u);
        EXPECT_TRUE(pixel.ends_with("discard;   pixelColor = resultColor;   pixelAlpha = resultAlpha;}"));
        // Besides the value, this fixes flags as the last member assigned before getRenderParams()
        // returns.
        EXPECT_NE(text.pixelText.find("rp.flags = " + std::to_string(d.flags) + ";; return rp; }"), std::string::npos);
    }
}

// The target matters only for SPIR-V: a vertex target adds the Y inversion, a library target adds
// the Vulkan environment and the ray tracing extension, and a pixel target adds neither. DXIL gets
// the same two arguments for both targets tried. Whole vectors are compared, so the order of the
// arguments counts too.
TEST(RasterShaderText, DxcArgumentsByFormatAndTarget) {
    using Arguments = std::optional<std::vector<std::wstring>>;
    struct Case {
        RenderShaderFormat format;
        const wchar_t *target;
        // nullopt stands for a format without any argument list, which is a different answer from
        // an empty list.
        Arguments arguments;
    };
    const Case cases[] = {
        {RenderShaderFormat::DXIL, L"lib_6_3", std::vector<std::wstring>{L"-Qstrip_debug", L"-Qstrip_reflect"}},
        {RenderShaderFormat::DXIL, L"vs_6_3", std::vector<std::wstring>{L"-Qstrip_debug", L"-Qstrip_reflect"}},
        {RenderShaderFormat::SPIRV, L"vs_6_3",
         std::vector<std::wstring>{L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout", L"-fvk-invert-y"}},
        {RenderShaderFormat::SPIRV, L"lib_6_3",
         std::vector<std::wstring>{L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout",
                                   L"-fspv-target-env=vulkan1.1spirv1.4", L"-fspv-extension=SPV_KHR_ray_tracing"}},
        {RenderShaderFormat::SPIRV, L"ps_6_3",
         std::vector<std::wstring>{L"-Qstrip_debug", L"-spirv", L"-fvk-use-dx-layout"}},
        {RenderShaderFormat::UNKNOWN, L"ps_6_3", std::nullopt},
    };
    for (const Case &c : cases) {
        // The target is narrowed character by character for the failure message only, which works
        // because the target names are plain ASCII.
        EXPECT_EQ(dxcCompileArguments(c.format, c.target), c.arguments)
            << uint32_t(c.format) << " " << std::string(c.target, c.target + std::wcslen(c.target));
    }
}

TEST(RasterShaderText, CompilerResultCheck) {
    EXPECT_NO_THROW(checkShaderCompilerResult(true, nullptr, 0));
    // Turns the outcome into a string so that each case is one comparison. Only std::runtime_error
    // is caught; an exception of another type would leave the lambda and fail the test.
    auto message = [](const void *errors, size_t size) {
        try {
            checkShaderCompilerResult(false, errors, size);
        } catch (const std::runtime_error &error) {
            return std::string(error.what());
        }
        return std::string("(nothing thrown)");
    };
    // A null error buffer has a message of its own, whereas a valid pointer with size 0, the last
    // case below, gives the usual prefix with nothing after it.
    EXPECT_EQ(message(nullptr, 0), "Failed to get shader compiler error");
    const char text[] = "line 3: undeclared identifier";
    // The size is passed without the terminating zero, since the check takes a pointer and a
    // length.
    EXPECT_EQ(message(text, sizeof(text) - 1), "Shader compilation error: line 3: undeclared identifier");
    // what() returns a C string, so the text read back ends at the first zero byte: the four bytes
    // a, b, 0, c come back as "ab".
    const char withNul[] = {'a', 'b', 0, 'c'};
    EXPECT_EQ(message(withNul, sizeof(withNul)), "Shader compilation error: ab");
    EXPECT_EQ(message(text, 0), "Shader compilation error: ");
}

// The first part holds the blender rule and the dualSourceBlending setting to the same expected
// value for every case, so the two can't drift apart. The second part follows depth, flags and
// coverage into the pipeline settings.
TEST(RasterShaderText, BlenderRuleAndPipelineSettings) {
    struct Case {
        const char *name;
        uint32_t omL, omH;
        bool readsMemory;
    };
    // The arguments come in groups of four per cycle, in the order P, A, M, B. A 1 for P or M
    // selects memory, and a 3 for A or B weighs that input zero.
    const uint32_t memoryP0 = blender(1, 0, 0, 0), memoryM0 = blender(0, 0, 1, 0);
    // The last cycle uses M only under ForceBlend, and then an input weighed zero doesn't count.
    // The first of two cycles blends in any case, so memoryM0 alone is false in one cycle but true
    // with TwoCycles. Fill and copy modes never read memory, whatever the blender bits say.
    const Case cases[] = {
        {"one cycle, P memory", memoryP0, 0, true},
        {"one cycle, M memory", memoryM0, 0, false},
        {"one cycle, force blend, M memory", ForceBlend | memoryM0, 0, true},
        {"one cycle, force blend, M memory weighed zero", ForceBlend | blender(0, 0, 1, 3), 0, false},
        {"one cycle, force blend, P memory with A zero", ForceBlend | blender(1, 3, 0, 0), 0, false},
        {"one cycle, force blend, nothing from memory", ForceBlend | blender(0, 0, 2, 0), 0, false},
        {"two cycles, P1 memory", blender(0, 0, 0, 0, 1, 0, 0, 0), TwoCycles, true},
        {"two cycles, cycle 0 reads memory", memoryM0, TwoCycles, true},
        {"two cycles, M1 memory", blender(0, 0, 0, 0, 0, 0, 1, 0), TwoCycles, false},
        {"two cycles, force blend, M1 memory", ForceBlend | blender(0, 0, 0, 0, 0, 0, 1, 0), TwoCycles, true},
        {"two cycles, force blend, P1 memory with A1 zero", ForceBlend | blender(0, 0, 0, 0, 1, 3, 0, 0), TwoCycles,
         false},
        {"two cycles, force blend, cycle 0 reads memory", ForceBlend | blender(1, 0, 0, 0), TwoCycles, true},
        {"fill", ForceBlend | memoryP0 | memoryM0, FillMode, false},
        {"copy", ForceBlend | memoryP0 | memoryM0, CopyMode, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ShaderDescription d(RenderParams{0, 0, c.omL, c.omH, 0});
        EXPECT_EQ(rasterBlenderReadsMemory(d), c.readsMemory);
        EXPECT_EQ(rasterShaderPipelineSettings(d, RenderMultisampling()).dualSourceBlending, c.readsMemory);
    }

    // Depth, cull, clip and coverage; copy mode keeps only clip and coverage.
    const RenderMultisampling four(4, true);
    const uint32_t flags = RenderFlags::noN | RenderFlags::culling | RenderFlags::usesHDR;
    // In the three descriptions from here on, coverageAlphaAdd is true with 1 or 3 at bit 8 and
    // false with 2. The noN flag is the one that surfaces as noDepthClip.
    const ShaderDescription all(RenderParams{0, 0, ZCompare | ZUpdate | (1u << 8), 0, flags});
    RasterPipelineSettings s = rasterShaderPipelineSettings(all, four);
    EXPECT_TRUE(s.noDepthClip && s.culling && s.depthTest && s.depthWrite && s.coverageAlphaAdd && s.usesHDR);
    EXPECT_EQ(s.multisampling.sampleCount, 4u);
    // The parameters are already written into the shader text by getRenderParams(), and the
    // settings are held to carrying no specialisation constants.
    EXPECT_TRUE(s.specConstants.empty());
    // ZCompare is set, yet depthTest has to come out false because of Decal. Depth write is off
    // simply because ZUpdate is missing, and the flag settings because flags is 0.
    const ShaderDescription decal(RenderParams{0, 0, ZCompare | Decal | (2u << 8), 0, 0});
    s = rasterShaderPipelineSettings(decal, four);
    EXPECT_FALSE(s.depthTest || s.depthWrite || s.coverageAlphaAdd || s.noDepthClip || s.culling || s.usesHDR);
    // Asks for depth, culling and a blender that reads memory, so the false results below come
    // from copy mode and not from missing bits. The HDR flag passes through as well.
    const ShaderDescription copy(RenderParams{0, 0, ZCompare | ZUpdate | (3u << 8) | ForceBlend | blender(1, 0, 0, 0),
                                              CopyMode, flags});
    s = rasterShaderPipelineSettings(copy, four);
    EXPECT_FALSE(s.depthTest || s.depthWrite || s.culling || s.dualSourceBlending);
    EXPECT_TRUE(s.noDepthClip && s.coverageAlphaAdd && s.usesHDR);
}

// The vertex slot depends on shading alone, the pixel slot on shading and sample count. The
// expectations also rely on a default description counting as flat and a default
// RenderMultisampling as one sample.
TEST(RasterShaderText, ModuleSlotsByShadingAndSamples) {
    const ShaderDescription smooth(RenderParams{0, 0, 0, 0, RenderFlags::smoothShade}), flat;
    const RenderMultisampling one, four(4, true);
    EXPECT_EQ(RasterShaderCompiler::vertexSlot(smooth), RasterVertexSmoothSlot);
    EXPECT_EQ(RasterShaderCompiler::vertexSlot(flat), RasterVertexFlatSlot);
    EXPECT_EQ(RasterShaderCompiler::pixelSlot(smooth, one), RasterPixelSmoothSlot);
    EXPECT_EQ(RasterShaderCompiler::pixelSlot(smooth, four), RasterPixelSmoothMultisampledSlot);
    EXPECT_EQ(RasterShaderCompiler::pixelSlot(flat, one), RasterPixelFlatSlot);
    EXPECT_EQ(RasterShaderCompiler::pixelSlot(flat, four), RasterPixelFlatMultisampledSlot);
}

}  // namespace raster_shader_text_test
}  // namespace
