#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Decodes N64 texture data from the 4,096 bytes of TMEM into RGBA32.
#include "common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform TextureDecodeCB {
    uvec2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
} gConstants;

// TMEM: a 4,096 x 1 texture of one byte per texel.
layout(set = 0, binding = 1) uniform utexture2D TMEM;
layout(set = 0, binding = 2) uniform writeonly image2D RGBA32;

uint decodeTMEMByte(uint source, uint address) { return texelFetch(TMEM, ivec2(int(address), 0), 0).r; }

#include "texture_decode.glsl"

void main() {
    const uvec2 t = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(t, gConstants.Resolution))) return;
    TextureDecodeTile tile;
    tile.fmt = gConstants.fmt;
    tile.siz = gConstants.siz;
    tile.address = gConstants.address;
    tile.stride = gConstants.stride;
    tile.tlut = gConstants.tlut;
    tile.palette = gConstants.palette;
    tile.source = 0u;
    imageStore(RGBA32, ivec2(t), textureDecodeTexel(tile, t));
}
