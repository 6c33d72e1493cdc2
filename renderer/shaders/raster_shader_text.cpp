/*
 * Builds the HLSL source of a vertex and a pixel shader specialised for one draw call. Both texts
 * start with the same prelude and a getRenderParams function that returns the description's words
 * as literals, so the compiler can fold every test on them. The smooth shade flag then decides how
 * the flat colour travels between the two stages, and both texts must take the same branch or
 * their interfaces no longer match.
 */
#include "renderer/shaders/raster_shader_text.h"

namespace Vexel {

const char *const rasterShaderTextHeader = "\n"
                                           "#pragma once\n"
                                           "\n"
                                           "uint select_uint(bool condition, uint a, uint b) { return select(condition, a, b); }\n"
                                           "int select_int(bool condition, int a, int b) { return select(condition, a, b); }\n"
                                           "\n"
                                           "#pragma once\n"
                                           "\n"
                                           "typedef uint RenderFlags;\n"
                                           "\n"
                                           "struct RenderParams {\n"
                                           "    uint ccL;\n"
                                           "    uint ccH;\n"
                                           "    uint omL;\n"
                                           "    uint omH;\n"
                                           "    RenderFlags flags;\n"
                                           "};\n"
                                           "\n";

RasterShaderText RasterShaderText::generate(const ShaderDescription &description) {
    const bool smooth = (description.flags & RenderFlags::smoothShade) != 0;
    // toHLSL assigns the fields by name, so its order need not follow the structure in the
    // prelude. Its text already ends in a semicolon; the one added here is only an empty
    // statement.
    const std::string getter = "RenderParams getRenderParams() {" + description.toHLSL() + "; return rp; }";
    const std::string prefix = rasterShaderTextHeader + getter;
    RasterShaderText text;
    text.vertexText = prefix +
                      "void RasterVS(const RenderParams, in float4, in float2, in float4, out float4, out float2, out "
                      "float4, out float4);"
                      "[shader(\"vertex\")]"
                      "void VSMain(   in float4 iPosition : POSITION,   in float2 iUV : TEXCOORD,   in float4 iColor : "
                      "COLOR,   out float4 oPosition : SV_POSITION,   out float2 oUV : TEXCOORD,   out float4 "
                      "oSmoothColor : COLOR0";
    // RasterVS has an output for the flat colour in both cases. With smooth shading a local
    // variable takes it and is dropped; otherwise it becomes the COLOR1 output that the pixel
    // shader declares below.
    text.vertexText += smooth ? ") { float4 oFlatColor;" : ", out float4 oFlatColor : COLOR1) {";
    text.vertexText += "   RasterVS(getRenderParams(), iPosition, iUV, iColor, oPosition, oUV, oSmoothColor, oFlatColor);}";

    text.pixelText = prefix +
                     "bool RasterPS(const RenderParams, float4, float2, float4, float4, bool, out float4, out float4);"
                     "[shader(\"pixel\")]"
                     "void PSMain(  in float4 vertexPosition : SV_POSITION, in float2 vertexUV : TEXCOORD, in float4 "
                     "vertexSmoothColor : COLOR0";
    if (!smooth) text.pixelText += ", nointerpolation in float4 vertexFlatColor : COLOR1";
    text.pixelText += ", out float4 pixelColor : SV_TARGET0, out float4 pixelAlpha : SV_TARGET1) {";
    // RasterPS still expects a flat colour, so the interpolated one stands in for it when COLOR1
    // does not exist.
    if (smooth) text.pixelText += "float4 vertexFlatColor = vertexSmoothColor;";
    // RasterPS answers false for a pixel that must not be drawn; the discard then keeps both
    // targets unwritten.
    text.pixelText += "   float4 resultColor;   float4 resultAlpha;   if (!RasterPS(getRenderParams(), vertexPosition, "
                      "vertexUV, vertexSmoothColor, vertexFlatColor, false, resultColor, resultAlpha)) discard;   "
                      "pixelColor = resultColor;   pixelAlpha = resultAlpha;}";
    return text;
}

} // namespace Vexel
