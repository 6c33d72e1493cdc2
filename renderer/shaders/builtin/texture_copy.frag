#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Copies a texel with scrolled and scaled coordinates; with SAMPLES, the mean of all samples of a
// multisampled source.
layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_Target;

layout(push_constant) uniform TextureCopyCB {
    vec2 uvScroll;
    vec2 uvScale;
} gConstants;

#ifdef SAMPLES
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif

void main() {
    const ivec2 texel = ivec2(TEXCOORD0 * gConstants.uvScale + gConstants.uvScroll);
#ifdef SAMPLES
    vec4 sum = vec4(0.0);
    for (int s = 0; s < SAMPLES; s++) sum += texelFetch(gInput, texel, s);
    SV_Target = sum / float(SAMPLES);
#else
    SV_Target = texelFetch(gInput, texel, 0);
#endif
}
