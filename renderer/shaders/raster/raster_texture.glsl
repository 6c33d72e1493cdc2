// Steps 5 to 9 of the raster pixel shader: texture coordinates, level of detail and the two
// texels. A texel is a hardware sample of a mipmapped replacement, or up to two mip levels of
// four taps each (one without filtering), each tap addressed as the tile's host sampler does or
// with the tile's own clamp, mirror and mask, and then fetched from the texture or decoded from
// a copy of TMEM; the taps are then filtered as the N64 does (three-point or average) or
// bilinearly. Taps and levels live in fixed arrays; the loops over them are RASTER_LOOPs.
#ifndef VEXEL_RASTER_TEXTURE
#define VEXEL_RASTER_TEXTURE

// The textures of each of the two arrays (RasterShaderTextureCount of the descriptor sets); the
// frame pipeline uses no index past them.
const uint RasterTextureCount = 32u;

struct RDPTile {
    uint fmt;
    uint siz;
    uint stride;
    uint address;
    uint palette;
    uint masks; // 1 << mask, 0 when the mask is 0
    uint maskt;
    float shifts;
    float shiftt;
    float uls; // 10.2
    float ult;
    float lrs;
    float lrt;
    uint cms;
    uint cmt;
    uint nativeSampler;
};

// Scalars only, so that the record keeps its 52-byte stride.
struct GPUTile {
    float ulScale[2];
    float tcScale[2];
    int texelShift[2];
    uint texelMask[2];
    uint textureIndex;
    float textureDimensions[3]; // width, height, mip levels
    uint flags;
};

layout(set = 0, binding = 3, std430) readonly buffer RDPTilesBuffer { RDPTile RDPTiles[]; };
layout(set = 0, binding = 4, std430) readonly buffer GPUTilesBuffer { GPUTile GPUTiles[]; };

layout(set = 0, binding = 7) uniform sampler gLinearWrapWrapSampler;
layout(set = 0, binding = 8) uniform sampler gLinearWrapMirrorSampler;
layout(set = 0, binding = 9) uniform sampler gLinearWrapClampSampler;
layout(set = 0, binding = 10) uniform sampler gLinearMirrorWrapSampler;
layout(set = 0, binding = 11) uniform sampler gLinearMirrorMirrorSampler;
layout(set = 0, binding = 12) uniform sampler gLinearMirrorClampSampler;
layout(set = 0, binding = 13) uniform sampler gLinearClampWrapSampler;
layout(set = 0, binding = 14) uniform sampler gLinearClampMirrorSampler;
layout(set = 0, binding = 15) uniform sampler gLinearClampClampSampler;
layout(set = 0, binding = 16) uniform sampler gNearestWrapWrapSampler;
layout(set = 0, binding = 17) uniform sampler gNearestWrapMirrorSampler;
layout(set = 0, binding = 18) uniform sampler gNearestWrapClampSampler;
layout(set = 0, binding = 19) uniform sampler gNearestMirrorWrapSampler;
layout(set = 0, binding = 20) uniform sampler gNearestMirrorMirrorSampler;
layout(set = 0, binding = 21) uniform sampler gNearestMirrorClampSampler;
layout(set = 0, binding = 22) uniform sampler gNearestClampWrapSampler;
layout(set = 0, binding = 23) uniform sampler gNearestClampMirrorSampler;
layout(set = 0, binding = 24) uniform sampler gNearestClampClampSampler;

layout(set = 1, binding = 0) uniform texture2D gTextures[RasterTextureCount];
// Raw texture memory: one row of 4,096 bytes, one byte per texel.
layout(set = 2, binding = 0) uniform utexture2D gTMEM[RasterTextureCount];

uint decodeTMEMByte(uint source, uint address) { return texelFetch(gTMEM[source], ivec2(int(address), 0), 0).r; }

#include "renderer/shaders/builtin/texture_decode.glsl"

