// What the raster pixel shader knows of its pixel before any step runs. The derivatives are
// taken at the start, while every pixel of the quad is still alive.
#ifndef VEXEL_RASTER_PIXEL_STATE
#define VEXEL_RASTER_PIXEL_STATE

struct RasterPixel {
    vec4 position;    // window position; z is the fragment's depth
    uvec2 pixel;      // floor of the position
    bool frontFacing;
    vec2 uv;          // "TEXCOORD"
    vec2 uvDx;        // ddx(uv), ddy(uv)
    vec2 uvDy;
    float depthDx;    // ddx(z), ddy(z)
    float depthDy;
    vec4 smoothColor; // "COLOR0"
    vec4 flatColor;   // "COLOR1": the provoking vertex's colour
};

#endif
