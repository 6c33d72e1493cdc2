#version 450
// Smooths world-space normals: each corner of a triangle gets the normalised sum of the face
// normals of every corner in the range at the same place (within distance 1) with the same colour.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPSmoothNormalCB {
    uint indexStart;
    uint indexCount;
} gConstants;

layout(set = 0, binding = 1) readonly buffer SrcWorldPos { vec4 srcWorldPos[]; };
layout(set = 0, binding = 2) readonly buffer SrcCol { uint srcCol[]; };
layout(set = 0, binding = 3) readonly buffer SrcFaceIndices { uint srcFaceIndices[]; };
layout(set = 0, binding = 4) buffer DstWorldNorm { vec4 dstWorldNorm[]; };

vec3 faceNormal(uint triangle) {
    const uint base = gConstants.indexStart + triangle * 3u;
    const vec3 p0 = srcWorldPos[srcFaceIndices[base]].xyz;
    const vec3 p1 = srcWorldPos[srcFaceIndices[base + 1u]].xyz;
    const vec3 p2 = srcWorldPos[srcFaceIndices[base + 2u]].xyz;
    const vec3 c = cross(p1 - p0, p2 - p0);
    return dot(c, c) > 0.0 ? normalize(c) : vec3(0.0);
}

void main() {
    const uint triangles = gConstants.indexCount / 3u;
    const uint t = gl_GlobalInvocationID.x;
    if (t >= triangles) return;
    for (uint corner = 0u; corner < 3u; corner++) {
        const uint v = srcFaceIndices[gConstants.indexStart + t * 3u + corner];
        const vec3 position = srcWorldPos[v].xyz;
        vec3 sum = vec3(0.0);
        for (uint u = 0u; u < triangles; u++) {
            const vec3 normal = faceNormal(u);
            for (uint k = 0u; k < 3u; k++) {
                const uint other = srcFaceIndices[gConstants.indexStart + u * 3u + k];
                const vec3 delta = srcWorldPos[other].xyz - position;
                if (dot(delta, delta) <= 1.0 && srcCol[other] == srcCol[v]) sum += normal;
            }
        }
        dstWorldNorm[v] = vec4(dot(sum, sum) > 0.0 ? normalize(sum) : vec3(0.0), 1.0);
    }
}
