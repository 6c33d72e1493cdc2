#version 450
// Zeroes the 64 words of the histogram, one thread per word, so the next histogram starts at 0.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) buffer LuminanceHistogramBuffer { uint LuminanceHistogram[64]; };

void main() { LuminanceHistogram[gl_LocalInvocationIndex] = 0u; }
