#version 450
// Averages the 64-bin histogram into the adapted luminance, one thread per bin.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform HistogramAverageCB {
    uint pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
} gConstants;

layout(set = 0, binding = 1) readonly buffer LuminanceHistogramBuffer { uint LuminanceHistogram[64]; };
layout(set = 0, binding = 2, r32f) uniform image2D LuminanceOutput;

shared uint values[64];

void main() {
    const uint i = gl_LocalInvocationIndex;
    const uint count = LuminanceHistogram[i];
    values[i] = count * i;
    barrier();
    for (uint stride = 32u; stride > 0u; stride >>= 1) {
        if (i < stride) values[i] += values[i + stride];
        barrier();
    }
    if (i == 0u) {
        const int counted = max(int(gConstants.pixelCount) - int(count), 1);
        const float mean = float(values[0]) / float(counted);
        const float target = (mean - 1.0) / 62.0 * gConstants.luminanceRange + gConstants.minLuminance;
        float previous = imageLoad(LuminanceOutput, ivec2(0)).r;
        if (isinf(previous) || isnan(previous)) previous = 1.0;
        const float adapted = previous + (target - previous) * (1.0 - exp(-gConstants.timeDelta * gConstants.tau));
        imageStore(LuminanceOutput, ivec2(0), vec4(max(adapted, 0.000001)));
    }
}
