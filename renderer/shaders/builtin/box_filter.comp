#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Box-filter downscale: each output texel is the mean of its ResolutionScale block of input texels.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform BoxFilterCB {
    ivec2 Resolution;
    ivec2 ResolutionScale;
    ivec2 Misalignment;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform writeonly image2D gOutput;

void main() {
    const ivec2 t = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(t, imageSize(gOutput)))) return;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < gConstants.ResolutionScale.y; j++) {
        for (int i = 0; i < gConstants.ResolutionScale.x; i++) {
            const ivec2 p = clamp(t * gConstants.ResolutionScale + ivec2(i, j) + gConstants.Misalignment, ivec2(0),
                                  gConstants.Resolution - 1);
            sum += texelFetch(gInput, p, 0);
        }
    }
    imageStore(gOutput, t, sum / float(max(gConstants.ResolutionScale.x * gConstants.ResolutionScale.y, 1)));
}