const uint OtherModeHighLOD = 1u << 16;
const uint OtherModeHighSharpen = 1u << 17;
const uint OtherModeHighDetail = 1u << 18;
const uint OtherModeHighPerspective = 1u << 19;
const uint FlagLinearFiltering = 1u << 4;
const uint FlagDynamicTiles = 1u << 7;
const uint FlagExceedsTMEM = 1u << 8;
const uint FlagTile0CmsShift = 9u;  // 2 bits each: bit 0 mirror, bit 1 clamp
const uint FlagTile0CmtShift = 11u;
const uint FlagTile1CmsShift = 13u;
const uint FlagTile1CmtShift = 15u;
const uint FlagTile0SamplerShift = 19u;  // 4 bits each
const uint FlagTile1SamplerShift = 23u;
const uint FlagUsesTexture0 = 1u << 17;
const uint FlagUsesTexture1 = 1u << 18;
const uint FlagUpscale = 1u << 27;
const uint FlagUpscaleLOD = 1u << 28;

// GPUTile flags.
const uint TileDirectCopy = 1u << 0;
const uint TileScaled = 1u << 1;
const uint TileExceedsTMEM = 1u << 3;
const uint TileHasMipmaps = 1u << 4;
const uint TileHalfShift = 1u << 5;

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

// Step 5: unless the draw is upscaled, every output pixel of one native pixel samples the point
// of the native pixel's first output pixel (the vertical scale on both axes).
vec2 rasterSnappedUV(RenderParams p, RasterPixel px) {
    if (rasterFlag(p, FlagUpscale)) return px.uv;
    const float scale = FramebufferParams.resolutionScale.y;
    const vec2 position = vec2(floor(px.position.x) + FramebufferParams.horizontalMisalignment, floor(px.position.y));
    const vec2 within = position - scale * trunc(position / scale);
    return px.uv - within * vec2(px.uvDx.x, px.uvDy.y);
}

// The tile of one texel with its clamp and mirror bits (bit 0 mirror, bit 1 clamp) and its host
// sampler code (0: none; 1 to 9 the addressing pairs, s then t).
struct RasterTileSampling {
    RDPTile tile;
    GPUTile gpu;
    uint cms;
    uint cmt;
    uint samplerCode;
};

RasterTileSampling rasterTileSampling(RenderParams p, uint index, bool secondTileFlags) {
    RasterTileSampling s;
    s.tile = RDPTiles[index];
    s.gpu = GPUTiles[index];
    if (rasterFlag(p, FlagDynamicTiles)) {
        s.cms = s.tile.cms;
        s.cmt = s.tile.cmt;
        s.samplerCode = s.tile.nativeSampler;
    } else if (secondTileFlags) {
        s.cms = (p.flags >> FlagTile1CmsShift) & 3u;
        s.cmt = (p.flags >> FlagTile1CmtShift) & 3u;
        s.samplerCode = (p.flags >> FlagTile1SamplerShift) & 15u;
    } else {
        s.cms = (p.flags >> FlagTile0CmsShift) & 3u;
        s.cmt = (p.flags >> FlagTile0CmtShift) & 3u;
        s.samplerCode = (p.flags >> FlagTile0SamplerShift) & 15u;
    }
    return s;
}

vec2 rasterTcScale(GPUTile g) { return vec2(g.tcScale[0], g.tcScale[1]); }
vec2 rasterTextureSize(GPUTile g) { return vec2(g.textureDimensions[0], g.textureDimensions[1]); }

// Whether the draw asks the N64 for filtering (bilinear or average), outside copy mode.
bool rasterFiltering(RenderParams p) { return ((p.omH >> 12) & 3u) != 0u && rasterCycleType(p) != CycleCopy; }
bool rasterAverageFiltering(RenderParams p) { return ((p.omH >> 12) & 3u) == 3u; }

