#version 450
// Scales a 2-D position by a specialisation constant.
layout(constant_id = 0) const float SCALE = 1.0;
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 vertexColor;
void main() {
    vertexColor = color;
    gl_Position = vec4(position * SCALE, 0.0, 1.0);
}
