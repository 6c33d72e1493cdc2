#version 450
// The video output: samples the picture with the set's sampler, applies gamma and blacks out
// everything past the picture. With FLOOR_POSITION each source texel stays flat and only a
// one-pixel band blends into the next.
//
// The sample position is clamped to the centres of the picture's outer texels, so that neither the
// sampler's border nor what the texture holds past the picture blends into the first and last rows
// and columns; those are drawn like every other row and column, and only what lies past the
// picture's far edge is black.
layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_Target;

layout(push_constant) uniform VideoInterfaceCB {
    vec2 videoResolution;
    vec2 textureResolution;
    float gamma;
} gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform sampler gSampler;

void main() {
    const vec2 position = TEXCOORD0 / gConstants.textureResolution * gConstants.videoResolution;
#ifdef FLOOR_POSITION
    vec2 q = TEXCOORD0 * gConstants.videoResolution;
    const vec2 f = floor(q + 0.5);
    q = clamp((q - f) / fwidth(q) + f, f - 0.5, f + 0.5);
    const vec2 p = q / gConstants.textureResolution;
#else
    const vec2 p = position;
#endif
    const vec2 texel = 1.0 / gConstants.textureResolution;
    const vec2 picture = gConstants.videoResolution * texel;
    vec3 color = texture(sampler2D(gInput, gSampler), clamp(p, 0.5 * texel, picture - 0.5 * texel)).rgb;
    color = pow(color, vec3(gConstants.gamma));
    color *= max(1.0 - step(picture.x, position.x) - step(picture.y, position.y), 0.0);
    SV_Target = vec4(color, 1.0);
}
