#version 450
// Writes three render targets.
layout(location = 0) in vec4 vertexColor;
layout(location = 0) out vec4 first;
layout(location = 1) out vec4 second;
layout(location = 2) out vec4 third;
void main() {
    first = vertexColor;
    second = vertexColor.yzwx;
    third = vec4(1.0);
}
