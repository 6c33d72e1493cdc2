// Steps 3 and 4 of the raster pixel shader: the depth range, and the decal test against the
// background depth (the mean of all samples when multisampled).
#ifndef VEXEL_RASTER_DEPTH
#define VEXEL_RASTER_DEPTH

#ifdef MULTISAMPLED
layout(set = 3, binding = 2) uniform texture2DMS gBackgroundDepth;
#else
layout(set = 3, binding = 2) uniform texture2D gBackgroundDepth;
#endif

// Step 3: with no near clipping only depths beyond 1 are dropped.
bool rasterDepthInRange(RenderParams p, float z) {
    if (rasterFlag(p, FlagNoN)) return z <= 1.0;
    return z >= 0.0 && z <= 1.0;
}

float rasterBackgroundDepth(RenderParams p, ivec2 pixel) {
#ifdef MULTISAMPLED
    const uint count = rasterSampleCount(p);
    float sum = 0.0;
    [[unroll]] for (int i = 0; i < 8; i++) {
        if (uint(i) < count) sum += texelFetch(gBackgroundDepth, pixel, i).r;
    }
    return sum / float(count);
#else
    return texelFetch(gBackgroundDepth, pixel, 0).r;
#endif
}

// The leading one bits (at most 3) of the 18-bit depth value, counted from bit 17.
uint rasterDepthLeadingOnes(float depth) {
    const uint value = uint(roundEven(depth * 262143.0));
    uint ones = 0u;
    if ((value & 0x20000u) != 0u) {
        ones = 1u;
        if ((value & 0x10000u) != 0u) {
            ones = 2u;
            if ((value & 0x8000u) != 0u) ones = 3u;
        }
    }
    return ones;
}

// Step 4: a decal pixel is kept only within the depth tolerance of the background.
bool rasterDecalKeeps(RenderParams p, RDPParams q, RasterPixel px) {
    const float background = rasterBackgroundDepth(p, ivec2(px.pixel));
    const float slope = rasterPrimitiveDepth(p) ? q.primDepth.y
                                                : (abs(px.depthDx) + abs(px.depthDy)) * FramebufferParams.resolutionScale.y;
    const float z = rasterFlag(p, FlagNoN) ? max(px.position.z, 0.0) : px.position.z;
    const float tolerance = max(0.0005 / float(1u << rasterDepthLeadingOnes(background)), slope);
    return abs(z - background) <= tolerance;
}

#endif
