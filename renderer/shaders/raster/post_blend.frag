#version 450
#extension GL_GOOGLE_include_directive : require
// The post-blend noise passes drawn over a draw call: per pixel three random values n give
// max(n x k - s x 3.5/255, 0) (POST_BLEND_ADD, blended by addition), max(s x 3.5/255 - n x k, 0)
// (POST_BLEND_SUBTRACT) or max(k - n x k, 0) (POST_BLEND_SUBTRACT_ONLY), both subtracted from the
// target, with s the dither noise strength and k = s x 7/255. The add and subtract passes of one
// pair compute the same n.
#include "renderer/shaders/raster/raster_interface.glsl"
#include "renderer/shaders/raster/raster_random.glsl"

layout(location = 0) out vec4 pixelColor;

void main() {
    const uvec2 pixel = uvec2(floor(gl_FragCoord.xy));
    uint state = initRand(FrameParams.frameCount, gConstants.renderIndex * (pixel.y * 65536u + pixel.x));
    vec3 n;
    n.r = nextRandomFloat(state);
    n.g = nextRandomFloat(state);
    n.b = nextRandomFloat(state);
    const float s = FrameParams.ditherNoiseStrength;
    const float k = s * 7.0 / 255.0;
#if defined(POST_BLEND_ADD)
    const vec3 rgb = max(n * k - s * 3.5 / 255.0, 0.0);
#elif defined(POST_BLEND_SUBTRACT)
    const vec3 rgb = max(s * 3.5 / 255.0 - n * k, 0.0);
#else
    const vec3 rgb = max(k - n * k, 0.0);
#endif
    pixelColor = vec4(rgb, 0.0);
}