// Step 8: the texel coordinate of a tile, relative to its upper-left corner, in texels of the
// texture it reads.
vec2 rasterTexelCoordinate(RenderParams p, RasterTileSampling s, RasterPixel px, vec2 uvS, bool secondTexel) {
    const bool scaled = (s.gpu.flags & TileScaled) != 0u;
    vec2 c = scaled ? px.uv : uvS;
    const bool perspective = (p.omH & OtherModeHighPerspective) != 0u;
    const float h = (!perspective && !rasterFlag(p, FlagRect)) ? 0.5 : 1.0;
    c = c * h * vec2(s.tile.shifts, s.tile.shiftt);
    if (!scaled) c = roundEven(c * 128.0) / 128.0;
    if (secondTexel && rasterCycleType(p) == CycleOne && rasterFlag(p, FlagRect)) c.x += 1.0;
    if ((s.gpu.flags & TileHalfShift) != 0u) c += 0.5;
    c = c * rasterTcScale(s.gpu) - vec2(s.tile.uls, s.tile.ult) * vec2(s.gpu.ulScale[0], s.gpu.ulScale[1]) / 4.0;
    if (!rasterFiltering(p) && !rasterFlag(p, FlagLinearFiltering) && scaled) c = roundEven(c * 8.0) / 8.0;
    return c;
}

// One sample of a texture through the linear sampler of a code, with explicit gradients.
vec4 rasterLinearSample(uint code, uint index, vec2 coord, vec2 dx, vec2 dy) {
    if (code == 1u) return textureGrad(sampler2D(gTextures[index], gLinearWrapWrapSampler), coord, dx, dy);
    if (code == 2u) return textureGrad(sampler2D(gTextures[index], gLinearWrapMirrorSampler), coord, dx, dy);
    if (code == 3u) return textureGrad(sampler2D(gTextures[index], gLinearWrapClampSampler), coord, dx, dy);
    if (code == 4u) return textureGrad(sampler2D(gTextures[index], gLinearMirrorWrapSampler), coord, dx, dy);
    if (code == 5u) return textureGrad(sampler2D(gTextures[index], gLinearMirrorMirrorSampler), coord, dx, dy);
    if (code == 6u) return textureGrad(sampler2D(gTextures[index], gLinearMirrorClampSampler), coord, dx, dy);
    if (code == 7u) return textureGrad(sampler2D(gTextures[index], gLinearClampWrapSampler), coord, dx, dy);
    if (code == 8u) return textureGrad(sampler2D(gTextures[index], gLinearClampMirrorSampler), coord, dx, dy);
    return textureGrad(sampler2D(gTextures[index], gLinearClampClampSampler), coord, dx, dy);
}

// v modulo w, rounded towards minus infinity (w not 0).
int rasterFloorMod(int v, int w) {
    const int r = v - (v / w) * w;
    return (r != 0 && (r < 0) != (w < 0)) ? r + w : r;
}

// Step 9e on one axis: clamp, then mirror or wrap by the mask, as the N64 addresses the tile;
// scale is the tile's texture scale at the level.
int rasterAddressAxis(int v, uint cm, uint mask, float ul, float lr, float scale) {
    if ((cm & 2u) != 0u) {
        const int limit = int(roundEven(scale * lr)) / 4 - int(roundEven(scale * ul)) / 4 + int(roundEven(scale - 1.0));
        v = min(max(v, 0), limit);
    }
    const int w = int(roundEven(float(mask) * scale));
    if ((cm & 1u) != 0u && w > 0 && rasterFloorMod(v, 2 * w) >= w) {
        v = w - 1 - rasterFloorMod(v, w);
    } else if (w != 0) {
        v = rasterFloorMod(v, w);
    }
    return v;
}

// Step 9d on one axis: the texel that the nearest filter of a host sampler reads at the centre of
// tap v, on a texture of the given size (mode 0 wrap, 1 mirror, 2 clamp). Read so rather than
// through the sampler: sampling a texture picked by index with a separate sampler is not
// reliable on every driver, fetching a texel is.
int rasterSamplerAxis(int v, uint mode, int size) {
    if (mode == 0u) return rasterFloorMod(v, size);
    if (mode == 1u) {
        const int m = rasterFloorMod(v, 2 * size);
        return m < size ? m : 2 * size - 1 - m;
    }
    return clamp(v, 0, size - 1);
}

