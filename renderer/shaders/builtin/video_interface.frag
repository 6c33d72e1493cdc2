#version 450
// The video output: samples the picture with the set's sampler, applies gamma and blacks out
// everything past the picture's limit. With FLOOR_POSITION each source texel stays flat and only
// a one-pixel band blends into the next.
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
#ifdef FLOOR_POSITION
    vec2 q = TEXCOORD0 * gConstants.videoResolution;
    const vec2 f = floor(q + 0.5);
    q = clamp((q - f) / fwidth(q) + f, f - 0.5, f + 0.5);
    const vec2 p = q / gConstants.textureResolution;
#else
    const vec2 p = TEXCOORD0 / gConstants.textureResolution * gConstants.videoResolution;
#endif
    const vec2 limit = gConstants.videoResolution / gConstants.textureResolution - 0.5 / gConstants.textureResolution;
    vec3 color = texture(sampler2D(gInput, gSampler), clamp(p, 0.5 / gConstants.textureResolution, limit)).rgb;
    color = pow(color, vec3(gConstants.gamma));
    color *= max(1.0 - step(limit.x, p.x) - step(limit.y, p.y), 0.0);
    SV_Target = vec4(color, 1.0);
}
