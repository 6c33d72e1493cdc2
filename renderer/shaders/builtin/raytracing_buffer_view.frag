#version 450
#extension GL_GOOGLE_include_directive : require
// Shows one of the ray-tracing images, chosen by the visualization mode.
layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_Target;

#define RT_PARAMS_SET 0
#define RT_PARAMS_BINDING 25
#include "raytracing_params.glsl"
layout(set = 0, binding = 46, rgba32f) uniform readonly image2D gShadingPosition;
layout(set = 0, binding = 47, rgba32f) uniform readonly image2D gShadingNormal;
layout(set = 0, binding = 48, rgba32f) uniform readonly image2D gShadingSpecular;
layout(set = 0, binding = 49, rgba32f) uniform readonly image2D gDiffuse;
layout(set = 0, binding = 50, r32ui) uniform readonly uimage2D gInstanceId;
layout(set = 0, binding = 51, rgba32f) uniform readonly image2D gDirectLightAccum;
layout(set = 0, binding = 52, rgba32f) uniform readonly image2D gIndirectLightAccum;
layout(set = 0, binding = 53, rgba32f) uniform readonly image2D gReflection;
layout(set = 0, binding = 54, rgba32f) uniform readonly image2D gRefraction;
layout(set = 0, binding = 55, rgba32f) uniform readonly image2D gTransparent;
layout(set = 0, binding = 56, rgba32f) uniform readonly image2D gFlow;
layout(set = 0, binding = 57, r32f) uniform readonly image2D gReactiveMask;
layout(set = 0, binding = 58, r32f) uniform readonly image2D gLockMask;
layout(set = 0, binding = 60, r32f) uniform readonly image2D gDepth;
layout(set = 0, binding = 65, rgba32f) uniform readonly image2D gFilteredDirectLight;
layout(set = 0, binding = 66, rgba32f) uniform readonly image2D gFilteredIndirectLight;

vec3 hashColor(uint id) {
    uint h = id * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    return vec3(float(h & 0xFFu), float((h >> 8) & 0xFFu), float((h >> 16) & 0xFFu)) / 255.0;
}

vec3 flowColor(ivec2 texel) {
    // One flow value per 32-pixel cell, drawn as a colour of its direction and length.
    const ivec2 cell = texel / 32 * 32 + 16;
    const vec2 flow = imageLoad(gFlow, cell).xy;
    return vec3(0.5 + 0.5 * clamp(flow / 16.0, -1.0, 1.0), clamp(length(flow) / 32.0, 0.0, 1.0));
}

void main() {
    const ivec2 texel = ivec2(TEXCOORD0 * RtParams.resolution.xy);
    const float g = 1.0 / 2.2;
    vec4 result = vec4(0.5, 0.5, 0.5, 1.0);
    switch (RtParams.visualizationMode) {
    case 1: result = vec4(imageLoad(gShadingPosition, texel).rgb, 1.0); break;
    case 2: result = vec4(imageLoad(gShadingNormal, texel).rgb, 1.0); break;
    case 3: result = vec4(imageLoad(gShadingSpecular, texel).rgb, 1.0); break;
    case 4: result = vec4(imageLoad(gDiffuse, texel).rgb, 1.0); break;
    case 5: result = vec4(hashColor(imageLoad(gInstanceId, texel).r), 1.0); break;
    case 6: result = vec4(pow(max(imageLoad(gDirectLightAccum, texel).rgb, vec3(0.0)), vec3(g)), 1.0); break;
    case 7: result = vec4(pow(max(imageLoad(gFilteredDirectLight, texel).rgb, vec3(0.0)), vec3(g)), 1.0); break;
    case 8: result = vec4(pow(max(imageLoad(gIndirectLightAccum, texel).rgb, vec3(0.0)), vec3(g)), 1.0); break;
    case 9: result = vec4(pow(max(imageLoad(gFilteredIndirectLight, texel).rgb, vec3(0.0)), vec3(g)), 1.0); break;
    case 10: result = vec4(imageLoad(gReflection, texel).rgb, 1.0); break;
    case 11: result = vec4(imageLoad(gRefraction, texel).rgb, 1.0); break;
    case 12: result = vec4(imageLoad(gTransparent, texel).rgb, 1.0); break;
    case 13: result = vec4(flowColor(texel), 1.0); break;
    case 14: result = vec4(vec3(imageLoad(gReactiveMask, texel).r), 1.0); break;
    case 15: result = vec4(vec3(imageLoad(gLockMask, texel).r), 1.0); break;
    case 16: result = vec4(vec3(imageLoad(gDepth, texel).r), 1.0); break;
    default: break;
    }
    SV_Target = result;
}