// Step 9f: the four taps (0: (s, t), 1: (s, t + 1), 2: (s + 1, t), 3: (s + 1, t + 1)) filtered at
// the fractions f.
vec4 rasterFilter(RenderParams p, vec4 taps[4], vec2 f) {
    if (rasterFlag(p, FlagLinearFiltering)) return mix(mix(taps[0], taps[2], f.x), mix(taps[1], taps[3], f.x), f.y);
    if (rasterAverageFiltering(p) && abs(f.x - 0.5) <= 1.0 / 128.0 && abs(f.y - 0.5) <= 1.0 / 128.0) {
        return (taps[0] + taps[1] + taps[2] + taps[3]) * 0.25;
    }
    if (f.x + f.y >= 1.0) return taps[3] + (taps[1] - taps[3]) * (1.0 - f.x) + (taps[2] - taps[3]) * (1.0 - f.y);
    return taps[0] + (taps[2] - taps[0]) * f.x + (taps[1] - taps[0]) * f.y;
}

// Steps 7 to 9 for one texel read from tile t of the draw call (the last tile when it has fewer).
// Every tap of both levels is read at one place.
vec4 rasterTexel(RenderParams p, RenderIndices r, RasterPixel px, vec2 uvS, int t, bool secondTexel) {
    if (r.rdpTileCount == 0u) return vec4(0.0, 0.0, 0.0, 1.0);
    const uint tileIndex = r.rdpTileIndex + min(uint(max(t, 0)), r.rdpTileCount - 1u);
    const bool secondTileFlags = secondTexel && rasterCycleType(p) == CycleTwo;
    const RasterTileSampling s = rasterTileSampling(p, tileIndex, secondTileFlags);
    const GPUTile g = s.gpu;
    const vec2 c = rasterTexelCoordinate(p, s, px, uvS, secondTexel);
    const vec2 size = rasterTextureSize(g);
    const vec2 tcScale = rasterTcScale(g);
    const bool mipmapped = (g.flags & TileHasMipmaps) != 0u;

    // 9a. A mipmapped texture with a host sampler: one hardware sample.
    if (mipmapped && s.samplerCode != 0u) {
        const vec2 d = size / tcScale;
        return rasterLinearSample(s.samplerCode, g.textureIndex, c / size, px.uvDx / d, px.uvDy / d);
    }

    const bool four = rasterFiltering(p) || rasterFlag(p, FlagLinearFiltering);
    const bool fromTMEM = rasterFlag(p, FlagExceedsTMEM) && (g.flags & TileExceedsTMEM) != 0u;
    const bool hostTaps = s.samplerCode != 0u && !fromTMEM;
    // The host sampler's addressing in s and in t (codes past 9 clamp in both).
    const uint code = min(max(s.samplerCode, 1u), 9u) - 1u;
    const uvec2 hostModes = uvec2(code / 3u, code % 3u);
    const ivec2 hostSize = max(ivec2(size), ivec2(1));

    // 9b. The mip levels.
    float m = 0.0;
    ivec2 levels = ivec2(0);
    if (mipmapped) {
        const vec2 dx = px.uvDx * tcScale, dy = px.uvDy * tcScale;
        // Coordinates that do not change give the first level, like any step below 2^-126.
        m = 0.5 * max(log2(max(dot(dx, dx), dot(dy, dy))), -252.0) - 0.25;
        const float lastLevel = max(g.textureDimensions[2] - 1.0, 0.0);
        levels = ivec2(clamp(vec2(floor(m), floor(m) + 1.0), vec2(0.0), vec2(lastLevel)));
    }

    // 9c. The taps of each level: index 4 x level + tap.
    ivec2 taps[8];
    vec2 fractions[2];
    RASTER_LOOP for (int k = 0; k < 2; k++) {
        const float levelScale = exp2(-float(k == 0 ? levels.x : levels.y));
        const vec2 cl = c * levelScale;
        const vec2 sl = tcScale * levelScale;
        const vec2 base = floor(cl);
        fractions[k] = cl - base;
        RASTER_LOOP for (int j = 0; j < 4; j++) {
            ivec2 v = ivec2(base) + ivec2(j >> 1, j & 1);
            if (hostTaps) {
                // 9d. Where the host sampler reads, at level 0.
                v.x = rasterSamplerAxis(v.x, hostModes.x, hostSize.x);
                v.y = rasterSamplerAxis(v.y, hostModes.y, hostSize.y);
            } else {
                // 9e. Addressed as the N64 does.
                v.x = rasterAddressAxis(v.x, s.cms, s.tile.masks, s.tile.uls, s.tile.lrs, sl.x);
                v.y = rasterAddressAxis(v.y, s.cmt, s.tile.maskt, s.tile.ult, s.tile.lrt, sl.y);
                v = ivec2((uvec2(v) & uvec2(g.texelMask[0], g.texelMask[1])) + uvec2(g.texelShift[0], g.texelShift[1]));
            }
            taps[4 * k + j] = v;
        }
    }

    TextureDecodeTile decode;
    decode.fmt = s.tile.fmt;
    decode.siz = s.tile.siz;
    decode.address = s.tile.address;
    decode.stride = s.tile.stride;
    decode.tlut = p.omH & 0xC000u;
    decode.palette = s.tile.palette;
    decode.source = g.textureIndex;
    vec4 texels[8];
    RASTER_LOOP for (int n = 0; n < 8; n++) {
        texels[n] = vec4(0.0, 0.0, 0.0, 1.0);
        const bool read = (n < 4 || mipmapped) && ((n & 3) == 0 || four);
        if (read) {
            if (n < 4 && fromTMEM) {
                // Texture memory holds one level.
                texels[n] = textureDecodeTexel(decode, uvec2(taps[n]));
            } else {
                texels[n] = texelFetch(gTextures[g.textureIndex], taps[n], n < 4 ? levels.x : levels.y);
            }
        }
    }

    // 9f. The filter of each level; 9g. between the two mip levels.
    vec4 level0[4] = vec4[4](texels[0], texels[1], texels[2], texels[3]);
    vec4 texel = four ? rasterFilter(p, level0, fractions[0]) : texels[0];
    if (mipmapped) {
        vec4 level1[4] = vec4[4](texels[4], texels[5], texels[6], texels[7]);
        texel = mix(texel, four ? rasterFilter(p, level1, fractions[1]) : texels[4], fract(m));
    }

    // 9h. A tile copy sampled as drawn keeps coverage in its alpha.
    if ((g.flags & TileDirectCopy) != 0u) {
        const float range = rasterFlag(p, FlagUsesHDR) ? 65535.0 : 255.0;
        texel.a = ((uint(roundEven(texel.a * range)) % 8u) & 4u) != 0u ? 1.0 : 0.0;
    }
    return texel;
}

struct RasterTexels {
    vec4 texel0;
    vec4 texel1;
    float lodFraction;
};

// Step 7: texel 0 from tile t0; texel 1 from tile t1 in two-cycle mode and from t0 otherwise.
// A texel not sampled is (0, 0, 0, 1).
RasterTexels rasterTexels(RenderParams p, RenderIndices r, RDPParams q, RasterPixel px) {
    const RasterLevelOfDetail lod = rasterLevelOfDetail(p, r, q, px);
    const vec2 uvS = rasterSnappedUV(p, px);
    vec4 texel[2];
    RASTER_LOOP for (int k = 0; k < 2; k++) {
        texel[k] = vec4(0.0, 0.0, 0.0, 1.0);
        if (rasterFlag(p, k == 0 ? FlagUsesTexture0 : FlagUsesTexture1)) {
            const int tile = (k == 1 && rasterCycleType(p) == CycleTwo) ? lod.tile1 : lod.tile0;
            texel[k] = rasterTexel(p, r, px, uvS, tile, k == 1);
        }
    }
    RasterTexels texels;
    texels.texel0 = texel[0];
    texels.texel1 = texel[1];
    texels.lodFraction = lod.fraction;
    return texels;
}

#endif
