#version 450
// Composes diffuse colour, direct and indirect light, reflection, refraction and transparency.
layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_Target;

layout(set = 0, binding = 0) uniform sampler gSampler;
layout(set = 0, binding = 2) uniform texture2D gDiffuse;
layout(set = 0, binding = 3) uniform texture2D gDirectLight;
layout(set = 0, binding = 4) uniform texture2D gIndirectLight;
layout(set = 0, binding = 5) uniform texture2D gReflection;
layout(set = 0, binding = 6) uniform texture2D gRefraction;
layout(set = 0, binding = 7) uniform texture2D gTransparent;

#define SAMPLE(image) texture(sampler2D(image, gSampler), TEXCOORD0)

void main() {
    const vec4 d = SAMPLE(gDiffuse);
    const vec3 gammaDiffuse = pow(d.rgb, vec3(1.0 / 2.2));
    vec3 result;
    if (d.a > 0.000001) {
        const vec3 lit = pow(d.rgb * (SAMPLE(gDirectLight).rgb + SAMPLE(gIndirectLight).rgb), vec3(1.0 / 2.2));
        result = mix(gammaDiffuse, lit, d.a) + SAMPLE(gReflection).rgb + SAMPLE(gRefraction).rgb + SAMPLE(gTransparent).rgb;
    } else {
        result = gammaDiffuse;
    }
    SV_Target = vec4(result, 1.0);
}
