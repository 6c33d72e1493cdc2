#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Draws the changed colour (or, with DRAW_DEPTH, depth) of the pixels whose change flag is set.
layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_Target;

layout(push_constant) uniform FbChangesDrawCommonCB { uvec2 Resolution; } gConstants;

layout(set = 0, binding = 1) uniform texture2D gColor;
layout(set = 0, binding = 2) uniform texture2D gDepth;
layout(set = 0, binding = 3) uniform utexture2D gBoolean;

void main() {
    const ivec2 texel = ivec2(TEXCOORD0 * vec2(gConstants.Resolution));
    if (texelFetch(gBoolean, texel, 0).r == 0u) discard;
#ifdef DRAW_DEPTH
    SV_Target = vec4(0.0);
    gl_FragDepth = texelFetch(gDepth, texel, 0).r;
#else
    SV_Target = texelFetch(gColor, texel, 0);
#endif
}
