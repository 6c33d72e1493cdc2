#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Bins the luminance of the HDR image into 64 bins: bin 0 for black, 1..63 over the range.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform LuminanceHistogramCB {
    uint inputWidth;
    uint inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D HDRTexture;
layout(set = 0, binding = 2) buffer LuminanceHistogramBuffer { uint LuminanceHistogram[64]; };

shared uint histogram[64];

void main() {
    const uint local = gl_LocalInvocationIndex;
    histogram[local] = 0u;
    barrier();
    const uvec2 pixel = gl_GlobalInvocationID.xy;
    if (pixel.x < gConstants.inputWidth && pixel.y < gConstants.inputHeight) {
        const vec3 rgb = texelFetch(HDRTexture, ivec2(pixel), 0).rgb;
        const float luminance = dot(rgb, vec3(0.2127, 0.7152, 0.0722));
        uint bin = 0u;
        if (luminance >= 0.000001) {
            bin = 1u + uint(clamp((luminance - gConstants.minLuminance) * gConstants.oneOverLuminanceRange, 0.0, 1.0) * 62.0);
        }
        atomicAdd(histogram[bin], 1u);
    }
    barrier();
    atomicAdd(LuminanceHistogram[local], histogram[local]);
}
