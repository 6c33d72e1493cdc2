#version 450
// Writes its specialisation constant and its push constant into the output buffer.
layout(local_size_x = 1) in;
layout(constant_id = 0) const uint FILL_VALUE = 1u;
layout(push_constant) uniform Push { uint offset; } push;
layout(set = 0, binding = 0) buffer Output { uint values[]; } outputBuffer;
void main() { outputBuffer.values[gl_GlobalInvocationID.x + push.offset] = FILL_VALUE; }
