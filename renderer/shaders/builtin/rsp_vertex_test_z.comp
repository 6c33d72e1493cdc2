#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Tests one vertex against the background depth: when the background is nearer, the triangles
// of the range collapse onto the vertex; otherwise the face indices are copied.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPVertexTestZCB {
    vec2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
} gConstants;

layout(set = 0, binding = 1) readonly buffer ScreenPos { vec4 screenPos[]; };
layout(set = 0, binding = 2) readonly buffer SrcFaceIndices { uint srcFaceIndices[]; };
layout(set = 0, binding = 3) buffer DstFaceIndices { uint dstFaceIndices[]; };
#ifdef MULTISAMPLED
layout(set = 1, binding = 2) uniform texture2DMS gBackgroundDepth;
#else
layout(set = 1, binding = 2) uniform texture2D gBackgroundDepth;
#endif

void main() {
    const vec4 p = screenPos[gConstants.vertexIndex];
    const float background = texelFetch(gBackgroundDepth, ivec2(p.xy * gConstants.resolutionScale), 0).r;
    for (uint k = 0u; k < gConstants.indexCount; k++) {
        dstFaceIndices[gConstants.dstIndexStart + k] =
            background <= p.z ? gConstants.vertexIndex : srcFaceIndices[gConstants.srcIndexStart + k];
    }
}
