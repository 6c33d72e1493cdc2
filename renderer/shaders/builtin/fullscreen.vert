#version 450
// One triangle covering the screen, from the vertex index alone.
layout(location = 0) out vec2 TEXCOORD0;

void main() {
    const vec2 uv = vec2(gl_VertexIndex == 2 ? 2.0 : 0.0, gl_VertexIndex == 1 ? 2.0 : 0.0);
    // The y of Vulkan's clip space points down: the position's y is negated.
    gl_Position = vec4(uv.x * 2.0 - 1.0, -(1.0 - uv.y * 2.0), 1.0, 1.0);
    TEXCOORD0 = uv;
}
