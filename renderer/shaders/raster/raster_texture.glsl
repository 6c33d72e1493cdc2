// Steps 5 to 9 of the raster pixel shader: texture coordinates, level of detail and the two
// texels. Texturing is not drawn yet: both texels read (0, 0, 0, 1), the value of a texel that
// is not sampled, and the LOD fraction is 1, its value without LOD.
#ifndef VEXEL_RASTER_TEXTURE
#define VEXEL_RASTER_TEXTURE

struct RasterTexels {
    vec4 texel0;
    vec4 texel1;
    float lodFraction;
};

RasterTexels rasterTexels(RenderParams p, RenderIndices r, RasterPixel px) {
    RasterTexels texels;
    texels.texel0 = vec4(0.0, 0.0, 0.0, 1.0);
    texels.texel1 = vec4(0.0, 0.0, 0.0, 1.0);
    texels.lodFraction = 1.0;
    return texels;
}

#endif
