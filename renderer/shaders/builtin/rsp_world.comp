#version 450
// Transforms positions, normals and velocities to world space. Matrices are 16 floats, row after
// row; a point p is the row vector p times the matrix.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
} gConstants;

layout(set = 0, binding = 1) uniform itextureBuffer srcPos;
layout(set = 0, binding = 2) uniform itextureBuffer srcVel;
layout(set = 0, binding = 3) uniform itextureBuffer srcNorm;
layout(set = 0, binding = 4) uniform utextureBuffer srcIndices;
layout(set = 0, binding = 5) readonly buffer WorldMats { mat4 worldMats[]; };
layout(set = 0, binding = 6) readonly buffer InvTWorldMats { mat4 invTWorldMats[]; };
layout(set = 0, binding = 7) readonly buffer PrevWorldMats { mat4 prevWorldMats[]; };
layout(set = 0, binding = 8) buffer DstPos { vec4 dstPos[]; };
layout(set = 0, binding = 9) buffer DstNorm { vec4 dstNorm[]; };
layout(set = 0, binding = 10) buffer DstVel { vec4 dstVel[]; };

vec3 fetch3(itextureBuffer buffer_, uint i) {
    return vec3(texelFetch(buffer_, int(3u * i)).r, texelFetch(buffer_, int(3u * i + 1u)).r,
                texelFetch(buffer_, int(3u * i + 2u)).r);
}

void main() {
    if (gl_GlobalInvocationID.x >= gConstants.vertexCount) return;
    const uint i = gConstants.vertexStart + gl_GlobalInvocationID.x;
    const uint m = texelFetch(srcIndices, int(i)).r;
    const vec3 pos = fetch3(srcPos, i), vel = fetch3(srcVel, i);
    const vec3 current = pos - vel * (1.0 - gConstants.curFrameWeight);
    const vec3 previous = pos - vel * (1.0 - gConstants.prevFrameWeight);
    const vec4 world = worldMats[m] * vec4(current, 1.0);
    dstPos[i] = world;
    const vec3 normal = vec3(texelFetch(srcNorm, int(4u * i)).r, texelFetch(srcNorm, int(4u * i + 1u)).r,
                             texelFetch(srcNorm, int(4u * i + 2u)).r);
    const vec3 worldNormal = (invTWorldMats[m] * vec4(normal, 0.0)).xyz;
    dstNorm[i] = dot(worldNormal, worldNormal) > 0.0 ? vec4(normalize(worldNormal), 1.0) : vec4(0.0, 0.0, 0.0, 1.0);
    dstVel[i] = world - prevWorldMats[m] * vec4(previous, 1.0);
}
