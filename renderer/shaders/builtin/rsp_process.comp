#version 450
// The RSP's vertex pipeline on the GPU: transform, fog alpha, texture-coordinate generation,
// lighting and the viewport. Matrices are 16 floats, row after row; a point p is the row vector
// p times the matrix, and "brought into the normal's space" multiplies by the transposed world
// matrix.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
} gConstants;

struct RSPViewport {
    float scale[3];
    float translate[3];
};
struct RSPFog {
    float mul;
    float offset;
};
struct RSPLight {
    float posDir[3];
    float col[3];
    float colc[3];
    uint kc;
    uint kl;
    uint kq;
};
struct RSPLookAt {
    float x[3];
    float y[3];
};

layout(set = 0, binding = 1) uniform itextureBuffer srcPos;
layout(set = 0, binding = 2) uniform itextureBuffer srcVel;
layout(set = 0, binding = 3) uniform textureBuffer srcTc;
layout(set = 0, binding = 4) uniform utextureBuffer srcCol;
layout(set = 0, binding = 5) uniform itextureBuffer srcNorm;
layout(set = 0, binding = 6) uniform utextureBuffer srcViewProjIndices;
layout(set = 0, binding = 7) uniform utextureBuffer srcWorldIndices;
layout(set = 0, binding = 8) uniform utextureBuffer srcFogIndices;
layout(set = 0, binding = 9) uniform utextureBuffer srcLightIndices;
layout(set = 0, binding = 10) uniform utextureBuffer srcLightCounts;
layout(set = 0, binding = 11) uniform utextureBuffer srcLookAtIndices;
layout(set = 0, binding = 12) readonly buffer ViewportVector { RSPViewport rspViewportVector[]; };
layout(set = 0, binding = 13) readonly buffer FogVector { RSPFog rspFogVector[]; };
layout(set = 0, binding = 14) readonly buffer LightVector { RSPLight rspLightVector[]; };
layout(set = 0, binding = 15) readonly buffer LookAtVector { RSPLookAt rspLookAtVector[]; };
layout(set = 0, binding = 16) readonly buffer ViewProjTransforms { mat4 viewProjTransforms[]; };
layout(set = 0, binding = 17) readonly buffer WorldTransforms { mat4 worldTransforms[]; };
layout(set = 0, binding = 18) buffer DstPos { vec4 dstPos[]; };
layout(set = 0, binding = 19) buffer DstTc { vec2 dstTc[]; };
layout(set = 0, binding = 20) buffer DstCol { vec4 dstCol[]; };

vec3 v3(float v[3]) { return vec3(v[0], v[1], v[2]); }

void main() {
    if (gl_GlobalInvocationID.x >= gConstants.vertexCount) return;
    const int i = int(gConstants.vertexStart + gl_GlobalInvocationID.x);
    const uint viewProjIndex = texelFetch(srcViewProjIndices, i).r;
    const mat4 W = worldTransforms[texelFetch(srcWorldIndices, i).r];
    const mat4 V = viewProjTransforms[viewProjIndex];
    const mat3 toNormalSpace = transpose(mat3(W));

    // 1. Transform.
    const vec3 pos = vec3(texelFetch(srcPos, 3 * i).r, texelFetch(srcPos, 3 * i + 1).r, texelFetch(srcPos, 3 * i + 2).r);
    const vec3 vel = vec3(texelFetch(srcVel, 3 * i).r, texelFetch(srcVel, 3 * i + 1).r, texelFetch(srcVel, 3 * i + 2).r);
    const vec3 n = vec3(texelFetch(srcNorm, 4 * i).r, texelFetch(srcNorm, 4 * i + 1).r, texelFetch(srcNorm, 4 * i + 2).r) *
                   (1.0 / 127.0);
    const vec4 world = W * vec4(pos - vel * (1.0 - gConstants.curFrameWeight), 1.0);
    vec4 clip = V * world;
    const float w = clip.w == 0.0 ? 0.000001 : clip.w;

    // 2. Alpha: fog or the vertex's own.
    const uvec4 color = uvec4(texelFetch(srcCol, 4 * i).r, texelFetch(srcCol, 4 * i + 1).r, texelFetch(srcCol, 4 * i + 2).r,
                              texelFetch(srcCol, 4 * i + 3).r);
    const uint fogIndex = texelFetch(srcFogIndices, i).r;
    float alpha;
    if (fogIndex > 0u) {
        const RSPFog fog = rspFogVector[fogIndex - 1u];
        alpha = clamp((max(clip.z, 0.0) / w * fog.mul + fog.offset) / 255.0, 0.0, 1.0);
    } else {
        alpha = float(color.a) / 255.0;
    }

    // 3. Texture coordinates, generated from the look-at directions when bit 0 is set.
    vec2 tc = vec2(texelFetch(srcTc, 2 * i).r, texelFetch(srcTc, 2 * i + 1).r);
    const uint lookAt = texelFetch(srcLookAtIndices, i).r;
    if ((lookAt & 1u) != 0u) {
        const RSPLookAt directions = rspLookAtVector[lookAt >> 2];
        vec3 x = toNormalSpace * v3(directions.x), y = toNormalSpace * v3(directions.y);
        if (dot(x, x) > 0.0) x = normalize(x);
        if (dot(y, y) > 0.0) y = normalize(y);
        const vec2 d = clamp(vec2(dot(n, x), dot(n, y)), -1.0, 1.0);
        const vec2 t = (lookAt & 2u) != 0u ? acos(-d) * 325.949 : (d + 1.0) * 512.0;
        tc = tc / 65536.0 * t;
    }

    // 4. Colour: the ambient light plus each directional or point light.
    const uint count = texelFetch(srcLightCounts, i).r;
    const uint first = texelFetch(srcLightIndices, i).r;
    vec3 rgb;
    if (count == 0u) {
        rgb = vec3(color.rgb) / 255.0;
    } else {
        rgb = v3(rspLightVector[first + count - 1u].col);
        for (uint j = first; j + 1u < first + count; j++) {
            const RSPLight light = rspLightVector[j];
            if (light.kc == 0u) {
                const vec3 direction = normalize(toNormalSpace * v3(light.posDir));
                rgb += v3(light.col) * max(dot(n, direction), 0.0);
            } else {
                const vec3 delta = v3(light.posDir) - world.xyz;
                const float distance = sqrt(delta.x * delta.x + delta.y * delta.y + 2.0 * delta.z * delta.z);
                const vec3 direction = toNormalSpace * (delta / distance);
                const float intensity = clamp(4.0 * dot(n, direction), 0.0, 1.0);
                const float attenuation = 1.0 / (float(light.kc) / 16.0 + 0.5 + float(light.kl) / 32768.0 * distance +
                                                 float(light.kq) / 524288.0 * distance * distance);
                rgb += v3(light.col) * intensity * fract(attenuation);
            }
        }
        rgb = min(rgb, vec3(1.0));
    }

    // 5. Screen position.
    const RSPViewport viewport = rspViewportVector[viewProjIndex];
    const vec3 screen = vec3(clip.x / w, clip.y / -w, clip.z / w) * v3(viewport.scale) + v3(viewport.translate);
    dstPos[i] = vec4(screen, w);
    dstTc[i] = tc;
    dstCol[i] = vec4(rgb, alpha);
}
