#version 450
// Samples one of four textures, tinted by the vertex colour.
layout(constant_id = 1) const int TEXTURE_INDEX = 0;
layout(set = 0, binding = 1) uniform texture2D textures[4];
layout(set = 0, binding = 2) uniform sampler linearSampler;
layout(location = 0) in vec4 vertexColor;
layout(location = 0) out vec4 color;
void main() { color = vertexColor * texture(sampler2D(textures[TEXTURE_INDEX], linearSampler), vec2(0.5)); }
