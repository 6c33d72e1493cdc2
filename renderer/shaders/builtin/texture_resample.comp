#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Resampling from three bilinear samples and one texel, weighted by the texel's position.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform TextureCB {
    uvec2 TextureSize;
    vec2 TexelSize;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform writeonly image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;
#define input2D sampler2D(gInput, gSampler)

vec4 weights(uvec2 t, uvec2 size) {
    const bool left = t.x == 0u, right = t.x == size.x - 1u, top = t.y == 0u, bottom = t.y == size.y - 1u;
    if (!left && !right && !top && !bottom) return vec4(0.519827, 0.201164, 0.201164, 0.077847);
    if (left && top) return vec4(0.375790, 0.237227, 0.237227, 0.149756);
    if (right && top) return vec4(0.613017, 0.0, 0.386983, 0.0);
    if (left && bottom) return vec4(0.613017, 0.386983, 0.0, 0.0);
    if (right && bottom) return vec4(1.0, 0.0, 0.0, 0.0);
    if (left) return vec4(0.441979, 0.279010, 0.171038, 0.107972);
    if (right) return vec4(0.720990, 0.0, 0.279010, 0.0);
    if (top) return vec4(0.441979, 0.171038, 0.279010, 0.107972);
    return vec4(0.720990, 0.279010, 0.0, 0.0);
}

void main() {
    const uvec2 t = gl_GlobalInvocationID.xy;
    const uvec2 size = gConstants.TextureSize;
    if (any(greaterThanEqual(t, size))) return;
    const vec2 base = vec2(t);
    const vec4 a = textureLod(input2D, (base + vec2(0.113017, 0.113017)) * gConstants.TexelSize, 0.0);
    const vec4 b = textureLod(input2D, (base + vec2(1.5, 0.113017)) * gConstants.TexelSize, 0.0);
    const vec4 c = textureLod(input2D, (base + vec2(0.113017, 1.5)) * gConstants.TexelSize, 0.0);
    // The texel below right; at the edges its weight is 0 and the read stays inside.
    const vec4 d = texelFetch(gInput, ivec2(min(t + 1u, size - 1u)), 0);
    const vec4 w = weights(t, size);
    imageStore(gOutput, ivec2(t), a * w.x + b * w.y + c * w.z + d * w.w);
}
