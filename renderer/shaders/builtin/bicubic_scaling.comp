#version 450
// Bicubic resampling from four bilinear samples.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform BicubicCB {
    uvec2 InputResolution;
    uvec2 OutputResolution;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform writeonly image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

vec4 s(float x, float y) {
    return textureLod(sampler2D(gInput, gSampler), vec2(x, y) / vec2(gConstants.OutputResolution), 0.0);
}

void main() {
    const uvec2 t = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(t, gConstants.OutputResolution))) return;
    const float x0 = float(t.x) - 0.5 + 17.0 / 44.0, x1 = float(t.x) + 1.5 - 0.25;
    const float y0 = float(t.y) - 0.5 + 17.0 / 44.0, y1 = float(t.y) + 1.5 - 0.25;
    const float w = 11.0 / 12.0;
    const vec4 result = mix(mix(s(x1, y1), s(x0, y1), w), mix(s(x1, y0), s(x0, y0), w), w);
    imageStore(gOutput, ivec2(t), result);
}
