#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Motion blur along the flow, exposure from the average luminance and the tone-mapping range.
layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_Target;

#define RT_PARAMS_SET 0
#define RT_PARAMS_BINDING 0
#include "raytracing_params.glsl"
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform texture2D gFlow;
layout(set = 0, binding = 3) uniform texture2D gLumaAvg;
layout(set = 0, binding = 4) uniform sampler gSampler;

void main() {
    const vec2 flow = texelFetch(gFlow, ivec2(gl_FragCoord.xy), 0).xy / RtParams.resolution.xy;
    vec3 color;
    if (RtParams.motionBlurStrength > 0.0 && RtParams.motionBlurSamples > 0u && length(flow) > 0.000001) {
        const vec2 span = flow * RtParams.motionBlurStrength;
        const vec2 step_ = span / float(RtParams.motionBlurSamples);
        vec2 uv = TEXCOORD0 - span / 2.0;
        color = vec3(0.0);
        for (uint s = 0u; s < RtParams.motionBlurSamples; s++) {
            color += texture(sampler2D(gInput, gSampler), clamp(uv, 0.0, 1.0)).rgb;
            uv += step_;
        }
        color /= float(RtParams.motionBlurSamples);
    } else {
        color = texture(sampler2D(gInput, gSampler), TEXCOORD0).rgb;
    }
    color = max(color, vec3(0.0));
    color *= RtParams.tonemapExposure / texelFetch(gLumaAvg, ivec2(0), 0).r;
    color = (color - RtParams.tonemapBlack) / (RtParams.tonemapWhite - RtParams.tonemapBlack);
    SV_Target = vec4(clamp(color, 0.0, 1.0), 1.0);
}
