#version 450
// Applies vertex modifications to screen positions: word 0 names the vertex (bit 0: z instead
// of x and y), word 1 the value.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPModifyCB { uint modifyCount; } gConstants;

layout(set = 0, binding = 1) uniform utextureBuffer srcModifyPos;
layout(set = 0, binding = 2) buffer ScreenPositions { vec4 screenPos[]; };

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= gConstants.modifyCount) return;
    const uint word0 = texelFetch(srcModifyPos, int(2u * i)).r;
    const uint word1 = texelFetch(srcModifyPos, int(2u * i + 1u)).r;
    const uint vertex = word0 >> 1;
    if ((word0 & 1u) != 0u) {
        screenPos[vertex].z = float(word1) / 65536.0;
    } else {
        screenPos[vertex].x = float(int(word1) >> 16) * 0.25;
        screenPos[vertex].y = float(int(word1 << 16) >> 16) * 0.25;
    }
}
