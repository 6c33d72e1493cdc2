// Steps 5 to 9 of the raster pixel shader: texture coordinates, level of detail and the two
// texels. The level of detail is computed (step 6); texels are not fetched yet: both read
// (0, 0, 0, 1), the value of a texel that is not sampled.
#ifndef VEXEL_RASTER_TEXTURE
#define VEXEL_RASTER_TEXTURE

const uint OtherModeHighLOD = 1u << 16;
const uint OtherModeHighSharpen = 1u << 17;
const uint OtherModeHighDetail = 1u << 18;
const uint FlagUpscaleLOD = 1u << 28;

struct RasterLevelOfDetail {
    int tile0;
    int tile1;
    float fraction;
};

// Step 6: the tiles of the two texels and the LOD fraction, from the coordinate step per pixel.
RasterLevelOfDetail rasterLevelOfDetail(RenderParams p, RenderIndices r, RDPParams q, RasterPixel px) {
    RasterLevelOfDetail lod;
    lod.tile0 = 0;
    lod.tile1 = 1;
    lod.fraction = 1.0;
    if ((p.omH & OtherModeHighLOD) == 0u) return lod;
    const int last = max(int(r.rdpTileCount) - 1, 0);
    const bool sharpen = (p.omH & OtherModeHighSharpen) != 0u;
    const bool detail = (p.omH & OtherModeHighDetail) != 0u;
    const float scale = rasterFlag(p, FlagUpscaleLOD) ? 1.0 : FramebufferParams.resolutionScale.y;
    float level = max(abs(px.uvDx.x), abs(px.uvDy.y)) * scale;
    if (sharpen || detail) level = max(level, q.primLOD.y);
    // A step of 0 gives the lowest tile like any step below 2^-126.
    const int exponent = int(floor(max(log2(level), -126.0)));
    int tile = exponent;
    float fraction = level / exp2(float(max(exponent, 0))) - 1.0;
    if (sharpen && level < 1.0) fraction = level - 1.0;
    if (detail) {
        if (fraction < 0.0) fraction = level;
        tile += 1;
    } else if (exponent >= last) {
        fraction = 1.0;
    }
    if (sharpen || detail) {
        tile = max(tile, 0);
    } else {
        fraction = max(fraction, 0.0);
    }
    lod.tile0 = clamp(tile, 0, last);
    lod.tile1 = clamp(tile + 1, 0, last);
    lod.fraction = fraction;
    return lod;
}

struct RasterTexels {
    vec4 texel0;
    vec4 texel1;
    float lodFraction;
};

RasterTexels rasterTexels(RenderParams p, RenderIndices r, RDPParams q, RasterPixel px) {
    const RasterLevelOfDetail lod = rasterLevelOfDetail(p, r, q, px);
    RasterTexels texels;
    texels.texel0 = vec4(0.0, 0.0, 0.0, 1.0);
    texels.texel1 = vec4(0.0, 0.0, 0.0, 1.0);
    texels.lodFraction = lod.fraction;
    return texels;
}

#endif
